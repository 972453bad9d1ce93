// The installed-games store: which games are installed and where, keyed by slug, and its file
// "installed_games.json" in the games root. The file is read once at start-up and rewritten whole after
// every change, always under the lock of AppState::installed.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace varno::core {

struct InstalledGameInfo {
    std::string version;
    std::string install_dir;
    std::string executable_path;  // relative to install_dir
    std::optional<std::string> save_file_path;

    bool operator==(const InstalledGameInfo&) const = default;
};

struct InstalledGames {
    std::filesystem::path file;  // games root joined with "installed_games.json"
    std::unordered_map<std::string, InstalledGameInfo> games;
};

std::filesystem::path installed_games_path(const std::filesystem::path& games_root);

// Never fails: a missing file gives an empty store (and writes "{}"); an unreadable or invalid one
// gives an empty store and is renamed to "installed_games.json.unreadable" so the next save cannot
// destroy what it held.
InstalledGames load_installed_games(const std::filesystem::path& games_root);

// Writes the whole store, replacing the file atomically; failures are ignored.
void save_installed_games(const InstalledGames& store);

bool is_game_installed(const InstalledGames& store, std::string_view slug);

// Records a freshly unpacked game from its catalogue record and saves the store.
void register_installed_game(InstalledGames& store, const nlohmann::json& record,
    const std::filesystem::path& game_folder);

std::optional<InstalledGameInfo> get_installed_game(const InstalledGames& store, std::string_view slug);

// The file's exact text form, and its strict reading (the error text is only for tests).
std::string installed_games_text(const InstalledGames& store);
std::expected<std::unordered_map<std::string, InstalledGameInfo>, std::string> parse_installed_games(
    std::string_view text);

} // namespace varno::core
