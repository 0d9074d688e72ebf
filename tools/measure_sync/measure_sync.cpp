// pliv-measure-sync: records the screen and a sound server's sink monitor
// against one clock while the demo runs, and tells how far the pictures are
// from the sound. The picture's time comes from the background cross-fade
// seen on the screen, the sound's time from matching the recording against
// the soundtrack itself.
//   pliv-measure-sync --data DIR --seconds N --source NAME --label NAME [--span S]
//                     [--record-piece-ms MS] [--other-client-at S]
//                     [--calibrate [--source-queue-ms MS] | --skew MS [--other-skew MS]]
// --calibrate measures a source of its own, in step with the server's clock,
// instead of the demo: what it finds is the instrument's own skew, which
// --skew then takes off the demo's offsets. The skew depends on the
// recording's pieces, not on the sink's latency: the recorder dates what it
// reads by when the sink plays it.
// The recording is asked for in pieces of --record-piece-ms (10 by default)
// and the source keeps a queue of --source-queue-ms (20 by default). A
// PulseAudio sink runs at the shortest latency its clients ask for, so short
// pieces hold it there, under the demo's stream too; --record-piece-ms 100
// leaves the sink as a listener has it.
// --other-client-at plays a second client, a quiet tone at a latency of
// 15 ms, from S seconds into the run: the sink's latency changes under the
// demo, as when another program plays. The instrument's skew changes with
// the sink's latency, so a calibration with the other client tells the skew
// before it and with it, and --other-skew takes the second off the demo's
// offsets from the moment the client's stream was there.
// The last line is the run's summary:
//   NAME: offset mean X ms, sd Y ms, drift Z ms/10s, first 2 s W ms, first
//   picture V ms after the first sound
// (one line): the mean offset in the first 2 s after the first sound was
// heard, and when the first picture was on the screen, later than the first
// sound when positive.
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lib/screen_fade.h"
#include "lib/screen_grab.h"
#include "lib/sink_recorder.h"
#include "lib/track_match.h"
#include "measure_sync/other_client.h"
#include "measure_sync/sync_source.h"
#include "platform/platform.h"

namespace {

constexpr int32_t SoundRate = RecordRate;
// The screen's strips are grabbed often enough that the moment each frame
// appears is known to a few milliseconds.
constexpr int32_t GrabIntervalUs = 4000;
// Sound is matched in pieces of this many frames, four a second.
constexpr int32_t MatchFrames = 8192;
constexpr int32_t MatchStep = SoundRate / 4;
constexpr int32_t Decimation = 8;
constexpr int32_t SearchFrames = SoundRate * 3 / 10;  // ±300 ms around the picture's time
// A piece quieter than this mean square (of 16-bit samples) is too quiet to
// match, and a match is taken only when it correlates at least this well.
constexpr double LeastPieceEnergy = 100.0;
constexpr double LeastMatchScore = 0.8;
// A step of the recording's timeline: the earliest stamps of the quarter
// second after a read differ from those before it by more than this. Reads
// come a hundred a second, and at least one in a quarter second is on time.
constexpr size_t StepReads = 25;
constexpr double StepSeconds = 0.020;
// The seconds the instrument's own source takes to settle after it starts,
// left out of its figures.
constexpr double SourceSettleSeconds = 3;
// The most a stretch of stamps may run off the sound's nominal rate and still
// be a sound clock (real cards are within a tenth of this).
constexpr double MaxRateError = 0.01;
// A grab dates the picture at a piece of the recording when it came within
// this of the piece's middle.
constexpr double GrabNearSeconds = 0.05;
// The fewest grabs showing a fade, and the fewest offsets, that make figures.
constexpr size_t LeastSamples = 10;
// The seconds after the other client came that a calibration leaves out of
// its skew with the client: while the sink takes on its new latency, what is
// seen is not the instrument's doing.
constexpr double OtherSettleSeconds = 3;
// The opening stretch whose offset is told apart: where a start-up shows.
constexpr double OpeningSeconds = 2;
// A recorded sample louder than this (of 16 bits, 40 dB below full scale)
// is the demo's sound.
constexpr float LeastSoundLevel = 328;
constexpr double MsPerSecond = 1000;

struct Options {
    std::string data;
    std::string source;
    std::string label = "server";
    double seconds = 20;
    double span = 10;  // seconds of each line of figures
    bool calibrate = false;
    double skewMs = 0;
    double otherSkewMs = 0;
    bool otherSkewGiven = false;
    int32_t recordPieceMs = 10;
    int32_t sourceQueueMs = 20;
    double otherClientAt = -1;  // seconds into the run; negative: none
};

// A length in milliseconds from 1 to 1000, for `name`.
int32_t ParseMilliseconds(const std::string& name, const std::string& value) {
    char* end = nullptr;
    const long ms = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || ms < 1 || ms > 1000) {
        ExitFatally(1, "%s: %s takes milliseconds from 1 to 1000", ProgramName, name.c_str());
    }
    return static_cast<int32_t>(ms);
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--calibrate") {
            options.calibrate = true;
            continue;
        }
        if (i + 1 >= argc) {
            ExitFatally(1, "%s: %s needs a value", ProgramName, name.c_str());
        }
        const std::string value = argv[++i];
        if (name == "--data") {
            options.data = value;
        } else if (name == "--source") {
            options.source = value;
        } else if (name == "--label") {
            options.label = value;
        } else if (name == "--span") {
            options.span = std::atof(value.c_str());
            if (!(options.span >= 0.5)) {
                ExitFatally(1, "%s: --span takes a time of at least 0.5 s", ProgramName);
            }
        } else if (name == "--record-piece-ms") {
            options.recordPieceMs = ParseMilliseconds(name, value);
        } else if (name == "--source-queue-ms") {
            options.sourceQueueMs = ParseMilliseconds(name, value);
        } else if (name == "--skew" || name == "--other-skew") {
            char* end = nullptr;
            const double skew = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(std::fabs(skew) < 1000)) {
                ExitFatally(1, "%s: %s takes milliseconds, less than 1000 either way", ProgramName,
                            name.c_str());
            }
            if (name == "--skew") {
                options.skewMs = skew;
            } else {
                options.otherSkewMs = skew;
                options.otherSkewGiven = true;
            }
        } else if (name == "--other-client-at") {
            options.otherClientAt = std::atof(value.c_str());
            if (!(options.otherClientAt >= 0)) {
                ExitFatally(1, "%s: --other-client-at takes a time from 0 s", ProgramName);
            }
        } else if (name == "--seconds") {
            options.seconds = std::atof(value.c_str());
            if (!(options.seconds >= 2 && options.seconds <= 36000)) {
                ExitFatally(1, "%s: --seconds takes a time from 2 to 36000", ProgramName);
            }
        } else {
            ExitFatally(1, "%s: unknown argument %s", ProgramName, name.c_str());
        }
    }
    if (options.data.empty() || options.source.empty()) {
        ExitFatally(
            1, "%s: usage: pliv-measure-sync --data DIR --seconds N --source NAME --label NAME",
            ProgramName);
    }
    return options;
}

// ---- The sound ----

// The track position best matching `piece` among the starts given.
int64_t BestMatch(const float* piece, const std::vector<float>& track, int64_t from, int64_t to,
                  int32_t step, int32_t stride, double* score) {
    int64_t best = from;
    *score = -2;
    for (int64_t start = from; start <= to; start += step) {
        const double value = CorrelateWithTrack(piece, MatchFrames, track, start, stride);
        if (value > *score) {
            *score = value;
            best = start;
        }
    }
    return best;
}

struct SoundMatch {
    double recorded;  // frame of the recording
    double track;     // frame of the soundtrack played there
};

// Where in the soundtrack each quarter second of the recording is. The soundtrack
// repeats its bars, so each piece is searched for only near where the
// picture says the music should be (the background cycle divides the
// soundtrack's length, so any lap of it will do), coarsely and then to the
// frame.
std::vector<SoundMatch> MatchRecording(const std::vector<float>& recorded,
                                       const std::vector<float>& track,
                                       const std::vector<double>& expectedMs) {
    std::vector<SoundMatch> matches;
    const int64_t size = static_cast<int64_t>(recorded.size());
    const int64_t laps = static_cast<int64_t>(track.size()) * 1000 / SoundRate / FadeCycleMs;
    for (int64_t at = 0; at + MatchFrames <= size; at += MatchStep) {
        const double expected = expectedMs[static_cast<size_t>(at / MatchStep)];
        if (expected < 0) {
            continue;
        }
        const float* piece = recorded.data() + at;
        double energy = 0;
        for (int32_t i = 0; i < MatchFrames; ++i) {
            energy += piece[i] * piece[i];
        }
        if (energy / MatchFrames < LeastPieceEnergy) {
            continue;
        }
        double best = -2;
        int64_t place = 0;
        for (int64_t lap = 0; lap < std::max<int64_t>(laps, 1); ++lap) {
            const int64_t centre =
                static_cast<int64_t>((expected + lap * double(FadeCycleMs)) * SoundRate / 1000);
            double score = 0;
            const int64_t found = BestMatch(piece, track, centre - SearchFrames,
                                            centre + SearchFrames, Decimation, Decimation, &score);
            if (score > best) {
                best = score;
                place = found;
            }
        }
        place = BestMatch(piece, track, place - Decimation, place + Decimation, 1, 1, &best);
        if (best >= LeastMatchScore) {
            matches.push_back({static_cast<double>(at), static_cast<double>(place)});
        }
    }
    return matches;
}

// ---- Figures ----

struct Fit {
    double intercept;
    double slope;
};

Fit FitLine(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = x.size();
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    const double slope = sxx > 0 ? sxy / sxx : 0;
    return {my - slope * mx, slope};
}

// The fitting of the recording's clock: reads more than this above the line
// are late, and the line is fitted again at most this many times.
constexpr double OnTimeSeconds = 0.0005;
constexpr int ClockFitRounds = 8;

// The recording's frames against the system clock. A read that comes late
// (the recorder waited for the processor, or a newly started sink delivered
// a big block) stamps its frames late, never early: the line is fitted again
// and again to the reads at or below it, down to the earliest ones.
Fit FitCaptureClock(const std::vector<double>& x, const std::vector<double>& y) {
    Fit fit = FitLine(x, y);
    for (int round = 0; round < ClockFitRounds; ++round) {
        std::vector<double> keptX, keptY;
        for (size_t i = 0; i < x.size(); ++i) {
            if (y[i] - (fit.intercept + fit.slope * x[i]) < OnTimeSeconds) {
                keptX.push_back(x[i]);
                keptY.push_back(y[i]);
            }
        }
        if (keptX.size() < x.size() / 2) {
            break;
        }
        fit = FitLine(keptX, keptY);
    }
    return fit;
}

// The recording's clock: at the sink's nominal rate, placed afresh by the
// reads after each step of the recording against the sink's play.
struct ClockPiece {
    double fromFrame;  // the recording's first frame the piece dates
    double intercept;  // the time of the recording's frame 0, by this piece
};

struct RecordingClock {
    std::vector<ClockPiece> pieces;  // in the recording's order; none when not found
    size_t steps;
    // The longest piece's length and the pace its reads kept by themselves.
    double steadySeconds;
    double stampsPpm;
};

// When the recording's frame `frame` was played.
double DateRecordedFrame(const RecordingClock& clock, double frame) {
    const ClockPiece* holding = &clock.pieces.front();
    for (const ClockPiece& piece : clock.pieces) {
        if (piece.fromFrame <= frame) {
            holding = &piece;
        }
    }
    return holding->intercept + frame / SoundRate;
}

// The recording's frame played at `at`; where a step let the recording hold
// a stretch of time twice, the later frame.
double FindRecordedFrame(const RecordingClock& clock, double at) {
    for (size_t k = clock.pieces.size(); k-- > 0;) {
        const double frame = (at - clock.pieces[k].intercept) * SoundRate;
        if (k == 0 || frame >= clock.pieces[k].fromFrame) {
            return frame;
        }
    }
    return 0;
}

// The recording steps against the sink's play where the server changes the
// sink's latency: PulseAudio renders again what it had rendered ahead, and
// the monitor hands that stretch over twice. A step shows as a jump of the
// earliest stamps, which a read's lateness cannot hide. Each stretch between
// steps that runs at a sound clock's pace is placed by the median of its
// stamps; a stretch too short to tell, or running at no sound clock's pace
// (a sink being set up), takes the place of the stretch before it, or of
// the first one after. The clock runs at the sink's nominal rate: a null
// sink plays by the system's clock.
RecordingClock FitRecordingClock(const Recording& recording) {
    RecordingClock clock{{}, 0, 0, 0};
    const size_t n = recording.reads.size();
    std::vector<double> counts(n), times(n), residual(n);
    for (size_t i = 0; i < n; ++i) {
        counts[i] = recording.reads[i].frames;
        times[i] = recording.reads[i].at;
        residual[i] = times[i] - counts[i] / SoundRate;
    }
    auto earliest = [&](size_t from, size_t to) {
        double least = residual[from];
        for (size_t i = from; i < to; ++i) {
            least = std::min(least, residual[i]);
        }
        return least;
    };
    std::vector<size_t> starts{0};
    for (size_t i = StepReads; i + StepReads <= n; ++i) {
        const double step = earliest(i, i + StepReads) - earliest(i - StepReads, i);
        if (std::fabs(step) > StepSeconds && i - starts.back() >= StepReads) {
            starts.push_back(i);
        }
    }
    clock.steps = starts.size() - 1;
    starts.push_back(n);
    std::vector<bool> placed;
    size_t longest = 0;
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        const size_t from = starts[k], to = starts[k + 1];
        ClockPiece piece{k == 0 ? -HUGE_VAL : counts[from], 0};
        bool paced = false;
        if (to - from >= StepReads) {
            const Fit fit =
                FitCaptureClock(std::vector<double>(counts.begin() + from, counts.begin() + to),
                                std::vector<double>(times.begin() + from, times.begin() + to));
            paced = std::fabs(fit.slope * SoundRate - 1) <= MaxRateError;
            if (paced && to - from > longest) {
                longest = to - from;
                clock.stampsPpm = (1 / (fit.slope * SoundRate) - 1) * 1e6;
            }
        }
        if (paced) {
            std::vector<double> stamps(residual.begin() + from, residual.begin() + to);
            std::nth_element(stamps.begin(), stamps.begin() + stamps.size() / 2, stamps.end());
            piece.intercept = stamps[stamps.size() / 2];
        }
        clock.pieces.push_back(piece);
        placed.push_back(paced);
    }
    clock.steadySeconds = static_cast<double>(longest) / RecordReadsPerSecond;
    const auto first = std::find(placed.begin(), placed.end(), true);
    if (first == placed.end()) {
        clock.pieces.clear();
        return clock;
    }
    double intercept = clock.pieces[first - placed.begin()].intercept;
    for (size_t k = 0; k < clock.pieces.size(); ++k) {
        if (placed[k]) {
            intercept = clock.pieces[k].intercept;
        } else {
            clock.pieces[k].intercept = intercept;
        }
    }
    return clock;
}

void MeanAndSpread(const std::vector<double>& values, double* mean, double* sd) {
    double sum = 0;
    for (const double v : values) {
        sum += v;
    }
    *mean = sum / values.size();
    double squares = 0;
    for (const double v : values) {
        squares += (v - *mean) * (v - *mean);
    }
    *sd = values.size() > 1 ? std::sqrt(squares / (values.size() - 1)) : 0;
}

// ---- The run ----

// The recorder of the sink's monitor, the instrument's own source when
// calibrating, and the other client when asked for, each on a thread of its
// own.
struct Recorders {
    SinkRecorder recorder;
    SyncSource source;
    std::thread sourceThread;
    OtherClient other;
    std::thread otherThread;
};

// Starts the recorder, tells a script waiting to start the demo that the
// recording runs, starts the source when calibrating, and readies the other
// client.
void StartRecorders(const Options& options, const std::vector<float>& track, Recorders* recorders) {
    SinkRecorder& recorder = recorders->recorder;
    recorder.source = options.source;
    recorder.client = ProgramName;
    recorder.pieceMs = options.recordPieceMs;
    recorder.clock = ReadSeconds;
    StartSinkRecorder(&recorder);
    std::printf("%s: recording\n", options.label.c_str());
    std::fflush(stdout);
    if (options.calibrate) {
        recorders->source.queueMs = static_cast<uint32_t>(options.sourceQueueMs);
        recorders->sourceThread =
            std::thread(RunSyncSource, std::cref(track), SoundRate, &recorders->source);
    }
    if (options.otherClientAt >= 0) {
        recorders->other.clock = ReadSeconds;
        recorders->other.startAt = ReadSeconds() + options.otherClientAt;
        recorders->otherThread = std::thread(RunOtherClient, &recorders->other);
    }
}

// Stops the threads and waits for them; the failure of any ends the run.
Recording StopRecorders(const Options& options, Recorders* recorders) {
    Recording recording = StopSinkRecorder(&recorders->recorder);
    if (options.otherClientAt >= 0) {
        recorders->other.stop.store(true);
        recorders->otherThread.join();
        if (!recorders->other.failure.empty()) {
            ExitFatally(1, "%s: %s", ProgramName, recorders->other.failure.c_str());
        }
    }
    if (options.calibrate) {
        recorders->source.stop.store(true);
        recorders->sourceThread.join();
        if (!recorders->source.failure.empty()) {
            ExitFatally(1, "%s: %s", ProgramName, recorders->source.failure.c_str());
        }
    }
    if (!recorders->recorder.failure.empty()) {
        ExitFatally(1, "%s: %s", ProgramName, recorders->recorder.failure.c_str());
    }
    return recording;
}

// What the picture showed at the middle of each piece of the recording, by
// the recording's clock; -1 where no grab came near that moment.
std::vector<double> ReadExpectedPictures(const std::vector<PictureSample>& pictures,
                                         const RecordingClock& clock, size_t recordedFrames) {
    std::vector<double> expectedMs(recordedFrames / MatchStep + 1, -1);
    size_t p = 0;
    for (size_t piece = 0; piece < expectedMs.size(); ++piece) {
        const double moment = DateRecordedFrame(clock, piece * double(MatchStep) + MatchFrames / 2);
        while (p + 1 < pictures.size() && pictures[p + 1].at <= moment) {
            ++p;
        }
        if (std::fabs(pictures[p].at - moment) < GrabNearSeconds) {
            expectedMs[piece] = pictures[p].pictureMs;
        }
    }
    return expectedMs;
}

// Picture time minus sound time, in milliseconds less the instrument's skew,
// at the seconds after the start that each offset was seen.
struct Offsets {
    std::vector<double> times;
    std::vector<double> offsets;
};

// The offset at every grab inside the stretch of the recording that matched
// the soundtrack, taken across the background cycle to the nearest lap.
Offsets MeasureOffsets(const std::vector<PictureSample>& pictures,
                       const std::vector<SoundMatch>& matches, const RecordingClock& clock,
                       double start, double skewMs, double otherFrom, double otherSkewMs) {
    Offsets seen;
    size_t m = 0;
    for (const PictureSample& sample : pictures) {
        const double frame = FindRecordedFrame(clock, sample.at);
        if (frame < matches.front().recorded || frame > matches.back().recorded + SoundRate) {
            continue;
        }
        while (m + 1 < matches.size() && matches[m + 1].recorded <= frame) {
            ++m;
        }
        const double soundMs =
            (matches[m].track + (frame - matches[m].recorded)) * MsPerSecond / SoundRate;
        seen.times.push_back(sample.at - start);
        seen.offsets.push_back(WrapFadeDifference(sample.pictureMs - soundMs) -
                               (sample.at >= otherFrom ? otherSkewMs : skewMs));
    }
    return seen;
}

// Leaves out the source's first seconds: while its stream settles, what is
// seen is not the instrument's doing.
void DropSettlingOffsets(Offsets* seen) {
    std::vector<double>& times = seen->times;
    const double settled = times.empty() ? 0 : times.front() + SourceSettleSeconds;
    size_t kept = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        if (times[i] >= settled) {
            times[kept] = times[i];
            seen->offsets[kept] = seen->offsets[i];
            ++kept;
        }
    }
    times.resize(kept);
    seen->offsets.resize(kept);
}

// One line a span of `span` seconds: the mean offset and its spread.
void PrintSpanFigures(const std::string& label, double span, const Offsets& seen) {
    const std::vector<double>& times = seen.times;
    for (double from = times.front(); from < times.back(); from += span) {
        std::vector<double> inSpan;
        for (size_t i = 0; i < times.size(); ++i) {
            if (times[i] >= from && times[i] < from + span) {
                inSpan.push_back(seen.offsets[i]);
            }
        }
        if (inSpan.size() < 2) {
            continue;
        }
        double mean = 0, sd = 0;
        MeanAndSpread(inSpan, &mean, &sd);
        std::printf("%s: %7.1f s  offset %+7.1f ms  sd %5.1f ms\n", label.c_str(),
                    from - times.front(), mean, sd);
    }
}

// How the run began: when the first sound was heard and when the first
// picture was on the screen, in seconds after the start, and the mean offset
// over the opening seconds after that sound.
struct Opening {
    double soundAt;
    double pictureAt;
    double offsetMs;
};

// The first sound is dated by the recording's clock less the instrument's
// skew (which the recording's stamps carry); the first picture appeared
// between the last grab without one and the first with one.
Opening MeasureOpening(const std::vector<PictureSample>& grabs, const Recording& recording,
                       const RecordingClock& clock, double start, double skewMs,
                       const Offsets& seen) {
    Opening opening{NAN, NAN, NAN};
    const auto loud =
        std::find_if(recording.samples.begin(), recording.samples.end(),
                     [](float sample) { return std::fabs(sample) >= LeastSoundLevel; });
    if (loud != recording.samples.end()) {
        const double stamped =
            DateRecordedFrame(clock, static_cast<double>(loud - recording.samples.begin()));
        opening.soundAt = stamped - skewMs / MsPerSecond - start;
    }
    const auto shown = std::find_if(grabs.begin(), grabs.end(),
                                    [](const PictureSample& grab) { return grab.pictureMs >= 0; });
    if (shown != grabs.end()) {
        const double before = shown == grabs.begin() ? shown->at : (shown - 1)->at;
        opening.pictureAt = (before + shown->at) / 2 - start;
    }
    std::vector<double> first;
    for (size_t i = 0; i < seen.times.size(); ++i) {
        if (seen.times[i] >= opening.soundAt && seen.times[i] < opening.soundAt + OpeningSeconds) {
            first.push_back(seen.offsets[i]);
        }
    }
    if (!first.empty()) {
        double sd = 0;
        MeanAndSpread(first, &opening.offsetMs, &sd);
    }
    return opening;
}

// The instrument's skew before the other client came, and with it once the
// sink has settled, from a calibration's offsets.
void PrintSkews(const std::string& label, double otherFrom, const Offsets& seen) {
    std::vector<double> before, with;
    for (size_t i = 0; i < seen.times.size(); ++i) {
        if (seen.times[i] < otherFrom) {
            before.push_back(seen.offsets[i]);
        } else if (seen.times[i] >= otherFrom + OtherSettleSeconds) {
            with.push_back(seen.offsets[i]);
        }
    }
    double beforeMs = NAN, withMs = NAN, sd = 0;
    if (!before.empty()) {
        MeanAndSpread(before, &beforeMs, &sd);
    }
    if (!with.empty()) {
        MeanAndSpread(with, &withMs, &sd);
    }
    std::printf("%s: skew before the other client %.1f ms, with it %.1f ms\n", label.c_str(),
                beforeMs, withMs);
}

// Prints the figures: the recording's clock, the spans, how the run began,
// and last the summary, which the script reads.
void PrintSummary(const Options& options, const RecordingClock& clock, double otherFrom,
                  const Opening& opening, const Offsets& seen) {
    const char* label = options.label.c_str();
    std::printf(
        "%s: the recording stepped %zu times against the sink's play; its clock is placed "
        "afresh after each step, the longest stretch %.1f s, whose stamps ran at %+.0f ppm "
        "against the system's clock\n",
        label, clock.steps, clock.steadySeconds, clock.stampsPpm);
    if (options.skewMs != 0) {
        std::printf("%s: offsets less the instrument's own skew of %+.1f ms\n", label,
                    options.skewMs);
    }
    if (otherFrom >= 0) {
        std::printf("%s: another client played into the sink from %.2f s", label, otherFrom);
        if (options.otherSkewGiven) {
            std::printf("; offsets since less %+.1f ms", options.otherSkewMs);
        }
        std::printf("\n");
    }
    if (options.calibrate && otherFrom >= 0) {
        PrintSkews(options.label, otherFrom, seen);
    }
    const std::vector<double>& times = seen.times;
    std::printf("%s: picture and sound seen from %.2f s to %.2f s\n", label, times.front(),
                times.back());
    PrintSpanFigures(options.label, options.span, seen);
    std::printf("%s: first sound heard at %.3f s, first picture shown at %.3f s\n", label,
                opening.soundAt, opening.pictureAt);
    double mean = 0, sd = 0;
    MeanAndSpread(seen.offsets, &mean, &sd);
    const Fit drift = FitLine(times, seen.offsets);
    std::printf(
        "%s: offset mean %.1f ms, sd %.1f ms, drift %.2f ms/10s, first %.0f s %.1f ms, first "
        "picture %.1f ms after the first sound\n",
        label, mean, sd, drift.slope * 10, OpeningSeconds, opening.offsetMs,
        (opening.pictureAt - opening.soundAt) * MsPerSecond);
}

}  // namespace

int main(int argc, char** argv) {
    ProgramName = "pliv-measure-sync";
    const Options options = ParseOptions(argc, argv);
    EnterDataFolder(options.data);
    PrepareFadeReading();
    const std::vector<float> track = DecodeSoundtrack(MatchFrames);
    Display* display = OpenScreen();

    Recorders recorders;
    StartRecorders(options, track, &recorders);
    const double start = ReadSeconds();
    const std::vector<PictureSample> grabs =
        WatchPictures(display, ReadSeconds, start + options.seconds, GrabIntervalUs);
    const Recording recording = StopRecorders(options, &recorders);
    XCloseDisplay(display);
    std::vector<PictureSample> pictures = grabs;
    std::erase_if(pictures, [](const PictureSample& sample) { return sample.pictureMs < 0; });
    if (pictures.size() < LeastSamples) {
        ExitFatally(1, "%s: the screen never showed the demo's cross-fade", ProgramName);
    }

    const RecordingClock clock = FitRecordingClock(recording);
    if (clock.pieces.empty()) {
        ExitFatally(1, "%s: the recording's stamps never ran at a sound clock's pace", ProgramName);
    }
    const std::vector<double> expectedMs =
        ReadExpectedPictures(pictures, clock, recording.samples.size());
    const std::vector<SoundMatch> matches = MatchRecording(recording.samples, track, expectedMs);
    if (matches.empty()) {
        ExitFatally(1, "%s: the recording never matched the soundtrack", ProgramName);
    }
    const double otherAt = recorders.other.connectedAt.load();
    Offsets seen = MeasureOffsets(pictures, matches, clock, start, options.skewMs,
                                  otherAt >= 0 && options.otherSkewGiven ? otherAt : HUGE_VAL,
                                  options.otherSkewMs);
    if (options.calibrate) {
        DropSettlingOffsets(&seen);
    }
    if (seen.offsets.size() < LeastSamples) {
        ExitFatally(1, "%s: too few moments with both picture and sound", ProgramName);
    }
    PrintSummary(options, clock, otherAt >= 0 ? otherAt - start : -1,
                 MeasureOpening(grabs, recording, clock, start, options.skewMs, seen), seen);
    return 0;
}
