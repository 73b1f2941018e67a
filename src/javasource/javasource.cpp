/*
 * Works out facts about a Java source tree by scanning text and probing folders; no call leaves
 * state behind for another. packageOf rewrites unicode escapes into a copy of the source, then
 * walks a HeaderReader over that copy up to the semicolon of the package declaration. sourceRoot
 * compares path strings without touching the disk, and libraryJars looks for jars around such a
 * root. classPath and junitJars both start from libraryJars, so they agree on which jars the root
 * brings.
 */
#include "javasource.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace javasource {

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name passes whole without being decoded. The
// parameter is unsigned because a plain char may be negative, which would miss the 0x80 test and
// is outside the range std::isalpha accepts.
bool isIdentStart(unsigned char c)
{
    return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80;
}
bool isIdentPart(unsigned char c)
{
    return isIdentStart(c) || std::isdigit(c);
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The thresholds pick the shortest form; the first byte carries the high bits and each later byte
// six more. U+00E9 takes the second branch: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29,
// giving 0xA9.
void appendUtf8(std::string &out, unsigned cp)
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

// The UTF-16 unit of a unicode escape ("\uXXXX", any number of u's) whose
// backslash is at i, and the index after it; false when there is none there.
bool unicodeEscapeAt(const std::string &s, size_t i, unsigned &unit, size_t &next)
{
    size_t j = i + 1;
    if (j >= s.size() || s[j] != 'u')
        return false;
    while (j < s.size() && s[j] == 'u')
        ++j;
    // j is at most s.size() here, so the subtraction cannot wrap, and the loop below needs no
    // bounds test of its own.
    if (s.size() - j < 4)
        return false;
    unit = 0;
    for (size_t k = 0; k < 4; ++k) {
        const int h = hexValue(s[j + k]);
        if (h < 0)
            return false;
        unit = unit << 4 | unsigned(h);
    }
    next = j + 4;
    return true;
}

// The source as the compiler reads it before anything else: each unicode
// escape replaced by its character (in UTF-8). A backslash that follows an
// odd number of backslashes begins no escape; a malformed escape stays as it
// is.
std::string withEscapesTranslated(const std::string &s)
{
    if (s.find("\\u") == std::string::npos)
        return s;
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '\\') {
            out += s[i++];
            continue;
        }
        size_t run = i;
        while (run < s.size() && s[run] == '\\')
            ++run;
        // Every backslash of the run but the last is taken as it is; the last
        // begins an escape only when an even number of backslashes precede it.
        out.append(run - i - 1, '\\');
        // last - i is the number of backslashes before the last one. Two backslashes and u0041
        // give 1, so the text stays as it is; one or three give 0 or 2, and the last begins an
        // escape.
        const size_t last = run - 1;
        unsigned unit;
        size_t next;
        if ((last - i) % 2 != 0 || !unicodeEscapeAt(s, last, unit, next)) {
            out += '\\';
            i = run;
            continue;
        }
        unsigned low;
        size_t afterLow;
        if (unit >= 0xD800 && unit < 0xDC00 && next < s.size() && s[next] == '\\' &&
            unicodeEscapeAt(s, next, low, afterLow) && low >= 0xDC00 && low < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            next = afterLow;
        }
        appendUtf8(out, unit);
        i = next;
    }
    return out;
}

// Reads the start of a source the way the compiler's scanner does, as far as
// the package declaration: blanks, comments, annotations with their
// arguments (string, character and text-block literals included). Every step
// stays inside the text; a step that meets something the compiler would
// reject, or the end, fails, and the source then declares no package.
class HeaderReader {
public:
    explicit HeaderReader(const std::string &text) : s(text) {}

    // Passes annotations until something else comes, which must be the keyword. For "@interface T
    // {" the loop takes @interface as an annotation, and T is not the keyword, so the result is
    // empty. Reading leaves i where it stopped, so an object serves for one call.
    std::string package()
    {
        // A byte order mark is neither blank nor keyword; left in place it would make the source
        // seem to have no package.
        if (s.compare(0, 3, "\xEF\xBB\xBF") == 0)
            i = 3;
        for (;;) {
            if (!skipSpace())
                return {};
            if (peek() != '@')
                break;
            if (!skipAnnotation())
                return {};
        }
        if (!word("package"))
            return {};
        std::string name;
        for (;;) {
            if (!skipSpace())
                return {};
            const size_t start = i;
            if (!identifier())
                return {};
            name.append(s, start, i - start);
            if (!skipSpace())
                return {};
            if (peek() == ';')
                return name;
            if (peek() != '.')
                return {};
            name += '.';
            ++i;
        }
    }

private:
    // The byte at i + k, or -1 past the end.
    int peek(size_t k = 0) const { return i + k < s.size() ? (unsigned char)s[i + k] : -1; }
    // After skipLiteral steps over an escape at the end of the text, i can be one past s.size().
    // The first test then keeps the subtraction from wrapping and compare from throwing.
    bool startsWith(const char *literal) const
    {
        const size_t n = std::char_traits<char>::length(literal);
        return i <= s.size() && s.size() - i >= n && s.compare(i, n, literal) == 0;
    }
    static bool isLineEnd(int c) { return c == '\n' || c == '\r'; }
    static bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\f' || isLineEnd(c); }

    // The keyword at i, not the start of a longer name.
    bool word(const char *keyword)
    {
        if (!startsWith(keyword))
            return false;
        const size_t n = std::char_traits<char>::length(keyword);
        if (i + n < s.size() && isIdentPart(s[i + n]))
            return false;
        i += n;
        return true;
    }

    bool identifier()
    {
        // The end must be tested first: -1 turned into an unsigned char is 0xFF, which
        // isIdentStart accepts.
        if (peek() < 0 || !isIdentStart(peek()))
            return false;
        while (peek() >= 0 && isIdentPart(peek()))
            ++i;
        return true;
    }

    // Blanks and comments; false for a comment that never ends.
    bool skipSpace()
    {
        while (i < s.size()) {
            if (isBlank(peek())) {
                ++i;
            } else if (startsWith("//")) {
                while (i < s.size() && !isLineEnd(peek()))
                    ++i;
            } else if (startsWith("/*")) {
                const size_t end = s.find("*/", i + 2);
                if (end == std::string::npos)
                    return false;
                i = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // A string or character literal, or a text block, starting at i.
    bool skipLiteral()
    {
        // Three quotes are tried first, since the rule for plain strings would read them as an
        // empty string and the start of another.
        const int quote = peek();
        if (quote == '"' && startsWith("\"\"\"")) {
            // A text block: blanks up to the end of the opening line, then
            // everything up to three quotes that no backslash escapes.
            i += 3;
            while (peek() == ' ' || peek() == '\t' || peek() == '\f')
                ++i;
            if (!isLineEnd(peek()))
                return false;
            while (i < s.size()) {
                if (peek() == '\\') {
                    i += 2;
                } else if (startsWith("\"\"\"")) {
                    i += 3;
                    return true;
                } else {
                    ++i;
                }
            }
            return false;
        }
        // A string or a character literal ends on its line.
        for (++i; i < s.size(); ++i) {
            const int c = peek();
            if (c == quote) {
                ++i;
                return true;
            }
            if (isLineEnd(c))
                return false;
            if (c == '\\') {
                // The step below and the loop's own pass both bytes of an escape, so '\'' ends at
                // its last quote. A line end must not be hidden that way.
                if (isLineEnd(peek(1)))
                    return false;
                ++i;
            }
        }
        return false;
    }

    // An annotation "@Name" or "@a.b.Name(...)" starting at the '@'.
    bool skipAnnotation()
    {
        ++i;
        for (;;) {
            if (!skipSpace() || !identifier() || !skipSpace())
                return false;
            if (peek() != '.')
                break;
            ++i;
        }
        if (peek() != '(')
            return true;
        // Counts round brackets to find the one that closes the arguments. In @A(x = @B(1), s =
        // ")") the depth goes 1, 2, 1, the bracket in the string is passed by skipLiteral, and the
        // last one brings it to 0.
        int depth = 0;
        while (i < s.size()) {
            const int c = peek();
            if (c == '(') {
                ++depth;
                ++i;
            } else if (c == ')') {
                ++i;
                if (--depth == 0)
                    return true;
            } else if (c == '"' || c == '\'') {
                if (!skipLiteral())
                    return false;
            } else if (c == '/' && (peek(1) == '/' || peek(1) == '*')) {
                // Comments are passed whole, as a quote or bracket inside one would upset the
                // count; a single '/' is an operator and falls to the last branch.
                if (!skipSpace())
                    return false;
            } else {
                ++i;
            }
        }
        return false;
    }

    // A reference, not a copy: the text must outlive the reader.
    const std::string &s;
    size_t i = 0;
};

bool isDir(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder that cannot be opened gives an empty list. The stat call leaves out folders whose names
// end in ".jar" but lets symbolic links to jar files through.
std::vector<std::string> jarsIn(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".jar") == 0) {
                struct stat st;
                const std::string full = dir + "/" + n;
                if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    out.push_back(full);
            }
        }
        closedir(d);
    }
    // readdir promises no order; sorting makes the class path the same on each run.
    std::sort(out.begin(), out.end());
    return out;
}

std::string stripSlashes(std::string s)
{
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace

std::string packageOf(const std::string &source)
{
    const std::string text = withEscapesTranslated(source);
    return HeaderReader(text).package();
}

// Matches the package's parts from the last back, cutting one folder off root for each. Folder
// "/w/src/a/b" with "a.b" goes to "/w/src/a", then "/w/src".
std::string sourceRoot(const std::string &folder, const std::string &package)
{
    std::string root = stripSlashes(folder);
    if (package.empty())
        return root;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = package.find('.', start);
        parts.push_back(package.substr(start, dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        const size_t slash = root.rfind('/');
        // An empty part, as in "a..b", is refused even where a doubled slash in the folder would
        // match it. A relative folder needs a name left above the package: "a/b" with "a.b" gives
        // empty.
        if (slash == std::string::npos || root.substr(slash + 1) != *it || it->empty())
            return {};
        // For "/a" with package "a" the root is "/"; the plain substr would give an empty string,
        // which means failure.
        root = slash == 0 ? "/" : root.substr(0, slash);
    }
    return root;
}

std::vector<std::string> libraryJars(const std::string &root)
{
    std::vector<std::string> out;
    const std::string r = stripSlashes(root);
    if (isDir(r + "/lib"))
        out = jarsIn(r + "/lib");
    const size_t slash = r.rfind('/');
    if (slash != std::string::npos) {
        const std::string parent = slash == 0 ? "" : r.substr(0, slash);
        if (isDir(parent + "/lib")) {
            for (auto &j : jarsIn(parent + "/lib"))
                out.push_back(j);
        }
    }
    return out;
}

// java and javac take the first match along the path, so the root's own classes win over the jars,
// and those over CLASSPATH.
std::string classPath(const std::string &root)
{
    std::string cp = root;
    for (const auto &j : libraryJars(root))
        cp += ":" + j;
    // An empty variable adds nothing: a ':' at the end would stand for the current directory.
    if (const char *env = std::getenv("CLASSPATH"); env && *env)
        cp += std::string(":") + env;
    return cp;
}

namespace {
// Skips blanks and comments from i; returns the next index (the end for a
// comment that never ends).
size_t skipSpace(const std::string &s, size_t i)
{
    while (i < s.size()) {
        if (std::isspace((unsigned char)s[i])) {
            ++i;
        } else if (s.compare(i, 2, "//") == 0) {
            const size_t e = s.find('\n', i);
            i = e == std::string::npos ? s.size() : e + 1;
        } else if (s.compare(i, 2, "/*") == 0) {
            const size_t e = s.find("*/", i + 2);
            i = e == std::string::npos ? s.size() : e + 2;
        } else {
            break;
        }
    }
    return i;
}
} // namespace

bool importsJUnit(const std::string &source)
{
    // A word "import" at the start of a statement, then "static" perhaps,
    // then the name; comments, strings and text blocks are skipped.
    const size_t n = source.size();
    // True while nothing but blanks and comments has come since the start of the text or the last
    // ';', '{' or '}'. The word import is looked at just then.
    bool statementStart = true;
    for (size_t i = 0; i < n;) {
        const size_t at = skipSpace(source, i);
        if (at != i) {
            i = at;
            continue;
        }
        const unsigned char c = source[i];
        if (c == '"' || c == '\'') {
            const bool block = source.compare(i, 3, "\"\"\"") == 0;
            const size_t end = block ? source.find("\"\"\"", i + 3) : std::string::npos;
            if (block) {
                i = end == std::string::npos ? n : end + 3;
            } else {
                // A backslash hides the byte after it, so an escaped quote does not end the
                // literal; one left open ends at a newline, and the scan goes on from there.
                for (++i; i < n && source[i] != char(c) && source[i] != '\n'; ++i)
                    if (source[i] == '\\')
                        ++i;
                ++i;
            }
            statementStart = false;
            continue;
        }
        if (isIdentStart(c)) {
            size_t e = i;
            while (e < n && isIdentPart(source[e]))
                ++e;
            if (statementStart && source.compare(i, e - i, "import") == 0 && e - i == 6) {
                size_t k = skipSpace(source, e);
                if (source.compare(k, 6, "static") == 0 && k + 6 < n && !isIdentPart(source[k + 6]))
                    k = skipSpace(source, k + 6);
                std::string name;
                // Blanks inside the name are dropped, so "org . junit . Test" is found too. A star
                // ends the name: "org.junit.*" gives "org.junit.", which is just enough for the
                // test below.
                while (k < n && (isIdentPart(source[k]) || source[k] == '.' ||
                                 std::isspace((unsigned char)source[k]))) {
                    if (!std::isspace((unsigned char)source[k]))
                        name += source[k];
                    ++k;
                }
                if (name.compare(0, 10, "org.junit.") == 0)
                    return true;
            } else if (statementStart && (source.compare(i, e - i, "class") == 0 ||
                                          source.compare(i, e - i, "interface") == 0 ||
                                          source.compare(i, e - i, "enum") == 0 ||
                                          source.compare(i, e - i, "record") == 0)) {
                return false; // imports come before the first type
            }
            i = e;
            // Modifiers and the like leave a statement's start open.
            statementStart = false;
            continue;
        }
        statementStart = c == ';' || c == '}' || c == '{';
        ++i;
    }
    return false;
}

std::vector<std::string> junitJars(const std::string &root)
{
    for (const auto &j : libraryJars(root)) {
        const std::string name = j.substr(j.rfind('/') + 1);
        if (name.compare(0, 5, "junit") == 0)
            return {};
    }
    const char *dirEnv = std::getenv("TARN_JUNIT_DIR");
    const std::string dir = dirEnv && *dirEnv ? stripSlashes(dirEnv) : "/usr/share/java";
    static const char *const names[] = {"junit-jupiter-api.jar",
                                        "junit-jupiter-params.jar",
                                        "junit-jupiter-engine.jar",
                                        "junit-platform-commons.jar",
                                        "junit-platform-engine.jar",
                                        "junit-platform-launcher.jar",
                                        "opentest4j.jar",
                                        "apiguardian-api.jar",
                                        "junit-vintage-engine.jar",
                                        "junit4.jar",
                                        "hamcrest.jar"};
    std::vector<std::string> out;
    for (const char *name : names) {
        struct stat st;
        const std::string full = dir + "/" + name;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            out.push_back(full);
    }
    return out;
}

// Returns at the first sequence that is not valid UTF-8; empty and pure ASCII input gives "UTF-8".
// For the windows-1252 bytes E9 74 E9, the first looks like the lead of a three-byte sequence, but
// 74 is no continuation byte.
std::string encodingOf(const std::string &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        size_t len;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return "windows-1252";
        }
        if (i + len > n)
            return "windows-1252";
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return "windows-1252";
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms, values past U+10FFFF and surrogates, which the bit patterns
        // alone let through: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return "windows-1252";
        i += len;
    }
    return "UTF-8";
}

} // namespace javasource
