package tarn.compileserver;

import com.sun.security.auth.module.UnixSystem;
import java.io.ByteArrayOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.OutputStreamWriter;
import java.io.PrintStream;
import java.io.PrintWriter;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.Channels;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.ServerSocketChannel;
import java.nio.channels.SocketChannel;
import java.nio.charset.Charset;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;
import javax.tools.Diagnostic;
import javax.tools.DiagnosticCollector;
import javax.tools.JavaCompiler;
import javax.tools.JavaFileObject;
import javax.tools.SimpleJavaFileObject;
import javax.tools.StandardJavaFileManager;
import javax.tools.ToolProvider;
import com.sun.source.util.JavacTask;
import java.util.Objects;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.ScheduledFuture;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.ReentrantLock;
import java.util.zip.ZipFile;
import jdk.net.ExtendedSocketOptions;
import jdk.net.UnixDomainPrincipal;

/**
 * Keeps one JVM with the JDK's compiler warm for the compile launcher.
 *
 * <p>It listens on "compile.sock" in a private folder (owned by this user, mode 0700) and
 * compiles one source file per connection with exactly the argument list the launcher would give
 * javac, answering with javac's text and exit code. Only peers of the same user are served; the
 * launcher checks the folder and the socket from its side before it connects.
 *
 * <p>Arguments: the private folder, the key (the javac and the locale the launcher stands for;
 * a request with another key ends the server so that the next launcher starts a matching one),
 * and optionally the idle time in seconds after which the server ends (default 30 minutes).
 *
 * <p>The request and the answers are described in docs/protocol.md ("Compile launcher and
 * compile server"), for both sides.
 */
public final class CompileServer {
    static final String MAGIC = "TARN-COMPILE-1\n";
    // A check of a text that is not saved: parsed and analysed only, no class file written.
    static final String CHECK_MAGIC = "TARN-CHECKER-1\n";
    // The entries a completion list offers at a position of an unsaved text (see Completer).
    static final String COMPLETE_MAGIC = "TARN-SUGGEST-1\n";
    static final int MAX_STRINGS = 64;
    static final int MAX_STRING = 1 << 24; // a check's text can be a long source
    static final long TICK_MILLIS = 500;
    static final String PROCESSORS = "META-INF/services/javax.annotation.processing.Processor";

    private final Path dir;
    private final Path socket;
    private final String key;
    private final long idleMillis;
    private final Charset jnu;
    private final Charset output = outputCharset();
    private final UserPrincipal owner;
    private final ReentrantLock compileLock = new ReentrantLock();
    private final ScheduledExecutorService timers =
            Executors.newSingleThreadScheduledExecutor(r -> {
                Thread t = new Thread(r, "timer");
                t.setDaemon(true);
                return t;
            });
    private final String jdkStamp;
    private volatile long lastUse = System.currentTimeMillis();
    private volatile Object socketKey;
    private volatile boolean collected = true;

    private CompileServer(Path dir, String key, long idleMillis) throws IOException {
        this.dir = dir;
        this.socket = dir.resolve("compile.sock");
        this.key = key;
        this.idleMillis = idleMillis;
        String enc = System.getProperty("sun.jnu.encoding");
        this.jnu = enc != null && Charset.isSupported(enc) ? Charset.forName(enc)
                                                           : Charset.defaultCharset();
        this.owner = Files.getOwner(dir, LinkOption.NOFOLLOW_LINKS);
        this.jdkStamp = jdkStamp();
    }

    public static void main(String[] args) throws Exception {
        if (args.length < 2) {
            System.err.println("usage: CompileServer <private folder> <key> [idle seconds]");
            System.exit(2);
        }
        long idle = args.length > 2 ? Long.parseLong(args[2]) : 30 * 60;
        Path dir = Path.of(args[0]).toAbsolutePath();
        if (!isPrivateFolder(dir)) {
            System.err.println("not a private folder of this user: " + dir);
            System.exit(1);
        }
        new CompileServer(dir, args[1], idle * 1000).serve();
    }

    // A real folder (not a link) owned by this process's user, with no rights for anyone else.
    static boolean isPrivateFolder(Path dir) {
        try {
            PosixFileAttributes a =
                    Files.readAttributes(dir, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            if (!a.isDirectory())
                return false;
            int uid = (Integer) Files.getAttribute(dir, "unix:uid", LinkOption.NOFOLLOW_LINKS);
            if (uid != new UnixSystem().getUid())
                return false;
            for (PosixFilePermission p : a.permissions()) {
                if (p != PosixFilePermission.OWNER_READ && p != PosixFilePermission.OWNER_WRITE
                        && p != PosixFilePermission.OWNER_EXECUTE)
                    return false;
            }
            return true;
        } catch (IOException | RuntimeException e) {
            return false;
        }
    }

    // What identifies the JDK on disk (a new JDK in the same place changes the module image) and
    // this server's own jar.
    static String jdkStamp() {
        Path home = Path.of(System.getProperty("java.home"));
        List<Path> files = new ArrayList<>();
        for (String name : new String[] {"bin/java", "bin/javac", "lib/modules"})
            files.add(home.resolve(name));
        try {
            files.add(Path.of(CompileServer.class.getProtectionDomain().getCodeSource()
                                      .getLocation().toURI()));
        } catch (Exception e) {
            // run from classes, not from a jar: nothing more to watch
        }
        StringBuilder s = new StringBuilder();
        for (Path p : files) {
            try {
                BasicFileAttributes a = Files.readAttributes(p, BasicFileAttributes.class);
                s.append(p.toRealPath()).append(' ').append(a.size()).append(' ')
                        .append(a.lastModifiedTime().toMillis()).append('\n');
            } catch (IOException e) {
                s.append(p).append(" missing\n");
            }
        }
        return s.toString();
    }

    private void serve() throws Exception {
        Path lockFile = dir.resolve("server.lock");
        FileChannel lockChannel = FileChannel.open(lockFile, StandardOpenOption.CREATE,
                StandardOpenOption.WRITE);
        // One server per folder. A server that is just ending (another key) lets go soon.
        FileLock lock = null;
        for (int i = 0; i < 30 && lock == null; ++i) {
            lock = lockChannel.tryLock();
            if (lock == null)
                Thread.sleep(100);
        }
        if (lock == null)
            return;

        // What an ended server left: its socket, and the folders of a warm-up it did not finish.
        Files.deleteIfExists(socket);
        removeWarmUpFolders();
        ServerSocketChannel server = ServerSocketChannel.open(StandardProtocolFamily.UNIX);
        server.bind(UnixDomainSocketAddress.of(socket), 16);
        Files.setPosixFilePermissions(socket, PosixFilePermissions.fromString("rw-------"));
        socketKey = Files.readAttributes(socket, BasicFileAttributes.class,
                LinkOption.NOFOLLOW_LINKS).fileKey();
        Path pid = dir.resolve("server.pid");
        Path pidTemp = dir.resolve("server.pid.new");
        Files.writeString(pidTemp, ProcessHandle.current().pid() + "\n");
        Files.move(pidTemp, pid, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);

        // Ended by a signal: leave no socket behind.
        Runtime.getRuntime().addShutdownHook(new Thread(this::removeSocket));
        long tick = Math.max(200, Math.min(2_000, idleMillis / 4));
        timers.scheduleWithFixedDelay(this::watch, tick, tick, TimeUnit.MILLISECONDS);
        Thread warm = new Thread(this::warmUp, "warm-up");
        warm.setDaemon(true);
        warm.start();

        for (;;) {
            SocketChannel client = server.accept();
            Thread t = new Thread(() -> handle(client), "request");
            t.setDaemon(true);
            t.start();
        }
    }

    // Ends the server when it has been idle long enough, when the JDK on disk changed, or when
    // its socket is gone or belongs to another server.
    private void watch() {
        if (compileLock.isLocked()) {
            lastUse = System.currentTimeMillis();
            return;
        }
        // A full collection a little after the last compile gives the heap back while idle.
        if (!collected && System.currentTimeMillis() - lastUse > 3000) {
            collected = true;
            System.gc();
        }
        if (System.currentTimeMillis() - lastUse > idleMillis || !jdkStamp.equals(jdkStamp())
                || !ownsSocket())
            shutDown();
    }

    private boolean ownsSocket() {
        try {
            return Objects.equals(socketKey, Files.readAttributes(socket, BasicFileAttributes.class,
                    LinkOption.NOFOLLOW_LINKS).fileKey());
        } catch (IOException e) {
            return false;
        }
    }

    private synchronized void removeSocket() {
        try {
            if (ownsSocket()) {
                Files.deleteIfExists(socket);
                Files.deleteIfExists(dir.resolve("server.pid"));
            }
        } catch (IOException e) {
            // nothing more to clean up
        }
    }

    private void shutDown() {
        removeSocket();
        Runtime.getRuntime().halt(0);
    }

    private void removeWarmUpFolders() {
        try (var entries = Files.newDirectoryStream(dir, "warm*")) {
            for (Path p : entries) {
                if (Files.isDirectory(p, LinkOption.NOFOLLOW_LINKS))
                    removeTree(p);
            }
        } catch (IOException e) {
            // nothing to clean up, or nothing that can be
        }
    }

    // A folder and everything in it; a link inside is removed, never followed.
    private static void removeTree(Path folder) {
        try (var files = Files.list(folder)) {
            for (Path p : (Iterable<Path>) files::iterator) {
                if (Files.isDirectory(p, LinkOption.NOFOLLOW_LINKS))
                    removeTree(p);
                else
                    Files.deleteIfExists(p);
            }
            Files.deleteIfExists(folder);
        } catch (IOException e) {
            // left as it is
        }
    }

    // Loads the compiler's classes once, so that the first real compile is fast too.
    private void warmUp() {
        compileLock.lock();
        Path tmp = null;
        try {
            tmp = Files.createTempDirectory(dir, "warm");
            Path src = tmp.resolve("Warm.java");
            Files.writeString(src, "import java.util.*;\n"
                    + "class Warm { List<String> l = new ArrayList<>();\n"
                    + "  int f(int x) { String s = \"\" + x; return s.length(); } }\n");
            for (int i = 0; i < 3; ++i)
                compile(new String[] {"-encoding", "UTF-8", src.toString()});
            Completer.warmUp(tmp);
        } catch (IOException e) {
            // a cold first compile then
        } finally {
            compileLock.unlock();
            if (tmp != null) {
                try (var files = Files.list(tmp)) {
                    for (Path p : (Iterable<Path>) files::iterator)
                        Files.deleteIfExists(p);
                    Files.deleteIfExists(tmp);
                } catch (IOException e) {
                    // left for the next server to remove
                }
            }
        }
    }

    private void handle(SocketChannel client) {
        // A peer that does not send its whole request soon is dropped.
        ScheduledFuture<?> drop = timers.schedule(() -> close(client), 10, TimeUnit.SECONDS);
        try (client) {
            UnixDomainPrincipal peer = client.getOption(ExtendedSocketOptions.SO_PEERCRED);
            if (peer == null || !owner.equals(peer.user()))
                return;
            InputStream in = Channels.newInputStream(client);
            OutputStream out = Channels.newOutputStream(client);
            List<String> request = readRequest(new DataInputStream(in));
            drop.cancel(false);
            if (request == null) {
                reply(out, 'E');
                return;
            }
            String kind = request.remove(0);
            boolean check = kind.equals("check");
            if (!request.get(0).equals(key) || !jdkStamp.equals(jdkStamp())) {
                reply(out, 'M');
                // A compile that is under way still gets its answer.
                compileLock.lock();
                shutDown();
                return;
            }
            ByteArrayOutputStream text = new ByteArrayOutputStream();
            Callable<Integer> work;
            boolean complete = kind.equals("complete");
            if (complete) {
                work = completion(request, text);
                if (work == null) {
                    reply(out, 'E');
                    return;
                }
            } else if (check) {
                // key, folder, the source's path, its text, then the options without the source.
                if (request.size() < 4) {
                    reply(out, 'E');
                    return;
                }
                String path = request.get(2);
                String source = request.get(3);
                List<String> opts = new ArrayList<>(request.subList(4, request.size()));
                List<String> asCompile = new ArrayList<>(opts);
                asCompile.add(path);
                if (!isPlainCompile(request.get(1), asCompile.toArray(new String[0]))) {
                    reply(out, 'E');
                    return;
                }
                work = () -> check(path, source, opts, text);
            } else {
                String[] args = request.subList(2, request.size()).toArray(new String[0]);
                if (!isPlainCompile(request.get(1), args) || findsProcessors(args)) {
                    reply(out, 'E');
                    return;
                }
                work = () -> compile(args, text);
            }
            if (!complete && !compileLock.tryLock(check ? 200 : 1500, TimeUnit.MILLISECONDS)) {
                reply(out, 'B');
                return;
            }
            try {
                reply(out, 'A');
                // While the compile runs, the launcher hears from us every half second, so that
                // it can tell a long compile from a server that has stopped.
                boolean[] done = {false};
                ScheduledFuture<?> ticks = timers.scheduleAtFixedRate(() -> {
                    synchronized (done) {
                        try {
                            if (!done[0])
                                reply(out, '.');
                        } catch (IOException e) {
                            // the launcher has gone; the compile ends on its own
                        }
                    }
                }, TICK_MILLIS, TICK_MILLIS, TimeUnit.MILLISECONDS);
                int code;
                try {
                    code = work.call();
                } finally {
                    ticks.cancel(false);
                }
                synchronized (done) {
                    done[0] = true;
                    DataOutputStream d = new DataOutputStream(out);
                    d.writeByte('R');
                    d.writeInt(code);
                    d.writeInt(text.size());
                    text.writeTo(d);
                    d.flush();
                }
            } finally {
                lastUse = System.currentTimeMillis();
                collected = false;
                if (!complete)
                    compileLock.unlock();
            }
        } catch (Exception e) {
            // The launcher sees the connection end without an answer and runs javac itself.
        } catch (Throwable e) {
            // Out of memory or worse: end, and let the next launcher start a fresh server.
            shutDown();
        } finally {
            drop.cancel(false);
        }
    }

    // A completion: key, folder, the source's path, its text, the caret's offset in the text
    // (UTF-16 units), then the options without the source. It writes no file, so it takes no
    // turn of the compile lock and runs beside a compile or a check. The entries go to text
    // (UTF-8); null for a request that is not one.
    private Callable<Integer> completion(List<String> request, ByteArrayOutputStream text) {
        if (request.size() < 5)
            return null;
        String path = request.get(2);
        String source = request.get(3);
        int caret;
        try {
            caret = Integer.parseInt(request.get(4));
        } catch (NumberFormatException e) {
            return null;
        }
        List<String> opts = new ArrayList<>(request.subList(5, request.size()));
        List<String> asCompile = new ArrayList<>(opts);
        asCompile.add(path);
        if (!isPlainCompile(request.get(1), asCompile.toArray(new String[0])))
            return null;
        return () -> {
            text.write(Completer.complete(path, source, caret, opts)
                    .getBytes(java.nio.charset.StandardCharsets.UTF_8));
            return 0;
        };
    }

    private static void close(SocketChannel c) {
        try {
            c.close();
        } catch (IOException e) {
            // already closed
        }
    }

    private static void reply(OutputStream out, char c) throws IOException {
        out.write(c);
        out.flush();
    }

    // The request's strings, with the kind ("compile" or "check") put first; null for none.
    private List<String> readRequest(DataInputStream in) throws IOException {
        byte[] magic = new byte[MAGIC.length()];
        try {
            in.readFully(magic);
            String m = new String(magic, Charset.forName("US-ASCII"));
            if (!m.equals(MAGIC) && !m.equals(CHECK_MAGIC) && !m.equals(COMPLETE_MAGIC))
                return null;
            int n = in.readInt();
            if (n < 3 || n > MAX_STRINGS)
                return null;
            List<String> out = new ArrayList<>();
            out.add(m.equals(MAGIC) ? "compile" : m.equals(CHECK_MAGIC) ? "check" : "complete");
            for (int i = 0; i < n; ++i) {
                int len = in.readInt();
                if (len < 0 || len > MAX_STRING)
                    return null;
                byte[] b = new byte[len];
                in.readFully(b);
                // Paths are bytes; decode them as the javac command decodes its arguments. The
                // text of a check or a completion (its fourth string) is UTF-8.
                boolean checkText = !out.get(0).equals("compile") && i == 3;
                out.add(new String(b, checkText ? java.nio.charset.StandardCharsets.UTF_8 : jnu));
            }
            return out;
        } catch (EOFException e) {
            return null;
        }
    }

    // Only what the launcher sends: -g, options that name an encoding, a source path and a
    // class path, and one absolute ".java" file. Nothing that loads code by name or runs elsewhere.
    static boolean isPlainCompile(String workDir, String[] args) {
        if (!Path.of(workDir).isAbsolute() || args.length == 0)
            return false;
        int i = 0;
        while (i < args.length - 1 && args[i].equals("-g"))
            ++i;
        for (; i < args.length - 1; i += 2) {
            String option = args[i];
            String value = args[i + 1];
            switch (option) {
            case "-encoding":
                break;
            case "-sourcepath":
                if (!Path.of(value).isAbsolute())
                    return false;
                break;
            case "-cp":
                for (String entry : value.split(":", -1)) {
                    if (!Path.of(entry).isAbsolute())
                        return false;
                }
                break;
            default:
                return false;
            }
        }
        if (i != args.length - 1)
            return false;
        String source = args[i];
        return source.endsWith(".java") && Path.of(source).isAbsolute();
    }

    // Whether javac would find annotation processors on the class path. It would load and run
    // them; in this JVM they would run in another working directory and keep their state from
    // one compile to the next, so such a compile is left to the javac command.
    static boolean findsProcessors(String[] args) {
        // Options come in pairs after a lone "-g": look at every word.
        for (int i = 0; i + 1 < args.length; ++i) {
            if (!args[i].equals("-cp"))
                continue;
            for (String entry : args[i + 1].split(":", -1)) {
                List<Path> places = new ArrayList<>();
                if (entry.endsWith("/*")) {
                    try (var files = Files.list(Path.of(entry.substring(0, entry.length() - 2)))) {
                        files.filter(p -> {
                            String n = p.getFileName().toString().toLowerCase();
                            return n.endsWith(".jar");
                        }).forEach(places::add);
                    } catch (IOException e) {
                        // a missing folder holds no processors
                    }
                } else {
                    places.add(Path.of(entry));
                }
                for (Path p : places) {
                    if (Files.isDirectory(p)) {
                        if (Files.exists(p.resolve(PROCESSORS)))
                            return true;
                    } else if (Files.isRegularFile(p)) {
                        try (ZipFile z = new ZipFile(p.toFile())) {
                            if (z.getEntry(PROCESSORS) != null)
                                return true;
                        } catch (IOException e) {
                            // not a jar: javac reports it or passes it by
                        }
                    }
                }
            }
        }
        return false;
    }

    // The encoding the javac command writes its messages in: that of its standard error when it
    // is not a terminal, as the launcher's log is not.
    static Charset outputCharset() {
        for (String name : new String[] {"stderr.encoding", "sun.stderr.encoding"}) {
            String enc = System.getProperty(name);
            try {
                if (enc != null && Charset.isSupported(enc))
                    return Charset.forName(enc);
            } catch (IllegalArgumentException e) {
                // an unusable name: the default then
            }
        }
        return Charset.defaultCharset();
    }

    private int compile(String[] args) {
        return compile(args, new ByteArrayOutputStream());
    }

    // The compile, as the javac command runs it (through the same entry point): one writer for
    // all messages, in the encoding of its standard error; whatever else the compiler prints
    // goes to the same text.
    private int compile(String[] args, ByteArrayOutputStream text) {
        PrintStream capture = new PrintStream(text, true, output);
        PrintStream oldOut = System.out;
        PrintStream oldErr = System.err;
        System.setOut(capture);
        System.setErr(capture);
        try (PrintWriter w = new PrintWriter(new OutputStreamWriter(capture, output), true)) {
            int code = com.sun.tools.javac.Main.compile(args, w);
            w.flush();
            return code;
        } finally {
            System.setOut(oldOut);
            System.setErr(oldErr);
        }
    }

    // Parses and analyses one text as the source file at path, with javac's options (class
    // path, source path, encoding), annotation processing off and no class file written. The
    // messages go to text in javac's own form ("PATH:LINE: error: ...", the line, a caret line
    // that repeats the line's tabs), so the reader of a compile's log reads them too. The
    // result is 1 when there were errors, else 0.
    private int check(String path, String source, List<String> options, ByteArrayOutputStream text)
            throws IOException {
        JavaCompiler compiler = ToolProvider.getSystemJavaCompiler();
        DiagnosticCollector<JavaFileObject> diagnostics = new DiagnosticCollector<>();
        JavaFileObject unit = new SimpleJavaFileObject(Path.of(path).toUri(), JavaFileObject.Kind.SOURCE) {
            @Override
            public CharSequence getCharContent(boolean ignoreEncodingErrors) {
                return source;
            }
        };
        List<String> opts = new ArrayList<>(options);
        opts.add("-proc:none");
        boolean errors = false;
        StringBuilder out = new StringBuilder();
        try (StandardJavaFileManager files = compiler.getStandardFileManager(diagnostics, null, null)) {
            JavacTask task = (JavacTask) compiler.getTask(null, files, diagnostics, opts, null,
                    Arrays.asList(unit));
            try {
                task.parse();
                task.analyze();
            } catch (IllegalStateException e) {
                // the parse failed badly: the messages so far say why
            }
            for (Diagnostic<? extends JavaFileObject> d : diagnostics.getDiagnostics()) {
                String kind;
                if (d.getKind() == Diagnostic.Kind.ERROR) {
                    kind = "error";
                    errors = true;
                } else if (d.getKind() == Diagnostic.Kind.WARNING
                        || d.getKind() == Diagnostic.Kind.MANDATORY_WARNING) {
                    kind = "warning";
                } else {
                    continue;
                }
                String[] message = d.getMessage(null).split("\n", -1);
                if (d.getSource() == null || d.getLineNumber() <= 0) {
                    out.append(kind).append(": ").append(String.join("\n", message)).append('\n');
                    continue;
                }
                String name = d.getSource() == unit ? path : Path.of(d.getSource().toUri()).toString();
                out.append(name).append(':').append(d.getLineNumber()).append(": ").append(kind)
                        .append(": ").append(message[0]).append('\n');
                CharSequence content = d.getSource() == unit ? source : d.getSource().getCharContent(true);
                int pos = (int) Math.min(Math.max(d.getPosition(), 0), content.length());
                int start = pos;
                while (start > 0 && content.charAt(start - 1) != '\n')
                    --start;
                int end = pos;
                while (end < content.length() && content.charAt(end) != '\n')
                    ++end;
                String line = content.subSequence(start, end).toString();
                if (line.endsWith("\r"))
                    line = line.substring(0, line.length() - 1);
                StringBuilder caret = new StringBuilder();
                for (int i = start; i < pos; ++i)
                    caret.append(content.charAt(i) == '\t' ? '\t' : ' ');
                out.append(line).append('\n').append(caret).append("^\n");
                for (int i = 1; i < message.length; ++i)
                    out.append("  ").append(message[i].strip()).append('\n');
            }
        }
        text.write(out.toString().getBytes(output));
        return errors ? 1 : 0;
    }
}
