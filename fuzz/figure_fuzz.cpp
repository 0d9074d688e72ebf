// Fuzzes the figure files and the renderer. An input is the model file, then
// the motion file, then optionally the frame to render: the first
// FigureRecordCount × FigureRecordBytes bytes are the model (all of it when
// the input is shorter), the next MotionFileBytes the motion, and four more
// bytes, little-endian, the frame number (0 when absent).
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/data_set.h"
#include "compositing/frame_store.h"
#include "figure/figure_data.h"
#include "figure/figure_renderer.h"
#include "fuzz_input.h"

namespace {

char Folder[] = "/tmp/pliv-figure-fuzz-XXXXXX";

constexpr size_t ModelBytes = size_t{FigureRecordCount} * FigureRecordBytes;

void WriteWholeFile(const char* name, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        __builtin_trap();  // the harness itself failed, not the code under test
    }
}

void RemoveFolder() {
    std::remove(ModelFileName);
    std::remove(MotionFileName);
    rmdir(Folder);
}

}  // namespace

// The loader reads fixed names from the working directory: a private one,
// removed when the fuzzer ends.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (mkdtemp(Folder) == nullptr || chdir(Folder) != 0) {
        __builtin_trap();
    }
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t modelSize = size < ModelBytes ? size : ModelBytes;
    const size_t rest = size - modelSize;
    const size_t motionSize = rest < MotionFileBytes ? rest : MotionFileBytes;
    WriteWholeFile(ModelFileName, data, modelSize);
    WriteWholeFile(MotionFileName, data + modelSize, motionSize);
    int32_t frame = 0;
    if (rest >= MotionFileBytes + sizeof frame) {
        const uint8_t* bytes = data + modelSize + MotionFileBytes;
        const uint32_t word =
            bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        std::memcpy(&frame, &word, sizeof frame);
    }
    RunCatchingFatalExit([frame] {
        LoadFigureData();
        RenderFigure(frame);
    });
    return 0;
}
