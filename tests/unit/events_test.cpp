// Payload texts: key order, numbers vs strings, escaping; and that emission reaches the shell by name.
#include "core/events.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace varno;

TEST(EventPayloads, KeepDeclarationOrderAndJsonTypes)
{
    EXPECT_EQ(core::payload_text(core::ToastPayload{"Mentés kész.", "#22C55E"}),
        R"({"text":"Mentés kész.","color":"#22C55E"})");
    EXPECT_EQ(core::payload_text(core::TaskProgressPayload{"abc", 5, "Kapcsolódás..."}),
        R"({"slug":"abc","pct":5,"text":"Kapcsolódás..."})");
    EXPECT_EQ(core::payload_text(core::TaskProgressPayload{"z", 4294967295u, ""}),
        R"({"slug":"z","pct":4294967295,"text":""})");
    EXPECT_EQ(core::payload_text(core::TaskFinishedPayload{"abc", true, "Telepítés kész."}),
        R"({"slug":"abc","success":true,"msg":"Telepítés kész."})");
    EXPECT_EQ(core::payload_text(core::GameRunningStatePayload{"abc", false, ""}),
        R"({"slug":"abc","is_running":false,"status_label":""})");
    EXPECT_EQ(core::hide_task_progress_text("abc"), R"("abc")");
}

TEST(EventPayloads, EscapeOnlyWhatJsonRequires)
{
    EXPECT_EQ(core::payload_text(core::ToastPayload{"a \"b\"\nc\\d\t\x01/é", "#EF4444"}),
        R"({"text":"a \"b\"\nc\\d\t\u0001/é","color":"#EF4444"})");
    EXPECT_EQ(core::hide_task_progress_text("q\"s\\"), R"("q\"s\\")");
}

TEST(EventEmitters, SendTheirNameAndPayloadAndHandBackTheShellsResult)
{
    std::vector<std::pair<std::string, std::string>> sent;
    bool fail = false;
    shell::AppHandle app(
        [&](std::string_view name, std::string payload) -> std::expected<void, std::string> {
            if (fail)
                return std::unexpected(std::string("no web view"));
            sent.emplace_back(std::string(name), std::move(payload));
            return {};
        },
        std::make_shared<shell::ManagedState>(), runtime::Runtime::create());

    EXPECT_TRUE(core::emit_toast(app, {"t", "#FFFFFF"}));
    EXPECT_TRUE(core::emit_task_progress(app, {"s", 92, "Kicsomagolás..."}));
    EXPECT_TRUE(core::emit_task_finished(app, {"s", false, "Letöltési hiba: x"}));
    EXPECT_TRUE(core::emit_game_running_state(app, {"s", true, "Játék fut..."}));
    EXPECT_TRUE(core::emit_hide_task_progress(app, "s"));
    std::vector<std::string> names;
    for (auto& [name, payload] : sent)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"toast", "task-progress", "task-finished", "game-running-state",
                         "hide-task-progress"}));
    EXPECT_EQ(sent[4].second, R"("s")");

    fail = true;
    EXPECT_FALSE(core::emit_toast(app, {"t", "#FFFFFF"}));
}

} // namespace
