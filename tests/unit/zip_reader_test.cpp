// The archive reader: every method decodes to the stored bytes, entry names and kinds, and each
// structural refusal of a damaged archive with its exact text.
#include "platform/zip/reader.hpp"

#include <gtest/gtest.h>

#include "zip_test_support.hpp"

namespace {

using varno::test::read_file;
using varno::test::zip_fixture;
using varno::zip::ZipEntry;
using varno::zip::ZipReader;

// Opens prepared archives with ZipReader and checks the entries it lists, the bytes they decode to
// and the text of each refusal. Failures come at two stages: open judges the end records and the
// central directory, while reading an entry judges its local header and data. open_error reports
// the first stage and this helper the second. It gathers the pieces the reader hands to its
// callback into one string and drops what was gathered if the read fails. Tests assert that open
// succeeded before they touch the entries.
std::expected<std::string, std::string> read_entry(ZipReader& reader, const ZipEntry& entry)
{
    std::string content;
    // The content may arrive in several pieces, so each is appended. The empty result tells the
    // reader that the piece was accepted.
    auto read = reader.read_entry(entry, [&](std::span<const std::byte> bytes) -> std::expected<void, std::string> {
        content.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    });
    if (!read)
        return std::unexpected(read.error());
    return content;
}

std::string open_error(const std::string& fixture)
{
    auto reader = ZipReader::open(zip_fixture(fixture));
    return reader ? "opened" : reader.error();
}

// Takes an archive name as its parameter, so each archive runs as a test of its own and a failed
// ASSERT ends only that one.
class EveryMethod : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryMethod, DecodesToTheStoredBytes)
{
    auto reader = ZipReader::open(zip_fixture(GetParam()));
    ASSERT_TRUE(reader) << reader.error();
    // Must be an ASSERT: indexing entry 0 of an empty list below would be undefined behaviour.
    ASSERT_EQ(reader->entries().size(), 1u);
    EXPECT_EQ(reader->entries()[0].name, "payload.bin");
    auto content = read_entry(*reader, reader->entries()[0]);
    ASSERT_TRUE(content) << content.error();
    EXPECT_EQ(*content, read_file(zip_fixture("payload.bin")));
}

// Each archive listed here must hold exactly one entry, payload.bin, with the same bytes as the
// loose fixture. That is why data-descriptor.zip can join although it is not named after a method.
INSTANTIATE_TEST_SUITE_P(Fixtures, EveryMethod,
    ::testing::Values("method-stored.zip", "method-deflate.zip", "method-deflate64.zip", "method-bzip2.zip",
        "method-lzma.zip", "method-lzma-eos.zip", "method-zstd.zip", "method-xz.zip", "data-descriptor.zip"));

// Plain deflate ends at a length of 258 and a distance of 32,768, so both matches need what
// Deflate64 adds. Distance 32,774 falls under distance code 30 (32,769 to 49,152) and 49,253 under
// code 31 (49,153 to 65,536), while 65,538 is the longest length the format can express.
TEST(Deflate64, LongLengthAndFarDistanceCodes)
{
    // 50,000 literals, a 65,538-byte match at distance 49,253 and a 1,003-byte one at 32,774; the
    // CRC-32 in the archive was computed from the plain bytes by the generator.
    auto reader = ZipReader::open(zip_fixture("method-deflate64-long.zip"));
    ASSERT_TRUE(reader) << reader.error();
    auto content = read_entry(*reader, reader->entries()[0]);
    ASSERT_TRUE(content) << content.error();
    ASSERT_EQ(content->size(), 50000u + 65538u + 1003u);
    // The first match starts at 50,000 and copies from 50,000 - 49,253 = 747, so bytes 50,000 to
    // 50,099 must equal bytes 747 to 846. The match is longer than its distance, so it goes on to
    // copy bytes it has itself produced.
    EXPECT_EQ(content->substr(50000, 100), content->substr(50000 - 49253, 100));
}

TEST(EntryRead, DamagedDataIsAnIoError)
{
    for (const char* fixture : { "crc-mismatch.zip", "corrupt-deflate.zip", "truncated-deflate.zip", "size-mismatch.zip",
             "xz-trailing.zip", "zstd-truncated.zip" }) {
        auto reader = ZipReader::open(zip_fixture(fixture));
        // The damage is in the entry's data or its recorded values, which open does not compare,
        // so opening must succeed and the error must come from the read.
        ASSERT_TRUE(reader) << fixture << ": " << reader.error();
        auto content = read_entry(*reader, reader->entries()[0]);
        ASSERT_FALSE(content) << fixture;
        EXPECT_EQ(content.error(), "i/o error") << fixture;
    }
}

TEST(EntryRead, RefusedMethodsAndEncryption)
{
    struct Case {
        const char* fixture;
        const char* text;
    };
    // These archives can still be opened and listed. An entry that cannot be read is refused only
    // when its content is asked for.
    for (auto [fixture, text] : {
             Case { "method-ppmd.zip", "unsupported Zip archive: Compression method not supported" },
             Case { "encrypted-zipcrypto.zip", "unsupported Zip archive: Password required to decrypt file" },
             Case { "encrypted-aes.zip", "unsupported Zip archive: Password required to decrypt file" },
             Case { "aes-unmarked.zip", "provided password is incorrect" },
             Case { "bad-local-header.zip", "invalid Zip archive: Invalid local file header" },
         }) {
        auto reader = ZipReader::open(zip_fixture(fixture));
        ASSERT_TRUE(reader) << fixture << ": " << reader.error();
        auto content = read_entry(*reader, reader->entries()[0]);
        ASSERT_FALSE(content) << fixture;
        EXPECT_EQ(content.error(), text) << fixture;
    }
}

TEST(EntryRead, AnEntryCanBeReadAgain)
{
    auto reader = ZipReader::open(zip_fixture("zip64.zip"));
    ASSERT_TRUE(reader) << reader.error();
    ASSERT_EQ(reader->entries().size(), 2u);
    // Reading entry 1, then 0, then 1 again shows that a read does not depend on where the
    // previous one left the file. value_or turns a failed read into "?", which matches neither
    // text.
    EXPECT_EQ(read_entry(*reader, reader->entries()[1]).value_or("?"), "world");
    EXPECT_EQ(read_entry(*reader, reader->entries()[0]).value_or("?"), "hello");
    EXPECT_EQ(read_entry(*reader, reader->entries()[1]).value_or("?"), "world");
}

TEST(Names, Cp437UnlessFlaggedUtf8WithReplacement)
{
    auto reader = ZipReader::open(zip_fixture("names.zip"));
    ASSERT_TRUE(reader) << reader.error();
    ASSERT_EQ(reader->entries().size(), 3u);
    EXPECT_EQ(reader->entries()[0].name, "\u00e9t\u00e9 \u00a3.txt");
    EXPECT_EQ(reader->entries()[1].name, "\u00e1rv\u00edzt\u0171r\u0151.txt");
    EXPECT_EQ(reader->entries()[2].name, "bad\uFFFD.txt");
}

TEST(Names, EntryKinds)
{
    auto reader = ZipReader::open(zip_fixture("link-ok.zip"));
    ASSERT_TRUE(reader) << reader.error();
    const auto& entries = reader->entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(entries[0].is_folder());
    EXPECT_FALSE(entries[1].is_folder());
    EXPECT_FALSE(entries[1].is_symlink());
    EXPECT_TRUE(entries[2].is_symlink());

    auto other_host = ZipReader::open(zip_fixture("link-not-unix.zip"));
    ASSERT_TRUE(other_host) << other_host.error();
    // The extraction tests unpack this same entry as a plain file with the content "plain".
    EXPECT_FALSE(other_host->entries()[0].is_symlink());
}

TEST(Structure, ReadableArchives)
{
    struct Case {
        const char* fixture;
        std::size_t entries;
    };
    // An archive without entries is valid and gives an empty list. With a comment, the end record
    // is no longer the last thing in the file, so the reader has to search for it.
    for (auto [fixture, count] : { Case { "empty.zip", 0 }, Case { "with-comment.zip", 1 }, Case { "zip64.zip", 2 } }) {
        auto reader = ZipReader::open(zip_fixture(fixture));
        ASSERT_TRUE(reader) << fixture << ": " << reader.error();
        EXPECT_EQ(reader->entries().size(), count) << fixture;
    }
}

TEST(Structure, RefusalTexts)
{
    struct Case {
        const char* fixture;
        const char* text;
    };
    // Whole texts are compared, so a change of wording in the reader breaks this table. Two of the
    // ZIP64 archives share the text about the number of files, and the missing file gives the
    // system's text without the Zip prefix.
    for (auto [fixture, text] : {
             Case { "not-a-zip.html", "invalid Zip archive: Could not find EOCD" },
             Case { "comment-exceeds.zip", "invalid Zip archive: EOCD comment exceeds file boundary" },
             Case { "comment-short.zip", "invalid Zip archive: Invalid EOCD comment length" },
             Case { "multi-disk.zip", "unsupported Zip archive: Support for multi-disk files is not implemented" },
             Case { "no-cdfh.zip", "invalid Zip archive: No CDFH found" },
             Case { "bad-cd-offset.zip", "invalid Zip archive: Invalid CDFH offset in EOCD" },
             Case { "bad-cd-header.zip", "invalid Zip archive: Invalid Central Directory header" },
             Case { "header-too-large.zip", "invalid Zip archive: Archive header is too large" },
             Case { "local-after-cd.zip", "invalid Zip archive: A local file entry can't start after the central directory" },
             Case { "digital-signature-bad.zip", "invalid Zip archive: Invalid digital signature header" },
             Case { "aes-without-extra.zip", "invalid Zip archive: AES encryption without AES extra data field" },
             Case { "zip64-no-locator.zip", "invalid Zip archive: Invalid zip64 locator digital signature header" },
             Case { "zip64-locator-multi-disk.zip", "invalid Zip archive: Multi-disk ZIP files are not supported" },
             Case { "zip64-locator-offset.zip", "invalid Zip archive: Invalid EOCD64 Locator CD offset" },
             Case { "zip64-missing-record.zip", "invalid Zip archive: Could not find EOCD64" },
             Case { "zip64-low-record-size.zip", "invalid Zip archive: Low EOCD64 record size" },
             Case { "zip64-record-beyond-locator.zip", "invalid Zip archive: EOCD64 extends beyond EOCD64 locator" },
             Case { "zip64-inconsistent-length.zip", "invalid Zip archive: Invalid EOCD64: inconsistent length" },
             Case { "zip64-inconsistent-files.zip", "invalid Zip archive: Invalid EOCD64: inconsistent number of files" },
             Case { "zip64-short-count.zip", "invalid Zip archive: Invalid EOCD64: inconsistent number of files" },
             Case { "zip64-record-disk.zip", "invalid Zip archive: Invalid EOCD64: inconsistency with Locator data" },
             Case { "does-not-exist.zip", "No such file or directory (os error 2)" },
         }) {
        EXPECT_EQ(open_error(fixture), text) << fixture;
    }
}

class LargeArchive : public varno::test::TempFolder {};

TEST_F(LargeArchive, OversizedCentralDirectoryIsRefused)
{
    // A sparse file whose end record declares a 257 MiB central directory; nothing past the
    // refusal is read, so the holes cost nothing.
    const std::uint32_t directory_size = 257u << 20;
    auto path = root / "oversized.zip";
    {
        // The inner scope closes the stream, and so flushes the record, before the reader opens
        // the file.
        std::ofstream out(path, std::ios::binary);
        // Seeking to the declared size puts the end record directly behind a directory that starts
        // at offset 0. The positions agree with each other, which leaves the size as the reason
        // for refusal.
        out.seekp(directory_size);
        // Sizes are little-endian: 257 << 20 is 0x10100000, stored as 00 00 10 10. The entry
        // counts before it are 1, and the directory offset and comment length after it are 0.
        const unsigned char end[22] = { 0x50, 0x4b, 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1, 0,
            static_cast<unsigned char>(directory_size), static_cast<unsigned char>(directory_size >> 8),
            static_cast<unsigned char>(directory_size >> 16), static_cast<unsigned char>(directory_size >> 24), 0, 0, 0, 0, 0, 0 };
        out.write(reinterpret_cast<const char*>(end), sizeof end);
    }
    auto reader = ZipReader::open(path);
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error(), "unsupported Zip archive: Oversized central directory");
}

} // namespace
