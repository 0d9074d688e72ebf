// Writers for captured frames and sound.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compositing/frame_store.h"

// The largest whole-number enlargement of the frames.
constexpr int32_t MostScale = 4;

// Enlarges a composed frame `scale` times by repeating each pixel in a
// scale x scale block; `scaled` holds ScreenWidth*scale x ScreenHeight*scale.
void ScaleFrame(const PackedPixel* frame, int32_t scale, PackedPixel* scaled);

// Working memory of one PNG encoder; each thread keeps its own.
struct PngEncoder {
    void* compressor = nullptr;
    std::vector<uint8_t> trials;  // a row under each filter but none
    std::vector<uint8_t> filtered;
    std::vector<uint8_t> file;
};

void OpenPngEncoder(PngEncoder* encoder);
void ClosePngEncoder(PngEncoder* encoder);
// An 8-bit RGB PNG of a width x height frame, built in `encoder->file`.
void EncodeFramePng(PngEncoder* encoder, const PackedPixel* frame, int32_t width, int32_t height);

// Writes the bytes to `path` under its partial name, then renames it. Fails
// the capture, naming `path`, when that can't be done.
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

void WriteY4mHeader(std::FILE* out, uint32_t fps, int32_t width, int32_t height);
// One 4:4:4 frame, BT.601 studio range. False with errno set on failure.
bool WriteY4mFrame(std::FILE* out, const PackedPixel* frame, int32_t width, int32_t height);

// The header of a 16-bit PCM WAV holding `frames` sample frames; RF64 when
// the sizes pass what RIFF's 32-bit fields hold.
std::vector<uint8_t> MakeWavHeader(int32_t rate, int32_t channels, uint64_t frames);
