// The one-job-at-a-time file worker.
#include "platform/zip/io_worker.hpp"

namespace varno::zip {

// m_thread is declared last in the class, so the mutex, condition and flags exist before run() can
// touch them.
IoWorker::IoWorker() : m_thread([this] { run(); }) {}

IoWorker::~IoWorker()
{
    {
        std::unique_lock lock(m_mutex);
        // run() tests m_stopping before m_job, so stopping without this wait could drop a job that
        // is not yet picked up.
        m_changed.wait(lock, [&] { return !m_busy; });
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void IoWorker::start(std::function<void()> job)
{
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_busy; });
        m_job = std::move(job);
        // Set here and not by the thread, so a wait() right after start() already blocks.
        m_busy = true;
    }
    m_changed.notify_all();
}

void IoWorker::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_busy; });
}

void IoWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || m_job; });
        if (m_stopping)
            return;
        auto job = std::move(m_job);
        // A moved-from std::function may still test as set, which would satisfy the wait above
        // again.
        m_job = nullptr;
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace varno::zip
