// The async runtime: a worker pool for command bodies and long tasks, and a separate blocking pool for
// work that waits on files, archives or processes. Both pools grow on demand and let idle threads go,
// so a task that blocks (an HTTP call is a blocking libcurl call) never starves another.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

namespace varno::runtime {

class ThreadPool;

class Runtime {
public:
    static std::shared_ptr<Runtime> create();
    ~Runtime();

    // Runs `task` on a worker thread. Nothing waits for it; an exception escaping it is dropped with
    // the task, as a detached task's failure would be.
    void spawn(std::function<void()> task);

    // Runs `step` on the blocking pool. A step that throws gives the text
    // "task {id} panicked with message \"{what}\"" instead of a value.
    template<class Step>
    auto spawn_blocking(Step step) -> std::future<std::expected<std::invoke_result_t<Step>, std::string>>
    {
        using Value = std::invoke_result_t<Step>;
        auto promise = std::make_shared<std::promise<std::expected<Value, std::string>>>();
        auto future = promise->get_future();
        std::uint64_t id = next_task_id();
        run_blocking([promise, id, step = std::move(step)]() mutable {
            try {
                if constexpr (std::is_void_v<Value>) {
                    step();
                    promise->set_value({});
                } else {
                    promise->set_value(step());
                }
            } catch (...) {
                promise->set_value(std::unexpected(panic_text(id, std::current_exception())));
            }
        });
        return future;
    }

    static std::string panic_text(std::uint64_t id, std::exception_ptr error);

private:
    Runtime();
    void run_blocking(std::function<void()> job);
    static std::uint64_t next_task_id();

    std::unique_ptr<ThreadPool> workers_;
    std::unique_ptr<ThreadPool> blocking_;
};

} // namespace varno::runtime
