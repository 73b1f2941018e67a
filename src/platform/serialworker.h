#pragma once
// One thread of its own that runs jobs one after another, in the order they
// were posted: file work that must not hold up the interface thread. A job
// touches no widget; it hands what it found back through a queued call
// (QMetaObject::invokeMethod with a context object on the interface thread).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SerialWorker {
public:
    SerialWorker();
    // Runs every job still queued, then ends the thread.
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    void post(std::function<void()> job);
    // Waits until every job posted so far has run.
    void waitIdle();

private:
    void run();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};
