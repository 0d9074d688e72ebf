// The sound side of the fault probe: a recording of the sink's monitor that
// survives the server going away, and where each piece of it lies in the
// soundtrack.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "assets/data_set.h"
#include "compositing/background.h"
#include "fault_probe/fault_probe.h"
#include "lib/track_match.h"

namespace {

constexpr int32_t ReadsPerSecond = 100;
constexpr int32_t ReadFrames = ProbeSoundRate / ReadsPerSecond;
constexpr int32_t RecordChannels = 2;
// How long the recorder waits before it looks for the server again.
constexpr useconds_t ReconnectWaitUs = 50000;
// Pieces start four a second.
constexpr int32_t PieceStep = ProbeSoundRate / 4;
// The coarse search runs on box averages of this many frames.
constexpr int32_t Decimation = 16;
// A piece quieter than this mean square (of 16-bit samples) is too quiet to
// place, and a place is taken only where the piece correlates this well.
constexpr double LeastPieceEnergy = 100.0;
constexpr double LeastMatchScore = 0.8;
// Boxes that score this close to the best box are refined too.
constexpr double NearBestBoxScore = 0.05;
// How far from the picture's time, or from where the piece before it
// continues, a piece is looked for.
constexpr double NearSearchMs = 300;
// The recording's clock near a frame is told by the reads within this many
// frames of it: the earliest of them, since a read comes late, never early.
constexpr double ClockNeighbourhoodFrames = ProbeSoundRate * 2;
constexpr double MsPerSecond = 1000;
constexpr uint32_t CycleMs = BackgroundPeriod * BackgroundCount;

struct RecorderState {
    std::mutex lock;
    Recording recording;
    std::atomic<bool> stop{false};
    std::thread thread;
};

RecorderState Recorder;

pa_simple* ConnectRecorder(const std::string& source) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(ProbeSoundRate),
                              RecordChannels};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = ReadFrames * RecordChannels * sizeof(int16_t);
    int error = 0;
    return pa_simple_new(nullptr, "pliv-fault-probe", PA_STREAM_RECORD, source.c_str(), "probe",
                         &spec, nullptr, &attr, &error);
}

// Records until stopped. Whenever the server goes, it waits for it to come
// back and goes on recording there as a new session: no frames are made up
// for the time between.
void RecordSource(std::string source) {
    int16_t buffer[ReadFrames * RecordChannels];
    double frames = 0;
    int32_t session = 0;
    while (!Recorder.stop.load()) {
        pa_simple* stream = ConnectRecorder(source);
        if (stream == nullptr) {
            usleep(ReconnectWaitUs);
            continue;
        }
        ++session;
        int error = 0;
        while (!Recorder.stop.load() &&
               pa_simple_read(stream, buffer, sizeof buffer, &error) >= 0) {
            const double now = ReadWallSeconds();
            const pa_usec_t latency = pa_simple_get_latency(stream, &error);
            frames += ReadFrames;
            std::lock_guard<std::mutex> guard(Recorder.lock);
            for (int32_t i = 0; i < ReadFrames; ++i) {
                Recorder.recording.samples.push_back(
                    (buffer[RecordChannels * i] + buffer[RecordChannels * i + 1]) * 0.5f);
            }
            Recorder.recording.reads.push_back({frames, now - latency * 1e-6, session});
        }
        pa_simple_free(stream);
    }
}

// The read whose frames hold the recording's frame `frame`.
size_t FindRead(const std::vector<RecordingRead>& reads, double frame) {
    const auto holding = std::upper_bound(
        reads.begin(), reads.end(), frame,
        [](double value, const RecordingRead& read) { return value < read.frames; });
    return std::min(static_cast<size_t>(holding - reads.begin()), reads.size() - 1);
}

// The wall time at which the recording's frame `frame` was played: the
// earliest-stamped reads of the same connection nearby tell the clock.
double DateFrame(const std::vector<RecordingRead>& reads, double frame) {
    const size_t centre = FindRead(reads, frame);
    const int32_t session = reads[centre].session;
    double earliest = reads[centre].at - reads[centre].frames / ProbeSoundRate;
    for (size_t i = centre; i-- > 0 && reads[i].frames > frame - ClockNeighbourhoodFrames &&
                            reads[i].session == session;) {
        earliest = std::min(earliest, reads[i].at - reads[i].frames / ProbeSoundRate);
    }
    for (size_t i = centre + 1;
         i < reads.size() && reads[i].frames < frame + ClockNeighbourhoodFrames &&
         reads[i].session == session;
         ++i) {
        earliest = std::min(earliest, reads[i].at - reads[i].frames / ProbeSoundRate);
    }
    return earliest + frame / ProbeSoundRate;
}

std::vector<float> AverageBoxes(const float* samples, size_t count) {
    std::vector<float> boxes(count / Decimation);
    for (size_t i = 0; i < boxes.size(); ++i) {
        float sum = 0;
        for (int32_t k = 0; k < Decimation; ++k) {
            sum += samples[i * Decimation + k];
        }
        boxes[i] = sum / Decimation;
    }
    return boxes;
}

// The soundtrack and its box averages, and the search of one piece in them.
struct Soundtrack {
    const std::vector<float>& frames;
    std::vector<float> boxes;
};

struct Placement {
    int64_t frame;
    double score;
};

// The best place for the piece among box starts [from, to), refined to the
// frame. Every box that scores nearly as well as the best is refined: box
// averages pass the bass, and a box a bass note's period from the true place
// can outscore it there and yet refine to a worse match.
Placement SearchPiece(const Soundtrack& track, const float* piece,
                      const std::vector<float>& pieceBoxes, int64_t from, int64_t to,
                      Placement best) {
    if (to <= from) {
        return best;
    }
    std::vector<double> scores(static_cast<size_t>(to - from));
    double bestScore = -2;
    for (int64_t box = from; box < to; ++box) {
        const double score =
            CorrelateWithTrack(pieceBoxes.data(), pieceBoxes.size(), track.boxes, box, 1);
        scores[static_cast<size_t>(box - from)] = score;
        bestScore = std::max(bestScore, score);
    }
    for (size_t i = 0; i < scores.size(); ++i) {
        const bool peak = (i == 0 || scores[i] >= scores[i - 1]) &&
                          (i + 1 == scores.size() || scores[i] >= scores[i + 1]);
        if (!peak || scores[i] < bestScore - NearBestBoxScore) {
            continue;
        }
        const int64_t box = from + static_cast<int64_t>(i);
        for (int64_t frame = box * Decimation - Decimation; frame <= box * Decimation + Decimation;
             ++frame) {
            const double score = CorrelateWithTrack(piece, PieceFrames, track.frames, frame, 1);
            if (score > best.score) {
                best = {frame, score};
            }
        }
    }
    return best;
}

// Box starts within `ms` either side of the soundtrack frame `centre`.
void SearchNear(const Soundtrack& track, const float* piece, const std::vector<float>& boxes,
                double centre, double ms, Placement* best) {
    const double reach = ms * ProbeSoundRate / MsPerSecond;
    *best = SearchPiece(track, piece, boxes, static_cast<int64_t>((centre - reach) / Decimation),
                        static_cast<int64_t>((centre + reach) / Decimation), *best);
}

double WrapFrames(double frames, double size) {
    double wrapped = std::fmod(frames, size);
    if (wrapped < 0) {
        wrapped += size;
    }
    return wrapped;
}

}  // namespace

double FindPictureTime(const std::vector<PictureSample>& pictures, double at) {
    // A grab shows a frame some part of a refresh old: the grabs nearby,
    // each carried on to `at` at the picture's own pace, agree on the middle.
    constexpr double NearSeconds = 0.2;
    constexpr size_t LeastGrabs = 5;
    std::vector<double> carried;
    for (auto it = std::lower_bound(
             pictures.begin(), pictures.end(), at - NearSeconds,
             [](const PictureSample&sample, double value) { return sample.at < value; });
         it != pictures.end() && it->at <= at + NearSeconds; ++it) {
        if (it->pictureMs >= 0) {
            carried.push_back(it->pictureMs + (at - it->at) * MsPerSecond);
        }
    }
    if (carried.size() < LeastGrabs) {
        return -1;
    }
    // Taken to the lap of the first, so that a fade's wrap does not split them.
    for (double& ms : carried) {
        ms = carried.front() + std::remainder(ms - carried.front(), double(CycleMs));
    }
    std::nth_element(carried.begin(), carried.begin() + carried.size() / 2, carried.end());
    return WrapFrames(carried[carried.size() / 2], double(CycleMs));
}

bool IsLoudPiece(const SoundPiece& piece) {
    return piece.energy >= LeastPieceEnergy;
}

void StartRecording(const std::string& source) {
    Recorder.thread = std::thread(RecordSource, source);
}

Recording StopRecording() {
    Recorder.stop.store(true);
    Recorder.thread.join();
    std::lock_guard<std::mutex> guard(Recorder.lock);
    return Recorder.recording;
}

std::vector<float> DecodeSoundtrack() {
    std::vector<float> samples;
    if (!DecodeMonoSoundtrack(SoundtrackFileName, &samples)) {
        FailProbe(std::string("can't decode \"") + SoundtrackFileName + "\"");
    }
    if (samples.size() < static_cast<size_t>(PieceFrames) * 4) {
        FailProbe(std::string("\"") + SoundtrackFileName + "\" is too short to match against");
    }
    return samples;
}

std::vector<SoundPiece> PlaceRecording(const Recording& recording, const std::vector<float>& track,
                                       const std::vector<PictureSample>* hints) {
    const Soundtrack soundtrack{track, AverageBoxes(track.data(), track.size())};
    const double trackSize = static_cast<double>(track.size());
    const int64_t laps = std::max<int64_t>(
        static_cast<int64_t>(trackSize * MsPerSecond / ProbeSoundRate / CycleMs), 1);
    std::vector<SoundPiece> pieces;
    const std::vector<float>& samples = recording.samples;
    for (size_t at = 0; at + PieceFrames <= samples.size(); at += PieceStep) {
        // A piece across a reconnection joins sound from two servers.
        const std::vector<RecordingRead>& reads = recording.reads;
        if (reads[FindRead(reads, static_cast<double>(at))].session !=
            reads[FindRead(reads, static_cast<double>(at + PieceFrames - 1))].session) {
            continue;
        }
        const float* piece = samples.data() + at;
        SoundPiece placed{};
        placed.at = DateFrame(reads, static_cast<double>(at) + PieceFrames / 2.0);
        for (int32_t i = 0; i < PieceFrames; ++i) {
            placed.energy += piece[i] * piece[i];
        }
        placed.energy /= PieceFrames;
        pieces.push_back(placed);
        if (placed.energy < LeastPieceEnergy) {
            continue;
        }
        const std::vector<float> boxes = AverageBoxes(piece, PieceFrames);
        Placement best{0, -2};
        if (hints != nullptr) {
            const double pictureMs = FindPictureTime(*hints, placed.at);
            if (pictureMs < 0) {
                continue;
            }
            for (int64_t lap = 0; lap < laps; ++lap) {
                SearchNear(soundtrack, piece, boxes,
                           (pictureMs + lap * double(CycleMs)) * ProbeSoundRate / MsPerSecond,
                           NearSearchMs, &best);
            }
        } else {
            // The last loud piece before this one, if it was placed.
            auto before = std::find_if(pieces.rbegin() + 1, pieces.rend(), [](const SoundPiece& p) {
                return p.energy >= LeastPieceEnergy;
            });
            if (before != pieces.rend() && before->matched) {
                // The sound going on without a break is the first guess, scored
                // at full resolution: the search over box averages, which pass
                // the bass, can find a place a bass note's period away that
                // refines to a worse match, and a piece put there would count
                // as two breaks.
                const double onwards = before->placement + static_cast<double>(at);
                best = {static_cast<int64_t>(onwards),
                        CorrelateWithTrack(piece, PieceFrames, soundtrack.frames,
                                           static_cast<int64_t>(onwards), 1)};
                SearchNear(soundtrack, piece, boxes, onwards, NearSearchMs, &best);
            }
            if (best.score < LeastMatchScore) {
                best = SearchPiece(soundtrack, piece, boxes, 0,
                                   static_cast<int64_t>(soundtrack.boxes.size()), best);
            }
        }
        if (best.score >= LeastMatchScore) {
            SoundPiece& found = pieces.back();
            found.matched = true;
            found.placement = static_cast<double>(best.frame) - static_cast<double>(at);
            found.trackMs = WrapFrames(static_cast<double>(best.frame), trackSize) * MsPerSecond /
                            ProbeSoundRate;
        }
    }
    return pieces;
}
