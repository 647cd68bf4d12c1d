#pragma once
// How long a run has left, from how much of it is done and how long that took. A run shows
// its percentage from the start; once it has run for two seconds and done a few percent, the
// pace so far says how long the rest takes. The clock is a parameter, so the estimate can be
// checked without waiting.
#include <functional>
#include <optional>
#include <string>

namespace pm {

class TimeLeft {
public:
    // Seconds on a clock that only goes forward.
    using Clock = std::function<double()>;
    static double steadySeconds();

    // A run shorter than this needs no estimate; before this share is done the pace says little.
    static constexpr double kQuietSeconds = 2.0;
    static constexpr double kFirstShare = 0.03;

    explicit TimeLeft(Clock clock = &TimeLeft::steadySeconds);

    // The run starts now (the constructor starts it too).
    void restart();
    // `done` of the run is finished, 0 .. 1. A share smaller than the last one is ignored.
    void update(double done);

    double done() const { return done_; }
    int percent() const;
    double elapsed() const;
    // Seconds still to go, once the estimate can be made; it follows the pace smoothly rather
    // than jumping with every update.
    std::optional<double> secondsLeft() const { return secondsLeft_; }

    // "42 %" and, once known, ", about 20 s left" or ", about 3 min left".
    std::string text() const;

private:
    Clock clock_;
    double start_ = 0;
    double done_ = 0;
    std::optional<double> secondsLeft_;
    double estimatedAt_ = 0;  // clock reading of the last estimate
};

// The time left as people say it: "less than 5 s", "about 25 s", "about 3 min", "about 1 h 10 min".
std::string timeLeftText(double seconds);

}  // namespace pm
