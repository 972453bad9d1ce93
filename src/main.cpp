// The launcher's entry: build the two HTTP clients, create the games root, load the installed-games
// store, build the shared state, and hand everything to the shell, whose event loop owns the main
// thread from then on and ends the process when the window closes.
#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "core/installed_store.hpp"
#include "core/settings.hpp"
#include "platform/http.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "ui/shell_config.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Ends the program without unwinding: nothing of the program's own should run on the way out.
[[noreturn]] void fail(const std::string& text)
{
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int main()
{
    using namespace varno;

    auto api_client = http::HttpClient::build(http::api_client_settings());
    if (!api_client)
        fail("HTTP kliens inicializálási hiba: " + api_client.error());

    auto transfer_client = http::HttpClient::build(http::transfer_client_settings());
    if (!transfer_client)
        fail("Transfer HTTP kliens inicializálási hiba: " + transfer_client.error());

    core::Settings settings = core::compiled_settings();

    // A games root that cannot be created is not fatal: the store and downloads fail on their own.
    std::error_code ignored;
    std::filesystem::create_directories(settings.games_root, ignored);

    core::InstalledGames installed = core::load_installed_games(settings.games_root);

    auto state = std::make_shared<core::AppState>(
        std::move(*api_client), std::move(*transfer_client), std::move(installed), std::move(settings));

    shell::Builder builder;
    builder.state->manage(state);
    builder.invoke_handler = core::command_table();
    builder.runtime = runtime::Runtime::create();

    shell::ShellContext context = ui::build_app_context();

    auto run = shell::run(std::move(builder), std::move(context));
    fail("Hiba a VARNO Launcher indításakor: " + (run ? std::string("the event loop ended") : run.error()));
}
