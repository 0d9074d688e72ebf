// Tests of the audible position reckoned from a sound side's facts, and of
// the average of a sound server's queue answers.
#include "platform/heard_position.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Feeds tables of facts to the position reckoning, the queue average and the counter conversion,
// and compares whole numbers with fractions dropped. Each position case edits the same starting
// facts, so its result differs from 417 ms only by what the case changes. Queue cases instead
// build up their state by feeding answers in order, because the effect of an answer depends on
// those before it.
constexpr int32_t Rate = 44100;
constexpr uint64_t BufferFrames = 2048;  // 46.4 ms
constexpr uint64_t MixedAt = 1000000;
constexpr uint64_t SixHoursUs = 6ull * 3600 * 1000000;

// Ten buffers mixed since the base, the last of them just now, no server:
// nine buffers heard, 18432 frames, 417.96 ms.
HeardFacts TenBuffersMixed() {
    HeardFacts facts{};
    facts.mixedFrames = 10 * BufferFrames;
    facts.lastBufferFrames = BufferFrames;
    facts.lastMixUs = MixedAt;
    facts.queue = ServerQueue::NotAsked;
    facts.rate = Rate;
    facts.nowUs = MixedAt;
    return facts;
}

TEST(ComputeHeardPosition, CountsWhatHasPlayedOfTheMixedFrames) {
    struct Case {
        const char* what;
        void (*change)(HeardFacts&);
        int32_t expectedMs;
    };
    const Case cases[] = {
        {"right after a mix, the buffer just mixed is still to play", [](HeardFacts&) {}, 417},
        {"20 ms after the mix, 882 frames of it have played",
         [](HeardFacts& f) { f.nowUs += 20000; }, 437},
        {"a frame short of a buffer after the mix", [](HeardFacts& f) { f.nowUs += 46439; }, 464},
        {"a device that stops asking stops the position a buffer after its last mix",
         [](HeardFacts& f) { f.nowUs += 500000; }, 464},
        {"and it stays there", [](HeardFacts& f) { f.nowUs += 5000000; }, 464},
        {"on a clock that has run for hours",
         [](HeardFacts& f) {
             // Both times move by the same six hours, so just the 20 ms between them count: 882
             // more frames, 19314 in all, 437.96 ms.
             f.lastMixUs += SixHoursUs;
             f.nowUs += SixHoursUs + 20000;
         },
         437},
        {"the server's queue ahead of the buffer is still to play",
         [](HeardFacts& f) {
             f.queue = ServerQueue::Trusted;
             f.queuedFrames = 1280;
         },
         388},
        {"a queue no server was asked for does not count",
         [](HeardFacts& f) { f.queuedFrames = 1280; }, 417},
        {"a negative queue counts as none",
         [](HeardFacts& f) {
             f.queue = ServerQueue::Trusted;
             // Subtracting -500 as it stands would give 18932 frames, 429 ms, ahead of what has
             // played.
             f.queuedFrames = -500;
         },
         417},
        {"a server not yet believed keeps the position at the base",
         [](HeardFacts& f) {
             // With NotTrusted neither the mixed frames nor the 20 ms since the mix count, so the
             // result is the base itself.
             f.queue = ServerQueue::NotTrusted;
             f.queuedFrames = 1280;
             f.baseMs = 5000;
             f.nowUs += 20000;
         },
         5000},
        {"before anything is heard the position is 0, not less",
         [](HeardFacts& f) {
             // 2048 mixed, less 2048 in the last buffer, less 4000 queued is -4000 frames, which
             // is held at 0.
             f.mixedFrames = BufferFrames;
             f.queue = ServerQueue::Trusted;
             f.queuedFrames = 4000;
         },
         0},
        {"after a seek it counts from the base", [](HeardFacts& f) { f.baseMs = 5000; }, 5417},
        {"nor less than the base after a seek",
         [](HeardFacts& f) {
             f.mixedFrames = BufferFrames / 2;
             f.baseMs = 5000;
         },
         5000},
        {"past the loop's length it starts again",
         [](HeardFacts& f) {
             // The extra buffer cancels the one still to play, leaving 44100 frames, exactly 1000
             // ms; 50000 + 1000 passes the loop's 50400 by 600.
             f.mixedFrames = Rate + BufferFrames;
             f.baseMs = 50000;
             f.loopMs = 50400;
         },
         600},
        {"at another rate", [](HeardFacts& f) { f.rate = 22050; }, 835},
    };
    for (const Case& c : cases) {
        HeardFacts facts = TenBuffersMixed();
        c.change(facts);
        EXPECT_EQ(ComputeHeardPosition(facts), c.expectedMs) << c.what;
    }
}

TEST(NoteQueueAnswer, AveragesTheMiddleHalfOfTheLatestAnswers) {
    struct Case {
        const char* what;
        // Fed in this order. A fall from 40000 to 15000 us keeps the earlier answers, while one to
        // 10000 forgets them and leaves 441 frames as the mean.
        std::vector<uint64_t> answersUs;
        int32_t rate;
        // 40000 us at 44100 Hz are 1764 frames. Of four answers the lowest and highest drop out,
        // so 30000, 35000, 40000 and 50000 us give the mean of the middle two, 1653 frames.
        int64_t meanFrames;
        // Takes three answers since the last drain to become true, and a later drain does not take
        // it back.
        bool trusted;
    };
    // The second batch is as long as the first and pushes all of it out, leaving the mean of 90000
    // us alone, 3969 frames.
    std::vector<uint64_t> replaced(QueueAnswersKept, 100000);
    replaced.insert(replaced.end(), QueueAnswersKept, 90000);
    const Case cases[] = {
        {"one answer, in frames", {40000}, Rate, 1764, false},
        {"at another rate", {40000}, 48000, 1920, false},
        {"two answers are not yet believed", {40000, 40000}, Rate, 1764, false},
        {"three are", {40000, 40000, 40000}, Rate, 1764, true},
        {"the middle half of four", {30000, 40000, 50000, 35000}, Rate, (1543 + 1764) / 2, true},
        {"an odd high answer is left out", {40000, 40000, 40000, 200000}, Rate, 1764, true},
        {"an odd low answer is left out", {40000, 40000, 40000, 20000}, Rate, 1764, true},
        {"answers before a drain are forgotten",
         {1500000, 1400000, 40000, 40000, 40000},
         Rate,
         1764,
         true},
        {"a drain starts the count of answers afresh",
         {1000000, 1000000, 40000},
         Rate,
         1764,
         false},
        {"a server once believed stays believed after a drain",
         {40000, 40000, 40000, 10000},
         Rate,
         441,
         true},
        {"a fall of just a drain's step is no drain",
         {40000, 40000, 40000, 15000},
         Rate,
         1764,
         true},
        {"the latest answers replace the oldest", replaced, Rate, 3969, true},
    };
    for (const Case& c : cases) {
        QueueAverage average{};
        for (const uint64_t answer : c.answersUs) {
            NoteQueueAnswer(&average, answer, c.rate);
        }
        EXPECT_EQ(average.meanFrames, c.meanFrames) << c.what;
        EXPECT_EQ(average.trusted, c.trusted) << c.what;
    }
}

// The clock of the facts, from a counter that has run for hours: a product
// of the whole reading and a million would wrap.
TEST(ConvertCounterToMicroseconds, HoldsAfterHoursAndDays) {
    struct Case {
        // The frequency is in ticks per second. A part of a microsecond is dropped, so 1999 ticks
        // at a gigahertz give 1.
        uint64_t counter, frequency, expected;
    };
    // Six hours at this rate are 2.16e13 ticks; times a million that is 2.16e19, beyond the
    // 1.84e19 a uint64_t holds.
    constexpr uint64_t Gigahertz = 1000000000;
    const Case cases[] = {
        {0, Gigahertz, 0},
        {1999, Gigahertz, 1},
        {SixHoursUs * 1000 + 500, Gigahertz, SixHoursUs},
        {400ull * 24 * 3600 * Gigahertz, Gigahertz, 400ull * 24 * 3600 * 1000000},
        {3 * 19200000 + 9600000, 19200000, 3500000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertCounterToMicroseconds(c.counter, c.frequency), c.expected) << c.counter;
    }
}

}  // namespace
