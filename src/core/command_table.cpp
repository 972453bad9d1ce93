// The commands that are built, joined into the one table that start-up registers.
#include "core/commands.hpp"

namespace varno::core {

shell::InvokeHandler command_table()
{
    std::vector<CommandEntry> entries = window_commands();
    return make_command_table(std::move(entries));
}

} // namespace varno::core
