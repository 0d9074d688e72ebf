// Tests of where the fault probe places a recording in the soundtrack: the
// gaps it counts are the places where the placement moves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "fault_probe/fault_probe.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int32_t TrackSeconds = 8;
// Bass notes, a new one every half second, whose periods (900, 1200 and 800
// frames) are far from the probe's box size.
constexpr double BassPeriods[] = {900, 1200, 800};
constexpr int32_t NoteFrames = ProbeSoundRate / 2;
constexpr double BassLevel = 8000;
constexpr double NoiseLevel = 1500;
// Where the recording starts in the soundtrack: not on a box boundary.
constexpr int64_t RecordingStart = 1007;
constexpr int32_t ReadFrames = ProbeSoundRate / 100;

// Strong bass notes over quieter noise: the box averages the probe searches
// first pass the bass and less of the noise, so a place a note's period away
// scores nearly as well there.
std::vector<float> MakeBassTrack() {
    std::vector<float> track(static_cast<size_t>(TrackSeconds) * ProbeSoundRate);
    uint32_t noise = 12345;
    for (size_t i = 0; i < track.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        const double hiss = (static_cast<double>(noise >> 16 & 0x7FFF) / 0x4000 - 1) * NoiseLevel;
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
    const size_t frames = static_cast<size_t>(seconds * ProbeSoundRate);
    size_t from = RecordingStart;
    for (size_t i = 0; i < frames; ++i) {
        if (breakAt != 0 && i >= breakAt && i < breakAt + silentFrames) {
            recording.samples.push_back(0);
            continue;
        }
        recording.samples.push_back(track[from++ % track.size()]);
    }
    for (size_t end = ReadFrames; end <= frames; end += ReadFrames) {
        recording.reads.push_back(
            {static_cast<double>(end), static_cast<double>(end) / ProbeSoundRate, 1});
    }
    return recording;
}

TEST(FaultProbe, PlacesSoundThatGoesOnWithoutABreakInOnePlace) {
    const std::vector<float> track = MakeBassTrack();
    const std::vector<SoundPiece> pieces =
        PlaceRecording(RecordTrack(track, 6, 0, 0), track, nullptr);
    ASSERT_FALSE(pieces.empty());
    for (const SoundPiece& piece : pieces) {
        ASSERT_TRUE(piece.matched) << "at " << piece.at;
        EXPECT_EQ(piece.placement, RecordingStart) << "at " << piece.at;
    }
}

// A break of 20 ms moves the placement once, for good. The piece that holds
// the break matches neither side well and may be put anywhere.
TEST(FaultProbe, MovesThePlacementOnceAtABreak) {
    constexpr size_t BreakAt = 3 * ProbeSoundRate;
    constexpr size_t SilentFrames = ProbeSoundRate / 50;
    constexpr double HalfPieceSeconds = PieceFrames / 2.0 / ProbeSoundRate;
    constexpr double BreakSeconds = static_cast<double>(BreakAt) / ProbeSoundRate;
    const std::vector<float> track = MakeBassTrack();
    const std::vector<SoundPiece> pieces =
        PlaceRecording(RecordTrack(track, 6, BreakAt, SilentFrames), track, nullptr);
    for (const SoundPiece& piece : pieces) {
        if (std::fabs(piece.at - BreakSeconds) <= HalfPieceSeconds) {
            continue;
        }
        ASSERT_TRUE(piece.matched) << "at " << piece.at;
        const double expected = piece.at < BreakSeconds
                                    ? RecordingStart
                                    : RecordingStart - static_cast<double>(SilentFrames);
        EXPECT_EQ(piece.placement, expected) << "at " << piece.at;
    }
}

}  // namespace
