package tarn.debugengine;

import tarn.common.Json;

import java.io.BufferedReader;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/**
 * The debug engine's entry. Its standard output carries the answers and
 * nothing else: the debugged program is a process of its own whose output the
 * engine reads and hands on as "output" answers, and the engine's own
 * System.out goes to its error stream. The first line of input is a token the
 * window chose; every answer line begins with it.
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) throws IOException {
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), false,
                                          StandardCharsets.US_ASCII);
        System.setOut(System.err);
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        String token = in.readLine();
        if (token == null)
            return;
        Answers answers = new Answers(out, token.strip());
        // A Java runtime without the JDK's debug interface cannot debug.
        if (ModuleLayer.boot().findModule("jdk.jdi").isEmpty()) {
            answers.send(new Json.Writer().field("id", 0).field("kind", "fatal")
                             .field("message", "This Java (" + System.getProperty("java.home")
                                                   + ") has no jdk.jdi module; the debugger needs a full JDK.")
                             .end());
            System.exit(3);
        }
        new Engine(answers).run(in);
    }

    /** The answers' stream: one line each, after the token. */
    static final class Answers {
        private final PrintStream out;
        private final String token;

        Answers(PrintStream out, String token) {
            this.out = out;
            this.token = token;
        }

        synchronized void send(String json) {
            byte[] line = ("\n" + token + " " + json + "\n").getBytes(StandardCharsets.US_ASCII);
            out.write(line, 0, line.length);
            out.flush();
        }
    }
}
