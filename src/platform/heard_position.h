// What the listener hears of a sound stream, reckoned from facts that any
// sound side can report: the frames it handed to its output and when, and
// what a sound server says it holds queued ahead of them. A mixer's own
// position is where its decoder is, a buffer or more ahead of what is heard
// and moving in buffer steps; this one moves with time.
#pragma once

#include <cstdint>

// What is known of the queue a sound server holds ahead of the output.
enum class ServerQueue {
    // No server is asked: nothing stands queued beyond the last buffer.
    NotAsked,
    // A server is asked but has not answered often enough to be believed.
    NotTrusted,
    // The server's queue, `HeardFacts::queuedFrames`, is counted.
    Trusted,
};

// The facts of one moment. The times are microseconds on one steady clock.
struct HeardFacts {
    // Frames handed to the output since the stream's base, the last buffer
    // of them, and when that buffer was handed over: it plays from then on.
    uint64_t mixedFrames;
    uint64_t lastBufferFrames;
    uint64_t lastMixUs;
    ServerQueue queue;
    int64_t queuedFrames;
    // Frames a second.
    int32_t rate;
    // The stream position, in milliseconds, of the first frame after the base.
    int32_t baseMs;
    // The length after which the stream loops, in milliseconds; 0 when not known.
    int64_t loopMs;
    uint64_t nowUs;
};

// The position heard at `nowUs`, in milliseconds: the frames mixed, less the
// last buffer and the server's queue, plus what has played of that buffer
// since it was mixed (no more than the buffer: an output that stops asking
// stops the position), never before the base, and looped. Until the server
// is trusted the position stays at the base.
int32_t ComputeHeardPosition(const HeardFacts& facts);

// How many of a server's latest answers are averaged.
constexpr int32_t QueueAnswersKept = 32;

// A sound server's answers about the queue it holds ahead of the output,
// asked for again and again. The answers scatter over the blocks in which the
// server renders and the mixer writes; the mean of the middle half of the
// latest ones is steady and ignores the odd answer that raced a write.
struct QueueAverage {
    // The latest answers in frames, the next going to `next`.
    int64_t answers[QueueAnswersKept];
    int32_t count;
    int32_t next;
    uint64_t lastAnswerUs;
    // The mean of the middle half of the answers kept.
    int64_t meanFrames;
    // Set once the server has answered often enough to be believed; it stays set.
    bool trusted;
};

// Adds the server's answer, `queueUs` microseconds, to the average at `rate`
// frames a second. A new stream on an idle output may first be given a queue
// of a second or two, which then drains: an answer that falls by a drain's
// step from the one before starts the average afresh.
void NoteQueueAnswer(QueueAverage* average, uint64_t queueUs, int32_t rate);

// A reading of a counter that runs at `frequency` a second, in microseconds.
// A gigahertz counter multiplied by a million whole would overflow after five
// hours, so the whole seconds and the rest are converted apart.
uint64_t ConvertCounterToMicroseconds(uint64_t counter, uint64_t frequency);
