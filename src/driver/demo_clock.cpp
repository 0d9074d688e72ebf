// The demo clock: aligned to the soundtrack at start-up, then slewed to follow it.
#include "driver/demo_clock.h"

#include <cstdio>

#include "assets/data_set.h"
#include "assets/ogg_pages.h"

uint32_t ClockBase = 0;
SoundStream SoundtrackStream = 0;
uint8_t SoundtrackBytes[SoundtrackCapacity];
size_t SoundtrackSize = 0;

namespace {

// What the demo asks of the sound library, as its design has it: a 500 ms
// mixing buffer, output at 44.1 kHz and 32 software channels, though it plays
// one stream. Each sound side makes of them what it can.
constexpr int32_t RequestedMixBufferMs = 500;
constexpr int32_t RequestedOutputRate = 44100;
constexpr int32_t RequestedSoftwareChannels = 32;

struct SoundFollower {
    bool active;
    int32_t lengthMs;  // the soundtrack's loop length
    uint32_t lastCounter;
    uint32_t lastReading;
    int32_t lastPosition;
    uint32_t lastMove;  // counter when the position last moved
    bool stalled;
    uint32_t windowStart;
    int32_t windowLeastError;
    uint32_t settleWindows;  // windows still to be judged as settling
    // Correction still to make, in microseconds (positive moves the clock
    // forward), and the part of a millisecond already made but not yet in
    // `ClockBase`.
    int64_t pendingUs;
    int64_t fractionUs;
};

SoundFollower Follower{};

// The clock minus the position, taken across the soundtrack's loop to the
// nearest lap.
int32_t MeasureError(uint32_t counter, int32_t position) {
    const int32_t length = Follower.lengthMs;
    int64_t error = static_cast<int32_t>(counter - ClockBase - static_cast<uint32_t>(position));
    error %= length;
    if (error >= length / 2) {
        error -= length;
    } else if (error < -(length / 2)) {
        error += length;
    }
    return static_cast<int32_t>(error);
}

void StartWindow(uint32_t counter) {
    Follower.windowStart = counter;
    Follower.windowLeastError = INT32_MAX;
}

// Moves part of the pending correction into the clock, no faster than the
// slew bound allows for the time that has passed.
void SlewClock(uint32_t elapsedMs) {
    const int64_t allowed = static_cast<int64_t>(elapsedMs) * SlewPartsPerMillion / 1000;
    int64_t step = Follower.pendingUs;
    if (step > allowed) {
        step = allowed;
    } else if (step < -allowed) {
        step = -allowed;
    }
    Follower.pendingUs -= step;
    Follower.fractionUs += step;
    while (Follower.fractionUs >= 1000) {
        Follower.fractionUs -= 1000;
        --ClockBase;
    }
    while (Follower.fractionUs <= -1000) {
        Follower.fractionUs += 1000;
        ++ClockBase;
    }
}

// Steps the clock by `error` at once: forward, or holding still until the
// sound has caught up.
void StepClock(int32_t error) {
    ClockBase += static_cast<uint32_t>(error);
    Follower.pendingUs = 0;
    Follower.fractionUs = 0;
}

bool IsJump(int32_t error) {
    return error > JumpThresholdMs || error < -JumpThresholdMs;
}

// Aligns the clock again when `error` is a jump of the position; true if so.
bool RealignAfterJump(int32_t error) {
    if (!IsJump(error)) {
        return false;
    }
    StepClock(error);
    return true;
}

// Whether the error read last still shows a jump the window saw: a jump of
// the position stays, while a stray buffer (an output that asked for one
// early and the next one late) has passed by the window's end.
bool ConfirmJump(int32_t windowError, int32_t latestError) {
    return windowError < 0 ? latestError < -JumpThresholdMs / 2 : latestError > JumpThresholdMs / 2;
}

// What the window's least error asks for, given the error read last: nothing,
// a slew, or a new alignment.
void JudgeWindow(int32_t latestError) {
    const int32_t error = Follower.windowLeastError;
    if (IsJump(error) && !ConfirmJump(error, latestError)) {
        return;
    }
    if (RealignAfterJump(error)) {
        Follower.settleWindows = SettleWindows;
        return;
    }
    if (Follower.settleWindows > 0) {
        --Follower.settleWindows;
        if (error > SettleStepMs || error < -SettleStepMs) {
            StepClock(error);
            return;
        }
    }
    if (error > SlewDeadBandMs || error < -SlewDeadBandMs) {
        Follower.pendingUs = -static_cast<int64_t>(error) * 1000;
    } else {
        Follower.pendingUs = 0;
    }
}

void FollowSound(uint32_t counter) {
    SlewClock(counter - Follower.lastCounter);
    Follower.lastCounter = counter;
    const int32_t position = SoundServices().ReadStreamPosition(SoundtrackStream);
    if (position != Follower.lastPosition) {
        Follower.lastPosition = position;
        Follower.lastMove = counter;
        if (Follower.stalled) {
            // A position that moves again has just changed, as at start-up:
            // the moment to align to it at once.
            Follower.stalled = false;
            RealignAfterJump(MeasureError(counter, position));
            Follower.settleWindows = SettleWindows;
            StartWindow(counter);
        }
    } else if (!Follower.stalled && counter - Follower.lastMove > StallTimeoutMs) {
        Follower.stalled = true;
        Follower.pendingUs = 0;
    }
    if (Follower.stalled) {
        return;
    }
    const int32_t error = MeasureError(counter, position);
    if (error < Follower.windowLeastError) {
        Follower.windowLeastError = error;
    }
    const uint32_t windowMs = Follower.settleWindows > 0 ? SettleWindowMs : FollowWindowMs;
    if (counter - Follower.windowStart >= windowMs) {
        JudgeWindow(error);
        StartWindow(counter);
    }
}

// The soundtrack's milliseconds played from `from` to `to`, across its loop.
int32_t MeasurePlayed(int32_t from, int32_t to) {
    const int32_t played = (to - from) % Follower.lengthMs;
    return played < 0 ? played + Follower.lengthMs : played;
}

// After a gap in the counter: when the sound did not play on through it, the
// process stood still, and the stop is taken out of the clock. Nothing was
// seen meanwhile and the music stopped too, so the pictures take up where
// they stopped rather than a stop's length ahead. The sound server played
// out what it held queued during the stop, so the music is set to the
// clock's place, and the clock aligned to it once its position moves, as at
// start-up: the pictures hold for the moment the server takes to be heard
// again, and go on with the music.
void TakeOutStop(uint32_t counter) {
    SoundPlatform& sound = SoundServices();
    const uint32_t gap = counter - Follower.lastCounter;
    const int32_t position = sound.ReadStreamPosition(SoundtrackStream);
    if (static_cast<uint32_t>(MeasurePlayed(Follower.lastPosition, position)) >= gap / 2) {
        return;
    }
    ClockBase += gap;
    const uint32_t clock = counter - ClockBase;
    sound.SetStreamPosition(SoundtrackStream,
                            static_cast<int32_t>(clock % static_cast<uint32_t>(Follower.lengthMs)));
    Follower.lastCounter = counter;
    Follower.lastPosition = sound.ReadStreamPosition(SoundtrackStream);
    Follower.lastMove = counter;
    Follower.stalled = true;
    Follower.pendingUs = 0;
    Follower.fractionUs = 0;
}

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

// Reads the soundtrack whole into SoundtrackBytes; false when it can't be
// read or does not fit.
bool ReadSoundtrack() {
    SoundtrackSize = 0;
    std::FILE* file = std::fopen(SoundtrackFileName, "rb");
    if (file == nullptr) {
        return false;
    }
    const size_t size = std::fread(SoundtrackBytes, 1, SoundtrackCapacity, file);
    const bool whole = std::ferror(file) == 0 && std::fgetc(file) == EOF;
    std::fclose(file);
    if (whole) {
        SoundtrackSize = size;
    }
    return whole;
}

}  // namespace

void StartClock() {
    ClockBase = SystemServices().ReadMillisecondCounter();
    Follower = SoundFollower{};
}

uint32_t ReadDemoClock() {
    const uint32_t counter = SystemServices().ReadMillisecondCounter();
    if (!Follower.active) {
        return counter - ClockBase;
    }
    if (counter - Follower.lastCounter >= ResumeGapMs) {
        TakeOutStop(counter);
    }
    FollowSound(counter);
    uint32_t reading = counter - ClockBase;
    // After a backward jump of the sound the clock holds still until the
    // sound has caught up.
    if (static_cast<int32_t>(reading - Follower.lastReading) < 0) {
        reading = Follower.lastReading;
    }
    Follower.lastReading = reading;
    return reading;
}

void StartSoundtrack(int32_t offsetMs) {
    SoundPlatform& sound = SoundServices();
    sound.SetMixBufferLength(RequestedMixBufferMs);
    sound.InitSound(RequestedOutputRate, RequestedSoftwareChannels);
    // A damaged soundtrack plays as none, as a missing one does: it never
    // reaches the decoder, and the demo runs on its timer. What is checked is
    // what plays: the bytes read, not the file, which may change meanwhile.
    SoundtrackStream =
        ReadSoundtrack() && IsCleanOggData(SoundtrackBytes, SoundtrackSize)
            ? sound.OpenLoopingStream(SoundtrackFileName, SoundtrackBytes, SoundtrackSize)
            : 0;
    sound.PlayStream(SoundtrackStream);
    sound.SetStreamPosition(SoundtrackStream, offsetMs);
    // Natively the alignment spins until the position moves. A page may not
    // wait so: its clock starts at the place asked for, and the follower
    // aligns it to the position once that moves, across frames.
    const bool spins = SystemServices().CanBlock();
    const bool moved = SoundtrackStream != 0 && spins && AwaitPositionChange();
    const int32_t p = sound.ReadStreamPosition(SoundtrackStream);
    const uint32_t c = SystemServices().ReadMillisecondCounter();
    // A sound that starts later than the wait lasts is met by the follower
    // once it moves, as a jump; the clock runs on the timer until then.
    if (moved || (SoundtrackStream != 0 && !spins)) {
        ClockBase = c - static_cast<uint32_t>(p);
    }
    Follower = SoundFollower{};
    Follower.lengthMs = sound.ReadStreamLength(SoundtrackStream);
    Follower.active = Follower.lengthMs > 0;
    Follower.lastCounter = c;
    Follower.lastReading = c - ClockBase;
    Follower.lastPosition = p;
    Follower.lastMove = c;
    Follower.stalled = !moved;
    Follower.settleWindows = SettleWindows;
    StartWindow(c);
}

void StopSoundtrack() {
    Follower.active = false;
    SoundServices().CloseStream(SoundtrackStream);
    SoundServices().CloseSound();
}
