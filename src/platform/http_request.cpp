// One request is one libcurl easy transfer, run to its end on the calling thread. The answer's head is
// collected from the header lines (a new status line starts a new head, so 1xx answers and followed
// redirects leave nothing behind) and handed over before the first body byte, or at the end for an
// answer without a body. A multipart body is produced by our own read callback so that its length is
// known up front and the file is read in the callback's small slices. No request is ever sent twice.
#include "platform/http_request.hpp"

#include "platform/crypto.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace varno::http {

namespace {

struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool is_token(std::string_view name)
{
    constexpr std::string_view specials = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || specials.find(c) != std::string_view::npos;
    });
}

std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Blanks and bytes outside ASCII are percent-encoded, as an address parser for HTTP does before
// reading the address; everything else is left to libcurl's parser.
std::string encode_loose_bytes(std::string_view url)
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : url) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == ' ' || byte >= 0x80) {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

struct ParsedUrl {
    std::string text;  // normalised
    bool usable = false;
};

// None: the address does not parse at all.
std::optional<ParsedUrl> parse_url(std::string_view url)
{
    std::unique_ptr<CURLU, UrlFree> handle(curl_url());
    if (!handle)
        return std::nullopt;
    std::string encoded = encode_loose_bytes(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, encoded.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    ParsedUrl parsed;
    char* text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
        return std::nullopt;
    parsed.text = text;
    curl_free(text);
    char* scheme = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        parsed.usable = iequals(scheme, "http") || iequals(scheme, "https");
        curl_free(scheme);
    }
    char* host = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        parsed.usable = parsed.usable && *host != '\0';
        curl_free(host);
    } else {
        parsed.usable = false;
    }
    return parsed;
}

std::string for_url(std::string_view url)
{
    return " for url (" + std::string(url) + ")";
}

constexpr std::string_view timed_out = ": operation timed out";

// A multipart body: the part's head, the file's bytes, the closing boundary.
struct FormBody {
    std::string head;
    std::string tail;
    std::FILE* file = nullptr;
    std::uint64_t file_length = 0;
    std::uint64_t head_sent = 0;
    std::uint64_t file_sent = 0;
    std::uint64_t tail_sent = 0;

    std::uint64_t total() const { return head.size() + file_length + tail.size(); }
};

// Quotes and line ends cannot stand in a quoted header parameter; they are percent-encoded as
// browsers do in form data.
std::string form_parameter(std::string_view value)
{
    std::string out;
    for (char c : value) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string new_boundary()
{
    std::array<std::uint8_t, 32> random{};
    if (!crypto::secure_random(random)) {
        for (std::size_t i = 0; i < random.size(); ++i)
            random[i] = static_cast<std::uint8_t>(std::rand());
    }
    std::string boundary;
    for (std::size_t group = 0; group < 4; ++group) {
        if (group)
            boundary += '-';
        boundary += crypto::hex_lower(std::span(random).subspan(group * 8, 8));
    }
    return boundary;
}

std::size_t copy_out(const std::string& from, std::uint64_t& sent, char* buffer, std::size_t room)
{
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(room, from.size() - sent));
    std::memcpy(buffer, from.data() + sent, count);
    sent += count;
    return count;
}

std::size_t read_form(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto& form = *static_cast<FormBody*>(user);
    std::size_t room = size * count;
    if (form.head_sent < form.head.size())
        return copy_out(form.head, form.head_sent, buffer, room);
    if (form.file_sent < form.file_length) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room, form.file_length - form.file_sent));
        std::size_t got = std::fread(buffer, 1, want, form.file);
        if (got == 0)
            return CURL_READFUNC_ABORT;  // the file ended before its declared length, or cannot be read
        form.file_sent += got;
        return got;
    }
    return copy_out(form.tail, form.tail_sent, buffer, room);
}

struct Transfer {
    const HeadHandler* on_head = nullptr;
    const ChunkHandler* on_chunk = nullptr;
    CURL* handle = nullptr;
    ResponseHead head;
    bool head_started = false;
    bool head_delivered = false;
    bool stopped = false;  // the head handler wanted no body
    int attempts = 0;
    bool answered_since_attempt = false;
    std::optional<std::string> chunk_error;

    void deliver_head()
    {
        if (head_delivered)
            return;
        head_delivered = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            head.content_length = static_cast<std::uint64_t>(length);
        char* url = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
            head.url = url;
        if (*on_head && (*on_head)(head) == BodyWanted::No)
            stopped = true;
    }
};

// "HTTP/1.1 404 Not Found": the code, then the reason phrase as sent (possibly empty).
void read_status_line(std::string_view line, ResponseHead& head)
{
    std::size_t space = line.find(' ');
    std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    unsigned status = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9')
        status = status * 10 + static_cast<unsigned>(rest[digits++] - '0');
    head.status = static_cast<std::uint16_t>(status);
    rest.remove_prefix(digits);
    if (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n'))
        rest.remove_suffix(1);
    head.reason = std::string(rest);
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    std::string_view line(data, length);
    transfer.answered_since_attempt = true;
    if (line.starts_with("HTTP/")) {
        // A new answer's head begins.
        transfer.head = {};
        transfer.head_started = true;
        read_status_line(line, transfer.head);
        return length;
    }
    std::size_t colon = line.find(':');
    if (transfer.head_started && colon != std::string_view::npos && colon > 0) {
        transfer.head.headers.push_back(
            {std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1)))});
    }
    return length;
}

// Called before each request goes out on a connection. libcurl sends a request again, unasked, when a
// reused connection dies before any answer; the server may already have acted on the first one (a
// registration, an upload), so a second attempt without an answer in between is refused. A redirect
// comes after an answer and goes out as usual.
int before_sending(void* user, char*, char*, int, int)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.attempts++ > 0 && !transfer.answered_since_attempt)
        return CURL_PREREQFUNC_ABORT;
    transfer.answered_since_attempt = false;
    return CURL_PREREQFUNC_OK;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    transfer.deliver_head();
    if (transfer.stopped)
        return CURL_WRITEFUNC_ERROR;
    if (length == 0)
        return 0;
    if (*transfer.on_chunk) {
        if (auto written = (*transfer.on_chunk)(std::string_view(data, length)); !written) {
            transfer.chunk_error = written.error();
            return CURL_WRITEFUNC_ERROR;
        }
    }
    return length;
}

} // namespace

bool is_header_text(std::string_view value)
{
    return std::all_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte <= 0x7E) || byte == '\t';
    });
}

std::optional<std::string> header_text(const ResponseHead& head, std::string_view name)
{
    for (const Header& header : head.headers) {
        if (iequals(header.name, name))
            return is_header_text(header.value) ? std::optional(header.value) : std::nullopt;
    }
    return std::nullopt;
}

std::string_view standard_reason(std::uint16_t status)
{
    // RFC 9110 section 15, with the long-registered extensions.
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
    }
}

std::optional<std::string> status_error(const ResponseHead& head)
{
    if (head.status < 400 || head.status > 599)
        return std::nullopt;
    std::string code = std::to_string(head.status);
    std::string_view standard = standard_reason(head.status);
    std::string_view reason = head.reason.empty() ? standard : std::string_view(head.reason);
    std::string described = reason.empty() ? code : code + " " + std::string(reason);
    return std::string(head.status < 500 ? "HTTP status client error (" : "HTTP status server error (") + described
        + ")" + for_url(head.url);
}

std::expected<ResponseHead, std::string> send_streamed(
    const HttpClient& client, const Request& request, const HeadHandler& on_head, const ChunkHandler& on_chunk)
{
    auto parsed = parse_url(request.url);
    if (!parsed)
        return std::unexpected(std::string("builder error"));
    const std::string& url = parsed->text;
    if (!parsed->usable)
        return std::unexpected("builder error" + for_url(url));

    std::unique_ptr<CURL, EasyFree> handle(client.new_handle());
    if (!handle)
        return std::unexpected("builder error" + for_url(url));
    CURL* easy = handle.get();

    // Header lines are built by us, so a name or value that would break the head is refused here.
    std::unique_ptr<curl_slist, ListFree> header_list;
    auto add_header = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (grown) {
            header_list.release();
            header_list.reset(grown);
        }
        return grown != nullptr;
    };
    bool has_content_type = false;
    for (const Header& header : request.headers) {
        if (!is_token(header.name) || !is_header_text(header.value))
            return std::unexpected("builder error" + for_url(url));
        has_content_type = has_content_type || iequals(header.name, "Content-Type");
        // libcurl's form for a header with an empty value is "Name;".
        std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        if (!add_header(line))
            return std::unexpected("builder error" + for_url(url));
    }

    FormBody form;
    if (request.form) {
        const FilePart& part = *request.form;
        std::string boundary = new_boundary();
        form.head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + form_parameter(part.name)
            + "\"; filename=\"" + form_parameter(part.file_name) + "\"\r\nContent-Type: " + part.content_type
            + "\r\n\r\n";
        form.tail = "\r\n--" + boundary + "--\r\n";
        form.file = part.file;
        form.file_length = part.length;
        if (!has_content_type && !add_header("Content-Type: multipart/form-data; boundary=" + boundary))
            return std::unexpected("builder error" + for_url(url));
        has_content_type = true;
    }
    // No header of libcurl's own that the request did not ask for: no guessed content type and no
    // "Expect: 100-continue" wait before large bodies.
    if ((request.body || request.form) && !has_content_type)
        add_header("Content-Type:");
    add_header("Expect:");

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get());
    if (request.method == Method::Post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        if (request.form) {
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &read_form);
            curl_easy_setopt(easy, CURLOPT_READDATA, &form);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.total()));
        } else {
            const std::string empty;
            const std::string& body = request.body ? *request.body : empty;
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
        }
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    if (request.time_limit)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, request.time_limit->count())));

    Transfer transfer;
    transfer.on_head = &on_head;
    transfer.on_chunk = &on_chunk;
    transfer.handle = easy;
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body_bytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &before_sending);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);

    CURLcode result = curl_easy_perform(easy);
    if (result == CURLE_OK) {
        transfer.deliver_head();
        return transfer.head;
    }
    if (transfer.chunk_error)
        return std::unexpected(*transfer.chunk_error);
    if (transfer.stopped)
        return transfer.head;

    std::string answered_url = url;
    if (char* effective = nullptr; curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        answered_url = effective;
    if (result == CURLE_TOO_MANY_REDIRECTS)
        return std::unexpected("error following redirect" + for_url(answered_url));
    if (result == CURLE_URL_MALFORMAT || result == CURLE_UNSUPPORTED_PROTOCOL)
        return std::unexpected("builder error" + for_url(answered_url));
    std::string suffix = result == CURLE_OPERATION_TIMEDOUT ? std::string(timed_out) : std::string();
    if (transfer.head_delivered)
        return std::unexpected("error decoding response body" + suffix);
    return std::unexpected("error sending request" + for_url(answered_url) + suffix);
}

std::expected<Response, std::string> send(const HttpClient& client, const Request& request)
{
    Response response;
    auto head = send_streamed(client, request, HeadHandler(), [&](std::string_view chunk) -> std::expected<void, std::string> {
        response.body.append(chunk);
        return {};
    });
    if (!head)
        return std::unexpected(head.error());
    response.head = std::move(*head);
    return response;
}

} // namespace varno::http
