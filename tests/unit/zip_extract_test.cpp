// Extraction into a folder: refused names and links never write outside the target, the first
// failure stops, files are replaced, links and folders are created, and every method lands on disk.
#include "platform/zip/extract.hpp"

#include <gtest/gtest.h>

#include "zip_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using varno::test::read_file;
using varno::test::write_file;
using varno::test::zip_fixture;
using varno::zip::extract_zip;

// Unpacks prepared archives into a folder and compares the result text and the files on disk with
// what is expected. Tests go through extract_error, which turns success into "ok" and failure into
// the error text, so one comparison covers both. The target sits one level below the temporary
// root, so a write that climbs one folder too high still lands where anywhere can find it and
// TearDown removes it. Loops that check files on disk clear the folder before each archive.
class Extract : public varno::test::TempFolder {
protected:
    fs::path target() const { return root / "game"; }

    std::string extract_error(const std::string& fixture)
    {
        auto result = extract_zip(zip_fixture(fixture), target());
        return result ? "ok" : result.error();
    }

    // Whether any file below the temporary root is called `name`.
    bool anywhere(const std::string& name) const
    {
        // The iterator does not follow links to folders by default, so the search stays below the
        // root. It throws if the root does not exist.
        for (const auto& item : fs::recursive_directory_iterator(root))
            if (item.path().filename() == name)
                return true;
        return false;
    }
};

TEST_F(Extract, RefusedNamesStopWithNothingOutside)
{
    for (const char* fixture : { "path-parent.zip", "path-root.zip", "path-drive.zip", "path-backslash.zip", "path-nul.zip",
             "path-deep.zip" }) {
        // Without this, an ok.txt left by the previous archive would satisfy the check below even
        // if this one wrote nothing.
        fs::remove_all(target());
        EXPECT_EQ(extract_error(fixture), "invalid Zip archive: Invalid file path") << fixture;
        // Extraction is not rolled back: ok.txt stays on disk after the failure, while later.txt
        // is never reached.
        EXPECT_EQ(read_file(target() / "ok.txt"), "ok") << fixture;
        EXPECT_FALSE(fs::exists(target() / "later.txt")) << fixture;
        EXPECT_FALSE(anywhere("evil.txt")) << fixture;
        EXPECT_FALSE(fs::exists("/evil.txt")) << fixture;
    }
}

TEST_F(Extract, DotPartsAndBackslashesStayInside)
{
    ASSERT_EQ(extract_error("path-dotdot-inside.zip"), "ok");
    EXPECT_EQ(read_file(target() / "b.txt"), "bee");
    EXPECT_EQ(read_file(target() / "c" / "d.txt"), "dee");
    EXPECT_EQ(read_file(target() / "e" / "f.txt"), "eff");
    // Parts cancelled by ".." are resolved in the name itself, not by creating the folder and
    // climbing back out, so no "a" may appear.
    EXPECT_FALSE(fs::exists(target() / "a"));
}

TEST_F(Extract, NothingIsWrittenThroughALinkEntry)
{
    struct Case {
        const char* fixture;
        const char* link;
        const char* text;
    };
    for (auto [fixture, link, text] : {
             Case { "link-absolute.zip", "lnk", "invalid Zip archive: Invalid symlink target path" },
             Case { "link-relative.zip", "lnk", "invalid Zip archive: Invalid base path" },
             Case { "link-then-file.zip", "f", "invalid Zip archive: Invalid base path" },
         }) {
        // Clears the whole root, not just the target, so that "outside" also starts empty for each
        // archive. remove_all deletes a link itself and not what it points to.
        fs::remove_all(root);
        fs::create_directories(root / "outside");
        EXPECT_EQ(extract_error(fixture), text) << fixture;
        // The link is on disk although extraction failed, so the refusal comes after its creation.
        // is_symlink looks at the link itself, so one that points nowhere still counts.
        EXPECT_TRUE(fs::is_symlink(target() / link)) << fixture;
        EXPECT_TRUE(fs::is_empty(root / "outside")) << fixture;
        EXPECT_FALSE(fs::exists("/nonexistent-varno-link-target"));
    }
}

TEST_F(Extract, ALinkAlreadyOnDiskIsNotFollowed)
{
    fs::create_directories(root / "outside");
    fs::create_directories(target());
    // Link text is resolved from the folder that holds the link, so "../outside" in game/c means
    // root/outside. Both links lead there, one by relative and one by absolute text, because the
    // two are refused with different messages.
    fs::create_directory_symlink("../outside", target() / "c");
    fs::create_directory_symlink(root / "outside", target() / "e");

    EXPECT_EQ(extract_error("path-dotdot-inside.zip"), "invalid Zip archive: Invalid base path");
    EXPECT_TRUE(fs::is_empty(root / "outside"));

    // With c gone its folder can be created, and extraction gets as far as the absolute link e,
    // which the first run never reached.
    fs::remove(target() / "c");
    EXPECT_EQ(extract_error("path-dotdot-inside.zip"), "invalid Zip archive: Invalid symlink target path");
    EXPECT_TRUE(fs::is_empty(root / "outside"));
}

TEST_F(Extract, LinksFoldersAndFilesAreCreated)
{
    ASSERT_EQ(extract_error("link-ok.zip"), "ok");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(target() / "dir")));
    EXPECT_EQ(read_file(target() / "dir" / "file.txt"), "content");
    EXPECT_EQ(fs::read_symlink(target() / "to-dir"), "dir");
    EXPECT_EQ(fs::read_symlink(target() / "to-file"), "dir/file.txt");
    EXPECT_EQ(read_file(target() / "to-file"), "content");

    ASSERT_EQ(extract_error("link-not-unix.zip"), "ok");
    EXPECT_FALSE(fs::is_symlink(target() / "lnk"));
    EXPECT_EQ(read_file(target() / "lnk"), "plain");
}

TEST_F(Extract, LinkTargetMustBeUtf8)
{
    EXPECT_EQ(extract_error("link-bad-utf8.zip"), "invalid Zip archive: Invalid UTF-8 as symlink target");
    // symlink_status does not follow the link, so a dangling one would be noticed too; exists on
    // the path alone would report it as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target() / "lnk")));
}

TEST_F(Extract, ReplacesFilesAndKeepsTheRest)
{
    fs::create_directories(target());
    write_file(target() / "payload.bin", std::string(200000, 'x'));
    write_file(target() / "keep.txt", "mine");
    ASSERT_EQ(extract_error("method-stored.zip"), "ok");
    // Comparing the whole file would also show old bytes left behind the new content.
    EXPECT_EQ(read_file(target() / "payload.bin"), read_file(zip_fixture("payload.bin")));
    EXPECT_EQ(read_file(target() / "keep.txt"), "mine");
}

TEST_F(Extract, EveryMethodLandsOnDisk)
{
    for (const char* fixture : { "method-stored.zip", "method-deflate.zip", "method-deflate64.zip", "method-bzip2.zip",
             "method-lzma.zip", "method-lzma-eos.zip", "method-zstd.zip", "method-xz.zip" }) {
        fs::remove_all(target());
        ASSERT_EQ(extract_error(fixture), "ok") << fixture;
        EXPECT_EQ(read_file(target() / "payload.bin"), read_file(zip_fixture("payload.bin"))) << fixture;
    }
}

TEST_F(Extract, FailureTexts)
{
    struct Case {
        const char* fixture;
        const char* text;
    };
    // Only the text is compared, so the target is not cleared between archives. Unsupported
    // features name their reason, damaged data gives the general "i/o error", and a missing
    // archive gives the system's text.
    for (auto [fixture, text] : {
             Case { "not-a-zip.html", "invalid Zip archive: Could not find EOCD" },
             Case { "encrypted-zipcrypto.zip", "unsupported Zip archive: Password required to decrypt file" },
             Case { "encrypted-aes.zip", "unsupported Zip archive: Password required to decrypt file" },
             Case { "method-ppmd.zip", "unsupported Zip archive: Compression method not supported" },
             Case { "crc-mismatch.zip", "i/o error" },
             Case { "corrupt-deflate.zip", "i/o error" },
             Case { "does-not-exist.zip", "No such file or directory (os error 2)" },
         }) {
        EXPECT_EQ(extract_error(fixture), text) << fixture;
    }
}

TEST_F(Extract, EmptyArchiveCreatesTheTargetOnly)
{
    ASSERT_EQ(extract_error("empty.zip"), "ok");
    // SetUp makes only the root, so the target must come from extract_zip even when there is no
    // entry to write.
    EXPECT_TRUE(fs::is_directory(target()));
    EXPECT_TRUE(fs::is_empty(target()));
}

TEST_F(Extract, SomethingInTheWayIsAnIoError)
{
    fs::create_directories(target());
    // The archive needs c as a folder for c/d.txt. b.txt is written before that point and survives
    // the failure.
    write_file(target() / "c", "a file where a folder must go");
    EXPECT_EQ(extract_error("path-dotdot-inside.zip"), "i/o error");
    EXPECT_EQ(read_file(target() / "b.txt"), "bee");
}

} // namespace
