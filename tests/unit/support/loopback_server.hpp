// A tiny HTTP/1.1 server on 127.0.0.1 for the unit tests of the request layer: it records every
// request it receives (method, target, headers in order, body) and answers each with the next scripted
// raw answer, or holds the connection open without answering. One connection at a time, closed after
// its answer unless the script keeps it open.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varno::test {

struct ReceivedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (any letter case).
    std::optional<std::string> header(std::string_view name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.size() == name.size()
                && std::equal(key.begin(), key.end(), name.begin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return value;
        }
        return std::nullopt;
    }
};

// A whole raw answer with Content-Length and Connection: close.
inline std::string http_answer(int status, std::string_view reason,
    const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body)
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    text += body;
    return text;
}

// A loopback port on which nothing listens.
inline int closed_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class LoopbackServer {
public:
    LoopbackServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0)
            throw std::runtime_error("socket");
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0)
            throw std::runtime_error("bind");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackServer()
    {
        stop_ = true;
        thread_.join();
        for (int held : held_)
            ::close(held);
        ::close(listener_);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(std::string_view path) const { return base() + std::string(path); }

    // The next request is answered with these raw bytes and its connection closed (an empty answer:
    // closed without a word).
    void answer(std::string raw)
    {
        std::lock_guard lock(mutex_);
        script_.push_back({std::move(raw), false, false});
    }
    // The same, but the connection stays open for the client's next request.
    void answer_keeping_alive(std::string raw)
    {
        std::lock_guard lock(mutex_);
        script_.push_back({std::move(raw), true, false});
    }
    // The next request is read and never answered.
    void answer_silently() { answer_and_hold(""); }
    // The next request gets these bytes (a head and part of a body, say), then nothing more.
    void answer_and_hold(std::string raw)
    {
        std::lock_guard lock(mutex_);
        script_.push_back({std::move(raw), false, true});
    }

    // How many connections clients have opened so far.
    int connections() const { return connections_; }

    std::vector<ReceivedRequest> received() const
    {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void serve()
    {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0)
                continue;
            ++connections_;
            while (!stop_ && answer_one(connection)) {
            }
        }
    }

    // Answers one request; true when the connection stays open for another.
    bool answer_one(int connection)
    {
        auto request = read_request(connection);
        if (!request) {
            ::close(connection);
            return false;
        }
        Scripted reply{http_answer(500, "Internal Server Error", {}, "unscripted"), false, false};
        {
            std::lock_guard lock(mutex_);
            received_.push_back(std::move(*request));
            if (!script_.empty()) {
                reply = std::move(script_.front());
                script_.pop_front();
            }
        }
        for (std::size_t sent = 0; sent < reply.raw.size();) {
            ssize_t count = ::send(connection, reply.raw.data() + sent, reply.raw.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                break;
            sent += static_cast<std::size_t>(count);
        }
        if (reply.hold) {
            held_.push_back(connection);
            return false;
        }
        if (reply.keep_open)
            return true;
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
        return false;
    }

    // Reads the head and a Content-Length body; gives up after a few seconds of silence.
    std::optional<ReceivedRequest> read_request(int connection)
    {
        std::string data;
        auto fill = [&]() {
            pollfd readable{connection, POLLIN, 0};
            int ready = 0;
            for (int waited = 0; waited < 100 && !stop_ && ready == 0; ++waited)
                ready = ::poll(&readable, 1, 50);
            if (ready <= 0)
                return false;
            char buffer[65536];
            ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0)
                return false;
            data.append(buffer, static_cast<std::size_t>(count));
            return true;
        };
        std::size_t head_end;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            if (!fill())
                return std::nullopt;
        }
        ReceivedRequest request;
        std::string head = data.substr(0, head_end);
        std::size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        request.method = first.substr(0, first.find(' '));
        request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        std::size_t position = line_end == std::string::npos ? head.size() : line_end + 2;
        while (position < head.size()) {
            std::size_t next = head.find("\r\n", position);
            if (next == std::string::npos)
                next = head.size();
            std::string line = head.substr(position, next - position);
            std::size_t colon = line.find(':');
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            request.headers.emplace_back(line.substr(0, colon), value);
            position = next + 2;
        }
        std::size_t length = 0;
        if (auto declared = request.header("Content-Length"))
            length = std::stoul(*declared);
        std::size_t body_start = head_end + 4;
        while (data.size() - body_start < length) {
            if (!fill())
                break;
        }
        request.body = data.substr(body_start, length);
        return request;
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
    mutable std::mutex mutex_;
    struct Scripted {
        std::string raw;
        bool keep_open = false;  // read the next request on the same connection
        bool hold = false;       // neither close nor read further
    };
    std::deque<Scripted> script_;
    std::vector<ReceivedRequest> received_;
    std::vector<int> held_;
};

} // namespace varno::test
