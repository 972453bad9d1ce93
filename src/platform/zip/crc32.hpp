// CRC-32 (ISO-HDLC, the ZIP checksum), computed incrementally over streamed chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace varno::zip {

class Crc32 {
public:
    void update(std::span<const std::byte> bytes);
    std::uint32_t value() const { return m_value; }

private:
    std::uint32_t m_value { 0 };
};

} // namespace varno::zip
