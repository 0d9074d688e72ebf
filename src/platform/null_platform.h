// The platforms that serve when nothing real is wanted: the defaults until a
// program installs its own, and a system whose clock its caller sets, on
// which the capture tool and the benchmarks run the demo's code.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// No sound: every stream fails to open, every position and length is 0.
class NullSound final : public SoundPlatform {
public:
    void SetMixBufferLength(int32_t ms) override;
    void InitSound(int32_t rate, int32_t channels) override;
    SoundStream OpenLoopingStream(const char* path) override;
    void PlayStream(SoundStream stream) override;
    void SetStreamPosition(SoundStream stream, int32_t ms) override;
    int32_t ReadStreamPosition(SoundStream stream) override;
    int32_t ReadStreamLength(SoundStream stream) override;
    void CloseStream(SoundStream stream) override;
    void CloseSound() override;
};

// No display: the display library doesn't load, and every later step fails
// or does nothing.
class NullDisplay final : public DisplayPlatform {
public:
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

// The millisecond counter and the local time are whatever the caller last
// set; Esc is never down and sleeping returns at once.
class FixedClockSystem final : public SystemPlatform {
public:
    uint32_t counter = 0;
    LocalTime localTime{0, 0, 0, 0};
    // Ends the process instead of the C library's exit, for a caller that
    // has its own to clean up; null for the C library's.
    void (*exitProcess)(int status) = nullptr;

    uint16_t ReadEscState() override;
    LocalTime ReadLocalTime() override;
    uint32_t ReadMillisecondCounter() override;
    void Sleep(uint32_t ms) override;
    [[noreturn]] void ExitProcess(int status) override;
};
