// CRC-32 through zlib, whose implementation is already tuned for the machine it runs on.
#include "platform/zip/crc32.hpp"

#include <zlib.h>

namespace varno::zip {

void Crc32::update(std::span<const std::byte> bytes)
{
    m_value = static_cast<std::uint32_t>(crc32_z(m_value, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

} // namespace varno::zip
