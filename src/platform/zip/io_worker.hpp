// A thread that runs one blocking file operation at a time beside its owner: the archive reader
// reads the next stretch while the current one is decoded, the writer writes the last full buffer
// while the next one fills. A job hands its result back through what it captures; the owner looks
// at it only after wait().
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace varno::zip {

class IoWorker {
public:
    IoWorker();
    ~IoWorker(); // waits for the current job
    IoWorker(const IoWorker&) = delete;
    IoWorker& operator=(const IoWorker&) = delete;

    // Waits for the previous job, then starts this one.
    void start(std::function<void()> job);
    // Returns once no job is running.
    void wait();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_busy { false };
    bool m_stopping { false };
    std::thread m_thread;
};

} // namespace varno::zip
