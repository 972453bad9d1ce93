// The on-disk records of the ZIP format (PKWARE APPNOTE 6.3), mirrored as structs of little-endian
// byte fields so that their sizes are pinned and a record is read or written with one memcpy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace varno::zip {

template<class T>
struct LittleEndian {
    std::array<std::uint8_t, sizeof(T)> bytes {};

    T value() const
    {
        T result = 0;
        for (std::size_t i = sizeof(T); i-- > 0;)
            result = static_cast<T>((result << 8) | bytes[i]);
        return result;
    }
    void set(T value)
    {
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
};
using Le16 = LittleEndian<std::uint16_t>;
using Le32 = LittleEndian<std::uint32_t>;
using Le64 = LittleEndian<std::uint64_t>;

namespace signature {
inline constexpr std::uint32_t local_file_header = 0x04034b50;
inline constexpr std::uint32_t central_directory_header = 0x02014b50;
inline constexpr std::uint32_t digital_signature = 0x05054b50;
inline constexpr std::uint32_t end_of_central_directory = 0x06054b50;
inline constexpr std::uint32_t zip64_end_of_central_directory = 0x06064b50;
inline constexpr std::uint32_t zip64_end_locator = 0x07064b50;
} // namespace signature

namespace extra_id {
inline constexpr std::uint16_t zip64 = 0x0001;
inline constexpr std::uint16_t aes = 0x9901;
} // namespace extra_id

namespace flag {
inline constexpr std::uint16_t encrypted = 1 << 0;
inline constexpr std::uint16_t lzma_end_marker = 1 << 1; // APPNOTE 4.4.4, method 14
inline constexpr std::uint16_t data_descriptor = 1 << 3;
inline constexpr std::uint16_t utf8_names = 1 << 11; // the language-encoding flag
} // namespace flag

namespace method {
inline constexpr std::uint16_t stored = 0;
inline constexpr std::uint16_t deflate = 8;
inline constexpr std::uint16_t deflate64 = 9;
inline constexpr std::uint16_t bzip2 = 12;
inline constexpr std::uint16_t lzma = 14;
inline constexpr std::uint16_t zstandard = 93;
inline constexpr std::uint16_t xz = 95;
inline constexpr std::uint16_t aes = 99;
} // namespace method

// The host byte of "version made by" (APPNOTE 4.4.2).
inline constexpr std::uint8_t host_unix = 3;
// A 32-bit field holding this value defers to the ZIP64 extra field or record.
inline constexpr std::uint32_t zip64_marker32 = 0xFFFFFFFF;
inline constexpr std::uint16_t zip64_marker16 = 0xFFFF;

struct LocalFileHeader {
    Le32 signature;
    Le16 version_needed;
    Le16 flags;
    Le16 method;
    Le16 modified_time;
    Le16 modified_date;
    Le32 crc32;
    Le32 compressed_size;
    Le32 uncompressed_size;
    Le16 name_length;
    Le16 extra_length;
};
static_assert(sizeof(LocalFileHeader) == 30);

struct CentralDirectoryHeader {
    Le32 signature;
    Le16 version_made_by;
    Le16 version_needed;
    Le16 flags;
    Le16 method;
    Le16 modified_time;
    Le16 modified_date;
    Le32 crc32;
    Le32 compressed_size;
    Le32 uncompressed_size;
    Le16 name_length;
    Le16 extra_length;
    Le16 comment_length;
    Le16 disk_number_start;
    Le16 internal_attributes;
    Le32 external_attributes;
    Le32 local_header_offset;
};
static_assert(sizeof(CentralDirectoryHeader) == 46);

struct EndOfCentralDirectory {
    Le32 signature;
    Le16 disk_number;
    Le16 central_directory_disk;
    Le16 entries_on_disk;
    Le16 entries_total;
    Le32 central_directory_size;
    Le32 central_directory_offset;
    Le16 comment_length;
};
static_assert(sizeof(EndOfCentralDirectory) == 22);

struct Zip64EndLocator {
    Le32 signature;
    Le32 end_record_disk;
    Le64 end_record_offset;
    Le32 total_disks;
};
static_assert(sizeof(Zip64EndLocator) == 20);

struct Zip64EndOfCentralDirectory {
    Le32 signature;
    Le64 record_size; // of what follows this field
    Le16 version_made_by;
    Le16 version_needed;
    Le32 disk_number;
    Le32 central_directory_disk;
    Le64 entries_on_disk;
    Le64 entries_total;
    Le64 central_directory_size;
    Le64 central_directory_offset;
};
static_assert(sizeof(Zip64EndOfCentralDirectory) == 56);
// The record size counts everything after the signature and the size field itself.
inline constexpr std::uint64_t zip64_end_record_fixed_size = sizeof(Zip64EndOfCentralDirectory) - 12;

struct ExtraFieldHeader {
    Le16 id;
    Le16 size;
};
static_assert(sizeof(ExtraFieldHeader) == 4);

template<class Record>
Record read_record(std::span<const std::byte> bytes)
{
    Record record;
    std::memcpy(&record, bytes.data(), sizeof(Record));
    return record;
}

template<class Record>
std::span<const std::byte> record_bytes(const Record& record)
{
    return std::as_bytes(std::span(&record, 1));
}

inline std::uint32_t peek_u32(std::span<const std::byte> bytes)
{
    return read_record<Le32>(bytes).value();
}

} // namespace varno::zip
