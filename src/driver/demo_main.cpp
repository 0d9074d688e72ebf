#include "driver/demo_main.h"

#include <cstdio>

#include "compositing/frame_store.h"
#include "display/display_device.h"
#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "driver/option_text.h"
#include "figure/figure_data.h"
#include "platform/platform.h"

namespace {

// A run without a picture is of no use: the set-up's failure ends it at once,
// before the soundtrack starts, saying what was missing.
[[noreturn]] void FailDisplaySetUp() {
    CloseDisplay();
    std::fprintf(stderr, "pliv: %s\n", DisplayFailure());
    ExitThroughPlatform(1);
}

}  // namespace

void StartDemo() {
    CompositionFrame = FrameStore;
    if (OpenDisplay("Pliv - Esc to exit", ScreenWidth, ScreenHeight) == 0) {
        FailDisplaySetUp();
    }
    StartClock();
    StartSoundtrack(ScanStartOffset(OptionText, OptionTextLength));
    ClearFrame(CompositionFrame);
}

void LoadDemoData() {
    LoadFigureData();
}

void EndDemo() {
    StopSoundtrack();
    CloseDisplay();
    ExitThroughPlatform(0);
}

void DemoMain() {
    StartDemo();
    LoadDemoData();
    while (SystemServices().ReadEscState() == 0) {
        ComposeFrame();
        PresentFrame(CompositionFrame);
    }
    EndDemo();
}
