// Unpacking a package into its game folder: every flattening case, the update over an earlier
// version (flattened from the package's own top level), the folder listing, and failures.
#include "library/package.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "zip_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using varno::library::top_level_entries;
using varno::library::unpack_package;
using varno::test::read_file;
using varno::test::write_file;
using varno::test::zip_fixture;

class Package : public varno::test::TempFolder {
protected:
    fs::path game() const { return root / "game"; }
    fs::path package() const { return game() / "package.zip"; }

    // Puts the fixture where the installation downloads it and unpacks it.
    std::string unpack(const std::string& fixture)
    {
        fs::create_directories(game());
        fs::copy_file(zip_fixture(fixture), package(), fs::copy_options::overwrite_existing);
        auto result = unpack_package(package(), game());
        return result ? "ok" : result.error();
    }

    // Every path below the game folder, relative, folders with a trailing "/", links with " ->".
    std::set<std::string> tree() const
    {
        std::set<std::string> paths;
        for (auto it = fs::recursive_directory_iterator(game()); it != fs::recursive_directory_iterator(); ++it) {
            std::string name = it->path().lexically_relative(game()).string();
            if (it->is_symlink())
                name += " ->";
            else if (it->is_directory())
                name += "/";
            paths.insert(name);
        }
        return paths;
    }
};

using Tree = std::set<std::string>;

TEST_F(Package, FlatteningCases)
{
    struct Case {
        const char* fixture;
        Tree expected;
    };
    for (const auto& [fixture, expected] : {
             Case { "pkg-single-folder.zip", { "game.exe", "data/", "data/x.bin" } },
             Case { "pkg-folder-and-file.zip", { "Game/", "Game/game.exe", "readme.txt" } },
             Case { "pkg-folder-and-macosx.zip", { "game.exe", "__MACOSX/", "__MACOSX/._game.exe" } },
             Case { "pkg-only-macosx.zip", { "__MACOSX/", "__MACOSX/._game.exe" } },
             Case { "pkg-single-file.zip", { "game.exe" } },
             Case { "pkg-macosx-twice.zip", { "game.exe", "__MACOSX/", "__MACOSX/inner.txt" } },
             Case { "pkg-nested-same-name.zip", { "game.exe", "Game/", "Game/inner.exe" } },
             Case { "empty.zip", {} },
         }) {
        fs::remove_all(game());
        ASSERT_EQ(unpack(fixture), "ok") << fixture;
        EXPECT_EQ(tree(), expected) << fixture;
    }
}

TEST_F(Package, ALinkAsTheOnlyTopEntryIsNotFlattened)
{
    fs::create_directories(root / "outside");
    write_file(root / "outside" / "theirs.txt", "theirs");
    ASSERT_EQ(unpack("pkg-link-to-folder.zip"), "ok");
    EXPECT_EQ(tree(), (Tree { "Game ->" }));
    EXPECT_EQ(read_file(root / "outside" / "theirs.txt"), "theirs");
}

TEST_F(Package, AnUpdateOverTheEarlierVersionIsFlattened)
{
    ASSERT_EQ(unpack("pkg-single-folder.zip"), "ok");
    write_file(game() / "saved.dat", "player's");

    ASSERT_EQ(unpack("pkg-single-folder-v2.zip"), "ok");
    // The package's data folder replaces the old one whole; what the package does not name stays.
    EXPECT_EQ(tree(), (Tree { "game.exe", "data/", "data/y.bin", "saved.dat" }));
    EXPECT_EQ(read_file(game() / "game.exe"), "exe v2");
}

TEST_F(Package, ExtractionFailureLeavesThePackage)
{
    EXPECT_EQ(unpack("not-a-zip.html"), "invalid Zip archive: Could not find EOCD");
    EXPECT_TRUE(fs::exists(package()));
    EXPECT_EQ(unpack("path-parent.zip"), "invalid Zip archive: Invalid file path");
    EXPECT_TRUE(fs::exists(package()));
}

TEST_F(Package, TopLevelEntriesLeaveOutOnlyMacosMetadata)
{
    fs::create_directories(game() / "__MACOSX");
    fs::create_directories(game() / "__macosx");
    fs::create_directories(game() / "data");
    write_file(game() / "game.exe", "exe");
    auto entries = top_level_entries(game());
    ASSERT_TRUE(entries) << entries.error();
    std::set<std::string> names;
    for (const auto& path : *entries) {
        EXPECT_EQ(path.parent_path(), game());
        names.insert(path.filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string> { "__macosx", "data", "game.exe" }));

    EXPECT_EQ(top_level_entries(root / "missing").error(), "No such file or directory (os error 2)");
}

} // namespace
