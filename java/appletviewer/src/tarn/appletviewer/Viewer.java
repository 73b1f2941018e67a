package tarn.appletviewer;

import java.applet.Applet;
import java.awt.GraphicsEnvironment;
import java.io.File;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.List;

/** Loads the applets of a page and shows each in an AppletFrame. */
final class Viewer {
    private Viewer() {}

    /** One applet of the page, loaded but not yet started. */
    static final class Loaded {
        final AppletTag tag;
        final URL codeBase;
        final Class<?> appletClass;

        Loaded(AppletTag tag, URL codeBase, Class<?> appletClass) {
            this.tag = tag;
            this.codeBase = codeBase;
            this.appletClass = appletClass;
        }
    }

    /** The folder URL the applet's classes come from: codebase taken from the page's folder. */
    static URL codeBase(File page, AppletTag tag) throws MalformedURLException {
        URL folder = page.getParentFile().toURI().toURL();
        String cb = tag.attribute("codebase");
        if (cb == null || cb.trim().isEmpty())
            return folder;
        cb = cb.trim();
        if (!cb.endsWith("/"))
            cb += "/";
        return new URL(folder, cb);
    }

    /** Loads the tag's class; null after saying on standard error why it cannot. */
    static Loaded load(File page, AppletTag tag) {
        String where = page.getName() + ", line " + tag.line + ": ";
        String name = tag.className();
        URL base;
        List<URL> urls = new ArrayList<>();
        try {
            base = codeBase(page, tag);
            urls.add(base);
            String archive = tag.attribute("archive");
            if (archive != null)
                for (String a : archive.split(","))
                    if (!a.trim().isEmpty())
                        urls.add(new URL(base, a.trim()));
        } catch (MalformedURLException e) {
            System.err.println(where + "the codebase or archive is no valid address: " + e.getMessage());
            return null;
        }
        ClassLoader loader = new URLClassLoader(urls.toArray(new URL[0]), Viewer.class.getClassLoader());
        Class<?> c;
        try {
            c = Class.forName(name, false, loader);
        } catch (ClassNotFoundException e) {
            System.err.println(where + "cannot find the applet class " + name + " in " + describe(urls)
                    + " (looked for " + name.replace('.', '/') + ".class).");
            return null;
        } catch (LinkageError e) {
            System.err.println(where + "cannot load the applet class " + name + ": " + e);
            return null;
        }
        if (!Applet.class.isAssignableFrom(c)) {
            System.err.println(where + "the class " + name + " is not an applet: it does not extend java.applet.Applet.");
            return null;
        }
        return new Loaded(tag, base, c);
    }

    private static String describe(List<URL> urls) {
        StringBuilder b = new StringBuilder();
        for (URL u : urls) {
            if (b.length() > 0)
                b.append(", ");
            b.append("file".equals(u.getProtocol()) ? new File(u.getPath()).getPath() : u.toString());
        }
        return b.toString();
    }

    /** Reads the tags and loads the classes without showing anything. */
    static int check(File page, List<AppletTag> tags) {
        int failed = 0;
        for (AppletTag tag : tags) {
            Loaded l = load(page, tag);
            if (l == null) {
                failed++;
                continue;
            }
            StringBuilder b = new StringBuilder("applet ").append(l.appletClass.getName());
            b.append(" ").append(tag.size("width", AppletFrame.DefaultWidth)).append("x")
                    .append(tag.size("height", AppletFrame.DefaultHeight));
            if (tag.attribute("name") != null)
                b.append(" name=").append(tag.attribute("name"));
            b.append(" codebase=").append(l.codeBase);
            System.out.println(b);
            tag.params.forEach((k, v) -> System.out.println("  param " + k + "=" + v));
        }
        return failed == 0 ? 0 : 1;
    }

    static int show(File page, List<AppletTag> tags) {
        if (GraphicsEnvironment.isHeadless()) {
            System.err.println("There is no display to show the applets on"
                    + (System.getenv("DISPLAY") == null ? " (DISPLAY is not set)." : "."));
            return 2;
        }
        List<Loaded> loaded = new ArrayList<>();
        for (AppletTag tag : tags) {
            Loaded l = load(page, tag);
            if (l != null)
                loaded.add(l);
        }
        if (loaded.isEmpty())
            return 1;
        try {
            URL documentBase = page.toURI().toURL();
            Context context = new Context();
            java.awt.EventQueue.invokeAndWait(() -> {
                for (Loaded l : loaded)
                    new AppletFrame(l, documentBase, context).open();
            });
        } catch (Exception e) {
            System.err.println("The applets could not be shown: " + e);
            return 1;
        }
        // The frames end the program when the last one closes.
        while (true) {
            try {
                Thread.sleep(Long.MAX_VALUE);
            } catch (InterruptedException e) {
                return 0;
            }
        }
    }
}
