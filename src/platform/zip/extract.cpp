// Extraction. The output tree keeps the chain of open folders of the previous entry, so entries of
// the same folder cost one file open each and every folder is opened once while its entries follow
// one another. Each part is opened relative to its parent with O_NOFOLLOW: a link in the way is
// seen, never followed, and named in the refusal.
#include "platform/zip/extract.hpp"

#include <cerrno>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "platform/zip/errors.hpp"
#include "platform/zip/names.hpp"

namespace varno::zip {

namespace {

using Result = std::expected<void, std::string>;

// A link's data is a path; anything longer than the system's path limit could not be created.
constexpr std::size_t max_link_target = 1 << 16;

class OutputTree {
public:
    static std::expected<OutputTree, std::string> create(const std::filesystem::path& target)
    {
        std::error_code error;
        std::filesystem::create_directories(target, error);
        if (error)
            return std::unexpected(io_error());
        auto base = std::filesystem::canonical(target, error);
        if (error)
            return std::unexpected(io_error());
        fs::FileDescriptor fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid())
            return std::unexpected(io_error());
        return OutputTree(std::move(fd));
    }

    // Makes `folders` (relative to the base) the open folder, creating what is missing.
    Result enter(std::span<const std::string> folders)
    {
        std::size_t common = 0;
        while (common < m_open.size() && common < folders.size() && m_open[common].name == folders[common])
            ++common;
        m_open.resize(common);
        for (std::size_t i = common; i < folders.size(); ++i) {
            auto fd = open_folder(current(), folders[i]);
            if (!fd)
                return std::unexpected(fd.error());
            m_open.push_back(Level { folders[i], std::move(*fd) });
        }
        return {};
    }

    int current() const { return m_open.empty() ? m_base.get() : m_open.back().fd.get(); }

    // The refusal for something in the way at `name` that could not be opened as wanted: the link
    // texts when it is a link, else "i/o error".
    static std::string refusal_at(int folder, const std::string& name)
    {
        std::vector<char> target(4096);
        ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (length < 0)
            return io_error();
        return invalid_archive(target[0] == '/' ? "Invalid symlink target path" : "Invalid base path");
    }

private:
    struct Level {
        std::string name;
        fs::FileDescriptor fd;
    };

    explicit OutputTree(fs::FileDescriptor base) : m_base(std::move(base)) {}

    static std::expected<fs::FileDescriptor, std::string> open_folder(int parent, const std::string& name)
    {
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(parent, name.c_str(), flags);
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
                return std::unexpected(io_error());
            fd = ::openat(parent, name.c_str(), flags);
        }
        if (fd < 0)
            return std::unexpected(errno == ELOOP || errno == ENOTDIR ? refusal_at(parent, name) : io_error());
        return fs::FileDescriptor(fd);
    }

    fs::FileDescriptor m_base;
    std::vector<Level> m_open;
};

Result extract_file(ZipReader& reader, const ZipEntry& entry, OutputTree& tree, const std::string& leaf)
{
    fs::FileDescriptor file(::openat(tree.current(), leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid())
        return std::unexpected(errno == ELOOP ? OutputTree::refusal_at(tree.current(), leaf) : io_error());
    auto read = reader.read_entry(entry, [&](std::span<const std::byte> bytes) -> Result {
        if (!fs::write_all(file.get(), bytes))
            return std::unexpected(io_error());
        return {};
    });
    if (!read)
        return read;
    if (!file.close())
        return std::unexpected(io_error());
    return {};
}

Result extract_link(ZipReader& reader, const ZipEntry& entry, OutputTree& tree, const std::string& leaf)
{
    struct stat existing {};
    if (::fstatat(tree.current(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(existing.st_mode))
        return std::unexpected(OutputTree::refusal_at(tree.current(), leaf));

    std::string target;
    auto read = reader.read_entry(entry, [&](std::span<const std::byte> bytes) -> Result {
        if (target.size() + bytes.size() > max_link_target)
            return std::unexpected(io_error());
        target.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    });
    if (!read)
        return read;
    if (!text::is_valid_utf8(target))
        return std::unexpected(invalid_archive("Invalid UTF-8 as symlink target"));
    // Linux links have no folder or file kind, so the one call serves both. A NUL cannot be part
    // of a link's target.
    if (target.find('\0') != std::string::npos || ::symlinkat(target.c_str(), tree.current(), leaf.c_str()) != 0)
        return std::unexpected(io_error());
    return {};
}

} // namespace

Result extract_all(ZipReader& reader, const std::filesystem::path& target)
{
    auto tree = OutputTree::create(target);
    if (!tree)
        return std::unexpected(tree.error());
    for (const auto& entry : reader.entries()) {
        if (auto checked = reader.check_entry(entry); !checked)
            return checked;
        auto parts = entry_path_parts(entry.name);
        if (!parts)
            return std::unexpected(invalid_archive("Invalid file path"));

        if (entry.is_folder()) {
            if (auto entered = tree->enter(*parts); !entered)
                return entered;
            continue;
        }
        if (parts->empty())
            return std::unexpected(io_error()); // the name is the target folder itself
        std::string leaf = std::move(parts->back());
        parts->pop_back();
        if (auto entered = tree->enter(*parts); !entered)
            return entered;
        auto extracted = entry.is_symlink() ? extract_link(reader, entry, *tree, leaf) : extract_file(reader, entry, *tree, leaf);
        if (!extracted)
            return extracted;
    }
    return {};
}

Result extract_zip(const std::filesystem::path& archive, const std::filesystem::path& target)
{
    auto reader = ZipReader::open(archive);
    if (!reader)
        return std::unexpected(reader.error());
    return extract_all(*reader, target);
}

} // namespace varno::zip
