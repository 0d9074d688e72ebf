// Loading the generated data set once for every benchmark that draws with it.
#include "generated_data.h"

#include "driver/demo_main.h"

FixedClockSystem Bench;

void LoadGeneratedData() {
    static bool loaded = false;
    if (!loaded) {
        Bench.localTime = {12, 0, 0, 0};
        UseNullPlatform(&Bench);
        LoadDemoDataFrom(PLIV_DATA_DIR);
        loaded = true;
    }
}
