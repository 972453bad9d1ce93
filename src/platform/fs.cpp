// File-system helpers: the "(os error n)" text and EINTR-safe POSIX wrappers.
#include "platform/fs.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace varno::fs {

std::string os_error_text(int errno_value)
{
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* message = strerror_r(errno_value, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(errno_value) + ")";
}

std::string os_error_text(const std::error_code& error)
{
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return os_error_text(error.value());
    return error.message();
}

std::expected<void, int> write_all(int fd, std::span<const std::byte> data)
{
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        data = data.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<std::size_t, int> read_at(int fd, std::span<std::byte> data, std::uint64_t offset)
{
    std::size_t total = 0;
    while (total < data.size()) {
        ssize_t got = ::pread(fd, data.data() + total, data.size() - total, static_cast<off_t>(offset + total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

int FileDescriptor::release()
{
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

void FileDescriptor::reset()
{
    // Don't retry close on EINTR: on Linux the descriptor is gone either way.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::expected<void, int> FileDescriptor::close()
{
    int fd = release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        return std::unexpected(errno);
    return {};
}

} // namespace varno::fs
