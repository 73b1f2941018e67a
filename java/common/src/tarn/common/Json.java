package tarn.common;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * Just enough JSON for the engines' requests and answers (the shell's and the
 * debugger's). The writer escapes
 * every character outside printable ASCII, so an answer is always one line of
 * ASCII whatever text it carries.
 */
public final class Json {
    private Json() {}

    public static final class Writer {
        private final StringBuilder sb = new StringBuilder("{");
        private boolean first = true;

        private Writer key(String k) {
            if (!first)
                sb.append(',');
            first = false;
            quote(sb, k);
            sb.append(':');
            return this;
        }

        public Writer field(String k, String v) {
            key(k);
            if (v == null)
                sb.append("null");
            else
                quote(sb, v);
            return this;
        }

        public Writer field(String k, long v) {
            key(k).sb.append(v);
            return this;
        }

        public Writer field(String k, boolean v) {
            key(k).sb.append(v);
            return this;
        }

        /** A value already written as JSON (an object or an array). */
        public Writer raw(String k, String json) {
            key(k).sb.append(json);
            return this;
        }

        public String end() {
            return sb.append('}').toString();
        }
    }

    public static String array(List<String> jsonValues) {
        return "[" + String.join(",", jsonValues) + "]";
    }

    public static String string(String s) {
        StringBuilder sb = new StringBuilder();
        quote(sb, s);
        return sb.toString();
    }

    public static void quote(StringBuilder sb, String s) {
        sb.append('"');
        for (int i = 0; i < s.length(); ++i) {
            char c = s.charAt(i);
            switch (c) {
            case '"': sb.append("\\\""); break;
            case '\\': sb.append("\\\\"); break;
            case '\n': sb.append("\\n"); break;
            case '\r': sb.append("\\r"); break;
            case '\t': sb.append("\\t"); break;
            default:
                if (c < 0x20 || c > 0x7e)
                    sb.append(String.format("\\u%04x", (int) c));
                else
                    sb.append(c);
            }
        }
        sb.append('"');
    }

    /** Parses one JSON value; objects become maps, arrays lists, numbers Longs or Doubles. */
    public static Object parse(String text) {
        Parser p = new Parser(text);
        p.space();
        Object v = p.value();
        p.space();
        if (p.i != text.length())
            throw new IllegalArgumentException("text after the value at " + p.i);
        return v;
    }

    private static final class Parser {
        final String s;
        int i;

        Parser(String s) { this.s = s; }

        void space() {
            while (i < s.length() && Character.isWhitespace(s.charAt(i)))
                ++i;
        }

        char peek() {
            if (i >= s.length())
                throw new IllegalArgumentException("unexpected end");
            return s.charAt(i);
        }

        void expect(char c) {
            if (peek() != c)
                throw new IllegalArgumentException("'" + c + "' expected at " + i);
            ++i;
        }

        Object value() {
            char c = peek();
            if (c == '{')
                return object();
            if (c == '[')
                return array();
            if (c == '"')
                return str();
            if (s.startsWith("true", i)) { i += 4; return Boolean.TRUE; }
            if (s.startsWith("false", i)) { i += 5; return Boolean.FALSE; }
            if (s.startsWith("null", i)) { i += 4; return null; }
            int start = i;
            while (i < s.length() && "+-0123456789.eE".indexOf(s.charAt(i)) >= 0)
                ++i;
            String n = s.substring(start, i);
            if (n.isEmpty())
                throw new IllegalArgumentException("value expected at " + start);
            if (n.contains(".") || n.contains("e") || n.contains("E"))
                return Double.parseDouble(n);
            return Long.parseLong(n);
        }

        Map<String, Object> object() {
            Map<String, Object> m = new LinkedHashMap<>();
            expect('{');
            space();
            if (peek() == '}') { ++i; return m; }
            while (true) {
                space();
                String k = str();
                space();
                expect(':');
                space();
                m.put(k, value());
                space();
                if (peek() == ',') { ++i; continue; }
                expect('}');
                return m;
            }
        }

        List<Object> array() {
            List<Object> l = new ArrayList<>();
            expect('[');
            space();
            if (peek() == ']') { ++i; return l; }
            while (true) {
                space();
                l.add(value());
                space();
                if (peek() == ',') { ++i; continue; }
                expect(']');
                return l;
            }
        }

        String str() {
            expect('"');
            StringBuilder sb = new StringBuilder();
            while (true) {
                char c = peek();
                ++i;
                if (c == '"')
                    return sb.toString();
                if (c != '\\') {
                    sb.append(c);
                    continue;
                }
                char e = peek();
                ++i;
                switch (e) {
                case 'n': sb.append('\n'); break;
                case 'r': sb.append('\r'); break;
                case 't': sb.append('\t'); break;
                case 'b': sb.append('\b'); break;
                case 'f': sb.append('\f'); break;
                case 'u':
                    if (i + 4 > s.length())
                        throw new IllegalArgumentException("short \\u escape");
                    sb.append((char) Integer.parseInt(s.substring(i, i + 4), 16));
                    i += 4;
                    break;
                default: sb.append(e);
                }
            }
        }
    }
}
