// The seam between the demo and the operating system. The demo calls only
// these services; the SDL side serves the real program, the fake side serves
// the tests, and the capture tool supplies its own clock and time of day.
#pragma once

#include <cstdint>

struct LocalTime {
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
};

// The five operating-system services outside the display and the sound.
class SystemPlatform {
public:
    virtual ~SystemPlatform() = default;
    // Nonzero when Esc is down now or was pressed since the previous call.
    virtual uint16_t ReadEscState() = 0;
    virtual LocalTime ReadLocalTime() = 0;
    // Milliseconds of real time, wrapping modulo 2^32.
    virtual uint32_t ReadMillisecondCounter() = 0;
    // Gives up the processor for about `ms` milliseconds; 0 yields the time slice.
    virtual void Sleep(uint32_t ms) = 0;
    [[noreturn]] virtual void ExitProcess(int status) = 0;
};

// Handle of an open sound stream; 0 when opening failed.
using SoundStream = int32_t;

// A streaming sound library that the demo only calls. No result is acted on.
class SoundPlatform {
public:
    virtual ~SoundPlatform() = default;
    virtual void SetMixBufferLength(int32_t ms) = 0;
    virtual void InitSound(int32_t rate, int32_t channels) = 0;
    virtual SoundStream OpenLoopingStream(const char* path) = 0;
    virtual void PlayStream(SoundStream stream) = 0;
    virtual void SetStreamPosition(SoundStream stream, int32_t ms) = 0;
    // The position the listener hears, in milliseconds.
    virtual int32_t ReadStreamPosition(SoundStream stream) = 0;
    virtual void CloseStream(SoundStream stream) = 0;
    virtual void CloseSound() = 0;
};

SystemPlatform& SystemServices();
SoundPlatform& SoundServices();
void UseSystemPlatform(SystemPlatform* platform);
// Ends the process through the active platform's exit.
[[noreturn]] void ExitThroughPlatform(int status);
void UseSoundPlatform(SoundPlatform* platform);
