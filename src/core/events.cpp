// Payload writing uses the ordered JSON object, so keys keep the records' declaration order.
#include "core/events.hpp"

#include "platform/json.hpp"

namespace varno::core {

using Ordered = nlohmann::ordered_json;

std::string payload_text(const ToastPayload& payload)
{
    return json::compact(Ordered{{"text", payload.text}, {"color", payload.color}});
}

std::string payload_text(const TaskProgressPayload& payload)
{
    return json::compact(Ordered{{"slug", payload.slug}, {"pct", payload.pct}, {"text", payload.text}});
}

std::string payload_text(const TaskFinishedPayload& payload)
{
    return json::compact(Ordered{{"slug", payload.slug}, {"success", payload.success}, {"msg", payload.msg}});
}

std::string payload_text(const GameRunningStatePayload& payload)
{
    return json::compact(
        Ordered{{"slug", payload.slug}, {"is_running", payload.is_running}, {"status_label", payload.status_label}});
}

std::string hide_task_progress_text(std::string_view slug)
{
    return json::compact(Ordered(std::string(slug)));
}

EmitResult emit_toast(const shell::AppHandle& app, ToastPayload payload)
{
    return app.emit("toast", payload_text(payload));
}

EmitResult emit_task_progress(const shell::AppHandle& app, TaskProgressPayload payload)
{
    return app.emit("task-progress", payload_text(payload));
}

EmitResult emit_task_finished(const shell::AppHandle& app, TaskFinishedPayload payload)
{
    return app.emit("task-finished", payload_text(payload));
}

EmitResult emit_game_running_state(const shell::AppHandle& app, GameRunningStatePayload payload)
{
    return app.emit("game-running-state", payload_text(payload));
}

EmitResult emit_hide_task_progress(const shell::AppHandle& app, std::string_view slug)
{
    return app.emit("hide-task-progress", hide_task_progress_text(slug));
}

} // namespace varno::core
