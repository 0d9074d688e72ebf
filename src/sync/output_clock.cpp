// The choice of the output clock that tells what is heard.
#include "sync/output_clock.h"

#include <cmath>

namespace {

// Picks, for each answer the output gives, the clock that best tells what is heard, and turns that
// answer into a context time. ChooseHeardSource comes first and keeps its findings in the
// StampWatch, which must live on from one answer to the next; its result is then handed with the
// same answer to ReckonHeardContextTime, which holds no state.
constexpr double MillisecondsPerSecond = 1000;

}  // namespace

HeardSource ChooseHeardSource(StampWatch* watch, const OutputClockAnswer& answer) {
    const bool stamped = answer.stampPerformanceTime > 0;
    if (stamped) {
        if (!watch->havePrevious) {
            *watch = StampWatch{true, answer.stampContextTime, answer.stampPerformanceTime, true};
        }
        const double spanMs = answer.stampPerformanceTime - watch->previousPerformanceTime;
        // A first stamp gives a span of 0 and passes by. Stamps closer together than the span
        // leave the reference where it is, so short steps add up until the rate can be measured.
        if (spanMs >= StampRateSpanMs) {
            // Context time is in seconds and the span in milliseconds: 0.5 s gained over 250 ms
            // gives a rate of 2, which is off by 1 and fails until a later span holds.
            const double rate = (answer.stampContextTime - watch->previousContextTime) *
                                MillisecondsPerSecond / spanMs;
            watch->rateHolds = std::fabs(rate - 1) <= StampRateTolerance;
            watch->previousContextTime = answer.stampContextTime;
            watch->previousPerformanceTime = answer.stampPerformanceTime;
        }
    }
    const bool ahead = answer.stampPerformanceTime > answer.nowMs + StampAheadToleranceMs;
    if (stamped && !ahead && watch->rateHolds) {
        return HeardSource::OutputStamp;
    }
    return answer.baseLatency > 0 || answer.outputLatency > 0 ? HeardSource::CurrentTimeLessLatency
                                                              : HeardSource::CurrentTime;
}

double ReckonHeardContextTime(HeardSource source, const OutputClockAnswer& answer) {
    switch (source) {
        case HeardSource::OutputStamp:
            return answer.stampContextTime +
                   (answer.nowMs - answer.stampPerformanceTime) / MillisecondsPerSecond;
        case HeardSource::CurrentTimeLessLatency:
            return answer.currentTime - answer.baseLatency - answer.outputLatency;
        case HeardSource::CurrentTime:
            break;
    }
    return answer.currentTime;
}
