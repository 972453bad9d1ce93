// CRC-32: the check value of the standard, and agreement with zlib for every length and alignment
// around the block sizes of the folded path, fed whole and in pieces.
#include "platform/zip/crc32.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using varno::zip::Crc32;

std::uint32_t of(std::span<const std::byte> bytes)
{
    Crc32 crc;
    crc.update(bytes);
    return crc.value();
}

TEST(Crc32, CheckValue)
{
    std::string text = "123456789";
    EXPECT_EQ(of(std::as_bytes(std::span(text))), 0xCBF43926u);
    EXPECT_EQ(of({}), 0u);
}

TEST(Crc32, AgreesWithZlibForEveryLengthAndSplit)
{
    std::mt19937 random(7);
    std::vector<std::byte> data(5000);
    for (auto& byte : data)
        byte = static_cast<std::byte>(random());
    for (std::size_t offset : { 0, 1, 7, 15 }) {
        for (std::size_t length = 0; length <= 700; ++length) {
            auto bytes = std::span(data).subspan(offset, length);
            auto expected = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
            ASSERT_EQ(of(bytes), expected) << offset << "+" << length;

            Crc32 pieces;
            std::size_t split = length / 3;
            pieces.update(bytes.first(split));
            pieces.update(bytes.subspan(split));
            ASSERT_EQ(pieces.value(), expected) << offset << "+" << length << " split at " << split;
        }
    }
    auto whole = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    EXPECT_EQ(of(data), whole);
}

} // namespace
