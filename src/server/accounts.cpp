// Success is one exact status per command (200, or 201 for register); any other status is a refusal
// whose text is the answer's `detail` when it is a JSON string, else the command's own fallback.
#include "server/accounts.hpp"

#include "server/answer_reading.hpp"
#include "server/exchange.hpp"
#include "server/signing.hpp"

#include <chrono>

namespace varno::server {

namespace {

using Json = nlohmann::json;
using core::error_result;
using core::ok_result;

constexpr std::chrono::seconds account_time_limit{6};

Json refusal(const Json& answer, std::string_view fallback)
{
    return error_result(text_member(answer, "detail").value_or(std::string(fallback)));
}

Json invite_keys(const core::Session& session)
{
    return Json{{"invite_code", session.invite_code ? Json(*session.invite_code) : Json(nullptr)},
        {"invited_count", session.invited_count}, {"invited_users", session.invited_users}};
}

std::vector<Json> listed(const Json& answer, std::string_view key)
{
    auto array = array_member(answer, key);
    return array ? array->get<std::vector<Json>>() : std::vector<Json>{};
}

} // namespace

Json login_task(core::AppState& state, const std::string& username, const std::string& password)
{
    Json request{{"username", username}, {"password", password}};
    auto answer = encrypted_post(state, api_address(state.settings, "/auth/login"), request, account_time_limit);
    if (!answer)
        return error_result(answer.error());
    if (answer->status != 200)
        return refusal(answer->body, "Hibás felhasználónév vagy jelszó");

    // Status 200 signs in whatever the body holds; missing keys take their defaults.
    const Json& body = answer->body;
    core::Session signed_in;
    signed_in.access_token = text_member(body, "access_token").value_or("");
    signed_in.username = text_member(body, "username").value_or(username);
    signed_in.invite_code = text_member(body, "invite_code");
    signed_in.invited_count = integer_member(body, "invited_count").value_or(0);
    signed_in.invited_users = listed(body, "invited_users");

    Json own = invite_keys(signed_in);
    own["username"] = *signed_in.username;
    {
        std::lock_guard lock(state.session.mutex);
        state.session.value = std::move(signed_in);
    }
    return ok_result(std::move(own));
}

Json register_task(core::AppState& state, const std::string& username, const std::string& email,
    const std::string& password, const std::string& invite_code)
{
    Json request{{"username", username}, {"email", email}, {"password", password}, {"invite_code", invite_code}};
    auto answer = encrypted_post(state, api_address(state.settings, "/auth/register"), request, account_time_limit);
    if (!answer)
        return error_result(answer.error());
    if (answer->status != 201)
        return refusal(answer->body, "Hiba a regisztrációnál");
    return ok_result({{"message", "Fiók létrehozva. Most már beléphetsz."}});
}

Json change_password_task(core::AppState& state, const std::string& current_password, const std::string& new_password)
{
    Json request{{"current_password", current_password}, {"new_password", new_password}};
    auto answer
        = encrypted_post(state, api_address(state.settings, "/auth/change-password"), request, account_time_limit);
    if (!answer)
        return error_result(answer.error());
    if (answer->status != 200)
        return refusal(answer->body, "Hiba a jelszó módosításakor.");
    return ok_result({{"message", text_member(answer->body, "message").value_or("Jelszó sikeresen módosítva.")}});
}

Json fetch_invites_task(core::AppState& state)
{
    auto answer = encrypted_get(state, api_address(state.settings, "/auth/invites"), account_time_limit);
    if (!answer)
        return error_result(answer.error());
    if (answer->status != 200 || !answer->body.is_object())
        return error_result("Nem sikerült lekérni a meghívottakat.");

    const Json& body = answer->body;
    auto invite_code = text_member(body, "invite_code");
    auto invited_count = integer_member(body, "invited_count").value_or(0);
    auto invited_users = listed(body, "invited_users");
    Json own;
    {
        std::lock_guard lock(state.session.mutex);
        core::Session& session = state.session.value;
        if (invite_code)
            session.invite_code = std::move(invite_code);
        session.invited_count = invited_count;
        session.invited_users = std::move(invited_users);
        own = invite_keys(session);
    }
    return ok_result(std::move(own));
}

Json logout(core::AppState& state)
{
    std::lock_guard lock(state.session.mutex);
    state.session.value = core::Session{};
    return nullptr;
}

std::vector<core::CommandEntry> account_commands()
{
    using core::CommandContext;
    using core::EntryKind;
    using core::NeedsState;
    std::vector<core::CommandEntry> entries;
    entries.push_back({"login", EntryKind::Asynchronous, NeedsState::Yes, {"username", "password"},
        [](CommandContext& call) { return login_task(*call.state, call.args[0], call.args[1]); }});
    entries.push_back({"register", EntryKind::Asynchronous, NeedsState::Yes,
        {"username", "email", "password", "inviteCode"}, [](CommandContext& call) {
            return register_task(*call.state, call.args[0], call.args[1], call.args[2], call.args[3]);
        }});
    entries.push_back({"change_password", EntryKind::Asynchronous, NeedsState::Yes,
        {"currentPassword", "newPassword"},
        [](CommandContext& call) { return change_password_task(*call.state, call.args[0], call.args[1]); }});
    entries.push_back({"fetch_invites", EntryKind::Asynchronous, NeedsState::Yes, {},
        [](CommandContext& call) { return fetch_invites_task(*call.state); }});
    entries.push_back({"logout", EntryKind::Synchronous, NeedsState::Yes, {},
        [](CommandContext& call) { return logout(*call.state); }});
    return entries;
}

} // namespace varno::server
