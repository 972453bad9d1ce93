// fetch_games: the annotation of each game from a prepared installed store, the catalogue it leaves,
// and every refusal, with the server answering from a loopback port.
#include "server/catalogue.hpp"

#include "core/commands.hpp"
#include "support/loopback_server.hpp"
#include "support/server_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace varno;
using test::http_answer;
using test::LoopbackServer;
namespace fs = std::filesystem;

class FetchGames : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path()
            / ("varno_catalogue_" + std::to_string(::getpid()) + "_"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "present");
        fs::create_directories(root / "deleted");
        std::ofstream(root / "present" / "game.exe") << "MZ";
        state = test::server_state(server.base(), root);
        auto& games = state->installed.value.games;
        games["present"] = {"1.0.0", (root / "present").string(), "game.exe", std::nullopt};
        games["deleted"] = {"2.0", (root / "deleted").string(), "gone.exe", std::nullopt};
    }
    void TearDown() override { fs::remove_all(root); }

    std::string fetch(std::string_view raw_answer)
    {
        server.answer(std::string(raw_answer));
        return core::answer_text(server::fetch_games_task(*state));
    }

    std::vector<std::string> catalogue_slugs()
    {
        std::vector<std::string> slugs;
        for (const auto& [slug, record] : state->catalogue.value)
            slugs.push_back(slug + "=" + record.dump());
        std::sort(slugs.begin(), slugs.end());
        return slugs;
    }

    LoopbackServer server;
    fs::path root;
    std::shared_ptr<core::AppState> state;
};

std::string plain(int status, std::string_view body)
{
    return http_answer(status, "Any", {}, body);
}

TEST_F(FetchGames, AnnotatesEachGameFromTheInstalledStore)
{
    const std::string games = R"([
        {"slug":"present","version":"1.0.1","title":"Első","installed":"x"},
        {"slug":"present","version":"1.0.0"},
        {"slug":"deleted","version":"3.0"},
        {"slug":"fresh","version":"1.0","installed":true,"local_version":"9","update_available":true},
        {"slug":"present"},
        {"slug":"present","version":"1.0.0 "},
        "text", 5, {"version":"1"}])";
    std::string answer = fetch(plain(200, games));
    EXPECT_EQ(answer,
        "{\"games\":["
        R"({"installed":true,"local_version":"1.0.0","slug":"present","title":"Első","update_available":true,"version":"1.0.1"},)"
        R"({"installed":true,"local_version":"1.0.0","slug":"present","update_available":false,"version":"1.0.0"},)"
        R"({"installed":false,"local_version":"2.0","slug":"deleted","update_available":false,"version":"3.0"},)"
        R"({"installed":false,"local_version":null,"slug":"fresh","update_available":false,"version":"1.0"},)"
        R"({"installed":true,"local_version":"1.0.0","slug":"present","update_available":true},)"
        R"({"installed":true,"local_version":"1.0.0","slug":"present","update_available":true,"version":"1.0.0 "},)"
        R"("text",5,)"
        R"({"installed":false,"local_version":null,"update_available":false,"version":"1"})"
        "],\"ok\":true}");

    // The catalogue keeps each record exactly as received, the later of two with the same slug, and
    // non-objects under the empty slug.
    EXPECT_EQ(catalogue_slugs(), (std::vector<std::string>{R"(={"version":"1"})", R"(deleted={"slug":"deleted","version":"3.0"})",
                                     R"(fresh={"installed":true,"local_version":"9","slug":"fresh","update_available":true,"version":"1.0"})",
                                     R"(present={"slug":"present","version":"1.0.0 "})"}));
    // The store is only read.
    EXPECT_EQ(state->installed.value.games.size(), 2u);

    auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, "/games");
}

TEST_F(FetchGames, RefusalsLeaveThePreviousCatalogue)
{
    ASSERT_EQ(fetch(plain(200, R"([{"slug":"present","version":"1"}])")).substr(0, 10), "{\"games\":[");
    const auto before = catalogue_slugs();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {plain(200, R"({"detail":"Lejárt munkamenet"})"), R"({"error":"Lejárt munkamenet","ok":false})"},
        {plain(200, R"({"games":[]})"), R"({"error":"Hiba a lekérésnél","ok":false})"},
        {plain(401, R"({"detail":"Nincs bejelentkezve"})"), R"({"error":"Nincs bejelentkezve","ok":false})"},
        {plain(401, R"({"detail":""})"), R"({"error":"","ok":false})"},
        {plain(403, R"([{"slug":"x"}])"), R"({"error":"Hiba a lekérésnél","ok":false})"},
        {plain(500, R"({"detail":["x"]})"), R"({"error":"Hiba a lekérésnél","ok":false})"},
        {plain(200, "[1,"), R"({"error":"JSON válasz hiba: EOF while parsing a value at line 1 column 3","ok":false})"},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(fetch(raw), expected) << raw;
        EXPECT_EQ(catalogue_slugs(), before) << raw;
    }

    // A server that drops the connection: the HTTP client's text.
    EXPECT_EQ(fetch(""), R"({"error":"error sending request for url ()" + server.url("/games") + R"x()","ok":false})x");
    EXPECT_EQ(catalogue_slugs(), before);

    // An empty list replaces the catalogue with nothing.
    EXPECT_EQ(fetch(plain(200, "[]")), R"({"games":[],"ok":true})");
    EXPECT_TRUE(state->catalogue.value.empty());
}

TEST(CatalogueCommands, FetchGamesEntry)
{
    auto entries = server::catalogue_commands();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "fetch_games");
    EXPECT_EQ(entries[0].kind, core::EntryKind::Asynchronous);
    EXPECT_TRUE(entries[0].text_args.empty());
}

} // namespace
