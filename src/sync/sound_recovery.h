// A sound stream through the life of the devices that play it: heard from a
// device while one plays it, and moving on with time from where it was last
// heard while none does (the device was lost, or there was none yet), so that
// a picture that follows it neither stops nor steps back; when a device comes
// back, the stream joins it at the place time has brought it to. And when a
// sound side looks for a device again. Platform-free: a sound side reports
// the facts and acts on the answers.
#pragma once

#include <cstdint>

#include "sync/heard_position.h"

enum class StreamPhase {
    Stopped,
    // Started on a device at the place asked for: the position holds there
    // until the device is heard playing it, so that the picture can be
    // aligned right as it moves.
    Starting,
    // Started on a device that came back, at the place time had brought the
    // stream to: the position moves on with time until the device is heard.
    Joining,
    Heard,
    // No device plays it: the position moves on with time.
    Unheard,
};

struct StreamTimeline {
    StreamPhase phase;
    // Unheard and Joining: the position `anchorMs` at `anchorUs`, moving on
    // a millisecond a millisecond. Starting: when the stream was started.
    int32_t anchorMs;
    uint64_t anchorUs;
};

// A position `ms` taken into the loop of `loopMs` when that is known (not 0),
// counting back from its end when `ms` is before its start.
int32_t LoopPosition(int64_t ms, int64_t loopMs);

// Where the stream moving on with time from its anchor stands at `nowUs`,
// looped at `loopMs` when that is known (not 0).
int32_t ExtrapolatePosition(const StreamTimeline& timeline, int64_t loopMs, uint64_t nowUs);

// The position to report at `facts.nowUs`, where `facts` are the device's
// (their `baseMs` is where the device started the stream). A Starting or
// Joining stream whose heard position has left its base is Heard from then
// on: the phase is moved on here.
int32_t ReckonStreamPosition(StreamTimeline* timeline, const HeardFacts& facts);

// The device is gone: the stream moves on with time from where it was last
// heard, from when it was last heard (the end of the last buffer, if that was
// before `facts.nowUs`). A stream that was never heard moves on from its
// start, as the picture waiting for it did.
void LoseDevice(StreamTimeline* timeline, const HeardFacts& facts);

// Where a stream that moves on with time joins a device that came back: the
// position it will have reached when the device's next buffer is heard,
// `nextHeardUs`. From then on it is Joining.
int32_t JoinDevice(StreamTimeline* timeline, int64_t loopMs, uint64_t nextHeardUs);

// What a sound side knows of its device when it decides what to do next.
struct DeviceCheck {
    bool open;
    // The backend said the device was removed, or the server's connection
    // beside it failed.
    bool removed;
    // When the device was opened, and when it last asked for sound.
    uint64_t openedUs;
    uint64_t lastMixUs;
    // Whether an opening was tried, and when the last one ended.
    bool tried;
    uint64_t lastTryUs;
    // Since when the watch has looked without a break. A process that was
    // stopped (a suspend, a debugger) stopped the device's thread with it, so
    // the device's silence counts only from when the process ran again.
    uint64_t watchedSinceUs;
};

enum class SoundStep {
    Wait,
    // The device is lost: give it back and look for another.
    CloseLost,
    Open,
};

// A device that asked for no sound this long has stopped: its server is
// gone or hangs. Longer than a new stream may wait on an idle output, whose
// server first renders what it already had, up to two seconds of it.
constexpr uint64_t DeviceStallUs = 2500000;
// How often a device is looked for while there is none.
constexpr uint64_t ReopenPeriodUs = 1000000;
// A watch that looks this long after its last look, when it looks many
// times a second, was not run in between: the process was stopped.
constexpr uint64_t WatchBreakUs = 1000000;

SoundStep ChooseSoundStep(const DeviceCheck& check, uint64_t nowUs);
