// The soundtrack as the tools that listen to the demo from outside match a
// recording against it: decoded to mono, and compared piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Makes the data folder `folder` the current one, where the soundtrack and
// the backgrounds are read; one that can't be entered ends the run.
void EnterDataFolder(const std::string& folder);

// The soundtrack of the data folder (the current one), its two channels
// averaged. One that can't be decoded, or that is too short to match pieces
// of `pieceFrames` against, ends the run.
std::vector<float> DecodeSoundtrack(size_t pieceFrames);

// Normalised correlation of the `length` samples of `piece` with the looped
// `track` from `start`, taking every `stride`th sample.
double CorrelateWithTrack(const float* piece, size_t length, const std::vector<float>& track,
                          int64_t start, size_t stride);
