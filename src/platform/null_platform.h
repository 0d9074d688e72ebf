// The platforms that serve when nothing real is wanted: the defaults until a
// program installs its own, and a system whose clock its caller sets, on
// which the capture tool and the benchmarks run the demo's code.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// No sound: every stream fails to open, every position and length is 0.
class NullSound final : public SoundPlatform {
public:
    void SetMixBufferLength(int32_t) override {}
    void InitSound(int32_t, int32_t) override {}
    SoundStream OpenLoopingStream(const char*) override { return 0; }
    void PlayStream(SoundStream) override {}
    void SetStreamPosition(SoundStream, int32_t) override {}
    int32_t ReadStreamPosition(SoundStream) override { return 0; }
    int32_t ReadStreamLength(SoundStream) override { return 0; }
    void CloseStream(SoundStream) override {}
    void CloseSound() override {}
};

// No display: the display library doesn't load, and every later step fails
// or does nothing.
class NullDisplay final : public DisplayPlatform {
public:
    DisplayHandle LoadDisplayLibrary() override { return 0; }
    DisplayHandle CreateDisplayObject(DisplayHandle) override { return 0; }
    void RegisterWindowClass(const char*) override {}
    DisplayHandle CreateDisplayWindow(const char*, const char*) override { return 0; }
    bool SetExclusiveFullScreen(DisplayHandle) override { return false; }
    bool SetDisplayMode(int32_t, int32_t, int32_t) override { return false; }
    DisplayHandle CreateFlipChain(int32_t) override { return 0; }
    DisplayHandle GetBackBuffer(DisplayHandle) override { return 0; }
    bool ReadPixelFormat(DisplayHandle, DisplayPixelFormat*) override { return false; }
    bool TakeDisplayMessage(DisplayHandle, DisplayMessage*) override { return false; }
    int32_t HandleMessageByDefault(DisplayHandle, const DisplayMessage&) override { return 0; }
    void HideCursor() override {}
    void RestoreSurface(DisplayHandle) override {}
    bool LockSurface(DisplayHandle, LockedSurface*) override { return false; }
    void UnlockSurface(DisplayHandle, uint8_t*) override {}
    void FlipSurface(DisplayHandle) override {}
    void ReleaseSurface(DisplayHandle) override {}
    void RestoreDisplayMode() override {}
    void LeaveExclusiveMode(DisplayHandle) override {}
    void ReleaseDisplayObject(DisplayHandle) override {}
    void DestroyDisplayWindow(DisplayHandle) override {}
    void FreeDisplayLibrary(DisplayHandle) override {}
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
