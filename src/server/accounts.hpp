// The account commands: login, register, change_password and fetch_invites (each one encrypted
// exchange with the server, which decides everything) and logout, plus the Session they keep. The
// session's lock is taken only for the few reads and writes of one step, never across an exchange.
#pragma once

#include "core/app_state.hpp"
#include "core/commands.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace varno::server {

// The bodies; each answers a CommandResult (logout: null).
nlohmann::json login_task(core::AppState& state, const std::string& username, const std::string& password);
nlohmann::json register_task(core::AppState& state, const std::string& username, const std::string& email,
    const std::string& password, const std::string& invite_code);
nlohmann::json change_password_task(
    core::AppState& state, const std::string& current_password, const std::string& new_password);
nlohmann::json fetch_invites_task(core::AppState& state);
nlohmann::json logout(core::AppState& state);

// The entries of login, register, change_password, fetch_invites and logout.
std::vector<core::CommandEntry> account_commands();

} // namespace varno::server
