// The injected scripts and the answer/dispatch snippets. The global object is frozen so the page
// cannot swap `invoke` underneath itself; the native hooks live on a separate non-enumerable,
// non-writable property. Call ids carry a random per-document prefix, so an answer that arrives after
// a reload cannot complete a call of the new document.
#include "platform/shell/page_bridge.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace varno::shell {

std::string_view global_api_script()
{
    static constexpr std::string_view script = R"js((function () {
  'use strict';
  if (window.__VARNO__) return;
  const channel = window.webkit.messageHandlers.varno_invoke;
  const pending = new Map();
  const listeners = new Map();
  const prefix = Math.random().toString(36).slice(2) + '-';
  let next_call = 0;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      const id = prefix + (++next_call);
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        channel.postMessage(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args, id: id }));
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, []);
    listeners.get(name).push(handler);
    return Promise.resolve();
  }

  function answer(id, ok, text) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (!ok) { call.reject(text); return; }
    let value;
    try { value = JSON.parse(text); } catch (error) { call.reject(String(error)); return; }
    call.resolve(value);
  }

  function dispatch(name, payload_text) {
    const handlers = listeners.get(name);
    if (!handlers) return;
    for (const handler of handlers.slice()) {
      // Each handler gets its own parse, so one handler changing the payload cannot affect another;
      // a throwing handler is reported without stopping the others.
      try { handler({ event: name, payload: JSON.parse(payload_text) }); }
      catch (error) { setTimeout(function () { throw error; }); }
    }
  }

  Object.defineProperty(window, '__VARNO_BRIDGE__', {
    value: Object.freeze({ answer: answer, dispatch: dispatch }),
    enumerable: false, writable: false, configurable: false
  });
  Object.defineProperty(window, '__VARNO__', {
    value: Object.freeze({ core: Object.freeze({ invoke: invoke }), event: Object.freeze({ listen: listen }) }),
    enumerable: true, writable: false, configurable: false
  });
})();
)js";
    return script;
}

std::string_view drag_region_script()
{
    // The move starts on the first motion with the button still down rather than on the press itself,
    // so a click or the first half of a double-click never hands the pointer to the window manager.
    static constexpr std::string_view script = R"js((function () {
  'use strict';
  const channel = window.webkit.messageHandlers.varno_window;
  const marked = function (target) {
    return target instanceof Element && target.hasAttribute('data-varno-drag-region');
  };
  let armed = false;
  document.addEventListener('mousedown', function (e) {
    armed = e.button === 0 && e.detail === 1 && marked(e.target);
  }, true);
  document.addEventListener('mousemove', function (e) {
    if (!armed) return;
    armed = false;
    if ((e.buttons & 1) === 1) channel.postMessage('drag');
  }, true);
  document.addEventListener('mouseup', function () { armed = false; }, true);
  document.addEventListener('dblclick', function (e) {
    if (e.button === 0 && marked(e.target)) channel.postMessage('toggle_maximize');
  }, true);
})();
)js";
    return script;
}

std::string js_string_literal(std::string_view text)
{
    return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string answer_script(std::string_view call_id, bool ok, std::string_view text)
{
    return "window.__VARNO_BRIDGE__&&window.__VARNO_BRIDGE__.answer(" + js_string_literal(call_id) + ","
        + (ok ? "true" : "false") + "," + js_string_literal(text) + ");";
}

std::string dispatch_script(std::string_view event, std::string_view payload_json)
{
    return "window.__VARNO_BRIDGE__&&window.__VARNO_BRIDGE__.dispatch(" + js_string_literal(event) + ","
        + js_string_literal(payload_json) + ");";
}

std::expected<void, std::string> check_event_name(std::string_view event)
{
    auto allowed = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/'
            || c == ':' || c == '_';
    };
    if (event.empty() || !std::all_of(event.begin(), event.end(), allowed))
        return std::unexpected("invalid event name `" + std::string(event)
            + "`: only alphanumeric, '-', '/', ':', '_' permitted for event names");
    return {};
}

bool window_may(const ShellContext& context, std::string_view label, std::string_view permission)
{
    // The parts of the default set that this shell implements for the page.
    static constexpr std::array<std::string_view, 1> core_default{"core:window:allow-internal-toggle-maximize"};
    for (const auto& capability : context.capabilities) {
        if (std::find(capability.windows.begin(), capability.windows.end(), label) == capability.windows.end())
            continue;
        for (const auto& granted : capability.permissions) {
            if (granted == permission)
                return true;
            if (granted == "core:default"
                && std::find(core_default.begin(), core_default.end(), permission) != core_default.end())
                return true;
        }
    }
    return false;
}

} // namespace varno::shell
