// The stored-archive writer: what it writes reads back through our reader and passes `unzip -t`,
// local headers completed wherever the buffer boundary falls, ZIP64 end records past 65,535
// entries, the MS-DOS time, and the refusal texts.
#include "platform/zip/writer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "platform/zip/reader.hpp"
#include "zip_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using varno::test::read_file;
using varno::test::write_file;
using varno::zip::ZipReader;
using varno::zip::ZipWriter;

// Builds archives with ZipWriter and judges them from outside, by reading them with ZipReader,
// running unzip on them or looking at raw header bytes. The order of calls is create, add_file for
// each entry, then finish, and an archive is opened for reading only after finish has succeeded.
// Failures are turned into text by read_back and error_of, so that they show up in a plain string
// comparison.
std::string read_back(ZipReader& reader, const varno::zip::ZipEntry& entry)
{
    std::string content;
    auto read = reader.read_entry(entry, [&](std::span<const std::byte> bytes) -> std::expected<void, std::string> {
        content.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    });
    return read ? content : "error: " + read.error();
}

template<class T>
std::string error_of(const std::expected<T, std::string>& result)
{
    return result ? "ok" : result.error();
}

// True only if unzip ran and found no error, so a machine without the tool fails the tests as
// well. The path goes to the shell in single quotes and must not contain one itself.
bool unzip_accepts(const fs::path& archive)
{
    std::string command = "unzip -tqq '" + archive.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// i * 131 repeats every 256 bytes, so i >> 9 is added to shift the values by one in each 512-byte
// block: with seed 1, byte 0 is 7 and byte 512 is 8. The whole pattern repeats only after 131,072
// bytes.
std::string pattern(std::size_t size, unsigned seed)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return text;
}

class Writer : public varno::test::TempFolder {
protected:
    fs::path archive() const { return root / "out.zip"; }
    system_clock::time_point now = system_clock::now();
};

TEST_F(Writer, RoundTripsThroughOurReaderAndUnzip)
{
    constexpr std::size_t mebibyte = 1 << 20;
    const std::string first_name = "first.bin";
    // The first entry ends 20 bytes before the buffer boundary, so the second local header (and
    // its CRC-32 and sizes) straddles a flush; the third is larger than the buffer.
    struct File {
        std::string name;
        std::string content;
    };
    // The first entry takes 30 header bytes, 9 name bytes and 1,048,517 content bytes, which is
    // 1,048,556 in all, 20 short of 1 MiB. In the second header the CRC-32 (bytes 14 to 17) then
    // lies before the boundary, the compressed size (18 to 21) is cut in two, and the uncompressed
    // size (22 to 25) lies after it.
    std::vector<File> files {
        { first_name, pattern(mebibyte - 20 - 30 - first_name.size(), 1) },
        { "dir/second.txt", "second" },
        { "dir/sub/third.bin", pattern(3 * mebibyte + 17, 3) },
        { "empty", "" },
        { "\u00e1rv\u00edzt\u0171r\u0151/t\u00fck\u00f6r.txt", "accents" },
    };
    auto writer = ZipWriter::create(archive(), now);
    ASSERT_TRUE(writer) << writer.error();
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto source = root / ("source" + std::to_string(i));
        write_file(source, files[i].content);
        auto added = writer->add_file(files[i].name, source);
        ASSERT_TRUE(added) << added.error();
    }
    auto finished = writer->finish();
    ASSERT_TRUE(finished) << finished.error();

    auto reader = ZipReader::open(archive());
    ASSERT_TRUE(reader) << reader.error();
    ASSERT_EQ(reader->entries().size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& entry = reader->entries()[i];
        EXPECT_EQ(entry.name, files[i].name);
        // Method 0 means stored, without compression.
        EXPECT_EQ(entry.method, 0);
        EXPECT_FALSE(entry.is_symlink());
        EXPECT_EQ(read_back(*reader, entry), files[i].content) << files[i].name;
    }
    EXPECT_TRUE(unzip_accepts(archive()));
}

TEST_F(Writer, EveryEntryCarriesTheOneDosTime)
{
    auto moment = sys_days(2026y / 12 / 21) + 13h + 45min + 31s;
    write_file(root / "a", "a");
    auto writer = ZipWriter::create(archive(), moment);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_file("a", root / "a"));
    ASSERT_TRUE(writer->add_file("b", root / "a"));
    ASSERT_TRUE(writer->finish());

    std::string bytes = read_file(archive());
    // The casts to unsigned char stop bytes from 0x80 upwards being sign-extended, which would
    // spoil the combined value.
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8); };
    // MS-DOS time counts seconds in steps of two, so 31 becomes 15, and the year is counted from
    // 1980, so 2026 becomes 46.
    const unsigned time = 13 << 11 | 45 << 5 | 15, date = (2026 - 1980) << 9 | 12 << 5 | 21;
    // The second local header starts after the first one's 30 fixed bytes, one name byte and one
    // content byte, at offset 32. This holds only while the writer adds no extra field and no data
    // descriptor.
    const std::size_t second_header = 30 + 1 + 1;
    EXPECT_EQ(u16(10), time);
    EXPECT_EQ(u16(12), date);
    EXPECT_EQ(u16(second_header + 10), time);
    EXPECT_EQ(u16(second_header + 12), date);
}

TEST(DosDateTime, OutsideTheRangeIsTheEpochOf1980)
{
    struct Case {
        system_clock::time_point moment;
        unsigned time;
        unsigned date;
    };
    // 0x21 is 1 << 5 | 1, the first of January in year 0, which is 1980. The year has seven bits,
    // so 1980 + 127 = 2107 is the last one that fits. Moments on either side of the range give
    // 1980 and do not wrap.
    for (auto [moment, time, date] : {
             Case { sys_days(1980y / 1 / 1) + 0s, 0u, 0x21u },
             Case { sys_days(1979y / 12 / 31) + 23h + 59min + 59s, 0u, 0x21u },
             Case { sys_days(2108y / 1 / 1) + 0s, 0u, 0x21u },
             Case { sys_days(2107y / 12 / 31) + 23h + 59min + 59s, 23u << 11 | 59 << 5 | 29, 127u << 9 | 12 << 5 | 31 },
             Case { sys_days(1970y / 1 / 1) + 0s, 0u, 0x21u },
         }) {
        auto converted = varno::zip::dos_date_time(moment);
        EXPECT_EQ(converted.time, time);
        EXPECT_EQ(converted.date, date);
    }
}

TEST_F(Writer, ManyEntriesGetZip64EndRecords)
{
    // More than the 65,535 that the 16-bit entry count of the plain end record can hold. Cut to 16
    // bits, 70,000 would read as 4,464.
    constexpr std::size_t count = 70000;
    write_file(root / "tiny", "t");
    auto writer = ZipWriter::create(archive(), now);
    ASSERT_TRUE(writer);
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_TRUE(writer->add_file("f" + std::to_string(i), root / "tiny"));
    ASSERT_TRUE(writer->finish());

    auto reader = ZipReader::open(archive());
    ASSERT_TRUE(reader) << reader.error();
    ASSERT_EQ(reader->entries().size(), count);
    EXPECT_EQ(reader->entries().back().name, "f69999");
    EXPECT_EQ(read_back(*reader, reader->entries().back()), "t");
    EXPECT_TRUE(unzip_accepts(archive()));
}

TEST_F(Writer, RefusalTexts)
{
    write_file(root / "a", "a");
    auto writer = ZipWriter::create(archive(), now);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_file("a.txt", root / "a"));
    EXPECT_EQ(error_of(writer->add_file("a.txt", root / "a")), "invalid Zip archive: Duplicate filename: a.txt");
    EXPECT_EQ(error_of(writer->add_file("b.txt", root / "missing")), "No such file or directory (os error 2)");

    // Sparse, so the test costs no disk space.
    int fd = ::open((root / "huge").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The size is 4,294,967,296 bytes, one more than a 32-bit size field can hold. The conversion
    // to off_t comes before the addition, because in 32-bit unsigned arithmetic the sum would wrap
    // to 0.
    ASSERT_EQ(::ftruncate(fd, off_t(0xFFFFFFFF) + 1), 0);
    ::close(fd);
    EXPECT_EQ(error_of(writer->add_file("huge", root / "huge")), "Large file option has not been set");

    ASSERT_TRUE(writer->finish());
    auto reader = ZipReader::open(archive());
    ASSERT_TRUE(reader) << reader.error();
    // The three refused files left no trace, and the writer could still finish the archive after
    // them.
    EXPECT_EQ(reader->entries().size(), 1u);

    EXPECT_EQ(error_of(ZipWriter::create(root / "no-such-folder" / "x.zip", now)), "No such file or directory (os error 2)");
}

TEST_F(Writer, AFailedWriteIsTheSystemsText)
{
    write_file(root / "a", std::string(3 << 20, 'a'));
    // /dev/full opens normally and fails on writing, so create must still succeed here.
    auto writer = ZipWriter::create("/dev/full", now);
    ASSERT_TRUE(writer) << writer.error();
    // Writes happen behind the caller, so the failure may show at a later call; the archive step
    // fails either way with the system's text.
    auto added = writer->add_file("a", root / "a");
    // finish is called only if add_file succeeded; otherwise the earlier error is the one
    // compared.
    auto result = added ? writer->finish() : added;
    EXPECT_EQ(error_of(result), "No space left on device (os error 28)");
}

TEST_F(Writer, AnEmptyArchiveReadsBack)
{
    auto writer = ZipWriter::create(archive(), now);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->finish());
    auto reader = ZipReader::open(archive());
    ASSERT_TRUE(reader) << reader.error();
    EXPECT_TRUE(reader->entries().empty());
    // 22 bytes is an end record without a comment, so nothing else was written, ZIP64 records
    // included.
    EXPECT_EQ(fs::file_size(archive()), 22u);
}

} // namespace
