// An in-memory display for tests: every call is recorded in FakeCallLog(),
// each step can be told to fail, and the back buffer is a plain byte array.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "platform/platform.h"

class FakeDisplay final : public DisplayPlatform {
public:
    // Handles handed out; each kind has its own value so the log shows which
    // one a call got.
    static constexpr DisplayHandle Library = 11;
    static constexpr DisplayHandle Object = 12;
    static constexpr DisplayHandle Window = 13;
    static constexpr DisplayHandle Primary = 14;
    static constexpr DisplayHandle Back = 15;

    bool failLibraryLoad = false;
    bool failObject = false;
    bool failExclusive = false;
    std::set<int32_t> refusedModeBits;
    // Chains refused by their number of back buffers.
    std::set<int32_t> refusedChains;
    bool failBackBuffer = false;
    bool failPixelFormatRead = false;
    DisplayPixelFormat pixelFormat{true, 32, 0x00FF0000, 0x0000FF00, 0x000000FF};
    // Locks that fail, from the next one on; the later ones succeed.
    int32_t failingLocks = 0;
    // Bytes between rows; 0 makes rows follow each other without a gap.
    int32_t pitch = 0;
    std::deque<DisplayMessage> messages;
    int32_t defaultResult = 0;

    // The back buffer's memory, sized at the mode's width, pitch and height;
    // it starts filled with FillByte so untouched bytes show.
    static constexpr uint8_t FillByte = 0xA5;
    std::vector<uint8_t> surface;
    int32_t modeWidth = 0;
    int32_t modeHeight = 0;
    int32_t SurfacePitch() const;

    DisplayHandle LoadDisplayLibrary() override;
    DisplayHandle CreateDisplayObject(DisplayHandle library) override;
    void RegisterWindowClass(const char* className) override;
    DisplayHandle CreateDisplayWindow(const char* className, const char* title) override;
    bool SetExclusiveFullScreen(DisplayHandle window) override;
    bool SetDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) override;
    DisplayHandle CreateFlipChain(int32_t backBufferCount) override;
    DisplayHandle GetBackBuffer(DisplayHandle primary) override;
    bool ReadPixelFormat(DisplayHandle primary, DisplayPixelFormat* format) override;
    bool TakeDisplayMessage(DisplayHandle window, DisplayMessage* message) override;
    int32_t HandleMessageByDefault(DisplayHandle window, const DisplayMessage& message) override;
    void HideCursor() override;
    void RestoreSurface(DisplayHandle primary) override;
    bool LockSurface(DisplayHandle surface, LockedSurface* locked) override;
    void UnlockSurface(DisplayHandle surface, uint8_t* address) override;
    void FlipSurface(DisplayHandle primary) override;
    void ReleaseSurface(DisplayHandle primary) override;
    void RestoreDisplayMode() override;
    void LeaveExclusiveMode(DisplayHandle window) override;
    void ReleaseDisplayObject(DisplayHandle object) override;
    void DestroyDisplayWindow(DisplayHandle window) override;
    void FreeDisplayLibrary(DisplayHandle library) override;
};
