// Dispatch and the two entry kinds. A synchronous entry runs inside the handler on the main thread; an
// asynchronous one is moved whole onto the runtime so the main thread is free while it waits for the
// network. Arguments are taken before any of the body runs, so a refused call touches nothing.
#include "core/commands.hpp"

#include "platform/json.hpp"

#include <unordered_map>

namespace varno::core {

Json ok_result(Json own_keys)
{
    Json result = own_keys.is_object() ? std::move(own_keys) : Json::object();
    result["ok"] = true;
    return result;
}

Json error_result(std::string_view text)
{
    return Json{{"ok", false}, {"error", std::string(text)}};
}

std::string answer_text(const Json& value)
{
    return json::compact(value);
}

std::expected<std::string, std::string> text_argument(
    const Json& args, std::string_view command, std::string_view key)
{
    auto refuse = [&](const std::string& cause) {
        return std::unexpected(
            "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + cause);
    };
    if (!args.is_object())
        return refuse("command " + std::string(command) + " missing required key " + std::string(key));
    auto found = args.find(key);
    if (found == args.end())
        return refuse("command " + std::string(command) + " missing required key " + std::string(key));
    if (!found->is_string())
        return refuse(json::invalid_type(*found, "a string"));
    return found->get<std::string>();
}

namespace {

struct Table {
    std::unordered_map<std::string_view, CommandEntry> entries;
};

// Takes the state and the text arguments; on a refusal answers the invoke and gives nothing.
std::optional<CommandContext> take_arguments(const CommandEntry& entry, shell::Invoke& invoke)
{
    CommandContext context{nullptr, invoke.window, invoke.app, {}};
    if (entry.needs_state == NeedsState::Yes) {
        auto state = invoke.app.state<AppState>(entry.name);
        if (!state) {
            invoke.responder.reject(state.error());
            return std::nullopt;
        }
        context.state = std::move(*state);
    }
    for (auto key : entry.text_args) {
        auto value = text_argument(invoke.args, entry.name, key);
        if (!value) {
            invoke.responder.reject(value.error());
            return std::nullopt;
        }
        context.args.push_back(std::move(*value));
    }
    return context;
}

void run_entry(const CommandEntry& entry, shell::Invoke& invoke)
{
    auto context = take_arguments(entry, invoke);
    if (!context)
        return;
    Json answer;
    try {
        answer = entry.body(*context);
    } catch (const std::exception& e) {
        // A body is written not to throw; if a library does, the page still gets an answer.
        answer = error_result(e.what());
    }
    invoke.responder.resolve(answer_text(answer));
}

} // namespace

shell::InvokeHandler make_command_table(std::vector<CommandEntry> entries)
{
    auto table = std::make_shared<Table>();
    for (auto& entry : entries) {
        auto name = entry.name;
        table->entries.insert_or_assign(name, std::move(entry));
    }
    return [table](shell::Invoke& invoke) -> bool {
        auto found = table->entries.find(invoke.name);
        if (found == table->entries.end())
            return false;
        const CommandEntry& entry = found->second;
        if (entry.kind == EntryKind::Synchronous) {
            run_entry(entry, invoke);
            return true;
        }
        auto runtime = &invoke.app.runtime();
        runtime->spawn([table, &entry, invoke = std::move(invoke)]() mutable { run_entry(entry, invoke); });
        return true;
    };
}

namespace {

Json minimize_window(CommandContext& context)
{
    (void)context.window->minimize();
    return nullptr;
}

Json toggle_maximize(CommandContext& context)
{
    auto maximized = context.window->is_maximized();
    if (maximized && *maximized)
        (void)context.window->unmaximize();
    else
        (void)context.window->maximize();
    return nullptr;
}

Json close_window(CommandContext& context)
{
    (void)context.window->close();
    return nullptr;
}

} // namespace

std::vector<CommandEntry> window_commands()
{
    return {
        {"minimize_window", EntryKind::Synchronous, NeedsState::No, {}, minimize_window},
        {"toggle_maximize", EntryKind::Synchronous, NeedsState::No, {}, toggle_maximize},
        {"close_window", EntryKind::Synchronous, NeedsState::No, {}, close_window},
    };
}

} // namespace varno::core
