// varno-zipdir DIR OUT.zip: writes a stored archive of a folder, depth first in listing order with
// names relative to DIR, the way a whole-folder save archive is written, for timing against other
// tools. Prints "ok", or the error text and exits 1.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/zip/writer.hpp"

namespace {

namespace fs = std::filesystem;

std::expected<void, std::string> add_folder(varno::zip::ZipWriter& writer, const fs::path& base, const fs::path& folder)
{
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error)
        return std::unexpected(error.message());
    for (auto end = fs::directory_iterator(); listing != end; listing.increment(error)) {
        if (error)
            return std::unexpected(error.message());
        // The listing's own file type saves a stat per item; links are still followed.
        const auto& path = listing->path();
        if (listing->is_directory(error)) {
            if (auto added = add_folder(writer, base, path); !added)
                return added;
        } else if (listing->is_regular_file(error)) {
            if (auto added = writer.add_file(path.lexically_relative(base).generic_string(), path); !added)
                return added;
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: varno-zipdir DIR OUT.zip\n");
        return 2;
    }
    auto writer = varno::zip::ZipWriter::create(argv[2], std::chrono::system_clock::now());
    auto result = writer ? add_folder(*writer, argv[1], argv[1]) : std::unexpected(writer.error());
    if (result)
        result = writer->finish();
    std::puts(result ? "ok" : result.error().c_str());
    return result ? 0 : 1;
}
