// A minimal HTTP/1.1 server on the loopback interface for varno-devhost: one thread per connection,
// keep-alive, bodies by Content-Length, and long-lived streams for server-sent events.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <string>

namespace varno::devhost {

struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct Response {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
};

// A connection that a handler keeps open to push data (server-sent events). write() is safe from any
// thread and gives false once the peer is gone.
class Stream {
public:
    explicit Stream(int socket);
    ~Stream();
    bool write(std::string_view data);
    void wait_closed();

private:
    int socket_;
    std::mutex mutex_;
    bool broken_ = false;
};

struct Handlers {
    std::function<Response(const Request&)> respond;
    // Paths answered with an event stream instead of a response.
    std::function<bool(const Request&)> is_stream;
    std::function<void(std::shared_ptr<Stream>)> on_stream;
};

class HttpServer {
public:
    static std::expected<HttpServer, std::string> listen_loopback(std::uint16_t port);
    std::uint16_t port() const { return port_; }
    [[noreturn]] void serve(Handlers handlers);

private:
    HttpServer(int socket, std::uint16_t port)
        : socket_(socket)
        , port_(port)
    {
    }
    int socket_;
    std::uint16_t port_;
};

} // namespace varno::devhost
