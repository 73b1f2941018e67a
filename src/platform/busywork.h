#pragma once
// Long work done in the window's own thread, in steps. Once it has run for
// half a second it shows a busy cursor and its progress in a status panel;
// between steps the windows paint, input from the keyboard and the mouse
// waits, and a window asked to close is closed once the work is done.
// Work that can be stopped takes Esc instead: the key stops it, and every
// other key and click meanwhile is dropped, so that nothing can change
// what the work works on.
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
    enum class Stop { No, ByEsc };
    BusyWork(QLabel *panel, const QString &what, Stop stop = Stop::No);
    ~BusyWork() override;
    BusyWork(const BusyWork &) = delete;
    BusyWork &operator=(const BusyWork &) = delete;

    // One step done; percent: how much of the work is done by now.
    void step(int percent);
    bool shown() const { return m_shown; }
    // Work that steps when a slice is due: true once SliceMs have passed
    // since the work began or since the last step ended.
    bool due() const { return m_slice.elapsed() >= s_sliceMs; }
    // Esc was pressed during a step of work that can be stopped.
    bool stopped() const { return m_stopped; }

    // The slice's length; tests shorten it to step small work.
    static void setSliceMs(int ms) { s_sliceMs = ms; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QLabel> m_panel;
    QString m_what;
    QString m_oldText;
    QElapsedTimer m_clock;
    QElapsedTimer m_slice;
    bool m_stoppable = false;
    bool m_stopped = false;
    bool m_shown = false;
    static inline int s_sliceMs = SliceMs;
    QList<QPointer<QWidget>> m_closeAsked;
};

// Fills the editor from the file (RichEditLines::LoadFromFile); a load long
// enough to go in in pieces is BusyWork "Loading NAME" on the panel, the
// file read and decoded on another thread while the window paints.
void LoadShowingProgress(RichEdit *editor, const QString &path, QLabel *panel);
