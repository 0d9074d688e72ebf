#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/compose_frame.h"
#include "driver/demo_main.h"
#include "platform/fake/fake_platform.h"

namespace {

// The calls after start-up: everything from the first Esc poll on.
std::vector<std::string> CallsFromFirstPoll() {
    const std::vector<std::string>& log = FakeCallLog();
    auto first = log.begin();
    while (first != log.end() && first->rfind("ReadEscState", 0) != 0) {
        ++first;
    }
    return {first, log.end()};
}

// Runs the demo in the generated data set, as the program runs beside its data.
int RunDemo(FakePlatform& fake) {
    fake.sound.positionScript = {0, 40, 41};
    fake.system.counter = 100;
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(PLIV_DATA_DIR);
    int status = -1;
    try {
        DemoMain();
    } catch (const FakeExit& exit) {
        status = exit.status;
    }
    std::filesystem::current_path(home);
    return status;
}

TEST(DemoMain, EscAtTheFirstPollShutsDownWithoutAFrame) {
    FakePlatform fake;
    fake.system.escScript = {0x8000};
    fake.system.logCounterReads = true;
    EXPECT_EQ(RunDemo(fake), 0);
    EXPECT_EQ(CallsFromFirstPoll(), (std::vector<std::string>{"ReadEscState 32768", "CloseStream 1",
                                                              "CloseSound", "ExitProcess 0"}));
}

TEST(DemoMain, EscBetweenPollsEndsAfterTheFrameInProgress) {
    FakePlatform fake;
    fake.system.escScript = {0, 1};
    fake.system.logCounterReads = true;
    EXPECT_EQ(RunDemo(fake), 0);
    EXPECT_EQ(CallsFromFirstPoll(),
              (std::vector<std::string>{"ReadEscState 0", "ReadLocalTime",
                                        "ReadMillisecondCounter 100", "ReadEscState 1",
                                        "CloseStream 1", "CloseSound", "ExitProcess 0"}));
    // The first frame is composed at the position reached at start-up.
    EXPECT_EQ(FrameTime, 41u);
}

TEST(ComputeFrameSeconds, IsTheSignedCountTimesSinglePrecisionMilli) {
    EXPECT_EQ(ComputeFrameSeconds(0), 0.0f);
    EXPECT_EQ(ComputeFrameSeconds(1000), 1.0f);
    EXPECT_EQ(ComputeFrameSeconds(13500),
              static_cast<float>(13500.0 * static_cast<double>(0.001f)));
    EXPECT_LT(ComputeFrameSeconds(0xFFFFFFFFu), 0.0f);  // signed after 2^31 ms
}

}  // namespace
