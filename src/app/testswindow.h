#pragma once
// The Tests window: runs the JUnit tests of a source tree in our test engine
// (testengine.jar, the JUnit Platform launcher) and shows them as they run:
// a tree of each class and test with its result and time, a bar green when
// all passed and red otherwise, and for the selected test its failure,
// expected and actual values, stack trace and output. A double-click on a
// failure shows its line in the source. The engine stays alive between runs
// of the window, in a process group of its own that Stop, closing the window
// and quitting end.
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// What a run of tests needs: the source root, the class path (the root, its
// libraries, JUnit), the classes to run, and notes for the user (sources
// that were left out); or why nothing can run.
struct TestTarget {
    QString root;
    QStringList classPath;
    QStringList classes;
    QStringList notes;
    QString problem;
};

// Whether a class path has JUnit on it (a jar whose name begins with "junit").
bool HasJUnit(const QStringList &classPath);
// Whether a source holds tests: it uses JUnit and marks a method as a test
// (@Test, @ParameterizedTest, @RepeatedTest, @TestFactory, @TestTemplate).
bool HoldsTests(const QString &source);
// The tests to run for a source: its own class when it holds tests, else
// every compiled test class under its source root (sources whose class file
// is missing or older are named in the notes instead).
TestTarget TestTargetFor(const QString &sourcePath, const QString &source);

// The engine process and its line protocol (see docs/protocol.md). Every
// event line begins with a token this run gave the engine; any other line is
// something a test wrote straight to the process's output.
class TestEngine : public QObject {
    Q_OBJECT
public:
    // Time the engine's process group gets after SIGTERM before SIGKILL.
    static constexpr int StopGraceMs = 1000;

    explicit TestEngine(QObject *parent = nullptr);
    ~TestEngine() override;

    // Starts `java ... -jar jar` in the folder, in a process group of its own
    // that ends with Tarn; false with the reason when it cannot start.
    bool start(const QString &java, const QString &jar, const QString &folder, QString *error);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    void send(const QJsonObject &request);
    // Ends the whole process group: SIGTERM, then SIGKILL after StopGraceMs.
    // Returns when the engine has ended.
    void stop();
    qint64 processId() const { return m_process.processId(); }
    QString java() const { return m_java; }
    QString folder() const { return m_folder; }

signals:
    void event(const QJsonObject &e);
    void stray(const QString &text);
    // The process ended without stop(); the text says how.
    void ended(const QString &how);

private:
    void readEvents();
    QProcess m_process;
    QByteArray m_token;
    QByteArray m_pending;
    QByteArray m_errorTail;
    QString m_java;
    QString m_folder;
    bool m_stopping = false;
};

class TestsWindow : public QWidget {
    Q_OBJECT
public:
    explicit TestsWindow(QWidget *owner);
    ~TestsWindow() override;

    // Shows the window and runs the target's tests (or shows its problem).
    void runTests(const TestTarget &target);
    // Starts the engine for the target's root ahead of a run, while the
    // compile goes on, and has it load JUnit; nothing is shown.
    void prepare(const TestTarget &target);
    void runAgain();
    void runFailedOnly();
    // Ends the running tests (and the engine with them) within a few seconds.
    void stop();
    bool isRunning() const { return m_running; }

    // Shows the source line of the item's failure; false when it has none.
    bool jumpTo(QTreeWidgetItem *item);
    QTreeWidgetItem *itemFor(const QString &uniqueId) const;
    // The item of the first test (or class) whose name is `name`.
    QTreeWidgetItem *findItem(const QString &name) const;
    // The file and line (from 1) a failure points at; empty when none.
    QString failurePath(QTreeWidgetItem *item, int *line) const;

    QTreeWidget *Tree;
    QLabel *Bar;
    QPlainTextEdit *Details;
    QPushButton *RunAgainButton;
    QPushButton *RunFailedButton;
    QPushButton *StopButton;

    int testCount() const { return m_tests; }
    int failedCount() const { return m_failed; }
    int skippedCount() const { return m_skipped; }
    int abortedCount() const { return m_aborted; }
    TestEngine *engine() { return &m_engine; }
    // The ids the last run asked for (empty: the classes of the target).
    QStringList lastIds() const { return m_ids; }

    // What the window knows of one test or class.
    struct Node {
        QString id, parent, name, className, method;
        bool test = false;
        QString status; // "", running, passed, failed, skipped, aborted
        qint64 ms = -1;
        QString message, type, expected, actual, reason;
        QStringList trace;
        QString frameClass, frameFile;
        int frameLine = 0;
        QString output;
        QTreeWidgetItem *item = nullptr;
    };
    const Node *node(const QString &id) const;

signals:
    // A run ended (all done, stopped, or the engine gone).
    void runFinished();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    // The main window this window belongs to (its owner).
    class TForm1 *mainWindow() const;
    void startRun(const QStringList &ids);
    // The engine for the root, started when none runs there; true when it
    // was running already.
    bool ensureEngine(const QString &root, QString *problem, bool *wasRunning = nullptr);
    void onEvent(const QJsonObject &e);
    void onEnded(const QString &how);
    void addNode(const QJsonObject &n);
    void finishNode(Node &n, const QString &status);
    void endRun(const QString &note);
    void showProblem(const QString &text);
    void updateItem(const Node &n);
    void updateBar();
    void showDetails();
    void place();
    QString runningTest() const;

    TestEngine m_engine;
    TestTarget m_target;
    QStringList m_ids;
    qint64 m_run = 0;
    bool m_running = false;
    bool m_placed = false;
    QHash<QString, Node> m_nodes;
    QHash<QTreeWidgetItem *, QString> m_itemIds;
    QStringList m_started; // tests that started and have not finished
    QString m_runOutput;   // output outside any test
    int m_tests = 0, m_failed = 0, m_skipped = 0, m_aborted = 0, m_planned = 0;
    qint64 m_totalMs = -1;
    QString m_endNote;
};
