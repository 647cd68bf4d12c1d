// photomend-server's request reader on untrusted bytes: whatever arrives, it reads a head and
// a body within its limits or refuses with a status and a reason, and never holds more body
// than the limit. The input is handed over in pieces of the sizes its first byte picks, as a
// network would.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/http_request.h"

namespace {

class Pieces : public pm::server::ByteSource {
public:
    Pieces(std::string_view data, std::size_t piece) : data_(data), piece_(piece) {}
    std::size_t read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, piece_, data_.size()});
        std::copy_n(data_.data(), n, buffer);
        data_.remove_prefix(n);
        return n;
    }
    bool timedOut() const override { return false; }

private:
    std::string_view data_;
    std::size_t piece_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    constexpr std::size_t kMaxBody = 4096;
    Pieces source({reinterpret_cast<const char*>(data) + 1, size - 1}, 1 + data[0] % 64);
    pm::server::HttpRequestReader reader(source, {1024, kMaxBody});
    for (int request = 0; request < 8; ++request) {
        std::optional<pm::server::HttpRefusal> refusal;
        const auto head = reader.readHead(&refusal);
        if (refusal && (refusal->status < 400 || refusal->message.empty())) std::abort();
        if (!head || refusal) return 0;
        if (head->method.empty() || head->path.empty() || head->path[0] != '/') std::abort();
        pm::server::HttpRefusal bodyRefusal{};
        const auto body = reader.readBody(*head, &bodyRefusal);
        if (!body) {
            if (bodyRefusal.status < 400 || bodyRefusal.message.empty()) std::abort();
            return 0;
        }
        if (body->size() > kMaxBody || (!head->chunked && body->size() != head->contentLength)) std::abort();
    }
    return 0;
}
