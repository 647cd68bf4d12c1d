#pragma once
// The diagnostic log: printf-style lines with fixed formats, written to stderr. Tests install a
// sink to read the lines back.
#include <functional>
#include <string>
#include <vector>

namespace pm {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void logLine(const char* format, ...);

using LogSink = std::function<void(const std::string& line)>;

// Replaces the sink (nullptr restores stderr) and returns the previous one. The sink is called
// from whichever thread logs, so it must be thread-safe.
LogSink setLogSink(LogSink sink);

// Collects the lines logged while it lives; for tests.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace pm
