// The ZIP archive reader: finds the end records (ZIP64 included), reads the central directory into
// entry records, and streams one entry's decompressed bytes at a time through fixed buffers, checking
// its size and CRC-32 at the end. Only single-disk archives are read; encrypted entries are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/zip/archive_file.hpp"

namespace varno::zip {

struct ZipEntry {
    std::string name; // decoded text (UTF-8)
    std::uint16_t version_made_by { 0 };
    std::uint16_t flags { 0 };
    std::uint16_t method { 0 };
    std::uint32_t crc32 { 0 };
    std::uint64_t compressed_size { 0 };
    std::uint64_t uncompressed_size { 0 };
    std::uint64_t local_header_offset { 0 };
    std::uint32_t external_attributes { 0 };

    bool is_folder() const;
    // Made on Unix with the link type in the upper half of the external attributes.
    bool is_symlink() const;
};

// Receives an entry's decompressed bytes in order; an error stops the read and is given back as is.
using EntrySink = std::function<std::expected<void, std::string>(std::span<const std::byte>)>;

class ZipReader {
public:
    // Texts: "{message} (os error {n})" when the file cannot be opened, "i/o error", and the
    // "invalid Zip archive: …" / "unsupported Zip archive: …" reasons of a malformed archive.
    static std::expected<ZipReader, std::string> open(const std::filesystem::path& path);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    // In central-directory order.
    const std::vector<ZipEntry>& entries() const { return m_entries; }

    // Checks the entry's local header ("invalid Zip archive: Invalid local file header"), its
    // encryption ("unsupported Zip archive: Password required to decrypt file", or "provided
    // password is incorrect" for AES that the flags do not mark) and its method ("unsupported Zip
    // archive: Compression method not supported").
    std::expected<void, std::string> check_entry(const ZipEntry& entry);

    // check_entry, then decodes the entry's data into `sink` in chunks of at most 1 MiB. Fails with
    // "i/o error" on a read failure, corrupt data, or a size or CRC-32 mismatch at the end. The
    // entry must be one of entries().
    std::expected<void, std::string> read_entry(const ZipEntry& entry, const EntrySink& sink);

private:
    struct Scratch;
    ZipReader(ArchiveFile file, std::vector<ZipEntry> entries);

    // Where the entry's data starts, from its own local header.
    std::expected<std::uint64_t, std::string> data_offset(const ZipEntry& entry);

    ArchiveFile m_file;
    std::vector<ZipEntry> m_entries;
    std::unique_ptr<Scratch> m_scratch;
};

} // namespace varno::zip
