package tarn.shellengine;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/**
 * The engine's entry. It takes the process's standard output for the answers
 * before anything else can write there: from here on System.out is the
 * standard error stream, so no library message and no snippet output can
 * appear between the answers.
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) {
        PrintStream answers = new PrintStream(new FileOutputStream(FileDescriptor.out), false,
                                              StandardCharsets.US_ASCII);
        System.setOut(System.err);
        // A Java runtime without the JDK's shell module (a JRE) has nothing to
        // run snippets with; say so instead of failing on a missing class.
        if (ModuleLayer.boot().findModule("jdk.jshell").isEmpty()) {
            Json.Writer w = new Json.Writer();
            w.field("id", 0).field("kind", "fatal")
                .field("message", "This Java (" + System.getProperty("java.home")
                                      + ") has no jdk.jshell module; the shell needs a full JDK.");
            answers.print(w.end());
            answers.print('\n');
            answers.flush();
            System.exit(3);
        }
        Engine.run(answers);
    }
}
