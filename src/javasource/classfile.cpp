/*
 * Reads the fully qualified name of a class out of the bytes of its compiled class file, and
 * splits the package off such a name. The bytes pass once, front to back, through a bounds-checked
 * reader that records the constant pool; the class's own entry is then followed to its name, which
 * is converted to standard UTF-8 and dotted form. Truncated or malformed input gives an empty
 * string.
 */
#include "classfile.h"

#include <cstdint>
#include <vector>

namespace javasource {

namespace {

// Big-endian cursor over bytes it only refers to, so they must outlive it. The first read past the
// end clears ok for good and later reads give 0, so a caller can do several reads and check ok
// once.
struct Reader {
    const std::string &b;
    size_t at = 0;
    bool ok = true;

    // Compares n with what is left rather than computing at + n, which could wrap.
    bool has(size_t n) const { return ok && b.size() - at >= n && at <= b.size(); }
    unsigned u1()
    {
        if (!has(1))
            return ok = false, 0;
        return static_cast<unsigned char>(b[at++]);
    }
    unsigned u2()
    {
        // Read in a statement of its own: C++ does not fix the order in which the two operands of
        // | are evaluated.
        const unsigned hi = u1();
        return (hi << 8) | u1();
    }
    uint32_t u4()
    {
        const uint32_t hi = u2();
        return (hi << 16) | u2();
    }
    void skip(size_t n)
    {
        if (!has(n))
            ok = false;
        else
            at += n;
    }
};

void appendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The class file's "modified UTF-8" (NUL as two bytes, characters beyond
// U+FFFF as two encoded surrogates) as standard UTF-8; false when malformed.
bool fromModifiedUtf8(const std::string &in, std::string &out)
{
    std::vector<uint32_t> units;
    for (size_t i = 0; i < in.size();) {
        const unsigned char c = in[i];
        if (c < 0x80 && c != 0) {
            units.push_back(c);
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < in.size() && (in[i + 1] & 0xC0) == 0x80) {
            units.push_back(((c & 0x1F) << 6) | (in[i + 1] & 0x3F));
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < in.size() && (in[i + 1] & 0xC0) == 0x80 &&
                   (in[i + 2] & 0xC0) == 0x80) {
            units.push_back(((c & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F));
            i += 3;
        } else {
            // Also reached by a raw zero byte and by four-byte sequences, neither of which
            // modified UTF-8 allows.
            return false;
        }
    }
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            return false;
        }
        appendUtf8(out, u);
    }
    return true;
}

} // namespace

std::string classNameOf(const std::string &bytes)
{
    Reader r{bytes};
    if (r.u4() != 0xCAFEBABEu)
        return {};
    r.skip(4); // minor and major version
    const unsigned count = r.u2();
    if (!r.ok || count == 0)
        return {};
    // For each entry: its tag, and for Class entries the name index, for
    // Utf8 entries where its bytes lie.
    std::vector<unsigned> tag(count, 0), classIndex(count, 0);
    std::vector<std::pair<size_t, size_t>> utf8(count, {0, 0});
    // Entries count from 1, and one may refer to a later one, so indexes are only stored here and
    // followed after the loop.
    for (unsigned i = 1; i < count && r.ok; ++i) {
        tag[i] = r.u1();
        switch (tag[i]) {
        case 1: { // Utf8
            const unsigned len = r.u2();
            utf8[i] = {r.at, len};
            r.skip(len);
            break;
        }
        case 7: // Class
            classIndex[i] = r.u2();
            break;
        case 8:
        case 16:
        case 19:
        case 20: // String, MethodType, Module, Package
            r.skip(2);
            break;
        case 15: // MethodHandle
            r.skip(3);
            break;
        case 3:
        case 4:
        case 9:
        case 10:
        case 11:
        case 12:
        case 17:
        case 18:
            r.skip(4);
            break;
        case 5:
        case 6: // Long, Double: two entries
            r.skip(8);
            // The second slot keeps tag 0, so a reference to it fails the tag checks below.
            ++i;
            break;
        default:
            // An unknown tag has an unknown length, so nothing after it could be located.
            return {};
        }
    }
    r.skip(2); // access flags
    const unsigned self = r.u2();
    if (!r.ok || self == 0 || self >= count || tag[self] != 7)
        return {};
    const unsigned nameIndex = classIndex[self];
    // Refusing an empty name here also keeps front() and back() below valid.
    if (nameIndex == 0 || nameIndex >= count || tag[nameIndex] != 1 || utf8[nameIndex].second == 0)
        return {};
    std::string name;
    if (!fromModifiedUtf8(bytes.substr(utf8[nameIndex].first, utf8[nameIndex].second), name))
        return {};
    for (char &c : name)
        if (c == '/')
            c = '.';
    if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string::npos)
        return {};
    return name;
}

std::string packageOfClass(const std::string &binaryName)
{
    // "a.b.C$D" gives "a.b"; a class in the default package gives an empty string.
    const size_t dot = binaryName.rfind('.');
    return dot == std::string::npos ? std::string() : binaryName.substr(0, dot);
}

} // namespace javasource
