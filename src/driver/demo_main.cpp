// Start-up, loading, the frame loop and shutdown of the demo.
#include "driver/demo_main.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "assets/image_slots.h"
#include "compositing/frame_store.h"
#include "display/display_device.h"
#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "driver/option_text.h"
#include "figure/figure_data.h"
#include "platform/platform.h"

namespace {

// Once the soundtrack plays, a fatal error leaves as Esc does: sound first,
// then the display, so that the screen comes back in its own mode.
void StopSoundAndDisplay() {
    StopSoundtrack();
    CloseDisplay();
}

}  // namespace

void StartDemo() {
    // Whatever set-up obtained is given back, also when a step failed.
    SetFatalShutdown(CloseDisplay);
    // A run without a picture is of no use: the set-up's failure ends it at
    // once, before the soundtrack starts, saying what was missing.
    if (OpenDisplay("Pliv - Esc to exit", ScreenWidth, ScreenHeight,
                    ScanWindowOption(OptionText, OptionTextLength)) == 0) {
        ExitFatally(1, "%s: %s", ProgramName, DisplayFailure());
    }
    ClearImageSlots();
    StartClock();
    StartSoundtrack(ScanStartOffset(OptionText, OptionTextLength));
    SetFatalShutdown(StopSoundAndDisplay);
    ClearFrame(CompositionFrame);
}

void LoadDemoData() {
    LoadFigureData();
    static const char* const Backgrounds[BackgroundSlotCount] = {
        "images/f1.jpg", "images/f2.jpg", "images/f3.jpg", "images/f4.jpg",
        "images/f5.jpg", "images/f6.jpg", "images/f7.jpg"};
    static const char* const Sprites[SpriteSlotCount][2] = {
        {"images/1.jpg", "images/1a.jpg"}, {"images/2.jpg", "images/2a.jpg"},
        {"images/3.jpg", "images/3a.jpg"}, {"images/4.jpg", "images/4a.jpg"},
        {"images/5.jpg", "images/5a.jpg"}, {"images/6.jpg", "images/6a.jpg"},
        {"images/7.jpg", "images/7a.jpg"}, {"images/8.jpg", "images/8a.jpg"},
        {"images/9.jpg", "images/9a.jpg"}, {"images/10.jpg", "images/10a.jpg"}};
    for (int32_t i = 0; i < BackgroundSlotCount; ++i) {
        LoadColourImage(Backgrounds[i], BackgroundSlotBase + i);
    }
    for (int32_t i = 0; i < BackgroundSlotCount; ++i) {
        CopySlotToFrame(BackgroundSlotBase + i, FirstBackgroundFrame + i);
    }
    for (int32_t i = 0; i < SpriteSlotCount; ++i) {
        LoadSpriteImage(Sprites[i][0], Sprites[i][1], SpriteSlotBase + i);
    }
}

void EndDemo() {
    SetFatalShutdown(nullptr);
    FreeImageSlots();
    StopSoundAndDisplay();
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
