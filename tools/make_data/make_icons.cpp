// The program's icons, made from a composed frame of the demo.
#include "make_data/make_icons.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "compositing/frame_store.h"
#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "driver/demo_main.h"
#include "make_data/write_file.h"
#include "platform/null/null_platform.h"
#include "platform/platform.h"

namespace {

// The sizes of the hicolor theme's fixed-size folders that menus and docks use.
constexpr int IconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// The moment shown: the legs mid-stride before the sunset, the scene seeded
// from midnight.
constexpr uint32_t IconFrameTime = 9000;
constexpr LocalTime IconTimeOfDay{0, 0, 0, 0};
// The square of the frame that becomes the icon: the legs and the star
// above them. Rows count from the top.
constexpr int CropLeft = 160;
constexpr int CropTop = 70;
constexpr int CropSide = 300;
constexpr int Channels = 3;

static_assert(CropLeft + CropSide <= ScreenWidth && CropTop + CropSide <= ScreenHeight);

uint8_t ChannelOf(PackedPixel pixel, int channel) {
    return static_cast<uint8_t>(pixel >> (16 - 8 * channel));
}

// The crop scaled to `size` by averaging the source area under each icon
// pixel, in whole numbers: icon pixel o spans source units [o*S, (o+1)*S)
// and source pixel s spans [s*N, (s+1)*N), so every weight is an exact
// overlap and the sum of weights under a pixel is S*S.
std::vector<uint8_t> ScaleCrop(const PackedPixel* frame, int size) {
    const uint32_t side = CropSide;
    const uint32_t n = static_cast<uint32_t>(size);
    std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * Channels);
    for (uint32_t oy = 0; oy < n; ++oy) {
        for (uint32_t ox = 0; ox < n; ++ox) {
            uint32_t sums[Channels] = {};
            for (uint32_t sy = oy * side / n; sy * n < (oy + 1) * side; ++sy) {
                const uint32_t wy =
                    std::min((sy + 1) * n, (oy + 1) * side) - std::max(sy * n, oy * side);
                const PackedPixel* row = frame + static_cast<size_t>(CropTop + sy) * ScreenWidth;
                for (uint32_t sx = ox * side / n; sx * n < (ox + 1) * side; ++sx) {
                    const uint32_t wx =
                        std::min((sx + 1) * n, (ox + 1) * side) - std::max(sx * n, ox * side);
                    for (int c = 0; c < Channels; ++c) {
                        sums[c] += wx * wy * ChannelOf(row[CropLeft + sx], c);
                    }
                }
            }
            uint8_t* out = rgb.data() + (static_cast<size_t>(oy) * n + ox) * Channels;
            for (int c = 0; c < Channels; ++c) {
                out[c] = static_cast<uint8_t>((sums[c] + side * side / 2) / (side * side));
            }
        }
    }
    return rgb;
}

bool WriteIcon(const std::filesystem::path& path, const std::vector<uint8_t>& rgb, int size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGB;
    // The first call measures the file, the second writes it.
    png_alloc_size_t bytes = 0;
    std::vector<uint8_t> file;
    bool encoded = png_image_write_to_memory(&image, nullptr, &bytes, 0, rgb.data(), 0, nullptr);
    if (encoded) {
        file.resize(bytes);
        encoded = png_image_write_to_memory(&image, file.data(), &bytes, 0, rgb.data(), 0, nullptr);
    }
    if (!encoded) {
        std::fprintf(stderr, "pliv-make-data: can't encode \"%s\": %s\n", path.c_str(),
                     image.message);
        return false;
    }
    return WriteWholeFile(path, file.data(), bytes);
}

}  // namespace

bool MakeIcons(const std::filesystem::path& dataDir, const std::filesystem::path& iconDir) {
    ProgramName = "pliv-make-data";
    // The capture's way to a frame: a clock of its own, started at zero and
    // then set to the moment, and no sound.
    static FixedClockSystem clock;
    UseNullPlatform(&clock);
    ClearFrame(CompositionFrame);
    if (!LoadDemoDataFrom(dataDir.c_str())) {
        std::fprintf(stderr, "pliv-make-data: can't enter \"%s\": %s\n", dataDir.c_str(),
                     std::strerror(errno));
        return false;
    }
    StartClock();
    clock.counter = IconFrameTime;
    clock.localTime = IconTimeOfDay;
    ComposeFrame();

    for (const int size : IconSizes) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = iconDir / name / "apps";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "pliv-make-data: can't create \"%s\": %s\n", folder.c_str(),
                         error.message().c_str());
            return false;
        }
        if (!WriteIcon(folder / "pliv.png", ScaleCrop(CompositionFrame, size), size)) {
            return false;
        }
    }
    return true;
}
