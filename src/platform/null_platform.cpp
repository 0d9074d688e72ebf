// The null sound, the null display and the system whose clock its caller sets.
#include "platform/null_platform.h"

#include <cstdlib>

// Answers each sound and display call at once with a fixed result: 0 for handles and numbers,
// false for steps that may fail, nothing for the rest. These calls keep no state, so they may come
// in any order. Only the system has something to tell: the counter and local time its caller
// stored, and an exit that tries the caller's hook first.
void NullSound::SetMixBufferLength(int32_t) {}
void NullSound::InitSound(int32_t, int32_t) {}
SoundStream NullSound::OpenLoopingStream(const char*) {
    return 0;
}
void NullSound::PlayStream(SoundStream) {}
void NullSound::SetStreamPosition(SoundStream, int32_t) {}
int32_t NullSound::ReadStreamPosition(SoundStream) {
    return 0;
}
int32_t NullSound::ReadStreamLength(SoundStream) {
    return 0;
}
void NullSound::CloseStream(SoundStream) {}
void NullSound::CloseSound() {}

DisplayHandle NullDisplay::LoadDisplayLibrary() {
    return 0;
}
DisplayHandle NullDisplay::CreateDisplayObject(DisplayHandle) {
    return 0;
}
void NullDisplay::RegisterWindowClass(const char*) {}
DisplayHandle NullDisplay::CreateDisplayWindow(const char*, const char*) {
    return 0;
}
bool NullDisplay::SetExclusiveFullScreen(DisplayHandle) {
    return false;
}
bool NullDisplay::SetDisplayMode(int32_t, int32_t, int32_t) {
    return false;
}
DisplayHandle NullDisplay::CreateFlipChain(int32_t) {
    return 0;
}
DisplayHandle NullDisplay::GetBackBuffer(DisplayHandle) {
    return 0;
}
// The format stays unwritten, so the caller's structure still holds what it held before.
bool NullDisplay::ReadPixelFormat(DisplayHandle, DisplayPixelFormat*) {
    return false;
}
// A loop that takes messages until none is left ends on its first call.
bool NullDisplay::TakeDisplayMessage(DisplayHandle, DisplayMessage*) {
    return false;
}
int32_t NullDisplay::HandleMessageByDefault(DisplayHandle, const DisplayMessage&) {
    return 0;
}
void NullDisplay::HideCursor() {}
void NullDisplay::RestoreSurface(DisplayHandle) {}
bool NullDisplay::LockSurface(DisplayHandle, LockedSurface*) {
    return false;
}
void NullDisplay::UnlockSurface(DisplayHandle, uint8_t*) {}
void NullDisplay::FlipSurface(DisplayHandle) {}
void NullDisplay::ReleaseSurface(DisplayHandle) {}
void NullDisplay::RestoreDisplayMode() {}
void NullDisplay::LeaveExclusiveMode(DisplayHandle) {}
void NullDisplay::ReleaseDisplayObject(DisplayHandle) {}
void NullDisplay::DestroyDisplayWindow(DisplayHandle) {}
void NullDisplay::FreeDisplayLibrary(DisplayHandle) {}

uint16_t FixedClockSystem::ReadEscState() {
    return 0;
}
LocalTime FixedClockSystem::ReadLocalTime() {
    return localTime;
}
// Sleep doesn't move the counter: reads before and after Sleep(10) differ by 0 unless the caller
// changes it.
uint32_t FixedClockSystem::ReadMillisecondCounter() {
    return counter;
}
void FixedClockSystem::Sleep(uint32_t) {}
void FixedClockSystem::ExitProcess(int status) {
    if (exitProcess != nullptr) {
        exitProcess(status);
    }
    // Reached when no hook is set or when the hook returns, as the function itself must not.
    std::exit(status);
}
