// The order matters: the clients first (their failure ends the program before anything is touched),
// then the games root, then the store, which writes "{}" into that root on a first start.
#include "core/start_up.hpp"

#include "core/installed_store.hpp"
#include "platform/http.hpp"

#include <filesystem>
#include <system_error>

namespace varno::core {

std::expected<std::shared_ptr<AppState>, std::string> build_app_state(Settings settings)
{
    auto api_client = http::HttpClient::build(http::api_client_settings());
    if (!api_client)
        return std::unexpected("HTTP kliens inicializálási hiba: " + api_client.error());

    auto transfer_client = http::HttpClient::build(http::transfer_client_settings());
    if (!transfer_client)
        return std::unexpected("Transfer HTTP kliens inicializálási hiba: " + transfer_client.error());

    // A games root that cannot be created is not fatal: the store and downloads fail on their own.
    std::error_code ignored;
    std::filesystem::create_directories(settings.games_root, ignored);

    InstalledGames installed = load_installed_games(settings.games_root);

    return std::make_shared<AppState>(
        std::move(*api_client), std::move(*transfer_client), std::move(installed), std::move(settings));
}

} // namespace varno::core
