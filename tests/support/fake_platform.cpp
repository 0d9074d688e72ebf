// The in-memory system and sound for tests, the shared call log, and the
// fixture that installs the fakes.
#include "support/fake_platform.h"

// Keeps one log for the whole process and lets the system and sound fakes answer from fields that
// a test fills in. FakePlatform clears the log and installs the fakes as the active platform, so
// it must be constructed before the code under test makes its calls. The log outlives the fixture
// and can be read after it is gone.
std::vector<std::string>& FakeCallLog() {
    static std::vector<std::string> log;
    return log;
}

namespace {
void Record(const std::string& call) {
    FakeCallLog().push_back(call);
}
}  // namespace

uint16_t FakeSystem::ReadEscState() {
    // The answer is chosen before it is logged, so the log shows what the caller got. A script of
    // {0, 1} with escAfterScript 0 answers 0, 1, 0, 0.
    uint16_t state = escAfterScript;
    if (!escScript.empty()) {
        state = escScript.front();
        escScript.pop_front();
    }
    Record("ReadEscState " + std::to_string(state));
    return state;
}

LocalTime FakeSystem::ReadLocalTime() {
    Record("ReadLocalTime");
    return localTime;
}

uint32_t FakeSystem::ReadMillisecondCounter() {
    // The caller gets the value from before the step: a counter of 100 with a step of 16 reads
    // 100, then 116.
    const uint32_t value = counter;
    counter += counterStep;
    if (logCounterReads) {
        Record("ReadMillisecondCounter " + std::to_string(value));
    }
    return value;
}

void FakeSystem::Sleep(uint32_t ms) {
    // The counter does not move here, so a loop that sleeps until a time is reached needs
    // counterStep or the test to advance it.
    Record("Sleep " + std::to_string(ms));
}

void FakeSystem::ExitProcess(int status) {
    Record("ExitProcess " + std::to_string(status));
    // The function is declared noreturn, so it has to leave by throwing.
    throw FakeExit{status};
}

void FakeSound::SetMixBufferLength(int32_t ms) {
    Record("SetMixBufferLength " + std::to_string(ms));
}

void FakeSound::InitSound(int32_t rate, int32_t channels) {
    Record("InitSound " + std::to_string(rate) + " " + std::to_string(channels));
}

SoundStream FakeSound::OpenLoopingStream(const char* name, const uint8_t*, size_t) {
    Record(std::string("OpenLoopingStream ") + name);
    return openResult;
}

void FakeSound::PlayStream(SoundStream stream) {
    Record("PlayStream " + std::to_string(stream));
}

void FakeSound::SetStreamPosition(SoundStream stream, int32_t ms) {
    Record("SetStreamPosition " + std::to_string(stream) + " " + std::to_string(ms));
}

int32_t FakeSound::ReadStreamPosition(SoundStream) {
    if (!positionScript.empty()) {
        // Kept in the field, so it is also the answer once the script has run out.
        lastPosition = positionScript.front();
        positionScript.pop_front();
    }
    Record("ReadStreamPosition " + std::to_string(lastPosition));
    return lastPosition;
}

int32_t FakeSound::ReadStreamLength(SoundStream) {
    Record("ReadStreamLength " + std::to_string(lengthMs));
    return lengthMs;
}

void FakeSound::CloseStream(SoundStream stream) {
    Record("CloseStream " + std::to_string(stream));
}

void FakeSound::CloseSound() {
    Record("CloseSound");
}

FakePlatform::FakePlatform() {
    FakeCallLog().clear();
    UseSystemPlatform(&system);
    UseSoundPlatform(&sound);
    UseDisplayPlatform(&display);
}

FakePlatform::~FakePlatform() {
    // The destructor's body runs before the members are destroyed, so the platform pointers are
    // reset while the fakes still exist.
    UseSystemPlatform(nullptr);
    UseSoundPlatform(nullptr);
    UseDisplayPlatform(nullptr);
}
