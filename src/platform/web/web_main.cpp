// The demo's entry points for the page: what the page calls in the module to
// learn the data set's files, check them, start a run and drive it one frame
// a refresh, draw a still frame, and, for the tests and the benchmark, compose
// frames at a chosen time without a display. The one file here that calls
// the driver, as sdl_main.cpp does on SDL.
#include <emscripten.h>

#include <cstdint>
#include <cstring>

#include "assets/data_set.h"
#include "compositing/frame_store.h"
#include "display/display_device.h"
#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "driver/demo_main.h"
#include "driver/option_text.h"
#include "driver/vector_paths.h"
#include "platform/null/null_platform.h"
#include "platform/web/web_boundary.h"
#include "platform/web/web_platform.h"

namespace {

// Pictures, then the figure's two files, then the soundtrack.
constexpr int32_t DataFileCount = BackgroundSlotCount + 2 * SpriteSlotCount + 3;
constexpr uint32_t MillisecondsPerSecond = 1000;
constexpr uint32_t MillisecondsPerMinute = 60 * MillisecondsPerSecond;
constexpr uint32_t MillisecondsPerHour = 60 * MillisecondsPerMinute;

char PageOptionText[OptionTextCapacity];

// The clock of a still frame or a composed one: the counter and the time of
// day are what the page asks for.
FixedClockSystem StillClock;

LocalTime LocalTimeOf(uint32_t timeOfDayMs) {
    return {static_cast<uint16_t>(timeOfDayMs / MillisecondsPerHour),
            static_cast<uint16_t>(timeOfDayMs / MillisecondsPerMinute % 60),
            static_cast<uint16_t>(timeOfDayMs / MillisecondsPerSecond % 60),
            static_cast<uint16_t>(timeOfDayMs % MillisecondsPerSecond)};
}

void ComposeAt(uint32_t frameTime, uint32_t timeOfDayMs) {
    StillClock.counter = frameTime;
    StillClock.localTime = LocalTimeOf(timeOfDayMs);
    ComposeFrame();
}

// Reads the data set into a module whose clock the page sets.
void LoadWithStillClock() {
    StillClock.exitProcess = LeaveToPage;
    UseNullPlatform(&StillClock);
    ClearImageSlots();
    LoadDemoData();
    StillClock.counter = 0;
    StartClock();
    ClearFrame(CompositionFrame);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int32_t pliv_data_file_count() {
    return DataFileCount;
}

EMSCRIPTEN_KEEPALIVE const char* pliv_data_file_name(int32_t index) {
    if (index < BackgroundSlotCount) {
        return BackgroundFileNames[index];
    }
    index -= BackgroundSlotCount;
    if (index < 2 * SpriteSlotCount) {
        const SpriteFileName& sprite = SpriteFileNames[index / 2];
        return index % 2 == 0 ? sprite.colour : sprite.alpha;
    }
    const char* const others[] = {ModelFileName, MotionFileName, SoundtrackFileName};
    return others[index - 2 * SpriteSlotCount];
}

// Where the page writes the option text, "startat(MS)" and the like.
EMSCRIPTEN_KEEPALIVE char* pliv_option_text() {
    return PageOptionText;
}

EMSCRIPTEN_KEEPALIVE int32_t pliv_start_offset() {
    return ScanStartOffset(PageOptionText, static_cast<int32_t>(std::strlen(PageOptionText)));
}

// Loads the whole data set as a run would, so that a missing or damaged file
// is found before anything starts; a failure leaves through the page's exit.
EMSCRIPTEN_KEEPALIVE void pliv_check_data() {
    LoadWithStillClock();
    FreeImageSlots();
}

EMSCRIPTEN_KEEPALIVE void pliv_start() {
    OptionText = PageOptionText;
    OptionTextLength = static_cast<int32_t>(std::strlen(PageOptionText));
    UseWebPlatform();
    StartDemo();
    LoadDemoData();
}

// One frame of the run; 0 once Esc has ended it, which leaves through the
// page's exit with status 0 after the sound and the canvas are given back.
EMSCRIPTEN_KEEPALIVE int32_t pliv_frame() {
    if (!RunDemoFrame()) {
        EndDemo();
    }
    return 1;
}

// Draws the frame of FrameTime `frameTime` at `timeOfDayMs` after midnight
// on the canvas, with the clock frozen and no sound.
EMSCRIPTEN_KEEPALIVE void pliv_still(uint32_t frameTime, uint32_t timeOfDayMs) {
    LoadWithStillClock();
    UseDisplayPlatform(&WebDisplayServices());
    if (!OpenDisplay("Pliv", ScreenWidth, ScreenHeight, true)) {
        ExitFatally(1, "%s: %s", ProgramName, DisplayFailure());
    }
    ComposeAt(frameTime, timeOfDayMs);
    HandleDisplayEvent(DisplayEvent::BecameActive);
    PresentFrame(CompositionFrame);
}

// For the tests and the benchmark: loads the data set once, then composes
// frames without a display at the vector level asked for (0 portable, 1 SSE2
// as SIMD128), returning the composition frame.
EMSCRIPTEN_KEEPALIVE void pliv_load_for_frames() {
    LoadWithStillClock();
}

EMSCRIPTEN_KEEPALIVE const uint32_t* pliv_compose(uint32_t frameTime, uint32_t timeOfDayMs,
                                                  int32_t level) {
    UseVectorLevel(static_cast<VectorLevel>(level));
    ComposeAt(frameTime, timeOfDayMs);
    return CompositionFrame;
}

EMSCRIPTEN_KEEPALIVE int32_t pliv_widest_vector_level() {
    return static_cast<int32_t>(DetectVectorLevel());
}

}  // extern "C"
