// The five page events. Payloads are plain records written as compact JSON with their keys in
// declaration order; emission goes to every web view and its failure is the caller's to drop.
#pragma once

#include "platform/shell/bridge.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace varno::core {

struct ToastPayload {
    std::string text;
    std::string color;  // "#RRGGBB"
};

struct TaskProgressPayload {
    std::string slug;
    std::uint32_t pct = 0;
    std::string text;
};

struct TaskFinishedPayload {
    std::string slug;
    bool success = false;
    std::string msg;
};

struct GameRunningStatePayload {
    std::string slug;
    bool is_running = false;
    std::string status_label;
};

using EmitResult = std::expected<void, std::string>;

std::string payload_text(const ToastPayload& payload);
std::string payload_text(const TaskProgressPayload& payload);
std::string payload_text(const TaskFinishedPayload& payload);
std::string payload_text(const GameRunningStatePayload& payload);
std::string hide_task_progress_text(std::string_view slug);

EmitResult emit_toast(const shell::AppHandle& app, ToastPayload payload);
EmitResult emit_task_progress(const shell::AppHandle& app, TaskProgressPayload payload);
EmitResult emit_task_finished(const shell::AppHandle& app, TaskFinishedPayload payload);
EmitResult emit_game_running_state(const shell::AppHandle& app, GameRunningStatePayload payload);
EmitResult emit_hide_task_progress(const shell::AppHandle& app, std::string_view slug);

} // namespace varno::core
