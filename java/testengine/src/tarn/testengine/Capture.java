package tarn.testengine;

import java.io.ByteArrayOutputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayDeque;
import java.util.Deque;
import java.util.HashMap;
import java.util.Map;
import java.util.function.Consumer;

/**
 * What the tests print, caught from System.out and System.err and sent as
 * output events of the test that runs (the innermost one that has started
 * and not finished; "" before and after all). Output is sent when it changes
 * test or stream, when 8 KB have gathered, at the end of each test, and every
 * 200 ms, so that a test that prints and never ends still shows it. At most
 * 1 MB of each test's output is sent.
 */
final class Capture {
    private static final int Chunk = 8 * 1024;
    private static final long Limit = 1024 * 1024;

    private final Consumer<String> emit;
    private final Deque<String> running = new ArrayDeque<>();
    private final Map<String, Long> sent = new HashMap<>();
    private final ByteArrayOutputStream pending = new ByteArrayOutputStream();
    private String pendingId = "";
    private String pendingStream = "out";
    private final Thread flusher;
    private volatile boolean closed;

    final PrintStream out;
    final PrintStream err;

    private final long run;

    Capture(Consumer<String> emit, long run) {
        this.emit = emit;
        this.run = run;
        out = new PrintStream(new Sink("out"), true, StandardCharsets.UTF_8);
        err = new PrintStream(new Sink("err"), true, StandardCharsets.UTF_8);
        flusher = new Thread(() -> {
            while (!closed) {
                try {
                    Thread.sleep(200);
                } catch (InterruptedException e) {
                    return;
                }
                flush(false);
            }
        }, "tarn-output");
        flusher.setDaemon(true);
        flusher.start();
    }

    synchronized void enter(String id) {
        flush(true);
        running.push(id);
    }

    // The print streams pass every write on at once (they wrap the sinks
    // without a buffer), so nothing waits in them at the end of a test.
    synchronized void leave(String id) {
        flush(true);
        running.remove(id);
    }

    void close() {
        closed = true;
        flusher.interrupt();
        synchronized (this) {
            flush(true);
        }
    }

    private final class Sink extends OutputStream {
        private final String stream;

        Sink(String stream) {
            this.stream = stream;
        }

        @Override
        public void write(int b) {
            write(new byte[] {(byte) b}, 0, 1);
        }

        @Override
        public void write(byte[] b, int off, int len) {
            synchronized (Capture.this) {
                String id = running.isEmpty() ? "" : running.peek();
                if (!id.equals(pendingId) || !stream.equals(pendingStream)) {
                    Capture.this.flush(true);
                    pendingId = id;
                    pendingStream = stream;
                }
                pending.write(b, off, len);
                if (pending.size() >= Chunk)
                    Capture.this.flush(false);
            }
        }
    }

    /** Sends what is pending; a character cut at the end waits unless all is asked for. */
    private synchronized void flush(boolean all) {
        if (pending.size() == 0)
            return;
        byte[] bytes = pending.toByteArray();
        int n = all ? bytes.length : completeLength(bytes);
        pending.reset();
        pending.write(bytes, n, bytes.length - n);
        if (n == 0)
            return;
        long before = sent.getOrDefault(pendingId, 0L);
        if (before >= Limit)
            return;
        String text = new String(bytes, 0, n, StandardCharsets.UTF_8);
        if (before + n > Limit)
            text = text.substring(0, (int) Math.min(text.length(), Limit - before))
                   + "\n[more output was left out]\n";
        sent.put(pendingId, before + n);
        emit.accept(new Json.Obj().put("event", "output").put("run", run).put("id", pendingId)
                        .put("stream", pendingStream).put("text", text).end());
    }

    /** The length of the bytes without a UTF-8 sequence cut at their end. */
    private static int completeLength(byte[] b) {
        int i = b.length - 1;
        int back = 0;
        while (i >= 0 && back < 3 && (b[i] & 0xC0) == 0x80) {
            i--;
            back++;
        }
        if (i < 0)
            return b.length;
        int lead = b[i] & 0xFF;
        int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return b.length - i >= need ? b.length : i;
    }
}
