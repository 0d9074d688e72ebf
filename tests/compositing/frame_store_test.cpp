// Tests of the frame store: copying an image slot into a frame.
#include "compositing/frame_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets/image_slots.h"
#include "support/test_jpeg.h"

namespace {

using CopySlotToFrameTest = ImageSlotFolderTest;

// One image is smaller than the screen and one larger, so both the uncovered area and the clipping
// on the right and at the bottom are exercised.
TEST_F(CopySlotToFrameTest, ClipsTheBackgroundToTheScreenAndLeavesTheRestBlack) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{320, 240}, Case{800, 600}}) {
        // Left of column 640 and above row 480 dark green, beyond it red: no
        // red may reach the frame.
        std::vector<uint8_t> rgb;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const bool inside = x < ScreenWidth && y < ScreenHeight;
                rgb.insert(rgb.end(), {static_cast<uint8_t>(inside ? 20 : 250),
                                       static_cast<uint8_t>(inside ? 120 : 0), 40});
            }
        }
        const std::string name = std::to_string(c.width) + ".jpg";
        WriteTestJpeg(Path(name), c.width, c.height, 3, rgb);
        PackedPixel* frame = BackgroundFrame(3);
        // The part a small image doesn't cover is expected to be black, so the frame has to start
        // out black.
        ClearFrame(frame);
        LoadColourImage(Path(name).c_str(), 13);
        CopySlotToFrame(13, 3);
        int covered = 0;
        for (int y = 0; y < ScreenHeight; ++y) {
            for (int x = 0; x < ScreenWidth; ++x) {
                const PackedPixel p = frame[y * ScreenWidth + x];
                if (x < c.width && y < c.height) {
                    // JPEG is lossy, so covered pixels are compared with 20, 120, 40 by nearness,
                    // while uncovered ones must be exactly zero.
                    covered += Near(p, 0x00147828) ? 1 : 0;
                } else {
                    ASSERT_EQ(p, 0u) << c.width << " at " << x << "," << y;
                }
            }
        }
        // The count proves full coverage: 320 × 240 = 76800 pixels for the small image, and the
        // whole screen, 640 × 480 = 307200, for the large one.
        EXPECT_EQ(covered, std::min(c.width, 640) * std::min(c.height, 480)) << c.width;
    }
}

}  // namespace
