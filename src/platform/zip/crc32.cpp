// CRC-32 of ZIP (the reflected polynomial 0xEDB88320). On x86-64 processors with carry-less
// multiplication, whole 16-byte blocks are folded four lanes at a time (Intel, "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ Instruction", 2009, with the constants of
// its reflected variant) and reduced by Barrett's method; the few bytes left and every other
// machine go through zlib. Extraction and archiving checksum every byte, so this is on the hot path.
#include "platform/zip/crc32.hpp"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace varno::zip {

namespace {

std::uint32_t crc32_zlib(std::uint32_t crc, const std::byte* data, std::size_t size)
{
    return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), size));
}

#if defined(__x86_64__)

#define VARNO_PCLMUL __attribute__((target("pclmul,sse4.1")))

VARNO_PCLMUL inline __m128i load(const std::byte* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One lane carried 128 bits further (two carry-less products by the distance constants), plus the
// block that it lands on.
VARNO_PCLMUL inline __m128i fold(__m128i lane, __m128i constants, __m128i next)
{
    __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// `size` is at least 64 and a multiple of 16; `crc` and the result are the raw register values
// (the caller applies the pre- and post-inversion).
VARNO_PCLMUL std::uint32_t fold_pclmul(const std::byte* data, std::size_t size, std::uint32_t crc)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641); // P(x)' and mu'
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(data + 16);
    __m128i x3 = load(data + 32);
    __m128i x4 = load(data + 48);
    data += 64;
    size -= 64;
    while (size >= 64) {
        x1 = fold(x1, k1k2, load(data));
        x2 = fold(x2, k1k2, load(data + 16));
        x3 = fold(x3, k1k2, load(data + 32));
        x4 = fold(x4, k1k2, load(data + 48));
        data += 64;
        size -= 64;
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    while (size >= 16) {
        x1 = fold(x1, k3k4, load(data));
        data += 16;
        size -= 16;
    }

    // 128 bits to 64, then to 32 by Barrett reduction.
    __m128i x2r = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
    x2r = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), x2r);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool has_pclmul()
{
    static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}

#endif

} // namespace

void Crc32::update(std::span<const std::byte> bytes)
{
#if defined(__x86_64__)
    if (bytes.size() >= 64 && has_pclmul()) {
        std::size_t blocks = bytes.size() & ~std::size_t(15);
        m_value = ~fold_pclmul(bytes.data(), blocks, ~m_value);
        bytes = bytes.subspan(blocks);
    }
#endif
    m_value = crc32_zlib(m_value, bytes.data(), bytes.size());
}

} // namespace varno::zip
