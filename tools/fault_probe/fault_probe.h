// The fault probe's parts: what the sink plays of the soundtrack, what the
// demo's process does, and the verdicts on the faults that the fault suite
// reads from them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/screen_grab.h"
#include "lib/sink_recorder.h"

// The wall clock in seconds: the probe's samples and the suite's marks (which
// the script takes with `date +%s.%N`) are all dated by it.
double ReadWallSeconds();

// The marks file has lines `NAME SECONDS`; a missing file has none.
using Marks = std::map<std::string, double>;
Marks ReadMarks(const std::string& path);

// ---- The sound ----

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
// the picture's time at that moment (on any lap) when `hints` are given,
// else anywhere, first near where the piece before it continues.
std::vector<SoundPiece> PlaceRecording(const Recording& recording, const std::vector<float>& track,
                                       const std::vector<PictureSample>* hints);
// Whether a piece was loud enough to be placed.
bool IsLoudPiece(const SoundPiece& piece);

// The fade's time of the readable picture sample nearest `at`, if one came
// within a grab's interval of it; negative otherwise.
double FindPictureTime(const std::vector<PictureSample>& pictures, double at);
// The piece's offset, picture minus sound in ms, or NAN when either is
// unknown.
double MeasureOffset(const SoundPiece& piece, const std::vector<PictureSample>& pictures);

// ---- The demo's process ----

// CPU time the process has used, user and system, in seconds; negative
// when it can't be read.
double ReadCpuSeconds(pid_t pid);

// What the process holds: its resident memory, threads and open files.
struct ProcessUse {
    int64_t rssKb;
    int32_t threads;
    int32_t files;
};
ProcessUse ReadProcessUse(pid_t pid);

// Whether the process has ended, whether or not its parent has reaped it.
bool HasProcessEnded(pid_t pid);

// ---- The verdicts ----

// What a watch is made of: the screen's grabs, the recording placed in the
// soundtrack, the demo's CPU time and memory, and the suite's marks.
struct CpuSample {
    double at;
    double seconds;
};

struct MemorySample {
    double elapsed;  // seconds since the first sample
    ProcessUse use;
};

struct Observations {
    std::vector<PictureSample> pictures;
    std::vector<SoundPiece> pieces;
    std::vector<CpuSample> cpu;
    std::vector<MemorySample> memory;
    Marks marks;
    double trackFrames = 0;
    double end = 0;  // when the watch ended
};

// What a fault needs watched, and what decides it.
enum class Figure { Moving, Resume, SoundBack, Gaps, Steady, Hidden, Memory };

struct FaultWatch {
    const char* name;
    Figure figure;
    // For Moving and Gaps, what the figure was taken under; for Steady,
    // what the `fault` mark stands for.
    const char* context;
};

// The watched fault called `name`; null if there is none.
const FaultWatch* FindFaultWatch(const std::string& name);
bool NeedsPictures(Figure figure);
bool NeedsSound(Figure figure);
bool NeedsProcess(Figure figure);

// One fault's verdict: the line the suite prints is `NAME: survived (PHRASE)`
// or `NAME: failed (PHRASE)`.
struct Verdict {
    bool survived;
    std::string phrase;
};

Verdict JudgeWatch(const FaultWatch& fault, const Observations& seen);

// How one ending of the demo went, in seconds after the ending was asked
// for: when its window went and when it ended, each negative if not within
// the seconds waited, and its status as the shell tells it (negative if it
// did not end).
struct Ending {
    std::string way;
    double windowGone;
    double ended;
    double waited;
    int status;
};

// How an ending went as the probe's `ending` prints it, `WAY WINDOW-GONE
// ENDED WAITED`; the suite adds the status that it alone can learn, the
// demo being its child.
std::string FormatEnding(const Ending& ending);
// The endings written to `path`, a line each with its status; a line that
// is not one ends the run.
std::vector<Ending> ReadEndings(const std::string& path);

// The run ended by each way in turn while the sound server hung: the slowest
// ending decides.
Verdict JudgeSoundHung(const std::vector<Ending>& endings);
// The X server killed under the demo: it must end with status 1 and one line
// of its own on stderr.
Verdict JudgeXServerKilled(const Ending& ending, const std::vector<std::string>& errorLines);

// Where the screen is lit, and the screen's size.
struct Layout {
    int32_t x, y, width, height;
    int32_t screenWidth, screenHeight;
};

// The picture after the screen changed to `screenWidth`x`screenHeight`: the
// frame scaled to fit it, in the middle.
Verdict JudgeScreenChange(const Layout& lit, int32_t screenWidth, int32_t screenHeight);

std::string FormatVerdict(const std::string& fault, const Verdict& verdict);
