// The store's file: its exact text form, its strict reading, the start-up load and the operations.
#include "core/installed_store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace varno::core;
namespace fs = std::filesystem;

class TempRoot : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override
    {
        root = fs::temp_directory_path()
            / ("varno-store-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    static std::string read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void write(const fs::path& file, std::string_view text)
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
};

TEST(InstalledStoreText, EmptyStoreIsTwoCharacters)
{
    EXPECT_EQ(installed_games_text({}), "{}");
}

TEST(InstalledStoreText, OneEntryIsSixLinesWithNullOrEmptySavePath)
{
    InstalledGames store;
    store.games["abc"] = {"1.2.0", "C:/VarnoGames\\abc", "bin/game.exe", std::nullopt};
    EXPECT_EQ(installed_games_text(store),
        "{\n"
        "  \"abc\": {\n"
        "    \"version\": \"1.2.0\",\n"
        "    \"install_dir\": \"C:/VarnoGames\\\\abc\",\n"
        "    \"executable_path\": \"bin/game.exe\",\n"
        "    \"save_file_path\": null\n"
        "  }\n"
        "}");

    store.games["abc"].save_file_path = "";
    EXPECT_NE(installed_games_text(store).find("    \"save_file_path\": \"\"\n  }\n}"), std::string::npos);
}

TEST(InstalledStoreText, TwoEntriesAreSeparatedByCommaAndLineFeed)
{
    InstalledGames store;
    store.games["a"] = {"1", "d", "e", "s"};
    store.games["b"] = {"2", "d", "e", std::nullopt};
    std::string text = installed_games_text(store);
    EXPECT_NE(text.find("  },\n  \""), std::string::npos);
    EXPECT_TRUE(text.starts_with("{\n  \""));
    EXPECT_TRUE(text.ends_with("\n  }\n}"));
}

TEST(InstalledStoreText, SlugsAndValuesRoundTripThroughEscaping)
{
    InstalledGames store;
    const std::string slug = "we\"ird\\slug\n\x1f" "é";
    store.games[slug] = {"v\t1", "C:\\VarnoGames\\we\"ird", "a\\b.exe", "%APPDATA%\\x\\save.dat"};
    std::string text = installed_games_text(store);
    EXPECT_NE(text.find(R"("we\"ird\\slug\n\u001fé": {)"), std::string::npos);
    auto parsed = parse_installed_games(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, store.games);
}

TEST(InstalledStoreReading, FollowsTheStrictRules)
{
    const std::string entry = R"({"version":"1","install_dir":"d","executable_path":"e","save_file_path":null})";
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"empty object", "{}", true},
        {"surrounding whitespace", " \t\r\n{}\n\r\t ", true},
        {"full entry", "{\"a\":" + entry + "}", true},
        {"keys in any order, save path missing", R"({"a":{"executable_path":"e","install_dir":"d","version":"1"}})", true},
        {"save path text", R"({"a":{"version":"1","install_dir":"d","executable_path":"e","save_file_path":"s"}})", true},
        {"extra keys of any type skipped", R"({"a":{"x":[1,{"y":2,"y":3}],"version":"1","install_dir":"d","executable_path":"e"}})", true},
        {"array form", R"({"a":["1","d","e",null]})", true},
        {"array form with save path", R"({"a":["1","d","e","s"]})", true},
        {"slug twice keeps the later", "{\"a\":" + entry + ",\"a\":" + entry + "}", true},
        {"empty file", "", false},
        {"only whitespace", "  \n", false},
        {"byte-order mark", "\xEF\xBB\xBF{}", false},
        {"array top level", "[]", false},
        {"text after the brace", "{} x", false},
        {"second value after the brace", "{}{}", false},
        {"missing install_dir", R"({"a":{"version":"1","executable_path":"e"}})", false},
        {"key twice in one entry", R"({"a":{"version":"1","version":"1","install_dir":"d","executable_path":"e"}})", false},
        {"version not a string", R"({"a":{"version":1,"install_dir":"d","executable_path":"e"}})", false},
        {"executable_path null", R"({"a":{"version":"1","install_dir":"d","executable_path":null}})", false},
        {"save path a number", R"({"a":{"version":"1","install_dir":"d","executable_path":"e","save_file_path":0}})", false},
        {"array form of three", R"({"a":["1","d","e"]})", false},
        {"array form of five", R"({"a":["1","d","e",null,null]})", false},
        {"entry a string", R"({"a":"1"})", false},
        {"invalid UTF-8 in a string", "{\"\xC3\x28\":" + entry + "}", false},
        {"invalid UTF-8 outside strings", "{}\xFF", false},
        {"comment", "{} // x", false},
    };
    for (const auto& c : cases) {
        auto parsed = parse_installed_games(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.name;
    }
    auto twice = parse_installed_games(
        R"({"a":{"version":"1","install_dir":"d","executable_path":"e"},"a":["2","d2","e2","s"]})");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->at("a"), (InstalledGameInfo{"2", "d2", "e2", "s"}));
}

TEST_F(TempRoot, MissingFileGivesEmptyStoreAndWritesBraces)
{
    fs::path games = root / "nested" / "VarnoGames";
    fs::create_directories(games);
    InstalledGames store = load_installed_games(games);
    EXPECT_TRUE(store.games.empty());
    EXPECT_EQ(read(games / "installed_games.json"), "{}");
}

TEST_F(TempRoot, InvalidFilesLoadEmptyAndAreKeptAside)
{
    for (std::string text : {std::string("\xEF\xBB\xBF{}"), std::string("[]"), std::string("{} trailing"),
             std::string(R"({"a":{"version":"1","version":"2","install_dir":"d","executable_path":"e"}})"),
             std::string("")}) {
        write(root / "installed_games.json", text);
        InstalledGames store = load_installed_games(root);
        EXPECT_TRUE(store.games.empty());
        EXPECT_FALSE(fs::exists(root / "installed_games.json"));
        EXPECT_EQ(read(root / "installed_games.json.unreadable"), text);
        save_installed_games(store);
        EXPECT_EQ(read(root / "installed_games.json"), "{}");
        EXPECT_EQ(read(root / "installed_games.json.unreadable"), text);
    }
}

TEST_F(TempRoot, ValidFileLoadsAndExtraKeysGoAtTheNextSave)
{
    write(root / "installed_games.json",
        R"({"abc":{"version":"2.0","install_dir":"/g/abc","executable_path":"run.sh","extra":true}})");
    InstalledGames store = load_installed_games(root);
    ASSERT_EQ(store.games.size(), 1u);
    EXPECT_EQ(store.games.at("abc"), (InstalledGameInfo{"2.0", "/g/abc", "run.sh", std::nullopt}));
    save_installed_games(store);
    EXPECT_EQ(read(root / "installed_games.json").find("extra"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "installed_games.json.tmp"));
}

TEST_F(TempRoot, RegisterTakesTextFieldsOrDefaultsAndReplaces)
{
    InstalledGames store = load_installed_games(root);
    register_installed_game(store,
        {{"slug", "abc"}, {"version", "3.1"}, {"executable_path", "bin/run"}, {"save_file_path", ""}}, root / "abc");
    EXPECT_EQ(get_installed_game(store, "abc"),
        (InstalledGameInfo{"3.1", (root / "abc").string(), "bin/run", std::string("")}));

    register_installed_game(store, {{"slug", "abc"}, {"version", 4}, {"executable_path", nullptr}}, root / "abc");
    EXPECT_EQ(get_installed_game(store, "abc"), (InstalledGameInfo{"1.0.0", (root / "abc").string(), "", std::nullopt}));

    register_installed_game(store, nlohmann::json::array({1, 2}), root / "x");
    EXPECT_EQ(get_installed_game(store, ""), (InstalledGameInfo{"1.0.0", (root / "x").string(), "", std::nullopt}));

    auto reloaded = load_installed_games(root);
    EXPECT_EQ(reloaded.games, store.games);
    EXPECT_EQ(get_installed_game(store, "missing"), std::nullopt);
}

TEST_F(TempRoot, InstalledMeansTheExecutableExists)
{
    InstalledGames store = load_installed_games(root);
    fs::create_directories(root / "abc" / "bin");
    write(root / "abc" / "bin" / "run", "#!/bin/sh\n");
    register_installed_game(store, {{"slug", "abc"}, {"executable_path", "bin/run"}}, root / "abc");
    register_installed_game(store, {{"slug", "folder"}}, root / "abc");
    register_installed_game(store, {{"slug", "gone"}, {"executable_path", "nothing"}}, root / "abc");

    EXPECT_TRUE(is_game_installed(store, "abc"));
    EXPECT_TRUE(is_game_installed(store, "folder"));  // an empty executable path tests the folder itself
    EXPECT_FALSE(is_game_installed(store, "gone"));
    EXPECT_FALSE(is_game_installed(store, "unknown"));
    fs::remove(root / "abc" / "bin" / "run");
    EXPECT_FALSE(is_game_installed(store, "abc"));
}

} // namespace
