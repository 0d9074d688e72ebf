#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "driver/demo_clock.h"
#include "platform/fake/fake_platform.h"

namespace {

int CountCalls(const std::string& prefix) {
    return static_cast<int>(
        std::count_if(FakeCallLog().begin(), FakeCallLog().end(),
                      [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

TEST(DemoClock, KeepsCountingAcrossACounterWrap) {
    FakePlatform fake;
    fake.system.counter = 0xFFFFFFF0u;
    StartClock();
    EXPECT_EQ(ReadDemoClock(), 0u);
    fake.system.counter = 0x10u;
    EXPECT_EQ(ReadDemoClock(), 0x20u);
}

TEST(StartSoundtrack, CallsTheSoundLibraryInOrder) {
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
    FakePlatform fake;
    fake.system.counter = 7;
    fake.sound.positionScript = {5000, 5000, 5000, 5023, 5024};
    StartSoundtrack(5000);
    EXPECT_EQ(FakeCallLog()[4], "SetStreamPosition 1 5000");
    EXPECT_EQ(ReadDemoClock(), 5024u);
}

TEST(StartSoundtrack, GivesUpWhenThePositionNeverMoves) {
    FakePlatform fake;
    fake.system.counter = 4000;
    fake.system.counterStep = 1;
    fake.sound.openResult = 0;  // no file, no device: the position stays put
    StartClock();
    const uint32_t base = ClockBase;
    StartSoundtrack(0);
    EXPECT_EQ(ClockBase, base);
    // Bounded by the counter: about the timeout's worth of reads, not forever.
    EXPECT_LE(fake.system.counter - 4000u, AlignmentTimeoutMs + 2u);
    EXPECT_GE(fake.system.counter - 4000u, AlignmentTimeoutMs);
}

TEST(StopSoundtrack, ClosesTheStreamBeforeTheLibrary) {
    FakePlatform fake;
    fake.sound.positionScript = {0, 1, 2};
    StartSoundtrack(0);
    FakeCallLog().clear();
    StopSoundtrack();
    EXPECT_EQ(FakeCallLog(), (std::vector<std::string>{"CloseStream 1", "CloseSound"}));
}

}  // namespace
