package tarn.appletviewer;

import java.io.File;
import java.util.List;

/**
 * Shows the applets of an HTML page, each in a frame of its own:
 * {@code java -jar appletviewer.jar PAGE}. With {@code --check} it only reads
 * the page's applet tags and loads their classes, and prints what it found;
 * that needs no display. Everything that goes wrong is said on standard
 * error, and the exit code is not 0.
 */
public final class Main {
    private Main() {}

    public static void main(String[] args) {
        boolean check = false;
        String pagePath = null;
        for (String a : args) {
            if (a.equals("--check") && pagePath == null) {
                check = true;
            } else if (pagePath == null) {
                pagePath = a;
            } else {
                fail("Give one page only.", 2);
            }
        }
        if (pagePath == null)
            fail("Usage: appletviewer [--check] PAGE.html", 2);

        // This class must not touch the applet API itself, so that a Java
        // without it gets this message instead of a linkage error.
        try {
            Class.forName("java.applet.Applet");
        } catch (ClassNotFoundException e) {
            fail("This Java (" + System.getProperty("java.version")
                    + ") has no applet API (java.applet): run the page with a JDK that still has it,"
                    + " such as JDK 17 or 21.", 3);
        }

        File page = new File(pagePath).getAbsoluteFile();
        List<AppletTag> tags;
        try {
            tags = Page.read(page);
        } catch (Exception e) {
            fail("Cannot read the page " + page + ": " + e.getMessage(), 1);
            return;
        }
        for (String w : Page.lastWarnings())
            System.err.println(page.getName() + ": " + w);
        if (tags.isEmpty())
            fail("The page " + page.getName() + " holds no <applet> tag: there is nothing to show.", 1);
        System.exit(check ? Viewer.check(page, tags) : Viewer.show(page, tags));
    }

    static void fail(String message, int code) {
        System.err.println(message);
        System.exit(code);
    }
}
