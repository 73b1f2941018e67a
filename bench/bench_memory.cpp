// Peak memory: each case runs in a child process of its own (this program
// again, with the case named on its command line), and the parent reads the
// child's peak resident size. Our main window with one 100,000-line document,
// with ten 10,000-line documents and with a 50 MB file, each beside a bare
// program holding the same text in QPlainTextEdits.
#include "benchutil.h"

#include <QTabWidget>

using namespace bench;

namespace {

void settle()
{
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

// The children.
int ours(const QStringList &paths)
{
    Windows w;
    for (const QString &p : paths)
        w.open(p);
    settle();
    std::printf("PEAK %.1f\n", peakMB());
    return Form1->docCount() == paths.size() ? 0 : 1;
}

int bare(const QStringList &paths)
{
    QTabWidget tabs;
    tabs.resize(800, 600);
    for (const QString &p : paths) {
        auto *e = new QPlainTextEdit;
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        e->setPlainText(QString::fromUtf8(f.readAll()));
        tabs.addTab(e, p);
    }
    tabs.show();
    settle();
    // Each document shown once, as opening one shows its page: the first
    // showing of an editor with its text lays out every paragraph.
    for (int i = tabs.count() - 1; i >= 0; --i) {
        tabs.setCurrentIndex(i);
        settle();
    }
    std::printf("PEAK %.1f\n", peakMB());
    return 0;
}

// One case: our program and the bare one, each in a child.
void memoryRow(const QString &work, const QString &size, const QStringList &paths,
               const QString &target)
{
    const QStringList a = QStringList{QStringLiteral("--ours")} + paths;
    const QStringList b = QStringList{QStringLiteral("--bare")} + paths;
    row(work, size, childPeakMB(a), QStringLiteral("MB"), childPeakMB(b), target);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.value(1) == QLatin1String("--ours"))
        return ours(args.mid(2));
    if (args.value(1) == QLatin1String("--bare"))
        return bare(args.mid(2));

    QTemporaryDir dir;
    const QString one = writeJava(dir.filePath(QStringLiteral("Big.java")), 100000);
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << writeJava(dir.filePath(QStringLiteral("Doc%1.java").arg(i)), 10000);
    const QString huge = writeJava(dir.filePath(QStringLiteral("Huge.java")), 850000, true);

    memoryRow(QStringLiteral("peak memory, one document"), sizeName(100000), {one},
              QStringLiteral("1.1x"));
    memoryRow(QStringLiteral("peak memory, ten documents"), sizeName(10000), ten,
              QStringLiteral("1.1x"));
    memoryRow(QStringLiteral("50 MB file: peak memory"), QStringLiteral("50 MB"), {huge},
              QStringLiteral("1.2x"));
    return 0;
}
