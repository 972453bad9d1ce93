// Reading the archive's structure: the end-of-central-directory search, the ZIP64 locator and record
// with their consistency checks, and the central directory. Every structural refusal names its
// reason; the reasons are fixed texts that the page shows.
#include "platform/zip/reader.hpp"

#include <algorithm>

#include "platform/zip/crc32.hpp"
#include "platform/zip/errors.hpp"
#include "platform/zip/format.hpp"
#include "platform/zip/methods.hpp"
#include "platform/zip/names.hpp"

namespace varno::zip {

namespace {

// Reads an archive from its end towards its start: the end record, or the ZIP64 records before it,
// gives a CentralDirectoryLocation, and that range is walked into the ZipEntry list the reader
// keeps. Local headers and entry data stay unread until check_entry or read_entry is called for an
// entry. Lengths and offsets from the archive are compared with the room left before they are
// used, mostly by subtraction so that the sums cannot wrap. Failures travel up as finished texts.
// A reader has one scratch buffer for decoding, so its read_entry calls must not overlap.
constexpr std::uint64_t max_comment_length = 0xFFFF;
// The central directory is held in memory as entry records; refuse one that could not fit in
// the launcher's memory budget rather than grow without bound on a hostile archive.
constexpr std::uint64_t max_central_directory_size = std::uint64_t(256) << 20;
// Octal, as in a Unix st_mode: the mask keeps the file-type bits and drops the permissions, so
// 0120777 becomes 0120000, a symbolic link.
constexpr std::uint32_t unix_type_mask = 0170000;
constexpr std::uint32_t unix_type_symlink = 0120000;

// Both locate functions check that offset + size stays at or before the record that follows the
// directory, so read_central_directory can add the two without wrapping.
struct CentralDirectoryLocation {
    std::uint64_t offset { 0 };
    std::uint64_t size { 0 };
    std::uint64_t entries { 0 };
    std::uint64_t end { 0 }; // where the records that follow the central directory begin
};

using Location = std::expected<CentralDirectoryLocation, std::string>;

struct EndRecord {
    std::uint64_t position;
    EndOfCentralDirectory record;
};

// The last record whose comment runs exactly to the end of the file. A signature inside a comment
// is passed over, since its own comment length cannot match too.
std::expected<EndRecord, std::string> find_end_record(ArchiveFile& file)
{
    constexpr std::uint64_t record_size = sizeof(EndOfCentralDirectory);
    if (file.size() < record_size)
        return std::unexpected(invalid_archive("Could not find EOCD"));
    // The record can start no earlier than a full-length comment allows, so only that tail is
    // searched. With a 22-byte record, a 100,000-byte file is searched from 34,443; in a 100-byte
    // file the inner minimum stops the start at 0.
    std::uint64_t window_start = file.size() - record_size - std::min(file.size() - record_size, max_comment_length);
    auto window = file.view(window_start, static_cast<std::size_t>(file.size() - window_start));
    if (!window)
        return std::unexpected(window.error());

    // The scan runs backwards, so the first mismatch kept here is the one closest to the end of
    // the file. It is reported only when no candidate fits.
    std::optional<std::string> nearest_refusal;
    // The start is one too high because the decrement happens before the body: the first position
    // tried is size - record_size and the last is window_start. This form also ends properly when
    // window_start is 0, where a plain >= test on an unsigned value would never fail.
    for (std::uint64_t position = file.size() - record_size + 1; position-- > window_start;) {
        auto bytes = window->subspan(static_cast<std::size_t>(position - window_start));
        if (peek_u32(bytes) != signature::end_of_central_directory)
            continue;
        auto record = read_record<EndOfCentralDirectory>(bytes);
        std::uint64_t comment_end = position + record_size + record.comment_length.value();
        if (comment_end == file.size())
            return EndRecord { position, record };
        if (!nearest_refusal)
            nearest_refusal = comment_end > file.size() ? "EOCD comment exceeds file boundary" : "Invalid EOCD comment length";
    }
    return std::unexpected(invalid_archive(nearest_refusal.value_or("Could not find EOCD")));
}

Location locate_from_end_record(const EndRecord& end)
{
    const auto& record = end.record;
    // In a single-disk archive the entries on this disk are all the entries, so differing counts
    // are treated like a nonzero disk number.
    if (record.disk_number.value() != 0 || record.central_directory_disk.value() != 0
        || record.entries_on_disk.value() != record.entries_total.value())
        return std::unexpected(unsupported_archive("Support for multi-disk files is not implemented"));
    CentralDirectoryLocation location {
        record.central_directory_offset.value(), record.central_directory_size.value(), record.entries_total.value(), end.position
    };
    // Both fields are 32 bits wide in the record and 64 bits wide here, so this sum cannot wrap.
    // Space between the directory and the end record is accepted.
    if (location.offset + location.size > end.position)
        return std::unexpected(invalid_archive("Invalid CDFH offset in EOCD"));
    return location;
}

Location locate_from_zip64(ArchiveFile& file, const EndRecord& end)
{
    // The locator sits directly before the end record. The caller must have made sure that
    // end.position is at least the locator's size, or this subtraction wraps; open() does so on
    // both ways here.
    std::uint64_t locator_position = end.position - sizeof(Zip64EndLocator);
    auto locator_bytes = file.view(locator_position, sizeof(Zip64EndLocator));
    if (!locator_bytes)
        return std::unexpected(locator_bytes.error());
    auto locator = read_record<Zip64EndLocator>(*locator_bytes);
    if (locator.signature.value() != signature::zip64_end_locator)
        return std::unexpected(invalid_archive("Invalid zip64 locator digital signature header"));
    if (locator.end_record_disk.value() != 0 || locator.total_disks.value() > 1)
        return std::unexpected(invalid_archive("Multi-disk ZIP files are not supported"));

    std::uint64_t record_position = locator.end_record_offset.value();
    if (record_position > locator_position)
        return std::unexpected(invalid_archive("Invalid EOCD64 Locator CD offset"));
    // Besides proving that the fixed record fits, this makes the subtraction of 12 further down
    // stay above zero.
    if (locator_position - record_position < sizeof(Zip64EndOfCentralDirectory))
        return std::unexpected(invalid_archive("Could not find EOCD64"));
    auto record_bytes = file.view(record_position, sizeof(Zip64EndOfCentralDirectory));
    if (!record_bytes)
        return std::unexpected(record_bytes.error());
    auto record = read_record<Zip64EndOfCentralDirectory>(*record_bytes);
    if (record.signature.value() != signature::zip64_end_of_central_directory)
        return std::unexpected(invalid_archive("Could not find EOCD64"));

    // The declared size leaves out the signature and the size field itself, 12 bytes together. A
    // record at 1000 that declares 44 must therefore be followed by its locator at exactly 1056.
    std::uint64_t record_size = record.record_size.value();
    if (record_size < zip64_end_record_fixed_size)
        return std::unexpected(invalid_archive("Low EOCD64 record size"));
    // Subtracting keeps a huge declared size from wrapping around.
    if (record_size > locator_position - record_position - 12)
        return std::unexpected(invalid_archive("EOCD64 extends beyond EOCD64 locator"));
    if (record_position + 12 + record_size != locator_position)
        return std::unexpected(invalid_archive("Invalid EOCD64: inconsistent length"));
    if (record.disk_number.value() != locator.end_record_disk.value())
        return std::unexpected(invalid_archive("Invalid EOCD64: inconsistency with Locator data"));
    if (record.central_directory_disk.value() != 0)
        return std::unexpected(unsupported_archive("Support for multi-disk files is not implemented"));

    std::uint64_t entries = record.entries_total.value();
    // The short count either defers to the ZIP64 record with the marker or has to agree with it:
    // 70,000 entries need the marker, while 12 entries may be given as 12 in both.
    std::uint16_t short_entries = end.record.entries_total.value();
    if (record.entries_on_disk.value() != entries || (short_entries != zip64_marker16 && short_entries != entries))
        return std::unexpected(invalid_archive("Invalid EOCD64: inconsistent number of files"));

    CentralDirectoryLocation location {
        record.central_directory_offset.value(), record.central_directory_size.value(), entries, record_position
    };
    // These are full 64-bit values, so offset + size could wrap to a small number and pass;
    // comparing the size with the space left cannot.
    if (location.offset > record_position || location.size > record_position - location.offset)
        return std::unexpected(invalid_archive("Invalid CDFH offset in EOCD"));
    return location;
}

bool has_zip64_locator(ArchiveFile& file, const EndRecord& end)
{
    if (end.position < sizeof(Zip64EndLocator))
        return false;
    // A failed read counts as no locator here, and the choice then rests on needs_zip64.
    auto bytes = file.view(end.position - sizeof(Zip64EndLocator), 4);
    return bytes && peek_u32(*bytes) == signature::zip64_end_locator;
}

// One marker is enough: that value no longer fits the short record, so the record cannot be used
// alone.
bool needs_zip64(const EndOfCentralDirectory& record)
{
    return record.entries_total.value() == zip64_marker16 || record.entries_on_disk.value() == zip64_marker16
        || record.central_directory_size.value() == zip64_marker32
        || record.central_directory_offset.value() == zip64_marker32;
}

struct ExtraFields {
    bool aes { false };
};

// Applies the ZIP64 extra field to the values that defer to it (APPNOTE 4.5.3) and notes an AES
// field. A ZIP64 field too short for what it must hold breaks the header.
std::expected<ExtraFields, std::string> read_extra_fields(std::span<const std::byte> extra, ZipEntry& entry,
                                                          bool wide_uncompressed, bool wide_compressed, bool wide_offset)
{
    const auto bad_header = invalid_archive("Invalid Central Directory header");
    ExtraFields found;
    while (extra.size() >= sizeof(ExtraFieldHeader)) {
        auto header = read_record<ExtraFieldHeader>(extra);
        std::size_t size = header.size.value();
        if (size > extra.size() - sizeof(ExtraFieldHeader))
            break; // a damaged trailing field; the values it would carry are missing below
        auto data = extra.subspan(sizeof(ExtraFieldHeader), size);
        if (header.id.value() == extra_id::zip64) {
            // Takes the next 8 bytes off the front of the field. The field holds only the values
            // whose header copy is the marker, so a value's place depends on which others are
            // present: if only the offset is wide, it comes first.
            auto take = [&](std::uint64_t& value) -> bool {
                if (data.size() < 8)
                    return false;
                value = read_record<Le64>(data).value();
                data = data.subspan(8);
                return true;
            };
            // The order of these tests is the order of the values in the field, and && keeps a
            // value that is not wide from using up bytes. Swapping them would put sizes into the
            // wrong members.
            if ((wide_uncompressed && !take(entry.uncompressed_size)) || (wide_compressed && !take(entry.compressed_size))
                || (wide_offset && !take(entry.local_header_offset)))
                return std::unexpected(bad_header);
            // Clearing the flags records that the values were found, and keeps a second ZIP64
            // field from replacing them.
            wide_uncompressed = wide_compressed = wide_offset = false;
        } else if (header.id.value() == extra_id::aes) {
            found.aes = true;
        }
        extra = extra.subspan(sizeof(ExtraFieldHeader) + size);
    }
    // A value still marked wide holds the marker rather than a real size or offset, so the entry
    // cannot be used.
    if (wide_uncompressed || wide_compressed || wide_offset)
        return std::unexpected(bad_header);
    return found;
}

std::expected<std::vector<ZipEntry>, std::string> read_central_directory(ArchiveFile& file, const CentralDirectoryLocation& location)
{
    if (location.size > max_central_directory_size)
        return std::unexpected(unsupported_archive("Oversized central directory"));
    // Each entry takes at least one fixed header, which bounds the count before memory is reserved
    // for it. With 46-byte headers, a 1,000-byte directory can hold at most 21 entries.
    if (location.entries > location.size / sizeof(CentralDirectoryHeader))
        return std::unexpected(invalid_archive("Archive header is too large"));
    // An empty archive has no first header, so it must return before the signature check below.
    if (location.entries == 0)
        return std::vector<ZipEntry>();
    if (auto first = file.view(location.offset, 4); !first || peek_u32(*first) != signature::central_directory_header)
        return std::unexpected(first ? invalid_archive("No CDFH found") : first.error());

    const auto bad_header = invalid_archive("Invalid Central Directory header");
    std::vector<ZipEntry> entries;
    entries.reserve(static_cast<std::size_t>(location.entries));
    std::uint64_t position = location.offset;
    const std::uint64_t directory_end = location.offset + location.size;
    for (std::uint64_t index = 0; index < location.entries; ++index) {
        // position moves on only after the whole entry has been shown to fit, so it never passes
        // directory_end and this subtraction cannot wrap.
        if (directory_end - position < sizeof(CentralDirectoryHeader))
            return std::unexpected(bad_header);
        auto fixed = file.view(position, sizeof(CentralDirectoryHeader));
        if (!fixed)
            return std::unexpected(fixed.error());
        auto header = read_record<CentralDirectoryHeader>(*fixed);
        if (header.signature.value() != signature::central_directory_header)
            return std::unexpected(bad_header);
        std::size_t name_length = header.name_length.value();
        std::size_t extra_length = header.extra_length.value();
        // Three 16-bit lengths add up to at most 196,605, so the sum cannot overflow.
        std::size_t variable_length = name_length + extra_length + header.comment_length.value();
        if (directory_end - position - sizeof(CentralDirectoryHeader) < variable_length)
            return std::unexpected(bad_header);
        auto variable = file.view(position + sizeof(CentralDirectoryHeader), variable_length);
        if (!variable)
            return std::unexpected(variable.error());

        ZipEntry entry;
        auto raw_name = variable->first(name_length);
        entry.flags = header.flags.value();
        entry.name = decode_entry_name(std::string_view(reinterpret_cast<const char*>(raw_name.data()), raw_name.size()), entry.flags);
        entry.version_made_by = header.version_made_by.value();
        entry.method = header.method.value();
        entry.crc32 = header.crc32.value();
        entry.compressed_size = header.compressed_size.value();
        entry.uncompressed_size = header.uncompressed_size.value();
        entry.local_header_offset = header.local_header_offset.value();
        entry.external_attributes = header.external_attributes.value();
        // The three comparisons are made before the call, while the entry still holds the header's
        // 32-bit values; the call then overwrites those that are wide.
        auto extra = read_extra_fields(variable->subspan(name_length, extra_length), entry,
                                       entry.uncompressed_size == zip64_marker32, entry.compressed_size == zip64_marker32,
                                       entry.local_header_offset == zip64_marker32);
        if (!extra)
            return std::unexpected(extra.error());
        if (entry.method == method::aes && !extra->aes)
            return std::unexpected(invalid_archive("AES encryption without AES extra data field"));
        // Tested after the extra fields, since a ZIP64 offset is known only then. It also keeps
        // the sum in data_offset from wrapping.
        if (entry.local_header_offset > location.offset)
            return std::unexpected(invalid_archive("A local file entry can't start after the central directory"));

        entries.push_back(std::move(entry));
        position += sizeof(CentralDirectoryHeader) + variable_length;
    }

    // APPNOTE 4.3.13: a digital signature record may close the central directory.
    if (directory_end - position >= 6) {
        // Six bytes cover the signature and the 16-bit length of its data, which must fit in the
        // rest of the directory. Other trailing bytes are let through.
        auto bytes = file.view(position, 6);
        if (!bytes)
            return std::unexpected(bytes.error());
        if (peek_u32(*bytes) == signature::digital_signature
            && read_record<Le16>(bytes->subspan(4)).value() > directory_end - position - 6)
            return std::unexpected(invalid_archive("Invalid digital signature header"));
    }
    return entries;
}

} // namespace

bool ZipEntry::is_folder() const { return names_folder(name); }

bool ZipEntry::is_symlink() const
{
    // The high byte of version_made_by names the host system, and only for Unix is the upper half
    // of the attributes read as a mode. Attributes of 0xA1FF0000 give mode 0120777, a link.
    return (version_made_by >> 8) == host_unix && ((external_attributes >> 16) & unix_type_mask) == unix_type_symlink;
}

// Kept for the reader's lifetime, so that reading many entries does not allocate a decoding buffer
// for each.
struct ZipReader::Scratch {
    IoBuffer output = make_io_buffer();
};

std::expected<ZipReader, std::string> ZipReader::open(const std::filesystem::path& path)
{
    auto file = ArchiveFile::open(path);
    if (!file)
        return std::unexpected(file.error());
    auto end = find_end_record(*file);
    if (!end)
        return std::unexpected(end.error());
    // A locator wins even if no short field holds a marker. A marker without a locator also goes
    // to the ZIP64 path, which refuses it by name, unless the file has no room for a locator
    // before the end record.
    auto location = has_zip64_locator(*file, *end) || (needs_zip64(end->record) && end->position >= sizeof(Zip64EndLocator))
        ? locate_from_zip64(*file, *end)
        : locate_from_end_record(*end);
    if (!location)
        return std::unexpected(location.error());
    auto entries = read_central_directory(*file, *location);
    if (!entries)
        return std::unexpected(entries.error());
    return ZipReader(std::move(*file), std::move(*entries));
}

ZipReader::ZipReader(ArchiveFile file, std::vector<ZipEntry> entries)
    : m_file(std::move(file)), m_entries(std::move(entries)), m_scratch(std::make_unique<Scratch>())
{
}

// Defined here because Scratch is complete only in this file, and unique_ptr needs the full type
// to destroy it. A moved-from reader has no scratch buffer and must not read entries.
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

// A local header at 1000 with an 8-byte name and 28 extra bytes puts the data at 1000 + 30 + 8 +
// 28 = 1066. The extra field often differs in length from the central one.
std::expected<std::uint64_t, std::string> ZipReader::data_offset(const ZipEntry& entry)
{
    auto bytes = m_file.view(entry.local_header_offset, sizeof(LocalFileHeader));
    if (!bytes)
        return std::unexpected(bytes.error());
    auto header = read_record<LocalFileHeader>(*bytes);
    if (header.signature.value() != signature::local_file_header)
        return std::unexpected(invalid_archive("Invalid local file header"));
    // The local header's own lengths count, not the central directory's copy of them.
    return entry.local_header_offset + sizeof(LocalFileHeader) + header.name_length.value() + header.extra_length.value();
}

std::expected<void, std::string> ZipReader::check_entry(const ZipEntry& entry)
{
    if (auto offset = data_offset(entry); !offset)
        return std::unexpected(offset.error());
    // The flag is tested before the method, so a flagged AES entry is reported as needing a
    // password and only an unflagged one reaches the next test.
    if (entry.flags & flag::encrypted)
        return std::unexpected(unsupported_archive("Password required to decrypt file"));
    if (entry.method == method::aes)
        return std::unexpected(std::string(wrong_password_text));
    if (!method_supported(entry.method))
        return std::unexpected(unsupported_archive("Compression method not supported"));
    return {};
}

std::expected<void, std::string> ZipReader::read_entry(const ZipEntry& entry, const EntrySink& sink)
{
    if (auto checked = check_entry(entry); !checked)
        return checked;
    // check_entry drops the offset it found, so the local header is read a second time.
    auto offset = data_offset(entry);
    if (!offset)
        return std::unexpected(offset.error());

    std::uint64_t produced = 0;
    Crc32 crc;
    EntrySink checked_sink = [&](std::span<const std::byte> bytes) -> std::expected<void, std::string> {
        // Refuses the surplus before the caller's sink sees it: with 10 bytes declared and 8
        // delivered, a chunk of 3 fails. This also keeps produced at or below the declared size,
        // so the subtraction cannot wrap.
        if (bytes.size() > entry.uncompressed_size - produced)
            return std::unexpected(io_error());
        produced += bytes.size();
        crc.update(bytes);
        return sink(bytes);
    };
    EntryDataSource source(m_file, *offset, entry.compressed_size);
    Decoding decoding { entry.method, entry.flags, entry.uncompressed_size };
    if (auto decoded = decode(decoding, source, std::span(m_scratch->output.get(), stream_buffer_size), checked_sink); !decoded)
        return decoded;
    // Too little data and a wrong checksum show only here, after the sink has received the bytes.
    // A caller must discard what it wrote when this call fails.
    if (produced != entry.uncompressed_size || crc.value() != entry.crc32)
        return std::unexpected(io_error());
    return {};
}

} // namespace varno::zip
