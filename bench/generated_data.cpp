#include "generated_data.h"

#include <cstdlib>
#include <filesystem>

#include "compositing/frame_store.h"
#include "driver/demo_main.h"

BenchSystem Bench;

void BenchSystem::ExitProcess(int status) {
    std::exit(status);
}

void LoadGeneratedData() {
    static bool loaded = false;
    if (!loaded) {
        UseSystemPlatform(&Bench);
        CompositionFrame = FrameStore;
        const std::filesystem::path home = std::filesystem::current_path();
        std::filesystem::current_path(PLIV_DATA_DIR);
        LoadDemoData();
        std::filesystem::current_path(home);
        loaded = true;
    }
}
