// An AppState for the request-layer tests: the development secret of the reference values, a chosen
// base address and games root, and the real API and transfer clients.
#pragma once

#include "core/app_state.hpp"
#include "core/settings.hpp"
#include "platform/http.hpp"
#include "support/vectors.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace varno::test {

inline std::shared_ptr<core::AppState> server_state(
    const std::string& base, const std::filesystem::path& games_root = std::filesystem::temp_directory_path())
{
    auto settings = core::settings_from(base, crypto_vectors()["secret_hex"].get<std::string>(), games_root);
    auto api = http::HttpClient::build(http::api_client_settings());
    auto transfer = http::HttpClient::build(http::transfer_client_settings());
    if (!settings || !api || !transfer)
        throw std::runtime_error("cannot build the test state");
    core::InstalledGames store;
    store.file = games_root / "installed_games.json";
    return std::make_shared<core::AppState>(std::move(*api), std::move(*transfer), std::move(store), std::move(*settings));
}

} // namespace varno::test
