#include "pathlinks.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace javasource {

namespace {

// The length of the valid UTF-8 sequence at p (n bytes left), 0 for none.
size_t utf8Length(const unsigned char *p, size_t n) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    const auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < n && p[k] >= lo && p[k] <= hi;
    };
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

bool endsWith(const std::string &s, const std::string &end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

bool isUtf8(const std::string &bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = utf8Length(p + i, bytes.size() - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

PathLinks::~PathLinks() { remove(); }

bool PathLinks::create() {
    if (!m_folder.empty()) return true;
    std::string base;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st;
        if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && access(runtime, W_OK | X_OK) == 0)
            base = runtime;
    }
    if (base.empty()) base = "/tmp";
    std::string name = base + "/tarn-path-XXXXXX";
    // mkdtemp makes the folder with mode 0700.
    if (!mkdtemp(name.data())) return false;
    m_folder = name;
    return true;
}

std::string PathLinks::link(const std::string &real) {
    if (m_folder.empty() && !create()) return {};
    // A short name of its own; a jar keeps its ending.
    std::string name = m_folder + "/" + std::to_string(m_links.size());
    if (endsWith(real, ".jar")) name += ".jar";
    if (symlink(real.c_str(), name.c_str()) != 0) return {};
    m_links.emplace_back(name, real);
    return name;
}

std::string PathLinks::through(const std::string &path) {
    for (const auto &[link, real] : m_links) {
        if (path == real) return link;
        if (path.size() > real.size() && path.compare(0, real.size(), real) == 0 &&
            path[real.size()] == '/')
            return link + path.substr(real.size());
    }
    if (isUtf8(path) || path.empty() || path[0] != '/') return path;
    return link(path);
}

std::string PathLinks::classPathThrough(const std::string &classPath) {
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t colon = classPath.find(':', start);
        const std::string entry =
            classPath.substr(start, colon == std::string::npos ? colon : colon - start);
        const std::string linked = through(entry);
        if (linked.empty() && !entry.empty()) return {};
        if (start > 0) out += ':';
        out += linked;
        if (colon == std::string::npos) return out;
        start = colon + 1;
    }
}

std::string PathLinks::back(const std::string &text) const {
    // Longest link first, so that ".../1" is not taken for the start of ".../10".
    std::vector<const std::pair<std::string, std::string> *> order;
    for (const auto &l : m_links)
        order.push_back(&l);
    std::sort(order.begin(), order.end(),
              [](auto a, auto b) { return a->first.size() > b->first.size(); });
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool matched = false;
        if (!m_folder.empty() && text.compare(i, m_folder.size(), m_folder) == 0) {
            for (const auto *l : order) {
                if (text.compare(i, l->first.size(), l->first) == 0) {
                    out += l->second;
                    i += l->first.size();
                    matched = true;
                    break;
                }
            }
        }
        if (!matched) out += text[i++];
    }
    return out;
}

void PathLinks::remove() {
    if (m_folder.empty()) return;
    // The links, and anything else left in the folder (never what a link leads to).
    if (DIR *d = opendir(m_folder.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") unlink((m_folder + "/" + name).c_str());
        }
        closedir(d);
    }
    rmdir(m_folder.c_str());
    m_folder.clear();
    m_links.clear();
}

} // namespace javasource
