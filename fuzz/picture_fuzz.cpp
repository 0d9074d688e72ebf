// Fuzzes the picture loader: each input is one JPEG file, loaded as a sprite
// whose alpha picture is the same file (the colour load is a background's),
// then copied, clipped, into the frame store as a background is.
#include "assets/image_slots.h"
#include "compositing/frame_store.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const MemoryFile Picture = CreateMemoryFile("picture.jpg");
    FillMemoryFile(Picture, data, size);
    RunCatchingFatalExit([] {
        LoadSpriteImage(Picture.path.c_str(), Picture.path.c_str(), 0);
        CopySlotToFrame(0, 1);
    });
    return 0;
}
