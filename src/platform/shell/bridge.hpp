// The toolkit-free face of the web-view shell: what a command sees of one call from the page (the
// invoke), of the window it came from and of the running application. The GTK shell and varno-devhost
// both implement it, so the command table runs unchanged on either.
#pragma once

#include "platform/runtime.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace varno::shell {

// Answers one call exactly once, from any thread; later answers are dropped.
class Responder {
public:
    // `ok` true: `text` is the answer's JSON text; false: `text` is the refusal.
    using Sink = std::function<void(bool ok, std::string text)>;

    explicit Responder(Sink sink)
        : state_(std::make_shared<State>(std::move(sink)))
    {
    }

    void resolve(std::string json_text) const { answer(true, std::move(json_text)); }
    void reject(std::string message) const { answer(false, std::move(message)); }

private:
    struct State {
        explicit State(Sink s)
            : sink(std::move(s))
        {
        }
        std::once_flag once;
        Sink sink;
    };

    void answer(bool ok, std::string text) const
    {
        std::call_once(state_->once, [&] {
            auto sink = std::move(state_->sink);
            sink(ok, std::move(text));
        });
    }

    std::shared_ptr<State> state_;
};

// The window that a call came from. Every operation may be called from the main thread only in the
// GTK shell; the shell itself marshals when needed.
class Window {
public:
    virtual ~Window() = default;
    virtual std::expected<void, std::string> minimize() = 0;
    virtual std::expected<void, std::string> maximize() = 0;
    virtual std::expected<void, std::string> unmaximize() = 0;
    virtual std::expected<bool, std::string> is_maximized() = 0;
    virtual std::expected<void, std::string> close() = 0;
    virtual std::expected<void, std::string> start_dragging() = 0;
};

// One value per type, registered before the shell runs and handed to every command that asks.
class ManagedState {
public:
    template<class T>
    void manage(std::shared_ptr<T> value)
    {
        values_[std::type_index(typeid(T))] = std::move(value);
    }

    template<class T>
    std::expected<std::shared_ptr<T>, std::string> get(std::string_view command) const
    {
        auto found = values_.find(std::type_index(typeid(T)));
        if (found == values_.end())
            return std::unexpected("state not managed for field `state` on command `" + std::string(command)
                + "`. You must call `.manage()` before using this command");
        return std::static_pointer_cast<T>(found->second);
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// The application handle: emission to every web view, the managed state and the async runtime.
// Copies are cheap and may travel to any thread.
class AppHandle {
public:
    using EmitFn = std::function<std::expected<void, std::string>(std::string_view event, std::string payload_json)>;

    AppHandle(EmitFn emit, std::shared_ptr<const ManagedState> state, std::shared_ptr<runtime::Runtime> runtime)
        : emit_(std::move(emit))
        , state_(std::move(state))
        , runtime_(std::move(runtime))
    {
    }

    std::expected<void, std::string> emit(std::string_view event, std::string payload_json) const
    {
        return emit_(event, std::move(payload_json));
    }

    template<class T>
    std::expected<std::shared_ptr<T>, std::string> state(std::string_view command) const
    {
        return state_->get<T>(command);
    }

    runtime::Runtime& runtime() const { return *runtime_; }

private:
    EmitFn emit_;
    std::shared_ptr<const ManagedState> state_;
    std::shared_ptr<runtime::Runtime> runtime_;
};

struct Invoke {
    std::string name;
    nlohmann::json args;
    std::shared_ptr<Window> window;
    AppHandle app;
    Responder responder;
};

// Gets every invoke; true when it took the invoke over (and will answer it), false when the name is
// unknown, in which case the shell refuses the call itself.
using InvokeHandler = std::function<bool(Invoke& invoke)>;

inline std::string command_not_found(std::string_view name)
{
    return "Command " + std::string(name) + " not found";
}

} // namespace varno::shell
