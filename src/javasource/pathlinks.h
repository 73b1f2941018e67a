#pragma once
// UTF-8 paths to files whose paths are not UTF-8.
//
// Java takes every file name as UTF-8 text, so javac and java cannot open a
// path with other bytes. A PathLinks is a private folder (mode 0700, under
// $XDG_RUNTIME_DIR, else /tmp) of symbolic links with UTF-8 names to such
// paths: a path under a linked one reaches the same file through its link.
// The folder and its links go when the object does (or at remove()); the
// files they lead to stay. Plain C++ without Qt: the launcher uses it too.
#include <cstddef>
#include <string>
#include <vector>

namespace javasource {

// The length of the valid UTF-8 sequence at p (of n bytes left), or 0 when
// none starts there: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t utf8SequenceLength(const unsigned char *p, size_t n);
// Whether the bytes are valid UTF-8.
bool isUtf8(const std::string &bytes);

class PathLinks {
public:
    PathLinks() = default;
    PathLinks(const PathLinks &) = delete;
    PathLinks &operator=(const PathLinks &) = delete;
    ~PathLinks();

    // Makes the private folder; false (errno set) when it cannot.
    bool create();
    // The folder, empty before create().
    const std::string &folder() const { return m_folder; }
    // A link to the absolute path (a folder or a file); the link's path, or
    // empty (errno set) when it cannot be made.
    std::string link(const std::string &real);
    // The path through the links: one under (or equal to) a linked path by
    // its link; another that is not UTF-8 by a link of its own (made now);
    // any other as it is. Empty when a link cannot be made.
    std::string through(const std::string &path);
    // A real folder whose entries are links to those of the absolute
    // folder `real`: java takes each folder on its class path by its
    // canonical path, which undoes a link to the folder itself, but follows
    // links below it. The mirror's path, or empty (errno set).
    std::string mirror(const std::string &real);
    // Each entry of a ':'-separated class path through the links; with
    // mirrorFolders, a folder that is not UTF-8 through a mirror (for java).
    std::string classPathThrough(const std::string &classPath, bool mirrorFolders = false);
    // The text with every link's path given back as the real path.
    std::string back(const std::string &text) const;
    // Removes the links and the folder (and any file left in it); the
    // object keeps their paths for restore().
    void remove();
    // Makes the folder and its links again under the same paths after
    // remove(); false when it cannot (the name was taken meanwhile).
    bool restore();

private:
    bool m_present = false;
    std::string m_folder;
    struct Link {
        std::string path;
        std::string real;
        bool mirror = false;
    };
    bool make(const Link &l);
    std::vector<Link> m_links;
};

} // namespace javasource
