// OpenSSL's EVP interface for AES-256-GCM, SHA-256 and HMAC. Every context is freed on every path, and
// OpenSSL clears its key schedules when a context is freed.
#include "platform/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace varno::crypto {

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// NIST SP 800-38D: at most 2^39 - 256 bits of plaintext under one nonce.
constexpr std::uint64_t gcm_max_plaintext = (std::uint64_t(1) << 36) - 32;

std::string openssl_error_text()
{
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "the cipher failed";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

// The EVP length arguments are ints; larger inputs go through in slices.
template<class Step>
bool in_slices(std::span<const std::uint8_t> data, Step step)
{
    constexpr std::size_t slice = INT_MAX / 2;
    for (std::size_t offset = 0; offset < data.size(); offset += slice) {
        std::size_t length = std::min(slice, data.size() - offset);
        if (!step(data.data() + offset, static_cast<int>(length), offset))
            return false;
    }
    return true;
}

} // namespace

Digest sha256(std::span<const std::uint8_t> data)
{
    Digest digest{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message)
{
    Digest mac{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), mac.data(),
        &length);
    return mac;
}

bool secure_random(std::span<std::uint8_t> out)
{
    return out.empty() || RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

void secure_zero(std::span<std::uint8_t> bytes)
{
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
}

std::expected<std::vector<std::uint8_t>, std::string> aes_gcm_seal(std::span<const std::uint8_t, aes_key_size> key,
    std::span<const std::uint8_t, gcm_nonce_size> nonce, std::span<const std::uint8_t> associated_data,
    std::span<const std::uint8_t> plaintext)
{
    if (plaintext.size() > gcm_max_plaintext)
        return std::unexpected(std::string("plaintext too long for one AES-GCM message"));
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::unexpected(openssl_error_text());
    int length = 0;
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1)
        return std::unexpected(openssl_error_text());
    bool ok = in_slices(associated_data, [&](const std::uint8_t* data, int size, std::size_t) {
        return EVP_EncryptUpdate(context.get(), nullptr, &length, data, size) == 1;
    });
    std::vector<std::uint8_t> sealed(plaintext.size() + gcm_tag_size);
    ok = ok && in_slices(plaintext, [&](const std::uint8_t* data, int size, std::size_t offset) {
        return EVP_EncryptUpdate(context.get(), sealed.data() + offset, &length, data, size) == 1;
    });
    ok = ok && EVP_EncryptFinal_ex(context.get(), sealed.data() + plaintext.size(), &length) == 1;
    ok = ok
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(gcm_tag_size),
               sealed.data() + plaintext.size())
            == 1;
    if (!ok)
        return std::unexpected(openssl_error_text());
    return sealed;
}

std::optional<std::vector<std::uint8_t>> aes_gcm_open(std::span<const std::uint8_t, aes_key_size> key,
    std::span<const std::uint8_t, gcm_nonce_size> nonce, std::span<const std::uint8_t> associated_data,
    std::span<const std::uint8_t> sealed)
{
    if (sealed.size() < gcm_tag_size)
        return std::nullopt;
    auto ciphertext = sealed.first(sealed.size() - gcm_tag_size);
    auto tag = sealed.last(gcm_tag_size);
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    int length = 0;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1)
        return std::nullopt;
    bool ok = in_slices(associated_data, [&](const std::uint8_t* data, int size, std::size_t) {
        return EVP_DecryptUpdate(context.get(), nullptr, &length, data, size) == 1;
    });
    std::vector<std::uint8_t> plaintext(ciphertext.size());
    ok = ok && in_slices(ciphertext, [&](const std::uint8_t* data, int size, std::size_t offset) {
        return EVP_DecryptUpdate(context.get(), plaintext.data() + offset, &length, data, size) == 1;
    });
    ok = ok
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(gcm_tag_size),
               const_cast<std::uint8_t*>(tag.data()))
            == 1;
    // The final step checks the tag; plaintext of a failed check is never handed out.
    ok = ok && EVP_DecryptFinal_ex(context.get(), plaintext.data() + plaintext.size(), &length) == 1;
    ERR_clear_error();
    if (!ok) {
        secure_zero(plaintext);
        return std::nullopt;
    }
    return plaintext;
}

std::string hex_lower(std::span<const std::uint8_t> bytes)
{
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace varno::crypto
