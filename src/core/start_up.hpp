// Start-up up to the shell: the two HTTP clients, the games root, the installed-games store and the
// shared state built from them. The launcher and varno-devhost run the same steps on their settings.
#pragma once

#include "core/app_state.hpp"
#include "core/settings.hpp"

#include <expected>
#include <memory>
#include <string>

namespace varno::core {

// Fails only when a client cannot be built, with the text the program ends with.
std::expected<std::shared_ptr<AppState>, std::string> build_app_state(Settings settings);

} // namespace varno::core
