package tarn.appletviewer;

import java.applet.Applet;
import java.applet.AppletContext;
import java.applet.AppletStub;
import java.awt.BorderLayout;
import java.awt.Dimension;
import java.awt.Frame;
import java.awt.Label;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.net.URL;

/**
 * The frame of one applet, titled "Applet Viewer: " and its class, with a
 * status line at the bottom. Opening it calls init and start; closing it
 * calls stop and destroy, and the last frame to close ends the program.
 */
@SuppressWarnings("deprecation")
final class AppletFrame extends Frame implements AppletStub {
    static final int DefaultWidth = 300;
    static final int DefaultHeight = 200;

    private final Viewer.Loaded loaded;
    private final URL documentBase;
    private final Context context;
    private final Label status = new Label(" ");
    private Applet applet;
    private volatile boolean active;
    private boolean failed;

    AppletFrame(Viewer.Loaded loaded, URL documentBase, Context context) {
        super("Applet Viewer: " + loaded.appletClass.getName());
        this.loaded = loaded;
        this.documentBase = documentBase;
        this.context = context;
        setLayout(new BorderLayout());
        add(status, BorderLayout.SOUTH);
        addWindowListener(new WindowAdapter() {
            @Override
            public void windowClosing(WindowEvent e) {
                close();
            }
        });
    }

    String name() {
        return loaded.tag.attribute("name");
    }

    Applet applet() {
        return applet;
    }

    void showStatus(String text) {
        status.setText(text == null || text.isEmpty() ? " " : text);
    }

    /** Makes the applet, shows the frame, and runs init and start. */
    void open() {
        context.add(this);
        Dimension size = new Dimension(loaded.tag.size("width", DefaultWidth),
                loaded.tag.size("height", DefaultHeight));
        try {
            applet = (Applet) loaded.appletClass.getDeclaredConstructor().newInstance();
            applet.setStub(this);
            applet.setPreferredSize(size);
            add(applet, BorderLayout.CENTER);
        } catch (Throwable e) {
            report("cannot be made", e);
            applet = null;
        }
        if (applet == null) {
            Label l = new Label("");
            l.setPreferredSize(size);
            add(l, BorderLayout.CENTER);
        }
        pack();
        setLocationByPlatform(true);
        setVisible(true);
        if (applet == null)
            return;
        try {
            applet.init();
        } catch (Throwable e) {
            report("failed in init", e);
            return;
        }
        validate();
        try {
            applet.start();
            active = true;
        } catch (Throwable e) {
            report("failed in start", e);
        }
    }

    /** Set once any applet of the page failed: the exit code then says so. */
    private static volatile boolean anyFailed;

    private void report(String what, Throwable e) {
        failed = true;
        anyFailed = true;
        Throwable cause = e instanceof java.lang.reflect.InvocationTargetException && e.getCause() != null
                ? e.getCause() : e;
        String text = "Applet " + loaded.appletClass.getName() + " " + what + ": " + cause;
        System.err.println(text);
        cause.printStackTrace();
        showStatus(text);
    }

    /** Stops and destroys the applet, then closes the frame. */
    void close() {
        if (applet != null && !failed) {
            try {
                if (active) {
                    active = false;
                    applet.stop();
                }
                applet.destroy();
            } catch (Throwable e) {
                report("failed on closing", e);
            }
        }
        dispose();
        if (context.remove(this))
            System.exit(anyFailed ? 1 : 0);
    }

    // ---- the stub ----

    @Override
    public boolean isActive() {
        return active;
    }

    @Override
    public URL getDocumentBase() {
        return documentBase;
    }

    @Override
    public URL getCodeBase() {
        return loaded.codeBase;
    }

    @Override
    public String getParameter(String name) {
        return name == null ? null : loaded.tag.params.get(name.toLowerCase(java.util.Locale.ROOT));
    }

    @Override
    public AppletContext getAppletContext() {
        return ownContext;
    }

    /** The page's context, with showStatus going to this frame's status line. */
    private final AppletContext ownContext = new AppletContext() {
        public java.applet.AudioClip getAudioClip(URL url) {
            return context.getAudioClip(url);
        }

        public java.awt.Image getImage(URL url) {
            return context.getImage(url);
        }

        public Applet getApplet(String name) {
            return context.getApplet(name);
        }

        public java.util.Enumeration<Applet> getApplets() {
            return context.getApplets();
        }

        public void showDocument(URL url) {
            context.showDocument(url);
        }

        public void showDocument(URL url, String target) {
            context.showDocument(url, target);
        }

        public void showStatus(String text) {
            AppletFrame.this.showStatus(text);
        }

        public void setStream(String key, java.io.InputStream stream) {
            context.setStream(key, stream);
        }

        public java.io.InputStream getStream(String key) {
            return context.getStream(key);
        }

        public java.util.Iterator<String> getStreamKeys() {
            return context.getStreamKeys();
        }
    };

    @Override
    public void appletResize(int width, int height) {
        if (applet != null) {
            applet.setPreferredSize(new Dimension(width, height));
            pack();
        }
    }
}
