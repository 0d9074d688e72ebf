// The soundtrack as the tools that listen to the demo from outside match a
// recording against it: decoded to mono, and compared piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The soundtrack at `path`, its two channels averaged; false when it can't
// be decoded.
bool DecodeMonoSoundtrack(const char* path, std::vector<float>* samples);

// Normalised correlation of the `length` samples of `piece` with the looped
// `track` from `start`, taking every `stride`th sample.
double CorrelateWithTrack(const float* piece, size_t length, const std::vector<float>& track,
                          int64_t start, size_t stride);
