// Only what the devhost's own clients (the test suites and a browser) send is supported: request lines,
// headers, Content-Length bodies. Anything malformed closes the connection.
#include "devhost/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace varno::devhost {

namespace {

const char* reason_phrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 422:
        return "Unprocessable Entity";
    default:
        return "Error";
    }
}

bool send_all(int socket, std::string_view data)
{
    while (!data.empty()) {
        ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads one request from `buffer` + the socket; false at the end of the connection or on bad input.
bool read_request(int socket, std::string& buffer, Request& request)
{
    auto fill = [&] {
        char chunk[16384];
        ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        while (got < 0 && errno == EINTR)
            got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    };
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > 1 << 20 || !fill())
            return false;
    }
    std::string head = buffer.substr(0, head_end);
    buffer.erase(0, head_end + 4);

    std::size_t line_end = head.find("\r\n");
    std::string line = head.substr(0, line_end);
    std::size_t first = line.find(' ');
    std::size_t second = line.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return false;
    request = {};
    request.method = line.substr(0, first);
    request.path = line.substr(first + 1, second - first - 1);
    std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
        std::size_t end = head.find("\r\n", at);
        if (end == std::string::npos)
            end = head.size();
        std::string header = head.substr(at, end - at);
        std::size_t colon = header.find(':');
        if (colon != std::string::npos) {
            std::size_t value_start = header.find_first_not_of(" \t", colon + 1);
            request.headers[lower(header.substr(0, colon))]
                = value_start == std::string::npos ? "" : header.substr(value_start);
        }
        at = end + 2;
    }
    std::size_t length = 0;
    if (auto found = request.headers.find("content-length"); found != request.headers.end())
        length = std::stoul(found->second);
    while (buffer.size() < length) {
        if (!fill())
            return false;
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

void serve_connection(int socket, const Handlers& handlers)
{
    std::string buffer;
    Request request;
    while (read_request(socket, buffer, request)) {
        if (handlers.is_stream(request)) {
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                               "Connection: keep-alive\r\n\r\n";
            if (!send_all(socket, head))
                break;
            auto stream = std::make_shared<Stream>(socket);
            handlers.on_stream(stream);
            stream->wait_closed();
            return;  // the Stream owns and closes the socket
        }
        Response response;
        try {
            response = handlers.respond(request);
        } catch (const std::exception& e) {
            response = {400, "text/plain; charset=utf-8", e.what()};
        }
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status)
            + "\r\nContent-Type: " + response.content_type + "\r\nContent-Length: "
            + std::to_string(response.body.size()) + "\r\nCache-Control: no-store\r\n\r\n";
        if (!send_all(socket, head) || !send_all(socket, response.body))
            break;
    }
    ::close(socket);
}

} // namespace

Stream::Stream(int socket)
    : socket_(socket)
{
}

Stream::~Stream()
{
    ::close(socket_);
}

bool Stream::write(std::string_view data)
{
    std::lock_guard lock(mutex_);
    if (broken_)
        return false;
    if (!send_all(socket_, data)) {
        broken_ = true;
        ::shutdown(socket_, SHUT_RDWR);
    }
    return !broken_;
}

void Stream::wait_closed()
{
    // The peer never sends on an event stream; a read returning means it went away.
    char byte;
    while (::recv(socket_, &byte, 1, 0) > 0) {
    }
    std::lock_guard lock(mutex_);
    broken_ = true;
}

std::expected<HttpServer, std::string> HttpServer::listen_loopback(std::uint16_t port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return std::unexpected(std::string(std::strerror(errno)));
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(socket, 64) != 0) {
        std::string error = std::strerror(errno);
        ::close(socket);
        return std::unexpected(error);
    }
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return HttpServer(socket, ntohs(address.sin_port));
}

void HttpServer::serve(Handlers handlers)
{
    auto shared = std::make_shared<Handlers>(std::move(handlers));
    for (;;) {
        int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::thread([client, shared] { serve_connection(client, *shared); }).detach();
    }
}

} // namespace varno::devhost
