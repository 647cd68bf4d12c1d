#include "engine/core/time_left.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pm {
namespace {

// How much a new estimate counts against the smoothed one: enough to follow a run whose pace
// changes, little enough that one slow step does not make the figure jump.
constexpr double kNewWeight = 0.3;

}  // namespace

double TimeLeft::steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

TimeLeft::TimeLeft(Clock clock) : clock_(std::move(clock)) { restart(); }

void TimeLeft::restart() {
    start_ = clock_();
    done_ = 0;
    secondsLeft_.reset();
    estimatedAt_ = start_;
}

void TimeLeft::update(double done) {
    done = std::clamp(done, 0.0, 1.0);
    if (done < done_) return;
    done_ = done;
    const double now = clock_();
    const double spent = now - start_;
    if (done_ >= 1.0) {
        secondsLeft_ = 0.0;
        estimatedAt_ = now;
        return;
    }
    if (spent < kQuietSeconds || done_ < kFirstShare) return;
    const double fresh = spent * (1.0 - done_) / done_;
    if (!secondsLeft_) {
        secondsLeft_ = fresh;
    } else {
        // The old estimate has counted down since it was made.
        const double counted = std::max(0.0, *secondsLeft_ - (now - estimatedAt_));
        secondsLeft_ = kNewWeight * fresh + (1.0 - kNewWeight) * counted;
    }
    estimatedAt_ = now;
}

int TimeLeft::percent() const { return static_cast<int>(done_ * 100.0); }

double TimeLeft::elapsed() const { return clock_() - start_; }

std::string TimeLeft::text() const {
    std::string out = std::to_string(percent()) + " %";
    if (secondsLeft_ && done_ < 1.0) out += ", " + timeLeftText(*secondsLeft_) + " left";
    return out;
}

std::string timeLeftText(double seconds) {
    if (seconds < 5.0) return "less than 5 s";
    // Past 57.5 s the nearest five seconds would be "60 s": that is a minute.
    if (seconds < 57.5) return "about " + std::to_string(static_cast<int>(std::lround(seconds / 5.0)) * 5) + " s";
    const long minutes = std::lround(seconds / 60.0);
    if (minutes < 60) return "about " + std::to_string(minutes) + " min";
    const long rest = minutes % 60;
    return "about " + std::to_string(minutes / 60) + " h" + (rest ? " " + std::to_string(rest) + " min" : "");
}

}  // namespace pm
