// Tests of the image slot table: loading colour and sprite pictures, freeing.
#include "assets/image_slots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/test_jpeg.h"

namespace {

using testing::Eq;
using testing::HasSubstr;

using ImageSlotsTest = ImageSlotFolderTest;

// Loads small JPEG files written on the spot into the global slot table and checks the size and
// packed pixels found there. Colours sit in the low 24 bits as red, green and blue, with alpha in
// the top byte: zero after a colour load, taken from a second file after a sprite load. JPEG loses
// a little in storing, so colours are mostly compared through Near, while what the loader itself
// decides is compared exactly. Failures that end the program are run in a child process by
// EXPECT_EXIT.
TEST_F(ImageSlotsTest, ColourPixelsComeTopRowFirstWithAlphaZero) {
    // Top row A red, B green; bottom row C blue, D white.
    WriteTestJpeg(Path("abcd.jpg"), 2, 2, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    LoadColourImage(Path("abcd.jpg").c_str(), 12);
    const ImageSlot& slot = ImageSlotTable[12];
    ASSERT_EQ(slot.width, 2);
    ASSERT_EQ(slot.height, 2);
    EXPECT_TRUE(Near(slot.pixels[0], 0x00FF0000));
    EXPECT_TRUE(Near(slot.pixels[1], 0x0000FF00));
    EXPECT_TRUE(Near(slot.pixels[2], 0x000000FF));
    EXPECT_TRUE(Near(slot.pixels[3], 0x00FFFFFF));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(slot.pixels[i] >> 24, 0u);
    }
}

TEST_F(ImageSlotsTest, ReloadingASlotReplacesItsSizeAndPixels) {
    WriteTestJpeg(Path("small.jpg"), 2, 2, 3, FlatSamples(2, 2, {200, 10, 10}));
    WriteTestJpeg(Path("wide.jpg"), 16, 8, 3, FlatSamples(16, 8, {10, 10, 200}));
    LoadColourImage(Path("small.jpg").c_str(), 5);
    // The second picture is larger, 128 pixels against 4, so the loop below also reads well past
    // what the first one needed.
    LoadColourImage(Path("wide.jpg").c_str(), 5);
    const ImageSlot& slot = ImageSlotTable[5];
    EXPECT_EQ(slot.width, 16);
    EXPECT_EQ(slot.height, 8);
    for (int i = 0; i < 16 * 8; ++i) {
        // 0x0A, 0x0A, 0xC8 are the samples 10, 10, 200. The assertion stops at the first wrong
        // pixel instead of reporting up to 128.
        ASSERT_TRUE(Near(slot.pixels[i], 0x000A0AC8)) << i;
    }
}

TEST_F(ImageSlotsTest, SpriteAlphaIsTheGreyOfItsAlphaFile) {
    WriteTestJpeg(Path("colour.jpg"), 16, 16, 3, FlatSamples(16, 16, {10, 200, 30}));
    // Left half black, right half white, on 8-pixel block boundaries.
    std::vector<uint8_t> grey;
    // JPEG compresses blocks of 8 by 8, so with the edge between blocks each one is flat and
    // nothing blurs across. That is why exactly 0 and 255 can be expected below.
    for (int i = 0; i < 16 * 16; ++i) {
        grey.push_back(i % 16 < 8 ? 0 : 255);
    }
    WriteTestJpeg(Path("alpha.jpg"), 16, 16, 1, grey);
    LoadColourImage(Path("colour.jpg").c_str(), 0);
    // The colours are copied out because the next load goes into the same slot and replaces its
    // pixels.
    const std::vector<PackedPixel> colours(ImageSlotTable[0].pixels,
                                           ImageSlotTable[0].pixels + 256);
    LoadSpriteImage(Path("colour.jpg").c_str(), Path("alpha.jpg").c_str(), 0);
    const ImageSlot& slot = ImageSlotTable[0];
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(slot.pixels[i] >> 24, i % 16 < 8 ? 0u : 255u) << i;
        // The copy can be compared without a mask, as a colour load leaves its alpha byte zero.
        EXPECT_EQ(slot.pixels[i] & 0x00FFFFFF, colours[i]) << i;
    }
}

TEST_F(ImageSlotsTest, GreyColourFileIsReplicatedToRedGreenAndBlue) {
    WriteTestJpeg(Path("grey.jpg"), 8, 8, 1, FlatSamples(8, 8, {90}));
    LoadColourImage(Path("grey.jpg").c_str(), 10);
    for (int i = 0; i < 64; ++i) {
        const PackedPixel p = ImageSlotTable[10].pixels[i];
        // Multiplying the low byte by 0x010101 repeats it in all three colours: 0x5A gives
        // 0x5A5A5A. Equality holds whatever grey the codec returned, and only with alpha zero.
        EXPECT_EQ(p, (p & 0xFF) * 0x010101u) << i;
        EXPECT_TRUE(Near(p, 0x005A5A5A)) << i;
    }
}

TEST_F(ImageSlotsTest, ColourAlphaFileGivesTheFirstSampleOfEachPixel) {
    WriteTestJpeg(Path("colour.jpg"), 16, 8, 3, FlatSamples(16, 8, {10, 200, 30}));
    // Red follows the alpha wanted; green and blue do the opposite.
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16 * 8; ++i) {
        // With the channels opposed, alpha taken from green or blue would come out reversed, and a
        // grey mixed from all three would give about 76 for pure red instead of 255.
        const uint8_t red = i % 16 < 8 ? 255 : 0;
        rgb.insert(rgb.end(),
                   {red, static_cast<uint8_t>(255 - red), static_cast<uint8_t>(255 - red)});
    }
    WriteTestJpeg(Path("alpha.jpg"), 16, 8, 3, rgb);
    LoadSpriteImage(Path("colour.jpg").c_str(), Path("alpha.jpg").c_str(), 1);
    for (int i = 0; i < 16 * 8; ++i) {
        const int alpha = static_cast<int>(ImageSlotTable[1].pixels[i] >> 24);
        // The tolerance allows for rounding in JPEG's colour conversion, which the one-component
        // alpha file of the earlier test does not go through.
        EXPECT_NEAR(alpha, i % 16 < 8 ? 255 : 0, 3) << i;
    }
}

TEST_F(ImageSlotsTest, AlphaFileOfAnotherSizeIsRefusedWithBothSizes) {
    WriteTestJpeg(Path("colour.jpg"), 16, 16, 3, FlatSamples(16, 16, {1, 2, 3}));
    // Only the width differs, so one unequal side must be enough for the refusal.
    WriteTestJpeg(Path("alpha.jpg"), 8, 16, 1, FlatSamples(8, 16, {255}));
    EXPECT_EXIT(LoadSpriteImage(Path("colour.jpg").c_str(), Path("alpha.jpg").c_str(), 2),
                testing::ExitedWithCode(1),
                Eq("pliv: alpha picture \"" + Path("alpha.jpg") +
                   "\" is 8x16, its colour picture \"" + Path("colour.jpg") + "\" 16x16\n"));
}

TEST_F(ImageSlotsTest, SlotArrayThatCannotBeAllocatedEndsTheRun) {
    // The file claims 16384 × 4000 pixels, within what a picture may have:
    // its samples (196.6 MB) fit under the limit, the slot's words (262 MB)
    // do not.
    WriteTestJpeg(Path("big.jpg"), 8, 8, 3, FlatSamples(8, 8, {1, 2, 3}));
    // 65536000 pixels take 196608000 bytes as three-byte samples and 262144000 as four-byte words;
    // the limit of 240 MiB, 251658240 bytes, lies between. The limit is set inside the child
    // process, so the tests that follow keep their memory.
    PatchJpegSize(Path("big.jpg"), 16384, 4000);
    EXPECT_EXIT(
        {
            LimitAddressSpace(size_t{240} << 20);
            LoadColourImage(Path("big.jpg").c_str(), 3);
        },
        testing::ExitedWithCode(1),
        HasSubstr("Couldn't allocate 262144000 bytes for image data\n"));
}

TEST_F(ImageSlotsTest, FreeingPassesOverEmptySlots) {
    WriteTestJpeg(Path("one.jpg"), 8, 8, 3, FlatSamples(8, 8, {1, 2, 3}));
    LoadColourImage(Path("one.jpg").c_str(), 16);
    // This test fills only slot 16, so the freeing has to get past unfilled slots before and after
    // it. The loop then requires a null pointer in every slot, the freed one included.
    FreeImageSlots();
    for (const ImageSlot& slot : ImageSlotTable) {
        EXPECT_EQ(slot.pixels, nullptr);
    }
}

}  // namespace
