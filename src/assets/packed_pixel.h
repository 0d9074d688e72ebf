// The pixel word of every picture the demo holds: the decoded slots, the
// frame store and the converters' input.
#pragma once

#include <cstdint>

// Blue in bits 0-7, green 8-15, red 16-23; alpha in 24-31 for sprite images,
// zero in every composed frame.
using PackedPixel = uint32_t;
