// The command table: exact-name dispatch of the page's invokes to command entries, argument
// extraction with the bridge's refusal texts, and the two ways an entry runs (on the main thread, or
// moved whole onto the async runtime). Each module contributes its entries; the table joins them.
#pragma once

#include "core/app_state.hpp"
#include "platform/shell/bridge.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varno::core {

using Json = nlohmann::json;

// What a command body gets: the state (absent for the window commands), the calling window, the
// application handle and its text arguments in the order its entry lists them.
struct CommandContext {
    std::shared_ptr<AppState> state;
    std::shared_ptr<shell::Window> window;
    shell::AppHandle app;
    std::vector<std::string> args;
};

enum class EntryKind {
    Synchronous,   // runs on the main thread inside the handler
    Asynchronous,  // moved onto the async runtime, answered when the body ends
};

enum class NeedsState { No, Yes };

struct CommandEntry {
    std::string_view name;
    EntryKind kind;
    NeedsState needs_state;
    std::vector<std::string_view> text_args;
    // Gives a CommandResult or null; never throws toward the shell.
    std::function<Json(CommandContext&)> body;
};

// CommandResult: {"ok":true, ...own keys} or {"error":text,"ok":false}; keys come out sorted.
Json ok_result(Json own_keys = Json::object());
Json error_result(std::string_view text);

// Takes a text argument as the bridge does; the error is the whole refusal text.
std::expected<std::string, std::string> text_argument(
    const Json& args, std::string_view command, std::string_view key);

// Compact JSON text, as every answer is written.
std::string answer_text(const Json& value);

// The three window commands.
std::vector<CommandEntry> window_commands();

// Builds the invoke handler over the given entries (exact, byte-for-byte names).
shell::InvokeHandler make_command_table(std::vector<CommandEntry> entries);

// Every command that is built, as start-up registers it.
shell::InvokeHandler command_table();

} // namespace varno::core
