// The runtime's blocking steps hand back values, and a throwing step becomes the panic text.
#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

namespace {

using varno::runtime::Runtime;

TEST(Runtime, BlockingStepsGiveTheirValueOrThePanicText)
{
    auto runtime = Runtime::create();
    EXPECT_EQ(runtime->spawn_blocking([] { return 42; }).get(), 42);
    EXPECT_TRUE(runtime->spawn_blocking([] {}).get().has_value());

    auto failed = runtime->spawn_blocking([]() -> int { throw std::runtime_error("disk \"full\""); }).get();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(std::regex_match(failed.error(), std::regex(R"(task \d+ panicked with message "disk "full"")")))
        << failed.error();
}

TEST(Runtime, SpawnedTasksRunConcurrentlyWithBlockingSteps)
{
    auto runtime = Runtime::create();
    std::promise<int> done;
    runtime->spawn([&] {
        // A worker waiting on the blocking pool must not stop the pool from running the step.
        auto value = runtime->spawn_blocking([] { return 7; }).get();
        done.set_value(value.value_or(-1));
    });
    EXPECT_EQ(done.get_future().get(), 7);
}

} // namespace
