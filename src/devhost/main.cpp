// varno-devhost: the launcher's native side without a window, for tests and local development. It
// starts up as the launcher does, but on the games root, server and secret given on its command line,
// and speaks the shell's contract over loopback HTTP: POST /invoke, GET /events (server-sent events),
// GET /window (the recorded window state) and GET / (the page with the same global API over HTTP).
// Synchronous commands run one at a time on one thread, standing in for the main thread.
#include "core/commands.hpp"
#include "core/settings.hpp"
#include "core/start_up.hpp"
#include "devhost/http_server.hpp"
#include "platform/json.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/bridge.hpp"
#include "ui/assets.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace varno;

struct Options {
    std::uint16_t port = 0;
    std::string games_root;
    std::string server_base;
    std::string secret_hex;
};

[[noreturn]] void usage(const std::string& problem)
{
    std::cerr << "varno-devhost: " << problem << "\n"
              << "usage: varno-devhost --port P --games-root DIR --server-base URL --secret-hex HEX\n";
    std::exit(2);
}

Options parse_options(int argc, char** argv)
{
    Options options;
    bool have_root = false, have_base = false, have_secret = false;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (i + 1 >= argc)
            usage("missing value for " + flag);
        std::string value = argv[++i];
        if (flag == "--port") {
            options.port = static_cast<std::uint16_t>(std::stoul(value));
        } else if (flag == "--games-root") {
            options.games_root = value;
            have_root = true;
        } else if (flag == "--server-base") {
            options.server_base = value;
            have_base = true;
        } else if (flag == "--secret-hex") {
            options.secret_hex = value;
            have_secret = true;
        } else {
            usage("unknown option " + flag);
        }
    }
    if (!have_root || !have_base || !have_secret)
        usage("--games-root, --server-base and --secret-hex are required");
    return options;
}

// Records what the window commands ask for instead of acting on a window.
class RecordedWindow : public shell::Window {
public:
    std::expected<void, std::string> minimize() override { return record([&] { ++minimized_; }); }
    std::expected<void, std::string> maximize() override { return record([&] { maximized_ = true; }); }
    std::expected<void, std::string> unmaximize() override { return record([&] { maximized_ = false; }); }
    std::expected<bool, std::string> is_maximized() override
    {
        std::lock_guard lock(mutex_);
        return maximized_;
    }
    std::expected<void, std::string> close() override { return record([&] { closed_ = true; }); }
    std::expected<void, std::string> start_dragging() override { return {}; }

    std::string state_text()
    {
        std::lock_guard lock(mutex_);
        nlohmann::ordered_json state{{"minimized", minimized_}, {"maximized", maximized_}, {"closed", closed_}};
        return json::compact(state);
    }

private:
    template<class Change>
    std::expected<void, std::string> record(Change change)
    {
        std::lock_guard lock(mutex_);
        change();
        return {};
    }

    std::mutex mutex_;
    int minimized_ = 0;
    bool maximized_ = false;
    bool closed_ = false;
};

// Every connected event stream; an emission goes to all of them, in the order emissions arrive.
class EventHub {
public:
    void add(std::shared_ptr<devhost::Stream> stream)
    {
        std::lock_guard lock(mutex_);
        streams_.push_back(std::move(stream));
    }

    std::expected<void, std::string> emit(std::string_view name, const std::string& payload)
    {
        std::string block = "event: " + std::string(name) + "\ndata: " + payload + "\n\n";
        std::lock_guard lock(mutex_);
        std::erase_if(streams_, [&](const auto& stream) { return !stream->write(block); });
        return {};
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<devhost::Stream>> streams_;
};

// The stand-in for the main thread: jobs run one after another on one thread.
class MainThread {
public:
    MainThread()
        : thread_([this] { run(); })
    {
        thread_.detach();
    }

    void post(std::function<void()> job)
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        wake_.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !jobs_.empty(); });
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::thread thread_;
};

// The same global API as the window's, over this host's HTTP endpoints.
constexpr const char* bridge_script = R"JS(<script>
(() => {
  const listeners = new Map();
  const source = new EventSource('/events');
  const dispatch = (name, data) => {
    for (const handler of listeners.get(name) || []) handler({ event: name, payload: JSON.parse(data) });
  };
  for (const name of ['toast', 'task-progress', 'task-finished', 'hide-task-progress', 'game-running-state'])
    source.addEventListener(name, (e) => dispatch(name, e.data));
  window.__VARNO__ = {
    core: {
      invoke: async (cmd, args = {}) => {
        const response = await fetch('/invoke', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                                  body: JSON.stringify({ cmd, args }) });
        const text = await response.text();
        if (response.status !== 200) throw text;
        return JSON.parse(text);
      },
    },
    event: {
      listen: async (name, handler) => {
        if (!listeners.has(name)) listeners.set(name, []);
        listeners.get(name).push(handler);
        return () => listeners.set(name, listeners.get(name).filter((h) => h !== handler));
      },
    },
  };
})();
</script>
)JS";

std::string page_with_bridge()
{
    auto page = shell::decompress_asset(ui::index_asset());
    if (!page)
        return page.error();
    std::string text = std::move(*page);
    std::size_t head = text.find("<head>");
    std::size_t at = head == std::string::npos ? 0 : head + 6;
    text.insert(at, bridge_script);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    Options options = parse_options(argc, argv);

    auto settings = core::settings_from(options.server_base, options.secret_hex, options.games_root);
    if (!settings)
        usage(settings.error());
    auto built = core::build_app_state(std::move(*settings));
    if (!built)
        usage(built.error());
    std::shared_ptr<core::AppState> state = std::move(*built);

    auto managed = std::make_shared<shell::ManagedState>();
    managed->manage(state);
    auto runtime = runtime::Runtime::create();
    auto hub = std::make_shared<EventHub>();
    auto window = std::make_shared<RecordedWindow>();
    shell::AppHandle app(
        [hub](std::string_view name, std::string payload) { return hub->emit(name, payload); }, managed, runtime);
    shell::InvokeHandler handler = core::command_table();
    auto main_thread = std::make_shared<MainThread>();

    auto server = devhost::HttpServer::listen_loopback(options.port);
    if (!server)
        usage("cannot listen: " + server.error());
    std::cout << "listening on http://127.0.0.1:" << server->port() << std::endl;

    const std::string page = page_with_bridge();

    devhost::Handlers handlers;
    handlers.is_stream = [](const devhost::Request& request) {
        return request.method == "GET" && request.path == "/events";
    };
    handlers.on_stream = [hub](std::shared_ptr<devhost::Stream> stream) {
        // A comment line first, so the client sees the stream open before any event.
        stream->write(": connected\n\n");
        hub->add(std::move(stream));
    };
    handlers.respond = [&](const devhost::Request& request) -> devhost::Response {
        if (request.method == "GET" && (request.path == "/" || request.path == "/index.html"))
            return {200, "text/html; charset=utf-8", page};
        if (request.method == "GET" && request.path == "/window")
            return {200, "application/json", window->state_text()};
        if (request.method != "POST" || request.path != "/invoke")
            return {404, "text/plain; charset=utf-8", "not found"};

        auto call = nlohmann::json::parse(request.body, nullptr, false);
        if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string())
            return {400, "text/plain; charset=utf-8", "expected {\"cmd\": NAME, \"args\": OBJECT}"};
        auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
        auto future = answer->get_future();
        shell::Invoke invoke{call["cmd"].get<std::string>(), call.value("args", nlohmann::json::object()),
            window, app, shell::Responder([answer](bool ok, std::string text) {
                answer->set_value({ok, std::move(text)});
            })};
        main_thread->post([&handler, invoke = std::move(invoke)]() mutable {
            if (!handler(invoke))
                invoke.responder.reject(shell::command_not_found(invoke.name));
        });
        auto [ok, text] = future.get();
        if (ok)
            return {200, "application/json", text};
        return {422, "text/plain; charset=utf-8", text};
    };
    server->serve(std::move(handlers));
}
