// The HTTP client over libcurl. A client is a cheap handle to one shared connection cache (CURLSH):
// copies share the pool, and any thread may send requests through any copy at the same time. Request
// operations live in http_request.hpp; this file is the client and its construction settings.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

typedef void CURL;

namespace varno::http {

struct ClientSettings {
    bool http1_only = false;
    std::optional<std::chrono::milliseconds> connect_timeout;  // none: the client's default
    bool tcp_nodelay = true;
    std::chrono::seconds tcp_keepalive_idle{30};
    std::chrono::seconds idle_connection_lifetime{90};
    std::optional<long> max_idle_per_host;  // none: no limit of our own
    long max_redirects = 10;
};

// The API client: no connect limit of its own (each request carries its own time limit), at most 16
// idle connections per host.
ClientSettings api_client_settings();
// The transfer client for packages and save archives: HTTP/1 only, 30 s to connect, nothing else.
ClientSettings transfer_client_settings();

class HttpClient {
public:
    // Fails with libcurl's description when the library or the shared cache cannot be set up.
    static std::expected<HttpClient, std::string> build(const ClientSettings& settings);

    const ClientSettings& settings() const;

    // A new easy handle with this client's settings and shared cache applied; the caller owns it and
    // releases it with curl_easy_cleanup. Null when libcurl cannot allocate one.
    CURL* new_handle() const;

private:
    struct Pool;
    explicit HttpClient(std::shared_ptr<Pool> pool);
    std::shared_ptr<Pool> pool_;
};

} // namespace varno::http
