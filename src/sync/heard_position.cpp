// The audible position, from a mixer's facts and a sound server's answers.
#include "sync/heard_position.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int64_t MicrosecondsPerSecond = 1000000;
constexpr int64_t MillisecondsPerSecond = 1000;
// A fall of the queue by more than this from one answer to the next is a
// drain's step if the answer before fell so too. A queue that the output
// tops up in large pieces falls by as much once between its top-ups, never
// twice running.
constexpr uint64_t DrainStepUs = 25000;
// Answers come some twenty times a second. When none came for this long the
// process or the server stood still, and the queue ran dry while nothing was
// mixed: what came before is on no line with what comes after.
constexpr uint64_t AnswerGapUs = 1000000;

int64_t ConvertUsToFrames(int64_t us, int64_t rate) {
    return us * rate / MicrosecondsPerSecond;
}

// The answer noted last; a blank one when the line holds none.
const QueueAnswer& ReadLatestAnswer(const HeardLine& line) {
    return line.answers[(line.next + QueueAnswersKept - 1) % QueueAnswersKept];
}

// The sums of a part of the kept answers.
struct AnswerSums {
    int32_t count;
    double x;
    double y;
};

// Fits the kept answers to a line against how far into its buffer the mixer
// was, and reads it at the buffer's end. What is not yet handed over falls as
// the mixer goes into its buffer, at most as fast as the buffer plays, so the
// slope is kept between that and none: a few answers that happen to scatter
// the other way do not tip the line. Too few answers to tell the slope take
// the one known, if any.
//
// The line is placed by the latest second of answers only: another client
// that changes the sink's latency, or a graph that changes its cycle, moves
// what is heard at once, and the line must follow within that second. The
// slope needs all the answers kept, so it is fitted within the latest second
// and within the answers before it apart, and a change between the two does
// not tip it.
void FitLine(HeardLine* line, int64_t bufferFrames, int32_t rate) {
    const QueueAnswer& latest = ReadLatestAnswer(*line);
    const int32_t placing = std::min(line->count, TrustedAnswers);
    double x[QueueAnswersKept];
    double y[QueueAnswersKept];
    bool recent[QueueAnswersKept];
    AnswerSums parts[2] = {};  // the answers before the latest second, and those in it
    for (int32_t back = 1; back <= line->count; ++back) {
        const int32_t i = (line->next + QueueAnswersKept - back) % QueueAnswersKept;
        const QueueAnswer& answer = line->answers[i];
        x[i] = static_cast<double>(answer.intoBufferFrames);
        // What the answer tells was heard by the latest answer's time.
        y[i] = static_cast<double>(
            answer.mostHeardFrames - latest.mostHeardFrames +
            ConvertUsToFrames(static_cast<int64_t>(latest.atUs - answer.atUs), rate));
        recent[i] = back <= placing;
        AnswerSums& part = parts[recent[i] ? 1 : 0];
        ++part.count;
        part.x += x[i];
        part.y += y[i];
    }
    double meanX[2] = {};
    double meanY[2] = {};
    for (int32_t k = 0; k < 2; ++k) {
        if (parts[k].count > 0) {
            meanX[k] = parts[k].x / parts[k].count;
            meanY[k] = parts[k].y / parts[k].count;
        }
    }
    double sxx = 0;
    double sxy = 0;
    for (int32_t i = 0; i < line->count; ++i) {
        const int32_t k = recent[i] ? 1 : 0;
        sxx += (x[i] - meanX[k]) * (x[i] - meanX[k]);
        sxy += (x[i] - meanX[k]) * (y[i] - meanY[k]);
    }
    double slope = sxx > 0 ? std::clamp(sxy / sxx, -1.0, 0.0) : 0.0;
    if (line->count >= TrustedAnswers) {
        line->slope = slope;
        line->slopeKnown = true;
    } else if (line->slopeKnown) {
        slope = line->slope;
    }
    const double atBufferEnd = meanY[1] + slope * (static_cast<double>(bufferFrames) - meanX[1]);
    line->heardFrames = latest.mostHeardFrames + std::llround(atBufferEnd);
    line->atUs = latest.atUs;
}

}  // namespace

int32_t ComputeHeardPosition(const HeardFacts& facts) {
    if (facts.queue == ServerQueue::NotTrusted || facts.rate <= 0) {
        return facts.baseMs;
    }
    const int64_t rate = facts.rate;
    const int64_t lastBuffer = static_cast<int64_t>(facts.lastBufferFrames);
    const int64_t played = std::min<int64_t>(
        ConvertUsToFrames(static_cast<int64_t>(facts.nowUs - facts.lastMixUs), rate), lastBuffer);
    int64_t heard =
        static_cast<int64_t>(facts.mixedFrames) - lastBuffer - facts.outputDelayFrames + played;
    if (facts.queue == ServerQueue::Trusted) {
        heard = std::min(
            heard, facts.lineFrames +
                       ConvertUsToFrames(static_cast<int64_t>(facts.nowUs - facts.lineAtUs), rate));
    }
    int64_t ms = facts.baseMs + std::max<int64_t>(heard, 0) * MillisecondsPerSecond / rate;
    if (facts.loopMs > 0) {
        ms %= facts.loopMs;
    }
    return static_cast<int32_t>(ms);
}

void NoteQueueAnswer(HeardLine* line, const QueueReport& report) {
    // An answer on its way as the stream started again tells of the queue
    // the stream before it had left.
    if (report.nowUs < line->restartedUs) {
        return;
    }
    const bool fell = line->lastQueueUs > report.queueUs + DrainStepUs;
    const bool afterGap =
        line->count > 0 && report.nowUs > ReadLatestAnswer(*line).atUs + AnswerGapUs;
    if ((fell && line->lastFell) || afterGap) {
        line->count = 0;
        line->next = 0;
    }
    line->lastQueueUs = report.queueUs;
    line->lastFell = fell;
    const int64_t rate = report.rate;
    const int64_t bufferFrames = static_cast<int64_t>(report.bufferFrames);
    // A mix after the answer was asked for is the one it came right after.
    const int64_t sinceMixUs =
        report.nowUs > report.lastMixUs ? static_cast<int64_t>(report.nowUs - report.lastMixUs) : 0;
    line->answers[line->next] =
        QueueAnswer{report.nowUs,
                    static_cast<int64_t>(report.mixedFrames) -
                        ConvertUsToFrames(static_cast<int64_t>(report.queueUs), rate),
                    std::min(ConvertUsToFrames(sinceMixUs, rate), bufferFrames)};
    line->next = (line->next + 1) % QueueAnswersKept;
    line->count = std::min(line->count + 1, QueueAnswersKept);
    FitLine(line, bufferFrames, report.rate);
    line->trusted =
        line->trusted || line->count >= (line->slopeKnown ? PlacingAnswers : TrustedAnswers);
}

void RestartHeardLine(HeardLine* line, uint64_t nowUs) {
    const double slope = line->slope;
    const bool slopeKnown = line->slopeKnown;
    *line = HeardLine{};
    line->slope = slope;
    line->slopeKnown = slopeKnown;
    line->restartedUs = nowUs;
}

uint64_t ReckonHeardTimeUs(const HeardLine& line, uint64_t frame, int32_t rate) {
    const int64_t ahead = static_cast<int64_t>(frame) - line.heardFrames;
    return line.atUs + static_cast<uint64_t>(ahead * MicrosecondsPerSecond / rate);
}

uint64_t ConvertCounterToMicroseconds(uint64_t counter, uint64_t frequency) {
    const uint64_t perSecond = MicrosecondsPerSecond;
    return counter / frequency * perSecond + counter % frequency * perSecond / frequency;
}
