package tarn.debugengine;

import tarn.common.Json;

import com.sun.jdi.AbsentInformationException;
import com.sun.jdi.Bootstrap;
import com.sun.jdi.IncompatibleThreadStateException;
import com.sun.jdi.LocalVariable;
import com.sun.jdi.Location;
import com.sun.jdi.Method;
import com.sun.jdi.ObjectReference;
import com.sun.jdi.ReferenceType;
import com.sun.jdi.StackFrame;
import com.sun.jdi.ThreadReference;
import com.sun.jdi.VMDisconnectedException;
import com.sun.jdi.Value;
import com.sun.jdi.VirtualMachine;
import com.sun.jdi.event.BreakpointEvent;
import com.sun.jdi.event.ClassPrepareEvent;
import com.sun.jdi.event.Event;
import com.sun.jdi.event.EventSet;
import com.sun.jdi.event.ExceptionEvent;
import com.sun.jdi.event.LocatableEvent;
import com.sun.jdi.event.StepEvent;
import com.sun.jdi.event.VMDeathEvent;
import com.sun.jdi.event.VMDisconnectEvent;
import com.sun.jdi.request.BreakpointRequest;
import com.sun.jdi.request.ClassPrepareRequest;
import com.sun.jdi.request.EventRequest;
import com.sun.jdi.request.EventRequestManager;
import com.sun.jdi.request.ExceptionRequest;
import com.sun.jdi.request.StepRequest;
import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.io.Reader;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;

/**
 * One debugged program at a time: started with a debug agent that connects to
 * this engine over the loopback interface, its output handed on as answers,
 * its stops (breakpoints, steps, an uncaught exception) reported with the call
 * stack and the variables of a frame. Requests are read on the main thread and
 * carried out one after another on a worker, except "stop", which ends the
 * program at once whatever the worker is doing.
 */
final class Engine {
    /** Classes a step never stops in: the JDK's own. */
    static final String[] StepFilters = {"java.*", "javax.*", "jdk.*", "sun.*", "com.sun.*"};
    /** How long the program's agent has for its half of the handshake. */
    static final int HandshakeMs = 10000;

    private final Main.Answers answers;
    private final Object lock = new Object();
    private final ExecutorService worker = Executors.newSingleThreadExecutor(r -> {
        Thread t = new Thread(r, "requests");
        t.setDaemon(true);
        return t;
    });
    private final Values values = new Values();

    private VirtualMachine vm;
    private Process process;
    private OutputStream programInput;
    private String mainClass;
    private ThreadReference stoppedThread; // null while the program runs
    private final List<Thread> pumps = new ArrayList<>();
    /** By source path ("pkg/A.java"): the classes loaded from it and its breakpoints. */
    private final Map<String, Source> sources = new HashMap<>();
    private volatile boolean stopping;
    /** The thread that runs code of the program for us now (toString(), a collection's elements). */
    private volatile ThreadReference invoking;

    private static final class Source {
        final List<ReferenceType> types = new ArrayList<>();
        final List<Breakpoint> breakpoints = new ArrayList<>();
    }

    private static final class Breakpoint {
        final int line;   // where the user put it
        int actual = 0;   // the line with code it stands on; 0 not yet known, -1 none
        final List<BreakpointRequest> requests = new ArrayList<>();

        Breakpoint(int line) {
            this.line = line;
        }
    }

    private static final java.io.PrintStream trace = openTrace();

    private static java.io.PrintStream openTrace() {
        String file = System.getenv("TARN_DEBUG_TRACE");
        try {
            return file == null ? null : new java.io.PrintStream(new java.io.FileOutputStream(file, true), true);
        } catch (IOException e) {
            return null;
        }
    }

    static void trace(String s) {
        if (trace != null)
            trace.println(System.currentTimeMillis() % 100000 + " " + s);
    }

    Engine(Main.Answers answers) {
        this.answers = answers;
        Runtime.getRuntime().addShutdownHook(new Thread(this::killProgram));
    }

    void run(BufferedReader in) throws IOException {
        answers.send(new Json.Writer().field("id", 0).field("kind", "ready").end());
        for (String line; (line = in.readLine()) != null;) {
            if (line.isBlank())
                continue;
            final Map<String, Object> request;
            try {
                @SuppressWarnings("unchecked")
                Map<String, Object> r = (Map<String, Object>) Json.parse(line);
                request = r;
            } catch (RuntimeException e) {
                answers.send(new Json.Writer().field("id", 0).field("kind", "error")
                                 .field("message", "unreadable request: " + e.getMessage()).end());
                continue;
            }
            long id = request.get("id") instanceof Long ? (Long) request.get("id") : 0;
            trace("request " + line);
            String op = String.valueOf(request.get("op"));
            if (op.equals("stop")) {
                stopping = true;
                killProgram();
                send(id, "ok");
                continue;
            }
            worker.submit(() -> handle(id, op, request));
        }
        // The window is gone: so is the program.
        killProgram();
        System.exit(0);
    }

    private void handle(long id, String op, Map<String, Object> r) {
        try {
            switch (op) {
            case "launch": launch(id, r); break;
            case "setBreakpoint": setBreakpoint(str(r, "source"), num(r, "line"), true); send(id, "ok"); break;
            case "clearBreakpoint": setBreakpoint(str(r, "source"), num(r, "line"), false); send(id, "ok"); break;
            case "resume": resume(); send(id, "ok"); break;
            case "stepOver": step(StepRequest.STEP_OVER); send(id, "ok"); break;
            case "stepInto": step(StepRequest.STEP_INTO); send(id, "ok"); break;
            case "stepOut": step(StepRequest.STEP_OUT); send(id, "ok"); break;
            case "frame": frame(id, num(r, "frame")); break;
            case "children": children(id, num(r, "ref")); break;
            case "toString": toStringOf(id, num(r, "ref")); break;
            case "input": input(str(r, "text")); send(id, "ok"); break;
            case "closeInput": closeInput(); send(id, "ok"); break;
            default: error(id, "unknown request " + op);
            }
        } catch (VMDisconnectedException e) {
            error(id, "The program has ended.");
        } catch (Exception e) {
            error(id, e.toString());
        }
    }

    // ---- answers ----

    private void send(long id, String kind) {
        answers.send(new Json.Writer().field("id", id).field("kind", kind).end());
    }

    private void error(long id, String message) {
        answers.send(new Json.Writer().field("id", id).field("kind", "error").field("message", message).end());
    }

    private static String str(Map<String, Object> r, String key) {
        Object v = r.get(key);
        return v == null ? "" : v.toString();
    }

    private static int num(Map<String, Object> r, String key) {
        Object v = r.get(key);
        return v instanceof Number ? ((Number) v).intValue() : -1;
    }

    @SuppressWarnings("unchecked")
    private static List<Object> list(Map<String, Object> r, String key) {
        Object v = r.get(key);
        return v instanceof List ? (List<Object>) v : new ArrayList<>();
    }

    // ---- starting ----

    private void launch(long id, Map<String, Object> r) throws Exception {
        synchronized (lock) {
            if (process != null && process.isAlive()) {
                error(id, "A program is already being debugged.");
                return;
            }
            sources.clear();
            values.clear();
            stoppedThread = null;
            stopping = false;
            mainClass = str(r, "mainClass");
            for (Object o : list(r, "breakpoints")) {
                @SuppressWarnings("unchecked")
                Map<String, Object> b = (Map<String, Object>) o;
                source(str(b, "source")).breakpoints.add(new Breakpoint(num(b, "line")));
            }
        }
        // The agent in the program connects to us; we listen on the loopback
        // interface only, on a port of the system's choosing, until it has.
        // Any local user could connect to that port meanwhile: each peer is
        // checked before the handshake, and one that is not the program is
        // closed while we go on waiting for the program's own.
        ServerSocket server = new ServerSocket();
        server.bind(new InetSocketAddress(InetAddress.getByName("127.0.0.1"), 0));
        String port = String.valueOf(server.getLocalPort());
        trace("listening on 127.0.0.1:" + port);

        List<String> command = new ArrayList<>();
        command.add(str(r, "java"));
        command.add("-agentlib:jdwp=transport=dt_socket,server=n,suspend=y,address=127.0.0.1:" + port);
        for (Object o : list(r, "options"))
            command.add(o.toString());
        command.add("-cp");
        command.add(str(r, "classPath"));
        command.add(mainClass);
        for (Object o : list(r, "args"))
            command.add(o.toString());
        ProcessBuilder builder = new ProcessBuilder(command);
        String folder = str(r, "folder");
        if (!folder.isEmpty())
            builder.directory(new File(folder));
        Process p;
        try {
            p = builder.start();
        } catch (IOException e) {
            server.close();
            error(id, "Unable to start " + command.get(0) + ": " + e.getMessage());
            return;
        }
        synchronized (lock) {
            process = p;
            programInput = p.getOutputStream();
            pumps.clear();
            pumps.add(pump(p.getInputStream(), "out"));
            pumps.add(pump(p.getErrorStream(), "err"));
        }
        VirtualMachine machine;
        try {
            machine = accept(server, p);
        } finally {
            server.close();
        }
        if (machine == null) {
            // It ended (or never connected): what it said is in its output.
            waitForEnd(p);
            return;
        }
        synchronized (lock) {
            vm = machine;
            EventRequestManager erm = vm.eventRequestManager();
            // Every class of the program's own as it is prepared, so that
            // breakpoints reach classes loaded late: the thread that loads
            // it waits while they are set.
            ClassPrepareRequest prepare = erm.createClassPrepareRequest();
            for (String f : StepFilters)
                prepare.addClassExclusionFilter(f);
            prepare.setSuspendPolicy(EventRequest.SUSPEND_EVENT_THREAD);
            prepare.enable();
            ExceptionRequest uncaught = erm.createExceptionRequest(null, false, true);
            uncaught.setSuspendPolicy(EventRequest.SUSPEND_ALL);
            uncaught.enable();
        }
        answers.send(new Json.Writer().field("id", id).field("kind", "started").field("pid", p.pid()).end());
        // The program stands still at its start until the event loop lets the
        // start event's set go; a resume from here could come after the loop
        // had already stopped a thread for a class's breakpoints, and let it
        // run on before they are set.
        Thread events = new Thread(() -> eventLoop(machine, p), "events");
        events.setDaemon(true);
        events.start();
    }

    /**
     * The program's agent's connection, handshaken, as a VirtualMachine; null
     * when the program ended first or is being stopped.
     */
    private VirtualMachine accept(ServerSocket server, Process p) throws IOException {
        server.setSoTimeout(20);
        while (p.isAlive() && !stopping) {
            Socket s;
            try {
                s = server.accept();
            } catch (SocketTimeoutException e) {
                continue;
            }
            String refusal = PeerCheck.refusal(s, p);
            if (refusal != null) {
                trace("refused " + s.getRemoteSocketAddress() + ": " + refusal);
                s.close();
                continue;
            }
            try {
                s.setSoTimeout(HandshakeMs);
                AgentConnection.handshake(s);
                s.setSoTimeout(0);
            } catch (IOException e) {
                trace("handshake failed: " + e);
                s.close();
                continue;
            }
            return Bootstrap.virtualMachineManager().createVirtualMachine(new AgentConnection(s), p);
        }
        return null;
    }

    private Thread pump(InputStream in, String stream) {
        Thread t = new Thread(() -> {
            try (Reader reader = new InputStreamReader(in, StandardCharsets.UTF_8)) {
                char[] buf = new char[8192];
                for (int n; (n = reader.read(buf)) > 0;)
                    answers.send(new Json.Writer().field("id", 0).field("kind", "output")
                                     .field("stream", stream).field("text", new String(buf, 0, n)).end());
            } catch (IOException e) {
                // the program is gone
            }
        }, "output-" + stream);
        t.setDaemon(true);
        t.start();
        return t;
    }

    private void waitForEnd(Process p) {
        int code;
        try {
            code = p.waitFor();
            for (Thread t : pumps)
                t.join(2000);
        } catch (InterruptedException e) {
            code = -1;
        }
        synchronized (lock) {
            stoppedThread = null;
            values.clear();
            vm = null;
        }
        answers.send(new Json.Writer().field("id", 0).field("kind", "exited").field("code", code)
                         .field("stopped", stopping).end());
    }

    void killProgram() {
        Process p;
        synchronized (lock) {
            p = process;
        }
        if (p != null && p.isAlive()) {
            p.destroyForcibly();
            try {
                p.waitFor(2, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                // going anyway
            }
        }
    }

    // ---- events ----

    private void eventLoop(VirtualMachine machine, Process p) {
        try {
            while (true) {
                EventSet set = machine.eventQueue().remove();
                boolean resume = true;
                boolean reported = false;
                for (Event e : set) {
                    trace("event " + e);
                    if (e instanceof ClassPrepareEvent) {
                        prepared(((ClassPrepareEvent) e).referenceType());
                    } else if (e instanceof LocatableEvent && !(e instanceof ClassPrepareEvent)
                               && ((LocatableEvent) e).thread().equals(invoking)) {
                        // A breakpoint or exception inside the code run for us is no stop:
                        // the thread must finish it.
                        continue;
                    } else if (e instanceof ExceptionEvent && !thrownByProgram((ExceptionEvent) e)) {
                        // An exception of the JDK's own threads is not the program's to stop at.
                        continue;
                    } else if (e instanceof BreakpointEvent || e instanceof StepEvent
                               || e instanceof ExceptionEvent) {
                        resume = false;
                        if (!reported)
                            stopped((LocatableEvent) e);
                        reported = true;
                    } else if (e instanceof VMDeathEvent || e instanceof VMDisconnectEvent) {
                        resume = false;
                        if (e instanceof VMDisconnectEvent)
                            throw new VMDisconnectedException();
                    }
                }
                if (resume)
                    set.resume();
            }
        } catch (VMDisconnectedException | InterruptedException e) {
            // the program has ended
        } catch (RuntimeException e) {
            answers.send(new Json.Writer().field("id", 0).field("kind", "error")
                             .field("message", "The debugger lost the program: " + e).end());
            killProgram();
        }
        waitForEnd(p);
    }

    private Source source(String path) {
        return sources.computeIfAbsent(path, k -> new Source());
    }

    private static String sourcePath(ReferenceType t) {
        try {
            List<String> paths = t.sourcePaths(null);
            return paths.isEmpty() ? null : paths.get(0);
        } catch (AbsentInformationException e) {
            return null;
        }
    }

    private void prepared(ReferenceType type) {
        synchronized (lock) {
            if (type.name().equals(mainClass) && !hasMain(type)) {
                answers.send(new Json.Writer().field("id", 0).field("kind", "error")
                                 .field("message", "The class " + mainClass + " has no main method, so it cannot "
                                                       + "be debugged: a program starts at public static void "
                                                       + "main(String[] args).")
                                 .end());
                stopping = true;
                killProgram();
                return;
            }
            String path = sourcePath(type);
            if (path == null)
                return;
            Source s = source(path);
            s.types.add(type);
            for (Breakpoint b : s.breakpoints)
                arm(path, s, b);
        }
    }

    private static boolean hasMain(ReferenceType type) {
        for (Method m : type.methodsByName("main", "([Ljava/lang/String;)V"))
            if (m.isStatic() && m.isPublic())
                return true;
        return false;
    }

    /** The line at or after `line` that has code, in the classes loaded from a source; -1 for none. */
    private static int lineWithCode(Source s, int line) {
        int best = Integer.MAX_VALUE;
        int after = Integer.MAX_VALUE;
        for (ReferenceType t : s.types) {
            try {
                if (!t.locationsOfLine(line).isEmpty())
                    return line;
                for (Method m : t.methods()) {
                    List<Location> locations = m.allLineLocations();
                    int min = Integer.MAX_VALUE, max = -1;
                    for (Location l : locations) {
                        min = Math.min(min, l.lineNumber());
                        max = Math.max(max, l.lineNumber());
                    }
                    for (Location l : locations) {
                        int n = l.lineNumber();
                        if (n > line) {
                            after = Math.min(after, n);
                            // In the method the line lies in: its next statement.
                            if (min <= line && line <= max)
                                best = Math.min(best, n);
                        }
                    }
                }
            } catch (AbsentInformationException e) {
                // a class without line numbers has no lines to stop at
            }
        }
        if (best != Integer.MAX_VALUE)
            return best;
        return after == Integer.MAX_VALUE ? -1 : after;
    }

    /** Sets the requests of a breakpoint in the loaded classes of its source, and reports where it stands. */
    private void arm(String path, Source s, Breakpoint b) {
        if (vm == null || s.types.isEmpty())
            return;
        int actual = lineWithCode(s, b.line);
        if (actual == b.actual && !b.requests.isEmpty())
            return;
        EventRequestManager erm = vm.eventRequestManager();
        for (BreakpointRequest r : b.requests)
            erm.deleteEventRequest(r);
        b.requests.clear();
        if (actual > 0) {
            for (ReferenceType t : s.types) {
                try {
                    // One location a method: the line's first instruction there.
                    Map<Method, Location> first = new HashMap<>();
                    for (Location l : t.locationsOfLine(actual))
                        first.merge(l.method(), l, (x, y) -> x.codeIndex() <= y.codeIndex() ? x : y);
                    for (Location l : first.values()) {
                        BreakpointRequest r = erm.createBreakpointRequest(l);
                        r.setSuspendPolicy(EventRequest.SUSPEND_ALL);
                        r.enable();
                        b.requests.add(r);
                    }
                } catch (AbsentInformationException e) {
                    // nothing to set in this class
                }
            }
        }
        int before = b.actual;
        b.actual = actual;
        trace("armed " + path + ":" + b.line + " at " + actual + " requests " + b.requests.size());
        if (before != actual)
            answers.send(new Json.Writer().field("id", 0).field("kind", "breakpoint").field("source", path)
                             .field("line", b.line).field("actual", actual).end());
    }

    private void setBreakpoint(String path, int line, boolean on) {
        synchronized (lock) {
            Source s = source(path);
            if (on) {
                for (Breakpoint b : s.breakpoints)
                    if (b.line == line || b.actual == line)
                        return;
                Breakpoint b = new Breakpoint(line);
                s.breakpoints.add(b);
                arm(path, s, b);
                return;
            }
            for (int i = s.breakpoints.size() - 1; i >= 0; --i) {
                Breakpoint b = s.breakpoints.get(i);
                if (b.line != line && b.actual != line)
                    continue;
                if (vm != null) {
                    try {
                        for (BreakpointRequest r : b.requests)
                            vm.eventRequestManager().deleteEventRequest(r);
                    } catch (VMDisconnectedException e) {
                        // nothing left to clear
                    }
                }
                s.breakpoints.remove(i);
            }
        }
    }

    /** Whether a frame of the program's own code (with a source) is on the throwing thread's stack. */
    private static boolean thrownByProgram(ExceptionEvent e) {
        try {
            for (StackFrame f : e.thread().frames()) {
                Location l = f.location();
                if (!filtered(l.declaringType().name()) && sourcePath(l.declaringType()) != null)
                    return true;
            }
        } catch (IncompatibleThreadStateException x) {
            // not suspended: nothing to show
        }
        return false;
    }

    private static boolean filtered(String className) {
        for (String f : StepFilters)
            if (className.startsWith(f.substring(0, f.length() - 1)))
                return true;
        return false;
    }

    private void stopped(LocatableEvent e) {
        synchronized (lock) {
            EventRequestManager erm = vm.eventRequestManager();
            erm.deleteEventRequests(new ArrayList<>(erm.stepRequests()));
            stoppedThread = e.thread();
            values.clear();
            String reason = e instanceof BreakpointEvent ? "breakpoint" : e instanceof StepEvent ? "step" : "exception";
            Json.Writer w = new Json.Writer().field("id", 0).field("kind", "stopped").field("reason", reason)
                                .field("thread", stoppedThread.name());
            try {
                List<StackFrame> frames = stoppedThread.frames();
                int selected = 0;
                if (e instanceof ExceptionEvent) {
                    ObjectReference exception = ((ExceptionEvent) e).exception();
                    w.field("exception", Values.exceptionText(exception));
                    // The line that threw it in the program's own code, not
                    // somewhere inside the JDK.
                    for (int i = 0; i < frames.size(); ++i) {
                        Location l = frames.get(i).location();
                        if (!filtered(l.declaringType().name()) && sourcePath(l.declaringType()) != null
                            && l.lineNumber() > 0) {
                            selected = i;
                            break;
                        }
                    }
                }
                List<String> list = new ArrayList<>();
                for (StackFrame f : frames)
                    list.add(frameJson(f.location()));
                w.raw("frames", Json.array(list)).field("frame", selected)
                    .raw("variables", frames.isEmpty() ? "[]" : Json.array(variables(frames.get(selected))));
            } catch (IncompatibleThreadStateException x) {
                w.raw("frames", "[]").field("frame", 0).raw("variables", "[]");
            }
            answers.send(w.end());
        }
    }

    private static String frameJson(Location l) {
        String path = sourcePath(l.declaringType());
        Method m = l.method();
        return new Json.Writer().field("class", l.declaringType().name()).field("method", m.name())
            .field("source", path).field("line", Math.max(0, l.lineNumber())).end();
    }

    private List<String> variables(StackFrame f) {
        List<String> out = new ArrayList<>();
        ObjectReference self = f.thisObject();
        if (self != null)
            out.add(values.describe("this", self, self.referenceType().name()));
        try {
            List<LocalVariable> locals = f.visibleVariables();
            Map<LocalVariable, Value> got = f.getValues(locals);
            for (LocalVariable v : locals)
                out.add(values.describe(v.name(), got.get(v), Values.shortType(v.typeName())));
        } catch (AbsentInformationException e) {
            // Compiled without local variable names: the arguments by place.
            List<Value> args = f.getArgumentValues();
            for (int i = 0; i < args.size(); ++i)
                out.add(values.describe("arg" + i, args.get(i), "?"));
            out.add(new Json.Writer().field("name", "(compiled without local variable information)")
                        .field("type", "").field("value", "").field("kind", "note").end());
        }
        return out;
    }

    // ---- requests while stopped ----

    private ThreadReference requireStopped() {
        if (stoppedThread == null)
            throw new IllegalStateException("The program is running.");
        return stoppedThread;
    }

    private void frame(long id, int index) throws Exception {
        synchronized (lock) {
            ThreadReference t = requireStopped();
            StackFrame f = t.frame(index);
            answers.send(new Json.Writer().field("id", id).field("kind", "variables").field("frame", index)
                             .raw("variables", Json.array(variables(f))).end());
        }
    }

    // Code of the program runs for these (toString(), a collection's
    // elements) without the lock held: the classes it loads must reach the
    // event loop, which takes the lock to set their breakpoints.

    private void children(long id, long ref) throws Exception {
        ThreadReference t;
        ObjectReference o;
        synchronized (lock) {
            t = requireStopped();
            o = values.object(ref);
        }
        if (o == null) {
            error(id, "That value is no longer there.");
            return;
        }
        List<String> children;
        invoking = t;
        try {
            children = values.children(o, t);
        } finally {
            invoking = null;
        }
        answers.send(new Json.Writer().field("id", id).field("kind", "children").field("ref", ref)
                         .raw("variables", Json.array(children)).end());
    }

    private void toStringOf(long id, long ref) {
        ThreadReference t;
        ObjectReference o;
        synchronized (lock) {
            t = requireStopped();
            o = values.object(ref);
        }
        String text;
        invoking = t;
        try {
            text = o == null ? "That value is no longer there." : values.toStringOf(o, t);
        } finally {
            invoking = null;
        }
        answers.send(new Json.Writer().field("id", id).field("kind", "string").field("ref", ref)
                         .field("value", text).end());
    }

    private void resume() {
        synchronized (lock) {
            requireStopped();
            stoppedThread = null;
            values.clear();
            vm.resume();
        }
    }

    private void step(int depth) {
        synchronized (lock) {
            ThreadReference t = requireStopped();
            EventRequestManager erm = vm.eventRequestManager();
            erm.deleteEventRequests(new ArrayList<>(erm.stepRequests()));
            StepRequest r = erm.createStepRequest(t, StepRequest.STEP_LINE, depth);
            for (String f : StepFilters)
                r.addClassExclusionFilter(f);
            r.addCountFilter(1);
            r.setSuspendPolicy(EventRequest.SUSPEND_ALL);
            r.enable();
            stoppedThread = null;
            values.clear();
            vm.resume();
        }
    }

    private void input(String text) throws IOException {
        OutputStream in;
        synchronized (lock) {
            in = programInput;
        }
        if (in == null)
            return;
        in.write(text.getBytes(StandardCharsets.UTF_8));
        in.flush();
    }

    private void closeInput() throws IOException {
        OutputStream in;
        synchronized (lock) {
            in = programInput;
            programInput = null;
        }
        if (in != null)
            in.close();
    }
}
