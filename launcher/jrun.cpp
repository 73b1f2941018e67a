// The compile launcher, installed as "Jrun.pif" beside the program. It compiles
// one Java source file and leaves everything the compiler prints in "Tarn.log"
// in the current directory (no log when there is nothing to say), ending with
// the compiler's exit code.
//
// One argument is the path as it is, blanks and all (how the program runs
// it); several arguments are the words of a command line typed by hand, and
// are joined back with single blanks. A failure of the launcher's own is
// reported in the log too, with a non-zero exit code: a compile that failed
// never leaves an empty log. The compile goes to the user's compile
// server when one is running (a warm JVM with the JDK's compiler, reached over
// a Unix-domain socket in a folder only this user can enter), else to javac;
// the first compile without a server starts one in the background. Both ways
// get the same argument list, so they print the same text. The exchange with
// the server is described in docs/protocol.md ("Compile launcher and compile
// server").
//
// Plain C++ without Qt: it starts in about a millisecond.
#include "javasource.h"
#include "pathlinks.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const char *const LogName = javasource::CompileLogName;
const char *const NoJavac = "No javac was found: install a JDK (for example: apt-get install "
                            "default-jdk-headless) or set its folder as the executables location "
                            "in Tarn.cfg.\n";
const char *const Magic = "TARN-COMPILE-1\n";
const char *const CheckMagic = "TARN-CHECKER-1\n";
const char *const CompleteMagic = "TARN-SUGGEST-1\n";
// The exit code of a launcher that failed in itself.
constexpr int InternalError = 70;
// How long a server may take to start a compile before javac does it instead.
constexpr int AnswerMillis = 2000;
// How long a server that compiles may stay silent (it speaks every half
// second) before it counts as stopped and javac does the compile instead.
constexpr int SilenceMillis = 1500;

using Clock = std::chrono::steady_clock;

std::string dirName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isRegularExecutable(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool readFile(const std::string &path, std::string &out)
{
    // Without waiting for a writer should the name be a named pipe's.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return n == 0;
        }
        out.append(buf, size_t(n));
    }
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

std::string realPath(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string currentDir()
{
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string homeDir()
{
    std::string home = env("HOME");
    if (home.empty()) {
        if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    }
    return home;
}

// The launcher's own folder (where the program keeps it, and our jars).
std::string ownFolder()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    return dirName(std::string(buf, size_t(n)));
}

// The program's folder: the launcher's own in a build folder or a portable
// copy; for an installed launcher (<prefix>/lib/tarn, the program in
// <prefix>/bin without a launcher beside it) the program's bin folder.
std::string programFolder(const std::string &launcherFolder)
{
    const std::string installed = "/lib/tarn";
    const size_t n = installed.size();
    if (launcherFolder.size() > n &&
        launcherFolder.compare(launcherFolder.size() - n, n, installed) == 0) {
        const std::string bin = launcherFolder.substr(0, launcherFolder.size() - n) + "/bin";
        if (isRegularExecutable(bin + "/tarn") && access((bin + "/Jrun.pif").c_str(), F_OK) != 0)
            return bin;
    }
    return launcherFolder;
}

// One of our jars: beside the launcher (a build folder or a portable copy),
// else, for an installed launcher in <prefix>/lib/tarn, in <prefix>/share/tarn.
std::string ourJar(const std::string &launcherFolder, const std::string &name)
{
    const std::string beside = launcherFolder + '/' + name;
    const std::string installed = "/lib/tarn";
    const size_t n = installed.size();
    if (access(beside.c_str(), F_OK) == 0 || launcherFolder.size() <= n ||
        launcherFolder.compare(launcherFolder.size() - n, n, installed) != 0)
        return beside;
    return launcherFolder.substr(0, launcherFolder.size() - n) + "/share/tarn/" + name;
}

// The settings file: the one the program names, else the program's rule
// applied to its folder: the folder's own file when it holds one, or when
// the folder can be written and is no installed copy's (an installed
// program's folder is everyone's); else the per-user one.
std::string settingsFile(const std::string &launcherFolder)
{
    if (std::string named = env("TARN_CFG"); !named.empty())
        return named;
    const std::string folder = programFolder(launcherFolder);
    const bool installed = folder != launcherFolder;
    const std::string local = folder + "/Tarn.cfg";
    if (access(local.c_str(), F_OK) == 0 ||
        (!installed && access(folder.c_str(), W_OK | X_OK) == 0))
        return local;
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/')
        config = homeDir() + "/.config";
    return config + "/tarn/Tarn.cfg";
}

// javac from the executables location (the settings file's first line) when
// that folder holds one, else from PATH.
std::string findJavac(const std::string &folder)
{
    std::string cfg;
    if (readFile(settingsFile(folder), cfg)) {
        std::string location = cfg.substr(0, cfg.find('\n'));
        if (!location.empty() && location.back() == '\r')
            location.pop_back();
        if (!location.empty() && isRegularExecutable(location + "/javac"))
            return location + "/javac";
    }
    std::string path = env("PATH");
    if (!std::getenv("PATH")) {
        char buf[1024];
        if (confstr(_CS_PATH, buf, sizeof buf) > 0)
            path = buf;
    }
    size_t start = 0;
    for (;;) {
        const size_t colon = path.find(':', start);
        std::string dir = path.substr(start, colon == std::string::npos ? colon : colon - start);
        if (dir.empty())
            dir = ".";
        if (isRegularExecutable(dir + "/javac"))
            return dir + "/javac";
        if (colon == std::string::npos)
            return {};
        start = colon + 1;
    }
}

// A class-path entry as an absolute path, resolved against the working
// directory as javac would resolve it (an empty entry is the directory itself).
std::string absoluteEntry(std::string entry, const std::string &cwd)
{
    while (entry.compare(0, 2, "./") == 0)
        entry.erase(0, 2);
    if (entry.empty() || entry == ".")
        return cwd;
    if (entry[0] == '/')
        return entry;
    return cwd == "/" ? "/" + entry : cwd + "/" + entry;
}

std::string absoluteClassPath(const std::string &classPath, const std::string &cwd)
{
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t colon = classPath.find(':', start);
        const std::string entry =
            classPath.substr(start, colon == std::string::npos ? colon : colon - start);
        if (!out.empty())
            out += ':';
        out += absoluteEntry(entry, cwd);
        if (colon == std::string::npos)
            return out;
        start = colon + 1;
    }
}

// A source that imports JUnit compiles with the JUnit jars after its class
// path (the system's, unless its root's libraries bring their own).
std::string withJUnit(std::string classPath, const std::string &bytes, const std::string &root)
{
    if (!javasource::importsJUnit(bytes))
        return classPath;
    // An empty class path means the current directory; it stays on it.
    if (classPath.empty())
        classPath = ".";
    for (const auto &jar : javasource::junitJars(root))
        classPath += ":" + jar;
    return classPath;
}

// javac's options for a source: all debugging information (-g: the local
// variables too, which the debugger shows), the encoding its bytes are in; for a source
// whose folder ends with its package's folders, the source root as source
// path and the root, its libraries and CLASSPATH as class path; for a source
// without a package whose folder has libraries, the folder, its libraries and
// CLASSPATH as class path (what a run of its class gets); otherwise the class
// path javac would use anyway (CLASSPATH, else the current directory). All
// spelled out with absolute paths so that a compile server, whose own current
// directory is another, finds the same classes and names them the same way.
// A source that cannot be read gets no options: javac reports it.
// A check of unsaved text gives that text as `text`: its package decides the
// paths, while the encoding stays the file's (the one other sources share).
std::vector<std::string> compileOptions(const std::string &source, const std::string &cwd,
                                        const std::string *text = nullptr)
{
    std::string bytes;
    if (cwd.empty() || (!readFile(source, bytes) && !text))
        return {};
    std::vector<std::string> options{"-g", "-encoding",
                                     bytes.empty() && text ? std::string("UTF-8")
                                                           : javasource::encodingOf(bytes)};
    if (text)
        bytes = *text;
    const std::string folder =
        source[0] == '/' ? dirName(source) : absoluteEntry(dirName(source), cwd);
    const std::string package = javasource::packageOf(bytes);
    const std::string root =
        package.empty() ? std::string() : javasource::sourceRoot(folder, package);
    if (!root.empty()) {
        options.insert(
            options.end(),
            {"-sourcepath", root, "-cp",
             absoluteClassPath(withJUnit(javasource::classPath(root), bytes, root), cwd)});
    } else if (package.empty() && !javasource::libraryJars(folder).empty()) {
        options.insert(options.end(),
                       {"-cp", absoluteClassPath(
                                   withJUnit(javasource::classPath(folder), bytes, folder), cwd)});
    } else {
        options.insert(options.end(),
                       {"-cp", absoluteClassPath(withJUnit(env("CLASSPATH"), bytes, folder), cwd)});
    }
    return options;
}

// ---- the compile server ------------------------------------------------------------------

bool isPrivateFolder(const std::string &dir)
{
    struct stat st;
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

// Makes the server's folder private again when it is this user's own real
// folder but was opened to others (by a umask, a copy, a chmod by hand):
// otherwise no server could ever start there. Checked and changed through
// one descriptor that follows no link, so that what is checked is what is
// changed. A link, another user's folder or anything else stays as it is.
void repairFolder(const std::string &dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) != 0)
        fchmod(fd, 0700);
    close(fd);
}

// The folder that holds the server's socket: "tarn" in the user's runtime
// folder when there is a proper one, else a folder of its own in the user's
// cache. Made when missing, made private again when it is the user's own;
// empty when it is not private to this user.
std::string serverFolder()
{
    std::string dir;
    const std::string runtime = env("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime[0] == '/' && isPrivateFolder(runtime)) {
        dir = runtime + "/tarn";
    } else {
        const std::string home = homeDir();
        if (home.empty() || home[0] != '/')
            return {};
        mkdir((home + "/.cache").c_str(), 0700);
        dir = home + "/.cache/tarn-" + std::to_string(geteuid());
    }
    mkdir(dir.c_str(), 0700);
    repairFolder(dir);
    return isPrivateFolder(dir) ? dir : std::string();
}

struct Server {
    std::string folder;
    std::string socket;
    std::string java;
    std::string jar;
    std::string key;
    mode_t umask = 022;
};

std::string stamp(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return path + " missing";
    return path + ' ' + std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) + '.' +
           std::to_string(st.st_mtim.tv_nsec);
}

// Whether the compile may go to a server, and the server's particulars: the
// JDK that javac belongs to, our jar, and the key that a running server must
// have been started with (the javac, the server's jar, and the locale, which
// decides javac's language and output encoding).
bool serverFor(const std::string &javac, const std::string &launcherFolder, Server &s)
{
    if (env("TARN_COMPILE_SERVER") == "off" || !env("JAVA_TOOL_OPTIONS").empty() ||
        !env("_JAVA_OPTIONS").empty())
        return false;
    const std::string real = realPath(javac);
    if (real.empty())
        return false;
    const std::string home = dirName(dirName(real));
    struct stat st;
    if (stat((home + "/lib/modules").c_str(), &st) != 0)
        return false;
    s.java = home + "/bin/java";
    s.jar = ourJar(launcherFolder, "compileserver.jar");
    if (!isRegularExecutable(s.java) || access(s.jar.c_str(), R_OK) != 0)
        return false;
    s.key = stamp(real) + '\n' + stamp(s.jar);
    // The server writes the class files, so it does so with this user's
    // umask, as javac would: a launcher with another one needs another server.
    s.umask = ::umask(0);
    ::umask(s.umask);
    char mask[8];
    std::snprintf(mask, sizeof mask, "%03o", unsigned(s.umask));
    s.key += std::string("\numask=") + mask;
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG"}) {
        const char *v = std::getenv(name);
        s.key += std::string("\n") + name + (v ? std::string("=") + v : std::string(" unset"));
    }
    s.folder = serverFolder();
    if (s.folder.empty())
        return false;
    s.socket = s.folder + "/compile.sock";
    return s.socket.size() < sizeof(sockaddr_un::sun_path);
}

// Starts the server detached from this process: its own session, no
// terminal, standard streams on /dev/null, and none of the variables that
// would change what the JVM or the compiler does.
void startServer(const Server &s)
{
    const pid_t child = fork();
    if (child < 0)
        return;
    if (child == 0) {
        setsid();
        if (fork() != 0)
            _exit(0);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2)
                close(null);
        }
        closefrom(3);
        // Class files get the user's own umask; the socket is private all the
        // same, in a folder only this user can enter (and made owner-only).
        umask(s.umask);
        if (chdir(s.folder.c_str()) != 0)
            _exit(1);
        std::vector<std::string> keep;
        for (char **e = environ; *e; ++e) {
            const std::string v = *e;
            const std::string name = v.substr(0, v.find('='));
            if (name != "CLASSPATH" && name != "JAVA_TOOL_OPTIONS" && name != "_JAVA_OPTIONS" &&
                name != "JDK_JAVA_OPTIONS")
                keep.push_back(v);
        }
        std::vector<char *> envp;
        for (auto &v : keep)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        // The compiler allocates much and briefly: a young generation of its
        // own size keeps collections rare (a heap that starts at a few MB
        // collects several times a compile, which then takes two or three
        // times as long), while the old generation gives back what idle
        // time leaves free. The JIT's optimising tier stays on: it halves a
        // warm compile of a few hundred lines against the first tier alone.
        std::vector<std::string> args{s.java,
                                      "-Xms32m",
                                      "-Xmn24m",
                                      "-Xmx256m",
                                      "-Xss1m",
                                      "-XX:+UseSerialGC",
                                      "-XX:-UsePerfData",
                                      "-XX:MinHeapFreeRatio=10",
                                      "-XX:MaxHeapFreeRatio=30",
                                      "-XX:ReservedCodeCacheSize=32m",
                                      "-cp",
                                      s.jar,
                                      "tarn.compileserver.CompileServer",
                                      s.folder,
                                      s.key};
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execve(s.java.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void putString(std::string &out, const std::string &s)
{
    const uint32_t n = uint32_t(s.size());
    const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    out.append(len, 4);
    out += s;
}

uint32_t getU32(const std::string &s, size_t at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data() + at);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

enum class Answer { Compiled, NoServer, Declined };

// Reads until `want` bytes are in `buf`: by the deadline, or, when a
// silence is given, for as long as the stream never falls silent for longer.
// False on end of stream, error or time out.
bool readUntil(int fd, std::string &buf, size_t want, Clock::time_point deadline,
               int silenceMillis = 0)
{
    char chunk[65536];
    while (buf.size() < want) {
        int timeout = silenceMillis;
        if (silenceMillis <= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            timeout = int(left.count());
        }
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, timeout);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buf.append(chunk, size_t(n));
    }
    return true;
}

// The compile through the server: its text and exit code, or why not. A
// check sends its own magic, with the source's path and text before the options.
Answer compileOnServer(const Server &s, const std::vector<std::string> &args, std::string &text,
                       int &code, const char *magic = Magic)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(AnswerMillis);
    // Only a socket of this user's own that no one else may use, in the
    // private folder. Anything else in its place (a socket of a server that
    // ended before it made it private, or one left by another while the
    // folder was open) is never connected to: a new server replaces it.
    struct stat st;
    if (lstat(s.socket.c_str(), &st) != 0)
        return errno == ENOENT ? Answer::NoServer : Answer::Declined;
    if (S_ISDIR(st.st_mode))
        return Answer::Declined;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return Answer::NoServer;

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Answer::Declined;
    // Bounds the connect too: a server that has stopped accepting has a full
    // queue, where a connect would wait for ever.
    timeval tv{AnswerMillis / 1000, (AnswerMillis % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, s.socket.c_str(), s.socket.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        const int e = errno;
        close(fd);
        return e == ECONNREFUSED || e == ENOENT ? Answer::NoServer : Answer::Declined;
    }
    if (Clock::now() >= deadline) {
        close(fd);
        return Answer::Declined;
    }

    std::string request = magic;
    const uint32_t n = uint32_t(args.size() + 2);
    const char count[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    request.append(count, 4);
    putString(request, s.key);
    putString(request, currentDir());
    for (const auto &a : args)
        putString(request, a);
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t w = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            close(fd);
            return Answer::Declined;
        }
        sent += size_t(w);
    }

    std::string reply;
    if (!readUntil(fd, reply, 1, deadline) || reply[0] != 'A') {
        close(fd);
        // Another key or JDK: that server ends, and a matching one may start.
        return !reply.empty() && reply[0] == 'M' ? Answer::NoServer : Answer::Declined;
    }
    // The compile has started: it takes as long as it takes, while the server
    // shows that it is at it with a '.' every half second; one that falls
    // silent has stopped.
    reply.erase(0, 1);
    bool ok = false;
    for (;;) {
        if (!readUntil(fd, reply, 1, deadline, SilenceMillis))
            break;
        const size_t at = reply.find_first_not_of('.');
        reply.erase(0, at == std::string::npos ? reply.size() : at);
        if (reply.empty())
            continue;
        if (reply[0] != 'R')
            break;
        ok = readUntil(fd, reply, 9, deadline, SilenceMillis);
        if (ok) {
            const size_t length = getU32(reply, 5);
            ok = readUntil(fd, reply, 9 + length, deadline, SilenceMillis);
            if (ok) {
                code = int(getU32(reply, 1));
                text = reply.substr(9, length);
            }
        }
        break;
    }
    close(fd);
    return ok ? Answer::Compiled : Answer::Declined;
}

// The path as shown: each byte that is not UTF-8 as U+FFFD. Empty when the
// whole path is UTF-8.
std::string foreignShown(const std::string &path)
{
    std::string shown;
    bool foreign = false;
    const auto *p = reinterpret_cast<const unsigned char *>(path.data());
    for (size_t i = 0; i < path.size();) {
        const size_t len = javasource::utf8SequenceLength(p + i, path.size() - i);
        if (len == 0) {
            shown += "\xEF\xBF\xBD";
            foreign = true;
            ++i;
        } else {
            shown.append(path, i, len);
            i += len;
        }
    }
    return foreign ? shown : std::string();
}

// The compiler is Java, which takes every file name as UTF-8 text. A folder
// with other bytes is reached through a link (see compileThroughLinks), but a
// file whose own name is other bytes cannot be compiled: a public class must
// be named after its file, and no Java name is such bytes. Said in the log in
// javac's own form, so that it counts as the compile's one error.
bool reportForeignName(const std::string &full, int log)
{
    if (foreignShown(full.substr(full.rfind('/') + 1)).empty())
        return false;
    const std::string msg =
        foreignShown(full) +
        ": error: javac cannot compile this file: its name is not valid UTF-8 (each byte that "
        "is not is shown as \xEF\xBF\xBD), and Java takes every file name as UTF-8, so no class "
        "can be named after it. Give it a UTF-8 name to compile it.\n1 error\n";
    writeAll(log, msg.data(), msg.size());
    return true;
}

// javac itself, with its output going to the log.
int runJavac(const std::string &javac, const std::vector<std::string> &args, int log)
{
    std::vector<std::string> all{javac};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, log, 1);
    posix_spawn_file_actions_adddup2(&actions, log, 2);
    pid_t pid;
    const int err = posix_spawn(&pid, javac.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        const std::string msg = "Jrun.pif: " + javac + ": " + std::strerror(err) + "\n";
        writeAll(log, msg.data(), msg.size());
        return 126;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            const std::string msg = "Jrun.pif: " + javac + ": " + std::strerror(errno) + "\n";
            writeAll(log, msg.data(), msg.size());
            return InternalError;
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        const char *what = strsignal(WTERMSIG(status));
        const std::string msg = "Jrun.pif: " + javac + " was ended by signal " +
                                std::to_string(WTERMSIG(status)) +
                                (what ? std::string(" (") + what + ")" : "") + ".\n";
        writeAll(log, msg.data(), msg.size());
        return 128 + WTERMSIG(status);
    }
    return 1;
}

// The compile of a source in a folder whose path is not UTF-8: through a
// private folder of links with UTF-8 names (to the source root when the
// options name one, so that its packages resolve, else to the source's
// folder; and to any other such class-path entry). javac writes the class
// files beside the source, so through the link into the real folder. What it
// prints names the links; the log gets the real paths back. These rare
// compiles go to javac itself, not to the compile server. The links go
// afterwards, also when the compile fails.
int compileThroughLinks(const std::string &javac, const std::string &full,
                        std::vector<std::string> args, int log)
{
    javasource::PathLinks links;
    std::string folder = dirName(full);
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-sourcepath")
            folder = args[i + 1];
    const std::string linked = links.link(folder);
    if (linked.empty()) {
        const std::string msg =
            "Jrun.pif: cannot make a link with a UTF-8 name to " + foreignShown(folder) + " in " +
            (links.folder().empty() ? std::string("a temporary folder") : links.folder()) + ": " +
            std::strerror(errno) + "\n";
        writeAll(log, msg.data(), msg.size());
        return InternalError;
    }
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        std::string &value = args[i + 1];
        if (args[i] == "-sourcepath")
            value = links.through(value);
        if (args[i] == "-cp")
            value = links.classPathThrough(value);
    }
    args.back() = links.through(full);
    const std::string out = links.folder() + "/javac.out";
    const int fd = open(out.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const std::string msg =
            "Jrun.pif: cannot write " + out + ": " + std::strerror(errno) + "\n";
        writeAll(log, msg.data(), msg.size());
        return InternalError;
    }
    const int code = runJavac(javac, args, fd);
    std::string text;
    readFile(out, text);
    close(fd);
    text = links.back(text);
    writeAll(log, text.data(), text.size());
    return code;
}

// The compile of one source, its messages going to the log; the exit code.
int compileSource(std::string source, int log)
{
    const std::string folder = ownFolder();
    const std::string javac = findJavac(folder);
    if (javac.empty()) {
        writeAll(log, NoJavac, std::strlen(NoJavac));
        return 127;
    }
    // javac would take a name starting with '-' or '@' for an option or
    // an argument file; the caller always gives a full path, but be safe.
    if (!source.empty() && (source[0] == '-' || source[0] == '@'))
        source = "./" + source;
    const std::string cwd = currentDir();
    const std::string full = source[0] == '/' ? source : absoluteEntry(source, cwd);
    if (reportForeignName(full, log))
        return 1;
    std::vector<std::string> args = compileOptions(source, cwd);
    args.push_back(source);
    if (!javasource::isUtf8(full))
        return compileThroughLinks(javac, full, args, log);

    Server server;
    Answer answer = Answer::Declined;
    std::string text;
    int code = 0;
    // The server resolves nothing against its own current directory, so
    // it takes only a source named by its full path.
    if (!cwd.empty() && source[0] == '/' && args.size() > 1 && serverFor(javac, folder, server)) {
        answer = compileOnServer(server, args, text, code);
        if (answer == Answer::NoServer)
            startServer(server);
    }
    if (answer == Answer::Compiled) {
        writeAll(log, text.data(), text.size());
        return code;
    }
    return runJavac(javac, args, log);
}

// The text on standard input, all of it; false when it cannot be read.
bool readInput(std::string &text)
{
    char chunk[65536];
    for (ssize_t n; (n = read(0, chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        text.append(chunk, size_t(n));
    }
    return true;
}

// What a request about unsaved text needs: the text on standard input, the
// working folder and the server of the javac in use. 0 when all are there,
// else the exit code: 127 without javac, 3 when no server can be had, and
// failed when the input cannot be read or the source's path is not absolute.
int prepareTextRequest(const std::string &source, int failed, std::string &text,
                       std::string &cwd, Server &server)
{
    if (!readInput(text))
        return failed;
    const std::string folder = ownFolder();
    const std::string javac = findJavac(folder);
    if (javac.empty())
        return 127;
    cwd = currentDir();
    if (cwd.empty() || source.empty() || source[0] != '/')
        return failed;
    if (!serverFor(javac, folder, server))
        return 3;
    return 0;
}

// "--check PATH": the text on standard input (UTF-8) is checked as the
// source PATH by a compile server that already runs, with the options a
// compile of PATH would get; javac's messages go to standard output, no log
// and no class file is written. Exit code 0 when it was checked, 3 when no
// server could do it (when none runs, one is started for the next check),
// 127 without javac.
int checkSource(const std::string &source)
{
    std::string text, cwd;
    Server server;
    if (const int failed = prepareTextRequest(source, 3, text, cwd, server))
        return failed;
    std::vector<std::string> args{source, text};
    for (auto &o : compileOptions(source, cwd, &text))
        args.push_back(o);
    std::string out;
    int code = 0;
    const Answer answer = compileOnServer(server, args, out, code, CheckMagic);
    if (answer == Answer::NoServer) {
        // None runs (not yet, or it died): one is started for the checks
        // that follow; this one has nothing to say.
        startServer(server);
        return 3;
    }
    if (answer != Answer::Compiled)
        return 3;
    writeAll(1, out.data(), out.size());
    return 0;
}

// "--complete PATH OFFSET": the entries a completion list offers at OFFSET
// (in UTF-16 units) of the text on standard input (UTF-8), the source PATH,
// worked out by the compile server with the options a compile of PATH
// would get; a source without a package also finds the sources of its own
// folder. The entries go to standard output, one a line. Exit code 0 when
// they were worked out, 3 when no server runs (one is started for the next
// request), 4 when the server could not do it, 127 without javac.
int completeSource(const std::string &source, const std::string &offset)
{
    if (offset.empty() || offset.size() > 9 ||
        offset.find_first_not_of("0123456789") != std::string::npos)
        return 4;
    std::string text, cwd;
    Server server;
    if (const int failed = prepareTextRequest(source, 4, text, cwd, server))
        return failed;
    std::vector<std::string> args{source, text, offset};
    std::vector<std::string> options = compileOptions(source, cwd, &text);
    bool sourcePath = false;
    for (const auto &o : options)
        sourcePath = sourcePath || o == "-sourcepath";
    for (auto &o : options)
        args.push_back(o);
    if (!sourcePath)
        args.insert(args.end(), {"-sourcepath", dirName(source)});
    std::string out;
    int code = 0;
    switch (compileOnServer(server, args, out, code, CompleteMagic)) {
    case Answer::Compiled:
        break;
    case Answer::NoServer:
        startServer(server);
        return 3;
    default:
        return 4;
    }
    writeAll(1, out.data(), out.size());
    return 0;
}

void writeText(int log, const char *text)
{
    writeAll(log, text, std::strlen(text));
}

// The log and the launcher's own process, for the last word of a crash.
int crashLog = -1;
pid_t launcherPid = 0;

// A crash of the launcher still leaves a line in the log (with only what a
// signal handler may call); a child about to start the server just ends.
void crashed(int)
{
    if (getpid() == launcherPid && crashLog >= 0) {
        static const char text[] = "Jrun.pif: internal error: the launcher crashed\n";
        (void)!write(crashLog, text, sizeof text - 1);
    }
    _exit(InternalError);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0)
        return checkSource(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--complete") == 0)
        return completeSource(argv[2], argv[3]);
    std::string source = argc == 2 ? argv[1] : "";
    for (int i = 1; argc > 2 && i < argc; ++i) {
        if (i > 1)
            source += ' ';
        source += argv[i];
    }
    const int log = open(LogName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (log < 0) {
        std::fprintf(stderr, "Jrun.pif: cannot write %s: %s\n", LogName, std::strerror(errno));
        return 1;
    }
    const pid_t launcher = getpid();
    crashLog = log;
    launcherPid = launcher;
    for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        signal(sig, crashed);
    int code;
    try {
        code = compileSource(source, log);
    } catch (const std::exception &e) {
        // The child that starts a server is a copy of this process: it
        // ends here without a word, its parent goes on.
        if (getpid() != launcher)
            _exit(127);
        writeText(log, "Jrun.pif: internal error: ");
        writeText(log, e.what());
        writeText(log, "\n");
        code = InternalError;
    } catch (...) {
        if (getpid() != launcher)
            _exit(127);
        writeText(log, "Jrun.pif: internal error: unknown exception\n");
        code = InternalError;
    }
    struct stat st;
    const bool empty = fstat(log, &st) == 0 && st.st_size == 0;
    if (empty && code != 0) {
        // Something that failed without a word still says so.
        char text[96];
        std::snprintf(text, sizeof text,
                      "Jrun.pif: the compiler ended with exit code %d and no message.\n", code);
        writeText(log, text);
    } else if (empty) {
        unlink(LogName);
    }
    close(log);
    return code;
}
