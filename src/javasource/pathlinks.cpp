/*
 * Gives paths with non-UTF-8 bytes a second name by way of symbolic links in a temporary folder:
 * through and classPathThrough swap real paths for links, and back undoes that in text. m_links is
 * the record they share. A link's number is its place in that list and no entry is ever dropped,
 * so remove can delete the links and restore can rebuild them under the same paths. link and
 * mirror call create themselves, and create turns to restore once a folder has been named.
 */
#include "pathlinks.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace javasource {

namespace {

bool endsWith(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// The first byte fixes the length and, for E0, ED, F0 and F4, a narrower range for the second.
// p[0] is read without a test, so n must be at least 1.
size_t utf8SequenceLength(const unsigned char *p, size_t n)
{
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    // k < n comes first, so a sequence cut off by the end gives 0 without a read beyond it.
    const auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < n && p[k] >= lo && p[k] <= hi;
    };
    if (b >= 0xC2 && b <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    // ED A0 80 would be U+D800, the first surrogate.
    if (b == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

bool isUtf8(const std::string &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = utf8SequenceLength(p + i, bytes.size() - i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

PathLinks::~PathLinks()
{
    remove();
}

bool PathLinks::create()
{
    if (!m_folder.empty())
        return restore();
    std::string base;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st;
        if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && access(runtime, W_OK | X_OK) == 0)
            base = runtime;
    }
    if (base.empty())
        base = "/tmp";
    // mkdtemp writes the final name over the X's in place. m_folder is set after it succeeds, so a
    // failed create can be tried again.
    std::string name = base + "/tarn-path-XXXXXX";
    // mkdtemp makes the folder with mode 0700.
    if (!mkdtemp(name.data()))
        return false;
    m_folder = name;
    m_present = true;
    return true;
}

bool PathLinks::make(const Link &l)
{
    if (!l.mirror)
        return symlink(l.real.c_str(), l.path.c_str()) == 0;
    if (mkdir(l.path.c_str(), 0700) != 0)
        return false;
    DIR *d = opendir(l.real.c_str());
    if (!d)
        return false;
    bool ok = true;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        // symlink is called before ok is looked at, so one failure does not keep the other entries
        // from being linked.
        if (name != "." && name != "..")
            ok = symlink((l.real + "/" + name).c_str(), (l.path + "/" + name).c_str()) == 0 && ok;
    }
    closedir(d);
    return ok;
}

std::string PathLinks::link(const std::string &real)
{
    if (!create())
        return {};
    // A short name of its own; a jar keeps its ending.
    Link l{m_folder + "/" + std::to_string(m_links.size()), real, false};
    if (endsWith(real, ".jar"))
        l.path += ".jar";
    if (!make(l))
        return {};
    m_links.push_back(l);
    return l.path;
}

std::string PathLinks::mirror(const std::string &real)
{
    if (!create())
        return {};
    Link l{m_folder + "/" + std::to_string(m_links.size()), real, true};
    m_links.push_back(l);
    return make(l) ? l.path : std::string();
}

// Known links are tried first, in the order made. With "/d/x" linked as ".../0", "/d/x/A.java"
// becomes ".../0/A.java", while "/d/xy" does not match because 'y' is no slash.
std::string PathLinks::through(const std::string &path)
{
    for (const Link &l : m_links) {
        if (path == l.real)
            return l.path;
        if (path.size() > l.real.size() && path.compare(0, l.real.size(), l.real) == 0 &&
            path[l.real.size()] == '/')
            return l.path + path.substr(l.real.size());
    }
    // A relative path stays as it is: a link's relative target is resolved from the link's own
    // folder, not from the current one.
    if (isUtf8(path) || path.empty() || path[0] != '/')
        return path;
    return link(path);
}

std::string PathLinks::classPathThrough(const std::string &classPath, bool mirrorFolders)
{
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t colon = classPath.find(':', start);
        const std::string entry =
            classPath.substr(start, colon == std::string::npos ? colon : colon - start);
        std::string linked;
        struct stat st;
        if (mirrorFolders && !isUtf8(entry) && !entry.empty() && entry[0] == '/' &&
            stat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // Just a mirror will do here, so an entry made by link for the same folder is not
            // reused.
            for (const Link &l : m_links)
                if (l.mirror && l.real == entry)
                    linked = l.path;
            if (linked.empty())
                linked = mirror(entry);
        } else {
            linked = through(entry);
        }
        // Empty for a non-empty entry means a link could not be made; an empty entry is kept as it
        // is.
        if (linked.empty() && !entry.empty())
            return {};
        if (start > 0)
            out += ':';
        out += linked;
        if (colon == std::string::npos)
            return out;
        start = colon + 1;
    }
}

std::string PathLinks::back(const std::string &text) const
{
    // Longest link first, so that ".../1" is not taken for the start of ".../10".
    std::vector<const Link *> order;
    for (const Link &l : m_links)
        order.push_back(&l);
    std::sort(order.begin(), order.end(),
              [](auto a, auto b) { return a->path.size() > b->path.size(); });
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool matched = false;
        // Each link's path begins with m_folder, so text elsewhere skips the loop over the links.
        if (!m_folder.empty() && text.compare(i, m_folder.size(), m_folder) == 0) {
            for (const auto *l : order) {
                if (text.compare(i, l->path.size(), l->path) == 0) {
                    out += l->real;
                    i += l->path.size();
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            out += text[i++];
    }
    return out;
}

void PathLinks::remove()
{
    if (!m_present)
        return;
    m_present = false;
    // The links, the mirrors' links, and anything else left in the folder
    // (never what a link leads to: unlink and rmdir follow no link).
    const auto empty = [](const std::string &folder, const auto &self, int depth) -> void {
        if (DIR *d = opendir(folder.c_str())) {
            while (const dirent *e = readdir(d)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..")
                    continue;
                const std::string path = folder + "/" + name;
                struct stat st;
                // lstat sees a link as a link, so a folder behind one is never entered. One level
                // of descent is enough for mirrors, which hold links.
                if (depth == 0 && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    self(path, self, depth + 1);
                    rmdir(path.c_str());
                } else {
                    unlink(path.c_str());
                }
            }
            closedir(d);
        }
    };
    empty(m_folder, empty, 0);
    rmdir(m_folder.c_str());
}

bool PathLinks::restore()
{
    if (m_present || m_folder.empty())
        return m_present;
    // mkdir fails when anything has taken the name: then it is not ours.
    if (mkdir(m_folder.c_str(), 0700) != 0)
        return false;
    // Set before the links are made, so that remove() clears up even a partial result.
    m_present = true;
    bool ok = true;
    // make runs for each link even after a failure. A mirror is filled from what its real folder
    // holds now.
    for (const Link &l : m_links)
        ok = make(l) && ok;
    return ok;
}

} // namespace javasource
