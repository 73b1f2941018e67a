package tarn.testengine;

import java.io.BufferedReader;
import java.io.File;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.function.Consumer;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;

/**
 * The test engine's entry. It keeps the process's standard output for its
 * events: from the start System.out is the standard error stream, and during
 * a run the tests' System.out and System.err are caught (see Capture). The
 * first line of input is a token only the window knows; every event line
 * begins with it, so that bytes a test writes straight to the process's
 * output file never pass for an event.
 *
 * The engine stays alive between runs. Each run loads the user's classes in a
 * class loader of its own, so that classes compiled since are the ones that
 * run; the JUnit jars are loaded once and kept while the class path names the
 * same ones (see Runner for the run itself).
 */
public final class Main {
    private Main() {}

    /** The event stream: one line each, after the token. */
    static final class Channel {
        private final PrintStream out;
        private final String token;

        Channel(PrintStream out, String token) {
            this.out = out;
            this.token = token;
        }

        synchronized void send(String json) {
            if (out == null)
                return;
            // The leading line end ends whatever unfinished line a test may
            // have written to the same file; one write keeps the line whole.
            byte[] line = ("\n" + token + " " + json + "\n").getBytes(StandardCharsets.US_ASCII);
            out.write(line, 0, line.length);
            out.flush();
        }
    }

    private static Channel channel;
    private static URLClassLoader framework;
    private static String frameworkKey = "";
    private static final Map<String, Boolean> frameworkJars = new HashMap<>();

    public static void main(String[] args) throws IOException {
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), false,
                                          StandardCharsets.US_ASCII);
        System.setOut(System.err);
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        String token = in.readLine();
        if (token == null)
            return;
        channel = new Channel(out, token.strip());
        boolean trap = ExitTrap.install();
        channel.send(new Json.Obj().put("event", "ready")
                         .put("java", System.getProperty("java.version"))
                         .put("exitTrap", trap).end());
        for (String line; (line = in.readLine()) != null;) {
            line = line.strip();
            if (line.isEmpty())
                continue;
            Map<String, Object> request;
            try {
                @SuppressWarnings("unchecked")
                Map<String, Object> m = (Map<String, Object>) Json.parse(line);
                request = m;
            } catch (RuntimeException e) {
                channel.send(new Json.Obj().put("event", "error").put("run", 0)
                                 .put("message", "Not a request: " + e.getMessage()).end());
                continue;
            }
            Object op = request.get("op");
            if ("quit".equals(op))
                break;
            if ("run".equals(op) || "prepare".equals(op))
                queue(request, "prepare".equals(op));
        }
        // The window closed the engine's input: nothing may keep it alive,
        // not even a test still running.
        ExitTrap.armed = false;
        Runtime.getRuntime().halt(0);
    }

    private static long number(Object o) {
        return o instanceof Number ? ((Number) o).longValue() : 0;
    }

    @SuppressWarnings("unchecked")
    private static List<String> strings(Object o) {
        List<String> out = new ArrayList<>();
        if (o instanceof List)
            for (Object item : (List<Object>) o)
                if (item instanceof String)
                    out.add((String) item);
        return out;
    }

    // Runs go one after another on one thread of their own, so that the
    // input is read on while tests run (its end ends the engine at once).
    private static final ExecutorService runs = Executors.newSingleThreadExecutor(task -> {
        Thread t = new Thread(task, "tarn-tests");
        t.setDaemon(true);
        return t;
    });

    private static void queue(Map<String, Object> request, boolean prepare) {
        if (prepare) {
            // A run of nothing: the JUnit classes are loaded and warm before
            // the first real run needs them. It says nothing.
            request.put("classes", new ArrayList<Object>());
            request.remove("ids");
            runs.execute(() -> run(-1, request, true));
        } else {
            long run = number(request.get("run"));
            runs.execute(() -> run(run, request, false));
        }
    }

    private static void run(long run, Map<String, Object> request, boolean quiet) {
        Channel channel = quiet ? new Channel(null, null) : Main.channel;
        long start = System.nanoTime();
        URLClassLoader tests = null;
        try {
            List<URL> frameworkUrls = new ArrayList<>();
            List<URL> testUrls = new ArrayList<>();
            StringBuilder key = new StringBuilder();
            for (String entry : strings(request.get("classPath"))) {
                File f = new File(entry);
                if (!f.exists())
                    continue;
                URL url = f.toURI().toURL();
                if (f.isFile() && isFramework(f)) {
                    frameworkUrls.add(url);
                    key.append(f.getPath()).append(' ').append(f.length()).append(' ')
                        .append(f.lastModified()).append('\n');
                } else {
                    testUrls.add(url);
                }
            }
            if (frameworkUrls.isEmpty()) {
                error(channel, run, "JUnit 5 is not installed: apt-get install junit5");
                return;
            }
            ClassLoader junit = frameworkLoader(key.toString(), frameworkUrls);
            if (junit.getResource("org/junit/platform/launcher/core/LauncherFactory.class") == null) {
                error(channel, run, "The JUnit Platform launcher is missing: the JUnit jars of the class "
                               + "path do not have it. Install it with apt-get install junit5, or put "
                               + "junit-platform-console-standalone.jar in lib/.");
                return;
            }
            tests = new URLClassLoader("tarn-tests", testUrls.toArray(new URL[0]), junit);
            Map<String, Object> context = new HashMap<>();
            Consumer<String> emit = channel::send;
            context.put("emit", emit);
            context.put("request", request);
            context.put("loader", tests);
            @SuppressWarnings("unchecked")
            Consumer<Map<String, Object>> runner = (Consumer<Map<String, Object>>) junit
                .loadClass("tarn.testengine.Runner").getDeclaredConstructor().newInstance();
            Thread.currentThread().setContextClassLoader(tests);
            ExitTrap.armed = true;
            try {
                runner.accept(context);
            } finally {
                ExitTrap.armed = false;
            }
        } catch (Throwable t) {
            error(channel, run, "The tests could not run: " + t);
        } finally {
            Thread.currentThread().setContextClassLoader(null);
            if (tests != null) {
                try {
                    tests.close();
                } catch (IOException e) {
                    // nothing to do: the loader is dropped all the same
                }
            }
            channel.send(new Json.Obj().put("event", "done").put("run", run)
                             .put("ms", (System.nanoTime() - start) / 1000000).end());
        }
    }

    private static void error(Channel channel, long run, String message) {
        channel.send(new Json.Obj().put("event", "error").put("run", run).put("message", message).end());
    }

    /** The loader of the JUnit jars and of our runner, kept while they stay the same. */
    private static ClassLoader frameworkLoader(String key, List<URL> urls) throws IOException {
        if (framework != null && key.equals(frameworkKey))
            return framework;
        if (framework != null)
            framework.close();
        List<URL> all = new ArrayList<>();
        all.add(Main.class.getProtectionDomain().getCodeSource().getLocation());
        all.addAll(urls);
        framework = new URLClassLoader("tarn-junit", all.toArray(new URL[0]),
                                       ClassLoader.getPlatformClassLoader());
        frameworkKey = key;
        return framework;
    }

    /** Whether a jar belongs to the test framework: JUnit and what it needs. */
    private static boolean isFramework(File jar) {
        String key = jar.getPath() + ' ' + jar.length() + ' ' + jar.lastModified();
        Boolean known = frameworkJars.get(key);
        if (known != null)
            return known;
        boolean found = false;
        try (JarFile j = new JarFile(jar)) {
            for (Enumeration<JarEntry> e = j.entries(); e.hasMoreElements() && !found;) {
                String name = e.nextElement().getName();
                found = name.startsWith("org/junit/") || name.startsWith("junit/")
                        || name.startsWith("org/opentest4j/") || name.startsWith("org/apiguardian/")
                        || name.startsWith("org/hamcrest/");
            }
        } catch (IOException e) {
            found = false;
        }
        frameworkJars.put(key, found);
        return found;
    }
}
