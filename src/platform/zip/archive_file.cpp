// Buffered positional reads of the archive file.
#include "platform/zip/archive_file.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/zip/errors.hpp"

namespace varno::zip {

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
    : m_fd(std::move(fd)), m_size(size), m_buffer(std::make_unique_for_overwrite<std::byte[]>(stream_buffer_size))
{
}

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
        if (auto filled = fill(offset); !filled)
            return std::unexpected(filled.error());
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
