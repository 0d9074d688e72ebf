// The scene's random sequence and where it places the sprites of a frame.
#include "compositing/sprite_scatter.h"

#include "assets/image_slots.h"
#include "base/exact_sine.h"
#include "compositing/frame_store.h"
#include "compositing/sprite_blitter.h"
#include "platform/platform.h"

int32_t SceneSeed = 0;

namespace {

// The seed's constants are single-precision values widened to double.
constexpr float Milli = 0.001f;
constexpr float Sixtieth = 1.0f / 60.0f;
static_assert(__builtin_bit_cast(uint32_t, Milli) == 0x3A83126Fu);
static_assert(__builtin_bit_cast(uint32_t, Sixtieth) == 0x3C888889u);

// The seed counts steps of 1/1700 hour since midnight: a new layout every
// 36/17 s.
constexpr double SeedStepsPerHour = 1700.0;

// A sprite's anchor keeps 40 columns from the left and right edges and 20
// rows from the top and bottom: columns 40..599, rows 20..459.
constexpr int32_t AnchorMarginX = 40;
constexpr int32_t AnchorMarginY = 20;
constexpr int32_t AnchorSpanX = ScreenWidth - 2 * AnchorMarginX;
constexpr int32_t AnchorSpanY = ScreenHeight - 2 * AnchorMarginY;

// Each sprite's scale pulses between 0.75 and 0.85; it is turned by up to
// a quarter radian either way.
constexpr double ScaleMean = 0.8;
constexpr double ScaleSwing = 0.05;
constexpr double AngleSwing = 0.25;

// Sprites drawn by each of the frame's two passes.
constexpr int32_t SpritesPerPass = 3;

}  // namespace

void ReseedScene() {
    const LocalTime now = SystemServices().ReadLocalTime();
    double v = static_cast<double>(now.millisecond) * static_cast<double>(Milli);
    v = v + now.second;
    v = v * static_cast<double>(Sixtieth);
    v = v + now.minute;
    v = v * static_cast<double>(Sixtieth);
    v = v + now.hour;
    v = v * SeedStepsPerHour;
    SceneSeed = static_cast<int32_t>(v);
}

int32_t NextSceneRandom() {
    SceneSeed = static_cast<int32_t>(static_cast<uint32_t>(SceneSeed) * 1103515245u + 12345u);
    // Signed division truncates toward zero, unlike a shift of a negative state.
    return (SceneSeed / 65536) & 0x7FFF;
}

SpritePlacement PlaceNextSprite(int32_t record, float seconds) {
    SpritePlacement sprite;
    sprite.a = NextSceneRandom();
    sprite.b = NextSceneRandom();
    NextSceneRandom();
    NextSceneRandom();
    sprite.p = NextSceneRandom();
    sprite.slot = SpriteSlotBase + sprite.p % SpriteSlotCount;
    sprite.anchorX = sprite.p % AnchorSpanX + AnchorMarginX;
    sprite.anchorY = sprite.p % AnchorSpanY + AnchorMarginY;
    sprite.pivotX = ImageSlotTable[record].width / 2;
    sprite.pivotY = ImageSlotTable[record].height / 2;
    // The sum is formed in double precision: a float sum would round away
    // the phase of a large whole number of radians.
    sprite.scale = static_cast<float>(
        ComputeSine(static_cast<double>(sprite.a) + static_cast<double>(seconds)) * ScaleSwing +
        ScaleMean);
    sprite.angle = static_cast<float>(ComputeSine(static_cast<double>(sprite.b)) * AngleSwing);
    return sprite;
}

void ScatterSprites(float seconds) {
    for (int32_t r = 0; r < SpritesPerPass; ++r) {
        const SpritePlacement s = PlaceNextSprite(r, seconds);
        DrawSprite(s.slot, s.anchorX, s.anchorY, s.pivotX, s.pivotY, s.scale, s.angle);
    }
}
