// Tests of the demo clock against scripted and simulated sound devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "assets/data_set.h"
#include "driver/demo_clock.h"
#include "support/call_log.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"
#include "support/test_ogg.h"

namespace {

// The working folder, for the scope, holding `soundtrack` as the soundtrack
// (no file when it is empty), as the demo runs beside its data. The demo
// checks the file's Ogg pages before it opens it, and the fake sound never
// decodes it: a short stream of whole pages is a clean soundtrack.
struct SoundtrackFolder {
    std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::path folder = MakeTempFolder("soundtrack");

    explicit SoundtrackFolder(const std::string& soundtrack = JoinPages(FrameOggStream(1))) {
        if (!soundtrack.empty()) {
            std::ofstream(folder / SoundtrackFileName, std::ios::binary) << soundtrack;
        }
        std::filesystem::current_path(folder);
    }
    ~SoundtrackFolder() {
        std::filesystem::current_path(home);
        std::filesystem::remove_all(folder);
    }
};

TEST(DemoClock, KeepsCountingAcrossACounterWrap) {
    FakePlatform fake;
    fake.system.counter = 0xFFFFFFF0u;
    StartClock();
    EXPECT_EQ(ReadDemoClock(), 0u);
    fake.system.counter = 0x10u;
    EXPECT_EQ(ReadDemoClock(), 0x20u);
}

TEST(StartSoundtrack, CallsTheSoundLibraryInOrder) {
    const SoundtrackFolder folder;
    FakePlatform fake;
    fake.sound.positionScript = {0, 23, 23};
    StartClock();
    StartSoundtrack(0);
    const std::vector<std::string> expected = {
        "SetMixBufferLength 500", "InitSound 44100 32",    "OpenLoopingStream quarva.ogg",
        "PlayStream 1",           "SetStreamPosition 1 0",
    };
    ASSERT_GE(FakeCallLog().size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(FakeCallLog().begin(), FakeCallLog().begin() + 5), expected);
}

TEST(StartSoundtrack, AlignsRightAfterThePositionChanges) {
    const SoundtrackFolder folder;
    FakePlatform fake;
    fake.system.counter = 1000;
    fake.sound.positionScript = {100, 123, 130};
    StartSoundtrack(0);
    // p0, the read that differs, then a fresh read for the base.
    EXPECT_EQ(CountCalls("ReadStreamPosition"), 3);
    EXPECT_EQ(ClockBase, 1000u - 130u);
    EXPECT_EQ(ReadDemoClock(), 130u);
}

TEST(StartSoundtrack, AlignsToAStartOffset) {
    const SoundtrackFolder folder;
    FakePlatform fake;
    fake.system.counter = 7;
    fake.sound.positionScript = {5000, 5000, 5000, 5023, 5024};
    StartSoundtrack(5000);
    EXPECT_EQ(FakeCallLog()[4], "SetStreamPosition 1 5000");
    EXPECT_EQ(ReadDemoClock(), 5024u);
}

TEST(StartSoundtrack, GivesUpWhenThePositionNeverMoves) {
    const SoundtrackFolder folder;
    FakePlatform fake;
    fake.system.counter = 4000;
    fake.system.counterStep = 1;  // the stream opens, but its position stays put
    StartClock();
    const uint32_t base = ClockBase;
    StartSoundtrack(0);
    EXPECT_EQ(ClockBase, base);
    // Bounded by the counter: about the timeout's worth of reads, not forever
    // (and one more read, where the follower starts from).
    EXPECT_LE(fake.system.counter - 4000u, AlignmentTimeoutMs + 3u);
    EXPECT_GE(fake.system.counter - 4000u, AlignmentTimeoutMs);
}

// A page may not spin: its clock starts at the place asked for at once, and
// the follower aligns it to the sound as soon as the position moves.
TEST(StartSoundtrack, APageWaitsForTheSoundAcrossFrames) {
    const SoundtrackFolder folder;
    FakePlatform fake;
    fake.system.canBlock = false;
    fake.system.counter = 4000;
    fake.sound.lengthMs = 50400;
    fake.sound.positionScript = {5000, 5000, 5000, 5200};
    StartClock();
    StartSoundtrack(5000);
    EXPECT_LE(CountCalls("ReadStreamPosition"), 1);
    EXPECT_EQ(ReadDemoClock(), 5000u);
    fake.system.counter += 16;
    EXPECT_EQ(ReadDemoClock(), 5016u);
    // Heard at last, 200 ms on: the follower steps the clock there.
    fake.system.counter += 16;
    EXPECT_EQ(ReadDemoClock(), 5200u);
}

// Without a file or a device there is nothing to wait for: the demo starts
// on the timer at once.
TEST(StartSoundtrack, DoesNotWaitForAStreamThatDidNotOpen) {
    const SoundtrackFolder folder;
    FakePlatform fake;
    fake.system.counter = 4000;
    fake.system.counterStep = 1;
    fake.sound.openResult = 0;
    StartClock();
    const uint32_t base = ClockBase;
    StartSoundtrack(0);
    EXPECT_EQ(ClockBase, base);
    EXPECT_LE(fake.system.counter - 4000u, 3u);
}

// A soundtrack that is missing or damaged never reaches the sound library:
// the demo starts on the timer at once, as without a device, and says nothing.
TEST(StartSoundtrack, PlaysAMissingOrDamagedSoundtrackAsNone) {
    std::ifstream in(PLIV_REPRODUCERS "/soundtrack-ogg-pagein-negative-size.ogg", std::ios::binary);
    const std::string crafted{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(crafted.empty());
    const std::string clean = JoinPages(FrameOggStream(1));
    struct Case {
        const char* what;
        std::string soundtrack;
    };
    const Case cases[] = {
        {"no file", ""},
        {"not an Ogg file", "not an ogg stream"},
        {"a file cut short", clean.substr(0, clean.size() / 2)},
        // Seeking through this file once made libogg copy a negative length.
        {"a crafted file", crafted},
    };
    for (const Case& c : cases) {
        const SoundtrackFolder folder(c.soundtrack);
        FakePlatform fake;
        fake.system.counter = 4000;
        fake.system.counterStep = 1;
        StartClock();
        testing::internal::CaptureStderr();
        StartSoundtrack(0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(CountCalls("OpenLoopingStream"), 0) << c.what;
        EXPECT_EQ(SoundtrackStream, 0) << c.what;
        EXPECT_EQ(ClockBase, 4000u) << c.what;
        EXPECT_LE(fake.system.counter - 4000u, 3u) << c.what;
    }
}

// A sound device whose clock runs `ppm` parts per million fast against the
// system's. Like the SDL side it reports, at each buffer step, the position
// heard at that moment, looped at the soundtrack's length; `jumpMs` moves
// what is heard from `jumpAt` on, `stopAt` freezes the position.
// The mixer's 2048-frame buffers at 44.1 kHz.
constexpr double DefaultBufferMs = 2048 * 1000.0 / 44100;

class SimulatedSound final : public SoundPlatform {
public:
    FakeSystem* system = nullptr;
    double ppm = 0;
    double bufferMs = DefaultBufferMs;
    int32_t lengthMs = 50400;
    uint32_t playedAt = 0;
    uint32_t jumpAt = UINT32_MAX;
    int32_t jumpMs = 0;
    uint32_t stopAt = UINT32_MAX;
    uint32_t startDelayMs = 0;  // silence before the first sample is heard
    // The process stands still for `pauseMs` from `pauseAt`: the sound takes
    // up where it stopped.
    uint32_t pauseAt = UINT32_MAX;
    uint32_t pauseMs = 0;
    // Once `seeks` is set, a new position is heard after what the server
    // holds queued, `queueMs`, has played.
    bool seeks = false;
    uint32_t queueMs = 90;
    uint32_t seekAt = UINT32_MAX;
    int32_t seekMs = 0;
    // What is reported runs `biasMs` ahead of what is heard from `biasFrom`
    // until `biasUntil`, as while a server's queue average is still filling.
    int32_t biasMs = 0;
    uint32_t biasFrom = 0;
    uint32_t biasUntil = 0;

    double HeardMs(uint32_t counter) const {
        if (counter >= seekAt) {
            return seekMs + std::max(double(counter) - seekAt - queueMs, 0.0) * (1 + ppm * 1e-6);
        }
        double played = double(counter) - playedAt - startDelayMs;
        if (counter >= pauseAt) {
            played -= std::min(counter - pauseAt, pauseMs);
        }
        double heard = std::max(played, 0.0) * (1 + ppm * 1e-6);
        if (counter >= jumpAt) {
            heard += jumpMs;
        }
        return heard;
    }
    void SetMixBufferLength(int32_t) override {}
    void InitSound(int32_t, int32_t) override {}
    SoundStream OpenLoopingStream(const char*, const uint8_t*, size_t) override { return 1; }
    void PlayStream(SoundStream) override { playedAt = system->counter; }
    void SetStreamPosition(SoundStream, int32_t ms) override {
        if (seeks) {
            seekAt = system->counter;
            seekMs = ms;
        }
    }
    int32_t ReadStreamPosition(SoundStream) override {
        double heard = HeardMs(std::min(system->counter, stopAt));
        if (system->counter >= biasFrom && system->counter < biasUntil) {
            heard += biasMs;
        }
        const double step = std::floor(heard / bufferMs) * bufferMs;
        return static_cast<int32_t>(static_cast<int64_t>(step) % lengthMs);
    }
    int32_t ReadStreamLength(SoundStream) override { return lengthMs; }
    void CloseStream(SoundStream) override {}
    void CloseSound() override {}
};

// Where the counter stands when a simulated run starts.
constexpr uint32_t SimulatedStartCounter = 100000;

// The demo run against a simulated device: start-up with the counter moving
// a millisecond a read, then frames of a few milliseconds to a few tens.
struct SimulatedRun {
    SoundtrackFolder folder;
    FakePlatform fake;
    SimulatedSound sound;
    uint32_t frameStep = 0;

    explicit SimulatedRun(double ppm, double bufferMs = DefaultBufferMs, uint32_t startDelayMs = 0,
                          int32_t startBiasMs = 0, uint32_t startBiasLastsMs = 0) {
        sound.system = &fake.system;
        sound.ppm = ppm;
        sound.bufferMs = bufferMs;
        sound.startDelayMs = startDelayMs;
        sound.biasMs = startBiasMs;
        sound.biasUntil = SimulatedStartCounter + startBiasLastsMs;
        UseSoundPlatform(&sound);
        fake.system.counter = SimulatedStartCounter;
        fake.system.counterStep = 1;
        StartClock();
        StartSoundtrack(0);
        fake.system.counterStep = 0;
    }
    // Frame intervals wander between 7 and 40 ms, as on a loaded machine, so
    // that frames meet the buffer steps at every phase.
    uint32_t NextFrame() {
        frameStep = (frameStep * 1103515245u + 12345u) & 0x7FFFFFFFu;
        fake.system.counter += 7 + frameStep % 34;
        return ReadDemoClock();
    }
    double Error(uint32_t reading) const { return reading - sound.HeardMs(fake.system.counter); }
};

TEST(DemoClock, StaysWithTheSoundOverAnHourAtThreeHundredPpm) {
    for (const double ppm : {-300.0, 300.0}) {
        SCOPED_TRACE(ppm);
        SimulatedRun run(ppm);
        uint32_t reading = run.NextFrame();
        const double startError = run.Error(reading);
        EXPECT_LE(std::fabs(startError), 2.0);
        double worst = 0;
        while (run.fake.system.counter - SimulatedStartCounter < 3600u * 1000u) {
            const uint32_t last = reading;
            reading = run.NextFrame();
            ASSERT_GE(reading, last) << "the clock ran backwards";
            worst = std::max(worst, std::fabs(run.Error(reading) - startError));
        }
        EXPECT_LE(worst, 10.0);
    }
}

// Once the start-up's alignment has settled, over every stretch of ten
// seconds, the clock may gain or lose no more than the slew bound allows,
// give or take the millisecond it counts in.
TEST(DemoClock, NeverSlewsFasterThanItsBound) {
    for (const double ppm : {-1500.0, -300.0, 300.0, 1500.0}) {
        SCOPED_TRACE(ppm);
        SimulatedRun run(ppm);
        while (run.fake.system.counter - SimulatedStartCounter <
               SettleWindows * SettleWindowMs + FollowWindowMs) {
            run.NextFrame();
        }
        uint32_t stretchCounter = run.fake.system.counter;
        uint32_t stretchReading = ReadDemoClock();
        uint32_t lastCounter = stretchCounter;
        uint32_t lastReading = stretchReading;
        while (run.fake.system.counter - SimulatedStartCounter < 600u * 1000u) {
            const uint32_t reading = run.NextFrame();
            const uint32_t counter = run.fake.system.counter;
            const double bound = (counter - lastCounter) * SlewPartsPerMillion * 1e-6 + 1;
            ASSERT_LE(std::fabs(double(reading - lastReading) - (counter - lastCounter)), bound);
            lastCounter = counter;
            lastReading = reading;
            if (counter - stretchCounter >= 10000) {
                const double elapsed = counter - stretchCounter;
                const double gained = double(reading - stretchReading) - elapsed;
                ASSERT_LE(std::fabs(gained), elapsed * SlewPartsPerMillion * 1e-6 + 1);
                stretchCounter = counter;
                stretchReading = reading;
            }
        }
        // Even at five times the largest rate error of a real card the
        // clock keeps up.
        EXPECT_LE(std::fabs(run.Error(lastReading)), 10.0);
    }
}

// A device at the system's rate leaves the clock exactly as the start-up
// alignment set it: the counter minus the base, read after read.
TEST(DemoClock, FollowsTheTimerExactlyWhenTheRatesAgree) {
    for (const double bufferFrames : {512.0, 1024.0, 2048.0}) {
        SCOPED_TRACE(bufferFrames);
        SimulatedRun run(0, bufferFrames * 1000.0 / 44100);
        const uint32_t base = ClockBase;
        for (uint32_t frame = 0; frame < 200000; ++frame) {
            run.fake.system.counter += 16 + frame % 3;
            ASSERT_EQ(ReadDemoClock(), run.fake.system.counter - base) << "frame " << frame;
        }
    }
}

// A jump of what is heard is met by a new alignment: forward at once, and
// backward by holding the clock until the sound has caught up.
TEST(DemoClock, RealignsAfterTheSoundJumps) {
    for (const int32_t jumpMs : {-700, -120, 120, 3000}) {
        SCOPED_TRACE(jumpMs);
        SimulatedRun run(0);
        run.sound.jumpAt = run.fake.system.counter + 20000;
        run.sound.jumpMs = jumpMs;
        uint32_t reading = 0;
        while (run.fake.system.counter < run.sound.jumpAt + 2500 + std::abs(jumpMs)) {
            const uint32_t last = reading;
            reading = run.NextFrame();
            ASSERT_GE(reading, last) << "the clock ran backwards";
        }
        // Within the dead band, and the millisecond the position is rounded to.
        EXPECT_LE(std::fabs(run.Error(reading)), SlewDeadBandMs + 1.0);
    }
}

// An output that asks for a buffer early and the next one late puts the
// position a buffer ahead for a moment. That is no jump of the sound: the
// clock neither steps forward nor holds still for it, at any phase of the
// follower's windows.
TEST(DemoClock, StaysWithTheSoundThroughABufferThatCameEarly) {
    for (uint32_t phaseMs = 0; phaseMs < 1000; phaseMs += 125) {
        SCOPED_TRACE(phaseMs);
        SimulatedRun run(0);
        run.sound.biasMs = static_cast<int32_t>(std::ceil(DefaultBufferMs));
        run.sound.biasFrom = run.fake.system.counter + 20000 + phaseMs;
        run.sound.biasUntil = run.sound.biasFrom + 50;
        while (run.fake.system.counter < run.sound.biasFrom) {
            run.NextFrame();
        }
        double worst = 0;
        while (run.fake.system.counter < run.sound.biasUntil + 3000) {
            worst = std::max(worst, std::fabs(run.Error(run.NextFrame())));
        }
        EXPECT_LE(worst, SlewDeadBandMs + 1.0);
    }
}

// A sound held back by its server (a new stream's first queue draining) is
// waited for at start-up, so the clock is with it from the first frame. One
// heard only after the alignment has given up is aligned to as soon as it
// moves: the clock, run ahead on the timer, holds still until the music
// catches up.
TEST(DemoClock, MeetsASoundThatStartsLate) {
    struct Case {
        uint32_t startDelayMs;
        bool withItFromTheStart;
    };
    for (const Case c : {Case{1500, true}, Case{AlignmentTimeoutMs + 1500, false}}) {
        SCOPED_TRACE(c.startDelayMs);
        SimulatedRun run(0, DefaultBufferMs, c.startDelayMs);
        uint32_t reading = 0;
        while (run.fake.system.counter < SimulatedStartCounter + 2 * c.startDelayMs + 6000) {
            const uint32_t last = reading;
            run.fake.system.counter += 17;
            reading = ReadDemoClock();
            ASSERT_GE(reading, last) << "the clock ran backwards";
            if (c.withItFromTheStart) {
                ASSERT_LE(std::fabs(run.Error(reading)), DefaultBufferMs + 17)
                    << "at " << run.fake.system.counter;
            }
        }
        // Within the dead band, and the millisecond the position is rounded to.
        EXPECT_LE(std::fabs(run.Error(reading)), SlewDeadBandMs + 1.0);
    }
}

// A position reported ahead of what is heard while the alignment is made (a
// server's queue average still filling) leaves the clock ahead by as much,
// too little to be a jump: it is stepped out within the settling windows, not
// slewed over seconds, and the clock never runs backwards.
TEST(DemoClock, StepsOutAnErrorLeftByTheAlignment) {
    for (const int32_t biasMs : {-15, 8, 15, 24}) {
        SCOPED_TRACE(biasMs);
        SimulatedRun run(0, DefaultBufferMs, 0, biasMs, 600);
        uint32_t reading = 0;
        while (run.fake.system.counter - SimulatedStartCounter <
               SettleWindows * SettleWindowMs + FollowWindowMs) {
            const uint32_t last = reading;
            reading = run.NextFrame();
            ASSERT_GE(reading, last) << "the clock ran backwards";
        }
        EXPECT_LE(std::fabs(run.Error(reading)), SlewDeadBandMs + 1.0);
    }
}

// A position that stops (a lost device) is ignored: the clock runs on the
// timer from there, neither held nor slewed.
TEST(DemoClock, RunsOnTheTimerWhenThePositionStops) {
    SimulatedRun run(300);
    run.sound.stopAt = run.fake.system.counter + 30000;
    while (run.fake.system.counter < run.sound.stopAt + StallTimeoutMs + 50) {
        run.NextFrame();
    }
    const uint32_t counter = run.fake.system.counter;
    const uint32_t reading = ReadDemoClock();
    while (run.fake.system.counter < counter + 600000) {
        const uint32_t now = run.NextFrame();
        ASSERT_EQ(now - reading, run.fake.system.counter - counter);
    }
}

// A stopped process (a suspend, SIGSTOP) stops its sound too, and nothing is
// seen meanwhile. Whatever the stop's length against the soundtrack's loop,
// the pictures take up where they stopped, the music is set there, and the
// pictures go on with it: no jump ahead, no hold longer than the server's
// queue takes to be heard, and in step within a second.
TEST(DemoClock, TakesUpWhereItStoppedAfterTheProcessStoodStill) {
    constexpr uint32_t LoopMs = 50400;
    for (const uint32_t pauseMs :
         {ResumeGapMs, 10000u, 20000u, 30000u, LoopMs, 2 * LoopMs + 300, 3600u * 1000u}) {
        SCOPED_TRACE(pauseMs);
        SimulatedRun run(300);
        run.sound.seeks = true;
        uint32_t reading = 0;
        for (int frame = 0; frame < 1000; ++frame) {
            reading = run.NextFrame();
        }
        run.sound.pauseAt = run.fake.system.counter;
        run.sound.pauseMs = pauseMs;
        run.fake.system.counter += pauseMs;
        const uint32_t resumedAt = run.fake.system.counter;
        uint32_t last = reading;
        reading = ReadDemoClock();
        EXPECT_LE(reading - last, 1u) << "the picture jumped at the resume";
        uint32_t held = 0;
        while (run.fake.system.counter - resumedAt < 10000) {
            last = reading;
            const uint32_t before = run.fake.system.counter;
            reading = run.NextFrame();
            ASSERT_GE(reading, last) << "the clock ran backwards";
            held = reading == last ? held + (run.fake.system.counter - before) : 0;
            ASSERT_LE(held, run.sound.queueMs + 50) << "the picture froze";
            if (run.fake.system.counter - resumedAt >= 1000) {
                ASSERT_LE(std::fabs(run.Error(reading)), 20.0)
                    << (run.fake.system.counter - resumedAt) << " ms after the resume";
            }
        }
        // As after the start-up's alignment, to a position that moves in
        // buffer steps: within a few milliseconds.
        EXPECT_LE(std::fabs(run.Error(reading)), 5.0);
    }
}

// A frame that comes late while the sound plays on (a machine busy for a
// moment, not stopped) is no stop: the clock stays on the sound.
TEST(DemoClock, StaysWithASoundThatPlayedOnThroughALongFrame) {
    SimulatedRun run(0);
    uint32_t reading = 0;
    for (int frame = 0; frame < 1000; ++frame) {
        reading = run.NextFrame();
    }
    run.fake.system.counter += 1500;
    reading = ReadDemoClock();
    EXPECT_LE(std::fabs(run.Error(reading)), DefaultBufferMs + 2);
    while (run.fake.system.counter < SimulatedStartCounter + 60000) {
        const uint32_t last = reading;
        reading = run.NextFrame();
        ASSERT_GE(reading, last) << "the clock ran backwards";
    }
    EXPECT_LE(std::fabs(run.Error(reading)), SlewDeadBandMs + 1.0);
}

// The capture tool starts the clock without a soundtrack: its clock is the
// counter it sets, and no sound is asked for.
TEST(DemoClock, AClockStartedAfreshDoesNotFollowTheSound) {
    SimulatedRun run(300);
    for (int frame = 0; frame < 100; ++frame) {
        run.NextFrame();
    }
    FakeCallLog().clear();
    run.fake.system.counter = 0;
    StartClock();
    run.fake.system.counter = 123456;
    EXPECT_EQ(ReadDemoClock(), 123456u);
    EXPECT_TRUE(FakeCallLog().empty());
}

TEST(StopSoundtrack, ClosesTheStreamBeforeTheLibrary) {
    const SoundtrackFolder folder;
    FakePlatform fake;
    fake.sound.positionScript = {0, 1, 2};
    StartSoundtrack(0);
    FakeCallLog().clear();
    StopSoundtrack();
    EXPECT_EQ(FakeCallLog(), SoundCloseCalls);
}

}  // namespace
