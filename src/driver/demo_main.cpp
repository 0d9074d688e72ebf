#include "driver/demo_main.h"

#include "compositing/frame_store.h"
#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "driver/option_text.h"
#include "figure/figure_data.h"
#include "platform/platform.h"

void StartDemo() {
    CompositionFrame = FrameStore;
    StartClock();
    StartSoundtrack(ScanStartOffset(OptionText, OptionTextLength));
    ClearFrame(CompositionFrame);
}

void LoadDemoData() {
    LoadFigureData();
}

void EndDemo() {
    StopSoundtrack();
    ExitThroughPlatform(0);
}

void DemoMain() {
    StartDemo();
    LoadDemoData();
    while (SystemServices().ReadEscState() == 0) {
        ComposeFrame();
    }
    EndDemo();
}
