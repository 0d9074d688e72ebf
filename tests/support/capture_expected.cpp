// Composing reference frames for the capture tests.
#include "support/capture_expected.h"

#include <algorithm>
#include <filesystem>

#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "driver/demo_main.h"
#include "support/fake_platform.h"

// Gives the capture tests both sides of a comparison: a frame composed in this process on the
// fakes, and the built tool run on the same data folder. The fakes must be in place before the
// clock starts, since the time comes from their counter.
std::vector<PackedPixel> ComposeExpected(uint32_t frameTime, LocalTime timeOfDay) {
    FakePlatform fake;
    fake.system.localTime = timeOfDay;
    ClearFrame(CompositionFrame);
    LoadDemoDataFrom(PLIV_DATA_DIR);
    fake.system.counter = 0;
    StartClock();
    fake.system.counter = frameTime;
    ComposeFrame();
    // Copied out because the next call clears the same CompositionFrame.
    return {CompositionFrame, CompositionFrame + FrameWords};
}

ProgramResult Capture(std::vector<std::string> args) {
    args.insert(args.begin(), {PLIV_CAPTURE, "--data", PLIV_DATA_DIR});
    return RunProgram(args);
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives names in no set order.
    std::sort(names.begin(), names.end());
    return names;
}
