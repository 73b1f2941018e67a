#pragma once
// Runs a function on an event posted below the priority of repaints, so that
// it runs once the repaints already due are done: work that may take a
// moment (the search for a far bracket) never holds up what a key shows.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <functional>

class AfterRepaints : public QObject {
public:
    AfterRepaints(QObject *parent, std::function<void()> run)
        : QObject(parent), m_run(std::move(run))
    {
    }
    void post()
    {
        QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority - 1);
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        m_run();
        return true;
    }

private:
    std::function<void()> m_run;
};
