// Tests of the fault probe: where it places a recording in the soundtrack
// (the gaps it counts are the places where the placement moves), and the
// verdicts it gives from what it saw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "fault_probe/fault_probe.h"
#include "lib/screen_fade.h"

namespace {

// Gives the fault probe made-up input whose right answer is known and checks what it concludes.
// The first tests build a repeatable soundtrack, cut a recording from it and check the place
// PlaceRecording finds for each piece. The later ones fill an Observations by hand with pictures,
// sound pieces, marks, CPU or memory samples, and pass it through Judge, which looks up the watch
// by the fault's name. The last few call the judging functions for endings and screen changes
// directly. All times are seconds on one clock that starts at 0.
constexpr double Pi = 3.14159265358979323846;
// Longer than the 6 s the placement tests record, so those recordings end before the track would
// loop.
constexpr int32_t TrackSeconds = 8;
// Bass notes, a new one every half second, whose periods (900, 1200 and 800
// frames) are far from the probe's box size.
constexpr double BassPeriods[] = {900, 1200, 800};
constexpr int32_t NoteFrames = RecordRate / 2;
constexpr double BassLevel = 8000;
constexpr double NoiseLevel = 1500;
// Where the recording starts in the soundtrack: not on a box boundary.
constexpr int64_t RecordingStart = 1007;
// The recording is handed over as reads of 10 ms each.
constexpr int32_t ReadFrames = RecordRate / 100;

// Strong bass notes over quieter noise: the box averages the probe searches
// first pass the bass and less of the noise, so a place a note's period away
// scores nearly as well there.
std::vector<float> MakeBassTrack() {
    std::vector<float> track(static_cast<size_t>(TrackSeconds) * RecordRate);
    // A fixed seed, so the track is the same on every run and a failure can be repeated.
    uint32_t noise = 12345;
    for (size_t i = 0; i < track.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        // The shift binds before the mask, giving 0 to 32767; dividing by 16384 and subtracting 1
        // brings that to between -1 and just under 1, before scaling.
        const double hiss = (static_cast<double>(noise >> 16 & 0x7FFF) / 0x4000 - 1) * NoiseLevel;
        // The note's number, taken round the three periods, so the sequence starts over every 1.5
        // s.
        const double period = BassPeriods[i / NoteFrames % std::size(BassPeriods)];
        track[i] = static_cast<float>(BassLevel * std::sin(2 * Pi * i / period) + hiss);
    }
    return track;
}

// The sound as a sink played it: the track from `RecordingStart` on for
// `seconds`, with `silentFrames` of silence at `breakAt` (when not 0), read
// as the probe reads it.
Recording RecordTrack(const std::vector<float>& track, double seconds, size_t breakAt,
                      size_t silentFrames) {
    Recording recording;
    const size_t frames = static_cast<size_t>(seconds * RecordRate);
    // Moves on only when a track sample is recorded, not during the silence. The sound resumes
    // where it stopped, so everything after a break lies later in the recording by the length of
    // the break.
    size_t from = RecordingStart;
    for (size_t i = 0; i < frames; ++i) {
        if (breakAt != 0 && i >= breakAt && i < breakAt + silentFrames) {
            recording.samples.push_back(0);
            continue;
        }
        recording.samples.push_back(track[from++ % track.size()]);
    }
    // Each read gives the frames recorded so far and the time they were complete, on a clock in
    // perfect step with the sample rate. Frames beyond the last full 10 ms get no read.
    for (size_t end = ReadFrames; end <= frames; end += ReadFrames) {
        recording.reads.push_back(
            {static_cast<double>(end), static_cast<double>(end) / RecordRate, 1});
    }
    return recording;
}

TEST(FaultProbe, PlacesSoundThatGoesOnWithoutABreakInOnePlace) {
    const std::vector<float> track = MakeBassTrack();
    const std::vector<SoundPiece> pieces =
        PlaceRecording(RecordTrack(track, 6, 0, 0), track, nullptr);
    // The loop below would pass on an empty list.
    ASSERT_FALSE(pieces.empty());
    for (const SoundPiece& piece : pieces) {
        ASSERT_TRUE(piece.matched) << "at " << piece.at;
        // A placement is the position in the track less the position in the recording: the
        // recording's frame 0 is track frame 1007, and the difference stays the same while the
        // sound runs on.
        EXPECT_EQ(piece.placement, RecordingStart) << "at " << piece.at;
    }
}

// A break of 20 ms moves the placement once, for good. The piece that holds
// the break matches neither side well and may be put anywhere.
TEST(FaultProbe, MovesThePlacementOnceAtABreak) {
    constexpr size_t BreakAt = 3 * RecordRate;
    constexpr size_t SilentFrames = RecordRate / 50;
    constexpr double HalfPieceSeconds = PieceFrames / 2.0 / RecordRate;
    constexpr double BreakSeconds = static_cast<double>(BreakAt) / RecordRate;
    const std::vector<float> track = MakeBassTrack();
    const std::vector<SoundPiece> pieces =
        PlaceRecording(RecordTrack(track, 6, BreakAt, SilentFrames), track, nullptr);
    for (const SoundPiece& piece : pieces) {
        // A piece's time is that of its middle, so pieces within half a length of the break are
        // the ones that can contain it.
        if (std::fabs(piece.at - BreakSeconds) <= HalfPieceSeconds) {
            continue;
        }
        ASSERT_TRUE(piece.matched) << "at " << piece.at;
        // After the break, recording frame i holds track frame RecordingStart + i - SilentFrames,
        // so the placement drops by the length of the silence and stays there.
        const double expected = piece.at < BreakSeconds
                                    ? RecordingStart
                                    : RecordingStart - static_cast<double>(SilentFrames);
        EXPECT_EQ(piece.placement, expected) << "at " << piece.at;
    }
}

// ---- The verdicts ----

constexpr double CycleMs = FadeCycleMs;
constexpr double GrabSeconds = 0.02;
constexpr double PieceSeconds = 0.25;
constexpr double LoudEnergy = 1e6;
// When the fixtures' fault comes, and how long they watch.
constexpr double FaultAt = 10;
constexpr double WatchEnd = 20;

// Grabs every 20 ms from 0 to `WatchEnd` s, the picture moving with the clock.
std::vector<PictureSample> MakePictures() {
    std::vector<PictureSample> pictures;
    for (double at = 0; at < WatchEnd; at += GrabSeconds) {
        // The picture's place in the fade cycle in milliseconds, measured as MakePiece measures
        // the sound's, so that the two can be subtracted.
        pictures.push_back({at, std::fmod(at * 1000, CycleMs), true});
    }
    return pictures;
}

// A piece of sound at `at` that `offsetMs` behind the picture.
SoundPiece MakePiece(double at, double offsetMs) {
    // Adding a whole cycle keeps the value from going negative where the offset exceeds the time
    // so far: 30 ms behind at time 0 gives CycleMs - 30.
    return {at, LoudEnergy, true, std::fmod(at * 1000 - offsetMs + CycleMs, CycleMs), 0};
}

// Pieces a quarter second apart from 2 s on, `before` ms behind the picture
// until `change`, then as `after` makes them.
template <typename After>
std::vector<SoundPiece> MakePieces(double before, double change, After after) {
    std::vector<SoundPiece> pieces;
    for (double at = 2; at < WatchEnd; at += PieceSeconds) {
        // With `change` at WatchEnd, `after` is not called and may be null.
        pieces.push_back(at < change ? MakePiece(at, before) : after(at));
    }
    return pieces;
}

Verdict Judge(const char* fault, const Observations& seen) {
    const FaultWatch* watch = FindFaultWatch(fault);
    EXPECT_NE(watch, nullptr) << fault;
    // An unknown name fails the test above and still returns a verdict, so that the null watch is
    // not used.
    return watch == nullptr ? Verdict{false, ""} : JudgeWatch(*watch, seen);
}

// The sound runs 30 ms behind the picture before the fault, and that offset is the reference: 45
// ms afterwards is 15 ms off and passes, 55 ms is 25 ms off and exceeds the 20 ms allowed. Pieces
// come four a second, so a change at 12 s leaves 32 wrong ones before 20 s, silence from 11 s
// leaves 36, and a change at the fault itself all 40.
TEST(FaultVerdict, SecondClientAndSoundtrackChangesKeepPictureAndSoundInStep) {
    const struct {
        const char* what;
        // A time on the watch's own clock, as MakePieces compares it: FaultAt + 2 is 12 s.
        double changeAt;  // when the sound changes, after the fault
        SoundPiece (*after)(double at);
        bool survived;
        const char* phrase;
    } cases[] = {
        {"in step", WatchEnd, nullptr, true, "in step for 9.8 s after the second client started"},
        {"15 ms later", FaultAt + 2, [](double at) { return MakePiece(at, 45); }, true,
         "within 15 ms"},
        {"25 ms later", FaultAt + 2, [](double at) { return MakePiece(at, 55); }, false,
         "32 more than 20 ms off"},
        {"silent", FaultAt + 1,
         [](double at) {
             return SoundPiece{at, 0, false, 0, 0};
         },
         false,
         "out of step 1.00 s after the second client started: of 40 quarter seconds, 36 silent"},
        {"not the soundtrack", FaultAt,
         [](double at) {
             return SoundPiece{at, LoudEnergy, false, 0, 0};
         },
         false, "40 not the soundtrack"},
    };
    for (const auto& c : cases) {
        Observations seen;
        seen.pictures = MakePictures();
        seen.pieces = MakePieces(30, c.changeAt, c.after);
        seen.marks = {{"fault", FaultAt}};
        const Verdict verdict = Judge("second-client", seen);
        EXPECT_EQ(verdict.survived, c.survived) << c.what << ": " << verdict.phrase;
        EXPECT_NE(verdict.phrase.find(c.phrase), std::string::npos)
            << c.what << ": " << verdict.phrase;
    }
}

// The resume is at 11 s. The sound is 200 ms behind from then until 11.5 s, which passes, or until
// 12.5 s, which is too late. It then settles at 35 ms, only 5 ms from the 30 ms before the stop.
TEST(FaultVerdict, ResumeIsInStepWithinASecond) {
    const struct {
        double offsetUntil;  // the offset stays wrong until this many seconds after the resume
        bool survived;
    } cases[] = {{0.5, true}, {1.5, false}};
    for (const auto& c : cases) {
        Observations seen;
        seen.pictures = MakePictures();
        seen.marks = {{"stop", FaultAt}, {"resume", FaultAt + 1}};
        seen.pieces = MakePieces(30, FaultAt + 1 + c.offsetUntil,
                                 [](double at) { return MakePiece(at, 35); });
        // MakePieces knows one change only, so the stretch of wrong offset is written over its
        // pieces afterwards.
        for (SoundPiece& piece : seen.pieces) {
            if (piece.at >= FaultAt + 1 && piece.at < FaultAt + 1 + c.offsetUntil) {
                piece = MakePiece(piece.at, 200);
            }
        }
        const Verdict verdict = Judge("stop-continue", seen);
        EXPECT_EQ(verdict.survived, c.survived) << verdict.phrase;
    }
}

TEST(FaultVerdict, SoundIsBackWithinThreeSeconds) {
    const struct {
        double heardAfter;  // -1: never
        bool survived;
        const char* phrase;
    } cases[] = {
        {1.5, true, "soundtrack heard 1.50 s after the server came back"},
        {3.5, false, "soundtrack heard 3.50 s after the server came back"},
        {-1, false, "no soundtrack heard in the 10.0 s after the server came back"},
    };
    for (const auto& c : cases) {
        Observations seen;
        seen.marks = {{"back", FaultAt}};
        // The case never heard counts its 10.0 s up to this end, 20 less 10; the last piece is at
        // 19.75 s.
        seen.end = WatchEnd;
        for (double at = FaultAt; at < WatchEnd; at += PieceSeconds) {
            // The delays are whole multiples of the piece spacing, so the first piece heard falls
            // exactly 1.50 or 3.50 s after the mark.
            const bool heard = c.heardAfter >= 0 && at >= FaultAt + c.heardAfter;
            seen.pieces.push_back({at, heard ? LoudEnergy : 0, heard, 0, 0});
        }
        const Verdict verdict = Judge("sound-restart-pulseaudio", seen);
        EXPECT_EQ(verdict.survived, c.survived);
        EXPECT_EQ(verdict.phrase, c.phrase);
    }
}

TEST(FaultVerdict, CountsTheGapsInTheSound) {
    Observations seen;
    seen.trackFrames = TrackSeconds * RecordRate;
    for (double at = 0; at < WatchEnd; at += PieceSeconds) {
        // One move of 200 frames at 10 s makes the single gap expected below.
        seen.pieces.push_back({at, LoudEnergy, true, 0, at < FaultAt ? 1000.0 : 1200.0});
    }
    // Loud but not matched: it is counted apart from the gaps, as a piece that was not placed.
    seen.pieces.push_back({WatchEnd, LoudEnergy, false, 0, 0});
    Verdict verdict = Judge("sound-gaps", seen);
    EXPECT_FALSE(verdict.survived);
    EXPECT_EQ(verdict.phrase,
              "under a load of one core, 1 gaps in 20 s of sound, 1 loud pieces not placed");
    // A placement that moves by less than 2 ms is no gap; nor is one across
    // the soundtrack's loop.
    for (SoundPiece& piece : seen.pieces) {
        piece.placement = 1200;
    }
    // One piece 1 ms away from its neighbours makes two moves, there and back, both under the
    // limit.
    seen.pieces[1].placement += RecordRate * 0.001;
    // A whole track length further on is the same place in a looping soundtrack. The piece is now
    // matched too, so nothing is left unplaced.
    seen.pieces.back() = {WatchEnd, LoudEnergy, true, 0, 1200 + seen.trackFrames};
    verdict = Judge("sound-gaps", seen);
    EXPECT_TRUE(verdict.survived) << verdict.phrase;
}

TEST(FaultVerdict, FocusLostKeepsThePictureMoving) {
    const double holds[] = {0.4, 0.6};
    for (const double hold : holds) {
        Observations seen = {};
        seen.pictures = MakePictures();
        for (PictureSample& sample : seen.pictures) {
            // The picture stands still for `hold` seconds after 5 s. The two lengths lie on either
            // side of the half second allowed.
            sample.changed = !(sample.at > 5 && sample.at <= 5 + hold);
        }
        const Verdict verdict = Judge("focus-lost", seen);
        EXPECT_EQ(verdict.survived, hold < 0.5) << verdict.phrase;
        // rfind from position 0 finds the text only at the very start, so this checks the
        // beginning and leaves the measured figure open.
        EXPECT_EQ(verdict.phrase.rfind("with the focus elsewhere, longest hold", 0), 0u);
    }
}

TEST(FaultVerdict, HiddenTakesATenthOfTheCpuAtMost) {
    const struct {
        double hiddenShare;
        bool survived;
        const char* phrase;
    } cases[] = {
        {0.05, true, "CPU 1.0 % hidden, 20.0 % shown: 0.050 of it; shown again, longest hold"},
        {0.2, false, "CPU 4.0 % hidden, 20.0 % shown: 0.200 of it"},
    };
    for (const auto& c : cases) {
        Observations seen;
        seen.marks = {{"shown", 0}, {"hide", 5}, {"hidden", 6}, {"show", 11}};
        // A fifth of a core shown, and the share of that hidden.
        constexpr double ShownCores = 0.2;
        // Counting whole grabs keeps rounding errors from adding up over the samples.
        for (int32_t grab = 0; grab * GrabSeconds <= 11; ++grab) {
            const double at = grab * GrabSeconds;
            // CPU time used so far, in seconds. It grows by 0.2 a second until the window hides at
            // 5 s, then by that times the hidden share: with a share of 0.05 it reaches 0.2 * 5.3
            // = 1.06 at 11 s, a rate of 1.0 % while hidden.
            seen.cpu.push_back(
                {at, at < 5 ? ShownCores * at : ShownCores * (5 + c.hiddenShare * (at - 5))});
        }
        seen.pictures = MakePictures();
        const Verdict verdict = Judge("hidden", seen);
        EXPECT_EQ(verdict.survived, c.survived) << verdict.phrase;
        EXPECT_EQ(verdict.phrase.rfind(c.phrase, 0), 0u) << verdict.phrase;
    }
}

// The highest sample counts, not only the last: 100800 is 0.8 % above the start and passes, while
// 101100 is 1.1 % above and fails although the run still ends at 100200. The open files rise from
// 20 to 23 without failing it.
TEST(FaultVerdict, MemoryMovesByOnePercentAtMost) {
    Observations seen;
    const int64_t rss[] = {100000, 100400, 100800, 100200};
    for (size_t i = 0; i < std::size(rss); ++i) {
        seen.memory.push_back({60.0 * i, {rss[i], 9, 20 + static_cast<int32_t>(i)}});
    }
    Verdict verdict = Judge("memory", seen);
    EXPECT_TRUE(verdict.survived) << verdict.phrase;
    EXPECT_EQ(verdict.phrase,
              "RSS 100000 kB at the start, 100200 kB at the end, 100000 to 100800 kB over 4 "
              "samples, +0.20 %; threads 9 to 9, files 20 to 23");
    seen.memory[2].use.rssKb = 101100;
    verdict = Judge("memory", seen);
    EXPECT_FALSE(verdict.survived) << verdict.phrase;
}

TEST(FaultVerdict, TheDemoEndsWithinASecondWhileTheSoundServerHangs) {
    const Ending esc{"Esc", 0.2, 0.4, 5, 0};
    const Ending term{"SIGTERM", 0.2, 0.9, 5, 0};
    const Ending late{"SIGTERM", 0.2, 1.2, 5, 0};
    // -1 stands for something that did not happen: the window stayed, the program did not end and
    // there is no status. The phrase then gives the 5 s waited.
    const Ending hung{"SIGTERM", -1, -1, 5, -1};
    EXPECT_EQ(FormatVerdict("sound-hung", JudgeSoundHung({esc, term})),
              "sound-hung: survived (Esc: window gone in 0.20 s, ended in 0.40 s with status 0, "
              "SIGTERM: window gone in 0.20 s, ended in 0.90 s with status 0)");
    // One late ending is enough to fail the whole verdict, here 1.2 s against the one second
    // allowed.
    EXPECT_FALSE(JudgeSoundHung({esc, late}).survived);
    EXPECT_EQ(FormatVerdict("sound-hung", JudgeSoundHung({esc, hung})),
              "sound-hung: failed (Esc: window gone in 0.20 s, ended in 0.40 s with status 0, "
              "SIGTERM: still running after 5 s)");
}

// Passing takes both status 1 and the demo's line alone on stderr. A message from the X library
// beside it fails, as does the right line with status 0.
TEST(FaultVerdict, TheDemoEndsOnItsOwnLineWhenTheXServerIsKilled) {
    const std::string lost = "pliv: the connection to the display was lost";
    const struct {
        int status;
        std::vector<std::string> lines;
        bool survived;
    } cases[] = {
        {1, {lost}, true},
        {0, {lost}, false},
        {1, {}, false},
        {1, {"XIO:  fatal IO error 11", lost}, false},
        {1, {"XIO:  fatal IO error 11"}, false},
    };
    for (const auto& c : cases) {
        const Verdict verdict = JudgeXServerKilled({"killed", -1, 0.2, 5, c.status}, c.lines);
        EXPECT_EQ(verdict.survived, c.survived) << verdict.phrase;
    }
    EXPECT_EQ(
        FormatVerdict("x-server-killed", JudgeXServerKilled({"killed", -1, 0.18, 5, 1}, {lost})),
        "x-server-killed: survived (status 1 in 0.18 s, 1 line(s) on stderr: " + lost + ")");
}

// A 640x480 picture scaled to a height of 720 is 960 wide, which leaves (1280 - 960) / 2 = 160 on
// each side. A pixel of difference at the edges passes. The failing cases are a picture left at
// its old size, a screen that is not the size asked for, and nothing lit at all.
TEST(FaultVerdict, TheFrameFillsTheChangedScreenInProportion) {
    const struct {
        Layout lit;
        bool survived;
    } cases[] = {
        {{160, 0, 960, 720, 1280, 720}, true}, {{161, 1, 958, 719, 1280, 720}, true},
        {{0, 0, 640, 480, 1280, 720}, false},  {{160, 0, 960, 720, 1920, 1080}, false},
        {{0, 0, 0, 0, 1280, 720}, false},
    };
    for (const auto& c : cases) {
        const Verdict verdict = JudgeScreenChange(c.lit, 1280, 720);
        EXPECT_EQ(verdict.survived, c.survived) << verdict.phrase;
    }
    EXPECT_EQ(JudgeScreenChange(cases[0].lit, 1280, 720).phrase,
              "picture at 160,0 960x720 on 1280x720");
}

}  // namespace
