// The ZIP archive writer for the whole-folder save archives: stored entries streamed from files on
// disk, one modification time for every entry, no entry over 4 GiB. Entries are appended through a
// 1 MiB buffer that file data is read into directly, so each byte is copied once on its way; a full
// buffer is written by a worker thread while the next one fills.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/fs.hpp"
#include "platform/zip/archive_file.hpp"

namespace varno::zip {

// MS-DOS date and time of a moment in UTC (2-second steps); 1980-01-01 00:00:00 outside 1980..2107.
struct DosDateTime {
    std::uint16_t time;
    std::uint16_t date;
};
DosDateTime dos_date_time(std::chrono::system_clock::time_point moment);

class ZipWriter {
public:
    // Creates or truncates the archive. The error is the operating system's text.
    static std::expected<ZipWriter, std::string> create(const std::filesystem::path& path,
                                                        std::chrono::system_clock::time_point modified);

    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;
    ~ZipWriter();

    // Adds a stored entry `name` (UTF-8, "/" between parts) with the content of the file at `source`.
    // Texts: "invalid Zip archive: Duplicate filename: {name}" for a name already added; the
    // operating system's text when the file cannot be opened or read or the archive cannot be
    // written; "Large file option has not been set" for content over 4,294,967,295 bytes.
    std::expected<void, std::string> add_file(const std::string& name, const std::filesystem::path& source);

    // Writes the central directory and the end records, flushes and closes the archive. Nothing may
    // be added afterwards.
    std::expected<void, std::string> finish();

private:
    struct Record {
        std::string name;
        std::uint32_t crc32;
        std::uint32_t size;
        std::uint64_t local_header_offset;
    };

    struct WriteBehind;

    ZipWriter(fs::FileDescriptor file, DosDateTime modified);
    std::expected<void, std::string> append(std::span<const std::byte> bytes);
    std::expected<void, std::string> flush();
    std::expected<void, std::string> copy_into_entry(int source, std::uint32_t& crc, std::uint64_t& size);
    std::expected<void, std::string> patch_local_header(const Record& record);
    std::uint64_t position() const { return m_flushed + m_buffered; }

    fs::FileDescriptor m_file;
    DosDateTime m_modified;
    IoBuffer m_buffer;
    std::size_t m_buffered { 0 };
    std::uint64_t m_flushed { 0 }; // bytes already in the file
    std::vector<Record> m_records;
    std::unordered_set<std::string> m_names;
    // After the file, so that a write in flight ends before the file is closed.
    std::unique_ptr<WriteBehind> m_write_behind;
};

} // namespace varno::zip
