// The GTK 3 + WebKitGTK shell: builds the window from a ShellContext, serves the asset table, injects
// the global API and runs the event loop on the calling thread.
#pragma once

#include "platform/runtime.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/context.hpp"

#include <expected>
#include <memory>
#include <string>

namespace varno::shell {

struct Builder {
    std::shared_ptr<ManagedState> state = std::make_shared<ManagedState>();
    InvokeHandler invoke_handler;
    std::shared_ptr<runtime::Runtime> runtime;
};

// Creates the window and runs the event loop until the last window has closed; then ends the process
// with the loop's exit status. Gives back only when the application cannot be built, with the reason.
std::expected<void, std::string> run(Builder builder, ShellContext context);

} // namespace varno::shell
