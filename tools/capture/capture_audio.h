// The soundtrack for a captured span, decoded and looped as the demo plays it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DecodedSound {
    int32_t rate = 0;
    int32_t channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

// The sound of `videoFrames` frames at `fps`, starting `startMs` into the
// looping stream. False with a message when the file can't be decoded.
bool DecodeLoopedSound(const std::string& path, uint32_t startMs, uint64_t videoFrames,
                       uint32_t fps, DecodedSound* sound);
