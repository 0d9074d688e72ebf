// The description of the page's boundary with the module, as JSON, so that
// the page (boundary.js) reads the module's codes, offsets and capacities at
// load and stops with one line when the two were built apart.
#include <emscripten.h>

#include <cstddef>
#include <cstdio>
#include <iterator>

#include "platform/platform.h"
#include "platform/web/web_boundary.h"

namespace {

struct NamedValue {
    const char* name;
    size_t value;
};

constexpr NamedValue DisplayEvents[] = {
    {"BecameActive", static_cast<size_t>(DisplayEvent::BecameActive)},
    {"BecameInactive", static_cast<size_t>(DisplayEvent::BecameInactive)},
    {"CloseRequested", static_cast<size_t>(DisplayEvent::CloseRequested)},
    {"Other", static_cast<size_t>(DisplayEvent::Other)},
};

#define SOUND_FACT(field) \
    { #field, offsetof(PageSoundFacts, field) }
constexpr NamedValue SoundFactOffsets[] = {
    SOUND_FACT(running),
    SOUND_FACT(sampleRate),
    SOUND_FACT(currentTime),
    SOUND_FACT(baseLatency),
    SOUND_FACT(outputLatency),
    SOUND_FACT(stampContextTime),
    SOUND_FACT(stampPerformanceTime),
    SOUND_FACT(nowMs),
    SOUND_FACT(sourceStartTime),
    SOUND_FACT(sourceStartMs),
    SOUND_FACT(sourceRequestMs),
    SOUND_FACT(displayDelayMs),
};
#undef SOUND_FACT

// Ample for the names above.
constexpr size_t DescriptionCapacity = 2048;
char Description[DescriptionCapacity];

// Appends `"name": {"a": 1, ...}` to the description at `at`.
size_t AppendTable(size_t at, const char* name, const NamedValue* values, size_t count) {
    at += std::snprintf(Description + at, DescriptionCapacity - at, "\"%s\":{", name);
    for (size_t i = 0; i < count; ++i) {
        at += std::snprintf(Description + at, DescriptionCapacity - at, "%s\"%s\":%zu",
                            i == 0 ? "" : ",", values[i].name, values[i].value);
    }
    return at + std::snprintf(Description + at, DescriptionCapacity - at, "},");
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE const char* pliv_boundary() {
    size_t at = std::snprintf(Description, DescriptionCapacity, "{");
    at = AppendTable(at, "displayEvents", DisplayEvents, std::size(DisplayEvents));
    at = AppendTable(at, "soundFactOffsets", SoundFactOffsets, std::size(SoundFactOffsets));
    std::snprintf(Description + at, DescriptionCapacity - at,
                  "\"soundFactBytes\":%zu,\"optionTextCapacity\":%d}", sizeof(PageSoundFacts),
                  OptionTextCapacity);
    return Description;
}
