// Start-up, loading, the frame loop and shutdown of the demo.
#include "driver/demo_main.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "assets/data_set.h"
#include "assets/image_slots.h"
#include "compositing/frame_store.h"
#include "display/display_device.h"
#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "driver/option_text.h"
#include "figure/figure_data.h"
#include "platform/platform.h"

namespace {

// While the window is hidden nothing is composed: the loop waits for the
// window's next event, which ends the wait when the window is shown again,
// for a tenth of a second at most, so that the clock is read often enough to
// follow the music (a second without a reading counts as a stop) and Ctrl+C
// is seen at once.
constexpr uint32_t HiddenWaitMs = 100;

// Once the soundtrack plays, a fatal error leaves as Esc does: the display
// first, then the sound, so that a sound server that hangs while the sound
// is closed leaves no frozen picture on the screen. The screen's mode is
// never changed, so nothing needs the sound to go first.
void CloseDisplayAndSound() {
    CloseDisplay();
    StopSoundtrack();
}

}  // namespace

void EndDemo() {
    SetFatalShutdown(nullptr);
    FreeImageSlots();
    CloseDisplayAndSound();
    ExitThroughPlatform(0);
}

void StartDemo() {
    // Whatever set-up obtained is given back, also when a step failed.
    SetFatalShutdown(CloseDisplay);
    // A run without a picture is of no use: the set-up's failure ends it at
    // once, before the soundtrack starts, saying what was missing.
    if (!OpenDisplay("Pliv - Esc to exit", ScreenWidth, ScreenHeight,
                     ScanWindowOption(OptionText, OptionTextLength))) {
        ExitFatally(1, "%s: %s", ProgramName, DisplayFailure());
    }
    ClearImageSlots();
    StartClock();
    StartSoundtrack(ScanStartOffset(OptionText, OptionTextLength));
    SetFatalShutdown(CloseDisplayAndSound);
    ClearFrame(CompositionFrame);
}

void LoadDemoData() {
    LoadFigureData();
    for (int32_t i = 0; i < BackgroundSlotCount; ++i) {
        LoadColourImage(BackgroundFileNames[i], BackgroundSlotBase + i);
    }
    for (int32_t i = 0; i < BackgroundSlotCount; ++i) {
        CopySlotToFrame(BackgroundSlotBase + i, FirstBackgroundFrame + i);
    }
    for (int32_t i = 0; i < SpriteSlotCount; ++i) {
        LoadSpriteImage(SpriteFileNames[i].colour, SpriteFileNames[i].alpha, SpriteSlotBase + i);
    }
}

bool RunDemoFrame() {
    if (SystemServices().ReadEscState() != 0) {
        return false;
    }
    TakeDisplayEvents();
    if (DemoDisplay.appActive == 0) {
        // The clock is read all the same, so that it goes on following the
        // music and the wait is not taken for a stop.
        ReadDemoClock();
        AwaitDisplayEvent(HiddenWaitMs);
        return true;
    }
    ComposeFrame();
    PresentFrame(CompositionFrame);
    return true;
}

void DemoMain() {
    StartDemo();
    LoadDemoData();
    while (RunDemoFrame()) {
    }
    EndDemo();
}

bool LoadDemoDataFrom(const char* folder) {
    const std::filesystem::path home = std::filesystem::current_path();
    if (chdir(folder) != 0) {
        return false;
    }
    struct ReturnHome {
        const std::filesystem::path& home;
        ~ReturnHome() {
            std::error_code ignored;
            std::filesystem::current_path(home, ignored);
        }
    } back{home};
    LoadDemoData();
    return true;
}
