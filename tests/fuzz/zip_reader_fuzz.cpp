// Fuzzes the archive reader end to end: the input is opened as an archive, every entry is decoded
// (output capped, so a small input cannot run for long), and then the whole archive is extracted
// into a scratch folder on tmpfs. Beyond the sanitizers' findings, extraction must never create
// anything beside its target folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/zip/extract.hpp"
#include "platform/zip/reader.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t output_cap = std::uint64_t(64) << 20;

fs::path scratch()
{
    static const fs::path folder = fs::path("/dev/shm") / ("varno-zip-fuzz-" + std::to_string(::getpid()));
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int fd = ::memfd_create("archive", 0);
    if (fd < 0)
        std::abort();
    for (std::size_t done = 0; done < size;) {
        ssize_t written = ::write(fd, data + done, size - done);
        if (written <= 0)
            std::abort();
        done += static_cast<std::size_t>(written);
    }
    fs::path archive = "/proc/self/fd/" + std::to_string(fd);

    if (auto reader = varno::zip::ZipReader::open(archive)) {
        for (const auto& entry : reader->entries()) {
            std::uint64_t produced = 0;
            (void)reader->read_entry(entry, [&](std::span<const std::byte> bytes) -> std::expected<void, std::string> {
                produced += bytes.size();
                if (produced > output_cap)
                    return std::unexpected(std::string("cap"));
                return {};
            });
        }
        // Extraction writes every byte it decodes, so only archives that promise little are extracted.
        std::uint64_t promised = 0;
        for (const auto& entry : reader->entries())
            promised += entry.uncompressed_size;
        if (promised <= output_cap) {
            std::error_code ignored;
            fs::remove_all(scratch(), ignored);
            fs::create_directories(scratch() / "target");
            (void)varno::zip::extract_all(*reader, scratch() / "target");
            for (const auto& item : fs::directory_iterator(scratch()))
                if (item.path().filename() != "target")
                    std::abort(); // something was written outside the target folder
            fs::remove_all(scratch(), ignored);
        }
    }
    ::close(fd);
    return 0;
}
