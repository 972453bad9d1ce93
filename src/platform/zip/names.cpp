// Entry-name decoding and the name-to-path rule that keeps every extracted path under its base.
#include "platform/zip/names.hpp"

#include "platform/text.hpp"
#include "platform/zip/cp437.hpp"
#include "platform/zip/format.hpp"

namespace varno::zip {

// Decodes stored name bytes to text, and judges such text as a relative path or a folder name.
// Paths are built from parts on a stack, so the result depends on the text alone and never on the
// disk.
std::string decode_entry_name(std::string_view raw, std::uint16_t flags)
{
    if (flags & flag::utf8_names)
        return text::utf8_lossy(raw);
    return cp437_to_utf8(raw);
}

static bool is_separator(char c) { return c == '/' || c == '\\'; }

std::optional<std::vector<std::string>> entry_path_parts(std::string_view name)
{
    if (name.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (!name.empty() && is_separator(name.front()))
        return std::nullopt;
    bool drive = name.size() >= 2 && name[1] == ':'
        && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (drive)
        return std::nullopt;

    std::vector<std::string> parts;
    std::size_t start = 0;
    // The test is <= so that an empty name or a trailing separator gives one last empty part,
    // which is dropped. "a/" yields just "a".
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end]))
            ++end;
        std::string_view part = name.substr(start, end - start);
        // "a/b/../c" becomes "a", "c". In "a/../../b" the second ".." finds nothing left to
        // remove, so the name is refused.
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

bool names_folder(std::string_view name)
{
    return !name.empty() && is_separator(name.back());
}

} // namespace varno::zip
