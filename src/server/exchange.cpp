// One exchange owns its timestamp, key copy, nonce and buffers; nothing carries over to the next, and
// nothing is retried or logged. No lock is held while the request waits.
#include "server/exchange.hpp"

#include "platform/base64.hpp"
#include "platform/crypto.hpp"
#include "platform/http_request.hpp"
#include "platform/json.hpp"
#include "platform/json_reader.hpp"
#include "server/envelope.hpp"
#include "server/signing.hpp"

namespace varno::server {

namespace {

// Zeroes the key on every way out of the scope that derived it.
struct ScopedKey {
    EnvelopeKey bytes;
    ~ScopedKey() { crypto::secure_zero(bytes); }
};

std::expected<ApiResponse, std::string> exchange(core::AppState& state, http::Request request)
{
    auto answer = http::send(state.api_client, request);
    if (!answer)
        return std::unexpected(answer.error());
    auto encrypted = http::header_text(answer->head, "X-Varno-Encrypted");
    auto response_timestamp = http::header_text(answer->head, "X-Varno-Resp-Ts").value_or("");
    auto body = decrypt_response(state.settings, encrypted, response_timestamp, answer->body);
    if (!body)
        return std::unexpected(body.error());
    return ApiResponse{answer->head.status, std::move(*body)};
}

http::Request api_request(http::Method method, std::string_view address, http::Headers headers,
    std::chrono::seconds time_limit)
{
    http::Request request;
    request.method = method;
    request.url = std::string(address);
    request.headers = std::move(headers);
    request.time_limit = time_limit;
    return request;
}

} // namespace

std::string_view decrypt_failure_text()
{
    return "Válasz visszafejtése sikertelen (érvénytelen kulcs vagy AAD).";
}

std::expected<ApiResponse, std::string> encrypted_post(core::AppState& state, std::string_view address,
    const nlohmann::json& body, std::chrono::seconds time_limit)
{
    // The one timestamp is both the signed header and the envelope's associated data.
    std::string timestamp = request_timestamp();
    std::string plaintext = json::compact(body);

    std::array<std::uint8_t, crypto::gcm_nonce_size> nonce{};
    if (!crypto::secure_random(nonce))
        return std::unexpected(std::string("Titkosítási hiba: no secure random source"));
    std::expected<std::string, std::string> envelope;
    {
        ScopedKey key{envelope_key(state.settings)};
        envelope = seal_envelope(key.bytes, nonce, timestamp, plaintext);
    }
    if (!envelope)
        return std::unexpected(envelope.error());

    auto headers = signed_headers(state, timestamp, Encrypted::Yes);
    auto request = api_request(http::Method::Post, address, std::move(headers), time_limit);
    request.body = std::move(*envelope);
    return exchange(state, std::move(request));
}

std::expected<ApiResponse, std::string> encrypted_get(
    core::AppState& state, std::string_view address, std::chrono::seconds time_limit)
{
    // The GET has no body, yet carries the encrypted-exchange headers like every API request.
    auto headers = signed_headers(state, request_timestamp(), Encrypted::Yes);
    return exchange(state, api_request(http::Method::Get, address, std::move(headers), time_limit));
}

std::expected<nlohmann::json, std::string> decrypt_response(const core::Settings& settings,
    std::optional<std::string_view> encrypted, std::string_view response_timestamp, std::string_view body)
{
    if (encrypted != std::optional<std::string_view>("1")) {
        auto value = json::parse_strict(body);
        if (!value)
            return std::unexpected("JSON válasz hiba: " + value.error());
        return value;
    }

    auto envelope = read_cipher_envelope(body);
    if (!envelope)
        return std::unexpected("Envelope parse hiba: " + envelope.error());
    auto nonce = base64::decode(envelope->n);
    if (!nonce)
        return std::unexpected(nonce.error());
    auto sealed = base64::decode(envelope->d);
    if (!sealed)
        return std::unexpected(sealed.error());

    ScopedKey key{envelope_key(settings)};
    // A nonce of another length cannot be used by the cipher: refuse the answer, never guess.
    if (nonce->size() != crypto::gcm_nonce_size)
        return std::unexpected("Érvénytelen nonce hossz: " + std::to_string(nonce->size()) + " bájt (12 kell).");
    std::span<const std::uint8_t, crypto::gcm_nonce_size> nonce_bytes(nonce->data(), crypto::gcm_nonce_size);
    auto plaintext = crypto::aes_gcm_open(key.bytes, nonce_bytes, crypto::bytes_of(response_timestamp), *sealed);
    if (!plaintext)
        return std::unexpected(std::string(decrypt_failure_text()));
    std::string_view text(reinterpret_cast<const char*>(plaintext->data()), plaintext->size());
    // The plaintext's own fault carries no prefix.
    auto value = json::parse_strict(text);
    crypto::secure_zero(*plaintext);
    return value;
}

} // namespace varno::server
