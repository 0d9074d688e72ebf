#include "driver/demo_clock.h"

uint32_t ClockBase = 0;
SoundStream SoundtrackStream = 0;

void StartClock() {
    ClockBase = SystemServices().ReadMillisecondCounter();
}

uint32_t ReadDemoClock() {
    return SystemServices().ReadMillisecondCounter() - ClockBase;
}

namespace {

// Spins until the reported position changes, so that the clock is aligned
// right after a step of the position. Returns false when the position has
// not moved within the timeout: no device, no file, or a stream that never
// started.
bool AwaitPositionChange() {
    SoundPlatform& sound = SoundServices();
    SystemPlatform& system = SystemServices();
    const int32_t p0 = sound.ReadStreamPosition(SoundtrackStream);
    const uint32_t waitStart = system.ReadMillisecondCounter();
    while (sound.ReadStreamPosition(SoundtrackStream) == p0) {
        if (system.ReadMillisecondCounter() - waitStart >= AlignmentTimeoutMs) {
            return false;
        }
    }
    return true;
}

}  // namespace

void StartSoundtrack(int32_t offsetMs) {
    SoundPlatform& sound = SoundServices();
    sound.SetMixBufferLength(500);
    sound.InitSound(44100, 32);
    SoundtrackStream = sound.OpenLoopingStream("quarva.ogg");
    sound.PlayStream(SoundtrackStream);
    sound.SetStreamPosition(SoundtrackStream, offsetMs);
    if (!AwaitPositionChange()) {
        return;
    }
    const int32_t p = sound.ReadStreamPosition(SoundtrackStream);
    const uint32_t c = SystemServices().ReadMillisecondCounter();
    ClockBase = c - static_cast<uint32_t>(p);
}

void StopSoundtrack() {
    SoundServices().CloseStream(SoundtrackStream);
    SoundServices().CloseSound();
}
