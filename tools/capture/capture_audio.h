// The soundtrack for a captured span, decoded and looped as the demo plays it.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <string>
#include <vector>

// The rates and channel counts a capture accepts: what WAV, FLAC and the
// players of the written files all hold, far beyond any real soundtrack.
constexpr int64_t LowestSoundRate = 8000;
constexpr int64_t HighestSoundRate = 384000;
constexpr int32_t MostSoundChannels = 8;

// An open soundtrack read from a point in its loop onwards.
struct SoundReader {
    OggVorbis_File file;
    bool open = false;
    int32_t rate = 0;
    int32_t channels = 0;
    uint64_t loopFrames = 0;  // sample frames in one pass of the stream
};

// Opens the soundtrack and checks that it can be played. False with the
// reason in `problem` (naming the file) when it can't.
bool OpenSound(const std::string& path, SoundReader* reader, std::string* problem);
// Moves to `startMs` into the looping stream.
bool SeekSound(SoundReader* reader, uint32_t startMs, std::string* problem);
// Fills `frames` sample frames of 16-bit interleaved sound, going on from
// the stream's start whenever it ends.
bool ReadSound(SoundReader* reader, int16_t* samples, uint64_t frames, std::string* problem);
void CloseSound(SoundReader* reader);

// The sample frames that `videoFrames` frames at `fps` span, as the demo's
// clock counts them.
uint64_t CountSoundFrames(uint64_t videoFrames, uint32_t fps, int32_t rate);

struct DecodedSound {
    int32_t rate = 0;
    int32_t channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

// The sound of `videoFrames` frames at `fps`, starting `startMs` into the
// looping stream, decoded into memory. False with a message when the file
// can't be opened or decoded, or the span would not fit in memory.
bool DecodeLoopedSound(const std::string& path, uint32_t startMs, uint64_t videoFrames,
                       uint32_t fps, DecodedSound* sound);
