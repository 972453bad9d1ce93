// The page's side of the bridge, as text: the scripts injected before the page's own script (the
// global API object and the drag regions) and the small scripts through which native code answers a
// call or delivers an event. Everything that goes from native text into a script passes through
// js_string_literal, so no answer, refusal or payload can break out of its string.
#pragma once

#include "platform/shell/context.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace varno::shell {

// Names of the script message channels, `window.webkit.messageHandlers.<name>` in the page.
inline constexpr const char* invoke_channel = "varno_invoke";
inline constexpr const char* window_channel = "varno_window";

// Defines `window.__VARNO__` with `core.invoke` and `event.listen`.
std::string_view global_api_script();

// Turns a primary press and move on an element marked `data-varno-drag-region` into a window move
// and a double-click on it into the maximise toggle.
std::string_view drag_region_script();

// A JavaScript string literal holding `text`, pure ASCII (every non-ASCII character as \uXXXX, so
// U+2028 and friends cannot end a line); invalid UTF-8 becomes U+FFFD.
std::string js_string_literal(std::string_view text);

// Completes the page's pending call `call_id`: with `ok`, `text` is the JSON answer; otherwise it is
// the refusal, handed to the page as a plain string.
std::string answer_script(std::string_view call_id, bool ok, std::string_view text);

// Calls every listener of `event` with {event, payload}; `payload_json` must be valid JSON text.
std::string dispatch_script(std::string_view event, std::string_view payload_json);

// Event names are ASCII letters, digits and - / : _ , never empty.
std::expected<void, std::string> check_event_name(std::string_view event);

// Whether the capabilities give the window `label` the shell operation `permission`.
bool window_may(const ShellContext& context, std::string_view label, std::string_view permission);

} // namespace varno::shell
