// Tests of a stream's position through lost and returning devices, and of
// when a sound side looks for a device again.
#include "sync/sound_recovery.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr int32_t Rate = 44100;
constexpr uint64_t BufferFrames = 2048;  // 46.4 ms
constexpr int64_t LoopMs = 50400;
constexpr uint64_t MixedAt = 5000000;

// A device that has played a second and a buffer since it started the
// stream at 10 s, its last buffer mixed just now, no server asked: 10 s and
// 1000 ms are heard.
HeardFacts PlayingDevice() {
    HeardFacts facts{};
    facts.mixedFrames = Rate + BufferFrames;
    facts.lastBufferFrames = BufferFrames;
    facts.lastMixUs = MixedAt;
    facts.queue = ServerQueue::NotAsked;
    facts.rate = Rate;
    facts.baseMs = 10000;
    facts.loopMs = LoopMs;
    facts.nowUs = MixedAt;
    return facts;
}

TEST(ReckonStreamPosition, ReportsWhatEachPhaseStandsFor) {
    struct Case {
        const char* what;
        StreamPhase phase;
        void (*change)(HeardFacts&);
        int32_t expectedMs;
        StreamPhase expectedPhase;
    };
    // The anchor of the moving phases: 20 s at 1 s before the mix.
    const Case cases[] = {
        {"a stopped stream stands at 0", StreamPhase::Stopped, [](HeardFacts&) {}, 0,
         StreamPhase::Stopped},
        {"heard: what the device plays", StreamPhase::Heard, [](HeardFacts&) {}, 11000,
         StreamPhase::Heard},
        {"unheard: moving on with time from the anchor", StreamPhase::Unheard, [](HeardFacts&) {},
         21000, StreamPhase::Unheard},
        {"unheard, across the loop", StreamPhase::Unheard,
         [](HeardFacts& f) { f.nowUs += 30000000; }, 600, StreamPhase::Unheard},
        {"starting, not yet heard: held at the base", StreamPhase::Starting,
         [](HeardFacts& f) { f.mixedFrames = BufferFrames; }, 10000, StreamPhase::Starting},
        {"starting, heard: heard from then on", StreamPhase::Starting, [](HeardFacts&) {}, 11000,
         StreamPhase::Heard},
        {"joining, not yet heard: moving on with time", StreamPhase::Joining,
         [](HeardFacts& f) { f.mixedFrames = BufferFrames; }, 21000, StreamPhase::Joining},
        {"joining behind a server's queue not yet trusted", StreamPhase::Joining,
         [](HeardFacts& f) { f.queue = ServerQueue::NotTrusted; }, 21000, StreamPhase::Joining},
        {"joining, heard: heard from then on", StreamPhase::Joining, [](HeardFacts&) {}, 11000,
         StreamPhase::Heard},
    };
    for (const Case& c : cases) {
        StreamTimeline timeline{c.phase, 20000, MixedAt - 1000000};
        HeardFacts facts = PlayingDevice();
        c.change(facts);
        EXPECT_EQ(ReckonStreamPosition(&timeline, facts), c.expectedMs) << c.what;
        EXPECT_EQ(timeline.phase, c.expectedPhase) << c.what;
    }
}

// A lost device leaves the stream moving on with time from where and when
// it was last heard, so that the position goes on as the device's did.
TEST(LoseDevice, MovesOnFromWhereTheStreamWasLastHeard) {
    struct Case {
        const char* what;
        StreamPhase phase;
        uint64_t lostAfterMixUs;
        // Read 2 s after the mix.
        int32_t expectedMs;
    };
    const Case cases[] = {
        // 10 ms into the buffer: 11010 ms heard then, 1990 ms on it is 13000.
        {"lost while heard, within its last buffer", StreamPhase::Heard, 10000, 13000},
        // The device stopped after its last buffer, 46.4 ms after the mix,
        // and was found stopped a second later: the stream went on from the
        // stop, 11046 ms, whole milliseconds of time since.
        {"found stopped after its last buffer", StreamPhase::Heard, 1000000, 12999},
        // Started at 10 s, 1 s before the mix, never heard: 3 s on at the read.
        {"never heard", StreamPhase::Starting, 500000, 13000},
        // Already moving on with time from 20 s at 1 s before the mix.
        {"joining", StreamPhase::Joining, 500000, 23000},
        {"unheard", StreamPhase::Unheard, 500000, 23000},
    };
    for (const Case& c : cases) {
        StreamTimeline timeline{c.phase, 20000, MixedAt - 1000000};
        if (c.phase == StreamPhase::Starting) {
            timeline.anchorMs = 10000;
        }
        HeardFacts facts = PlayingDevice();
        facts.nowUs = MixedAt + c.lostAfterMixUs;
        LoseDevice(&timeline, facts);
        EXPECT_EQ(timeline.phase, StreamPhase::Unheard) << c.what;
        facts.nowUs = MixedAt + 2000000;
        EXPECT_EQ(ReckonStreamPosition(&timeline, facts), c.expectedMs) << c.what;
    }
}

TEST(LoseDevice, LeavesAStoppedStreamStopped) {
    StreamTimeline timeline{StreamPhase::Stopped, 0, 0};
    LoseDevice(&timeline, PlayingDevice());
    EXPECT_EQ(timeline.phase, StreamPhase::Stopped);
}

// A device that comes back takes the stream at the place it will have
// reached when the device's next buffer is heard; until the device is heard
// the position keeps moving with time, and once heard it goes on from there
// without a step.
TEST(JoinDevice, StartsWhereTheStreamWillBeWhenHeard) {
    StreamTimeline timeline{StreamPhase::Unheard, 20000, MixedAt - 1000000};
    // The next buffer heard 46 ms plus a 30 ms queue after the last mix.
    const uint64_t heardUs = MixedAt + 46000 + 30000;
    const int32_t startMs = JoinDevice(&timeline, LoopMs, heardUs);
    EXPECT_EQ(startMs, 21076);
    EXPECT_EQ(timeline.phase, StreamPhase::Joining);

    HeardFacts facts = PlayingDevice();
    facts.baseMs = startMs;
    facts.mixedFrames = BufferFrames;
    facts.lastMixUs = MixedAt + 46000;
    facts.queue = ServerQueue::Trusted;
    facts.lineFrames = 0;
    facts.lineAtUs = heardUs;
    facts.nowUs = heardUs - 10000;
    EXPECT_EQ(ReckonStreamPosition(&timeline, facts), 21066);
    EXPECT_EQ(timeline.phase, StreamPhase::Joining);
    facts.nowUs = heardUs + 10000;
    EXPECT_EQ(ReckonStreamPosition(&timeline, facts), 21086);
    EXPECT_EQ(timeline.phase, StreamPhase::Heard);
}

TEST(JoinDevice, WrapsAtTheLoop) {
    StreamTimeline timeline{StreamPhase::Unheard, 50000, 0};
    EXPECT_EQ(JoinDevice(&timeline, LoopMs, 1000000), 600);
}

TEST(ChooseSoundStep, LooksForADeviceWhileThereIsNoneAndLetsALostOneGo) {
    constexpr uint64_t Now = 100000000;
    struct Case {
        const char* what;
        DeviceCheck check;
        SoundStep expected;
    };
    const Case cases[] = {
        {"never tried", {false, false, 0, 0, false, 0, 0}, SoundStep::Open},
        {"tried just now", {false, false, 0, 0, true, Now - 1, 0}, SoundStep::Wait},
        {"tried a while ago", {false, false, 0, 0, true, Now - ReopenPeriodUs, 0}, SoundStep::Open},
        {"playing", {true, false, Now - 5000000, Now - 10000, true, 0, 0}, SoundStep::Wait},
        {"removed", {true, true, Now - 5000000, Now - 10000, true, 0, 0}, SoundStep::CloseLost},
        {"asked for nothing for too long",
         {true, false, Now - 5000000, Now - DeviceStallUs - 1, true, 0, 0},
         SoundStep::CloseLost},
        {"just opened, not yet asking", {true, false, Now - 10000, 0, true, 0, 0}, SoundStep::Wait},
        {"opened and never asking",
         {true, false, Now - DeviceStallUs - 1, 0, true, 0, 0},
         SoundStep::CloseLost},
        {"a mix stamped after the check began",
         {true, false, Now - 10000, Now + 10, true, 0, 0},
         SoundStep::Wait},
        {"silent through a stop of the process, which ran again just now",
         {true, false, Now - 20000000, Now - 10000000, true, 0, Now - 50000},
         SoundStep::Wait},
        {"silent too long after the process ran again",
         {true, false, Now - 20000000, Now - 10000000, true, 0, Now - DeviceStallUs - 1},
         SoundStep::CloseLost},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseSoundStep(c.check, Now), c.expected) << c.what;
    }
}

}  // namespace
