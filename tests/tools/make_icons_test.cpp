// The program's icons, made by pliv-make-data from a frame of the data set.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

// Only these sizes are checked: a picture of another size goes unnoticed, and a listed size that
// isn't written fails when it is opened.
const int IconSizes[] = {16, 24, 32, 48, 64, 128, 256};

std::string IconPath(const std::string& folder, int size) {
    return folder + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/pliv.png";
}

TEST(MakeIcons, WritesEachSizeAsASquarePictureTheSameOnEveryRun) {
    const std::string first = MakeTempFolder("icons-first");
    const std::string second = MakeTempFolder("icons-second");
    // Both runs read the same data set but write to separate folders, so the pictures can be
    // compared byte for byte below.
    for (const std::string& folder : {first, second}) {
        const ProgramResult run = RunProgram({PLIV_MAKE_DATA, "--icons", PLIV_DATA_DIR, folder});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    for (const int size : IconSizes) {
        SCOPED_TRACE(size);
        const std::string path = IconPath(first, size);
        // libpng's simplified reader needs a zeroed structure with its version set before the
        // first call.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
        EXPECT_EQ(image.width, static_cast<png_uint_32>(size));
        EXPECT_EQ(image.height, static_cast<png_uint_32>(size));
        // Reading the header sets the file's own format, so RGB is chosen after it, and before
        // PNG_IMAGE_SIZE, which depends on it: 16x16 takes 768 bytes.
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        // The row stride of 0 means rows without padding, which the walk in steps of three bytes
        // relies on.
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        // A picture, not a flat square or a few bands: even the smallest has
        // more colours than a row has pixels.
        std::set<uint32_t> colours;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            colours.insert(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
        }
        // At size 16 this takes at least 17 distinct colours, at 256 at least 257.
        EXPECT_GT(colours.size(), static_cast<size_t>(size));
        EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(IconPath(second, size)));
    }
}

TEST(MakeIcons, WithoutADataSetNamesWhatIsMissingAndWritesNothing) {
    const std::string icons = MakeTempFolder("icons-none");
    // Lies inside a fresh empty folder, so it can't exist.
    const std::string missing = icons + "/no-data";
    const ProgramResult run = RunProgram({PLIV_MAKE_DATA, "--icons", missing, icons + "/out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "pliv-make-data: can't enter \"" + missing + "\": No such file or directory\n");
    // Even an empty output folder fails this.
    EXPECT_FALSE(std::filesystem::exists(icons + "/out"));
}

}  // namespace
