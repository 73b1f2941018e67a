package tarn.appletviewer;

import java.util.LinkedHashMap;
import java.util.Locale;
import java.util.Map;

/** One applet tag of a page: its attributes and its parameters. */
final class AppletTag {
    final int line;
    final Map<String, String> attributes = new LinkedHashMap<>();
    /** Parameter names in lower case: getParameter ignores letter case. */
    final Map<String, String> params = new LinkedHashMap<>();

    AppletTag(int line) {
        this.line = line;
    }

    String attribute(String name) {
        return attributes.get(name.toLowerCase(Locale.ROOT));
    }

    /** The class name that code gives, without ".class" and with dots. */
    String className() {
        String code = attribute("code");
        if (code == null)
            return null;
        code = code.trim();
        if (code.endsWith(".class"))
            code = code.substring(0, code.length() - 6);
        return code.replace('/', '.');
    }

    int size(String name, int fallback) {
        String v = attribute(name);
        if (v == null)
            return fallback;
        try {
            int n = Integer.parseInt(v.trim());
            return n > 0 ? n : fallback;
        } catch (NumberFormatException e) {
            return fallback;
        }
    }
}
