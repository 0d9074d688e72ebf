// Which of an audio output's own clocks tells what is heard: a browser's
// AudioContext answers with an output timestamp, its current time and its
// latencies, and not every engine's answers hold. The timestamp is taken
// only while its answers hold together; otherwise the current time less the
// latencies the engine gives, or the current time alone.
#pragma once

// What the output says of its clock at one moment. Context times are in
// seconds, times on the performance clock in milliseconds; a latency the
// engine does not give is 0, and so is a timestamp's performance time before
// the output has played.
struct OutputClockAnswer {
    double currentTime;
    double baseLatency;
    double outputLatency;
    double stampContextTime;
    double stampPerformanceTime;
    double nowMs;
};

enum class HeardSource {
    // The output timestamp: the context time heard at a performance time.
    OutputStamp,
    // The context's current time less its base and output latencies.
    CurrentTimeLessLatency,
    CurrentTime,
};

// How far a timestamp may stand ahead of the performance clock read after
// it, and how far the two clocks' rates may differ over a span at least
// this long, before the timestamps are taken to be wrong. Sound engines'
// clocks run within 0.02 % of the performance clock; an engine that adds the
// context time to the performance time runs at twice its rate, and ahead.
constexpr double StampAheadToleranceMs = 2;
constexpr double StampRateSpanMs = 250;
constexpr double StampRateTolerance = 0.01;

// What is learnt of the timestamps from one answer to the next.
struct StampWatch {
    bool havePrevious;
    double previousContextTime;
    double previousPerformanceTime;
    bool rateHolds;
};

// The source to take for `answer`, given what `watch` has seen before it;
// notes the answer in `watch`.
HeardSource ChooseHeardSource(StampWatch* watch, const OutputClockAnswer& answer);

// The context time heard at `answer.nowMs` by `source`. A timestamp is run
// on with the performance clock from when it was taken.
double ReckonHeardContextTime(HeardSource source, const OutputClockAnswer& answer);
