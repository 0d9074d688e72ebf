// The background's cross-fade step on its own, for the tests that hold each
// vector path to the portable one byte for byte. The demo composes only
// through ComposeBackground.
#pragma once

#include <cstdint>

#include "compositing/frame_store.h"

// composition = composition * (255 - alpha) + incoming * alpha, per channel, >> 8.
void CrossFadeFrame(const PackedPixel* incoming, PackedPixel* composition, uint32_t alpha);
