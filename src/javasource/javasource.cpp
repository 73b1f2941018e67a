#include "javasource.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace javasource {

namespace {

bool isIdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80; }
bool isIdentPart(unsigned char c) { return isIdentStart(c) || std::isdigit(c); }

// Skips blanks and comments from i; returns the next index.
size_t skipSpace(const std::string &s, size_t i)
{
    while (i < s.size()) {
        const unsigned char c = s[i];
        if (std::isspace(c)) {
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

// Skips an annotation "@Name(...)" starting at i (at the '@').
size_t skipAnnotation(const std::string &s, size_t i)
{
    ++i;
    i = skipSpace(s, i);
    while (i < s.size() && (isIdentPart(s[i]) || s[i] == '.'))
        ++i;
    i = skipSpace(s, i);
    if (i < s.size() && s[i] == '(') {
        int depth = 0;
        for (; i < s.size(); ++i) {
            if (s[i] == '(')
                ++depth;
            else if (s[i] == ')' && --depth == 0)
                return i + 1;
            else if (s[i] == '"') {
                for (++i; i < s.size() && s[i] != '"'; ++i)
                    if (s[i] == '\\')
                        ++i;
            }
        }
    }
    return i;
}

bool isDir(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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
    size_t i = 0;
    if (source.compare(0, 3, "\xEF\xBB\xBF") == 0)
        i = 3;
    for (;;) {
        i = skipSpace(source, i);
        if (i < source.size() && source[i] == '@') {
            i = skipAnnotation(source, i);
            continue;
        }
        break;
    }
    if (source.compare(i, 7, "package") != 0 || (i + 7 < source.size() && isIdentPart(source[i + 7])))
        return {};
    i += 7;
    std::string name;
    for (;;) {
        i = skipSpace(source, i);
        if (i >= source.size())
            return {};
        const unsigned char c = source[i];
        if (c == ';')
            break;
        if (isIdentPart(c) || c == '.') {
            name += char(c);
            ++i;
        } else {
            return {};
        }
    }
    return name;
}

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
        if (slash == std::string::npos || root.substr(slash + 1) != *it || it->empty())
            return {};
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

std::string classPath(const std::string &root)
{
    std::string cp = root;
    for (const auto &j : libraryJars(root))
        cp += ":" + j;
    if (const char *env = std::getenv("CLASSPATH"); env && *env)
        cp += std::string(":") + env;
    return cp;
}

bool importsJUnit(const std::string &source)
{
    // A word "import" at the start of a statement, then "static" perhaps,
    // then the name; comments, strings and text blocks are skipped.
    const size_t n = source.size();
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
                while (k < n && (isIdentPart(source[k]) || source[k] == '.' || std::isspace((unsigned char)source[k]))) {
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
    static const char *const names[] = {
        "junit-jupiter-api.jar",     "junit-jupiter-params.jar",  "junit-jupiter-engine.jar",
        "junit-platform-commons.jar", "junit-platform-engine.jar", "junit-platform-launcher.jar",
        "opentest4j.jar",            "apiguardian-api.jar",       "junit-vintage-engine.jar",
        "junit4.jar",                "hamcrest.jar"};
    std::vector<std::string> out;
    for (const char *name : names) {
        struct stat st;
        const std::string full = dir + "/" + name;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            out.push_back(full);
    }
    return out;
}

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
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return "windows-1252";
        i += len;
    }
    return "UTF-8";
}

} // namespace javasource
