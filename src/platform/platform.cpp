#include "platform/platform.h"

#include <cstdlib>

namespace {
SystemPlatform* ActiveSystem = nullptr;
SoundPlatform* ActiveSound = nullptr;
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
    ActiveSystem->ExitProcess(status);
    std::abort();  // the compiler can't see through the virtual call
}

namespace {
DisplayPlatform* ActiveDisplay = nullptr;
}  // namespace

DisplayPlatform& DisplayServices() { return *ActiveDisplay; }
void UseDisplayPlatform(DisplayPlatform* platform) { ActiveDisplay = platform; }
