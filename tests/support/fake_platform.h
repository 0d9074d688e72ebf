// An in-memory platform for tests: it records every call in one shared log,
// in order, and plays back scripted answers.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fake_display.h"

// Thrown by FakeSystem::ExitProcess so that a test can watch the run end.
struct FakeExit {
    int status;
};

std::vector<std::string>& FakeCallLog();

class FakeSystem final : public SystemPlatform {
public:
    // Esc answers for successive polls; after the script, `escAfterScript`.
    std::deque<uint16_t> escScript;
    uint16_t escAfterScript = 0;
    LocalTime localTime{0, 0, 0, 0};
    // The counter advances by `counterStep` after every read.
    uint32_t counter = 0;
    uint32_t counterStep = 0;
    bool logCounterReads = false;
    // Whether the demo's thread may wait in a loop of its own, as natively.
    bool canBlock = true;

    uint16_t ReadEscState() override;
    LocalTime ReadLocalTime() override;
    uint32_t ReadMillisecondCounter() override;
    void Sleep(uint32_t ms) override;
    bool CanBlock() override { return canBlock; }
    [[noreturn]] void ExitProcess(int status) override;
};

class FakeSound final : public SoundPlatform {
public:
    // Positions for successive reads; after the script the last one repeats.
    std::deque<int32_t> positionScript;
    int32_t lastPosition = 0;
    SoundStream openResult = 1;
    // 0 leaves the demo clock on the timer after the alignment.
    int32_t lengthMs = 0;

    void SetMixBufferLength(int32_t ms) override;
    void InitSound(int32_t rate, int32_t channels) override;
    SoundStream OpenLoopingStream(const char* name, const uint8_t* bytes, size_t size) override;
    void PlayStream(SoundStream stream) override;
    void SetStreamPosition(SoundStream stream, int32_t ms) override;
    int32_t ReadStreamPosition(SoundStream stream) override;
    int32_t ReadStreamLength(SoundStream stream) override;
    void CloseStream(SoundStream stream) override;
    void CloseSound() override;
};

// Fresh fakes, installed as the active platform, with an empty log.
struct FakePlatform {
    FakeSystem system;
    FakeSound sound;
    FakeDisplay display;
    FakePlatform();
    ~FakePlatform();
};
