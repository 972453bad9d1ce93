// Both locks are held from emptying the catalogue until the answer is built, so nobody sees a half
// replaced catalogue or a store that changed between two games of one answer.
#include "server/catalogue.hpp"

#include "core/installed_store.hpp"
#include "server/answer_reading.hpp"
#include "server/exchange.hpp"
#include "server/signing.hpp"

#include <chrono>

namespace varno::server {

namespace {

using Json = nlohmann::json;

constexpr std::chrono::seconds catalogue_time_limit{6};

} // namespace

Json take_game_list(core::AppState& state, const Json& games)
{
    Json entries = Json::array();
    std::lock_guard catalogue_lock(state.catalogue.mutex);
    std::lock_guard installed_lock(state.installed.mutex);
    auto& catalogue = state.catalogue.value;
    const core::InstalledGames& store = state.installed.value;
    catalogue.clear();
    for (const Json& game : games) {
        std::string slug = text_member(game, "slug").value_or("");
        std::string version = text_member(game, "version").value_or("");
        // A later element with the same slug replaces the earlier one.
        catalogue.insert_or_assign(slug, game);

        auto entry = core::get_installed_game(store, slug);
        bool installed = core::is_game_installed(store, slug);
        if (!game.is_object()) {
            entries.push_back(game);
            continue;
        }
        Json annotated = game;
        annotated["installed"] = installed;
        annotated["update_available"] = installed && entry && entry->version != version;
        annotated["local_version"] = entry ? Json(entry->version) : Json(nullptr);
        entries.push_back(std::move(annotated));
    }
    return core::ok_result({{"games", std::move(entries)}});
}

Json fetch_games_task(core::AppState& state)
{
    auto answer = encrypted_get(state, api_address(state.settings, "/games"), catalogue_time_limit);
    if (!answer)
        return core::error_result(answer.error());
    if (answer->status != 200 || !answer->body.is_array())
        return core::error_result(text_member(answer->body, "detail").value_or("Hiba a lekérésnél"));
    return take_game_list(state, answer->body);
}

std::vector<core::CommandEntry> catalogue_commands()
{
    std::vector<core::CommandEntry> entries;
    entries.push_back({"fetch_games", core::EntryKind::Asynchronous, core::NeedsState::Yes, {},
        [](core::CommandContext& call) { return fetch_games_task(*call.state); }});
    return entries;
}

} // namespace varno::server
