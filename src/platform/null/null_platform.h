// The platform where nothing real is wanted: no sound, no display, and a
// system whose clock its caller sets, on which the capture tool, the
// benchmarks and the browser's still frames run the demo's code.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// No sound: every stream fails to open, every position and length is 0.
class NullSound final : public SoundPlatform {
public:
    void SetMixBufferLength(int32_t) override {}
    void InitSound(int32_t, int32_t) override {}
    SoundStream OpenLoopingStream(const char*, const uint8_t*, size_t) override { return 0; }
    void PlayStream(SoundStream) override {}
    void SetStreamPosition(SoundStream, int32_t) override {}
    int32_t ReadStreamPosition(SoundStream) override { return 0; }
    int32_t ReadStreamLength(SoundStream) override { return 0; }
    void CloseStream(SoundStream) override {}
    void CloseSound() override {}
};

// No display: there is no screen to open, and every later step fails or
// does nothing.
class NullDisplay final : public DisplayPlatform {
public:
    WindowOutcome OpenWindow(const char*, int32_t, int32_t, bool) override {
        return WindowOutcome::NoScreen;
    }
    RendererOutcome CreateRenderer(int32_t, int32_t, DisplayPixelFormat*) override {
        return RendererOutcome::DepthRefused;
    }
    bool TakeEvent(DisplayEvent*, uint32_t) override { return false; }
    bool LockFrame(LockedFrame*) override { return false; }
    void ShowFrame() override {}
    void CloseWindow() override {}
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
    bool CanBlock() override { return true; }
    [[noreturn]] void ExitProcess(int status) override;
};

// Installs `system`, no sound and no display.
void UseNullPlatform(FixedClockSystem* system);
