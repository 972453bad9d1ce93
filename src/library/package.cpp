// Package unpacking and the single-top-folder flattening. The decision is taken from the package's
// own entry names rather than from a listing of the game folder, which also holds the files of
// any earlier installation; those would otherwise stop an update from being flattened.
#include "library/package.hpp"

#include <algorithm>
#include <system_error>

#include "platform/fs.hpp"
#include "platform/zip/extract.hpp"
#include "platform/zip/names.hpp"

namespace varno::library {

namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view macos_metadata = "__MACOSX";

bool exists_no_follow(const stdfs::path& path)
{
    std::error_code error;
    return stdfs::exists(stdfs::symlink_status(path, error));
}

// A name free both in the game folder and in the top folder, so that no move can land on it.
stdfs::path aside_name(const stdfs::path& game_folder, const stdfs::path& top)
{
    for (unsigned attempt = 0;; ++attempt) {
        std::string name = ".varno-flatten-" + std::to_string(attempt);
        if (!exists_no_follow(game_folder / name) && !exists_no_follow(top / name))
            return game_folder / name;
    }
}

std::expected<void, std::string> flatten(const stdfs::path& game_folder, const std::string& top_name)
{
    std::error_code error;
    stdfs::path top = game_folder / top_name;
    // An entry that bears the top folder's own name would land on the top folder itself, so the
    // top folder moves aside first.
    if (exists_no_follow(top / top_name)) {
        stdfs::path aside = aside_name(game_folder, top);
        stdfs::rename(top, aside, error);
        if (error)
            return std::unexpected(fs::os_error_text(error));
        top = aside;
    }

    // Collected first, so that the moves do not disturb the listing.
    std::vector<stdfs::path> items;
    stdfs::directory_iterator listing(top, error);
    if (error)
        return std::unexpected(fs::os_error_text(error));
    for (auto end = stdfs::directory_iterator(); listing != end; listing.increment(error)) {
        if (error)
            break;
        items.push_back(listing->path());
    }

    for (const auto& item : items) {
        stdfs::path target = game_folder / item.filename();
        if (exists_no_follow(target)) {
            std::error_code ignored;
            stdfs::remove_all(target, ignored); // removes a link itself, never what it points to
        }
        stdfs::rename(item, target, error);
        if (error)
            return std::unexpected(fs::os_error_text(error));
    }
    std::error_code ignored;
    stdfs::remove(top, ignored);
    return {};
}

} // namespace

std::vector<TopLevelName> package_top_level(std::span<const zip::ZipEntry> entries)
{
    std::vector<TopLevelName> names;
    for (const auto& entry : entries) {
        auto parts = zip::entry_path_parts(entry.name);
        if (!parts || parts->empty() || parts->front() == macos_metadata)
            continue;
        bool folder = parts->size() > 1 || entry.is_folder();
        auto known = std::find_if(names.begin(), names.end(), [&](const auto& name) { return name.name == parts->front(); });
        if (known == names.end())
            names.push_back(TopLevelName { parts->front(), folder });
        else
            known->folder = known->folder || folder;
    }
    return names;
}

std::expected<std::vector<stdfs::path>, std::string> top_level_entries(const stdfs::path& folder)
{
    std::error_code error;
    stdfs::directory_iterator listing(folder, error);
    if (error)
        return std::unexpected(fs::os_error_text(error));
    std::vector<stdfs::path> paths;
    for (auto end = stdfs::directory_iterator(); listing != end; listing.increment(error)) {
        if (error)
            break;
        // Only a name that is valid text can be "__MACOSX"; any other name is kept.
        if (listing->path().filename() != macos_metadata)
            paths.push_back(listing->path());
    }
    return paths;
}

std::expected<void, std::string> unpack_package(const stdfs::path& package, const stdfs::path& game_folder)
{
    std::vector<TopLevelName> top_level;
    {
        auto reader = zip::ZipReader::open(package);
        if (!reader)
            return std::unexpected(reader.error());
        if (auto extracted = zip::extract_all(*reader, game_folder); !extracted)
            return extracted;
        top_level = package_top_level(reader->entries());
    }

    std::error_code ignored;
    stdfs::remove(package, ignored);

    // A link in the package's place of the top folder is never flattened: its target is not ours.
    if (top_level.size() != 1 || !top_level.front().folder)
        return {};
    if (!stdfs::is_directory(stdfs::symlink_status(game_folder / top_level.front().name, ignored)))
        return {};
    return flatten(game_folder, top_level.front().name);
}

} // namespace varno::library
