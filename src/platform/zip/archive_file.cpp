// Buffered positional reads of the archive file.
#include "platform/zip/archive_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/zip/errors.hpp"
#include "platform/zip/io_worker.hpp"

namespace varno::zip {

void IoBufferFree::operator()(std::byte* buffer) const { std::free(buffer); }

IoBuffer make_io_buffer(std::size_t size)
{
    constexpr std::size_t page = 4096;
    auto* buffer = static_cast<std::byte*>(std::aligned_alloc(page, (size + page - 1) / page * page));
    if (!buffer)
        throw std::bad_alloc();
    return IoBuffer(buffer);
}

// The next stretch of the file, read on the worker into the spare buffer. The worker touches the
// spare buffer and the result only between start() and wait(); it is declared last so that it
// stops before what its job writes to is gone.
struct ArchiveFile::ReadAhead {
    IoBuffer spare = make_io_buffer();
    std::uint64_t offset { 0 };
    std::expected<std::size_t, int> length { std::unexpected(0) };
    IoWorker worker;

    void request(int fd, std::uint64_t next)
    {
        worker.wait();
        offset = next;
        worker.start([this, fd] { length = fs::read_at(fd, std::span(spare.get(), stream_buffer_size), offset); });
    }

    // When the read was for `wanted` and worked, swaps its buffer in for `current`. A failed read
    // is simply not taken; the caller's own read then meets the error.
    std::optional<std::size_t> take(std::uint64_t wanted, IoBuffer& current)
    {
        worker.wait();
        if (offset != wanted || !length)
            return std::nullopt;
        std::swap(spare, current);
        offset = UINT64_MAX;
        return *length;
    }
};

std::expected<ArchiveFile, std::string> ArchiveFile::open(const std::filesystem::path& path)
{
    fs::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::unexpected(fs::os_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(fs::os_error_text(errno));
    // Entries are read front to back; let the kernel read ahead further than its default.
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return ArchiveFile(std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

ArchiveFile::ArchiveFile(fs::FileDescriptor fd, std::uint64_t size)
    : m_fd(std::move(fd)), m_size(size), m_buffer(make_io_buffer())
{
}

ArchiveFile::ArchiveFile(ArchiveFile&&) noexcept = default;
ArchiveFile& ArchiveFile::operator=(ArchiveFile&&) noexcept = default;
ArchiveFile::~ArchiveFile() = default;

std::expected<void, std::string> ArchiveFile::fill(std::uint64_t offset)
{
    m_buffer_offset = offset;
    m_buffer_length = 0;
    auto got = fs::read_at(m_fd.get(), std::span(m_buffer.get(), stream_buffer_size), offset);
    if (!got)
        return std::unexpected(io_error());
    m_buffer_length = *got;
    return {};
}

std::expected<std::span<const std::byte>, std::string> ArchiveFile::view(std::uint64_t offset, std::size_t length)
{
    bool buffered = offset >= m_buffer_offset && offset + length <= m_buffer_offset + m_buffer_length;
    if (!buffered) {
        if (auto filled = fill(offset); !filled)
            return std::unexpected(filled.error());
        if (m_buffer_length < length)
            return std::unexpected(io_error());
    }
    return std::span<const std::byte>(m_buffer.get() + (offset - m_buffer_offset), length);
}

std::expected<std::span<const std::byte>, std::string> ArchiveFile::chunk(std::uint64_t offset, std::uint64_t limit)
{
    bool buffered = offset >= m_buffer_offset && offset < m_buffer_offset + m_buffer_length;
    if (!buffered) {
        std::optional<std::size_t> ahead = m_read_ahead ? m_read_ahead->take(offset, m_buffer) : std::nullopt;
        if (ahead) {
            m_buffer_offset = offset;
            m_buffer_length = *ahead;
        } else if (auto filled = fill(offset); !filled) {
            return std::unexpected(filled.error());
        }
        // Streaming has begun: read the next stretch while this one is used.
        if (m_buffer_length == stream_buffer_size && m_buffer_offset + m_buffer_length < m_size) {
            if (!m_read_ahead)
                m_read_ahead = std::make_unique<ReadAhead>();
            m_read_ahead->request(m_fd.get(), m_buffer_offset + m_buffer_length);
        }
    }
    std::size_t start = static_cast<std::size_t>(offset - m_buffer_offset);
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(limit, m_buffer_length - start));
    return std::span<const std::byte>(m_buffer.get() + start, length);
}

std::expected<std::span<const std::byte>, std::string> EntryDataSource::next()
{
    if (m_remaining == 0)
        return std::span<const std::byte>();
    auto chunk = m_file.chunk(m_offset, m_remaining);
    if (!chunk)
        return chunk;
    if (chunk->empty())
        return std::unexpected(io_error());
    m_offset += chunk->size();
    m_remaining -= chunk->size();
    return chunk;
}

} // namespace varno::zip
