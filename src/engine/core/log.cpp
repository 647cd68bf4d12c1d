/*
 * Sends formatted log lines to one process-wide sink, or to standard error when no sink is set. A
 * single mutex guards the sink both while it is replaced and while it runs, so lines from several
 * threads reach it one at a time. A sink must therefore never log itself. LogCapture installs a
 * sink that collects lines and restores the previous sink when it is destroyed.
 */
#include "engine/core/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace pm {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

LogSink& currentSink() {
    static LogSink sink;
    return sink;
}

}  // namespace

void logLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // A first pass with no buffer measures the line; it uses the copied va_list because that pass
    // consumes its arguments.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // size() + 1 leaves room for the terminating null that vsnprintf writes; a formatting error
    // gives an empty line.
    if (n > 0) std::vsnprintf(line.data(), line.size() + 1, format, args);
    va_end(args);

    std::lock_guard<std::mutex> lock(sinkMutex());
    if (currentSink()) {
        currentSink()(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

struct LogCapture::Impl {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    LogSink previous;
};

LogCapture::LogCapture() : impl_(new Impl) {
    // The sink runs under the log's own lock, so appending needs only the capture's mutex.
    impl_->previous = setLogSink([impl = impl_](const std::string& line) {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->lines.push_back(line);
    });
}

LogCapture::~LogCapture() {
    // The previous sink is restored before Impl is deleted, so no later line reaches the freed
    // storage.
    setLogSink(std::move(impl_->previous));
    delete impl_;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->lines;
}

bool LogCapture::contains(const std::string& line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

}  // namespace pm
