// Dispatch by exact name, the bridge's refusal texts, the two entry kinds and the window commands.
#include "core/commands.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace varno;
using core::Json;

class FakeWindow : public shell::Window {
public:
    int minimized = 0;
    bool maximized = false;
    bool closed = false;
    bool fail_query = false;
    std::expected<void, std::string> minimize() override { return ++minimized, std::expected<void, std::string>{}; }
    std::expected<void, std::string> maximize() override { return maximized = true, std::expected<void, std::string>{}; }
    std::expected<void, std::string> unmaximize() override
    {
        return maximized = false, std::expected<void, std::string>{};
    }
    std::expected<bool, std::string> is_maximized() override
    {
        if (fail_query)
            return std::unexpected(std::string("no window"));
        return maximized;
    }
    std::expected<void, std::string> close() override { return closed = true, std::expected<void, std::string>{}; }
    std::expected<void, std::string> start_dragging() override { return {}; }
};

struct Answer {
    bool ok;
    std::string text;
};

struct Bridge {
    std::shared_ptr<shell::ManagedState> managed = std::make_shared<shell::ManagedState>();
    std::shared_ptr<runtime::Runtime> runtime = runtime::Runtime::create();
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();

    // Calls the handler as the shell does; an unknown name is refused with the shell's own text.
    Answer call(const shell::InvokeHandler& handler, std::string name, Json args)
    {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        shell::Invoke invoke{std::move(name), std::move(args), window,
            shell::AppHandle([](std::string_view, std::string) { return std::expected<void, std::string>{}; },
                managed, runtime),
            shell::Responder([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); })};
        if (!handler(invoke))
            invoke.responder.reject(shell::command_not_found(invoke.name));
        return future.get();
    }
};

// A command table with test entries that echo their arguments, one of each kind.
shell::InvokeHandler echo_table()
{
    auto echo = [](core::CommandContext& context) {
        Json joined = Json::array();
        for (auto& arg : context.args)
            joined.push_back(arg);
        return core::ok_result({{"args", joined}});
    };
    return core::make_command_table({
        {"login", core::EntryKind::Asynchronous, core::NeedsState::No, {"username", "password"}, echo},
        {"download_game", core::EntryKind::Synchronous, core::NeedsState::No, {"slug"}, echo},
    });
}

TEST(CommandTable, UnknownNamesAreRefusedByTheShellWithTheNameAsSent)
{
    Bridge bridge;
    auto table = echo_table();
    for (std::string name : {"Login", "login ", "minimize_window", "", "download_gam"}) {
        Answer answer = bridge.call(table, name, Json::object());
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_EQ(answer.text, "Command " + name + " not found");
    }
}

TEST(CommandTable, RefusesMissingAndMistypedTextArguments)
{
    struct Case {
        Json args;
        std::string refusal;
    };
    const std::string missing_slug
        = "invalid args `slug` for command `download_game`: command download_game missing required key slug";
    const std::vector<Case> cases = {
        {Json::object(), missing_slug},
        {nullptr, missing_slug},
        {Json::array({"abc"}), missing_slug},
        {{{"Slug", "abc"}}, missing_slug},
        {{{"slug", 5}}, "invalid args `slug` for command `download_game`: invalid type: integer `5`, expected a string"},
        {{{"slug", -7}}, "invalid args `slug` for command `download_game`: invalid type: integer `-7`, expected a string"},
        {{{"slug", nullptr}}, "invalid args `slug` for command `download_game`: invalid type: null, expected a string"},
        {{{"slug", true}}, "invalid args `slug` for command `download_game`: invalid type: boolean `true`, expected a string"},
        {{{"slug", 1.5}}, "invalid args `slug` for command `download_game`: invalid type: floating point `1.5`, expected a string"},
        {{{"slug", Json::array()}}, "invalid args `slug` for command `download_game`: invalid type: sequence, expected a string"},
        {{{"slug", Json::object()}}, "invalid args `slug` for command `download_game`: invalid type: map, expected a string"},
    };
    Bridge bridge;
    auto table = echo_table();
    for (const auto& c : cases) {
        Answer answer = bridge.call(table, "download_game", c.args);
        EXPECT_FALSE(answer.ok) << c.args.dump();
        EXPECT_EQ(answer.text, c.refusal) << c.args.dump();
    }
}

TEST(CommandTable, AsynchronousEntriesTakeArgumentsInTableOrder)
{
    Bridge bridge;
    auto table = echo_table();
    Answer refused = bridge.call(table, "login", {{"username", 1}, {"password", 5}});
    EXPECT_EQ(refused.text, "invalid args `username` for command `login`: invalid type: integer `1`, expected a string");
    Answer mistyped = bridge.call(table, "login", {{"username", "jatekos"}, {"password", 5}});
    EXPECT_EQ(mistyped.text, "invalid args `password` for command `login`: invalid type: integer `5`, expected a string");

    Answer accepted = bridge.call(table, "login", {{"password", "titok \"x\""}, {"username", ""}, {"extra", 1}});
    EXPECT_TRUE(accepted.ok);
    EXPECT_EQ(accepted.text, R"({"args":["","titok \"x\""],"ok":true})");
}

TEST(CommandTable, ResultsAreCompactWithSortedKeys)
{
    EXPECT_EQ(core::answer_text(core::error_result("Már folyamatban van egy művelet.")),
        R"({"error":"Már folyamatban van egy művelet.","ok":false})");
    EXPECT_EQ(core::answer_text(core::ok_result()), R"({"ok":true})");
    EXPECT_EQ(core::answer_text(core::ok_result({{"zeta", 1}, {"alpha", {{"b", 2}, {"a", "x\ny"}}}})),
        R"({"alpha":{"a":"x\ny","b":2},"ok":true,"zeta":1})");
}

TEST(WindowCommands, AnswerNullAndActOnTheCallingWindow)
{
    Bridge bridge;
    auto table = core::make_command_table(core::window_commands());

    EXPECT_EQ(bridge.call(table, "minimize_window", {{"ignored", 1}}).text, "null");
    EXPECT_EQ(bridge.window->minimized, 1);

    EXPECT_EQ(bridge.call(table, "toggle_maximize", Json::object()).text, "null");
    EXPECT_TRUE(bridge.window->maximized);
    EXPECT_EQ(bridge.call(table, "toggle_maximize", Json::object()).text, "null");
    EXPECT_FALSE(bridge.window->maximized);

    // When the window cannot say whether it is maximised, it is maximised.
    bridge.window->fail_query = true;
    bridge.call(table, "toggle_maximize", Json::object());
    EXPECT_TRUE(bridge.window->maximized);

    Answer closed = bridge.call(table, "close_window", nullptr);
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.text, "null");
    EXPECT_TRUE(bridge.window->closed);
}

} // namespace
