// Find Next running to the end without a match, and Replace All of every
// occurrence of the find text, through the dialogs' own buttons, beside a
// plain C++ scan, a plain C++ replace of every occurrence, and a bare
// QPlainTextEdit replacing the same occurrences in one edit block.
#include "benchutil.h"

#include "finddialog.h"

#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include <fstream>
#include <sstream>

using namespace bench;

namespace {

constexpr int Runs = 5;

std::vector<std::string> plainLines(const QString &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

void measureSize(int lines)
{
    const QString size = sizeName(lines);
    Windows w;
    const QString path = writeJava(w.workPath(QStringLiteral("Big.java")), lines);
    const std::vector<std::string> plain = plainLines(path);
    const std::string find = FindText.toStdString();
    const std::string replace = ReplaceText.toStdString();
    const std::string nowhere = NoMatchText.toStdString();

    // ---- Find Next to the end ----
    RichEdit *e = w.open(path);
    if (!e)
        return;
    // Only the press is timed: opening the dialog is not part of it.
    std::vector<double> presses;
    for (int run = 0; run < Runs; ++run) {
        Form1->Find1Click(Form1);
        Form1->findState().FindDialog1->setFindText(NoMatchText);
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        Form1->findState().FindDialog1->FindNextButton->click();
        presses.push_back(msSince(t));
    }
    const double ours = median(presses);
    if (w.dialogs.lastText != QLatin1String("No More Matches."))
        note(QStringLiteral("find: Find Next ended without its message"));
    volatile size_t found = 0;
    double floor = medianMs(Runs, [&] {
        size_t n = 0;
        for (const std::string &l : plain)
            n += l.find(nowhere) != std::string::npos;
        found = n;
    });
    row(QStringLiteral("Find Next to the end, no match"), size, ours, QStringLiteral("ms"), floor,
        QStringLiteral("10x"));

    // ---- Replace All ----
    std::vector<double> oursAll, bareAll, plainAll;
    int rewritten = 0;
    QString text;
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        text = QString::fromUtf8(f.readAll());
    }
    for (int run = 0; run < Runs; ++run) {
        Form1->closeAllDocuments();
        e = w.open(path);
        QApplication::processEvents();
        Form1->Replace1Click(Form1);
        Form1->findState().ReplaceDialog1->setFindText(FindText);
        Form1->findState().ReplaceDialog1->setReplaceText(ReplaceText);
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        Form1->findState().ReplaceDialog1->ReplaceAllButton->click();
        QApplication::processEvents();
        oursAll.push_back(msSince(t));
        rewritten = Form1->findState().ReplacedCount;

        // A bare editor replacing the same occurrences in one edit block.
        QPlainTextEdit bare;
        bare.resize(e->size());
        bare.setPlainText(text);
        bare.show();
        QApplication::processEvents();
        t.start();
        {
            QTextCursor c(bare.document());
            std::vector<int> places;
            c.beginEditBlock();
            for (QTextBlock b = bare.document()->firstBlock(); b.isValid(); b = b.next()) {
                const QString s = b.text();
                places.clear();
                for (qsizetype at = s.indexOf(FindText); at >= 0;
                     at = s.indexOf(FindText, at + FindText.size()))
                    places.push_back(int(at));
                // From the end of the line back, so the places found stay right.
                for (auto at = places.rbegin(); at != places.rend(); ++at) {
                    c.setPosition(b.position() + *at);
                    c.setPosition(b.position() + *at + int(FindText.size()),
                                  QTextCursor::KeepAnchor);
                    c.insertText(ReplaceText);
                }
            }
            c.endEditBlock();
        }
        QApplication::processEvents();
        bareAll.push_back(msSince(t));

        std::vector<std::string> copy = plain;
        t.start();
        for (std::string &l : copy) {
            for (size_t at = l.find(find); at != std::string::npos;
                 at = l.find(find, at + replace.size()))
                l.replace(at, find.size(), replace);
        }
        plainAll.push_back(msSince(t));
    }
    row(QStringLiteral("Replace All (%1 replaced)").arg(rewritten), size, median(oursAll),
        QStringLiteral("ms"), median(bareAll), QStringLiteral("1.3x"));
    row(QStringLiteral("Replace All beside plain C++ replace of every match"), size,
        median(oursAll), QStringLiteral("ms"), median(plainAll));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    for (int lines : {10000, 100000})
        measureSize(lines);
    return 0;
}
