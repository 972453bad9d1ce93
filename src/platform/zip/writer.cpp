// Writing stored archives. A local header is written with a zero CRC-32 and sizes, the data is
// streamed after it, and the header is completed in place once the data's end is known (in the
// buffer when it is still there, else with one positional write), so no data descriptors are
// needed. Entries stay below 4 GiB; an archive that grows past the 32-bit offsets or 65,535 entries
// gets the ZIP64 central-directory fields and end records for those alone (APPNOTE 4.4.1.4).
#include "platform/zip/writer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/zip/archive_file.hpp"
#include "platform/zip/crc32.hpp"
#include "platform/zip/errors.hpp"
#include "platform/zip/format.hpp"
#include "platform/zip/io_worker.hpp"

namespace varno::zip {

namespace {

constexpr std::uint16_t version_stored = 10;
constexpr std::uint16_t version_zip64 = 45;
constexpr std::uint16_t made_by_unix = std::uint16_t(host_unix) << 8 | 20;
constexpr std::uint32_t regular_file_attributes = 0100644u << 16;
constexpr std::uint64_t max_entry_size = 0xFFFFFFFF;
// The CRC-32 and both sizes sit at this offset of the local header.
constexpr std::size_t local_header_crc_offset = 14;

bool is_ascii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string large_file_text() { return "Large file option has not been set"; }

} // namespace

DosDateTime dos_date_time(std::chrono::system_clock::time_point moment)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm utc {};
    if (!::gmtime_r(&seconds, &utc) || utc.tm_year + 1900 < 1980 || utc.tm_year + 1900 > 2107)
        return DosDateTime { 0, (1 << 5) | 1 };
    return DosDateTime {
        static_cast<std::uint16_t>(utc.tm_hour << 11 | utc.tm_min << 5 | utc.tm_sec / 2),
        static_cast<std::uint16_t>((utc.tm_year + 1900 - 1980) << 9 | (utc.tm_mon + 1) << 5 | utc.tm_mday),
    };
}

// The worker's side of the output: the buffer being written and the errno of the last write, both
// touched by the job only between start() and wait(). Header completions that fall into bytes
// already handed off wait here until those bytes are in the file, so that the two threads meet
// only once per buffer.
struct ZipWriter::WriteBehind {
    struct Patch {
        std::uint64_t offset;
        std::array<std::byte, 12> bytes;
        std::size_t length;
    };

    IoBuffer spare = make_io_buffer();
    int error { 0 };
    std::vector<Patch> patches;
    IoWorker worker;

    // Starts writing `buffer`'s first `length` bytes and gives back the other buffer to fill. The
    // error of the previous write is reported here, one buffer late.
    std::expected<void, int> hand_off(int fd, IoBuffer& buffer, std::size_t length)
    {
        if (auto drained = drain(fd); !drained)
            return drained;
        std::swap(buffer, spare);
        worker.start([this, fd, length] {
            if (auto written = fs::write_all(fd, std::span(spare.get(), length)); !written)
                error = written.error();
        });
        return {};
    }

    // Waits until everything handed off is in the file, then applies the waiting patches.
    std::expected<void, int> drain(int fd)
    {
        worker.wait();
        if (error != 0)
            return std::unexpected(error);
        for (const auto& patch : patches) {
            for (std::size_t done = 0; done < patch.length;) {
                ssize_t written = ::pwrite(fd, patch.bytes.data() + done, patch.length - done, static_cast<off_t>(patch.offset + done));
                if (written < 0 && errno != EINTR)
                    return std::unexpected(errno);
                done += written < 0 ? 0 : static_cast<std::size_t>(written);
            }
        }
        patches.clear();
        return {};
    }
};

std::expected<ZipWriter, std::string> ZipWriter::create(const std::filesystem::path& path,
                                                        std::chrono::system_clock::time_point modified)
{
    fs::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid())
        return std::unexpected(fs::os_error_text(errno));
    return ZipWriter(std::move(file), dos_date_time(modified));
}

ZipWriter::ZipWriter(fs::FileDescriptor file, DosDateTime modified)
    : m_file(std::move(file))
    , m_modified(modified)
    , m_buffer(make_io_buffer())
    , m_write_behind(std::make_unique<WriteBehind>())
{
}

ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

std::expected<void, std::string> ZipWriter::flush()
{
    if (auto handed = m_write_behind->hand_off(m_file.get(), m_buffer, m_buffered); !handed)
        return std::unexpected(fs::os_error_text(handed.error()));
    m_flushed += m_buffered;
    m_buffered = 0;
    return {};
}

std::expected<void, std::string> ZipWriter::append(std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        if (m_buffered == stream_buffer_size) {
            if (auto flushed = flush(); !flushed)
                return flushed;
        }
        std::size_t take = std::min(bytes.size(), stream_buffer_size - m_buffered);
        std::copy_n(bytes.data(), take, m_buffer.get() + m_buffered);
        m_buffered += take;
        bytes = bytes.subspan(take);
    }
    return {};
}

// Reads the source straight into the free part of the write buffer and checksums it there. The
// read lands on the next page boundary and is moved down into place afterwards: the kernel's copy
// into a misaligned address costs far more than the move.
std::expected<void, std::string> ZipWriter::copy_into_entry(int source, std::uint32_t& crc, std::uint64_t& size)
{
    constexpr std::size_t page = 4096;
    Crc32 checksum;
    size = 0;
    for (;;) {
        if (m_buffered == stream_buffer_size) {
            if (auto flushed = flush(); !flushed)
                return flushed;
        }
        std::size_t aligned = (m_buffered + page - 1) / page * page;
        std::size_t landing = aligned + page <= stream_buffer_size ? aligned : m_buffered;
        ssize_t got = ::read(source, m_buffer.get() + landing, stream_buffer_size - landing);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(fs::os_error_text(errno));
        }
        if (got == 0)
            break;
        if (landing != m_buffered)
            std::memmove(m_buffer.get() + m_buffered, m_buffer.get() + landing, static_cast<std::size_t>(got));
        auto bytes = std::span<const std::byte>(m_buffer.get() + m_buffered, static_cast<std::size_t>(got));
        size += bytes.size();
        if (size > max_entry_size)
            return std::unexpected(large_file_text());
        checksum.update(bytes);
        m_buffered += bytes.size();
    }
    crc = checksum.value();
    return {};
}

std::expected<void, std::string> ZipWriter::patch_local_header(const Record& record)
{
    struct Completion {
        Le32 crc32;
        Le32 compressed_size;
        Le32 uncompressed_size;
    } completion;
    static_assert(sizeof(Completion) == 12);
    completion.crc32.set(record.crc32);
    completion.compressed_size.set(record.size);
    completion.uncompressed_size.set(record.size);
    auto bytes = record_bytes(completion);

    std::uint64_t offset = record.local_header_offset + local_header_crc_offset;
    // What is still buffered is patched there; what has already been handed off (a flush may fall
    // anywhere, even inside the header) is patched in the file once it is written.
    std::size_t in_file = offset >= m_flushed ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), m_flushed - offset));
    if (in_file > 0) {
        WriteBehind::Patch patch { offset, {}, in_file };
        std::copy_n(bytes.begin(), in_file, patch.bytes.begin());
        m_write_behind->patches.push_back(patch);
    }
    if (in_file < bytes.size())
        std::copy(bytes.begin() + in_file, bytes.end(), m_buffer.get() + (offset + in_file - m_flushed));
    return {};
}

std::expected<void, std::string> ZipWriter::add_file(const std::string& name, const std::filesystem::path& source_path)
{
    if (m_names.contains(name))
        return std::unexpected(invalid_archive("Duplicate filename: " + name));
    if (name.size() > 0xFFFF)
        return std::unexpected(io_error());
    fs::FileDescriptor source(::open(source_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.valid())
        return std::unexpected(fs::os_error_text(errno));
    // Refuse a file that is already too large before writing any of it; the running count in the
    // copy catches one that grows meanwhile.
    struct stat info {};
    if (::fstat(source.get(), &info) != 0)
        return std::unexpected(fs::os_error_text(errno));
    if (static_cast<std::uint64_t>(info.st_size) > max_entry_size)
        return std::unexpected(large_file_text());
    m_names.insert(name);

    Record record { name, 0, 0, position() };
    LocalFileHeader header {};
    header.signature.set(signature::local_file_header);
    header.version_needed.set(version_stored);
    header.flags.set(is_ascii(name) ? 0 : flag::utf8_names);
    header.method.set(method::stored);
    header.modified_time.set(m_modified.time);
    header.modified_date.set(m_modified.date);
    header.name_length.set(static_cast<std::uint16_t>(name.size()));
    if (auto appended = append(record_bytes(header)); !appended)
        return appended;
    if (auto appended = append(std::as_bytes(std::span(name))); !appended)
        return appended;

    std::uint64_t size = 0;
    if (auto copied = copy_into_entry(source.get(), record.crc32, size); !copied)
        return copied;
    record.size = static_cast<std::uint32_t>(size);
    if (auto patched = patch_local_header(record); !patched)
        return patched;
    m_records.push_back(std::move(record));
    return {};
}

std::expected<void, std::string> ZipWriter::finish()
{
    std::uint64_t directory_offset = position();
    for (const auto& record : m_records) {
        bool wide_offset = record.local_header_offset >= zip64_marker32;
        CentralDirectoryHeader header {};
        header.signature.set(signature::central_directory_header);
        header.version_made_by.set(made_by_unix);
        header.version_needed.set(wide_offset ? version_zip64 : version_stored);
        header.flags.set(is_ascii(record.name) ? 0 : flag::utf8_names);
        header.method.set(method::stored);
        header.modified_time.set(m_modified.time);
        header.modified_date.set(m_modified.date);
        header.crc32.set(record.crc32);
        header.compressed_size.set(record.size);
        header.uncompressed_size.set(record.size);
        header.name_length.set(static_cast<std::uint16_t>(record.name.size()));
        header.external_attributes.set(regular_file_attributes);
        header.local_header_offset.set(wide_offset ? zip64_marker32 : static_cast<std::uint32_t>(record.local_header_offset));

        struct Zip64Offset {
            ExtraFieldHeader header;
            Le64 local_header_offset;
        } extra {};
        static_assert(sizeof(Zip64Offset) == 12);
        if (wide_offset) {
            extra.header.id.set(extra_id::zip64);
            extra.header.size.set(8);
            extra.local_header_offset.set(record.local_header_offset);
            header.extra_length.set(sizeof(Zip64Offset));
        }
        if (auto appended = append(record_bytes(header)); !appended)
            return appended;
        if (auto appended = append(std::as_bytes(std::span(record.name))); !appended)
            return appended;
        if (wide_offset) {
            if (auto appended = append(record_bytes(extra)); !appended)
                return appended;
        }
    }
    std::uint64_t directory_size = position() - directory_offset;
    std::uint64_t count = m_records.size();

    bool zip64 = count >= zip64_marker16 || directory_offset >= zip64_marker32 || directory_size >= zip64_marker32;
    if (zip64) {
        std::uint64_t record_offset = position();
        Zip64EndOfCentralDirectory record {};
        record.signature.set(signature::zip64_end_of_central_directory);
        record.record_size.set(zip64_end_record_fixed_size);
        record.version_made_by.set(std::uint16_t(host_unix) << 8 | version_zip64);
        record.version_needed.set(version_zip64);
        record.entries_on_disk.set(count);
        record.entries_total.set(count);
        record.central_directory_size.set(directory_size);
        record.central_directory_offset.set(directory_offset);
        Zip64EndLocator locator {};
        locator.signature.set(signature::zip64_end_locator);
        locator.end_record_offset.set(record_offset);
        locator.total_disks.set(1);
        if (auto appended = append(record_bytes(record)); !appended)
            return appended;
        if (auto appended = append(record_bytes(locator)); !appended)
            return appended;
    }
    EndOfCentralDirectory end {};
    end.signature.set(signature::end_of_central_directory);
    auto short_count = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, zip64_marker16));
    end.entries_on_disk.set(short_count);
    end.entries_total.set(short_count);
    end.central_directory_size.set(static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_size, zip64_marker32)));
    end.central_directory_offset.set(static_cast<std::uint32_t>(std::min<std::uint64_t>(directory_offset, zip64_marker32)));
    if (auto appended = append(record_bytes(end)); !appended)
        return appended;
    if (auto flushed = flush(); !flushed)
        return flushed;
    if (auto drained = m_write_behind->drain(m_file.get()); !drained)
        return std::unexpected(fs::os_error_text(drained.error()));
    if (auto closed = m_file.close(); !closed)
        return std::unexpected(fs::os_error_text(closed.error()));
    return {};
}

} // namespace varno::zip
