package tarn.shellengine;

import tarn.common.Json;

import java.io.BufferedReader;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.stream.Collectors;

import jdk.jshell.DeclarationSnippet;
import jdk.jshell.Diag;
import jdk.jshell.EvalException;
import jdk.jshell.ExpressionSnippet;
import jdk.jshell.JShell;
import jdk.jshell.JShellException;
import jdk.jshell.MethodSnippet;
import jdk.jshell.Snippet;
import jdk.jshell.SnippetEvent;
import jdk.jshell.SourceCodeAnalysis;
import jdk.jshell.TypeDeclSnippet;
import jdk.jshell.UnresolvedReferenceException;
import jdk.jshell.VarSnippet;

/**
 * Holds one JShell and answers requests, one JSON object a line on standard
 * input (after the token line, see Main), with answers of the same form on
 * standard output, each line the token, a blank and the object:
 *
 *   {"id":N,"op":"reset","classPath":"a:b","sources":[{"name":"A.java","code":"..."}]}
 *                                             a fresh evaluation state, with the
 *                                             sources declared in it
 *   {"id":N,"op":"eval","code":"...","force":false}
 *   {"id":N,"op":"analyze","code":"..."}      is the input a complete snippet?
 *   {"id":N,"op":"complete","code":"...","cursor":K}
 *   {"id":N,"op":"stop"}                      stops the running snippet
 *
 * Every request gets one final answer with its id ("kind" reset, done,
 * analysis, completions, stop or failed). An eval of complete input first
 * answers "running", then "out" and "err" with what the snippets print, then
 * "done" with what each snippet did.
 *
 * Snippets run in this process, in the JShell's local execution: a simple
 * expression answers in about 10 ms, where the default remote execution takes
 * about 200 ms on its loopback socket. A stop ends the snippet's thread and
 * keeps the state of the earlier snippets. What snippets print to System.out
 * and System.err is caught here (the streams are replaced at start) and sent
 * inside answers; the answers go to the real standard output. A snippet
 * that calls System.exit ends this process; the window then says so and
 * starts a fresh one when asked.
 */
final class Engine {
    /** The imports the JDK's own shell starts with. */
    private static final String[] DEFAULT_IMPORTS = {
        "java.io.*", "java.math.*", "java.net.*", "java.nio.file.*", "java.util.*",
        "java.util.concurrent.*", "java.util.function.*", "java.util.prefs.*",
        "java.util.regex.*", "java.util.stream.*"};

    private final Main.Answers answers;
    private final BufferedReader in;
    private final ExecutorService worker = Executors.newSingleThreadExecutor(r -> {
        Thread t = new Thread(r, "shell-worker");
        t.setDaemon(true);
        return t;
    });
    private final ScheduledExecutorService flusher = Executors.newSingleThreadScheduledExecutor(r -> {
        Thread t = new Thread(r, "shell-output");
        t.setDaemon(true);
        return t;
    });
    private final Capture out = new Capture("out");
    private final Capture err = new Capture("err");
    private volatile JShell shell;
    private volatile long evalId; // the eval whose output is being captured; 0 when none
    private volatile boolean stopRequested;
    private volatile boolean shellEnded;
    private String classPath = "";
    private final AtomicInteger waiting = new AtomicInteger(); // requests not yet begun
    private JShell scratch; // warms the compiler; never sees a user's snippet
    private int warmed;     // warm-up snippets run so far

    private Engine(BufferedReader in, Main.Answers answers) {
        this.in = in;
        this.answers = answers;
    }

    static void run(BufferedReader in, Main.Answers answers) {
        new Engine(in, answers).loop();
    }

    private void loop() {
        // Snippets run in this process (see newShell): what they print and read
        // goes through these streams, never the answers' stream.
        System.setOut(new PrintStream(out, true, StandardCharsets.UTF_8));
        System.setErr(new PrintStream(err, true, StandardCharsets.UTF_8));
        System.setIn(new ByteArrayInputStream(new byte[0]));
        flusher.scheduleWithFixedDelay(this::flushOutput, 30, 30, TimeUnit.MILLISECONDS);
        send(new Json.Writer().field("id", 0).field("kind", "hello")
                 .field("java", System.getProperty("java.version")).end());
        try {
            String line;
            while ((line = in.readLine()) != null) {
                if (line.isBlank())
                    continue;
                Map<?, ?> req;
                long id;
                try {
                    req = (Map<?, ?>) Json.parse(line);
                    id = ((Number) req.get("id")).longValue();
                } catch (RuntimeException e) {
                    send(new Json.Writer().field("id", 0).field("kind", "failed")
                             .field("message", "unreadable request: " + e.getMessage()).end());
                    continue;
                }
                String op = String.valueOf(req.get("op"));
                if (op.equals("stop")) {
                    stop();
                    send(new Json.Writer().field("id", id).field("kind", "stop").end());
                    continue;
                }
                final Map<?, ?> request = req;
                waiting.incrementAndGet();
                worker.submit(() -> {
                    waiting.decrementAndGet();
                    handle(id, op, request);
                });
            }
        } catch (IOException e) {
            // The window went away: end as if the input ended.
        }
        JShell js = shell;
        if (js != null)
            js.close();
        System.exit(0);
    }

    private void stop() {
        JShell js = shell;
        if (js != null && evalId != 0) {
            stopRequested = true;
            js.stop();
        }
    }

    private void handle(long id, String op, Map<?, ?> req) {
        try {
            switch (op) {
            case "reset": reset(id, text(req, "classPath"), req.get("sources")); break;
            case "eval": eval(id, text(req, "code"), Boolean.TRUE.equals(req.get("force"))); break;
            case "analyze": analyze(id, text(req, "code")); break;
            case "complete": complete(id, text(req, "code"), ((Number) req.get("cursor")).intValue()); break;
            default: throw new IllegalArgumentException("unknown request " + op);
            }
        } catch (Throwable e) {
            evalId = 0;
            send(new Json.Writer().field("id", id).field("kind", "failed").field("message", e.toString()).end());
        }
    }

    private static String text(Map<?, ?> req, String key) {
        Object v = req.get(key);
        return v == null ? "" : v.toString();
    }

    // ---- the evaluation state -------------------------------------------------------

    private JShell newShell() {
        PrintStream o = new PrintStream(out, true, StandardCharsets.UTF_8);
        PrintStream e = new PrintStream(err, true, StandardCharsets.UTF_8);
        JShell.Builder builder = JShell.builder()
                        .out(o)
                        .err(e)
                        .in(new ByteArrayInputStream(new byte[0]))
                        .remoteVMOptions("-Dfile.encoding=UTF-8", "-XX:TieredStopAtLevel=1",
                                         "-XX:+UseSerialGC")
                        .idGenerator((snippet, n) -> snippet.kind() == Snippet.Kind.IMPORT
                                                             && n <= DEFAULT_IMPORTS.length
                                                         ? "s" + n
                                                         : Integer.toString(n - DEFAULT_IMPORTS.length))
                        ;
        builder.executionEngine(System.getProperty("tarn.shell.execution", "local"));
        JShell js = builder.build();
        for (String entry : classPath.split(File.pathSeparator)) {
            if (!entry.isEmpty())
                js.addToClasspath(entry);
        }
        for (String imp : DEFAULT_IMPORTS)
            js.eval("import " + imp + ";");
        js.onShutdown(j -> {
            if (j == shell)
                shellEnded = true;
        });
        return js;
    }

    private JShell shell() {
        JShell js = shell;
        if (js == null || shellEnded) {
            if (js != null)
                js.close();
            shellEnded = false;
            shell = js = newShell();
        }
        return js;
    }

    private void reset(long id, String cp, Object sources) {
        JShell old = shell;
        shell = null;
        if (old != null)
            old.close();
        classPath = cp;
        JShell js = shell();
        // Warms the compiler with an analysis, which leaves no snippet behind.
        js.sourceCodeAnalysis().analyzeCompletion("Math.abs(1)");
        // Sources whose classes the snippets could not reach from the class
        // path (see the window): declared here, each with what came of it.
        List<String> declared = new ArrayList<>();
        if (sources instanceof List) {
            for (Object o : (List<?>) sources) {
                if (!(o instanceof Map))
                    continue;
                Map<?, ?> source = (Map<?, ?>) o;
                List<String> results = new ArrayList<>();
                evalAll(js, text(source, "code"), results);
                declared.add(new Json.Writer().field("name", text(source, "name"))
                                 .raw("results", Json.array(results)).end());
            }
        }
        send(new Json.Writer().field("id", id).field("kind", "reset").field("classPath", cp)
                 .raw("sources", Json.array(declared)).end());
        if (warmed == 0)
            worker.submit(this::warmUp);
    }

    private static final String[] WARM_UP = {
        "1 + 1", "Math.sqrt(2)", "int w = 3", "w * w", "\"a\" + w", "java.util.List.of(1, 2)",
        "new int[] {1, 2}.length", "void m() {}", "m()", "Math.max(w, 4)", "String s = \"x\"", "s.length()"};

    /**
     * The first snippets in a fresh Java process compile several times slower
     * than later ones. Between requests, a scratch JShell of its own runs a few
     * snippets, so that the user's first ones answer as fast as later ones.
     * It gives way to every request and goes on after it.
     */
    private void warmUp() {
        try {
            while (warmed < 3 * WARM_UP.length) {
                if (waiting.get() > 0) {
                    worker.submit(this::warmUp);
                    return;
                }
                if (scratch == null)
                    scratch = JShell.builder().executionEngine("local").build();
                String snippet = WARM_UP[warmed % WARM_UP.length];
                scratch.sourceCodeAnalysis().analyzeCompletion(snippet);
                scratch.eval(snippet);
                ++warmed;
            }
        } catch (RuntimeException e) {
            warmed = Integer.MAX_VALUE; // not worth a second try
        }
        if (scratch != null) {
            scratch.close();
            scratch = null;
        }
    }

    // ---- requests -------------------------------------------------------------------

    private static boolean allComplete(SourceCodeAnalysis sca, String code) {
        String rest = code;
        while (!rest.isBlank()) {
            SourceCodeAnalysis.CompletionInfo ci = sca.analyzeCompletion(rest);
            SourceCodeAnalysis.Completeness c = ci.completeness();
            if (c == SourceCodeAnalysis.Completeness.EMPTY)
                return true;
            if (!c.isComplete())
                return false;
            rest = ci.remaining();
        }
        return true;
    }

    private void analyze(long id, String code) {
        SourceCodeAnalysis.CompletionInfo ci = shell().sourceCodeAnalysis().analyzeCompletion(code);
        send(new Json.Writer().field("id", id).field("kind", "analysis")
                 .field("completeness", ci.completeness().name())
                 .field("complete", allComplete(shell().sourceCodeAnalysis(), code))
                 .field("source", ci.source()).field("remaining", ci.remaining()).end());
    }

    private void complete(long id, String code, int cursor) {
        int[] anchor = new int[1];
        List<SourceCodeAnalysis.Suggestion> all =
            shell().sourceCodeAnalysis().completionSuggestions(code, cursor, anchor);
        // Like the JDK's shell: those that fit the expected type, when there are any.
        boolean anyMatch = all.stream().anyMatch(SourceCodeAnalysis.Suggestion::matchesType);
        Set<String> items = new LinkedHashSet<>();
        for (SourceCodeAnalysis.Suggestion s : all) {
            if (!anyMatch || s.matchesType())
                items.add(s.continuation());
        }
        List<String> json = items.stream().sorted().map(Json::string).collect(Collectors.toList());
        send(new Json.Writer().field("id", id).field("kind", "completions").field("anchor", anchor[0])
                 .raw("items", Json.array(json)).end());
    }

    private void eval(long id, String code, boolean force) {
        JShell js = shell();
        SourceCodeAnalysis sca = js.sourceCodeAnalysis();
        if (!force && !allComplete(sca, code)) {
            send(new Json.Writer().field("id", id).field("kind", "done").field("incomplete", true)
                     .raw("results", "[]").end());
            return;
        }
        send(new Json.Writer().field("id", id).field("kind", "running").end());
        List<String> results = new ArrayList<>();
        stopRequested = false;
        evalId = id;
        try {
            evalAll(js, code, results);
        } finally {
            flushOutput();
            evalId = 0;
            stopRequested = false;
        }
        send(new Json.Writer().field("id", id).field("kind", "done").field("incomplete", false)
                 .raw("results", Json.array(results)).end());
    }

    /** Runs the snippets of the code one after another, each described in results. */
    private void evalAll(JShell js, String code, List<String> results) {
        SourceCodeAnalysis sca = js.sourceCodeAnalysis();
        String rest = code;
        int consumed = 0;
        while (!rest.isBlank()) {
            SourceCodeAnalysis.CompletionInfo ci = sca.analyzeCompletion(rest);
            if (ci.completeness() == SourceCodeAnalysis.Completeness.EMPTY)
                break;
            String source = ci.completeness().isComplete() ? ci.source() : rest;
            String next = ci.completeness().isComplete() ? ci.remaining() : "";
            String taken = rest.substring(0, rest.length() - next.length());
            int offset = consumed + locate(taken, source);
            List<SnippetEvent> events = js.eval(source);
            describe(js, events, offset, results);
            if (stopRequested) {
                results.add(new Json.Writer().field("type", "stopped").end());
                break;
            }
            if (shellEnded) {
                results.add(new Json.Writer().field("type", "ended").end());
                break;
            }
            consumed += taken.length();
            rest = next;
        }
    }

    /** Where a snippet's source starts in the input text it was taken from. */
    private static int locate(String taken, String source) {
        int at = taken.indexOf(source);
        if (at < 0 && source.endsWith(";"))
            at = taken.indexOf(source.substring(0, source.length() - 1));
        if (at < 0)
            at = taken.length() - taken.stripLeading().length();
        return at;
    }

    // ---- describing what a snippet did ----------------------------------------------

    private void describe(JShell js, List<SnippetEvent> events, int offset, List<String> results) {
        for (SnippetEvent e : events) {
            if (e.causeSnippet() != null)
                continue; // a consequence for another snippet, described by its own cause
            Snippet sn = e.snippet();
            if (e.status() == Snippet.Status.REJECTED) {
                List<String> diags = new ArrayList<>();
                js.diagnostics(sn).filter(Diag::isError).forEach(d -> diags.add(
                    new Json.Writer().field("message", message(d))
                        .field("start", d.getStartPosition()).field("end", d.getEndPosition())
                        .field("position", d.getPosition()).end()));
                results.add(new Json.Writer().field("type", "error").field("source", sn.source())
                                .field("offset", offset).raw("diags", Json.array(diags)).end());
                continue;
            }
            boolean replaced = events.stream().anyMatch(
                o -> o.causeSnippet() == sn && o.status() == Snippet.Status.OVERWRITTEN);
            String action = replaced ? "modified" : "created";
            if (e.value() != null && (sn instanceof VarSnippet || sn instanceof ExpressionSnippet)) {
                String name = sn instanceof VarSnippet ? ((VarSnippet) sn).name() : ((ExpressionSnippet) sn).name();
                String type = sn instanceof VarSnippet ? ((VarSnippet) sn).typeName() : ((ExpressionSnippet) sn).typeName();
                if (!type.equals("void"))
                    results.add(new Json.Writer().field("type", "value").field("name", name)
                                    .field("valueType", type).field("value", e.value()).end());
            }
            String what = declaration(sn);
            if (what != null && !(e.exception() != null && sn.subKind() == Snippet.SubKind.TEMP_VAR_EXPRESSION_SUBKIND)) {
                String text = action + " " + what;
                if (sn instanceof DeclarationSnippet && e.status() != Snippet.Status.VALID) {
                    List<String> missing = js.unresolvedDependencies((DeclarationSnippet) sn)
                                               .collect(Collectors.toList());
                    if (!missing.isEmpty())
                        text += ", however, it cannot be used until " + String.join(", ", missing)
                                + (missing.size() == 1 ? " is" : " are") + " declared";
                }
                results.add(new Json.Writer().field("type", "info").field("text", text).end());
            }
            if (e.exception() != null && !stopRequested)
                results.add(new Json.Writer().field("type", "exception")
                                .raw("lines", Json.array(exceptionLines(js, e.exception()))).end());
        }
    }

    /** The compiler's message without the location line that names our wrapper class. */
    private static String message(Diag d) {
        return d.getMessage(null).replaceAll("\\n\\s*location: class\\s*(?=\\n|$)", "");
    }

    /** "method twice(int)", "variable x : int", "class Counter"; null for what declares nothing. */
    private static String declaration(Snippet sn) {
        switch (sn.subKind()) {
        case TEMP_VAR_EXPRESSION_SUBKIND:
            return "scratch variable " + ((VarSnippet) sn).name() + " : " + ((VarSnippet) sn).typeName();
        case VAR_DECLARATION_SUBKIND:
        case VAR_DECLARATION_WITH_INITIALIZER_SUBKIND:
            return "variable " + ((VarSnippet) sn).name() + " : " + ((VarSnippet) sn).typeName();
        case METHOD_SUBKIND:
            return "method " + ((MethodSnippet) sn).name() + "(" + ((MethodSnippet) sn).parameterTypes() + ")";
        case CLASS_SUBKIND: return "class " + ((TypeDeclSnippet) sn).name();
        case INTERFACE_SUBKIND: return "interface " + ((TypeDeclSnippet) sn).name();
        case ENUM_SUBKIND: return "enum " + ((TypeDeclSnippet) sn).name();
        case ANNOTATION_TYPE_SUBKIND: return "annotation interface " + ((TypeDeclSnippet) sn).name();
        default:
            if (sn.subKind().name().equals("RECORD_SUBKIND"))
                return "record " + ((TypeDeclSnippet) sn).name();
            return null;
        }
    }

    /**
     * The exception as the user sees it: its class and message, then its
     * frames, which the JShell has already cut below the snippet's own code
     * and named after the snippets ("#3:1" is line 1 of snippet 3); then its
     * causes the same way.
     */
    private static List<String> exceptionLines(JShell js, JShellException ex) {
        List<String> lines = new ArrayList<>();
        String prefix = "Exception ";
        for (Throwable t = ex; t != null; t = t.getCause(), prefix = "Caused by: ") {
            if (t instanceof UnresolvedReferenceException) {
                DeclarationSnippet sn = ((UnresolvedReferenceException) t).getSnippet();
                List<String> missing = js.unresolvedDependencies(sn).collect(Collectors.toList());
                lines.add(Json.string("Attempted to call " + declaration(sn) + " which cannot be called until "
                                      + String.join(", ", missing) + (missing.size() == 1 ? " is" : " are")
                                      + " declared"));
            } else {
                String cls = t instanceof EvalException ? ((EvalException) t).getExceptionClassName()
                                                        : t.getClass().getName();
                String msg = t.getMessage();
                lines.add(Json.string(prefix + cls + (msg == null || msg.equals(cls) ? "" : ": " + msg)));
            }
            for (StackTraceElement f : t.getStackTrace())
                lines.add(Json.string("      at " + frame(f)));
        }
        return lines;
    }

    private static String frame(StackTraceElement f) {
        StringBuilder sb = new StringBuilder();
        String cls = f.getClassName();
        if (!cls.isEmpty())
            sb.append(cls.substring(cls.lastIndexOf('.') + 1)).append('.');
        if (!f.getMethodName().isEmpty())
            sb.append(f.getMethodName()).append(' ');
        sb.append('(');
        if (f.isNativeMethod())
            sb.append("Native Method");
        else if (f.getFileName() == null)
            sb.append("Unknown Source");
        else
            sb.append(f.getFileName()).append(f.getLineNumber() >= 0 ? ":" + f.getLineNumber() : "");
        return sb.append(')').toString();
    }

    // ---- answers and the snippets' output -------------------------------------------

    private void send(String json) {
        answers.send(json);
    }

    private void flushOutput() {
        long id = evalId;
        out.flushTo(id);
        err.flushTo(id);
    }

    /** Collects what a snippet prints; sent as answers of its kind in whole characters. */
    private final class Capture extends OutputStream {
        private final String kind;
        private final ByteArrayOutputStream buffer = new ByteArrayOutputStream();

        Capture(String kind) {
            this.kind = kind;
        }

        @Override
        public synchronized void write(int b) {
            buffer.write(b);
        }

        @Override
        public synchronized void write(byte[] b, int off, int len) {
            buffer.write(b, off, len);
        }

        void flushTo(long id) {
            String text;
            synchronized (this) {
                byte[] bytes = buffer.toByteArray();
                int end = bytes.length;
                // Keep an unfinished UTF-8 sequence for the next turn.
                int lead = end - 1;
                while (lead >= 0 && lead > end - 4 && (bytes[lead] & 0xC0) == 0x80)
                    --lead;
                if (lead >= 0 && (bytes[lead] & 0x80) != 0) {
                    int need = (bytes[lead] & 0xE0) == 0xC0 ? 2 : (bytes[lead] & 0xF0) == 0xE0 ? 3 : 4;
                    if (end - lead < need)
                        end = lead;
                }
                if (end == 0)
                    return;
                text = new String(bytes, 0, end, StandardCharsets.UTF_8);
                buffer.reset();
                buffer.write(bytes, end, bytes.length - end);
            }
            send(new Json.Writer().field("id", id).field("kind", kind).field("text", text).end());
        }
    }
}
