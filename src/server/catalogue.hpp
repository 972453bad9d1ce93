// The game catalogue: fetch_games asks the server for its list, keeps it in memory as the catalogue
// (slug -> record exactly as received) and answers it with each game marked as installed, as having an
// update, and with its installed version. It is the catalogue's only writer and the only operation that
// holds two locks of AppState: always the catalogue's first, then the installed store's.
#pragma once

#include "core/app_state.hpp"
#include "core/commands.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace varno::server {

nlohmann::json fetch_games_task(core::AppState& state);

// Replaces the catalogue with `games` (a JSON array) and gives the annotated answer.
nlohmann::json take_game_list(core::AppState& state, const nlohmann::json& games);

// The entry of fetch_games.
std::vector<core::CommandEntry> catalogue_commands();

} // namespace varno::server
