// File-system helpers shared by the archive code and the library layer: the operating system's error
// text in the one form the page shows, and small POSIX wrappers that retry on EINTR and report errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <system_error>

namespace varno::fs {

// "{message} (os error {n})", where message is strerror's text for the number.
std::string os_error_text(int errno_value);

// The same form for an error code from std::filesystem; a code from another category keeps its own
// message.
std::string os_error_text(const std::error_code& error);

// Writes all of `data` to `fd`, retrying short writes and EINTR. The error is errno.
std::expected<void, int> write_all(int fd, std::span<const std::byte> data);

// Reads up to data.size() bytes at `offset`, retrying EINTR; fewer bytes only at the end of the file.
std::expected<std::size_t, int> read_at(int fd, std::span<std::byte> data, std::uint64_t offset);

// Owns one file descriptor and closes it once.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset();
    // Closes now and gives close's errno, for writers that must see a failed final flush.
    std::expected<void, int> close();

private:
    int m_fd { -1 };
};

} // namespace varno::fs
