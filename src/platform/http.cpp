// Client construction. libcurl has no client object, so the client is a shared connection cache plus
// the settings applied to every easy handle made from it. Proxies are removed explicitly (and the
// environment's proxy variables overridden) so connections always go straight to the server.
#include "platform/http.hpp"

#include <curl/curl.h>

#include <mutex>

namespace varno::http {

ClientSettings api_client_settings()
{
    ClientSettings settings;
    settings.max_idle_per_host = 16;
    return settings;
}

ClientSettings transfer_client_settings()
{
    ClientSettings settings;
    settings.http1_only = true;
    settings.connect_timeout = std::chrono::seconds(30);
    return settings;
}

struct HttpClient::Pool {
    ClientSettings settings;
    CURLSH* share = nullptr;
    // libcurl asks for one lock per kind of shared data.
    std::mutex locks[CURL_LOCK_DATA_LAST];

    ~Pool()
    {
        if (share)
            curl_share_cleanup(share);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Pool*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<Pool*>(user)->locks[data].unlock();
    }
};

namespace {

std::expected<void, std::string> global_init()
{
    static CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
        return std::unexpected(std::string(curl_easy_strerror(result)));
    return {};
}

} // namespace

std::expected<HttpClient, std::string> HttpClient::build(const ClientSettings& settings)
{
    if (auto init = global_init(); !init)
        return std::unexpected(init.error());
    auto pool = std::make_shared<Pool>();
    pool->settings = settings;
    pool->share = curl_share_init();
    if (!pool->share)
        return std::unexpected(std::string("failed to create the shared connection cache"));
    CURLSHcode code = curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, &Pool::lock);
    if (code == CURLSHE_OK)
        code = curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
    if (code == CURLSHE_OK)
        code = curl_share_setopt(pool->share, CURLSHOPT_USERDATA, pool.get());
    for (auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        if (code == CURLSHE_OK)
            code = curl_share_setopt(pool->share, CURLSHOPT_SHARE, data);
    }
    if (code != CURLSHE_OK)
        return std::unexpected(std::string(curl_share_strerror(code)));
    return HttpClient(std::move(pool));
}

HttpClient::HttpClient(std::shared_ptr<Pool> pool)
    : pool_(std::move(pool))
{
}

const ClientSettings& HttpClient::settings() const
{
    return pool_->settings;
}

CURL* HttpClient::new_handle() const
{
    CURL* handle = curl_easy_init();
    if (!handle)
        return nullptr;
    const ClientSettings& s = pool_->settings;
    curl_easy_setopt(handle, CURLOPT_SHARE, pool_->share);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, s.tcp_nodelay ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, static_cast<long>(s.tcp_keepalive_idle.count()));
    curl_easy_setopt(handle, CURLOPT_MAXAGE_CONN, static_cast<long>(s.idle_connection_lifetime.count()));
    if (s.max_idle_per_host)
        curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, *s.max_idle_per_host);
    if (s.http1_only)
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    if (s.connect_timeout)
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout->count()));
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, s.max_redirects);
    // Worker threads have no signal handling of their own; libcurl must not use signals for time-outs.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    return handle;
}

} // namespace varno::http
