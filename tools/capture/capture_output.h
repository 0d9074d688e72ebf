// Writers for captured frames and sound.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compositing/frame_store.h"

// An 8-bit RGB PNG of a 640x480 frame. False with a message on failure.
bool WriteFramePng(const std::string& path, const PackedPixel* frame);

void WriteY4mHeader(std::FILE* out, uint32_t fps);
// One 4:4:4 frame, BT.601 studio range.
bool WriteY4mFrame(std::FILE* out, const PackedPixel* frame);

// 16-bit PCM, interleaved.
bool WriteWav(const std::string& path, int32_t rate, int32_t channels,
              const std::vector<int16_t>& samples);
