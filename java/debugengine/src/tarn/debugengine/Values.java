package tarn.debugengine;

import tarn.common.Json;

import com.sun.jdi.ArrayReference;
import com.sun.jdi.ArrayType;
import com.sun.jdi.BooleanValue;
import com.sun.jdi.CharValue;
import com.sun.jdi.ClassNotLoadedException;
import com.sun.jdi.ClassType;
import com.sun.jdi.Field;
import com.sun.jdi.IncompatibleThreadStateException;
import com.sun.jdi.InterfaceType;
import com.sun.jdi.InvalidTypeException;
import com.sun.jdi.InvocationException;
import com.sun.jdi.Method;
import com.sun.jdi.ObjectReference;
import com.sun.jdi.PrimitiveValue;
import com.sun.jdi.ReferenceType;
import com.sun.jdi.StringReference;
import com.sun.jdi.ThreadReference;
import com.sun.jdi.Type;
import com.sun.jdi.Value;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;

/**
 * How values of the debugged program are shown: primitives, strings and boxed
 * values as their values, null as null, and objects and arrays as a short
 * description with an id under which their children (fields, elements, the
 * entries of a collection) can be asked for later. The ids hold while the
 * program stands still; a resume forgets them.
 */
final class Values {
    /** Children shown of one array, collection or map at most. */
    static final int MaxChildren = 1000;
    /** Characters of a string shown at most. */
    static final int MaxString = 2000;

    private static final Set<String> Boxes = Set.of(
        "java.lang.Integer", "java.lang.Long", "java.lang.Short", "java.lang.Byte",
        "java.lang.Character", "java.lang.Boolean", "java.lang.Float", "java.lang.Double");

    private final Map<Long, ObjectReference> objects = new ConcurrentHashMap<>();

    void clear() {
        objects.clear();
    }

    ObjectReference object(long id) {
        return objects.get(id);
    }

    /** A variable as JSON: name, type, value, and for what has children, "ref". */
    String describe(String name, Value v, String declaredType) {
        Json.Writer w = new Json.Writer().field("name", name);
        if (v == null) {
            return w.field("type", declaredType).field("value", "null").field("kind", "null").end();
        }
        Type type = v.type();
        w.field("type", shortType(type.name()));
        if (v instanceof PrimitiveValue)
            return w.field("value", primitive((PrimitiveValue) v)).field("kind", "primitive").end();
        if (v instanceof StringReference)
            return w.field("value", quote(((StringReference) v).value())).field("kind", "string").end();
        ObjectReference o = (ObjectReference) v;
        if (Boxes.contains(type.name())) {
            Value inner = boxedValue(o);
            return w.field("value", inner instanceof PrimitiveValue ? primitive((PrimitiveValue) inner) : "?")
                .field("kind", "boxed").end();
        }
        objects.put(o.uniqueID(), o);
        w.field("ref", o.uniqueID());
        if (o instanceof ArrayReference) {
            int n = ((ArrayReference) o).length();
            String component = ((ArrayType) type).componentTypeName();
            return w.field("value", shortType(component) + "[" + n + "]").field("kind", "array")
                .field("children", n).end();
        }
        String kind = "object";
        if (implementsType(o.referenceType(), "java.util.Map"))
            kind = "map";
        else if (implementsType(o.referenceType(), "java.util.Collection"))
            kind = "collection";
        String text = shortType(type.name());
        Integer size = sizeField(o);
        if (size != null)
            text += " size=" + size;
        text += " (id=" + o.uniqueID() + ")";
        return w.field("value", text).field("kind", kind).end();
    }

    /** The children of an object: array elements, collection elements, map entries or fields. */
    List<String> children(ObjectReference o, ThreadReference thread) throws Exception {
        List<String> out = new ArrayList<>();
        if (o instanceof ArrayReference) {
            ArrayReference a = (ArrayReference) o;
            int n = Math.min(a.length(), MaxChildren);
            String component = ((ArrayType) a.type()).componentTypeName();
            List<Value> values = n > 0 ? a.getValues(0, n) : Collections.emptyList();
            for (int i = 0; i < n; ++i)
                out.add(describe("[" + i + "]", values.get(i), shortType(component)));
            if (a.length() > n)
                out.add(note("(" + (a.length() - n) + " more)"));
            return out;
        }
        ReferenceType type = o.referenceType();
        if (thread != null && implementsType(type, "java.util.Map")) {
            Value set = invoke(o, thread, "entrySet", "()Ljava/util/Set;");
            Value array = set instanceof ObjectReference ? invoke((ObjectReference) set, thread, "toArray", "()[Ljava/lang/Object;") : null;
            if (array instanceof ArrayReference) {
                ArrayReference a = (ArrayReference) array;
                int n = Math.min(a.length(), MaxChildren);
                for (int i = 0; i < n; ++i) {
                    Value e = a.getValue(i);
                    if (!(e instanceof ObjectReference)) {
                        out.add(describe("[" + i + "]", e, "Object"));
                        continue;
                    }
                    ObjectReference entry = (ObjectReference) e;
                    Value key = invoke(entry, thread, "getKey", "()Ljava/lang/Object;");
                    Value value = invoke(entry, thread, "getValue", "()Ljava/lang/Object;");
                    out.add(describe("[" + keyText(key) + "]", value, "Object"));
                }
                if (a.length() > n)
                    out.add(note("(" + (a.length() - n) + " more)"));
                return out;
            }
        }
        if (thread != null && implementsType(type, "java.util.Collection")) {
            Value array = invoke(o, thread, "toArray", "()[Ljava/lang/Object;");
            if (array instanceof ArrayReference) {
                ArrayReference a = (ArrayReference) array;
                int n = Math.min(a.length(), MaxChildren);
                List<Value> values = n > 0 ? a.getValues(0, n) : Collections.emptyList();
                for (int i = 0; i < n; ++i)
                    out.add(describe("[" + i + "]", values.get(i), "Object"));
                if (a.length() > n)
                    out.add(note("(" + (a.length() - n) + " more)"));
                return out;
            }
        }
        List<Field> fields = new ArrayList<>();
        for (Field f : type.allFields())
            if (!f.isStatic())
                fields.add(f);
        Map<Field, Value> values = o.getValues(fields);
        for (Field f : fields)
            out.add(describe(f.name(), values.get(f), shortType(f.typeName())));
        return out;
    }

    /** What toString() of the object gives, run in the stopped thread. */
    String toStringOf(ObjectReference o, ThreadReference thread) {
        try {
            Value v = invoke(o, thread, "toString", "()Ljava/lang/String;");
            return v == null ? "null" : quote(((StringReference) v).value());
        } catch (InvocationException e) {
            return "toString() threw " + e.exception().referenceType().name();
        } catch (Exception e) {
            return "toString() could not run: " + e;
        }
    }

    /** "Type: message" of an exception, read from its fields without running its code. */
    static String exceptionText(ObjectReference exception) {
        String text = exception.referenceType().name();
        Field f = exception.referenceType().fieldByName("detailMessage");
        if (f != null) {
            Value m = exception.getValue(f);
            if (m instanceof StringReference)
                text += ": " + ((StringReference) m).value();
        }
        return text;
    }

    private static String note(String text) {
        return new Json.Writer().field("name", text).field("type", "").field("value", "").field("kind", "note").end();
    }

    private String keyText(Value key) {
        if (key == null)
            return "null";
        if (key instanceof StringReference)
            return quote(((StringReference) key).value());
        if (key instanceof PrimitiveValue)
            return primitive((PrimitiveValue) key);
        if (key instanceof ObjectReference && Boxes.contains(key.type().name())) {
            Value inner = boxedValue((ObjectReference) key);
            if (inner instanceof PrimitiveValue)
                return primitive((PrimitiveValue) inner);
        }
        return shortType(key.type().name()) + " (id=" + ((ObjectReference) key).uniqueID() + ")";
    }

    private static Value invoke(ObjectReference o, ThreadReference thread, String name, String signature)
        throws InvalidTypeException, ClassNotLoadedException, IncompatibleThreadStateException,
               InvocationException {
        Method m = null;
        if (o.referenceType() instanceof ClassType)
            m = ((ClassType) o.referenceType()).concreteMethodByName(name, signature);
        if (m == null)
            return null;
        return o.invokeMethod(thread, m, Collections.emptyList(), ObjectReference.INVOKE_SINGLE_THREADED);
    }

    private static Value boxedValue(ObjectReference o) {
        Field f = o.referenceType().fieldByName("value");
        return f == null ? null : o.getValue(f);
    }

    private static Integer sizeField(ObjectReference o) {
        if (!implementsType(o.referenceType(), "java.util.Collection")
            && !implementsType(o.referenceType(), "java.util.Map"))
            return null;
        Field f = o.referenceType().fieldByName("size");
        if (f == null || f.isStatic())
            return null;
        Value v = o.getValue(f);
        return v instanceof PrimitiveValue ? ((PrimitiveValue) v).intValue() : null;
    }

    static boolean implementsType(ReferenceType type, String name) {
        if (type instanceof ClassType) {
            for (InterfaceType i : ((ClassType) type).allInterfaces())
                if (i.name().equals(name))
                    return true;
        }
        return false;
    }

    static String primitive(PrimitiveValue v) {
        if (v instanceof CharValue)
            return "'" + escape(String.valueOf(((CharValue) v).value())) + "'";
        if (v instanceof BooleanValue)
            return String.valueOf(((BooleanValue) v).value());
        return v.toString();
    }

    static String quote(String s) {
        if (s.length() > MaxString)
            return "\"" + escape(s.substring(0, MaxString)) + "\"... (" + s.length() + " characters)";
        return "\"" + escape(s) + "\"";
    }

    private static String escape(String s) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < s.length(); ++i) {
            char c = s.charAt(i);
            switch (c) {
            case '\n': sb.append("\\n"); break;
            case '\r': sb.append("\\r"); break;
            case '\t': sb.append("\\t"); break;
            case '"': sb.append("\\\""); break;
            case '\\': sb.append("\\\\"); break;
            default: sb.append(c);
            }
        }
        return sb.toString();
    }

    /** "java.lang.String" to "String", "java.util.ArrayList" to "ArrayList"; others stay. */
    static String shortType(String name) {
        if (name.startsWith("java.lang.") && name.indexOf('.', 10) < 0)
            return name.substring(10);
        if (name.startsWith("java.util.") && name.indexOf('.', 10) < 0)
            return name.substring(10);
        return name;
    }
}
