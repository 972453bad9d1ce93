// The shell on GTK 3 and WebKitGTK 4.1: one undecorated window per WindowSettings with a web view
// inside, the asset table served from the varno:// scheme, the global API and drag regions injected
// as user scripts, and the bridge over two script message channels. Every GTK and WebKit call happens
// on the main thread; answers, emissions and window operations from other threads are posted to the
// main loop first. The process ends from inside the shell when the last window is gone.
#include "platform/shell/shell.hpp"

#include "platform/shell/assets.hpp"
#include "platform/shell/page_bridge.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <vector>

namespace varno::shell {
namespace {

constexpr const char* scheme = "varno";

// Runs `job` on the main loop: at once when the caller is the main loop, queued otherwise. Queued
// jobs run in the order they were posted.
void on_main_loop(std::function<void()> job)
{
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Always queues, even on the main loop: for requests that must not run inside the caller.
void queue_on_main_loop(std::function<void()> job)
{
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_thread()
{
    return g_main_context_is_owner(g_main_context_default());
}

// Runs `job` on the main loop and waits for its value; the main loop itself runs it directly.
template<class Job>
auto call_on_main_loop(Job job) -> decltype(job())
{
    if (on_main_thread())
        return job();
    std::promise<decltype(job())> done;
    auto result = done.get_future();
    on_main_loop([&] { done.set_value(job()); });
    return result.get();
}

// A weak reference that any thread may hold; only the main loop resolves it.
template<class T>
class WeakRef {
public:
    explicit WeakRef(T* object)
        : ref_(new GWeakRef, [](GWeakRef* ref) {
            g_weak_ref_clear(ref);
            delete ref;
        })
    {
        g_weak_ref_init(ref_.get(), object);
    }

    // A new strong reference, or null when the object is gone.
    std::unique_ptr<T, void (*)(T*)> lock() const
    {
        return {static_cast<T*>(g_weak_ref_get(ref_.get())), [](T* object) {
                    if (object)
                        g_object_unref(object);
                }};
    }

private:
    std::shared_ptr<GWeakRef> ref_;
};

// The last primary-button press on the web view; a window move starts from it.
struct Press {
    bool held = false;
    guint button = 0;
    gdouble x_root = 0;
    gdouble y_root = 0;
    guint32 time = 0;
};

std::string window_gone() { return "the window is closed"; }

class GtkShellWindow final : public Window {
public:
    explicit GtkShellWindow(GtkWindow* window)
        : window_(window)
    {
    }

    std::expected<void, std::string> minimize() override
    {
        return with_window([](GtkWindow* window) { gtk_window_iconify(window); });
    }

    std::expected<void, std::string> maximize() override
    {
        return with_window([](GtkWindow* window) { gtk_window_maximize(window); });
    }

    std::expected<void, std::string> unmaximize() override
    {
        return with_window([](GtkWindow* window) { gtk_window_unmaximize(window); });
    }

    std::expected<bool, std::string> is_maximized() override
    {
        return call_on_main_loop([this]() -> std::expected<bool, std::string> {
            auto window = window_.lock();
            if (!window)
                return std::unexpected(window_gone());
            return gtk_window_is_maximized(window.get()) != FALSE;
        });
    }

    // Handled later on the main loop like a close from the system (delete-event first), so the caller
    // answers its call before the window goes.
    std::expected<void, std::string> close() override
    {
        queue_on_main_loop([window_ref = window_] {
            if (auto window = window_ref.lock())
                gtk_window_close(window.get());
        });
        return {};
    }

    std::expected<void, std::string> start_dragging() override
    {
        return call_on_main_loop([this]() -> std::expected<void, std::string> {
            auto window = window_.lock();
            if (!window)
                return std::unexpected(window_gone());
            if (!press_.held)
                return std::unexpected("no mouse button is held down to drag the window with");
            gtk_window_begin_move_drag(window.get(), static_cast<gint>(press_.button), static_cast<gint>(press_.x_root),
                static_cast<gint>(press_.y_root), press_.time);
            return {};
        });
    }

    std::expected<void, std::string> toggle_maximize()
    {
        auto maximized = is_maximized();
        return maximized && *maximized ? unmaximize() : maximize();
    }

    // Main loop only.
    void record_press(const GdkEventButton& event)
    {
        press_ = {true, event.button, event.x_root, event.y_root, event.time};
    }
    void record_release() { press_.held = false; }

private:
    template<class Operation>
    std::expected<void, std::string> with_window(Operation operation)
    {
        return call_on_main_loop([this, operation]() -> std::expected<void, std::string> {
            auto window = window_.lock();
            if (!window)
                return std::unexpected(window_gone());
            operation(window.get());
            return {};
        });
    }

    WeakRef<GtkWindow> window_;
    Press press_;
};

struct Shell;

struct WindowHost {
    Shell* shell = nullptr;
    std::string label;
    WebKitWebView* web_view = nullptr;
    std::shared_ptr<GtkShellWindow> window;
};

// Lives until the process ends; touched on the main loop only.
struct Shell {
    ShellContext context;
    Builder builder;
    std::vector<WindowHost*> windows;
    std::optional<AppHandle> app;
};

void run_script(WebKitWebView* web_view, const std::string& script)
{
    webkit_web_view_evaluate_javascript(
        web_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::expected<void, std::string> emit_to_all(Shell* shell, std::string_view event, std::string payload_json)
{
    if (auto checked = check_event_name(event); !checked)
        return checked;
    if (!nlohmann::json::accept(payload_json))
        return std::unexpected("the payload of event `" + std::string(event) + "` is not JSON");
    on_main_loop([shell, script = dispatch_script(event, payload_json)] {
        for (auto* host : shell->windows)
            run_script(host->web_view, script);
    });
    return {};
}

std::string message_text(WebKitJavascriptResult* result)
{
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return {};
    char* text = jsc_value_to_string(value);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

Responder responder_for(WebKitWebView* web_view, std::string call_id)
{
    return Responder([view = WeakRef<WebKitWebView>(web_view), call_id = std::move(call_id)](bool ok, std::string text) {
        on_main_loop([view, call_id, ok, text = std::move(text)] {
            if (auto live = view.lock())
                run_script(live.get(), answer_script(call_id, ok, text));
        });
    });
}

void on_invoke_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* host = static_cast<WindowHost*>(data);
    auto message = nlohmann::json::parse(message_text(result), nullptr, false);
    if (!message.is_object() || !message.contains("id") || !message["id"].is_string())
        return;  // without an id there is no call to answer
    Responder responder = responder_for(host->web_view, message["id"].get<std::string>());
    if (!message.contains("cmd") || !message["cmd"].is_string()) {
        responder.reject("invalid invoke message: the command name is not a string");
        return;
    }

    Invoke invoke{
        .name = message["cmd"].get<std::string>(),
        .args = message.contains("args") ? std::move(message["args"]) : nlohmann::json(),
        .window = host->window,
        .app = *host->shell->app,
        .responder = responder,
    };
    std::string name = invoke.name;
    try {
        const auto& handler = host->shell->builder.invoke_handler;
        if (!handler || !handler(invoke))
            responder.reject(command_not_found(name));
    } catch (const std::exception& error) {
        responder.reject(error.what());
    }
}

void on_window_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    // The page asks for window operations only through the drag regions; each needs its grant, and a
    // failure has nobody to be reported to.
    auto* host = static_cast<WindowHost*>(data);
    const auto& context = host->shell->context;
    std::string request = message_text(result);
    if (request == "drag" && window_may(context, host->label, "core:window:allow-start-dragging"))
        (void)host->window->start_dragging();
    else if (request == "toggle_maximize" && window_may(context, host->label, "core:window:allow-internal-toggle-maximize"))
        (void)host->window->toggle_maximize();
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* host = static_cast<WindowHost*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
        host->window->record_press(*event);
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data)
{
    if (event->button == GDK_BUTTON_PRIMARY)
        static_cast<WindowHost*>(data)->window->record_release();
    return FALSE;
}

void on_window_destroyed(GtkWidget*, gpointer data)
{
    auto* host = static_cast<WindowHost*>(data);
    auto& windows = host->shell->windows;
    std::erase(windows, host);
    bool last = windows.empty();
    delete host;
    if (last)
        gtk_main_quit();
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* shell = static_cast<Shell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto fail = [request](GIOErrorEnum code, const std::string& text) {
        GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };
    auto asset = find_asset(shell->context.assets, path ? path : "");
    if (!asset) {
        fail(G_IO_ERROR_NOT_FOUND, std::string("no asset ") + (path ? path : ""));
        return;
    }
    auto bytes = decompress_asset(**asset);
    if (!bytes) {
        fail(G_IO_ERROR_FAILED, bytes.error());
        return;
    }
    GBytes* body = g_bytes_new(bytes->data(), bytes->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes->size()), (*asset)->mime_type.c_str());
    g_object_unref(stream);
    g_bytes_unref(body);
}

GdkRGBA to_gdk(Rgba color)
{
    return {color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

void paint_background(GtkWidget* window, Rgba color)
{
    // The window's own background shows before the web view has painted and behind a resize.
    std::string css = "window { background-color: rgba(" + std::to_string(color.red) + "," + std::to_string(color.green)
        + "," + std::to_string(color.blue) + "," + std::to_string(color.alpha / 255.0) + "); }";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(
        gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

void set_default_icon(const std::optional<Icon>& icon)
{
    // An icon that does not hold its own pixels is dropped without a word, like one that fails to load.
    if (!icon || icon->width <= 0 || icon->height <= 0
        || icon->rgba.size() != static_cast<std::size_t>(icon->width) * icon->height * 4)
        return;
    GBytes* pixels = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height, icon->width * 4);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
}

// The web view's extra browser arguments, in the terms WebKitGTK has for them.
std::expected<void, std::string> apply_browser_arguments(WebKitWebContext* web_context, const WindowSettings& settings)
{
    for (const auto& argument : settings.browser_arguments) {
        if (argument != "--no-proxy-server")
            return std::unexpected("unsupported browser argument `" + argument + "`");
        webkit_website_data_manager_set_network_proxy_settings(
            webkit_web_context_get_website_data_manager(web_context), WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    }
    return {};
}

WebKitUserContentManager* content_manager_for(WindowHost* host)
{
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Handlers first, channels second: a message sent right after registration must find its handler.
    g_signal_connect(manager, (std::string("script-message-received::") + invoke_channel).c_str(),
        G_CALLBACK(on_invoke_message), host);
    g_signal_connect(manager, (std::string("script-message-received::") + window_channel).c_str(),
        G_CALLBACK(on_window_message), host);
    webkit_user_content_manager_register_script_message_handler(manager, invoke_channel);
    webkit_user_content_manager_register_script_message_handler(manager, window_channel);

    auto add_script = [manager](std::string_view source) {
        std::string text(source);
        WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    };
    if (host->shell->context.with_global_api)
        add_script(global_api_script());
    add_script(drag_region_script());
    return manager;
}

void create_window(Shell* shell, WebKitWebContext* web_context, const WindowSettings& settings)
{
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    auto* host = new WindowHost{shell, settings.label, nullptr, std::make_shared<GtkShellWindow>(window)};
    shell->windows.push_back(host);

    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_default_size(window, settings.width, settings.height);
    if (settings.min_width || settings.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = settings.min_width.value_or(0);
        geometry.min_height = settings.min_height.value_or(0);
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_accept_focus(window, settings.focus);
    if (settings.maximized)
        gtk_window_maximize(window);
    paint_background(widget, settings.background_color);

    WebKitUserContentManager* manager = content_manager_for(host);
    WebKitSettings* web_settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(web_settings, TRUE);
    webkit_settings_set_enable_developer_extras(web_settings, FALSE);
    host->web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
        "user-content-manager", manager, "settings", web_settings, nullptr));
    g_object_unref(web_settings);
    g_object_unref(manager);
    GdkRGBA background = to_gdk(settings.background_color);
    webkit_web_view_set_background_color(host->web_view, &background);

    g_signal_connect(host->web_view, "button-press-event", G_CALLBACK(on_button_press), host);
    g_signal_connect(host->web_view, "button-release-event", G_CALLBACK(on_button_release), host);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_window_destroyed), host);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(host->web_view));
    std::string url = std::string(scheme) + "://localhost/" + settings.url;
    webkit_web_view_load_uri(host->web_view, url.c_str());
    gtk_widget_show_all(widget);
    if (!settings.visible)
        gtk_widget_hide(widget);
}

} // namespace

std::expected<void, std::string> run(Builder builder, ShellContext context)
{
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(std::string("failed to initialise GTK: cannot open the display"));
    if (context.windows.empty())
        return std::unexpected(std::string("the shell context holds no window"));
    if (!builder.runtime)
        builder.runtime = runtime::Runtime::create();

    // Never freed: the process ends from inside the loop, with the state still handed out.
    auto* shell = new Shell{std::move(context), std::move(builder), {}, std::nullopt};
    shell->app.emplace([shell](std::string_view event, std::string payload) {
        return emit_to_all(shell, event, std::move(payload));
    }, shell->builder.state, shell->builder.runtime);

    WebKitWebContext* web_context = webkit_web_context_get_default();
    for (const auto& settings : shell->context.windows) {
        if (auto applied = apply_browser_arguments(web_context, settings); !applied)
            return applied;
    }
    // Secure, so the page has the secure-context APIs (the clipboard) that a local page gets elsewhere.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context), scheme);
    webkit_web_context_register_uri_scheme(web_context, scheme, on_scheme_request, shell, nullptr);
    set_default_icon(shell->context.default_icon);

    for (const auto& settings : shell->context.windows)
        create_window(shell, web_context, settings);

    gtk_main();
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

} // namespace varno::shell
