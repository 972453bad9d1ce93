// The one shared application state, created by main and shared by reference count between the shell and
// every task. Each map and the session sit behind their own lock; the two HTTP clients are shared freely.
#pragma once

#include "core/installed_store.hpp"
#include "core/settings.hpp"
#include "platform/http.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace varno::core {

struct Session {
    std::optional<std::string> access_token;
    std::optional<std::string> username;
    std::optional<std::string> invite_code;
    std::int64_t invited_count = 0;
    std::vector<nlohmann::json> invited_users;  // each a JSON object
};

template<class T>
struct Guarded {
    std::mutex mutex;
    T value;
};

// A game as the server sent it: a JSON object, keyed in the catalogue by its slug.
using GameRecord = nlohmann::json;

struct AppState {
    http::HttpClient api_client;
    http::HttpClient transfer_client;
    Guarded<Session> session;
    Guarded<InstalledGames> installed;
    Guarded<std::unordered_map<std::string, GameRecord>> catalogue;
    Guarded<std::unordered_map<std::string, std::uint32_t>> running;
    std::atomic<bool> busy{false};
    std::atomic<bool> wipe_flag{false};
    Settings settings;

    AppState(http::HttpClient api, http::HttpClient transfer, InstalledGames loaded, Settings settings_value)
        : api_client(std::move(api))
        , transfer_client(std::move(transfer))
        , settings(std::move(settings_value))
    {
        installed.value = std::move(loaded);
    }
};

} // namespace varno::core
