// The archive file behind a 1 MiB read buffer. Records and entry data are served as views into the
// buffer, so reading an entry copies nothing on the way to its decoder or to disk. While entry data
// is streamed, a second buffer of the same size is filled ahead by a reading thread, so the copy
// out of the page cache overlaps with decoding and writing instead of adding to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/fs.hpp"

namespace varno::zip {

inline constexpr std::size_t stream_buffer_size = 1 << 20;

// A stream buffer on a page boundary. The kernel copies between the page cache and a misaligned
// user buffer several times slower (measured: 1.4 against 6 GB/s for 1 MiB reads), so every buffer
// that read() or write() sees directly comes from here.
struct IoBufferFree {
    void operator()(std::byte* buffer) const;
};
using IoBuffer = std::unique_ptr<std::byte[], IoBufferFree>;
IoBuffer make_io_buffer(std::size_t size = stream_buffer_size);

class ArchiveFile {
public:
    // Fails with the operating system's text when the file cannot be opened.
    static std::expected<ArchiveFile, std::string> open(const std::filesystem::path& path);

    ArchiveFile(ArchiveFile&&) noexcept;
    ArchiveFile& operator=(ArchiveFile&&) noexcept;
    ~ArchiveFile();

    std::uint64_t size() const { return m_size; }

    // Exactly `length` bytes at `offset` (length at most the buffer size); "i/o error" when the file
    // ends first.
    std::expected<std::span<const std::byte>, std::string> view(std::uint64_t offset, std::size_t length);

    // Whatever the buffer holds from `offset` on, at most `limit` bytes, refilling it when `offset`
    // is not buffered; empty only at the end of the file. A view stays valid until the next call.
    std::expected<std::span<const std::byte>, std::string> chunk(std::uint64_t offset, std::uint64_t limit);

private:
    struct ReadAhead;

    ArchiveFile(fs::FileDescriptor fd, std::uint64_t size);
    std::expected<void, std::string> fill(std::uint64_t offset);

    fs::FileDescriptor m_fd;
    std::uint64_t m_size { 0 };
    IoBuffer m_buffer;
    std::uint64_t m_buffer_offset { 0 };
    std::size_t m_buffer_length { 0 };
    std::unique_ptr<ReadAhead> m_read_ahead;
};

// The compressed bytes of one entry, handed out chunk by chunk.
class EntryDataSource {
public:
    EntryDataSource(ArchiveFile& file, std::uint64_t offset, std::uint64_t length)
        : m_file(file), m_offset(offset), m_remaining(length)
    {
    }

    // The next chunk; empty once the entry's bytes are used up. A file that ends early is "i/o error".
    std::expected<std::span<const std::byte>, std::string> next();
    std::uint64_t remaining() const { return m_remaining; }

private:
    ArchiveFile& m_file;
    std::uint64_t m_offset;
    std::uint64_t m_remaining;
};

} // namespace varno::zip
