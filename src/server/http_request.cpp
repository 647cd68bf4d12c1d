/*
 * Parses HTTP/1.x requests from a ByteSource into an HttpHead and a body string, and gives an
 * HttpRefusal with a status whenever a rule or bound is broken. fill pulls bytes in pieces into
 * buffer_. readLine cuts lines from buffer_, and take moves body bytes, first from buffer_ and
 * then straight from the source. readHead must run before readBody for each request, because
 * readBody relies on the chunked and contentLength fields that applyHeaders sets. Bytes left in
 * buffer_ stay for the next readHead, so pipelined requests are served in order.
 */
#include "server/http_request.h"

#include <algorithm>
#include <cctype>

namespace pm::server {
namespace {

// Size of one read from the source: fill uses a stack array of this size, and take asks for at
// most this much per read.
constexpr std::size_t kReadPiece = 16u << 10;
// Bound on a chunk-size line, extensions included, and on the empty line after a chunk's data.
constexpr std::size_t kMaxChunkLine = 256;

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Only spaces and tabs are cut, e.g. "  gzip \t" gives "gzip"; a value of blanks alone becomes
// empty.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The token characters of HTTP are letters, digits and the listed symbols; an empty string is not
// a token.
bool isToken(const std::string& text) {
    static const std::string extra = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string::npos;
    });
}

// A decimal or hexadecimal count, or nullopt when it is not one or does not fit.
std::optional<std::size_t> parseCount(const std::string& text, int base) {
    // At most 15 digits: even 15 hex digits stay below 2^60, so the value fits a 64-bit size_t
    // without a per-step overflow check.
    if (text.empty() || text.size() > 15) return std::nullopt;
    std::size_t value = 0;
    for (const char c : text) {
        // Letters count only in base 16, and 'B' and 'b' both give 11; any other character, a sign
        // or a space included, rejects the whole text.
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : -1;
        if (digit < 0) return std::nullopt;
        value = value * static_cast<std::size_t>(base) + static_cast<std::size_t>(digit);
    }
    return value;
}

// Splits at the first two spaces, and everything after the second, spaces included, is the
// version, so "GET / HTTP/1.1 x" gets 505 from the version check.
std::optional<HttpRefusal> parseRequestLine(const std::string& line, HttpHead& head) {
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    if (second == std::string::npos) return HttpRefusal{400, "the request line is not METHOD PATH VERSION"};
    head.method = line.substr(0, first);
    const std::string target = line.substr(first + 1, second - first - 1);
    const std::string version = line.substr(second + 1);
    if (!isToken(head.method) || head.method.size() > 16) return HttpRefusal{400, "the method is not a word"};
    if (target.empty() || target[0] != '/') return HttpRefusal{400, "the path must start with /"};
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return HttpRefusal{505, "only HTTP/1.1 and 1.0 are spoken"};
    // The query is dropped, so "/repairvlm?x=1" becomes "/repairvlm". HTTP/1.0 starts with
    // keep-alive off, and a Connection header can still change that in applyHeaders.
    head.path = target.substr(0, target.find('?'));
    head.keepAlive = version == "HTTP/1.1";
    return std::nullopt;
}

// The headers that decide how the body is read, and whether it is read at all.
std::optional<HttpRefusal> applyHeaders(HttpHead& head, const HttpLimits& limits) {
    // Checks run in a fixed order, so a request with several problems gets the first refusal:
    // encoding, then length and transfer coding together, then the transfer coding, then the
    // length, then Expect.
    const std::string* length = head.header("content-length");
    const std::string* transfer = head.header("transfer-encoding");
    if (const std::string* coding = head.header("content-encoding"); coding && lowered(*coding) != "identity")
        return HttpRefusal{415, "compressed bodies are not taken: send the JSON as it is"};
    if (transfer && length) return HttpRefusal{400, "a body cannot have both a length and a transfer coding"};
    if (transfer) {
        if (lowered(*transfer) != "chunked") return HttpRefusal{501, "only the chunked transfer coding is taken"};
        head.chunked = true;
    }
    if (length) {
        const std::optional<std::size_t> n = parseCount(*length, 10);
        // digitsOnly tells text that is not a number (400) apart from a number too long to hold
        // (413): "12a" gives 400, a 16-digit length gives 413, and "0042" is 42.
        const bool digitsOnly = !length->empty() && std::all_of(length->begin(), length->end(), [](unsigned char c) {
            return std::isdigit(c) != 0;
        });
        if (!digitsOnly) return HttpRefusal{400, "the Content-Length is not a number"};
        if (!n || *n > limits.maxBodyBytes) return HttpRefusal{413, "the body is larger than this server accepts"};
        head.contentLength = *n;
    }
    if (const std::string* expect = head.header("expect")) {
        if (lowered(*expect) != "100-continue") return HttpRefusal{417, "only 100-continue can be expected"};
        head.expectContinue = true;
    }
    if (const std::string* connection = head.header("connection")) {
        const std::string c = lowered(*connection);
        // Both words are searched as substrings; when both occur, keep-alive is checked last and
        // wins.
        if (c.find("close") != std::string::npos) head.keepAlive = false;
        if (c.find("keep-alive") != std::string::npos) head.keepAlive = true;
    }
    return std::nullopt;
}

}  // namespace

// Linear search, so with a repeated header the first one counts.
const std::string* HttpHead::header(const std::string& lowerName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerName) return &value;
    return nullptr;
}

// Returns false on 0, which the source uses for close, timeout or stop; bytesReceived_ counts
// every byte read, used or not.
bool HttpRequestReader::fill() {
    char piece[kReadPiece];
    const std::size_t n = source_.read(piece, sizeof piece);
    buffer_.append(piece, n);
    bytesReceived_ += n;
    return n > 0;
}

// maxLength bounds the bytes before the newline, a trailing CR included, so a line of exactly
// maxLength bytes is still taken; searched skips what was scanned already, so each refill scans
// only the new bytes.
std::optional<std::string> HttpRequestReader::readLine(std::size_t maxLength) {
    std::size_t searched = 0;
    while (true) {
        const auto end = buffer_.find('\n', searched);
        if (end != std::string::npos && end <= maxLength) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // With no newline inside the bound, the line is too long even if its end would arrive
        // later; lineTooLong_ makes lostPeer answer 431.
        if (buffer_.size() > maxLength) {
            lineTooLong_ = true;
            return std::nullopt;
        }
        searched = buffer_.size();
        if (!fill()) return std::nullopt;
    }
}

// out grows by at most kReadPiece per read, so memory follows what arrived, not the announced
// count. E.g. count 40000 with 1000 buffered: 1000 are copied, then reads of up to 16384 follow
// until 39000 more arrive. Returns false when the source ends first, and out then holds what came.
bool HttpRequestReader::take(std::size_t count, std::string& out) {
    const std::size_t fromBuffer = std::min(count, buffer_.size());
    out.append(buffer_, 0, fromBuffer);
    buffer_.erase(0, fromBuffer);
    count -= fromBuffer;
    while (count > 0) {
        const std::size_t at = out.size();
        out.resize(at + std::min(count, kReadPiece));
        const std::size_t n = source_.read(out.data() + at, out.size() - at);
        out.resize(at + n);
        bytesReceived_ += n;
        if (n == 0) return false;
        count -= n;
    }
    return true;
}

// The order matters: an overlong line wins over a timeout, which wins over a plain early end.
HttpRefusal HttpRequestReader::lostPeer() const {
    if (lineTooLong_) return {431, "the request head is too long"};
    if (source_.timedOut()) return {408, "the request did not arrive in time"};
    return {400, "the request ended early"};
}

// refusal and lineTooLong_ are reset so nothing carries over from the previous request; hadBytes
// marks a pipelined request already partly in the buffer.
std::optional<HttpHead> HttpRequestReader::readHead(std::optional<HttpRefusal>* refusal) {
    refusal->reset();
    lineTooLong_ = false;
    const bool hadBytes = !buffer_.empty();
    std::size_t budget = limits_.maxHeadBytes;
    HttpHead head;
    std::optional<std::string> line;
    // Empty lines before a request are allowed and skipped, a few of them.
    for (int blank = 0; blank < 4 && (line = readLine(budget)) && line->empty(); ++blank) budget -= 2;
    // With no line, or still an empty one after the skips, a refusal is set only when bytes were
    // seen or a line overflowed; otherwise the peer simply closed between requests.
    if (!line || line->empty()) {
        if (hadBytes || !buffer_.empty() || lineTooLong_) *refusal = lostPeer();
        return std::nullopt;
    }
    // budget falls by each line plus its CRLF and stops at zero rather than wrapping; at zero,
    // readLine accepts only an empty line, which is the end of the head.
    budget -= std::min(budget, line->size() + 2);
    if ((*refusal = parseRequestLine(*line, head))) return std::nullopt;
    while (true) {
        line = readLine(budget);
        if (!line) {
            *refusal = lostPeer();
            return std::nullopt;
        }
        budget -= std::min(budget, line->size() + 2);
        if (line->empty()) break;
        const auto colon = line->find(':');
        if (colon == std::string::npos || !isToken(line->substr(0, colon))) {
            *refusal = HttpRefusal{400, "a header line is not NAME: VALUE"};
            return std::nullopt;
        }
        // Names are stored lower-cased so that header("content-length") matches whatever case the
        // client used; values keep their case.
        head.headers.emplace_back(lowered(line->substr(0, colon)), trimmed(line->substr(colon + 1)));
    }
    *refusal = applyHeaders(head, limits_);
    return head;
}

// A chunk line is a hex size, optionally followed by ';' and extensions that are dropped: "1A;x=y"
// is 26 bytes. A size of 0 ends the data.
std::optional<std::string> HttpRequestReader::readChunked(HttpRefusal* refusal) {
    std::string body;
    while (true) {
        std::optional<std::string> line = readLine(kMaxChunkLine);
        if (!line) return *refusal = lostPeer(), std::nullopt;
        const std::optional<std::size_t> size = parseCount(trimmed(line->substr(0, line->find(';'))), 16);
        if (!size) return *refusal = HttpRefusal{400, "a chunk size is not a hexadecimal number"}, std::nullopt;
        // Counted before the chunk is read, so no more than the limit is ever held.
        if (*size > limits_.maxBodyBytes - body.size())
            return *refusal = HttpRefusal{413, "the body is larger than this server accepts"}, std::nullopt;
        if (*size == 0) break;
        if (!take(*size, body)) return *refusal = lostPeer(), std::nullopt;
        // The CRLF after the data must read as an empty line; any bytes there mean the data ran
        // longer than its size.
        line = readLine(kMaxChunkLine);
        if (!line || !line->empty())
            return *refusal = line ? HttpRefusal{400, "a chunk is longer than its size"} : lostPeer(), std::nullopt;
    }
    // Trailers are read and dropped, within the same bound as a head.
    std::size_t budget = limits_.maxHeadBytes;
    for (std::optional<std::string> line; (line = readLine(budget)) && !line->empty();)
        budget -= std::min(budget, line->size() + 2);
    // Only a trailer line over the budget is refused; a plain end of stream after the last chunk
    // still returns the body.
    if (lineTooLong_) return *refusal = lostPeer(), std::nullopt;
    return body;
}

// A head with neither length nor chunking has contentLength 0, so nothing is read; reserve uses a
// length that applyHeaders already bounded by maxBodyBytes.
std::optional<std::string> HttpRequestReader::readBody(const HttpHead& head, HttpRefusal* refusal) {
    if (head.chunked) return readChunked(refusal);
    std::string body;
    body.reserve(head.contentLength);
    if (!take(head.contentLength, body)) {
        *refusal = lostPeer();
        return std::nullopt;
    }
    return body;
}

// Only the statuses this server sends are listed; any other status gives "Unknown".
const char* reasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 417: return "Expectation Failed";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return "Unknown";
    }
}

}  // namespace pm::server
