// The demo clock and the soundtrack. The clock counts milliseconds from a
// base that is aligned, at start-up, to the soundtrack's playing position.
// From then on it follows what is heard: where the sound device's clock runs
// at another rate than the system's, the clock is slewed by a small bounded
// rate so that the pictures stay with the music over hours of looping. After
// the process has stood still, the clock takes up where it stopped, the
// music is set to its place, and the clock is aligned to the music again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

extern uint32_t ClockBase;
extern SoundStream SoundtrackStream;

// The soundtrack, read whole at start-up and held for the run, so that what
// becomes of its file afterwards can't touch what plays: room for minutes of
// Ogg Vorbis. A larger file plays as none.
constexpr size_t SoundtrackCapacity = size_t{16} << 20;
extern uint8_t SoundtrackBytes[SoundtrackCapacity];
extern size_t SoundtrackSize;

// How long the alignment waits for the soundtrack position to move before
// the demo gives up and runs on the timer. A sound server may hold a new
// stream back for a second or more while the first queue it gave the stream
// drains; the wait outlasts that, so that the pictures start with the music.
// A stream that did not open is not waited for.
constexpr uint32_t AlignmentTimeoutMs = 3000;

// Following the sound. The clock's error is the least difference between the
// clock and the reported position over a window: the position moves in
// buffer steps and is up to a buffer old between them, never ahead.
constexpr uint32_t FollowWindowMs = 1000;
// Errors within the dead band are the milliseconds' rounding and are left
// alone, so a device running at the system's rate never moves the clock.
constexpr int32_t SlewDeadBandMs = 2;
// The fastest the clock is slewed: 0.2 %, 2 ms a second, far above any sound
// card's rate error and below what an eye or ear notices.
constexpr uint32_t SlewPartsPerMillion = 2000;
// An error this large is a jump of the position (a device change, a resume):
// the clock is aligned again, stepping forward or holding still until the
// sound catches up, never running backwards. A jump is taken only if the
// latest reading still shows half of it: a position that ran ahead for a
// buffer and came back (an output asking for one early and the next late,
// as PipeWire's does) has not jumped.
constexpr int32_t JumpThresholdMs = 25;
// The first windows after an alignment are measured against a position that
// is still settling (a server's queue average filling, an output that began
// late): they are short, and an error there beyond a few milliseconds is the
// alignment's own, stepped out at once rather than slewed over seconds.
// Below that it may be a short window's reading of a position that moves in
// steps, and is slewed as ever.
constexpr uint32_t SettleWindows = 3;
constexpr uint32_t SettleWindowMs = 500;
constexpr int32_t SettleStepMs = 4;
// A position that has not moved for this long has stopped (a lost device):
// the clock runs on the timer alone until it moves again.
constexpr uint32_t StallTimeoutMs = 250;
// A gap this long in the millisecond counter between two readings of the
// clock, through which the sound did not play on, is a resume: the process
// stood still (stopped, or the machine suspended), and the sound with it.
// Frames come tens of milliseconds apart, a hidden window's loop reads the
// clock every tenth of a second, and even a starved machine stays well within
// this.
constexpr uint32_t ResumeGapMs = 1000;

void StartClock();
uint32_t ReadDemoClock();
void StartSoundtrack(int32_t offsetMs);
void StopSoundtrack();
