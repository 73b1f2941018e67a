package tarn.appletviewer;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/** Reads the applet tags of an HTML page, with their param children. */
final class Page {
    private Page() {}

    private static final List<String> warnings = new ArrayList<>();

    static List<String> lastWarnings() {
        return warnings;
    }

    static List<AppletTag> read(File file) throws IOException {
        byte[] bytes = Files.readAllBytes(file.toPath());
        String text = new String(bytes, StandardCharsets.UTF_8);
        if (text.indexOf('\uFFFD') >= 0)
            text = new String(bytes, StandardCharsets.ISO_8859_1);
        return parse(text);
    }

    /** The applet tags of a page's text; what is wrong is left in lastWarnings(). */
    static List<AppletTag> parse(String text) {
        warnings.clear();
        List<AppletTag> out = new ArrayList<>();
        AppletTag open = null;
        int i = 0;
        int n = text.length();
        while (i < n) {
            int lt = text.indexOf('<', i);
            if (lt < 0)
                break;
            if (text.startsWith("<!--", lt)) {
                int end = text.indexOf("-->", lt + 4);
                i = end < 0 ? n : end + 3;
                continue;
            }
            int p = lt + 1;
            boolean closing = p < n && text.charAt(p) == '/';
            if (closing)
                p++;
            int nameStart = p;
            while (p < n && Character.isLetterOrDigit(text.charAt(p)))
                p++;
            String name = text.substring(nameStart, p).toLowerCase(Locale.ROOT);
            boolean wanted = name.equals("applet") || name.equals("param");
            if (!wanted) {
                i = p > lt + 1 ? p : lt + 1;
                continue;
            }
            int line = lineOf(text, lt);
            Tag tag = new Tag();
            p = attributes(text, p, tag);
            if (p < 0) {
                warnings.add("line " + line + ": the <" + (closing ? "/" : "") + name
                        + "> tag is not closed with '>'");
                break;
            }
            i = p;
            if (name.equals("applet") && closing) {
                if (open == null)
                    warnings.add("line " + line + ": </applet> without <applet>");
                open = null;
            } else if (name.equals("applet")) {
                if (open != null)
                    warnings.add("line " + open.line + ": <applet> without </applet>");
                open = new AppletTag(line);
                open.attributes.putAll(tag.attributes);
                if (open.attribute("code") == null)
                    warnings.add("line " + line + ": <applet> has no code attribute");
                else
                    out.add(open);
                for (String size : new String[] {"width", "height"})
                    if (open.attribute(size) == null)
                        warnings.add("line " + line + ": <applet> has no " + size + " attribute");
            } else if (name.equals("param") && !closing) {
                String pn = tag.attributes.get("name");
                if (open == null)
                    warnings.add("line " + line + ": <param> outside <applet>");
                else if (pn == null)
                    warnings.add("line " + line + ": <param> has no name attribute");
                else
                    open.params.put(pn.toLowerCase(Locale.ROOT), tag.attributes.getOrDefault("value", ""));
            }
        }
        return out;
    }

    private static final class Tag {
        final java.util.Map<String, String> attributes = new java.util.LinkedHashMap<>();
    }

    /** Reads attributes from p up to the tag's '>'; the index after it, or -1. */
    private static int attributes(String s, int p, Tag tag) {
        int n = s.length();
        while (true) {
            while (p < n && Character.isWhitespace(s.charAt(p)))
                p++;
            if (p >= n)
                return -1;
            char c = s.charAt(p);
            if (c == '>')
                return p + 1;
            if (c == '/') {
                p++;
                continue;
            }
            if (c == '<')
                return -1;
            int start = p;
            while (p < n && !Character.isWhitespace(s.charAt(p)) && "=>/<".indexOf(s.charAt(p)) < 0)
                p++;
            String name = s.substring(start, p).toLowerCase(Locale.ROOT);
            while (p < n && Character.isWhitespace(s.charAt(p)))
                p++;
            String value = "";
            if (p < n && s.charAt(p) == '=') {
                p++;
                while (p < n && Character.isWhitespace(s.charAt(p)))
                    p++;
                if (p < n && (s.charAt(p) == '"' || s.charAt(p) == '\'')) {
                    char q = s.charAt(p);
                    int end = s.indexOf(q, p + 1);
                    if (end < 0)
                        return -1;
                    value = s.substring(p + 1, end);
                    p = end + 1;
                } else {
                    int vs = p;
                    while (p < n && !Character.isWhitespace(s.charAt(p)) && s.charAt(p) != '>')
                        p++;
                    value = s.substring(vs, p);
                }
            }
            if (!name.isEmpty())
                tag.attributes.putIfAbsent(name, entities(value));
        }
    }

    private static String entities(String v) {
        return v.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"")
                .replace("&#39;", "'").replace("&amp;", "&");
    }

    private static int lineOf(String s, int at) {
        int line = 1;
        for (int k = 0; k < at; k++)
            if (s.charAt(k) == '\n')
                line++;
        return line;
    }
}
