// Decodes the soundtrack to mono and correlates pieces of a recording with it.
#include "lib/track_match.h"

#include <vorbis/vorbisfile.h>

#include <cmath>

namespace {

constexpr int32_t DecodeChunkBytes = 8192;
constexpr int32_t TrackChannels = 2;
// ov_read's request: little-endian, 16-bit, signed samples.
constexpr int BigEndian = 0;
constexpr int SampleBytes = 2;
constexpr int Signed = 1;

}  // namespace

bool DecodeMonoSoundtrack(const char* path, std::vector<float>* samples) {
    OggVorbis_File file;
    // A failed open leaves `samples` as the caller passed it, since clearing comes later.
    if (ov_fopen(path, &file) != 0) {
        return false;
    }
    samples->clear();
    char buffer[DecodeChunkBytes];
    int section = 0;
    long got = 0;
    while ((got = ov_read(&file, buffer, sizeof buffer, BigEndian, SampleBytes, Signed, &section)) >
           0) {
        const int16_t* words = reinterpret_cast<const int16_t*>(buffer);
        // `got` counts bytes: a full 8192 are 4096 words, so 2048 mono samples.
        for (long i = 0; i + 1 < got / SampleBytes; i += TrackChannels) {
            // The sum is taken in int, so two loud channels can't overflow; the result keeps the
            // 16-bit scale.
            samples->push_back((words[i] + words[i + 1]) * 0.5f);
        }
    }
    ov_clear(&file);
    return true;
}

// Each sum covers just the samples visited, and dividing by both energies cancels any difference
// in loudness between piece and track.
double CorrelateWithTrack(const float* piece, size_t length, const std::vector<float>& track,
                          int64_t start, size_t stride) {
    const int64_t size = static_cast<int64_t>(track.size());
    const int64_t step = static_cast<int64_t>(stride);
    double cross = 0, energy = 0, own = 0;
    // `%` keeps the sign, so a start of -3 in a track of 10 becomes 7. The track must not be
    // empty.
    int64_t index = ((start % size) + size) % size;
    for (size_t i = 0; i < length; i += stride) {
        const double a = piece[i];
        const double b = track[static_cast<size_t>(index)];
        cross += a * b;
        energy += b * b;
        own += a * a;
        index += step;
        // One subtraction is enough as long as `stride` is no longer than the track.
        if (index >= size) {
            index -= size;
        }
    }
    // Silence on either side gives 0 instead of a division by zero.
    return energy > 0 && own > 0 ? cross / std::sqrt(energy * own) : 0;
}
