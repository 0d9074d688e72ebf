// Tests of the choice of the clock that tells what a browser's output plays,
// on answers as each engine gave them.
#include "sync/output_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Answers a tenth of a second apart, as the frames read them.
struct EngineCase {
    const char* engine;
    std::vector<OutputClockAnswer> answers;
    HeardSource chosen;
};

TEST(ChooseHeardSource, TakesTheStampOnlyWhileItsAnswersHoldTogether) {
    const EngineCase cases[] = {
        // Chromium on PulseAudio: the stamp trails the performance clock by
        // a callback and runs at its rate.
        {"Chromium",
         {{2.0560, 0.01161, 0.032, 2.0170, 1984.2, 1996.9},
          {2.1721, 0.01161, 0.032, 2.1330, 2100.3, 2113.0},
          {2.2998, 0.01161, 0.032, 2.2607, 2228.0, 2240.4},
          {2.4159, 0.01161, 0.032, 2.3768, 2344.1, 2356.6}},
         HeardSource::OutputStamp},
        // WebKitGTK: the stamp's performance time is the performance clock
        // plus the context time; no output latency is given.
        {"WebKitGTK",
         {{3.3840, 0.01, 0, 3.3780, 8541.0, 5157.0},
          {3.4840, 0.01, 0, 3.4780, 8741.0, 5257.0},
          {3.5840, 0.01, 0, 3.5780, 8941.0, 5357.0}},
         HeardSource::CurrentTimeLessLatency},
        // WebKit right after the start: ahead by only a few milliseconds.
        {"WebKitGTK, just started",
         {{0.0070, 0, 0, 0.0050, 1005.0, 1000.0}},
         HeardSource::CurrentTime},
        // Firefox: a sound stamp that holds.
        {"Firefox",
         {{1.5000, 0.0107, 0.040, 1.4550, 1452.0, 1498.0},
          {1.6000, 0.0107, 0.040, 1.5550, 1552.0, 1598.0},
          {1.7000, 0.0107, 0.040, 1.6550, 1652.0, 1698.0}},
         HeardSource::OutputStamp},
        // An output not yet playing has no stamp.
        {"no stamp yet",
         {{0.1000, 0.01161, 0.032, 0, 0, 100.0}},
         HeardSource::CurrentTimeLessLatency},
        // A stamp whose clock runs 5 % fast against the performance clock,
        // though behind it.
        {"a drifting stamp",
         {{1.0, 0, 0, 0.9000, 900.0, 1000.0},
          {1.3, 0, 0, 1.2150, 1200.0, 1300.0},
          {1.6, 0, 0, 1.5300, 1500.0, 1600.0}},
         HeardSource::CurrentTime},
    };
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(c.engine);
        StampWatch watch{};
        HeardSource chosen = HeardSource::CurrentTime;
        for (const OutputClockAnswer& answer : c.answers) {
            chosen = ChooseHeardSource(&watch, answer);
        }
        EXPECT_EQ(chosen, c.chosen);
    }
}

TEST(ReckonHeardContextTime, ReadsEachSourceAtTheMoment) {
    const OutputClockAnswer answer{2.4159, 0.01161, 0.032, 2.3768, 2344.1, 2356.6};
    EXPECT_NEAR(ReckonHeardContextTime(HeardSource::OutputStamp, answer), 2.3893, 1e-9);
    EXPECT_NEAR(ReckonHeardContextTime(HeardSource::CurrentTimeLessLatency, answer), 2.37229, 1e-9);
    EXPECT_EQ(ReckonHeardContextTime(HeardSource::CurrentTime, answer), 2.4159);
}

}  // namespace
