// The fault probe's parts: what the screen shows of the demo's cross-fade,
// what the sink plays of the soundtrack, and the figures the fault suite
// reads from them.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t ProbeSoundRate = 44100;

[[noreturn]] void FailProbe(const std::string& message);

// The wall clock in seconds: the probe's samples and the suite's marks (which
// the script takes with `date +%s.%N`) are all dated by it.
double ReadWallSeconds();

// ---- The picture ----

// The cross-fade's time within the backgrounds' cycle, in ms, at a moment.
struct PictureSample {
    double at;
    double pictureMs;  // negative when the grab showed no fade clearly
    bool changed;      // whether the grab differs from the one before
};

// Grabs the screen of `display` every `intervalMs` for `seconds`; the fade's
// reading must have been prepared.
std::vector<PictureSample> WatchPictures(Display* display, double seconds, int32_t intervalMs);

// ---- The sound ----

// One read of the recording: the frames recorded up to its end, when the
// last of them was played by the sink, and the connection it came through.
struct RecordingRead {
    double frames;
    double at;
    int32_t session;
};

struct Recording {
    std::vector<float> samples;  // mono
    std::vector<RecordingRead> reads;
};

// Records the sound server's `source` (reconnecting whenever the server goes
// and comes back) on a thread of its own, from Start to Stop.
void StartRecording(const std::string& source);
Recording StopRecording();

// The soundtrack, mono, from the data folder.
std::vector<float> DecodeSoundtrack();

// The recording is placed in pieces of this many frames.
constexpr int32_t PieceFrames = 8192;

// Where in the soundtrack each quarter second of the recording is.
struct SoundPiece {
    double at;         // wall time of the piece's middle
    double energy;     // mean square of its samples
    bool matched;      // whether it was found in the soundtrack
    double trackMs;    // where, when matched
    double placement;  // soundtrack frame minus recording frame, when matched
};

// Finds every loud enough piece of the recording in the soundtrack: near
// `hintMs` (a time within the backgrounds' cycle, on any lap) when given,
// else anywhere, first near where the piece before it continues.
std::vector<SoundPiece> PlaceRecording(const Recording& recording, const std::vector<float>& track,
                                       const std::vector<PictureSample>* hints);
// Whether a piece was loud enough to be placed.
bool IsLoudPiece(const SoundPiece& piece);

// The fade's time of the readable picture sample nearest `at`, if one came
// within a grab's interval of it; negative otherwise.
double FindPictureTime(const std::vector<PictureSample>& pictures, double at);
