// The system services in a browser: Esc and the end of full screen as the
// page latched them, the local time and performance clock, and an exit that
// hands the status to the page.
#include <emscripten.h>

#include <cstdint>

#include "platform/web/web_platform.h"

namespace {

// Whether Esc was pressed (or full screen left) since the previous call.
EM_JS(int, TakeEscapeFromPage, (), { return Module.web.takeEscape() ? 1 : 0; });

// The local time of day in milliseconds since midnight.
EM_JS(double, ReadPageTimeOfDay, (), {
    const now = new Date();
    return ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 1000 +
           now.getMilliseconds();
});

EM_JS(double, ReadPageMilliseconds, (), { return Math.floor(performance.now()); });

EM_JS(void, ThrowToPage, (int status), { Module.web.exit(status); });

constexpr uint32_t MillisecondsPerSecond = 1000;
constexpr uint32_t SecondsPerMinute = 60;
constexpr uint32_t MinutesPerHour = 60;
constexpr uint64_t CounterPeriod = uint64_t{1} << 32;

class WebSystem final : public SystemPlatform {
public:
    uint16_t ReadEscState() override { return TakeEscapeFromPage() != 0 ? 1 : 0; }

    LocalTime ReadLocalTime() override {
        const uint32_t ms = static_cast<uint32_t>(ReadPageTimeOfDay());
        const uint32_t seconds = ms / MillisecondsPerSecond;
        const uint32_t minutes = seconds / SecondsPerMinute;
        return {static_cast<uint16_t>(minutes / MinutesPerHour),
                static_cast<uint16_t>(minutes % MinutesPerHour),
                static_cast<uint16_t>(seconds % SecondsPerMinute),
                static_cast<uint16_t>(ms % MillisecondsPerSecond)};
    }

    uint32_t ReadMillisecondCounter() override {
        return static_cast<uint32_t>(static_cast<uint64_t>(ReadPageMilliseconds()) % CounterPeriod);
    }

    // The page's thread must not block: the browser paces the frames instead.
    void Sleep(uint32_t) override {}
    bool CanBlock() override { return false; }

    [[noreturn]] void ExitProcess(int status) override { LeaveToPage(status); }
};

WebSystem System;

}  // namespace

void LeaveToPage(int status) {
    ThrowToPage(status);
    __builtin_unreachable();
}

void UseWebPlatform() {
    UseSystemPlatform(&System);
    UseSoundPlatform(&WebSoundServices());
    UseDisplayPlatform(&WebDisplayServices());
}
