// The audible position and the server's queue average, from reported facts.
#include "platform/heard_position.h"

#include <algorithm>

namespace {

constexpr int64_t MicrosecondsPerSecond = 1000000;
constexpr int64_t MillisecondsPerSecond = 1000;
// Answers before the average is believed.
constexpr int32_t TrustedAnswers = 3;
// An answer this much below the one before is a draining first queue.
constexpr int64_t DrainStepUs = 25000;

int64_t AverageMiddleHalf(const int64_t* values, int32_t count) {
    int64_t sorted[QueueAnswersKept];
    std::copy(values, values + count, sorted);
    std::sort(sorted, sorted + count);
    const int32_t first = count / 4;
    const int32_t last = count - count / 4;
    int64_t sum = 0;
    for (int32_t i = first; i < last; ++i) {
        sum += sorted[i];
    }
    return sum / (last - first);
}

}  // namespace

int32_t ComputeHeardPosition(const HeardFacts& facts) {
    if (facts.queue == ServerQueue::NotTrusted || facts.rate <= 0) {
        return facts.baseMs;
    }
    const int64_t rate = facts.rate;
    const int64_t lastBuffer = static_cast<int64_t>(facts.lastBufferFrames);
    const int64_t played = std::min<int64_t>(
        static_cast<int64_t>(facts.nowUs - facts.lastMixUs) * rate / MicrosecondsPerSecond,
        lastBuffer);
    const int64_t queued =
        facts.queue == ServerQueue::Trusted ? std::max<int64_t>(facts.queuedFrames, 0) : 0;
    const int64_t heard = static_cast<int64_t>(facts.mixedFrames) - lastBuffer - queued + played;
    int64_t ms = facts.baseMs + std::max<int64_t>(heard, 0) * MillisecondsPerSecond / rate;
    if (facts.loopMs > 0) {
        ms %= facts.loopMs;
    }
    return static_cast<int32_t>(ms);
}

// A sound server keeps a stream's queue topped up as it plays: the output
// asks for more as it renders, and the mixer's buffer is written piece by
// piece as it asks. So what the server reports, averaged over its blocks, is
// what stands queued ahead of each buffer as it is mixed.
void NoteQueueAnswer(QueueAverage* average, uint64_t queueUs, int32_t rate) {
    if (static_cast<int64_t>(average->lastAnswerUs) - static_cast<int64_t>(queueUs) > DrainStepUs) {
        average->count = 0;
        average->next = 0;
    }
    average->lastAnswerUs = queueUs;
    average->answers[average->next] = static_cast<int64_t>(queueUs) * rate / MicrosecondsPerSecond;
    average->next = (average->next + 1) % QueueAnswersKept;
    average->count = std::min(average->count + 1, QueueAnswersKept);
    average->meanFrames = AverageMiddleHalf(average->answers, average->count);
    average->trusted = average->trusted || average->count >= TrustedAnswers;
}

uint64_t ConvertCounterToMicroseconds(uint64_t counter, uint64_t frequency) {
    const uint64_t perSecond = MicrosecondsPerSecond;
    return counter / frequency * perSecond + counter % frequency * perSecond / frequency;
}
