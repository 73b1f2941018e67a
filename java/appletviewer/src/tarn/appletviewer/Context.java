package tarn.appletviewer;

import java.applet.Applet;
import java.applet.AppletContext;
import java.applet.AudioClip;
import java.awt.Desktop;
import java.awt.Image;
import java.awt.Toolkit;
import java.io.InputStream;
import java.net.URL;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;

/** What the applets of one page share: each other, images, sounds, streams. */
@SuppressWarnings("deprecation")
final class Context implements AppletContext {
    private final List<AppletFrame> frames = new ArrayList<>();
    private final Map<String, InputStream> streams = new HashMap<>();

    synchronized void add(AppletFrame f) {
        frames.add(f);
    }

    /** Removes a closed frame; true when it was the last one. */
    synchronized boolean remove(AppletFrame f) {
        frames.remove(f);
        return frames.isEmpty();
    }

    @Override
    public AudioClip getAudioClip(URL url) {
        return Applet.newAudioClip(url);
    }

    @Override
    public Image getImage(URL url) {
        return Toolkit.getDefaultToolkit().createImage(url);
    }

    @Override
    public synchronized Applet getApplet(String name) {
        for (AppletFrame f : frames)
            if (name != null && name.equalsIgnoreCase(f.name()))
                return f.applet();
        return null;
    }

    @Override
    public synchronized Enumeration<Applet> getApplets() {
        List<Applet> out = new ArrayList<>();
        for (AppletFrame f : frames)
            if (f.applet() != null)
                out.add(f.applet());
        return Collections.enumeration(out);
    }

    @Override
    public void showDocument(URL url) {
        showDocument(url, "_self");
    }

    @Override
    public void showDocument(URL url, String target) {
        try {
            if (Desktop.isDesktopSupported() && Desktop.getDesktop().isSupported(Desktop.Action.BROWSE)) {
                Desktop.getDesktop().browse(url.toURI());
                return;
            }
        } catch (Exception e) {
            // said below
        }
        System.err.println("Cannot show the document " + url + " in a browser.");
    }

    @Override
    public void showStatus(String status) {
        // Each applet's own context shows its status in its own frame; this
        // one goes to every frame of the page.
        List<AppletFrame> all;
        synchronized (this) {
            all = new ArrayList<>(frames);
        }
        for (AppletFrame f : all)
            f.showStatus(status);
    }

    @Override
    public synchronized void setStream(String key, InputStream stream) {
        if (stream == null)
            streams.remove(key);
        else
            streams.put(key, stream);
    }

    @Override
    public synchronized InputStream getStream(String key) {
        return streams.get(key);
    }

    @Override
    public synchronized Iterator<String> getStreamKeys() {
        return new ArrayList<>(streams.keySet()).iterator();
    }
}
