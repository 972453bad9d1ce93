// The launcher's entry: build the two HTTP clients, create the games root, load the installed-games
// store, build the shared state, and hand everything to the shell, whose event loop owns the main
// thread from then on and ends the process when the window closes.
#include "core/commands.hpp"
#include "core/settings.hpp"
#include "core/start_up.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "ui/shell_config.hpp"

#include <cstdio>
#include <cstdlib>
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

    auto state = core::build_app_state(core::compiled_settings());
    if (!state)
        fail(state.error());

    shell::Builder builder;
    builder.state->manage(*state);
    builder.invoke_handler = core::command_table();
    builder.runtime = runtime::Runtime::create();

    shell::ShellContext context = ui::build_app_context();

    auto run = shell::run(std::move(builder), std::move(context));
    fail("Hiba a VARNO Launcher indításakor: " + (run ? std::string("the event loop ended") : run.error()));
}
