package tarn.testengine;

import java.io.PrintStream;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.Set;
import java.util.function.Consumer;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.platform.engine.DiscoverySelector;
import org.junit.platform.engine.TestExecutionResult;
import org.junit.platform.engine.TestSource;
import org.junit.platform.engine.discovery.DiscoverySelectors;
import org.junit.platform.engine.reporting.ReportEntry;
import org.junit.platform.engine.support.descriptor.ClassSource;
import org.junit.platform.engine.support.descriptor.MethodSource;
import org.junit.platform.launcher.Launcher;
import org.junit.platform.launcher.LauncherDiscoveryRequest;
import org.junit.platform.launcher.TestExecutionListener;
import org.junit.platform.launcher.TestIdentifier;
import org.junit.platform.launcher.TestPlan;
import org.junit.platform.launcher.core.LauncherDiscoveryRequestBuilder;
import org.junit.platform.launcher.core.LauncherFactory;
import org.opentest4j.AssertionFailedError;
import org.opentest4j.ValueWrapper;

/**
 * One run of tests through the JUnit Platform launcher, loaded together with
 * the JUnit jars (see Main). The request names test classes ("classes") or
 * tests by their unique ids ("ids"); the user's classes come from the
 * context's class loader, which is also the thread's context class loader
 * through which JUnit finds them. Every step is sent as an event the moment
 * the launcher reports it.
 */
public final class Runner implements Consumer<Map<String, Object>>, TestExecutionListener {
    private static final String TestsLoader = "tarn-tests";
    private static final String FrameworkLoader = "tarn-junit";
    private static final Pattern JUnit4Values =
        Pattern.compile("expected:<(.*)> but was:<(.*)>", Pattern.DOTALL);

    private Consumer<String> emit;
    private long run;
    private Capture capture;
    private TestPlan plan;
    private final Map<String, Long> startTimes = new HashMap<>();

    @Override
    @SuppressWarnings("unchecked")
    public void accept(Map<String, Object> context) {
        emit = (Consumer<String>) context.get("emit");
        Map<String, Object> request = (Map<String, Object>) context.get("request");
        Object r = request.get("run");
        run = r instanceof Number ? ((Number) r).longValue() : 0;
        List<DiscoverySelector> selectors = new ArrayList<>();
        for (Object o : list(request.get("classes")))
            selectors.add(DiscoverySelectors.selectClass((String) o));
        for (Object o : list(request.get("ids")))
            selectors.add(DiscoverySelectors.selectUniqueId((String) o));
        PrintStream out = System.out;
        PrintStream err = System.err;
        capture = new Capture(emit, run);
        System.setOut(capture.out);
        System.setErr(capture.err);
        try {
            LauncherDiscoveryRequest discovery =
                LauncherDiscoveryRequestBuilder.request().selectors(selectors).build();
            Launcher launcher = LauncherFactory.create();
            launcher.execute(discovery, this);
        } finally {
            capture.close();
            System.setOut(out);
            System.setErr(err);
        }
    }

    private static List<?> list(Object o) {
        return o instanceof List ? (List<?>) o : Collections.emptyList();
    }

    // ---- the listener ------------------------------------------------------------

    @Override
    public void testPlanExecutionStarted(TestPlan testPlan) {
        plan = testPlan;
        StringBuilder nodes = new StringBuilder("[");
        for (TestIdentifier root : testPlan.getRoots())
            addNodes(nodes, root);
        nodes.append(']');
        send(event("plan").raw("nodes", nodes.toString()));
    }

    private void addNodes(StringBuilder nodes, TestIdentifier id) {
        if (nodes.length() > 1)
            nodes.append(',');
        nodes.append(node(id).end());
        for (TestIdentifier child : plan.getChildren(id))
            addNodes(nodes, child);
    }

    private Json.Obj node(TestIdentifier id) {
        Json.Obj o = new Json.Obj().put("id", id.getUniqueId())
                         .put("parent", id.getParentId().orElse(""))
                         .put("name", id.getDisplayName())
                         .put("test", id.isTest());
        Optional<TestSource> source = id.getSource();
        if (source.isPresent() && source.get() instanceof MethodSource) {
            MethodSource m = (MethodSource) source.get();
            o.put("class", m.getClassName()).put("method", m.getMethodName());
        } else if (source.isPresent() && source.get() instanceof ClassSource) {
            o.put("class", ((ClassSource) source.get()).getClassName());
        }
        return o;
    }

    @Override
    public void dynamicTestRegistered(TestIdentifier id) {
        send(event("added").raw("node", node(id).end()));
    }

    @Override
    public void executionStarted(TestIdentifier id) {
        startTimes.put(id.getUniqueId(), System.nanoTime());
        send(event("started").put("id", id.getUniqueId()));
        capture.enter(id.getUniqueId());
    }

    @Override
    public void executionSkipped(TestIdentifier id, String reason) {
        send(event("skipped").put("id", id.getUniqueId()).put("reason", reason == null ? "" : reason));
    }

    @Override
    public void reportingEntryPublished(TestIdentifier id, ReportEntry entry) {
        StringBuilder text = new StringBuilder();
        entry.getKeyValuePairs().forEach((k, v) -> text.append(k).append(" = ").append(v).append('\n'));
        send(event("output").put("id", id.getUniqueId()).put("stream", "report")
                 .put("text", text.toString()));
    }

    @Override
    public void executionFinished(TestIdentifier id, TestExecutionResult result) {
        capture.leave(id.getUniqueId());
        Long started = startTimes.remove(id.getUniqueId());
        long ms = started == null ? 0 : (System.nanoTime() - started) / 1000000;
        String status;
        switch (result.getStatus()) {
        case SUCCESSFUL: status = "passed"; break;
        case ABORTED: status = "aborted"; break;
        default: status = "failed";
        }
        Throwable t = result.getThrowable().orElse(null);
        Throwable exit = t == null ? null : exitIn(t);
        if (exit != null)
            status = "aborted";
        Json.Obj o = event("finished").put("id", id.getUniqueId()).put("status", status).put("ms", ms);
        if (t != null) {
            if (exit != null) {
                o.put("message", "The test called " + exit.getMessage()
                                     + ", which would end the test run; it was stopped there.");
            } else {
                o.put("message", t.getMessage() == null ? "" : t.getMessage());
            }
            o.put("type", t.getClass().getName());
            addValues(o, t);
            addTrace(o, t, testClassOf(id));
        }
        send(o);
    }

    // ---- failures ---------------------------------------------------------------

    private static Throwable exitIn(Throwable t) {
        Set<Throwable> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        for (; t != null && seen.add(t); t = t.getCause())
            if (t.getClass().getName().equals("tarn.testengine.ExitTrap$Exit"))
                return t;
        return null;
    }

    /** Expected and actual values, where the failure has them. */
    private static void addValues(Json.Obj o, Throwable t) {
        if (t instanceof AssertionFailedError) {
            AssertionFailedError a = (AssertionFailedError) t;
            if (a.isExpectedDefined())
                o.put("expected", shown(a.getExpected()));
            if (a.isActualDefined())
                o.put("actual", shown(a.getActual()));
            return;
        }
        // JUnit 4: ComparisonFailure for texts, else the values in the message.
        if (t.getClass().getName().equals("org.junit.ComparisonFailure")) {
            try {
                Method e = t.getClass().getMethod("getExpected");
                Method a = t.getClass().getMethod("getActual");
                o.put("expected", String.valueOf(e.invoke(t)));
                o.put("actual", String.valueOf(a.invoke(t)));
                return;
            } catch (ReflectiveOperationException ignored) {
                // fall through to the message
            }
        }
        if (t instanceof AssertionError && t.getMessage() != null) {
            Matcher m = JUnit4Values.matcher(t.getMessage());
            if (m.find()) {
                o.put("expected", m.group(1));
                o.put("actual", m.group(2));
            }
        }
    }

    private static String shown(ValueWrapper v) {
        return v == null ? "null" : v.getStringRepresentation();
    }

    /** The class whose tests the node belongs to: its own, or its nearest parent's. */
    private String testClassOf(TestIdentifier id) {
        for (TestIdentifier at = id; at != null; at = plan.getParent(at).orElse(null)) {
            Optional<TestSource> s = at.getSource();
            if (s.isPresent() && s.get() instanceof MethodSource)
                return ((MethodSource) s.get()).getClassName();
            if (s.isPresent() && s.get() instanceof ClassSource)
                return ((ClassSource) s.get()).getClassName();
        }
        return "";
    }

    private static boolean isUser(StackTraceElement e) {
        return TestsLoader.equals(e.getClassLoaderName());
    }

    private static boolean isMachinery(StackTraceElement e) {
        String c = e.getClassName();
        return FrameworkLoader.equals(e.getClassLoaderName()) || c.startsWith("jdk.internal.reflect.")
               || c.startsWith("java.lang.reflect.") || c.startsWith("java.lang.invoke.")
               || c.startsWith("sun.reflect.") || c.startsWith("tarn.testengine.");
    }

    /**
     * The stack trace cut to the user's frames: the test framework's and the
     * reflection between them are left out, and so is everything below the
     * last frame of the user's classes. The place of the failure is the
     * first frame in the test's class (its nested classes and lambdas
     * included), else the first frame of the user's classes.
     */
    private static void addTrace(Json.Obj o, Throwable top, String testClass) {
        List<String> lines = new ArrayList<>();
        StackTraceElement place = null;
        StackTraceElement firstUser = null;
        Set<Throwable> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        int depth = 0;
        for (Throwable t = top; t != null && seen.add(t) && depth < 6; t = t.getCause(), depth++) {
            String head = t.toString();
            lines.add(depth == 0 ? head : "Caused by: " + head);
            StackTraceElement[] frames = t.getStackTrace();
            int lastUser = -1;
            for (int i = 0; i < frames.length; i++)
                if (isUser(frames[i]))
                    lastUser = i;
            List<StackTraceElement> kept = new ArrayList<>();
            if (lastUser >= 0) {
                for (int i = 0; i <= lastUser; i++)
                    if (!isMachinery(frames[i]))
                        kept.add(frames[i]);
            } else {
                int i = 0;
                while (i < frames.length && isMachinery(frames[i]))
                    i++;
                for (; i < frames.length && !isMachinery(frames[i]) && kept.size() < 10; i++)
                    kept.add(frames[i]);
            }
            for (StackTraceElement f : kept) {
                lines.add("\tat " + frameText(f));
                if (depth == 0 && isUser(f) && f.getLineNumber() > 0 && f.getFileName() != null) {
                    if (firstUser == null)
                        firstUser = f;
                    String c = f.getClassName();
                    if (place == null && (c.equals(testClass) || c.startsWith(testClass + "$")))
                        place = f;
                }
            }
        }
        o.put("trace", lines);
        if (place == null)
            place = firstUser;
        if (place != null)
            o.put("class", place.getClassName()).put("file", place.getFileName())
                .put("line", place.getLineNumber());
    }

    private static String frameText(StackTraceElement f) {
        String where = f.isNativeMethod() ? "Native Method"
                       : f.getFileName() == null ? "Unknown Source"
                       : f.getLineNumber() > 0 ? f.getFileName() + ":" + f.getLineNumber()
                       : f.getFileName();
        return f.getClassName() + "." + f.getMethodName() + "(" + where + ")";
    }

    // ---- events -----------------------------------------------------------------

    private Json.Obj event(String name) {
        return new Json.Obj().put("event", name).put("run", run);
    }

    private void send(Json.Obj o) {
        emit.accept(o.end());
    }
}
