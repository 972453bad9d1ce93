// Elastic thread pools behind the runtime. A job is handed to an idle thread when there is one and to
// a new thread otherwise; a thread that stays idle for a while ends. Threads are detached: the process
// may end with tasks still running, exactly as closing the window cuts a download off.
#include "platform/runtime.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace varno::runtime {

class ThreadPool {
public:
    explicit ThreadPool(std::chrono::seconds idle_limit)
        : shared_(std::make_shared<Shared>())
    {
        shared_->idle_limit = idle_limit;
    }

    void submit(std::function<void()> job)
    {
        std::unique_lock lock(shared_->mutex);
        shared_->jobs.push_back(std::move(job));
        if (shared_->idle > 0) {
            shared_->wake.notify_one();
            return;
        }
        lock.unlock();
        std::thread([shared = shared_] { run(*shared); }).detach();
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        std::size_t idle = 0;
        std::chrono::seconds idle_limit{};
    };

    static void run(Shared& shared)
    {
        std::unique_lock lock(shared.mutex);
        for (;;) {
            if (shared.jobs.empty()) {
                ++shared.idle;
                bool woke = shared.wake.wait_for(lock, shared.idle_limit, [&] { return !shared.jobs.empty(); });
                --shared.idle;
                if (!woke)
                    return;
            }
            auto job = std::move(shared.jobs.front());
            shared.jobs.pop_front();
            lock.unlock();
            try {
                job();
            } catch (...) {
                // A detached task has nobody to report to.
            }
            job = nullptr;
            lock.lock();
        }
    }

    std::shared_ptr<Shared> shared_;
};

Runtime::Runtime()
    : workers_(std::make_unique<ThreadPool>(std::chrono::seconds(30)))
    , blocking_(std::make_unique<ThreadPool>(std::chrono::seconds(10)))
{
}

Runtime::~Runtime() = default;

std::shared_ptr<Runtime> Runtime::create()
{
    return std::shared_ptr<Runtime>(new Runtime());
}

void Runtime::spawn(std::function<void()> task)
{
    workers_->submit(std::move(task));
}

void Runtime::run_blocking(std::function<void()> job)
{
    blocking_->submit(std::move(job));
}

std::uint64_t Runtime::next_task_id()
{
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

std::string Runtime::panic_text(std::uint64_t id, std::exception_ptr error)
{
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (const std::string& s) {
        what = s;
    } catch (const char* s) {
        what = s;
    } catch (...) {
    }
    return "task " + std::to_string(id) + " panicked with message \"" + what + "\"";
}

} // namespace varno::runtime
