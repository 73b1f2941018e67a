package tarn.compileserver;

import com.sun.source.tree.BlockTree;
import com.sun.source.tree.ClassTree;
import com.sun.source.tree.CompilationUnitTree;
import com.sun.source.tree.ErroneousTree;
import com.sun.source.tree.IdentifierTree;
import com.sun.source.tree.ImportTree;
import com.sun.source.tree.MemberSelectTree;
import com.sun.source.tree.MethodTree;
import com.sun.source.tree.NewClassTree;
import com.sun.source.tree.Tree;
import com.sun.source.tree.VariableTree;
import com.sun.source.util.JavacTask;
import com.sun.source.util.TreePath;
import com.sun.source.util.TreePathScanner;
import com.sun.source.util.Trees;
import java.io.IOException;
import java.io.InputStream;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Comparator;
import java.util.EnumSet;
import java.util.HashMap;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import javax.lang.model.element.Element;
import javax.lang.model.element.ElementKind;
import javax.lang.model.element.ExecutableElement;
import javax.lang.model.element.Modifier;
import javax.lang.model.element.ModuleElement;
import javax.lang.model.element.NestingKind;
import javax.lang.model.element.PackageElement;
import javax.lang.model.element.TypeElement;
import javax.lang.model.element.VariableElement;
import javax.lang.model.type.ArrayType;
import javax.lang.model.type.DeclaredType;
import javax.lang.model.type.ExecutableType;
import javax.lang.model.type.IntersectionType;
import javax.lang.model.type.TypeKind;
import javax.lang.model.type.TypeMirror;
import javax.lang.model.type.TypeVariable;
import javax.lang.model.util.Elements;
import javax.lang.model.util.Types;
import javax.tools.DiagnosticListener;
import javax.tools.JavaCompiler;
import javax.tools.JavaFileObject;
import javax.tools.SimpleJavaFileObject;
import javax.tools.StandardJavaFileManager;
import javax.tools.StandardLocation;
import javax.tools.ToolProvider;

/**
 * What can be written at a position of an unsaved Java text: the entries a completion list
 * offers, worked out by the compiler itself.
 *
 * <p>The word being typed at the caret is replaced by a placeholder identifier, so that a text
 * that ends in "expr." still parses into a member select; the text is then parsed and attributed
 * with the options a compile of the file would get (class path, source path, encoding), its
 * errors kept going (attribution runs after syntax errors too). Where the placeholder stands
 * decides what is offered:
 *
 * <ul>
 *   <li>after "expr.", the members of the expression's static type (after a type name only its
 *       static members and nested types), as far as the place may reach them;
 *   <li>after "new ", the classes in scope that can be made;
 *   <li>in an import, the packages and classes below the name so far;
 *   <li>elsewhere, the locals, parameters, members of the enclosing classes and the types in
 *       scope (imported, of java.lang and of the file's package).
 * </ul>
 *
 * <p>The answer is one line an entry, in five fields separated by tabs: the kind ("method",
 * "field", "variable", "class", "interface", "enum", "record", "annotation", "type",
 * "package", "keyword"), the name, a method's parameter types in parentheses (else empty), the
 * type (a field's or variable's, a method's result, a type's package or enclosing type), and the
 * first sentence of its Javadoc where its source is at hand: the user's sources, or the JDK's
 * lib/src.zip. The entries are sorted by name; the client narrows them by what is typed.
 */
final class Completer {
    static final String HOLE = "tarn$hole";
    static final int MAX_ENTRIES = 3000;
    // The JDK's types whose first sentences are read at the server's start: what students
    // meet first.
    static final String[] COMMON_TYPES = {"java/lang/String", "java/lang/Object", "java/lang/Math",
        "java/lang/System", "java/lang/Integer", "java/lang/Double", "java/lang/Character",
        "java/lang/StringBuilder", "java/io/PrintStream", "java/util/Scanner",
        "java/util/ArrayList", "java/util/List", "java/util/Arrays", "java/util/HashMap",
        "java/util/Map", "java/util/Random"};

    private static final Map<String, Map<String, String>> jdkDocs =
            Collections.synchronizedMap(new LinkedHashMap<>(64, 0.75f, true) {
                @Override
                protected boolean removeEldestEntry(Map.Entry<String, Map<String, String>> e) {
                    return size() > 400;
                }
            });
    private static volatile Set<String> jdkPackages;
    // The public types of each JDK package, read once: they are the same for every request, and
    // reading a few hundred class files again each time would cost most of a request.
    private static final Map<String, List<TypeSummary>> jdkTypes =
            new java.util.concurrent.ConcurrentHashMap<>();

    private static final class TypeSummary {
        String kind, name, owner;
        boolean constructible;
    }

    private final JavacTask task;
    private final Trees trees;
    private final Elements elements;
    private final Types types;
    private final StandardJavaFileManager files;
    private final CompilationUnitTree unit;
    // The JDK's sources are read behind the requests, one at a time: a large one (String's)
    // takes longer than a whole request may. A request meanwhile shows no first sentences for
    // its types; the next one does.
    private static final java.util.concurrent.ExecutorService docReader =
            java.util.concurrent.Executors.newSingleThreadExecutor(r -> {
                Thread t = new Thread(r, "javadoc reader");
                t.setDaemon(true);
                t.setPriority(Thread.MIN_PRIORITY);
                return t;
            });
    private static final Set<String> docsPending =
            java.util.concurrent.ConcurrentHashMap.newKeySet();
    private final Map<String, Entry> entries = new LinkedHashMap<>();

    private static final class Entry {
        String kind, name, signature = "", type = "", doc = "";
        Element element;
        String docTop; // for an entry without its element: the JDK type whose docs hold it
        int rank;

        String key() {
            return kind + ' ' + name + signature;
        }
    }

    private final int holeAt;

    private Completer(JavacTask task, StandardJavaFileManager files, CompilationUnitTree unit,
            int holeAt) {
        this.holeAt = holeAt;
        this.task = task;
        this.trees = Trees.instance(task);
        this.elements = task.getElements();
        this.types = task.getTypes();
        this.files = files;
        this.unit = unit;
    }

    /** The entries for the caret position (a char index of source), as the answer's text. */
    static String complete(String path, String source, int caret, List<String> options)
            throws IOException {
        caret = Math.max(0, Math.min(caret, source.length()));
        int start = caret;
        while (start > 0 && Character.isJavaIdentifierPart(source.charAt(start - 1)))
            --start;
        // A statement being written at the end of its line gets its end, so that the next
        // line is not read as part of it ("s." above "x = 1;" is no declaration of x).
        int lineEnd = caret;
        while (lineEnd < source.length() && source.charAt(lineEnd) != '\n'
                && Character.isWhitespace(source.charAt(lineEnd)))
            ++lineEnd;
        boolean atLineEnd = lineEnd == source.length() || source.charAt(lineEnd) == '\n';
        String text = source.substring(0, start) + HOLE + (atLineEnd ? ";" : "")
                + source.substring(caret);

        JavaCompiler compiler = ToolProvider.getSystemJavaCompiler();
        DiagnosticListener<JavaFileObject> quiet = d -> {};
        try (StandardJavaFileManager files = compiler.getStandardFileManager(quiet, null, null)) {
            JavaFileObject file = new SimpleJavaFileObject(Path.of(path).toUri(),
                    JavaFileObject.Kind.SOURCE) {
                @Override
                public CharSequence getCharContent(boolean ignoreEncodingErrors) {
                    return text;
                }
            };
            List<String> opts = new ArrayList<>(options);
            // No annotation processing; attribution also after syntax errors, and no more.
            opts.addAll(List.of("-proc:none", "-XDshould-stop.ifError=ATTR",
                    "-XDshould-stop.ifNoError=ATTR", "-Xlint:none", "-nowarn"));
            JavacTask task = (JavacTask) compiler.getTask(null, files, quiet, opts, null,
                    List.of(file));
            CompilationUnitTree unit = task.parse().iterator().next();
            try {
                task.analyze();
            } catch (RuntimeException e) {
                // the compiler gave up somewhere: what was attributed still serves
            }
            Completer c = new Completer(task, files, unit, start);
            try {
                c.collect();
            } catch (RuntimeException e) {
                // a tree the model cannot answer for: the entries found so far
            }
            return c.render();
        }
    }

    /** Loads what a first completion needs, so that it is fast too. */
    static void warmUp(Path folder) {
        try {
            Path src = folder.resolve("Warm.java");
            String text = "import java.util.*;\nclass Warm { void f(String s) { List<String> l = "
                    + "new ArrayList<>(); s.\n } }\n";
            complete(src.toString(), text, text.indexOf("s.\n") + 2, List.of());
            complete(src.toString(), text, text.indexOf("s.\n"), List.of());
            readCommonDocs();
        } catch (IOException | RuntimeException e) {
            // a slower first completion then
        }
    }

    // ---- where the placeholder stands -------------------------------------------------------

    private TreePath findHole() {
        TreePath[] found = {null};
        new TreePathScanner<Void, Void>() {
            @Override
            public Void visitIdentifier(IdentifierTree t, Void v) {
                if (found[0] == null && t.getName().toString().startsWith(HOLE))
                    found[0] = getCurrentPath();
                return null;
            }

            @Override
            public Void visitMemberSelect(MemberSelectTree t, Void v) {
                if (found[0] == null && t.getIdentifier().toString().startsWith(HOLE))
                    found[0] = getCurrentPath();
                return super.visitMemberSelect(t, v);
            }

            // What the parser could not place ("s.x" alone is no statement) is still
            // attributed, inside an erroneous tree.
            @Override
            public Void visitErroneous(ErroneousTree t, Void v) {
                return scan(t.getErrorTrees(), v);
            }
        }.scan(new TreePath(unit), null);
        return found[0];
    }

    private void collect() {
        TreePath hole = findHole();
        if (hole == null)
            return;
        for (TreePath p = hole; p != null; p = p.getParentPath()) {
            if (p.getLeaf() instanceof ImportTree) {
                imports((ImportTree) p.getLeaf(), hole);
                return;
            }
        }
        boolean inClass = false;
        for (TreePath p = hole; p != null && !inClass; p = p.getParentPath())
            inClass = p.getLeaf() instanceof ClassTree;
        if (!inClass) {
            // The parser's recovery left the word outside every class (a broken line above
            // it can do that): what is in scope after the statement before it.
            TreePath before = statementBefore();
            com.sun.source.tree.Scope near = before == null ? null : scopeAt(before);
            if (near != null) {
                if (before.getLeaf() instanceof VariableTree) {
                    Element v = trees.getElement(before);
                    if (v != null)
                        addRanked(entry(v, null, null), 0);
                }
                inScope(before, near, false);
                return;
            }
        }
        com.sun.source.tree.Scope scope = scopeAt(hole);
        if (scope == null)
            return;
        Tree parent = hole.getParentPath() == null ? null : hole.getParentPath().getLeaf();
        boolean afterNew = parent instanceof NewClassTree
                && ((NewClassTree) parent).getIdentifier() == hole.getLeaf();
        if (hole.getLeaf() instanceof MemberSelectTree) {
            MemberSelectTree select = (MemberSelectTree) hole.getLeaf();
            selected(new TreePath(hole, select.getExpression()), scope, afterNew);
        } else if (afterNew) {
            inScope(hole, scope, true);
        } else {
            inScope(hole, scope, false);
        }
    }

    // The last statement that ends before the word, in the innermost block around it; else that
    // block; null outside every block.
    private TreePath statementBefore() {
        com.sun.source.util.SourcePositions at = trees.getSourcePositions();
        TreePath[] block = {null};
        new TreePathScanner<Void, Void>() {
            @Override
            public Void visitBlock(BlockTree t, Void v) {
                long from = at.getStartPosition(unit, t);
                long to = at.getEndPosition(unit, t);
                if (from <= holeAt && holeAt < to)
                    block[0] = getCurrentPath();
                return super.visitBlock(t, v);
            }
        }.scan(new TreePath(unit), null);
        if (block[0] == null)
            return null;
        TreePath last = block[0];
        for (Tree statement : ((BlockTree) block[0].getLeaf()).getStatements()) {
            long end = at.getEndPosition(unit, statement);
            if (end < 0 || end > holeAt)
                break;
            last = new TreePath(block[0], statement);
        }
        return last;
    }

    private com.sun.source.tree.Scope scopeAt(TreePath path) {
        for (TreePath p = path; p != null; p = p.getParentPath()) {
            try {
                return trees.getScope(p);
            } catch (RuntimeException e) {
                // an erroneous tree: the scope of what holds it
            }
        }
        return null;
    }

    // ---- after "expr." -----------------------------------------------------------------------

    private void selected(TreePath expr, com.sun.source.tree.Scope scope, boolean afterNew) {
        Element element = trees.getElement(expr);
        if (element instanceof PackageElement) {
            packageMembers((PackageElement) element, scope, afterNew);
            return;
        }
        if (afterNew)
            return;
        TypeMirror type = trees.getTypeMirror(expr);
        if (element != null && (element.getKind().isClass() || element.getKind().isInterface())) {
            // A type name: its static members and its nested types.
            members(element.asType(), scope, true);
            Entry e = new Entry();
            e.kind = "keyword";
            e.name = "class";
            e.type = "Class<" + element.getSimpleName() + ">";
            e.rank = 3;
            add(e);
            return;
        }
        if (element instanceof PackageElement || type == null)
            return;
        members(type, scope, false);
    }

    private void members(TypeMirror type, com.sun.source.tree.Scope scope, boolean staticOnly) {
        switch (type.getKind()) {
        case TYPEVAR:
            members(((TypeVariable) type).getUpperBound(), scope, staticOnly);
            return;
        case INTERSECTION:
            for (TypeMirror bound : ((IntersectionType) type).getBounds())
                members(bound, scope, staticOnly);
            return;
        case ARRAY: {
            Entry length = new Entry();
            length.kind = "field";
            length.name = "length";
            length.type = "int";
            add(length);
            TypeElement object = elements.getTypeElement("java.lang.Object");
            for (Element m : elements.getAllMembers(object)) {
                if (m.getKind() == ElementKind.METHOD && !m.getModifiers().contains(Modifier.STATIC)
                        && m.getModifiers().contains(Modifier.PUBLIC))
                    add(entry(m, m.getSimpleName().contentEquals("clone") ? type : null, null));
            }
            return;
        }
        case DECLARED:
            break;
        default:
            return;
        }
        DeclaredType declared = (DeclaredType) type;
        TypeElement te = (TypeElement) declared.asElement();
        for (Element m : elements.getAllMembers(te)) {
            if (!isMember(m))
                continue;
            if (staticOnly && !m.getModifiers().contains(Modifier.STATIC) && !isType(m))
                continue;
            if (!accessible(scope, m, declared))
                continue;
            add(entry(m, null, declared));
        }
    }

    private boolean accessible(com.sun.source.tree.Scope scope, Element m, DeclaredType in) {
        try {
            return trees.isAccessible(scope, m, in);
        } catch (RuntimeException e) {
            return m.getModifiers().contains(Modifier.PUBLIC);
        }
    }

    private static boolean isMember(Element m) {
        switch (m.getKind()) {
        case CONSTRUCTOR:
        case STATIC_INIT:
        case INSTANCE_INIT:
            return false;
        default:
            return !m.getSimpleName().toString().startsWith(HOLE);
        }
    }

    private static boolean isType(Element e) {
        return e.getKind().isClass() || e.getKind().isInterface();
    }

    // ---- in scope ------------------------------------------------------------------------------

    private void inScope(TreePath hole, com.sun.source.tree.Scope scope, boolean constructible) {
        for (com.sun.source.tree.Scope s = scope; s != null; s = s.getEnclosingScope()) {
            // The file's own level (its imports, its package) is read below from the
            // packages: walking it here would read every class file of every package imported.
            if (s.getEnclosingClass() == null)
                break;
            for (Element e : s.getLocalElements()) {
                switch (e.getKind()) {
                case LOCAL_VARIABLE:
                case PARAMETER:
                case EXCEPTION_PARAMETER:
                case RESOURCE_VARIABLE:
                case BINDING_VARIABLE:
                    if (!constructible && !e.getSimpleName().toString().startsWith(HOLE))
                        addRanked(entry(e, null, null), 0);
                    break;
                case TYPE_PARAMETER:
                    if (!constructible)
                        addRanked(entry(e, null, null), 2);
                    break;
                default:
                    if (isType(e) && !isJdkTopLevel((TypeElement) e))
                        type((TypeElement) e, scope, constructible);
                }
            }
        }
        // The members of the enclosing classes, the innermost first; in a static context only
        // the static ones (and from an outer class those, below a static nested class).
        boolean staticContext = false;
        for (TreePath p = hole; p != null; p = p.getParentPath()) {
            Tree leaf = p.getLeaf();
            if (leaf instanceof MethodTree) {
                if (((MethodTree) leaf).getModifiers().getFlags().contains(Modifier.STATIC))
                    staticContext = true;
            } else if (leaf instanceof VariableTree && p.getParentPath() != null
                    && p.getParentPath().getLeaf() instanceof ClassTree) {
                if (((VariableTree) leaf).getModifiers().getFlags().contains(Modifier.STATIC))
                    staticContext = true;
            } else if (leaf instanceof BlockTree) {
                if (((BlockTree) leaf).isStatic())
                    staticContext = true;
            } else if (leaf instanceof ClassTree) {
                Element e = trees.getElement(p);
                if (!(e instanceof TypeElement))
                    continue;
                TypeElement te = (TypeElement) e;
                DeclaredType declared = (DeclaredType) te.asType();
                for (Element m : elements.getAllMembers(te)) {
                    if (!isMember(m))
                        continue;
                    if (isType(m)) {
                        type((TypeElement) m, scope, constructible);
                        continue;
                    }
                    if (constructible)
                        continue;
                    if (staticContext && !m.getModifiers().contains(Modifier.STATIC))
                        continue;
                    if (accessible(scope, m, declared))
                        addRanked(entry(m, null, declared), 1);
                }
                if (te.getKind() != ElementKind.CLASS || te.getNestingKind() == NestingKind.TOP_LEVEL
                        || te.getModifiers().contains(Modifier.STATIC))
                    staticContext = true;
            }
        }
        // The types of the file's package (other files, the source path), of java.lang and of
        // the imports.
        PackageElement own = unit.getPackageName() == null ? elements.getPackageElement("")
                : elements.getPackageElement(unit.getPackageName().toString());
        if (own != null)
            packageTypes(own, scope, constructible);
        PackageElement lang = elements.getPackageElement("java.lang");
        if (lang != null)
            packageTypes(lang, scope, constructible);
        for (ImportTree i : unit.getImports()) {
            String name = i.getQualifiedIdentifier().toString();
            boolean star = name.endsWith(".*");
            String base = star ? name.substring(0, name.length() - 2) : name;
            if (i.isStatic()) {
                if (constructible)
                    continue;
                int dot = base.lastIndexOf('.');
                TypeElement owner = elements.getTypeElement(star ? base : base.substring(0,
                        Math.max(dot, 0)));
                if (owner == null)
                    continue;
                String member = star ? null : base.substring(dot + 1);
                for (Element m : elements.getAllMembers(owner)) {
                    if (isMember(m) && m.getModifiers().contains(Modifier.STATIC)
                            && (member == null || m.getSimpleName().contentEquals(member))
                            && accessible(scope, m, (DeclaredType) owner.asType()))
                        addRanked(entry(m, null, (DeclaredType) owner.asType()), 1);
                }
            } else if (star) {
                PackageElement pkg = elements.getPackageElement(base);
                if (pkg != null) {
                    packageTypes(pkg, scope, constructible);
                } else {
                    TypeElement outer = elements.getTypeElement(base);
                    if (outer != null)
                        for (Element m : outer.getEnclosedElements())
                            if (isType(m))
                                type((TypeElement) m, scope, constructible);
                }
            } else {
                TypeElement t = elements.getTypeElement(base);
                if (t != null)
                    type(t, scope, constructible);
            }
        }
    }

    private boolean isJdk(PackageElement pkg) {
        ModuleElement m = elements.getModuleOf(pkg);
        return m != null && !m.isUnnamed();
    }

    private boolean isJdkTopLevel(TypeElement t) {
        return t.getNestingKind() == NestingKind.TOP_LEVEL
                && isJdk(elements.getPackageOf(t));
    }

    private void packageTypes(PackageElement pkg, com.sun.source.tree.Scope scope,
            boolean constructible) {
        if (isJdk(pkg)) {
            String name = pkg.getQualifiedName().toString();
            List<TypeSummary> known = jdkTypes.get(name);
            if (known == null) {
                known = new ArrayList<>();
                for (Element e : pkg.getEnclosedElements()) {
                    if (!isType(e) || !e.getModifiers().contains(Modifier.PUBLIC))
                        continue;
                    TypeSummary t = new TypeSummary();
                    Entry shape = entry(e, null, null);
                    if (shape == null)
                        continue;
                    t.kind = shape.kind;
                    t.name = shape.name;
                    t.owner = name;
                    t.constructible = (e.getKind() == ElementKind.CLASS
                                              || e.getKind() == ElementKind.RECORD)
                            && !e.getModifiers().contains(Modifier.ABSTRACT)
                            && e.getEnclosedElements().stream().anyMatch(c ->
                                    c.getKind() == ElementKind.CONSTRUCTOR
                                    && c.getModifiers().contains(Modifier.PUBLIC));
                    known.add(t);
                }
                jdkTypes.put(name, known);
            }
            for (TypeSummary t : known) {
                if (constructible && !t.constructible)
                    continue;
                Entry e = new Entry();
                e.kind = t.kind;
                e.name = t.name;
                e.type = t.owner;
                e.docTop = t.owner + "." + t.name;
                e.rank = 2;
                add(e);
            }
            return;
        }
        for (Element e : pkg.getEnclosedElements())
            if (isType(e))
                type((TypeElement) e, scope, constructible);
    }

    private void packageMembers(PackageElement pkg, com.sun.source.tree.Scope scope,
            boolean constructible) {
        if (!constructible)
            subpackages(pkg.getQualifiedName().toString());
        packageTypes(pkg, scope, constructible);
    }

    // A type, when the place may name it (and, for "new ", make one).
    private void type(TypeElement t, com.sun.source.tree.Scope scope, boolean constructible) {
        if (t.getSimpleName().length() == 0 || t.getSimpleName().toString().startsWith(HOLE))
            return;
        try {
            if (!trees.isAccessible(scope, t))
                return;
        } catch (RuntimeException e) {
            if (!t.getModifiers().contains(Modifier.PUBLIC))
                return;
        }
        if (constructible) {
            if ((t.getKind() != ElementKind.CLASS && t.getKind() != ElementKind.RECORD)
                    || t.getModifiers().contains(Modifier.ABSTRACT))
                return;
            boolean canMake = false;
            for (Element c : t.getEnclosedElements())
                if (c.getKind() == ElementKind.CONSTRUCTOR
                        && accessible(scope, c, (DeclaredType) t.asType()))
                    canMake = true;
            if (!canMake)
                return;
        }
        addRanked(entry(t, null, null), 2);
    }

    // ---- imports -------------------------------------------------------------------------------

    private void imports(ImportTree imp, TreePath hole) {
        Tree leaf = hole.getLeaf();
        if (!(leaf instanceof MemberSelectTree)) {
            subpackages("");
            return;
        }
        String qualifier = ((MemberSelectTree) leaf).getExpression().toString();
        TypeElement type = elements.getTypeElement(qualifier);
        if (type != null) {
            for (Element m : type.getEnclosedElements()) {
                boolean isStatic = m.getModifiers().contains(Modifier.STATIC);
                if (!m.getModifiers().contains(Modifier.PUBLIC) || !isMember(m))
                    continue;
                if (isType(m) || (imp.isStatic() && isStatic))
                    add(entry(m, null, null));
            }
            return;
        }
        subpackages(qualifier);
        PackageElement pkg = elements.getPackageElement(qualifier);
        if (pkg == null)
            return;
        String own = unit.getPackageName() == null ? "" : unit.getPackageName().toString();
        for (Element e : pkg.getEnclosedElements())
            if (isType(e) && (e.getModifiers().contains(Modifier.PUBLIC) || qualifier.equals(own)))
                add(entry(e, null, null));
    }

    // The packages directly below a package ("" for the top), from the JDK's modules, the
    // class path and the source path.
    private void subpackages(String parent) {
        Set<String> names = new TreeSet<>(jdkPackages());
        for (StandardLocation where :
                new StandardLocation[] {StandardLocation.CLASS_PATH, StandardLocation.SOURCE_PATH}) {
            try {
                if (!files.hasLocation(where))
                    continue;
                for (JavaFileObject f : files.list(where, parent,
                             EnumSet.of(JavaFileObject.Kind.CLASS, JavaFileObject.Kind.SOURCE),
                             true)) {
                    String binary = files.inferBinaryName(where, f);
                    int dot = binary == null ? -1 : binary.lastIndexOf('.');
                    if (dot > 0)
                        names.add(binary.substring(0, dot));
                }
            } catch (IOException | RuntimeException e) {
                // an unreadable entry adds nothing
            }
        }
        String head = parent.isEmpty() ? "" : parent + ".";
        Set<String> below = new TreeSet<>();
        for (String n : names) {
            if (!n.startsWith(head) || n.length() == head.length())
                continue;
            int dot = n.indexOf('.', head.length());
            below.add(dot < 0 ? n.substring(head.length()) : n.substring(head.length(), dot));
        }
        for (String b : below) {
            Entry e = new Entry();
            e.kind = "package";
            e.name = b;
            e.type = head + b;
            e.rank = 3;
            add(e);
        }
    }

    // The packages the JDK's modules export to everyone: what a class path program may import.
    private Set<String> jdkPackages() {
        Set<String> known = jdkPackages;
        if (known != null)
            return known;
        Set<String> out = new HashSet<>();
        for (ModuleElement m : elements.getAllModuleElements()) {
            for (ModuleElement.Directive d : m.getDirectives()) {
                if (d.getKind() != ModuleElement.DirectiveKind.EXPORTS)
                    continue;
                ModuleElement.ExportsDirective x = (ModuleElement.ExportsDirective) d;
                if (x.getTargetModules() == null || x.getTargetModules().isEmpty())
                    out.add(x.getPackage().getQualifiedName().toString());
            }
        }
        out.remove("");
        jdkPackages = Collections.unmodifiableSet(out);
        return jdkPackages;
    }

    // ---- entries ---------------------------------------------------------------------------------

    private void addRanked(Entry e, int rank) {
        e.rank = rank;
        add(e);
    }

    private void add(Entry e) {
        if (e == null || entries.size() >= MAX_ENTRIES)
            return;
        entries.putIfAbsent(e.key(), e);
    }

    // An element as an entry; in is the type it is a member of (its type arguments put in).
    private Entry entry(Element m, TypeMirror arrayOwner, DeclaredType in) {
        Entry e = new Entry();
        e.element = m;
        e.name = m.getSimpleName().toString();
        e.rank = 1;
        TypeMirror t = m.asType();
        if (in != null && !isType(m)) {
            try {
                t = types.asMemberOf(in, m);
            } catch (IllegalArgumentException ex) {
                // a member the type does not have as such: its declared type
            }
        }
        switch (m.getKind()) {
        case METHOD: {
            e.kind = "method";
            ExecutableElement x = (ExecutableElement) m;
            List<? extends TypeMirror> params = t instanceof ExecutableType
                    ? ((ExecutableType) t).getParameterTypes()
                    : List.of();
            StringBuilder s = new StringBuilder("(");
            for (int i = 0; i < params.size(); ++i) {
                if (i > 0)
                    s.append(", ");
                String p = shortName(params.get(i));
                if (x.isVarArgs() && i == params.size() - 1 && p.endsWith("[]"))
                    p = p.substring(0, p.length() - 2) + "...";
                s.append(p);
            }
            e.signature = s.append(')').toString();
            e.type = arrayOwner != null ? shortName(arrayOwner)
                    : t instanceof ExecutableType ? shortName(((ExecutableType) t).getReturnType())
                    : shortName(x.getReturnType());
            break;
        }
        case FIELD:
        case ENUM_CONSTANT:
            e.kind = "field";
            e.type = shortName(t);
            break;
        case LOCAL_VARIABLE:
        case PARAMETER:
        case EXCEPTION_PARAMETER:
        case RESOURCE_VARIABLE:
        case BINDING_VARIABLE:
            e.kind = "variable";
            e.type = shortName(t);
            break;
        case CLASS:
            e.kind = "class";
            break;
        case INTERFACE:
            e.kind = "interface";
            break;
        case ENUM:
            e.kind = "enum";
            break;
        case RECORD:
            e.kind = "record";
            break;
        case ANNOTATION_TYPE:
            e.kind = "annotation";
            break;
        case TYPE_PARAMETER:
            e.kind = "type";
            e.type = "type parameter";
            break;
        default:
            return null;
        }
        if (isType(m)) {
            Element owner = m.getEnclosingElement();
            e.type = owner instanceof TypeElement ? ((TypeElement) owner).getQualifiedName().toString()
                    : owner instanceof PackageElement ? ((PackageElement) owner).getQualifiedName().toString()
                    : "";
            e.rank = 2;
        }
        return e;
    }

    // A type as a reader writes it: names without their packages.
    static String shortName(TypeMirror t) {
        if (t == null || t.getKind() == TypeKind.ERROR)
            return t == null ? "" : t.toString().replaceAll("(?:[\\p{L}_$][\\p{L}\\p{N}_$]*\\.)+", "");
        return t.toString().replaceAll("(?:[\\p{L}_$][\\p{L}\\p{N}_$]*\\.)+(?=[\\p{L}_$])", "");
    }

    private String render() {
        List<Entry> list = new ArrayList<>(entries.values());
        list.sort(Comparator.comparing((Entry e) -> e.name.toLowerCase())
                .thenComparing(e -> e.name)
                .thenComparingInt(e -> e.rank)
                .thenComparingInt(e -> e.signature.length())
                .thenComparing(e -> e.signature));
        StringBuilder out = new StringBuilder();
        for (Entry e : list) {
            if (e.element != null) {
                e.doc = doc(e.element);
            } else if (e.docTop != null) {
                Map<String, String> docs = jdkDocs.get(e.docTop);
                e.doc = docs == null ? "" : docs.getOrDefault(e.name, "");
            }
            out.append(e.kind).append('\t').append(clean(e.name)).append('\t')
                    .append(clean(e.signature)).append('\t').append(clean(e.type)).append('\t')
                    .append(clean(e.doc)).append('\n');
        }
        return out.toString();
    }

    private static String clean(String s) {
        return s.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    }

    // ---- the first sentences -----------------------------------------------------------------------

    private String doc(Element e) {
        String comment = null;
        try {
            comment = elements.getDocComment(e);
        } catch (RuntimeException ex) {
            // none then
        }
        if (comment != null)
            return firstSentence(comment);
        if (e.getKind() == ElementKind.PARAMETER || e.getKind() == ElementKind.LOCAL_VARIABLE)
            return "";
        TypeElement top = topLevel(e);
        if (top == null)
            return "";
        String topName = top.getQualifiedName().toString();
        Map<String, String> docs = jdkDocs.get(topName);
        if (docs == null) {
            PackageElement pkg = elements.getPackageOf(top);
            String file = (pkg.isUnnamed() ? "" : pkg.getQualifiedName().toString().replace('.', '/')
                                   + "/")
                    + top.getSimpleName();
            ModuleElement module = elements.getModuleOf(top);
            readLater(topName, module == null || module.isUnnamed() ? ""
                                                                     : module.getQualifiedName().toString(),
                    file);
            return "";
        }
        String found = docs.get(docKey(e));
        return found == null ? "" : found;
    }

    private static TypeElement topLevel(Element e) {
        Element top = null;
        for (Element p = e; p != null && !(p instanceof PackageElement); p = p.getEnclosingElement())
            if (p instanceof TypeElement)
                top = p;
        return (TypeElement) top;
    }

    // How a member is found again in the source: the nested type names from the top-level
    // type, then the member's name and, for a method, its count of parameters.
    private static String docKey(Element e) {
        StringBuilder path = new StringBuilder();
        Element owner = isType(e) ? e : e.getEnclosingElement();
        for (Element p = owner; p instanceof TypeElement; p = p.getEnclosingElement())
            path.insert(0, path.length() == 0 ? p.getSimpleName().toString()
                                              : p.getSimpleName() + ".");
        if (isType(e))
            return path.toString();
        path.append('#').append(e.getSimpleName());
        if (e instanceof ExecutableElement)
            path.append('(').append(((ExecutableElement) e).getParameters().size()).append(')');
        return path.toString();
    }

    private static volatile Path srcZipCache;

    private static Path srcZip() {
        Path p = srcZipCache;
        if (p == null) {
            p = Path.of(System.getProperty("java.home"), "lib", "src.zip");
            srcZipCache = p;
        }
        return p;
    }

    // Has the first sentences of a JDK type (its qualified name; its module, "" for none; its
    // source's path in the package folders without ".java") read behind the requests, when
    // src.zip is there and no read of it is under way.
    static void readLater(String topName, String module, String path) {
        if (!Files.isRegularFile(srcZip()) || !docsPending.add(topName))
            return;
        docReader.execute(() -> {
            try {
                jdkDocs.put(topName, readJdkSource(module, path + ".java"));
            } catch (RuntimeException | Error e) {
                jdkDocs.put(topName, new HashMap<>());
            } finally {
                docsPending.remove(topName);
            }
        });
    }

    /** Reads the first sentences of the types students meet first, behind everything else. */
    static void readCommonDocs() {
        for (String path : COMMON_TYPES)
            readLater(path.replace('/', '.'), "java.base", path);
    }

    // The first sentences of a JDK type's members, read from lib/src.zip; empty without it.
    private static Map<String, String> readJdkSource(String module, String file) {
        Map<String, String> out = new HashMap<>();
        Path zip = srcZip();
        String text = null;
        try (ZipFile z = new ZipFile(zip.toFile())) {
            ZipEntry entry = module.isEmpty() ? null : z.getEntry(module + "/" + file);
            if (entry == null)
                entry = z.getEntry(file);
            if (entry == null)
                return out;
            try (InputStream in = z.getInputStream(entry)) {
                text = new String(in.readAllBytes(), StandardCharsets.UTF_8);
            }
        } catch (IOException e) {
            return out;
        }
        String source = text;
        JavaCompiler compiler = ToolProvider.getSystemJavaCompiler();
        JavaFileObject fo = new SimpleJavaFileObject(URI.create("string:///" + file),
                JavaFileObject.Kind.SOURCE) {
            @Override
            public CharSequence getCharContent(boolean ignoreEncodingErrors) {
                return source;
            }
        };
        try {
            JavacTask parse = (JavacTask) compiler.getTask(null, null, d -> {}, List.of("-proc:none"),
                    null, List.of(fo));
            Trees parsed = Trees.instance(parse);
            for (CompilationUnitTree cu : parse.parse()) {
                new TreePathScanner<Void, String>() {
                    @Override
                    public Void visitClass(ClassTree t, String outer) {
                        String name = outer.isEmpty() ? t.getSimpleName().toString()
                                                      : outer + "." + t.getSimpleName();
                        put(name);
                        for (Tree m : t.getMembers())
                            scan(m, name);
                        return null;
                    }

                    @Override
                    public Void visitMethod(MethodTree t, String owner) {
                        put(owner + "#" + t.getName() + "(" + t.getParameters().size() + ")");
                        return null;
                    }

                    @Override
                    public Void visitVariable(VariableTree t, String owner) {
                        put(owner + "#" + t.getName());
                        return null;
                    }

                    private void put(String key) {
                        String c = parsed.getDocComment(getCurrentPath());
                        if (c != null)
                            out.putIfAbsent(key, firstSentence(c));
                    }
                }.scan(new TreePath(cu), "");
            }
        } catch (IOException | RuntimeException e) {
            // what was read so far
        }
        return out;
    }

    /** The first sentence of a doc comment, as plain text. */
    static String firstSentence(String comment) {
        StringBuilder body = new StringBuilder();
        for (String line : comment.split("\n", -1)) {
            String l = line.strip();
            if (l.startsWith("@"))
                break; // the block tags
            body.append(line).append(' ');
        }
        String s = inlineTags(body.toString());
        s = s.replaceAll("(?s)<[^>]*>", "");
        s = s.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"")
                .replace("&#64;", "@").replace("&nbsp;", " ").replace("&amp;", "&");
        s = s.replaceAll("\\s+", " ").strip();
        for (int i = 0; i < s.length(); ++i) {
            if (s.charAt(i) != '.' || (i + 1 < s.length() && !Character.isWhitespace(s.charAt(i + 1))))
                continue;
            String before = s.substring(Math.max(0, i - 4), i + 1).toLowerCase();
            if (before.endsWith("e.g.") || before.endsWith("i.e.") || before.endsWith("etc."))
                continue;
            s = s.substring(0, i + 1);
            break;
        }
        return s.length() > 300 ? s.substring(0, 297) + "..." : s;
    }

    // {@code x} and {@literal x} as x, {@link A#b label} as its label (else the reference),
    // {@return x} as "Returns x.", any other inline tag as its text.
    private static String inlineTags(String s) {
        StringBuilder out = new StringBuilder();
        int i = 0;
        while (i < s.length()) {
            int open = s.indexOf("{@", i);
            if (open < 0) {
                out.append(s, i, s.length());
                break;
            }
            out.append(s, i, open);
            int depth = 0;
            int end = open;
            for (; end < s.length(); ++end) {
                char c = s.charAt(end);
                if (c == '{')
                    ++depth;
                else if (c == '}' && --depth == 0)
                    break;
            }
            String inner = s.substring(open + 2, Math.min(end, s.length())).strip();
            int space = inner.indexOf(' ');
            String tag = space < 0 ? inner : inner.substring(0, space);
            String rest = space < 0 ? "" : inner.substring(space + 1).strip();
            if (tag.equals("link") || tag.equals("linkplain")) {
                int sep = rest.indexOf(' ');
                String ref = sep < 0 ? rest : rest.substring(0, sep);
                String label = sep < 0 ? "" : rest.substring(sep + 1).strip();
                if (label.isEmpty()) {
                    label = ref.startsWith("#") ? ref.substring(1) : ref.replace('#', '.');
                }
                out.append(inlineTags(label));
            } else if (tag.equals("return")) {
                out.append("Returns ").append(inlineTags(rest)).append('.');
            } else if (tag.equals("code") || tag.equals("literal")) {
                out.append(rest);
            } else {
                out.append(inlineTags(rest));
            }
            i = Math.min(end + 1, s.length());
        }
        return out.toString();
    }
}
