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
    // The server's answers are counted, as the line `HeardFacts::lineFrames`.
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
    // What the server's answers tell: `lineFrames` since the base were heard
    // at `lineAtUs`, and the rest plays on with time.
    int64_t lineFrames;
    uint64_t lineAtUs;
    // Frames the output takes, beyond the last buffer, before what is mixed
    // is heard, where it is known without a server's answers.
    int64_t outputDelayFrames;
    // Frames a second.
    int32_t rate;
    // The stream position, in milliseconds, of the first frame after the base.
    int32_t baseMs;
    // The length after which the stream loops, in milliseconds; 0 when not known.
    int64_t loopMs;
    uint64_t nowUs;
};

// The position heard at `nowUs`, in milliseconds, never before the base, and
// looped. With no server asked it is the frames mixed, less the last buffer
// and the output's delay, plus what has played of that buffer since it was
// mixed (no more than the buffer: an output that stops asking stops the
// position). With a server trusted it is the server's line run on to
// `nowUs`, never past that. Until the server is trusted the position stays
// at the base.
int32_t ComputeHeardPosition(const HeardFacts& facts);

// How many of a server's latest answers the line is fitted to, three seconds
// of them, and how many it takes to be believed: a second of them, as fewer
// scatter too widely to tell the line's slope. How the output takes its
// buffers, and so the slope, stays with the sound driver, through restarts
// of the stream and reopens of the device: where the slope is known, a few
// answers place the line.
constexpr int32_t QueueAnswersKept = 64;
constexpr int32_t TrustedAnswers = 20;
constexpr int32_t PlacingAnswers = 3;

// One of the server's answers about the queue it holds ahead of the output,
// with the mixer's facts when it came; frames count from the device's start.
struct QueueAnswer {
    uint64_t atUs;
    // The frames mixed less those queued: what had been heard then, had all
    // that was mixed been handed to the server.
    int64_t mostHeardFrames;
    // How far the mixer had gone past its last mix, no further than the
    // buffer, in frames.
    int64_t intoBufferFrames;
};

// What was heard when, from the latest answers. A mixed buffer is handed to
// the server as the output asks for it: at once when it asks in large
// pieces, bit by bit over the buffer's time when it asks in small ones. What
// has not yet been handed over is neither queued nor heard, so an answer
// counts it as heard, most so right after a mix; by the buffer's end it has
// all been handed over. So the answers, each run on with time to the latest,
// are fitted to a line against how far into its buffer the mixer was, and
// read at the buffer's end: they tell `heardFrames` at `atUs`.
struct HeardLine {
    QueueAnswer answers[QueueAnswersKept];
    int32_t count;
    int32_t next;
    // The queue of the answer before, and whether it had fallen by a
    // drain's step.
    uint64_t lastQueueUs;
    bool lastFell;
    int64_t heardFrames;
    uint64_t atUs;
    // The slope last fitted to enough answers, in frames heard a frame into
    // the buffer, once known.
    double slope;
    bool slopeKnown;
    // Set once the server has answered often enough to be believed; it stays
    // set until the line is started afresh.
    bool trusted;
    // When the line was last started afresh.
    uint64_t restartedUs;
};

// The server's answer, that `queueUs` microseconds stand queued at `nowUs`,
// when the mixer had mixed `mixedFrames` at `rate`, the last `bufferFrames`
// of them at `lastMixUs`.
struct QueueReport {
    uint64_t queueUs;
    uint64_t nowUs;
    uint64_t mixedFrames;
    uint64_t bufferFrames;
    uint64_t lastMixUs;
    int32_t rate;
};

// Adds the server's answer to the line. A new stream on an idle output may
// first be given a queue of a second or two, which then drains while the
// mixer waits with a buffer not yet handed over: answers that fall by a
// drain's step twice running start the line afresh, as does an answer that
// comes after a second without any.
void NoteQueueAnswer(HeardLine* line, const QueueReport& report);

// Starts the line afresh where the stream started again, or the device was
// opened again, at `nowUs`: the answers from before no longer hold, nor do
// those asked before then that come later, but the slope does.
void RestartHeardLine(HeardLine* line, uint64_t nowUs);

// When frame `frame`, counted as the line counts, will be heard.
uint64_t ReckonHeardTimeUs(const HeardLine& line, uint64_t frame, int32_t rate);

// A reading of a counter that runs at `frequency` a second, in microseconds.
// A gigahertz counter multiplied by a million whole would overflow after five
// hours, so the whole seconds and the rest are converted apart.
uint64_t ConvertCounterToMicroseconds(uint64_t counter, uint64_t frequency);
