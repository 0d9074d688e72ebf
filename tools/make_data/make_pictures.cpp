#include "make_data/make_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int BackgroundWidth = 640;
constexpr int BackgroundHeight = 480;
constexpr int SpriteSize = 128;
constexpr int JpegQuality = 90;
constexpr double Pi = 3.14159265358979323846;

struct Colour {
    double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour Scale(Colour a, double f) {
    return {a.r * f, a.g * f, a.b * f};
}

Colour Add(Colour a, Colour b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}

double Clamp01(double t) {
    return std::clamp(t, 0.0, 1.0);
}

double SmoothStep(double edge0, double edge1, double x) {
    const double t = Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

// A three-stop gradient: t = 0 gives low, 0.5 mid, 1 high.
Colour Ramp(Colour low, Colour mid, Colour high, double t) {
    t = Clamp01(t);
    return t < 0.5 ? Mix(low, mid, t * 2) : Mix(mid, high, t * 2 - 1);
}

uint8_t ToByte(double v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

uint32_t HashCell(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
                 seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

double HashUnit(int32_t x, int32_t y, uint32_t seed) {
    return (HashCell(x, y, seed) & 0xFFFFFF) / 16777215.0;
}

// Smoothly interpolated value noise, 0 to 1.
double ValueNoise(double x, double y, uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    const double tx = SmoothStep(0, 1, x - fx), ty = SmoothStep(0, 1, y - fy);
    const double top = HashUnit(ix, iy, seed) * (1 - tx) + HashUnit(ix + 1, iy, seed) * tx;
    const double bottom =
        HashUnit(ix, iy + 1, seed) * (1 - tx) + HashUnit(ix + 1, iy + 1, seed) * tx;
    return top * (1 - ty) + bottom * ty;
}

// Fractal sum of octaves, about 0 to 1.
double FractalNoise(double x, double y, uint32_t seed, int octaves) {
    double sum = 0, weight = 0.5, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += ValueNoise(x, y, seed + static_cast<uint32_t>(i)) * weight;
        total += weight;
        weight *= 0.5;
        x = x * 2.03 + 17.1;
        y = y * 2.03 - 9.7;
    }
    return sum / total;
}

// Distance to the nearest and second nearest jittered point of a cell grid.
void CellDistances(double x, double y, uint32_t seed, double* nearest, double* second) {
    const int32_t cx = static_cast<int32_t>(std::floor(x));
    const int32_t cy = static_cast<int32_t>(std::floor(y));
    *nearest = 9, *second = 9;
    for (int32_t j = cy - 1; j <= cy + 1; ++j) {
        for (int32_t i = cx - 1; i <= cx + 1; ++i) {
            const double px = i + 0.15 + 0.7 * HashUnit(i, j, seed);
            const double py = j + 0.15 + 0.7 * HashUnit(i, j, seed + 101);
            const double d = std::hypot(x - px, y - py);
            if (d < *nearest) {
                *second = *nearest;
                *nearest = d;
            } else if (d < *second) {
                *second = d;
            }
        }
    }
}

// Darkens toward the corners, so sprites stand out in the middle.
double Vignette(double x, double y) {
    const double dx = x / BackgroundWidth - 0.5, dy = y / BackgroundHeight - 0.5;
    return 1.0 - 0.55 * SmoothStep(0.2, 0.75, std::sqrt(dx * dx + dy * dy * 0.8));
}

// Deep blue nebula clouds.
Colour PaintNebula(double x, double y) {
    const double warp = FractalNoise(x / 220, y / 220, 11, 3);
    const double t = FractalNoise(x / 150 + warp * 2.2, y / 150 - warp * 1.6, 12, 5);
    const double glow = std::pow(Clamp01((t - 0.38) / 0.42), 2.2);
    return Ramp({6, 10, 42}, {34, 72, 168}, {120, 160, 240}, glow);
}

// Violet ripples spreading from a point above the centre.
Colour PaintRipples(double x, double y) {
    const double d = std::hypot(x - 380, y - 170);
    const double n = FractalNoise(x / 120, y / 120, 21, 4);
    const double wave = 0.5 + 0.5 * std::sin(d / 11.0 + n * 7.0);
    const double fall = 1.0 - SmoothStep(40, 520, d) * 0.6;
    return Ramp({24, 8, 48}, {92, 42, 150}, {205, 150, 235}, (wave * 0.55 + n * 0.45) * fall);
}

// Green and teal aurora curtains over a dark sky.
Colour PaintAurora(double x, double y) {
    const double n = FractalNoise(x / 90, y / 300, 31, 4);
    const double centre =
        210 + 70 * std::sin(x / 110.0) + 40 * std::sin(x / 37.0 + 1.3) + (n - 0.5) * 120;
    const double band = std::exp(-std::pow((y - centre) / 70.0, 2));
    const double streaks = 0.6 + 0.4 * std::sin(x / 5.5 + n * 9.0);
    const double t = band * streaks;
    Colour sky = Mix({4, 22, 34}, {18, 10, 40}, y / BackgroundHeight);
    Colour light = Mix({60, 230, 170}, {200, 90, 210}, SmoothStep(centre - 20, centre - 110, y));
    return Add(sky, Scale(light, t * 0.95));
}

// Plum cells with glowing seams, like leaded glass.
Colour PaintCells(double x, double y) {
    double nearest, second;
    CellDistances(x / 70, y / 70, 41, &nearest, &second);
    const double seam = 1.0 - SmoothStep(0.0, 0.12, second - nearest);
    const double shade = FractalNoise(x / 60, y / 60, 42, 3);
    Colour cell =
        Ramp({30, 6, 30}, {110, 26, 90}, {190, 70, 150}, 0.2 + 0.6 * shade - nearest * 0.4);
    return Mix(cell, {255, 150, 210}, seam * 0.8);
}

// Light shafts falling through green water from the upper left.
Colour PaintRays(double x, double y) {
    const double angle = std::atan2(y + 200, x + 120);
    const double n = FractalNoise(angle * 40, 3.0, 51, 3);
    const double shafts = std::pow(0.5 + 0.5 * std::sin(angle * 55 + n * 5), 3.0);
    const double depth = y / BackgroundHeight;
    const double motes = FractalNoise(x / 18, y / 18, 52, 2);
    const double t = shafts * (1 - depth * 0.7) * 0.7 + motes * 0.25 + (1 - depth) * 0.2;
    return Ramp({4, 26, 30}, {20, 110, 105}, {170, 240, 215}, t);
}

// Dusk over layered hills, amber below and plum above.
Colour PaintDusk(double x, double y) {
    const double h = y / BackgroundHeight;
    Colour sky = Ramp({48, 16, 64}, {170, 60, 96}, {245, 150, 70}, SmoothStep(0.05, 0.72, h));
    const double clouds = FractalNoise(x / 170, y / 45, 61, 5);
    sky = Mix(sky, {255, 190, 150}, SmoothStep(0.55, 0.8, clouds) * 0.5 * (1 - h));
    for (int layer = 0; layer < 3; ++layer) {
        const double ridge =
            330 + layer * 48 +
            60 * (FractalNoise(x / (260 - layer * 60), layer * 7.0, 62, 4) - 0.5) * 2;
        if (y > ridge) {
            const double mist = 0.55 - layer * 0.2;
            sky = Mix({22 + layer * 4.0, 8, 30 + layer * 6.0}, sky, mist);
        }
    }
    return sky;
}

// An indigo night with a swirl of dust and a field of stars.
Colour PaintStars(double x, double y) {
    const double dx = x - 300, dy = y - 250;
    const double r = std::hypot(dx, dy);
    const double swirl = std::atan2(dy, dx) + r / 90.0;
    const double arm = 0.5 + 0.5 * std::cos(swirl * 2);
    const double dust = FractalNoise(x / 80, y / 80, 71, 5);
    Colour base = Ramp({8, 6, 28}, {60, 34, 120}, {190, 140, 230},
                       arm * dust * (1 - SmoothStep(0, 380, r)) * 1.4);
    // One star at most per 12-pixel cell, with a small soft core.
    const int32_t cx = static_cast<int32_t>(x) / 12, cy = static_cast<int32_t>(y) / 12;
    double star = 0;
    for (int32_t j = cy - 1; j <= cy + 1; ++j) {
        for (int32_t i = cx - 1; i <= cx + 1; ++i) {
            if (HashUnit(i, j, 72) > 0.3) {
                continue;
            }
            const double sx = i * 12 + 12 * HashUnit(i, j, 73);
            const double sy = j * 12 + 12 * HashUnit(i, j, 74);
            const double bright = 0.3 + 0.7 * std::pow(HashUnit(i, j, 75), 3);
            star += bright * std::exp(-(std::pow(x - sx, 2) + std::pow(y - sy, 2)) / 1.3);
        }
    }
    return Mix(base, {235, 235, 255}, Clamp01(star));
}

// A sprite pixel: colour and coverage, 0 to 1.
struct SpritePixel {
    Colour colour;
    double alpha;
};

// Fades every sprite out before the 8-pixel blocks along its border, so those
// blocks hold exact zeros and no edge of the square shows.
double FadeOut(double r) {
    return 1.0 - SmoothStep(46, 56, r);
}

SpritePixel PaintOrb(double dx, double dy) {
    const double r = std::hypot(dx, dy);
    const double alpha =
        std::exp(-std::pow(r / 30, 2)) * 0.9 + std::exp(-std::pow(r / 12, 2)) * 0.3;
    return {Ramp({255, 250, 225}, {255, 200, 90}, {240, 120, 40}, r / 44), alpha};
}

SpritePixel PaintFourStar(double dx, double dy) {
    const double r = std::hypot(dx, dy);
    const double arms = std::exp(-std::fabs(dx * dy) / 40.0) * std::exp(-r / 30);
    const double alpha =
        arms + std::exp(-std::pow(r / 9, 2)) + 0.35 * std::exp(-std::pow(r / 26, 2));
    return {Mix({250, 255, 255}, {110, 210, 255}, SmoothStep(4, 40, r)), alpha};
}

SpritePixel PaintRing(double dx, double dy) {
    const double r = std::hypot(dx, dy);
    const double alpha =
        std::exp(-std::pow((r - 38) / 5.5, 2)) + 0.35 * std::exp(-std::pow((r - 38) / 14, 2));
    return {Mix({255, 220, 245}, {235, 90, 200}, SmoothStep(0, 12, std::fabs(r - 38))), alpha};
}

// Petals round a golden heart; `petals` of them reaching to `reach`.
SpritePixel PaintFlower(double dx, double dy, int petals, double reach, Colour tip, Colour base) {
    const double r = std::hypot(dx, dy);
    const double theta = std::atan2(dy, dx);
    const double edge =
        reach * (0.45 + 0.55 * std::pow(std::fabs(std::cos(theta * petals / 2)), 0.7));
    const double petal = SmoothStep(edge + 3, edge - 5, r);
    const double heart = SmoothStep(13, 9, r);
    Colour colour = Mix(base, tip, SmoothStep(8, reach, r));
    // Veins darken the middle of each petal slightly.
    colour = Scale(colour, 0.85 + 0.15 * std::fabs(std::sin(theta * petals / 2)));
    colour = Mix(colour, {255, 210, 90}, heart);
    return {colour, std::max(petal * 0.92, heart)};
}

SpritePixel PaintSnowflake(double dx, double dy) {
    const double r = std::hypot(dx, dy);
    const double theta = std::atan2(dy, dx);
    const double edge = 9 + 40 * std::pow(std::fabs(std::cos(theta * 3)), 24);
    const double arms = SmoothStep(edge + 3, edge - 3, r);
    const double glow = 0.45 * std::exp(-std::pow(r / 28, 2));
    return {Mix({255, 255, 255}, {150, 200, 255}, SmoothStep(0, 50, r)), std::max(arms, glow)};
}

SpritePixel PaintBubble(double dx, double dy) {
    const double r = std::hypot(dx, dy);
    const double body = SmoothStep(46, 42, r) * 0.3;
    const double rim = std::exp(-std::pow((r - 43) / 3.5, 2)) * 0.9;
    const double shine = std::exp(-(std::pow(dx + 16, 2) + std::pow(dy + 18, 2)) / 60.0);
    Colour colour = Mix({40, 180, 190}, {140, 255, 240}, SmoothStep(30, 44, r));
    colour = Mix(colour, {255, 255, 255}, Clamp01(shine));
    return {colour, std::max(body + rim, shine)};
}

SpritePixel PaintHalo(double dx, double dy) {
    const double r = std::hypot(dx, dy);
    const double theta = std::atan2(dy, dx);
    const double rings =
        std::exp(-std::pow((r - 22) / 3, 2)) + std::exp(-std::pow((r - 44) / 4, 2));
    const double rays = std::pow(0.5 + 0.5 * std::cos(theta * 12), 6) * SmoothStep(20, 30, r) *
                        SmoothStep(56, 40, r) * 0.7;
    const double core = std::exp(-std::pow(r / 10, 2));
    return {Mix({255, 245, 200}, {250, 180, 70}, SmoothStep(0, 44, r)), rings + rays + core};
}

SpritePixel PaintSparkle(double dx, double dy) {
    const double r = std::hypot(dx, dy);
    const double cross = std::exp(-std::fabs(dx) / 1.6) * std::exp(-std::fabs(dy) / 22) +
                         std::exp(-std::fabs(dy) / 1.6) * std::exp(-std::fabs(dx) / 22);
    const double u = (dx + dy) / std::sqrt(2.0), v = (dx - dy) / std::sqrt(2.0);
    const double diagonal = 0.6 * (std::exp(-std::fabs(u) / 1.3) * std::exp(-std::fabs(v) / 12) +
                                   std::exp(-std::fabs(v) / 1.3) * std::exp(-std::fabs(u) / 12));
    const double core = std::exp(-std::pow(r / 7, 2)) + 0.4 * std::exp(-std::pow(r / 20, 2));
    return {Mix({255, 255, 250}, {255, 220, 140}, SmoothStep(0, 30, r)), cross + diagonal + core};
}

SpritePixel PaintCrescent(double dx, double dy) {
    const double r = std::hypot(dx, dy);
    const double bite = std::hypot(dx - 15, dy + 11);
    const double moon = SmoothStep(38, 35, r) * SmoothStep(31, 35, bite);
    const double glow = 0.3 * std::exp(-std::pow(r / 34, 2)) * SmoothStep(20, 36, bite);
    return {Mix({245, 245, 255}, {170, 190, 240}, SmoothStep(20, 40, r)), std::max(moon, glow)};
}

SpritePixel PaintSprite(int index, double dx, double dy) {
    switch (index) {
        case 0:
            return PaintOrb(dx, dy);
        case 1:
            return PaintFourStar(dx, dy);
        case 2:
            return PaintRing(dx, dy);
        case 3:
            return PaintFlower(dx, dy, 5, 50, {250, 170, 230}, {180, 40, 120});
        case 4:
            return PaintSnowflake(dx, dy);
        case 5:
            return PaintBubble(dx, dy);
        case 6:
            return PaintHalo(dx, dy);
        case 7:
            return PaintFlower(dx, dy, 8, 48, {205, 180, 255}, {110, 60, 200});
        case 8:
            return PaintSparkle(dx, dy);
        default:
            return PaintCrescent(dx, dy);
    }
}

bool WriteJpeg(const std::filesystem::path& path, int width, int height, int components,
               const std::vector<uint8_t>& samples) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "pliv-make-data: can't write \"%s\"\n", path.c_str());
        return false;
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errorManager;
    cinfo.err = jpeg_std_error(&errorManager);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, JpegQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) +
                       static_cast<size_t>(cinfo.next_scanline) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const bool written = std::ferror(file) == 0;
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "pliv-make-data: can't write \"%s\"\n", path.c_str());
        return false;
    }
    return true;
}

using Painter = Colour (*)(double, double);

bool WriteBackground(const std::filesystem::path& path, Painter paint) {
    std::vector<uint8_t> rgb(static_cast<size_t>(BackgroundWidth) * BackgroundHeight * 3);
    size_t i = 0;
    for (int y = 0; y < BackgroundHeight; ++y) {
        for (int x = 0; x < BackgroundWidth; ++x) {
            const Colour c = Scale(paint(x + 0.5, y + 0.5), Vignette(x + 0.5, y + 0.5));
            rgb[i++] = ToByte(c.r);
            rgb[i++] = ToByte(c.g);
            rgb[i++] = ToByte(c.b);
        }
    }
    return WriteJpeg(path, BackgroundWidth, BackgroundHeight, 3, rgb);
}

bool WriteSprite(const std::filesystem::path& colourPath, const std::filesystem::path& alphaPath,
                 int index) {
    std::vector<uint8_t> rgb(static_cast<size_t>(SpriteSize) * SpriteSize * 3);
    std::vector<uint8_t> grey(static_cast<size_t>(SpriteSize) * SpriteSize);
    for (int y = 0; y < SpriteSize; ++y) {
        for (int x = 0; x < SpriteSize; ++x) {
            // The centre is the pivot that the scatter uses: half the size.
            const double dx = x - SpriteSize / 2, dy = y - SpriteSize / 2;
            const SpritePixel p = PaintSprite(index, dx, dy);
            const size_t i = static_cast<size_t>(y) * SpriteSize + x;
            rgb[i * 3] = ToByte(p.colour.r);
            rgb[i * 3 + 1] = ToByte(p.colour.g);
            rgb[i * 3 + 2] = ToByte(p.colour.b);
            grey[i] = ToByte(Clamp01(p.alpha) * FadeOut(std::hypot(dx, dy)) * 255);
        }
    }
    return WriteJpeg(colourPath, SpriteSize, SpriteSize, 3, rgb) &&
           WriteJpeg(alphaPath, SpriteSize, SpriteSize, 1, grey);
}

}  // namespace

bool MakePictures(const std::filesystem::path& dir) {
    const Painter backgrounds[7] = {PaintNebula, PaintRipples, PaintAurora, PaintCells,
                                    PaintRays,   PaintDusk,    PaintStars};
    const std::filesystem::path images = dir / "images";
    for (int k = 0; k < 7; ++k) {
        if (!WriteBackground(images / ("f" + std::to_string(k + 1) + ".jpg"), backgrounds[k])) {
            return false;
        }
    }
    for (int n = 0; n < 10; ++n) {
        const std::string stem = std::to_string(n + 1);
        if (!WriteSprite(images / (stem + ".jpg"), images / (stem + "a.jpg"), n)) {
            return false;
        }
    }
    return true;
}
