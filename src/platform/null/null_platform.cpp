// The platform where nothing real is wanted.
#include "platform/null/null_platform.h"

#include <cstdlib>

// Serves time from fields the caller sets, ends the process through the caller's hook if there is
// one, and installs that system beside static sound and display objects that do nothing.
uint16_t FixedClockSystem::ReadEscState() {
    return 0;
}
LocalTime FixedClockSystem::ReadLocalTime() {
    return localTime;
}
uint32_t FixedClockSystem::ReadMillisecondCounter() {
    return counter;
}
void FixedClockSystem::Sleep(uint32_t) {}
void FixedClockSystem::ExitProcess(int status) {
    if (exitProcess != nullptr) {
        exitProcess(status);
    }
    // Also reached when the hook returns, as this function must not return.
    std::exit(status);
}

namespace {
NullSound Silence;
NullDisplay NoDisplay;
}  // namespace

void UseNullPlatform(FixedClockSystem* system) {
    UseSystemPlatform(system);
    UseSoundPlatform(&Silence);
    UseDisplayPlatform(&NoDisplay);
}
