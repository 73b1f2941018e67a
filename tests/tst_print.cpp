// Printing the active document as a numbered listing: what the listing holds,
// how the printer lays it out (tab stops, long lines, pages, any resolution),
// which paths show the print dialog, and how the command behaves when the job
// cannot start, fails half-way or is asked for again while it prints.
//
// The printer writes a PDF; poppler's pdftotext, pdfinfo and pdffonts read it.
#include "busywork.h"
#include "errors.h"
#include "formsfixture.h"
#include "printer.h"
#include "statusbar.h"
#include "xplorbtn.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

namespace {

// The key that prints without the print dialog.
constexpr Qt::KeyboardModifiers DirectPrint = Qt::ControlModifier | Qt::ShiftModifier;

// One word of a printed page, in points from the page's top left.
struct Word {
    int page;
    double xMin, yMin, xMax, yMax;
    QString text;
};

struct Pdf {
    QList<Word> words;
    QSizeF pageSize; // points
    int pages = 0;
};

QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The printed lines as pdftotext lays them out, blanks and tabs folded to one
// blank, empty lines left out.
QStringList printedLines(const QString &pdf)
{
    QStringList out;
    const QString text =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    for (QString line : text.split(u'\n')) {
        line.remove(u'\f');
        line = line.simplified();
        if (!line.isEmpty())
            out << line;
    }
    return out;
}

Pdf readPdf(const QString &pdf)
{
    Pdf out;
    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    out.pages = pages.hasMatch() ? pages.captured(1).toInt() : 0;

    const QString xml =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression pageRe(
        QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\""));
    static const QRegularExpression wordRe(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    int page = -1;
    for (const QString &line : xml.split(u'\n')) {
        if (const auto m = pageRe.match(line); m.hasMatch()) {
            ++page;
            out.pageSize = QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
        } else if (const auto w = wordRe.match(line); w.hasMatch()) {
            out.words << Word{page,
                              w.captured(1).toDouble(),
                              w.captured(2).toDouble(),
                              w.captured(3).toDouble(),
                              w.captured(4).toDouble(),
                              w.captured(5)};
        }
    }
    // pdftotext lists words in reading order, which may run down a column
    // of labels first: put them in page order.
    std::stable_sort(out.words.begin(), out.words.end(), [](const Word &a, const Word &b) {
        if (a.page != b.page)
            return a.page < b.page;
        if (qAbs(a.yMin - b.yMin) > 0.5)
            return a.yMin < b.yMin;
        return a.xMin < b.xMin;
    });
    return out;
}

// The words of each printed line, top to bottom: words share a line when
// they share a page and a top.
QList<QList<Word>> wordLines(const Pdf &pdf)
{
    QList<QList<Word>> lines;
    for (const Word &w : pdf.words) {
        if (lines.isEmpty() || lines.last().first().page != w.page ||
            qAbs(lines.last().first().yMin - w.yMin) > 0.5)
            lines.append(QList<Word>());
        lines.last() << w;
    }
    return lines;
}

// Average character width in points of a font at a size, measured large
// enough that no screen or printer rounding enters.
double averageCharPoints(const QString &family, int points)
{
    QFont f(family);
    f.setPixelSize(points * 100);
    return QFontMetricsF(f).averageCharWidth() / 100;
}

const QStringList JavaSample = {
    QStringLiteral("import java.util.ArrayList;"),
    QStringLiteral(""),
    QStringLiteral("/** Keeps a running list of readings and reports their mean. */"),
    QStringLiteral("public class Readings {"),
    QStringLiteral("\tprivate final ArrayList<Double> values = new ArrayList<>();"),
    QStringLiteral(""),
    QStringLiteral("\tpublic void add(double v) {"),
    QStringLiteral(
        "\t\tif (Double.isNaN(v)) throw new IllegalArgumentException(\"reading is not a number, "
        "so it cannot be added to the list of readings kept so far\");"),
    QStringLiteral("\t\tvalues.add(v);"),
    QStringLiteral("\t}"),
    QStringLiteral(""),
    QStringLiteral("\tpublic double mean() {"),
    QStringLiteral("\t\tdouble sum = 0;\t// running total"),
    QStringLiteral("\t\tfor (double v : values) sum += v;"),
    QStringLiteral("\t\treturn values.isEmpty() ? 0 : sum / values.size();"),
    QStringLiteral("\t}"),
    QStringLiteral("}"),
};

} // namespace

class TestPrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void labels_data();
    void labels();
    void listing_data();
    void listing();
    void labelsPastThreeDigitsInPrint();
    void paths_data();
    void paths();
    void jobTitle_data();
    void jobTitle();
    void editorFont_data();
    void editorFont();
    void longLineContinuesWithoutLabel_data();
    void longLineContinuesWithoutLabel();
    void pages_data();
    void pages();
    void tabStops_data();
    void tabStops();
    void sameLayoutAtAnyResolution();
    void jobCannotStart_data();
    void jobCannotStart();
    void failedWriteStillEndsTheJob();
    void printWhilePrintingIsIgnored_data();
    void printWhilePrintingIsIgnored();
    void stoppedPrintLeavesNoFile();

private:
    RichEdit *openDocument(const QStringList &lines);
    // Through the toolbar, the dialog answered OK.
    void print();
    void setResolution(int dpi);
    int linesPerPage();

    std::unique_ptr<FormsFixture> fx;
    QString pdf;
};

void TestPrint::initTestCase()
{
    for (const char *tool : {"pdftotext", "pdfinfo", "pdffonts"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("poppler-utils (pdftotext, pdfinfo, pdffonts) is not installed");
    }
}

void TestPrint::init()
{
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    fx->start();
    pdf = fx->workPath(QStringLiteral("listing.pdf"));
    Printer().device().setOutputFileName(pdf);
    setResolution(1200);
}

void TestPrint::cleanup()
{
    // Checked after tearing down, so that a failure here cannot leave its
    // windows or a running job to the next test.
    const bool printing = Printer().Printing();
    const int unscripted = fx->dialogs.unscripted;
    Printer().EndDoc();
    fx.reset();
    QVERIFY(!printing);
    QCOMPARE(unscripted, 0);
}

// The toolbar's Print button takes clicks only with the pointer over it.
void clickPrintButton()
{
    TExplorerButton *b = Form1->ExplorerButton11;
    const QPointF at = b->rect().center();
    QEnterEvent enter(at, at, b->mapToGlobal(at));
    QApplication::sendEvent(b, &enter);
    b->click();
}

RichEdit *TestPrint::openDocument(const QStringList &lines)
{
    Form1->newDocument();
    RichEdit *e = Form1->editorAt(Form1->docCount() - 1);
    e->setPlainText(lines.join(u'\n'));
    return e;
}

void TestPrint::print()
{
    fx->dialogs.printAnswers << true;
    clickPrintButton();
}

void TestPrint::setResolution(int dpi)
{
    Printer().device().setResolution(dpi);
}

// How many listing lines a page holds, as the printer lays them out.
int TestPrint::linesPerPage()
{
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("probe");
    openDocument(lines);
    QTest::keyClick(Form1, Qt::Key_P, DirectPrint);
    const QList<QList<Word>> printed = wordLines(readPdf(pdf));
    int n = 0;
    while (n < printed.size() && printed.at(n).first().page == 0)
        ++n;
    QFile::remove(pdf);
    return n;
}

void TestPrint::labels_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("label");
    QTest::newRow("first") << 0 << "000";
    QTest::newRow("9") << 9 << "009";
    QTest::newRow("10") << 10 << "010";
    QTest::newRow("99") << 99 << "099";
    QTest::newRow("100") << 100 << "100";
    QTest::newRow("999") << 999 << "999";
    QTest::newRow("1000") << 1000 << "1000";
    QTest::newRow("12345") << 12345 << "12345";
}

void TestPrint::labels()
{
    QFETCH(int, line);
    QFETCH(QString, label);
    QCOMPARE(TForm1::ListingLabel(line), label);
}

void TestPrint::listing_data()
{
    QTest::addColumn<QStringList>("document");
    QTest::addColumn<QStringList>("printed");
    QTest::newRow("three lines") << QStringList{"class Hello {", "int x = 1;", "}"}
                                 << QStringList{"000 class Hello {", "001 int x = 1;", "002 }"};
    QTest::newRow("empty lines keep their labels")
        << QStringList{"a", "", "b"} << QStringList{"000 a", "001", "002 b"};
    QTest::newRow("empty document") << QStringList{} << QStringList{};
}

void TestPrint::listing()
{
    QFETCH(QStringList, document);
    QFETCH(QStringList, printed);
    openDocument(document);
    print();
    QVERIFY(fx->dialogs.messages.isEmpty());
    // A started and ended job: a complete PDF of one page.
    QCOMPARE(readPdf(pdf).pages, 1);
    QCOMPARE(printedLines(pdf), printed);
    // Each line is its label, a tab and the text: the text starts at the
    // first tab stop.
    const QList<QList<Word>> lines = wordLines(readPdf(pdf));
    for (const QList<Word> &line : lines) {
        if (line.size() > 1)
            QVERIFY(line.at(1).xMin - line.at(0).xMin > line.at(0).xMax - line.at(0).xMin + 1);
    }
}

void TestPrint::labelsPastThreeDigitsInPrint()
{
    QStringList document;
    for (int i = 0; i <= 1000; ++i)
        document << QStringLiteral("line %1").arg(i);
    openDocument(document);
    print();
    const QStringList lines = printedLines(pdf);
    QCOMPARE(lines.size(), 1001);
    QCOMPARE(lines.at(9), QStringLiteral("009 line 9"));
    QCOMPARE(lines.at(10), QStringLiteral("010 line 10"));
    QCOMPARE(lines.at(99), QStringLiteral("099 line 99"));
    QCOMPARE(lines.at(100), QStringLiteral("100 line 100"));
    QCOMPARE(lines.at(1000), QStringLiteral("1000 line 1000"));
}

void TestPrint::paths_data()
{
    QTest::addColumn<bool>("document");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("answer"); // the dialog's OK, when it is shown
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<bool>("printed");
    QTest::newRow("Ctrl+Shift+P prints at once") << true << "key" << false << 0 << true;
    QTest::newRow("Ctrl+P, OK") << true << "Ctrl+P" << true << 1 << true;
    QTest::newRow("Ctrl+P, Cancel") << true << "Ctrl+P" << false << 1 << false;
    QTest::newRow("toolbar, OK") << true << "toolbar" << true << 1 << true;
    QTest::newRow("menu, OK") << true << "menu" << true << 1 << true;
    QTest::newRow("toolbar, Cancel") << true << "toolbar" << false << 1 << false;
    QTest::newRow("menu, Cancel") << true << "menu" << false << 1 << false;
    QTest::newRow("no document, toolbar") << false << "toolbar" << true << 0 << false;
    QTest::newRow("no document, Ctrl+Shift+P") << false << "key" << false << 0 << false;
    QTest::newRow("no document, Ctrl+P") << false << "Ctrl+P" << true << 0 << false;
}

void TestPrint::paths()
{
    QFETCH(bool, document);
    QFETCH(QString, path);
    QFETCH(bool, answer);
    QFETCH(int, dialogs);
    QFETCH(bool, printed);
    if (document)
        openDocument({QStringLiteral("class A {}")});
    if (dialogs)
        fx->dialogs.printAnswers << answer;

    if (path == QLatin1String("key")) {
        QTest::keyClick(Form1, Qt::Key_P, DirectPrint);
    } else if (path == QLatin1String("Ctrl+P")) {
        // A menu key: it needs the window active.
        Form1->show();
        QApplication::setActiveWindow(Form1);
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QTest::keyClick(Form1, Qt::Key_P, Qt::ControlModifier);
    } else if (path == QLatin1String("toolbar")) {
        clickPrintButton();
    } else {
        Form1->Print1->trigger();
    }

    QCOMPARE(fx->dialogs.printDialogsShown, dialogs);
    QVERIFY(fx->dialogs.printAnswers.isEmpty());
    QVERIFY(fx->dialogs.messages.isEmpty());
    QCOMPARE(QFile::exists(pdf), printed);
    if (printed)
        QCOMPARE(printedLines(pdf), QStringList{QStringLiteral("000 class A {}")});
    QVERIFY(!Form1->printState().NoPrintDialog);
    // The status bar says what went where.
    QCOMPARE(Form1->StatusBar1->panelNote(1),
             printed ? QStringLiteral("Printed Untitled to ") + QDir::toNativeSeparators(pdf)
                     : QString());
}

void TestPrint::jobTitle_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("title");
    QTest::newRow("new document") << ""
                                  << "Untitled";
    QTest::newRow("31 characters") << "ThirtyOneCharactersLong123.java"
                                   << "ThirtyOneCharactersLong123.java";
    QTest::newRow("longer") << "AVeryLongClassNameForAListing.java"
                            << "AVeryLongClassNameForAListing.j";
}

void TestPrint::jobTitle()
{
    QFETCH(QString, caption);
    QFETCH(QString, title);
    openDocument({QStringLiteral("x")});
    if (!caption.isEmpty())
        Form1->sheetAt(0)->setCaption(caption);
    print();
    QCOMPARE(Printer().device().docName(), title);
    QVERIFY(runTool(QStringLiteral("pdfinfo"), {pdf})
                .contains(QRegularExpression(
                    QStringLiteral("^Title:\\s+%1$").arg(QRegularExpression::escape(title)),
                    QRegularExpression::MultilineOption)));
}

void TestPrint::editorFont_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::newRow("the window's font") << "" << 8;
    QTest::newRow("enlarged to 20 points") << "" << 20;
    QTest::newRow("another font, 14 points") << "DejaVu Sans Mono" << 14;
}

void TestPrint::editorFont()
{
    QFETCH(QString, family);
    QFETCH(int, points);
    RichEdit *e = openDocument({QStringLiteral("first"), QStringLiteral("second")});
    if (!family.isEmpty()) {
        QFont f = e->font();
        f.setFamily(family);
        e->setFont(f);
    }
    e->setFontSize(points);
    print();

    QCOMPARE(Printer().Canvas.Font.Name(), e->FontName());
    QCOMPARE(Printer().Canvas.Font.Size(), points);
    // The font really drawn with: the face the editor's font name resolves
    // to, at a line pitch that follows the size.
    const QString face = QFontInfo(e->font()).family().remove(u' ');
    const QString fonts = runTool(QStringLiteral("pdffonts"), {pdf});
    QVERIFY2(fonts.contains(QRegularExpression(QStringLiteral("^%1\\s").arg(face),
                                               QRegularExpression::MultilineOption)),
             qPrintable(face + u'\n' + fonts));
    const QList<QList<Word>> lines = wordLines(readPdf(pdf));
    QCOMPARE(lines.size(), 2);
    QFont f(e->FontName());
    f.setPixelSize(points * 100);
    const double pitch = QFontMetricsF(f).lineSpacing() / 100;
    QVERIFY2(qAbs(lines[1][0].yMin - lines[0][0].yMin - pitch) < 0.01 * pitch,
             qPrintable(QStringLiteral("pitch %1, expected %2")
                            .arg(lines[1][0].yMin - lines[0][0].yMin)
                            .arg(pitch)));
}

void TestPrint::longLineContinuesWithoutLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wholeWords"); // every printed line ends after a word
    QString words;
    for (int i = 0; i < 60; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    QTest::newRow("words") << words.trimmed() << true;
    QTest::newRow("words after a tab") << QStringLiteral("\t") + words.trimmed() << true;
    QTest::newRow("one unbroken run") << QString(400, u'm') << false;
    QTest::newRow("tabs past the right edge")
        << QStringLiteral("a") + QString(30, u'\t') + QStringLiteral("b") << false;
}

void TestPrint::longLineContinuesWithoutLabel()
{
    QFETCH(QString, text);
    QFETCH(bool, wholeWords);
    openDocument({QStringLiteral("before"), text, QStringLiteral("after")});
    print();
    const QStringList lines = printedLines(pdf);
    QVERIFY2(lines.size() >= 4, qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.first(), QStringLiteral("000 before"));
    QCOMPARE(lines.last(), QStringLiteral("002 after"));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("001 ")));
    // The continuation lines carry no label, and nothing of the text is lost.
    QString rest = lines.mid(1, lines.size() - 2).join(QString()).mid(3);
    for (const QString &l : lines.mid(2, lines.size() - 3))
        QVERIFY2(!l.contains(QRegularExpression(QStringLiteral("^\\d{3} "))), qPrintable(l));
    // Lines break between words where there are any.
    if (wholeWords) {
        for (const QString &l : lines.mid(1, lines.size() - 2))
            QVERIFY2(l.contains(QRegularExpression(QStringLiteral("^(001 )?(word\\d+ ?)+$"))),
                     qPrintable(l));
    }
    QString expected = text;
    expected.remove(QRegularExpression(QStringLiteral("\\s")));
    rest.remove(QRegularExpression(QStringLiteral("\\s")));
    QCOMPARE(rest, expected);
    // Nothing is drawn past the page's right margin.
    const Pdf doc = readPdf(pdf);
    const double right =
        doc.pageSize.width() - Printer().device().pageLayout().margins(QPageLayout::Point).right();
    for (const Word &w : doc.words)
        QVERIFY2(
            w.xMax <= right + 0.5,
            qPrintable(
                QStringLiteral("%1 ends at %2, margin at %3").arg(w.text).arg(w.xMax).arg(right)));
}

void TestPrint::pages_data()
{
    QTest::addColumn<int>("fullPages");
    QTest::addColumn<int>("extraLines");
    QTest::newRow("exactly one page") << 1 << 0;
    QTest::newRow("one line more") << 1 << 1;
    QTest::newRow("three pages and some") << 3 << 7;
}

void TestPrint::pages()
{
    QFETCH(int, fullPages);
    QFETCH(int, extraLines);
    const int perPage = linesPerPage();
    // A page holds what fits below its top margin, and no line reaches into
    // the bottom margin.
    QVERIFY(perPage > 40);

    const int n = fullPages * perPage + extraLines;
    QStringList document;
    for (int i = 0; i < n; ++i)
        document << QStringLiteral("row %1").arg(i);
    openDocument(document);
    print();
    const Pdf doc = readPdf(pdf);
    QCOMPARE(doc.pages, fullPages + (extraLines ? 1 : 0));
    const QList<QList<Word>> lines = wordLines(doc);
    QCOMPARE(lines.size(), n);
    const QPageLayout layout = Printer().device().pageLayout();
    const double bottom = doc.pageSize.height() - layout.margins(QPageLayout::Point).bottom();
    for (int i = 0; i < n; ++i) {
        QCOMPARE(lines[i][0].page, i / perPage);
        QCOMPARE(lines[i][0].text, TForm1::ListingLabel(i));
        QCOMPARE(lines[i].last().text, QString::number(i));
        QVERIFY(lines[i][0].yMax <= bottom + 0.5);
    }
    // The page is full: one line more would have reached into the margin.
    const double pitch = lines[1][0].yMin - lines[0][0].yMin;
    QVERIFY(lines[perPage - 1][0].yMin + 2 * pitch > bottom);
}

void TestPrint::tabStops_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("points");
    QTest::newRow("300 dpi") << 300 << 8;
    QTest::newRow("1200 dpi") << 1200 << 8;
    QTest::newRow("600 dpi, 20 points") << 600 << 20;
}

void TestPrint::tabStops()
{
    QFETCH(int, dpi);
    QFETCH(int, points);
    setResolution(dpi);
    RichEdit *e =
        openDocument({QStringLiteral("x"), QStringLiteral("\ty"), QStringLiteral("ab\tc")});
    e->setFontSize(points);
    print();
    const QList<QList<Word>> lines = wordLines(readPdf(pdf));
    QCOMPARE(lines.size(), 3);
    const double stop = 8 * averageCharPoints(e->FontName(), points);
    const auto at = [&](int line, int word) {
        return lines[line][word].xMin - lines[line][0].xMin;
    };
    // The label's tab goes to the first stop; a tab at a stop to the next.
    QVERIFY2(qAbs(at(0, 1) - stop) < 0.005 * stop, qPrintable(QString::number(at(0, 1))));
    QVERIFY2(qAbs(at(1, 1) - 2 * stop) < 0.005 * stop, qPrintable(QString::number(at(1, 1))));
    QVERIFY2(qAbs(at(2, 2) - 2 * stop) < 0.005 * stop, qPrintable(QString::number(at(2, 2))));
}

void TestPrint::sameLayoutAtAnyResolution()
{
    // Several copies of a real source file: tabs, a line too long for the
    // page, and more than one page.
    QStringList document;
    for (int i = 0; i < 6; ++i)
        document << JavaSample;
    openDocument(document);
    QList<Pdf> prints;
    for (int dpi : {300, 600, 1200}) {
        setResolution(dpi);
        print();
        prints << readPdf(pdf);
    }
    const Pdf &reference = prints.last();
    QVERIFY(reference.pages >= 2);
    for (const Pdf &p : prints) {
        QCOMPARE(p.words.size(), reference.words.size());
        for (qsizetype i = 0; i < p.words.size(); ++i) {
            const Word &a = p.words[i], &b = reference.words[i];
            QCOMPARE(a.text, b.text);
            QCOMPARE(a.page, b.page);
            // The printable area's corner is rounded to a printer dot; nothing else may move.
            QVERIFY2(qAbs(a.xMin - b.xMin) < 0.1 && qAbs(a.yMin - b.yMin) < 0.1,
                     qPrintable(QStringLiteral("%1 at %2,%3, at 1200 dpi %4,%5")
                                    .arg(a.text)
                                    .arg(a.xMin)
                                    .arg(a.yMin)
                                    .arg(b.xMin)
                                    .arg(b.yMin)));
        }
    }
}

void TestPrint::jobCannotStart_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("error");
    QTest::newRow("no printer") << "none"
                                << "There is no printer installed.";
    QTest::newRow("output refused") << "unwritable"
                                    << "Cannot start printing on /nonexistent/listing.pdf.";
    QTest::newRow("printer busy") << "busy"
                                  << "A print job is already in progress.";
}

void TestPrint::jobCannotStart()
{
    QFETCH(QString, cause);
    QFETCH(QString, error);
    openDocument({QStringLiteral("first line")});
    QPrinter &device = Printer().device();
    if (cause == QLatin1String("none")) {
        device.setOutputFileName(QString());
        device.setOutputFormat(QPrinter::PdfFormat);
    } else if (cause == QLatin1String("unwritable")) {
        device.setOutputFileName(QStringLiteral("/nonexistent/listing.pdf"));
    } else {
        device.setOutputFileName(fx->workPath(QStringLiteral("other.pdf")));
        Printer().BeginDoc();
    }

    QTest::keyClick(Form1, Qt::Key_P, DirectPrint);
    QCOMPARE(fx->dialogs.texts(), QStringList{error});
    QCOMPARE(fx->dialogs.messages.first().kind, MsgKind::Error);
    QVERIFY(!QFile::exists(pdf));

    // Once the cause is gone the next Print works: the failure left neither
    // the channel open nor the printer stuck.
    if (cause == QLatin1String("busy")) {
        QVERIFY(Printer().Printing());
        Printer().EndDoc();
    }
    device.setOutputFileName(pdf);
    QTest::keyClick(Form1, Qt::Key_P, DirectPrint);
    QCOMPARE(fx->dialogs.messages.size(), 1);
    QCOMPARE(printedLines(pdf), QStringList{QStringLiteral("000 first line")});
}

void TestPrint::failedWriteStillEndsTheJob()
{
    const int perPage = linesPerPage();
    QStringList document;
    for (int i = 0; i < 3 * perPage; ++i)
        document << QStringLiteral("row %1").arg(i);
    openDocument(document);
    // The job is stopped while the printer works on the first page.
    QObject during; // no stray timer outlives the test
    QTimer::singleShot(0, &during, [] { Printer().Abort(); });
    print();

    QCOMPARE(fx->dialogs.texts(), QStringList{QStringLiteral("The print job was stopped.")});
    QVERIFY(!Printer().Printing());
    // What was written before the failure is printed.
    const QStringList first = printedLines(pdf);
    QCOMPARE(first.size(), perPage);
    QCOMPARE(first.last(),
             QStringLiteral("%1 row %2").arg(TForm1::ListingLabel(perPage - 1)).arg(perPage - 1));

    // The channel is closed: the next Print prints the whole listing.
    print();
    QCOMPARE(fx->dialogs.messages.size(), 1);
    QCOMPARE(printedLines(pdf).size(), 3 * perPage);
}

void TestPrint::printWhilePrintingIsIgnored_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("toolbar") << "toolbar";
    QTest::newRow("Ctrl+Shift+P") << "key";
}

void TestPrint::printWhilePrintingIsIgnored()
{
    QFETCH(QString, path);
    const int perPage = linesPerPage();
    const int n = 2 * perPage + 3;
    QStringList document;
    for (int i = 0; i < n; ++i)
        document << QStringLiteral("row %1").arg(i);
    RichEdit *listed = openDocument(document);
    TabSheet *listedPage = Form1->sheetAt(Form1->docCount() - 1);
    // Another document is active when the second Print comes: it must not
    // end up in, or replace, the listing in progress.
    RichEdit *other = openDocument({QStringLiteral("other document")});
    TabSheet *otherPage = Form1->sheetAt(Form1->docCount() - 1);
    otherPage->setCaption(QStringLiteral("Other.java"));
    Form1->PageControl1->setActivePage(listedPage);

    bool duringJob = false;
    QObject during; // no stray timer outlives the test
    QTimer::singleShot(0, &during, [&] {
        duringJob = Printer().Printing();
        Form1->PageControl1->setActivePage(otherPage);
        if (path == QLatin1String("key"))
            QTest::keyClick(Form1, Qt::Key_P, DirectPrint);
        else
            clickPrintButton();
        // Nor does an edit while the listing prints tear it.
        other->setPlainText(QStringLiteral("changed"));
        listed->setPlainText(QStringLiteral("changed"));
    });
    print();

    QVERIFY(duringJob);
    QCOMPARE(fx->dialogs.printDialogsShown, 1);
    QVERIFY(fx->dialogs.messages.isEmpty());
    QCOMPARE(Printer().device().docName(), QStringLiteral("Untitled"));
    const QList<QList<Word>> lines = wordLines(readPdf(pdf));
    QCOMPARE(lines.size(), n);
    for (int i = 0; i < n; ++i)
        QCOMPARE(lines[i].last().text, QString::number(i));
}

void TestPrint::stoppedPrintLeavesNoFile()
{
    const int perPage = linesPerPage();
    const int n = 3 * perPage;
    QStringList document;
    for (int i = 0; i < n; ++i)
        document << QStringLiteral("row\t%1").arg(i);
    RichEdit *e = openDocument(document);
    const QString before = e->toPlainText();
    // The listing of an earlier print is there; a stopped one takes its place
    // with nothing rather than with part of a listing.
    QTest::keyClick(Form1, Qt::Key_P, DirectPrint);
    QVERIFY(QFile::exists(pdf));
    BusyWork::setSliceMs(0); // a step after every line
    const auto slice = qScopeGuard([] { BusyWork::setSliceMs(BusyWork::SliceMs); });
    bool duringJob = false;
    QObject during; // no stray timer outlives the test
    QTimer::singleShot(0, &during, [&] {
        duringJob = Printer().Printing();
        // A key typed meanwhile is dropped; Esc stops.
        QTest::keyClick(e, Qt::Key_X);
        QTest::keyClick(Form1, Qt::Key_Escape);
    });
    print();

    QVERIFY(duringJob);
    QVERIFY(!Printer().Printing());
    QVERIFY(!QFile::exists(pdf));
    QCOMPARE(e->toPlainText(), before);
    QVERIFY(fx->dialogs.messages.isEmpty());
    QCOMPARE(Form1->StatusBar1->panelNote(1),
             QStringLiteral("Printing Untitled stopped: nothing was printed"));

    // Printed in slices to its end, the listing is whole.
    print();
    const QList<QList<Word>> lines = wordLines(readPdf(pdf));
    QCOMPARE(lines.size(), n);
    for (int i = 0; i < n; ++i) {
        QCOMPARE(lines[i].first().text, TForm1::ListingLabel(i));
        QCOMPARE(lines[i].last().text, QString::number(i));
    }
    QVERIFY(fx->dialogs.messages.isEmpty());
}

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
