package tarn.testengine;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The little JSON the engine needs: objects written one field at a time, and
 * requests read into maps, lists, strings, numbers and booleans.
 */
final class Json {
    private Json() {}

    /** Builds one JSON object; {@link #end} gives its text. */
    static final class Obj {
        private final StringBuilder b = new StringBuilder("{");

        private Obj key(String k) {
            if (b.length() > 1)
                b.append(',');
            quote(b, k);
            b.append(':');
            return this;
        }

        Obj put(String k, String v) {
            key(k);
            if (v == null)
                b.append("null");
            else
                quote(b, v);
            return this;
        }

        Obj put(String k, long v) {
            key(k).b.append(v);
            return this;
        }

        Obj put(String k, boolean v) {
            key(k).b.append(v);
            return this;
        }

        /** A field whose value is JSON text already. */
        Obj raw(String k, String json) {
            key(k).b.append(json);
            return this;
        }

        Obj put(String k, List<String> items) {
            key(k).b.append('[');
            for (int i = 0; i < items.size(); i++) {
                if (i > 0)
                    b.append(',');
                quote(b, items.get(i));
            }
            b.append(']');
            return this;
        }

        String end() {
            return b.toString() + "}";
        }
    }

    static void quote(StringBuilder b, String s) {
        b.append('"');
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            switch (c) {
            case '"': b.append("\\\""); break;
            case '\\': b.append("\\\\"); break;
            case '\n': b.append("\\n"); break;
            case '\r': b.append("\\r"); break;
            case '\t': b.append("\\t"); break;
            default:
                // Everything outside printable ASCII is escaped, so that the
                // line is plain ASCII whatever the text holds.
                if (c < 0x20 || c > 0x7e)
                    b.append(String.format("\\u%04x", (int) c));
                else
                    b.append(c);
            }
        }
        b.append('"');
    }

    /** Reads one JSON value; throws IllegalArgumentException on bad text. */
    static Object parse(String text) {
        Parser p = new Parser(text);
        Object v = p.value();
        p.space();
        if (p.at != text.length())
            throw new IllegalArgumentException("text after the value");
        return v;
    }

    private static final class Parser {
        final String s;
        int at;

        Parser(String s) {
            this.s = s;
        }

        void space() {
            while (at < s.length() && Character.isWhitespace(s.charAt(at)))
                at++;
        }

        char next() {
            if (at >= s.length())
                throw new IllegalArgumentException("unexpected end");
            return s.charAt(at++);
        }

        void expect(String word) {
            if (!s.startsWith(word, at))
                throw new IllegalArgumentException("expected " + word);
            at += word.length();
        }

        Object value() {
            space();
            if (at >= s.length())
                throw new IllegalArgumentException("unexpected end");
            char c = s.charAt(at);
            switch (c) {
            case '{': {
                at++;
                Map<String, Object> m = new LinkedHashMap<>();
                space();
                if (s.startsWith("}", at)) {
                    at++;
                    return m;
                }
                for (;;) {
                    space();
                    if (next() != '"')
                        throw new IllegalArgumentException("expected a key");
                    String k = string();
                    space();
                    if (next() != ':')
                        throw new IllegalArgumentException("expected ':'");
                    m.put(k, value());
                    space();
                    char d = next();
                    if (d == '}')
                        return m;
                    if (d != ',')
                        throw new IllegalArgumentException("expected ',' or '}'");
                }
            }
            case '[': {
                at++;
                List<Object> l = new ArrayList<>();
                space();
                if (s.startsWith("]", at)) {
                    at++;
                    return l;
                }
                for (;;) {
                    l.add(value());
                    space();
                    char d = next();
                    if (d == ']')
                        return l;
                    if (d != ',')
                        throw new IllegalArgumentException("expected ',' or ']'");
                }
            }
            case '"':
                at++;
                return string();
            case 't':
                expect("true");
                return Boolean.TRUE;
            case 'f':
                expect("false");
                return Boolean.FALSE;
            case 'n':
                expect("null");
                return null;
            default: {
                int start = at;
                while (at < s.length() && "+-0123456789.eE".indexOf(s.charAt(at)) >= 0)
                    at++;
                if (start == at)
                    throw new IllegalArgumentException("unexpected " + c);
                return Double.valueOf(s.substring(start, at));
            }
            }
        }

        String string() {
            StringBuilder b = new StringBuilder();
            for (;;) {
                char c = next();
                if (c == '"')
                    return b.toString();
                if (c != '\\') {
                    b.append(c);
                    continue;
                }
                char e = next();
                switch (e) {
                case 'n': b.append('\n'); break;
                case 'r': b.append('\r'); break;
                case 't': b.append('\t'); break;
                case 'b': b.append('\b'); break;
                case 'f': b.append('\f'); break;
                case 'u':
                    if (at + 4 > s.length())
                        throw new IllegalArgumentException("bad escape");
                    b.append((char) Integer.parseInt(s.substring(at, at + 4), 16));
                    at += 4;
                    break;
                default: b.append(e);
                }
            }
        }
    }
}
