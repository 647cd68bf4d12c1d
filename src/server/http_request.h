#pragma once
// Reading HTTP/1.1 requests off a byte stream, with every size bounded while it is read: the
// head, a body announced by Content-Length and a chunked body alike. Compressed bodies are
// refused outright: the protocol never compresses, and inflating an attacker's body is how a
// 200 KB request becomes hundreds of megabytes. No sockets here, so it can be fuzzed.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pm::server {

// Where the bytes come from. read() blocks until some bytes arrive; 0 means the peer closed,
// the request ran out of time or the server is stopping.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // True when the last read returned 0 because the time ran out rather than the peer closing.
    virtual bool timedOut() const = 0;
};

struct HttpLimits {
    std::size_t maxHeadBytes = 16u << 10;
    std::size_t maxBodyBytes = 48u << 20;
};

struct HttpHead {
    std::string method;
    std::string path;  // the target without its query
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    bool keepAlive = true;
    bool expectContinue = false;
    bool chunked = false;
    std::size_t contentLength = 0;

    const std::string* header(const std::string& lowerName) const;
};

// Why a request cannot be read; the connection is closed after the answer.
struct HttpRefusal {
    int status;
    std::string message;
};

class HttpRequestReader {
public:
    HttpRequestReader(ByteSource& source, HttpLimits limits) : source_(source), limits_(limits) {}

    // The next request's head. nullopt with no refusal: the peer closed (or went quiet) before a
    // new request began, which is the normal end of a connection. A head whose headers are
    // refused comes back with the refusal, so the refusal can be counted against its path.
    std::optional<HttpHead> readHead(std::optional<HttpRefusal>* refusal);
    // The body the head announced, counted against the limit as it arrives.
    std::optional<std::string> readBody(const HttpHead& head, HttpRefusal* refusal);
    // Bytes taken off the stream so far, whole requests or not.
    std::size_t bytesReceived() const { return bytesReceived_; }
    // Bytes of a next request already read with this one (a pipelining client).
    bool hasBuffered() const { return !buffer_.empty(); }

private:
    bool fill();
    std::optional<std::string> readLine(std::size_t maxLength);
    bool take(std::size_t count, std::string& out);
    std::optional<std::string> readChunked(HttpRefusal* refusal);
    HttpRefusal lostPeer() const;

    ByteSource& source_;
    HttpLimits limits_;
    std::string buffer_;
    std::size_t bytesReceived_ = 0;
    bool lineTooLong_ = false;
};

// "HTTP/1.1 413 Payload Too Large" and friends: the reason phrase of a status.
const char* reasonPhrase(int status);

}  // namespace pm::server
