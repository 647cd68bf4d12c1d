// The time-left estimate on a clock the test turns by hand.
#include <gtest/gtest.h>

#include <optional>

#include "engine/core/time_left.h"

namespace pm {
namespace {

class TimeLeftTest : public ::testing::Test {
protected:
    double now_ = 100.0;
    TimeLeft estimate_{[this] { return now_; }};

    void at(double seconds, double done) {
        now_ = 100.0 + seconds;
        estimate_.update(done);
    }
};

TEST_F(TimeLeftTest, SaysNothingUntilTheRunIsLongAndFarEnough) {
    const struct {
        double seconds, done;
    } quiet[] = {{0.5, 0.5}, {1.9, 0.9}, {30.0, 0.02}};
    for (const auto& q : quiet) {
        SCOPED_TRACE(q.seconds);
        estimate_.restart();
        at(q.seconds, q.done);
        EXPECT_FALSE(estimate_.secondsLeft());
        EXPECT_EQ(estimate_.text(), std::to_string(estimate_.percent()) + " %");
    }
    // A short run that ends says it is done and nothing more.
    estimate_.restart();
    at(0.4, 1.0);
    EXPECT_EQ(estimate_.text(), "100 %");
}

TEST_F(TimeLeftTest, AnEvenPaceGivesTheRemainingTimeExactly) {
    // 10 % every second: at 4 s, 6 s are left; the counted-down estimate and the new one agree.
    at(4, 0.4);
    ASSERT_TRUE(estimate_.secondsLeft());
    EXPECT_DOUBLE_EQ(*estimate_.secondsLeft(), 6.0);
    at(7, 0.7);
    EXPECT_NEAR(*estimate_.secondsLeft(), 3.0, 1e-9);
    EXPECT_EQ(estimate_.text(), "70 %, less than 5 s left");
    at(10, 1.0);
    EXPECT_EQ(*estimate_.secondsLeft(), 0.0);
    EXPECT_EQ(estimate_.text(), "100 %");
}

TEST_F(TimeLeftTest, AChangeOfPaceIsFollowedWithoutJumping) {
    at(10, 0.5);  // 10 s left at this pace
    ASSERT_TRUE(estimate_.secondsLeft());
    EXPECT_DOUBLE_EQ(*estimate_.secondsLeft(), 10.0);
    // The next second does nothing: the pace alone says 11 s, the countdown 9 s.
    at(11, 0.5);
    const double afterStall = *estimate_.secondsLeft();
    EXPECT_GT(afterStall, 9.0);
    EXPECT_LT(afterStall, 11.0);
    // A share smaller than one already reported is a late message and changes nothing.
    at(11, 0.3);
    EXPECT_EQ(estimate_.done(), 0.5);
    EXPECT_EQ(*estimate_.secondsLeft(), afterStall);
}

TEST(TimeLeftText, ReadsAsPeopleSayIt) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "less than 5 s"},     {4.9, "less than 5 s"}, {23, "about 25 s"},
                 {59, "about 1 min"},       {95, "about 2 min"},    {3599, "about 1 h"},
                 {3600, "about 1 h"},      {4250, "about 1 h 11 min"}};
    for (const auto& c : cases) EXPECT_EQ(timeLeftText(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace pm
