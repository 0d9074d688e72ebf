// The scene's random sequence and where it places the sprites of a frame.
#include "compositing/sprite_scatter.h"

#include <bit>
#include <cmath>

#include "assets/image_slots.h"
#include "compositing/sprite_blitter.h"
#include "platform/platform.h"

int32_t SceneSeed = 0;

namespace {

// The seed's constants are single-precision values widened to double.
constexpr float Milli = 0.001f;
constexpr float Sixtieth = 1.0f / 60.0f;
static_assert(std::bit_cast<uint32_t>(Milli) == 0x3A83126Fu);
static_assert(std::bit_cast<uint32_t>(Sixtieth) == 0x3C888889u);

}  // namespace

void ReseedScene() {
    const LocalTime now = SystemServices().ReadLocalTime();
    double v = static_cast<double>(now.millisecond) * static_cast<double>(Milli);
    v = v + now.second;
    v = v * static_cast<double>(Sixtieth);
    v = v + now.minute;
    v = v * static_cast<double>(Sixtieth);
    v = v + now.hour;
    v = v * 1700.0;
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
    sprite.anchorX = sprite.p % 560 + 40;
    sprite.anchorY = sprite.p % 440 + 20;
    sprite.pivotX = ImageSlotTable[record].width / 2;
    sprite.pivotY = ImageSlotTable[record].height / 2;
    // The sum is formed in double precision: a float sum would round away
    // the phase of a large whole number of radians.
    sprite.scale = static_cast<float>(
        std::sin(static_cast<double>(sprite.a) + static_cast<double>(seconds)) * 0.05 + 0.8);
    sprite.angle = static_cast<float>(std::sin(static_cast<double>(sprite.b)) * 0.25);
    return sprite;
}

void ScatterSprites(float seconds) {
    for (int32_t r = 0; r < 3; ++r) {
        const SpritePlacement s = PlaceNextSprite(r, seconds);
        DrawSprite(s.slot, s.anchorX, s.anchorY, s.pivotX, s.pivotY, s.scale, s.angle);
    }
}
