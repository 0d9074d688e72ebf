// Tests of the audible position reckoned from a sound side's facts, and of
// the line of what was heard when that a sound server's answers tell.
#include "sync/heard_position.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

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
             f.lastMixUs += SixHoursUs;
             f.nowUs += SixHoursUs + 20000;
         },
         437},
        {"an output that plays a 512-frame cycle after the mix",
         [](HeardFacts& f) { f.outputDelayFrames = 512; }, 406},
        {"a server's line tells what is heard, behind the buffer by its queue",
         [](HeardFacts& f) {
             f.queue = ServerQueue::Trusted;
             f.lineFrames = 9 * BufferFrames - 1280;
             f.lineAtUs = MixedAt;
         },
         388},
        {"the line runs on with time from when it was told",
         [](HeardFacts& f) {
             f.queue = ServerQueue::Trusted;
             f.lineFrames = 9 * BufferFrames - 1280 - Rate / 10;
             f.lineAtUs = MixedAt - 100000;
         },
         388},
        {"a line no server was asked for does not count",
         [](HeardFacts& f) { f.lineFrames = 9 * BufferFrames - 1280; }, 417},
        {"a line goes no further than the frames mixed as they play",
         [](HeardFacts& f) {
             f.queue = ServerQueue::Trusted;
             f.lineFrames = 10 * BufferFrames;
             f.lineAtUs = MixedAt;
             f.nowUs += 500000;
         },
         464},
        {"a server not yet believed keeps the position at the base",
         [](HeardFacts& f) {
             f.queue = ServerQueue::NotTrusted;
             f.lineFrames = 9 * BufferFrames - 1280;
             f.baseMs = 5000;
             f.nowUs += 20000;
         },
         5000},
        {"before anything is heard the position is 0, not less",
         [](HeardFacts& f) {
             f.mixedFrames = BufferFrames;
             f.queue = ServerQueue::Trusted;
             f.lineFrames = -4000;
             f.lineAtUs = MixedAt;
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

// A server played to by a mixer of 2048-frame buffers, asked every 50 ms.
// What is heard runs on with time; what has been mixed but not yet handed to
// the server, `unwritten` frames at `intoBuffer` frames past the last mix, is
// neither queued nor heard.
constexpr uint64_t AnswerPeriodUs = 50000;
constexpr int64_t HeardAtStart = 100000;
constexpr int64_t QueueFrames = 4410;  // 100 ms

int64_t HeardAt(uint64_t us) {
    return HeardAtStart + static_cast<int64_t>(us) * Rate / 1000000;
}

using Unwritten = int64_t (*)(int64_t intoBuffer);

// Answers `count` times from `*nowUs` on, and moves `*nowUs` past them.
// Where the sink's latency changed, the listener hears `sooner` frames ahead
// of HeardAt, and the server holds as many fewer queued.
void AnswerFromServer(HeardLine* line, uint64_t* nowUs, int32_t count, Unwritten unwritten,
                      int64_t sooner = 0) {
    const uint64_t bufferUs = BufferFrames * 1000000 / Rate;
    for (int32_t i = 0; i < count; ++i, *nowUs += AnswerPeriodUs) {
        const uint64_t lastMixUs = *nowUs / bufferUs * bufferUs;
        const int64_t intoBuffer = static_cast<int64_t>(*nowUs - lastMixUs) * Rate / 1000000;
        const int64_t written = HeardAt(*nowUs) + QueueFrames;
        const int64_t mixed = written + unwritten(intoBuffer);
        const uint64_t queueUs = static_cast<uint64_t>(QueueFrames - sooner) * 1000000 / Rate;
        NoteQueueAnswer(line, QueueReport{queueUs, *nowUs, static_cast<uint64_t>(mixed),
                                          BufferFrames, lastMixUs, Rate});
    }
}

// However the mixer hands its buffers over, the line is what is heard: to a
// millisecond, or to a few where the pieces are a good part of a buffer. A
// mean of the queue alone would be off by up to half a buffer.
TEST(NoteQueueAnswer, TellsWhatIsHeardHoweverBuffersAreHandedOver) {
    struct Case {
        const char* what;
        Unwritten unwritten;
        int64_t toleranceMs;
    };
    const Case cases[] = {
        {"handed over whole as soon as mixed", [](int64_t) -> int64_t { return 0; }, 1},
        {"handed over bit by bit as the buffer plays",
         [](int64_t into) -> int64_t { return static_cast<int64_t>(BufferFrames) - into; }, 1},
        {"handed over in 20 ms pieces as the output asks",
         [](int64_t into) -> int64_t {
             const int64_t piece = Rate / 50;
             return std::max<int64_t>(
                 static_cast<int64_t>(BufferFrames) - (into / piece + 1) * piece, 0);
         },
         4},
    };
    for (const Case& c : cases) {
        HeardLine line{};
        uint64_t now = 7000;
        AnswerFromServer(&line, &now, 2 * QueueAnswersKept, c.unwritten);
        EXPECT_TRUE(line.trusted) << c.what;
        EXPECT_NEAR(line.heardFrames, HeardAt(line.atUs), c.toleranceMs * Rate / 1000) << c.what;
        EXPECT_NEAR(static_cast<double>(ReckonHeardTimeUs(line, HeardAt(now), Rate)),
                    static_cast<double>(now), static_cast<double>(c.toleranceMs * 1000))
            << c.what;
    }
}

// Where the stream starts again on the same device after the process stood
// still, the slope learnt before holds, and a few answers place the line.
// The answer asked as the process went on, of a queue run dry with nothing
// mixed for seconds but the buffer the mixer made then, is on no line with
// those before it nor with those after: it must neither tip the slope nor
// place the line, whether it comes before the restart or after it.
TEST(NoteQueueAnswer, IsPlacedByAFewAnswersAfterARestart) {
    const Unwritten bitByBit = [](int64_t into) -> int64_t {
        return static_cast<int64_t>(BufferFrames) - into;
    };
    struct Case {
        const char* what;
        bool restartFirst;
    };
    const Case cases[] = {
        {"the answer across the stop comes before the restart", false},
        {"the answer across the stop comes after the restart", true},
    };
    for (const Case& c : cases) {
        HeardLine line{};
        uint64_t now = 7000;
        AnswerFromServer(&line, &now, QueueAnswersKept, bitByBit);
        const uint64_t stoppedUs = now;
        now += 10000000;
        const uint64_t dryQueueUs = 1000;
        const uint64_t mixedOnResume =
            static_cast<uint64_t>(HeardAt(stoppedUs) + QueueFrames) + BufferFrames;
        const QueueReport acrossStop{dryQueueUs,   now,        mixedOnResume,
                                     BufferFrames, now + 1000, Rate};
        const uint64_t restartUs = now + 500;
        if (c.restartFirst) {
            RestartHeardLine(&line, restartUs);
            NoteQueueAnswer(&line, acrossStop);
        } else {
            NoteQueueAnswer(&line, acrossStop);
            RestartHeardLine(&line, restartUs);
        }
        EXPECT_FALSE(line.trusted) << c.what;
        now += AnswerPeriodUs;
        AnswerFromServer(&line, &now, PlacingAnswers, bitByBit);
        EXPECT_TRUE(line.trusted) << c.what;
        EXPECT_NEAR(line.heardFrames, HeardAt(line.atUs), Rate / 1000) << c.what;
    }
}

// Another client that lowers the sink's latency has the listener hear the
// stream sooner; a graph whose cycle grows, later. Within a second of
// answers the line tells what is heard now, not a mean over the seconds
// kept for the slope.
TEST(NoteQueueAnswer, FollowsTheSinkWithinASecond) {
    struct Case {
        const char* what;
        Unwritten unwritten;
        int64_t soonerMs;
    };
    const Unwritten whole = [](int64_t) -> int64_t { return 0; };
    const Unwritten bitByBit = [](int64_t into) -> int64_t {
        return static_cast<int64_t>(BufferFrames) - into;
    };
    const Case cases[] = {
        {"the sink goes from 50 ms to 15", whole, 35},
        {"the sink goes from 50 ms to 15, handed over bit by bit", bitByBit, 35},
        {"the graph's cycle grows by 21 ms", bitByBit, -21},
    };
    for (const Case& c : cases) {
        HeardLine line{};
        uint64_t now = 7000;
        AnswerFromServer(&line, &now, 2 * QueueAnswersKept, c.unwritten);
        const int64_t sooner = c.soonerMs * Rate / 1000;
        AnswerFromServer(&line, &now, TrustedAnswers, c.unwritten, sooner);
        EXPECT_NEAR(line.heardFrames, HeardAt(line.atUs) + sooner, Rate / 1000) << c.what;
    }
}

TEST(NoteQueueAnswer, IsBelievedOnceItHasEnoughAnswers) {
    HeardLine line{};
    uint64_t now = 7000;
    AnswerFromServer(&line, &now, TrustedAnswers - 1, [](int64_t) -> int64_t { return 0; });
    EXPECT_FALSE(line.trusted);
    AnswerFromServer(&line, &now, 1, [](int64_t) -> int64_t { return 0; });
    EXPECT_TRUE(line.trusted);
}

// A new stream's first queue of a second drains while the mixer waits with a
// buffer it has not handed over: those answers count that buffer as heard,
// and are forgotten once the queue has fallen twice running. A queue topped
// up in large pieces falls by as much once, and is kept.
TEST(NoteQueueAnswer, ForgetsADrainingFirstQueue) {
    struct Case {
        const char* what;
        std::vector<uint64_t> queuesUs;
        int32_t expectedCount;
    };
    const Case cases[] = {
        {"a drain, then a steady queue", {1000000, 950000, 900000, 850000, 100000, 100000}, 2},
        {"a top-up's fall and rise", {150000, 100000, 130000, 150000, 100000, 130000}, 6},
        {"a fall of just a drain's step is no drain", {150000, 125000, 100000}, 3},
    };
    for (const Case& c : cases) {
        HeardLine line{};
        uint64_t now = 7000;
        for (const uint64_t queueUs : c.queuesUs) {
            NoteQueueAnswer(&line, QueueReport{queueUs, now, 0, BufferFrames, now, Rate});
            now += AnswerPeriodUs;
        }
        EXPECT_EQ(line.count, c.expectedCount) << c.what;
    }
}

TEST(NoteQueueAnswer, StaysBelievedThroughADrain) {
    HeardLine line{};
    uint64_t now = 7000;
    AnswerFromServer(&line, &now, TrustedAnswers, [](int64_t) -> int64_t { return 0; });
    for (const uint64_t queueUs : {1000000, 950000, 900000}) {
        NoteQueueAnswer(&line, QueueReport{queueUs, now, 0, BufferFrames, now, Rate});
        now += AnswerPeriodUs;
    }
    EXPECT_EQ(line.count, 1);
    EXPECT_TRUE(line.trusted);
}

// The clock of the facts, from a counter that has run for hours: a product
// of the whole reading and a million would wrap.
TEST(ConvertCounterToMicroseconds, HoldsAfterHoursAndDays) {
    struct Case {
        uint64_t counter, frequency, expected;
    };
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
