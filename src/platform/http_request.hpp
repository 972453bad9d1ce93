// Request operations over an HttpClient: one request with a method, an address, ordered headers and a
// body (text, or a multipart form with one part streamed from a file with a declared length), an
// optional time limit on the whole exchange, and the answer's status, reason phrase and headers with
// the body collected whole or handed over chunk by chunk as it arrives.
//
// Every failure is one text in the client's own wording: "builder error" (an address that cannot be
// used, with " for url ({address})" when it parsed), "error sending request for url ({address})" (no
// connection, no answer's head), "error following redirect for url ({address})", "error decoding
// response body" (the body broke off). A passed time limit adds ": operation timed out" to the text of
// the stage it stopped.
#pragma once

#include "platform/http.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::http {

enum class Method { Get, Post };

struct Header {
    std::string name;
    std::string value;
};
using Headers = std::vector<Header>;

// One part of a multipart/form-data body (RFC 7578), read from `file` (borrowed, from its current
// position) while the request is sent. Exactly `length` bytes are sent; a file that ends sooner fails
// the request.
struct FilePart {
    std::string name;
    std::string file_name;
    std::string content_type;
    std::FILE* file = nullptr;
    std::uint64_t length = 0;
};

struct Request {
    Method method = Method::Get;
    std::string url{};
    Headers headers{};
    std::optional<std::string> body{};
    std::optional<FilePart> form{};
    // From connecting until the last byte of the answer's body; none: no limit beyond the client's.
    std::optional<std::chrono::milliseconds> time_limit{};
};

struct ResponseHead {
    std::uint16_t status = 0;
    std::string reason;       // the reason phrase as the server sent it, possibly empty
    Headers headers;          // names and values as received, values without surrounding blanks
    std::optional<std::uint64_t> content_length;
    std::string url;          // the address that answered, after redirects
};

struct Response {
    ResponseHead head;
    std::string body;
};

// Every byte a visible ASCII character (0x20 to 0x7E) or a horizontal tab.
bool is_header_text(std::string_view value);

// The first header of that name (any letter case), given only when every byte of its value is a
// visible ASCII character or a horizontal tab.
std::optional<std::string> header_text(const ResponseHead& head, std::string_view name);

// "HTTP status client error (404 Not Found) for url ({address})" for 400 to 499, the same with "server
// error" for 500 to 599; the server's own reason phrase when it differs from the standard one. None
// for every other status.
std::optional<std::string> status_error(const ResponseHead& head);

// The standard reason phrase of a status, empty when it has none.
std::string_view standard_reason(std::uint16_t status);

// Sends and collects the whole body.
std::expected<Response, std::string> send(const HttpClient& client, const Request& request);

enum class BodyWanted { Yes, No };
// Called once, when the answer's head has arrived; No ends the exchange without reading the body.
using HeadHandler = std::function<BodyWanted(const ResponseHead&)>;
// Called for each chunk of the body as it arrives; an error ends the exchange with that text.
using ChunkHandler = std::function<std::expected<void, std::string>(std::string_view chunk)>;

// Sends and streams the body; gives the head once the exchange has ended.
std::expected<ResponseHead, std::string> send_streamed(
    const HttpClient& client, const Request& request, const HeadHandler& on_head, const ChunkHandler& on_chunk);

} // namespace varno::http
