// pliv-measure-sync: records the screen and a sound server's sink monitor
// against one clock while the demo runs, and tells how far the pictures are
// from the sound. The picture's time comes from the background cross-fade
// seen on the screen, the sound's time from matching the recording against
// the soundtrack itself.
//   pliv-measure-sync --data DIR --seconds N --source NAME --label NAME [--span S]
//                     [--record-piece-ms MS] [--calibrate [--source-queue-ms MS] | --skew MS]
// --calibrate measures a source of its own, in step with the server's clock,
// instead of the demo: what it finds is the instrument's own skew, which
// --skew then takes off the demo's offsets.
// The recording is asked for in pieces of --record-piece-ms (10 by default)
// and the source keeps a queue of --source-queue-ms (20 by default): short,
// so that the stamps are tight. A PulseAudio sink then runs at the latency of
// those pieces, not at the one it has for the demo alone, and the demo's
// stream with it; --record-piece-ms 100 --source-queue-ms 150 (the demo's
// queue) leave the sink as a listener has it, at the price of looser stamps.
// A monitor holds the sound as the sink renders it, ahead of when it is heard
// by up to the sink's latency: the source's queue keeps that latency, and so
// that lead, the same in both passes.
#include <X11/Xlib.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assets/data_set.h"
#include "compositing/background.h"
#include "lib/screen_fade.h"
#include "lib/track_match.h"
#include "measure_sync/sync_source.h"

namespace {

constexpr int32_t SoundRate = 44100;
// The recorder reads the sound a hundredth of a second at a time.
constexpr int32_t ReadsPerSecond = 100;
constexpr int32_t ReadFrames = SoundRate / ReadsPerSecond;
// The screen's strips are grabbed often enough that the moment each frame
// appears is known to a few milliseconds.
constexpr int32_t GrabIntervalUs = 4000;
constexpr uint32_t CycleMs = BackgroundPeriod * BackgroundCount;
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
// The opening stretch whose offset is told apart: where a start-up shows.
constexpr double OpeningSeconds = 2;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "pliv-measure-sync: %s\n", message.c_str());
    std::exit(1);
}

struct Options {
    std::string data;
    std::string source;
    std::string label = "server";
    double seconds = 20;
    double span = 10;  // seconds of each line of figures
    bool calibrate = false;
    double skewMs = 0;
    int32_t recordPieceMs = 10;
    int32_t sourceQueueMs = 20;
};

// A length in milliseconds from 1 to 1000, for `name`.
int32_t ParseMilliseconds(const std::string& name, const std::string& value) {
    char* end = nullptr;
    const long ms = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || ms < 1 || ms > 1000) {
        Fail(name + " takes milliseconds from 1 to 1000");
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
            Fail(name + " needs a value");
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
                Fail("--span takes a time of at least 0.5 s");
            }
        } else if (name == "--record-piece-ms") {
            options.recordPieceMs = ParseMilliseconds(name, value);
        } else if (name == "--source-queue-ms") {
            options.sourceQueueMs = ParseMilliseconds(name, value);
        } else if (name == "--skew") {
            char* end = nullptr;
            options.skewMs = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(std::fabs(options.skewMs) < 1000)) {
                Fail("--skew takes milliseconds, less than 1000 either way");
            }
        } else if (name == "--seconds") {
            options.seconds = std::atof(value.c_str());
            if (!(options.seconds >= 2 && options.seconds <= 36000)) {
                Fail("--seconds takes a time from 2 to 36000");
            }
        } else {
            Fail("unknown argument " + name);
        }
    }
    if (options.data.empty() || options.source.empty()) {
        Fail("usage: pliv-measure-sync --data DIR --seconds N --source NAME --label NAME");
    }
    return options;
}

// ---- The sound ----

struct SoundRecording {
    std::mutex lock;
    std::vector<float> samples;  // mono
    // Frames recorded so far against the time the last of them was captured.
    std::vector<double> countAt;
    std::vector<double> timeAt;
    std::atomic<bool> stop{false};
    std::string failure;
};

void RecordSound(const std::string& source, int32_t pieceMs, SoundRecording* recording) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(SoundRate), 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(SoundRate / 1000 * pieceMs * 4);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "pliv-measure-sync", PA_STREAM_RECORD,
                                      source.c_str(), "sync", &spec, nullptr, &attr, &error);
    if (stream == nullptr) {
        std::lock_guard<std::mutex> guard(recording->lock);
        recording->failure = std::string("can't record \"") + source + "\": " + pa_strerror(error);
        return;
    }
    int16_t buffer[ReadFrames * 2];
    double frames = 0;
    while (!recording->stop.load()) {
        if (pa_simple_read(stream, buffer, sizeof buffer, &error) < 0) {
            std::lock_guard<std::mutex> guard(recording->lock);
            recording->failure = std::string("recording failed: ") + pa_strerror(error);
            break;
        }
        const double now = ReadSeconds();
        const pa_usec_t latency = pa_simple_get_latency(stream, &error);
        frames += ReadFrames;
        std::lock_guard<std::mutex> guard(recording->lock);
        for (int32_t i = 0; i < ReadFrames; ++i) {
            recording->samples.push_back((buffer[2 * i] + buffer[2 * i + 1]) * 0.5f);
        }
        recording->countAt.push_back(frames);
        recording->timeAt.push_back(now - latency * 1e-6);
    }
    pa_simple_free(stream);
}

std::vector<float> DecodeSoundtrack(const std::string& path) {
    std::vector<float> samples;
    if (!DecodeMonoSoundtrack(path.c_str(), &samples)) {
        Fail("can't decode \"" + path + "\"");
    }
    if (samples.size() < MatchFrames * 4) {
        Fail("\"" + path + "\" is too short to match against");
    }
    return samples;
}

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
    const int64_t laps = static_cast<int64_t>(track.size()) * 1000 / SoundRate / CycleMs;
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
                static_cast<int64_t>((expected + lap * double(CycleMs)) * SoundRate / 1000);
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

// ---- The picture ----

struct PictureSample {
    double time;     // seconds, on the monotonic clock
    double picture;  // ms within the background cycle
};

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

// The stamps of the recording step where the server changes the latency it
// reports for the monitor: on PulseAudio they move by hundreds of
// milliseconds as the demo's stream starts and the sink takes on a new
// latency, though no frame is lost. A step shows as a jump of the earliest
// stamps, which a read's lateness cannot hide. The recording's clock is the
// line fitted to the longest stretch between steps that runs at a sound
// clock's pace, and it holds for every frame.
Fit FitRecordingClock(const SoundRecording& recording, size_t* steps, double* steadySeconds) {
    const std::vector<double>& counts = recording.countAt;
    const std::vector<double>& times = recording.timeAt;
    const size_t n = counts.size();
    std::vector<double> residual(n);
    for (size_t i = 0; i < n; ++i) {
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
    *steps = starts.size() - 1;
    starts.push_back(n);
    Fit best{0, 0};
    size_t bestReads = 0;
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        const size_t from = starts[k], to = starts[k + 1];
        if (to - from <= bestReads || to - from < StepReads) {
            continue;
        }
        const Fit fit =
            FitCaptureClock(std::vector<double>(counts.begin() + from, counts.begin() + to),
                            std::vector<double>(times.begin() + from, times.begin() + to));
        // While a sink is being set up its stamps may run at any pace; no
        // sound clock is that far off.
        if (std::fabs(fit.slope * SoundRate - 1) <= MaxRateError) {
            best = fit;
            bestReads = to - from;
        }
    }
    *steadySeconds = static_cast<double>(bestReads) / ReadsPerSecond;
    return best;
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

void EnterDataFolder(const std::string& folder) {
    if (chdir(folder.c_str()) != 0) {
        Fail("can't enter \"" + folder + "\": " + std::strerror(errno));
    }
}

// Opens the X display that DISPLAY names, whose screen the demo fills.
Display* OpenScreen() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        Fail("can't open the display");
    }
    return display;
}

// The recorder of the sink's monitor and, when calibrating, the instrument's
// own source, each on a thread of its own.
struct Recorders {
    SoundRecording recording;
    std::thread recorder;
    SyncSource source;
    std::thread sourceThread;
};

// Starts the recorder, tells a script waiting to start the demo that the
// recording runs, and starts the source when calibrating.
void StartRecorders(const Options& options, const std::vector<float>& track, Recorders* recorders) {
    recorders->recorder =
        std::thread(RecordSound, options.source, options.recordPieceMs, &recorders->recording);
    std::printf("%s: recording\n", options.label.c_str());
    std::fflush(stdout);
    if (options.calibrate) {
        recorders->source.queueMs = static_cast<uint32_t>(options.sourceQueueMs);
        recorders->sourceThread =
            std::thread(RunSyncSource, std::cref(track), SoundRate, &recorders->source);
    }
}

// Stops both threads and waits for them; the source's failure ends the run.
void StopRecorders(const Options& options, Recorders* recorders) {
    recorders->recording.stop.store(true);
    recorders->recorder.join();
    if (options.calibrate) {
        recorders->source.stop.store(true);
        recorders->sourceThread.join();
        if (!recorders->source.failure.empty()) {
            Fail(recorders->source.failure);
        }
    }
}

// Grabs the screen every few milliseconds until `seconds` after `start`, and
// keeps the moments at which a grab shows a fade, with the fade's time.
std::vector<PictureSample> WatchPictures(Display* display, double start, double seconds) {
    std::vector<PictureSample> pictures;
    std::vector<uint32_t> grab(GrabPixelCount);
    std::vector<uint32_t> previous;
    double previousTime = -1;
    while (ReadSeconds() - start < seconds) {
        const double before = ReadSeconds();
        if (!GrabStrips(display, &grab)) {
            Fail("can't read the screen at 32 bits a pixel");
        }
        const double moment = (before + ReadSeconds()) / 2;
        const double picture = grab == previous ? previousTime : ReadFadeTime(grab);
        previous = grab;
        previousTime = picture;
        if (picture >= 0) {
            pictures.push_back({moment, picture});
        }
        usleep(GrabIntervalUs);
    }
    return pictures;
}

// What the picture showed at the middle of each piece of the recording, by
// the recording's clock; -1 where no grab came near that moment.
std::vector<double> ReadExpectedPictures(const std::vector<PictureSample>& pictures,
                                         const Fit& captured, size_t recordedFrames) {
    std::vector<double> expectedMs(recordedFrames / MatchStep + 1, -1);
    size_t p = 0;
    for (size_t piece = 0; piece < expectedMs.size(); ++piece) {
        const double moment =
            captured.intercept + captured.slope * (piece * double(MatchStep) + MatchFrames / 2);
        while (p + 1 < pictures.size() && pictures[p + 1].time <= moment) {
            ++p;
        }
        if (std::fabs(pictures[p].time - moment) < GrabNearSeconds) {
            expectedMs[piece] = pictures[p].picture;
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
                       const std::vector<SoundMatch>& matches, const Fit& captured, double start,
                       double skewMs) {
    Offsets seen;
    size_t m = 0;
    for (const PictureSample& sample : pictures) {
        const double frame = (sample.time - captured.intercept) / captured.slope;
        if (frame < matches.front().recorded || frame > matches.back().recorded + SoundRate) {
            continue;
        }
        while (m + 1 < matches.size() && matches[m + 1].recorded <= frame) {
            ++m;
        }
        const double soundMs =
            (matches[m].track + (frame - matches[m].recorded)) * 1000.0 / SoundRate;
        double offset = std::fmod(sample.picture - soundMs, double(CycleMs));
        if (offset >= CycleMs / 2.0) {
            offset -= CycleMs;
        } else if (offset < -(CycleMs / 2.0)) {
            offset += CycleMs;
        }
        seen.times.push_back(sample.time - start);
        seen.offsets.push_back(offset - skewMs);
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

// Prints the figures: the recording's clock, the spans, the opening
// seconds, and last the whole run's mean, spread and drift, which the
// script reads.
void PrintSummary(const Options& options, const Fit& captured, size_t steps, double steadySeconds,
                  const Offsets& seen) {
    const char* label = options.label.c_str();
    std::printf(
        "%s: sound clock %+.0f ppm against the system's; the recording's stamps stepped "
        "%zu times, its clock is fitted to %.1f s between steps\n",
        label, (1 / (captured.slope * SoundRate) - 1) * 1e6, steps, steadySeconds);
    if (options.skewMs != 0) {
        std::printf("%s: offsets less the instrument's own skew of %+.1f ms\n", label,
                    options.skewMs);
    }
    const std::vector<double>& times = seen.times;
    std::printf("%s: picture and sound seen from %.2f s to %.2f s\n", label, times.front(),
                times.back());
    PrintSpanFigures(options.label, options.span, seen);
    std::vector<double> opening;
    for (size_t i = 0; i < times.size() && times[i] < times.front() + OpeningSeconds; ++i) {
        opening.push_back(seen.offsets[i]);
    }
    double openingMean = 0, openingSd = 0;
    MeanAndSpread(opening, &openingMean, &openingSd);
    std::printf("%s: first %.0f s offset %+.1f ms, sd %.1f ms\n", label, OpeningSeconds,
                openingMean, openingSd);
    double mean = 0, sd = 0;
    MeanAndSpread(seen.offsets, &mean, &sd);
    const Fit drift = FitLine(times, seen.offsets);
    std::printf("%s: offset mean %.1f ms, sd %.1f ms, drift %.2f ms/10s\n", label, mean, sd,
                drift.slope * 10);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    EnterDataFolder(options.data);
    PrepareFadeReading();
    const std::vector<float> track = DecodeSoundtrack(SoundtrackFileName);
    Display* display = OpenScreen();

    Recorders recorders;
    StartRecorders(options, track, &recorders);
    const double start = ReadSeconds();
    const std::vector<PictureSample> pictures = WatchPictures(display, start, options.seconds);
    StopRecorders(options, &recorders);
    XCloseDisplay(display);
    if (!recorders.recording.failure.empty()) {
        Fail(recorders.recording.failure);
    }
    if (pictures.size() < LeastSamples) {
        Fail("the screen never showed the demo's cross-fade");
    }

    size_t steps = 0;
    double steadySeconds = 0;
    const Fit captured = FitRecordingClock(recorders.recording, &steps, &steadySeconds);
    if (captured.slope == 0) {
        Fail("the recording's stamps never ran at a sound clock's pace");
    }
    const std::vector<double> expectedMs =
        ReadExpectedPictures(pictures, captured, recorders.recording.samples.size());
    const std::vector<SoundMatch> matches =
        MatchRecording(recorders.recording.samples, track, expectedMs);
    if (matches.empty()) {
        Fail("the recording never matched the soundtrack");
    }
    Offsets seen = MeasureOffsets(pictures, matches, captured, start, options.skewMs);
    if (options.calibrate) {
        DropSettlingOffsets(&seen);
    }
    if (seen.offsets.size() < LeastSamples) {
        Fail("too few moments with both picture and sound");
    }
    PrintSummary(options, captured, steps, steadySeconds, seen);
    return 0;
}
