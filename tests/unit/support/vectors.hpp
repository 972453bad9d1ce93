// The reference crypto values shared with the server's own tests, and hex decoding for them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace varno::test {

inline nlohmann::json crypto_vectors()
{
    std::ifstream file(VARNO_VECTORS_DIR "/crypto.json");
    return nlohmann::json::parse(file);
}

inline std::vector<std::uint8_t> from_hex(std::string_view hex)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

} // namespace varno::test
