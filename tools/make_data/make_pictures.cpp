// The generator's pictures: seven backgrounds and ten sprites with their alpha pictures.
#include "make_data/make_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "assets/data_set.h"
#include "compositing/frame_store.h"
#include "make_data/write_file.h"

namespace {

// The backgrounds fill the screen.
constexpr int BackgroundWidth = ScreenWidth;
constexpr int BackgroundHeight = ScreenHeight;
constexpr int SpriteSize = 128;
// High enough, with full-resolution colour, that smooth gradients such as
// f6's sky show no 8x8 blocks.
constexpr int JpegQuality = 96;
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

// The jittered point of grid cell (i, j).
void CellPoint(int32_t i, int32_t j, uint32_t seed, double* px, double* py) {
    *px = i + 0.15 + 0.7 * HashUnit(i, j, seed);
    *py = j + 0.15 + 0.7 * HashUnit(i, j, seed + 101);
}

// The cell that (x, y) lies in: its point, and the distance to its nearest
// edge, measured square to the edge so that seams are as wide at the
// junctions as between them.
struct CellPlace {
    double px, py, edge;
};

CellPlace FindCell(double x, double y, uint32_t seed) {
    const int32_t cx = static_cast<int32_t>(std::floor(x));
    const int32_t cy = static_cast<int32_t>(std::floor(y));
    CellPlace place{0, 0, 9};
    double nearest = 1e9;
    for (int32_t j = cy - 1; j <= cy + 1; ++j) {
        for (int32_t i = cx - 1; i <= cx + 1; ++i) {
            double px, py;
            CellPoint(i, j, seed, &px, &py);
            const double d = std::hypot(x - px, y - py);
            if (d < nearest) {
                nearest = d;
                place.px = px, place.py = py;
            }
        }
    }
    for (int32_t j = cy - 2; j <= cy + 2; ++j) {
        for (int32_t i = cx - 2; i <= cx + 2; ++i) {
            double px, py;
            CellPoint(i, j, seed, &px, &py);
            const double ex = px - place.px, ey = py - place.py;
            const double length = std::hypot(ex, ey);
            if (length < 1e-9) {
                continue;
            }
            const double toEdge =
                ((px + place.px) / 2 - x) * ex / length + ((py + place.py) / 2 - y) * ey / length;
            place.edge = std::min(place.edge, toEdge);
        }
    }
    return place;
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
    // A soft shoulder instead of a clamp, so the brightest clouds keep their
    // texture instead of flattening into a pale plateau.
    const double glow = 1.0 - std::exp(-2.2 * std::pow(std::max(0.0, t - 0.36) / 0.42, 2.0));
    const double filaments = FractalNoise(x / 40 + warp * 3.0, y / 40, 13, 3);
    return Ramp({6, 10, 42}, {34, 72, 168}, {110, 150, 235}, glow * (0.75 + 0.35 * filaments));
}

// A violet tunnel: rings that crowd towards a glowing far end above the
// centre, as if seen in depth, crossed by ribs that run into it.
Colour PaintTunnel(double x, double y) {
    constexpr double CentreX = 380, CentreY = 170;
    const double d = std::hypot(x - CentreX, y - CentreY) + 1.0;
    const double theta = std::atan2(y - CentreY, x - CentreX);
    const double depth = 900.0 / d;  // nearer rings are farther apart
    const double n = FractalNoise(x / 120, y / 120, 21, 4);
    const double ring = std::pow(0.5 + 0.5 * std::cos(2 * Pi * depth + n * 1.5), 6.0);
    const double ribs = std::pow(0.5 + 0.5 * std::cos(theta * 12 + depth * 0.4), 8.0);
    // Far rings fade into the haze of the glowing end.
    const double haze = SmoothStep(30, 150, d);
    const double t = (0.2 + 0.55 * ring + 0.25 * ribs * ring + 0.15 * n) * haze;
    const Colour walls = Ramp({16, 6, 36}, {92, 42, 150}, {215, 165, 245}, t);
    const double core = std::exp(-std::pow(d / 60.0, 2.0));
    return Mix(walls, {250, 225, 255}, core);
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

// The aurora over a still lake between dark hills: the lake mirrors the sky,
// dimmed and rippled, so the lower part of the picture holds light too.
Colour PaintAuroraLake(double x, double y) {
    constexpr double Shore = 318;
    const double hills = Shore - 26 - 40 * FractalNoise(x / 160, 3.0, 33, 4) +
                         18 * std::exp(-std::pow((x - 520) / 90, 2));
    if (y < hills) {
        return PaintAurora(x, y);
    }
    if (y < Shore) {
        return {6, 12, 18};
    }
    const double ripple = 1.5 * std::sin(y / 3.1 + 3.0 * FractalNoise(x / 60, y / 10, 34, 2));
    const Colour mirrored = PaintAurora(x + ripple, 2 * Shore - y - 60);
    return Mix({4, 10, 16}, mirrored, 0.55 * (1 - SmoothStep(Shore, BackgroundHeight, y) * 0.5));
}

// Plum cells with glowing seams, like leaded glass: each pane bulges a
// little, lit from the upper left, and shades darker towards its rim.
Colour PaintCells(double x, double y) {
    constexpr double CellSize = 70;
    const CellPlace cell = FindCell(x / CellSize, y / CellSize, 41);
    const double seam = 1.0 - SmoothStep(0.015, 0.045, cell.edge);
    const double shade = FractalNoise(x / 60, y / 60, 42, 3);
    const double bulge = SmoothStep(0.0, 0.25, cell.edge);
    // Light from the upper left catches the side of the pane that faces it.
    const double dx = x / CellSize - cell.px, dy = y / CellSize - cell.py;
    const double facing = Clamp01(0.5 - 0.9 * (dx + dy));
    const double tone = 0.15 + 0.45 * shade + 0.3 * bulge * facing - 0.15 * (1 - bulge);
    Colour pane = Ramp({24, 5, 26}, {110, 26, 90}, {200, 80, 160}, tone);
    pane = Add(pane, Scale({255, 170, 220}, 0.25 * std::pow(bulge * facing, 4.0)));
    // Soft enough that the lead lines don't take over the fades.
    return Mix(pane, {235, 140, 200}, seam * 0.6);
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
    // The arms merge into a bright core instead of pinching to a point.
    const double spiral = 0.5 + 0.5 * std::cos(swirl * 2);
    const double arm = spiral + (1 - spiral) * std::exp(-r / 45);
    const double dust = FractalNoise(x / 80, y / 80, 71, 5);
    Colour base = Ramp({8, 6, 28}, {60, 34, 120}, {190, 140, 230},
                       arm * dust * (1 - SmoothStep(0, 380, r)) * 1.4);
    base = Mix(base, {255, 235, 250}, std::exp(-std::pow(r / 26, 2.0)));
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

// A weighted blend of coloured layers: the colour where they overlap, and
// their summed coverage.
SpritePixel BlendLayers(const Colour* colours, const double* weights, int count) {
    Colour sum{0, 0, 0};
    double total = 0;
    for (int i = 0; i < count; ++i) {
        sum = Add(sum, Scale(colours[i], weights[i]));
        total += weights[i];
    }
    return {total > 0 ? Scale(sum, 1.0 / total) : colours[0], total};
}

// A warm lens flare: a white-hot core, a long horizontal streak, thin rays
// and a faint cool ghost ring, which keeps it apart from an orange sky.
SpritePixel PaintFlare(double dx, double dy) {
    const double r = std::hypot(dx, dy);
    const double theta = std::atan2(dy, dx);
    const double core = 1.3 * std::exp(-std::pow(r / 10, 2));
    const double glow = 0.5 * std::exp(-std::pow(r / 20, 2));
    const double streak = std::exp(-std::fabs(dy) / 1.6) * std::exp(-std::fabs(dx) / 26);
    const double rays =
        0.7 * std::pow(std::fabs(std::cos(3 * theta + 0.3)), 40) * std::exp(-r / 22);
    const double ring = 0.6 * std::exp(-std::pow((r - 36) / 2.4, 2));
    const Colour colours[4] = {{255, 252, 240}, {255, 160, 60}, {255, 200, 120}, {170, 220, 255}};
    const double weights[4] = {core, glow, streak + rays, ring};
    return BlendLayers(colours, weights, 4);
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
    // Gold at the heart, violet outside: it shows on the orange dusk as well.
    return {Mix({255, 240, 190}, {180, 110, 255}, SmoothStep(8, 40, r)), rings + rays + core};
}

// A warm four-pointed sparkle with a clear core, long arms and a soft glow.
SpritePixel PaintSparkle(double dx, double dy) {
    const double r = std::hypot(dx, dy);
    const double cross = std::exp(-std::fabs(dx) / 2.4) * std::exp(-std::fabs(dy) / 30) +
                         std::exp(-std::fabs(dy) / 2.4) * std::exp(-std::fabs(dx) / 30);
    const double u = (dx + dy) / std::sqrt(2.0), v = (dx - dy) / std::sqrt(2.0);
    const double diagonal = 0.6 * (std::exp(-std::fabs(u) / 1.6) * std::exp(-std::fabs(v) / 15) +
                                   std::exp(-std::fabs(v) / 1.6) * std::exp(-std::fabs(u) / 15));
    const double core = std::exp(-std::pow(r / 10, 2)) + 0.55 * std::exp(-std::pow(r / 26, 2));
    return {Mix({255, 255, 245}, {255, 205, 110}, SmoothStep(0, 34, r)), cross + diagonal + core};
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
            return PaintFlare(dx, dy);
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
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errorManager;
    cinfo.err = jpeg_std_error(&errorManager);
    jpeg_create_compress(&cinfo);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &bytes, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, JpegQuality, TRUE);
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) +
                       static_cast<size_t>(cinfo.next_scanline) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const bool written = WriteWholeFile(path, bytes, size);
    std::free(bytes);
    return written;
}

using Painter = Colour (*)(double, double);

// A background and the colour of the soft light on the floor where the
// figure's feet land, black where the picture has a ground of its own.
struct Background {
    Painter paint;
    Colour floor;
};

// The figure's feet meet the ground at about row 338, between columns 200
// and 440; the light spreads a little beyond them.
double FloorLight(double x, double y) {
    constexpr double Row = 338, Column = 320;
    return std::exp(-std::pow((x - Column) / 150, 2) - std::pow((y - Row) / 14, 2)) +
           0.35 * std::exp(-std::pow((x - Column) / 230, 2) - std::pow((y - Row) / 45, 2));
}

bool WriteBackground(const std::filesystem::path& path, const Background& background) {
    std::vector<uint8_t> rgb(static_cast<size_t>(BackgroundWidth) * BackgroundHeight * 3);
    size_t i = 0;
    for (int y = 0; y < BackgroundHeight; ++y) {
        for (int x = 0; x < BackgroundWidth; ++x) {
            const Colour lit = Add(background.paint(x + 0.5, y + 0.5),
                                   Scale(background.floor, FloorLight(x + 0.5, y + 0.5)));
            const Colour c = Scale(lit, Vignette(x + 0.5, y + 0.5));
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
    const Background backgrounds[BackgroundSlotCount] = {
        {PaintNebula, {40, 60, 120}}, {PaintTunnel, {70, 40, 100}}, {PaintAuroraLake, {20, 60, 50}},
        {PaintCells, {90, 40, 80}},   {PaintRays, {30, 80, 70}},    {PaintDusk, {0, 0, 0}},
        {PaintStars, {60, 45, 110}}};
    for (int k = 0; k < BackgroundSlotCount; ++k) {
        if (!WriteBackground(dir / BackgroundFileNames[k], backgrounds[k])) {
            return false;
        }
    }
    for (int n = 0; n < SpriteSlotCount; ++n) {
        if (!WriteSprite(dir / SpriteFileNames[n].colour, dir / SpriteFileNames[n].alpha, n)) {
            return false;
        }
    }
    return true;
}
