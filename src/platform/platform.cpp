// The active platform services and the ways out of the process.
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
// What the program installed; none until it does.
SystemPlatform* ActiveSystem = nullptr;
SoundPlatform* ActiveSound = nullptr;
DisplayPlatform* ActiveDisplay = nullptr;
}  // namespace

SystemPlatform& SystemServices() {
    return *ActiveSystem;
}
SoundPlatform& SoundServices() {
    return *ActiveSound;
}
void UseSystemPlatform(SystemPlatform* platform) {
    ActiveSystem = platform;
}
void UseSoundPlatform(SoundPlatform* platform) {
    ActiveSound = platform;
}

void ExitThroughPlatform(int status) {
    if (ActiveSystem == nullptr) {
        std::exit(status);
    }
    ActiveSystem->ExitProcess(status);
    std::abort();  // the compiler can't see through the virtual call
}

const char* ProgramName = "pliv";

namespace {
void (*FatalShutdown)() = nullptr;
}  // namespace

void SetFatalShutdown(void (*shutdown)()) {
    FatalShutdown = shutdown;
}

void ExitFatally(int status, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // Taken before it runs: a failure while shutting down must not loop.
    void (*const shutdown)() = FatalShutdown;
    FatalShutdown = nullptr;
    if (shutdown != nullptr) {
        shutdown();
    }
    ExitThroughPlatform(status);
}

DisplayPlatform& DisplayServices() {
    return *ActiveDisplay;
}
void UseDisplayPlatform(DisplayPlatform* platform) {
    ActiveDisplay = platform;
}
