#pragma once
// Long work done in the window's own thread, in steps. Once it has run for
// half a second it shows a busy cursor and its progress in a status panel;
// between steps the windows paint, input from the keyboard and the mouse
// waits, and a window asked to close is closed once the work is done.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class RichEdit;

class BusyWork : public QObject {
public:
    static constexpr int ShowAfterMs = 500;
    // How long a slice of work runs between two steps: short enough that
    // the window paints in time, long enough that the steps cost little.
    static constexpr int SliceMs = 20;

    // what: the work in words ("Loading Big.java"); the panel shows
    // "what: N%" while the work is shown, and its old text again after.
    BusyWork(QLabel *panel, const QString &what);
    ~BusyWork() override;
    BusyWork(const BusyWork &) = delete;
    BusyWork &operator=(const BusyWork &) = delete;

    // One step done; percent: how much of the work is done by now.
    void step(int percent);
    bool shown() const { return m_shown; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QLabel> m_panel;
    QString m_what;
    QString m_oldText;
    QElapsedTimer m_clock;
    bool m_shown = false;
    QList<QPointer<QWidget>> m_closeAsked;
};

// Fills the editor from the file (RichEditLines::LoadFromFile); a load long
// enough to go in in pieces is BusyWork "Loading NAME" on the panel, the
// file read and decoded on another thread while the window paints.
void LoadShowingProgress(RichEdit *editor, const QString &path, QLabel *panel);
