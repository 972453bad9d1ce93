// The envelope is read member by member from the text rather than from a parsed value, so that a
// repeated member can be refused and every fault points at the member that caused it.
#include "server/envelope.hpp"

#include "platform/base64.hpp"
#include "platform/json.hpp"
#include "platform/json_reader.hpp"
#include "server/signing.hpp"

#include <optional>

namespace varno::server {

namespace {

constexpr std::string_view record_name = "struct CipherEnvelope";

std::expected<std::uint8_t, std::string> read_version(json::Reader& reader)
{
    auto value = reader.value();
    if (!value)
        return std::unexpected(value.error());
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= 255)
        return static_cast<std::uint8_t>(value->get<std::uint64_t>());
    if (value->is_number_integer())
        return std::unexpected(reader.fault("invalid value: " + json::unexpected_kind(*value) + ", expected u8"));
    return std::unexpected(reader.fault(json::invalid_type(*value, "u8")));
}

std::expected<std::string, std::string> read_text(json::Reader& reader)
{
    auto next = reader.peek_token();
    if (next && *next == '"')
        return reader.string();
    auto value = reader.value();
    if (!value)
        return std::unexpected(value.error());
    return std::unexpected(reader.fault(json::invalid_type(*value, "a string")));
}

std::expected<CipherEnvelope, std::string> read_members(json::Reader& reader)
{
    std::optional<std::uint8_t> v;
    std::optional<std::string> n;
    std::optional<std::string> d;
    bool first = true;
    while (true) {
        auto more = reader.next_member(first);
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            break;
        auto key = reader.string();
        if (!key)
            return std::unexpected(key.error());
        bool known = *key == "v" || *key == "n" || *key == "d";
        if ((*key == "v" && v) || (*key == "n" && n) || (*key == "d" && d))
            return std::unexpected(reader.fault("duplicate field `" + *key + "`"));
        if (auto colon = reader.member_colon(); !colon)
            return std::unexpected(colon.error());
        if (!known) {
            if (auto ignored = reader.value(); !ignored)
                return std::unexpected(ignored.error());
        } else if (*key == "v") {
            auto version = read_version(reader);
            if (!version)
                return std::unexpected(version.error());
            v = *version;
        } else {
            auto text = read_text(reader);
            if (!text)
                return std::unexpected(text.error());
            (*key == "n" ? n : d) = std::move(*text);
        }
    }
    if (auto closed = reader.close_object(); !closed)
        return std::unexpected(closed.error());
    for (auto [present, name] : {std::pair{v.has_value(), "v"}, {n.has_value(), "n"}, {d.has_value(), "d"}}) {
        if (!present)
            return std::unexpected(reader.fault(std::string("missing field `") + name + "`"));
    }
    return CipherEnvelope{*v, std::move(*n), std::move(*d)};
}

std::expected<CipherEnvelope, std::string> read_elements(json::Reader& reader)
{
    CipherEnvelope envelope;
    bool first = true;
    auto short_by = [&](int count) {
        // The count is reported once the list is closed.
        auto closed = reader.close_array();
        if (!closed)
            return closed.error();
        return reader.fault("invalid length " + std::to_string(count) + ", expected " + std::string(record_name)
            + " with 3 elements");
    };
    for (int index = 0; index < 3; ++index) {
        auto more = reader.next_element(first);
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            return std::unexpected(short_by(index));
        if (index == 0) {
            auto version = read_version(reader);
            if (!version)
                return std::unexpected(version.error());
            envelope.v = *version;
        } else {
            auto text = read_text(reader);
            if (!text)
                return std::unexpected(text.error());
            (index == 1 ? envelope.n : envelope.d) = std::move(*text);
        }
    }
    if (auto closed = reader.close_array(); !closed)
        return std::unexpected(closed.error());
    return envelope;
}

} // namespace

EnvelopeKey envelope_key(const core::Settings& settings)
{
    return with_signing_secret(settings, [](std::span<const std::uint8_t, signing_secret_size> secret) {
        return crypto::sha256(secret);
    });
}

std::string envelope_text(const CipherEnvelope& envelope)
{
    return "{\"v\":" + std::to_string(envelope.v) + ",\"n\":" + json::compact(nlohmann::json(envelope.n))
        + ",\"d\":" + json::compact(nlohmann::json(envelope.d)) + "}";
}

std::expected<CipherEnvelope, std::string> read_cipher_envelope(std::string_view text)
{
    json::Reader reader(text);
    auto next = reader.peek_token();
    std::expected<CipherEnvelope, std::string> envelope;
    if (next && (*next == '{' || *next == '[')) {
        if (auto entered = reader.enter_container(); !entered)
            return std::unexpected(entered.error());
        reader.skip_byte();
        envelope = *next == '{' ? read_members(reader) : read_elements(reader);
        if (!envelope)
            return envelope;
        reader.leave_container();
    } else {
        auto value = reader.value();
        if (!value)
            return std::unexpected(value.error());
        return std::unexpected(reader.fault(json::invalid_type(*value, record_name)));
    }
    if (auto end = reader.finish(); !end)
        return std::unexpected(end.error());
    return envelope;
}

std::expected<std::string, std::string> seal_envelope(const EnvelopeKey& key,
    std::span<const std::uint8_t, crypto::gcm_nonce_size> nonce, std::string_view associated_data,
    std::string_view plaintext)
{
    auto sealed = crypto::aes_gcm_seal(key, nonce, crypto::bytes_of(associated_data), crypto::bytes_of(plaintext));
    if (!sealed)
        return std::unexpected("Titkosítási hiba: " + sealed.error());
    return envelope_text({1, base64::encode(nonce), base64::encode(*sealed)});
}

} // namespace varno::server
