package tarn.shellengine;

import tarn.common.Json;

import java.io.BufferedReader;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/**
 * The engine's entry. It takes the process's standard output for the answers
 * before anything else can write there: from here on System.out is the
 * standard error stream, and the snippets' System.out and System.err are
 * caught (see Engine). The first line of input is a token that only the window
 * knows; every answer line begins with it, so that even bytes a snippet writes
 * straight to the process's output file can never pass for an answer.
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
        // A Java runtime without the JDK's shell module (a JRE) has nothing to
        // run snippets with; say so instead of failing on a missing class.
        if (ModuleLayer.boot().findModule("jdk.jshell").isEmpty()) {
            answers.send(new Json.Writer().field("id", 0).field("kind", "fatal")
                             .field("message", "This Java (" + System.getProperty("java.home")
                                                   + ") has no jdk.jshell module; the shell needs a full JDK.")
                             .end());
            System.exit(3);
        }
        Engine.run(in, answers);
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
            // The leading line end ends whatever unfinished line may be there.
            // One write for the whole line, so that what a snippet's thread
            // writes to the same file at the same time comes before or after
            // it, not inside it (a pipe keeps writes of up to 4 KB whole).
            byte[] line = ("\n" + token + " " + json + "\n").getBytes(StandardCharsets.US_ASCII);
            out.write(line, 0, line.length);
            out.flush();
        }
    }
}
