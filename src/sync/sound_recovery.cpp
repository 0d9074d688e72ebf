// The stream's position through lost and returning devices, and when to look
// for a device again.
#include "sync/sound_recovery.h"

#include <algorithm>

namespace {

// Keeps one stream position going while devices come and go, and decides when a device is given up
// or sought. The timeline's phase says who tells the position: the device's facts once it is
// heard, the anchor moving with time otherwise. LoseDevice sets the anchor, JoinDevice reads it
// for the new device's start, and ReckonStreamPosition moves the phase on to Heard.
constexpr int64_t MicrosecondsPerMillisecond = 1000;
constexpr int64_t MicrosecondsPerSecond = 1000000;

}  // namespace

int32_t LoopPosition(int64_t ms, int64_t loopMs) {
    if (loopMs > 0) {
        // The remainder keeps the sign of `ms`: -200 in a loop of 1000 stays -200 and becomes 800
        // below.
        ms %= loopMs;
        if (ms < 0) {
            ms += loopMs;
        }
    }
    return static_cast<int32_t>(ms);
}

int32_t ExtrapolatePosition(const StreamTimeline& timeline, int64_t loopMs, uint64_t nowUs) {
    // A `nowUs` before the anchor wraps in the unsigned subtraction and turns negative in the
    // cast, so the position is reckoned back from the anchor.
    const int64_t elapsedUs = static_cast<int64_t>(nowUs - timeline.anchorUs);
    return LoopPosition(timeline.anchorMs + elapsedUs / MicrosecondsPerMillisecond, loopMs);
}

int32_t ReckonStreamPosition(StreamTimeline* timeline, const HeardFacts& facts) {
    switch (timeline->phase) {
        case StreamPhase::Stopped:
            return 0;
        case StreamPhase::Unheard:
            return ExtrapolatePosition(*timeline, facts.loopMs, facts.nowUs);
        case StreamPhase::Heard:
            return ComputeHeardPosition(facts);
        case StreamPhase::Starting:
        case StreamPhase::Joining:
            break;
    }
    const int32_t heard = ComputeHeardPosition(facts);
    // A position still equal to the base counts as not yet heard. Once the phase is Heard this
    // test is not reached again, so a loop back to the base does not undo it.
    if (heard != facts.baseMs) {
        timeline->phase = StreamPhase::Heard;
        return heard;
    }
    return timeline->phase == StreamPhase::Starting
               ? facts.baseMs
               : ExtrapolatePosition(*timeline, facts.loopMs, facts.nowUs);
}

void LoseDevice(StreamTimeline* timeline, const HeardFacts& facts) {
    switch (timeline->phase) {
        case StreamPhase::Stopped:
        case StreamPhase::Unheard:
        case StreamPhase::Joining:
            break;
        case StreamPhase::Starting:
            // Only the position is set: `anchorUs` already holds the time of the start, so the
            // wait counts as played. A base of 4000 lost after 300 ms goes on from 4300.
            timeline->anchorMs = facts.baseMs;
            break;
        case StreamPhase::Heard: {
            const uint64_t bufferUs =
                facts.rate > 0 ? facts.lastBufferFrames * MicrosecondsPerSecond / facts.rate : 0;
            HeardFacts last = facts;
            // Nothing is heard past the end of the last buffer: 4410 frames at 44100 last 100000
            // microseconds. Position and time are both taken at that moment, so the silence since
            // then is made up by extrapolation.
            last.nowUs = std::min(facts.nowUs, facts.lastMixUs + bufferUs);
            timeline->anchorMs = ComputeHeardPosition(last);
            timeline->anchorUs = last.nowUs;
            break;
        }
    }
    if (timeline->phase != StreamPhase::Stopped) {
        timeline->phase = StreamPhase::Unheard;
    }
}

int32_t JoinDevice(StreamTimeline* timeline, int64_t loopMs, uint64_t nextHeardUs) {
    // The anchor stays as it is, so that the position reported until the device is heard runs on
    // along the same line.
    timeline->phase = StreamPhase::Joining;
    return ExtrapolatePosition(*timeline, loopMs, nextHeardUs);
}

SoundStep ChooseSoundStep(const DeviceCheck& check, uint64_t nowUs) {
    if (check.open) {
        const uint64_t lastSign = std::max({check.openedUs, check.lastMixUs, check.watchedSinceUs});
        // The first comparison guards the unsigned subtraction: a sign later than `nowUs` would
        // wrap to a huge silence and look like a stall.
        const bool stalled = nowUs > lastSign && nowUs - lastSign > DeviceStallUs;
        return check.removed || stalled ? SoundStep::CloseLost : SoundStep::Wait;
    }
    if (!check.tried || nowUs - check.lastTryUs >= ReopenPeriodUs) {
        return SoundStep::Open;
    }
    return SoundStep::Wait;
}
