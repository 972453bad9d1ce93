// The commands that are built, joined into the one table that start-up registers.
#include "core/commands.hpp"

#include "server/accounts.hpp"
#include "server/catalogue.hpp"

namespace varno::core {

shell::InvokeHandler command_table()
{
    std::vector<CommandEntry> entries = window_commands();
    for (auto&& group : {server::account_commands(), server::catalogue_commands()})
        entries.insert(entries.end(), group.begin(), group.end());
    return make_command_table(std::move(entries));
}

} // namespace varno::core
