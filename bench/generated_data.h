// The build's generated data set, loaded as the demo loads it, under a clock
// and time of day that the benchmarks set.
#pragma once

#include <cstdint>

#include "platform/platform.h"

class BenchSystem final : public SystemPlatform {
public:
    uint32_t counter = 0;
    LocalTime localTime{12, 0, 0, 0};

    uint16_t ReadEscState() override { return 0; }
    LocalTime ReadLocalTime() override { return localTime; }
    uint32_t ReadMillisecondCounter() override { return counter; }
    void Sleep(uint32_t) override {}
    [[noreturn]] void ExitProcess(int status) override;
};

extern BenchSystem Bench;

// Loads the figure and the pictures once, and installs Bench.
void LoadGeneratedData();
