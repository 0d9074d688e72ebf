// What the page and the module hand each other beyond plain arguments: the
// record of sound facts the page writes into the module's memory, and the
// capacity of the option text. pliv_boundary() (web_boundary.cpp) describes
// both, with the display event codes, for the page to check at load.
#pragma once

#include <cstdint>

// The sound facts of one moment, as the page reads them from its audio
// context. Times on the performance clock are in milliseconds, context times
// in seconds.
struct PageSoundFacts {
    double running;               // 1 when the context's state is "running"
    double sampleRate;            // the context's frames per second
    double currentTime;           // the context's clock
    double baseLatency;           // seconds of the output's step; 0 when not given
    double outputLatency;         // seconds from the output to the speaker; 0 when not given
    double stampContextTime;      // getOutputTimestamp(): the context time heard...
    double stampPerformanceTime;  // ...and when, on the performance clock
    double nowMs;                 // performance.now()
    double sourceStartTime;       // the context time the playing source started at
    double sourceStartMs;         // the stream position it started from
    double sourceRequestMs;       // performance.now() when it was asked to start
    double displayDelayMs;        // from drawing a frame to its being seen
};

constexpr int32_t OptionTextCapacity = 256;
