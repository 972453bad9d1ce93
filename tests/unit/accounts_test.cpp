// The account commands against a loopback server: every answer text of the commands, the reading rules
// of the server's answers, and what each command does to the session.
#include "server/accounts.hpp"

#include "core/commands.hpp"
#include "server/exchange.hpp"
#include "support/loopback_server.hpp"
#include "support/server_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varno;
using test::http_answer;
using test::LoopbackServer;

std::string plain(int status, std::string_view body)
{
    return http_answer(status, status == 200 ? "OK" : "Whatever", {}, body);
}

nlohmann::json opened_body(const core::Settings& settings, const test::ReceivedRequest& request)
{
    return *server::decrypt_response(settings, "1", request.header("X-Varno-Timestamp").value_or(""), request.body);
}

struct Exchange {
    std::string answer;    // raw HTTP answer of the server
    std::string expected;  // the command's answer text
};

TEST(Login, AnswersAndReadingRules)
{
    const std::vector<Exchange> cases = {
        {plain(200, "{}"), R"({"invite_code":null,"invited_count":0,"invited_users":[],"ok":true,"username":"typed"})"},
        {plain(200, R"({"access_token":"t1","username":"Server","invite_code":"ABC","invited_count":2,"invited_users":[{"username":"b","last_login":null},3]})"),
            R"({"invite_code":"ABC","invited_count":2,"invited_users":[{"last_login":null,"username":"b"},3],"ok":true,"username":"Server"})"},
        {plain(200, R"({"invited_count":3.5})"), R"({"invite_code":null,"invited_count":0,"invited_users":[],"ok":true,"username":"typed"})"},
        {plain(200, R"({"invited_count":"5"})"), R"({"invite_code":null,"invited_count":0,"invited_users":[],"ok":true,"username":"typed"})"},
        {plain(200, R"({"invited_count":9223372036854775808})"), R"({"invite_code":null,"invited_count":0,"invited_users":[],"ok":true,"username":"typed"})"},
        {plain(200, R"({"invited_count":1e2})"), R"({"invite_code":null,"invited_count":0,"invited_users":[],"ok":true,"username":"typed"})"},
        {plain(200, R"({"invited_count":-3})"), R"({"invite_code":null,"invited_count":-3,"invited_users":[],"ok":true,"username":"typed"})"},
        {plain(200, R"({"invited_count":9223372036854775807,"username":5,"invite_code":null,"invited_users":{}})"),
            R"({"invite_code":null,"invited_count":9223372036854775807,"invited_users":[],"ok":true,"username":"typed"})"},
        {plain(200, R"([{"username":"x"}])"), R"({"invite_code":null,"invited_count":0,"invited_users":[],"ok":true,"username":"typed"})"},
        {plain(401, R"({"detail":"Rossz jelszó"})"), R"({"error":"Rossz jelszó","ok":false})"},
        {plain(401, R"({"detail":""})"), R"({"error":"","ok":false})"},
        {plain(401, R"({"detail":5})"), R"({"error":"Hibás felhasználónév vagy jelszó","ok":false})"},
        {plain(401, R"(["detail"])"), R"({"error":"Hibás felhasználónév vagy jelszó","ok":false})"},
        {plain(201, R"({"access_token":"x"})"), R"({"error":"Hibás felhasználónév vagy jelszó","ok":false})"},
        {plain(401, "Unauthorized"), R"({"error":"JSON válasz hiba: expected value at line 1 column 1","ok":false})"},
    };
    for (const auto& c : cases) {
        LoopbackServer server;
        auto state = test::server_state(server.base());
        server.answer(c.answer);
        auto result = server::login_task(*state, "typed", "secret");
        EXPECT_EQ(core::answer_text(result), c.expected) << c.answer;
    }
}

TEST(Login, SessionIsReplacedOnlyBySuccessAndCarriedByLaterRequests)
{
    LoopbackServer server;
    auto state = test::server_state(server.base());
    server.answer(plain(200, "{}"));
    server.answer(plain(200, "{}"));
    server.answer(plain(200, R"({"access_token":"T","username":"Anna","invite_code":"K1","invited_count":1,"invited_users":["x"]})"));
    server.answer(plain(401, R"({"detail":"no"})"));
    server.answer(plain(200, "{}"));

    // Before any login the request goes without Authorization; a login without a token stores "".
    server::login_task(*state, "first", "p1");
    EXPECT_EQ(state->session.value.access_token, "");
    EXPECT_EQ(state->session.value.username, "first");
    server::login_task(*state, "first", "p1");
    server::login_task(*state, "anna", "p2");
    server::login_task(*state, "mallory", "p3");  // refused: Anna stays signed in
    {
        const core::Session& session = state->session.value;
        EXPECT_EQ(session.access_token, "T");
        EXPECT_EQ(session.username, "Anna");
        EXPECT_EQ(session.invite_code, "K1");
        EXPECT_EQ(session.invited_count, 1);
        EXPECT_EQ(session.invited_users, std::vector<nlohmann::json>{"x"});
    }
    server::login_task(*state, "anna", "p2");

    auto received = server.received();
    ASSERT_EQ(received.size(), 5u);
    EXPECT_FALSE(received[0].header("Authorization"));
    EXPECT_EQ(received[1].header("Authorization"), "Bearer ");
    EXPECT_EQ(received[4].header("Authorization"), "Bearer T");
    EXPECT_EQ(received[0].target, "/auth/login");
    EXPECT_EQ(opened_body(state->settings, received[0]).dump(), R"({"password":"p1","username":"first"})");

    // logout empties everything, twice in a row, and sends nothing.
    EXPECT_EQ(server::logout(*state), nullptr);
    EXPECT_EQ(server::logout(*state), nullptr);
    const core::Session& session = state->session.value;
    EXPECT_FALSE(session.access_token || session.username || session.invite_code);
    EXPECT_EQ(session.invited_count, 0);
    EXPECT_TRUE(session.invited_users.empty());
    EXPECT_EQ(server.received().size(), 5u);
}

TEST(Register, OnlyCreatedSucceeds)
{
    const std::vector<Exchange> cases = {
        {plain(201, "{}"), R"({"message":"Fiók létrehozva. Most már beléphetsz.","ok":true})"},
        {plain(201, "not read"), R"({"error":"JSON válasz hiba: expected ident at line 1 column 2","ok":false})"},
        {plain(200, "{}"), R"({"error":"Hiba a regisztrációnál","ok":false})"},
        {plain(400, R"({"detail":"Érvénytelen meghívó"})"), R"({"error":"Érvénytelen meghívó","ok":false})"},
        {plain(400, R"({"detail":null})"), R"({"error":"Hiba a regisztrációnál","ok":false})"},
    };
    for (const auto& c : cases) {
        LoopbackServer server;
        auto state = test::server_state(server.base());
        server.answer(c.answer);
        auto result = server::register_task(*state, "u", "e@x.hu", "p", "INV");
        EXPECT_EQ(core::answer_text(result), c.expected) << c.answer;
        auto received = server.received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].target, "/auth/register");
        EXPECT_EQ(opened_body(state->settings, received[0]).dump(),
            R"({"email":"e@x.hu","invite_code":"INV","password":"p","username":"u"})");
        EXPECT_FALSE(state->session.value.access_token);
    }
}

TEST(ChangePassword, MessageOrDefaults)
{
    const std::vector<Exchange> cases = {
        {plain(200, R"({"message":"Kész"})"), R"({"message":"Kész","ok":true})"},
        {plain(200, "{}"), R"({"message":"Jelszó sikeresen módosítva.","ok":true})"},
        {plain(200, "[]"), R"({"message":"Jelszó sikeresen módosítva.","ok":true})"},
        {plain(200, R"({"message":1})"), R"({"message":"Jelszó sikeresen módosítva.","ok":true})"},
        {plain(201, R"({"message":"Kész"})"), R"({"error":"Hiba a jelszó módosításakor.","ok":false})"},
        {plain(401, R"({"detail":"Hibás jelenlegi jelszó"})"), R"({"error":"Hibás jelenlegi jelszó","ok":false})"},
    };
    for (const auto& c : cases) {
        LoopbackServer server;
        auto state = test::server_state(server.base());
        state->session.value.access_token = "tok";
        server.answer(c.answer);
        auto result = server::change_password_task(*state, "old", "new");
        EXPECT_EQ(core::answer_text(result), c.expected) << c.answer;
        auto received = server.received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].target, "/auth/change-password");
        EXPECT_EQ(received[0].header("Authorization"), "Bearer tok");
        EXPECT_EQ(opened_body(state->settings, received[0]).dump(), R"({"current_password":"old","new_password":"new"})");
        EXPECT_EQ(state->session.value.access_token, "tok");
    }
}

TEST(FetchInvites, RefreshesTheInviteDataOfTheSession)
{
    struct Case {
        std::string answer;
        std::string expected;
        std::optional<std::string> code_after;
        std::int64_t count_after;
    };
    const std::vector<Case> cases = {
        {plain(200, R"({"invite_code":"NEW","invited_count":2,"invited_users":[{"username":"a"}]})"),
            R"({"invite_code":"NEW","invited_count":2,"invited_users":[{"username":"a"}],"ok":true})", "NEW", 2},
        {plain(200, "{}"), R"({"invite_code":"OLD","invited_count":0,"invited_users":[],"ok":true})", "OLD", 0},
        {plain(200, R"({"invite_code":7,"invited_count":"2"})"),
            R"({"invite_code":"OLD","invited_count":0,"invited_users":[],"ok":true})", "OLD", 0},
        {plain(200, R"([{"invite_code":"NEW"}])"), R"({"error":"Nem sikerült lekérni a meghívottakat.","ok":false})",
            "OLD", 5},
        {plain(404, R"({"detail":"nincs"})"), R"({"error":"Nem sikerült lekérni a meghívottakat.","ok":false})",
            "OLD", 5},
        {plain(200, ""), R"({"error":"JSON válasz hiba: EOF while parsing a value at line 1 column 0","ok":false})",
            "OLD", 5},
    };
    for (const auto& c : cases) {
        LoopbackServer server;
        auto state = test::server_state(server.base());
        state->session.value.invite_code = "OLD";
        state->session.value.invited_count = 5;
        server.answer(c.answer);
        auto result = server::fetch_invites_task(*state);
        EXPECT_EQ(core::answer_text(result), c.expected) << c.answer;
        EXPECT_EQ(state->session.value.invite_code, c.code_after) << c.answer;
        EXPECT_EQ(state->session.value.invited_count, c.count_after) << c.answer;
        auto received = server.received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, "GET");
        EXPECT_EQ(received[0].target, "/auth/invites");
        EXPECT_FALSE(received[0].header("Authorization"));
    }

    // An empty session keeps no code unless the answer gives one.
    LoopbackServer server;
    auto state = test::server_state(server.base());
    server.answer(plain(200, R"({"invited_count":1})"));
    EXPECT_EQ(core::answer_text(server::fetch_invites_task(*state)),
        R"({"invite_code":null,"invited_count":1,"invited_users":[],"ok":true})");
}

TEST(AccountCommands, EntriesAndTheirArguments)
{
    auto entries = server::account_commands();
    std::vector<std::string> described;
    for (const auto& entry : entries) {
        std::string line = std::string(entry.name)
            + (entry.kind == core::EntryKind::Asynchronous ? " async" : " sync");
        for (auto arg : entry.text_args)
            line += " " + std::string(arg);
        described.push_back(line);
    }
    EXPECT_EQ(described, (std::vector<std::string>{"login async username password",
                             "register async username email password inviteCode",
                             "change_password async currentPassword newPassword", "fetch_invites async",
                             "logout sync"}));
}

} // namespace
