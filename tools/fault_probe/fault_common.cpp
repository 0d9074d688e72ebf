// What every part of the fault probe uses: its one way to fail, and its clock.
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "fault_probe/fault_probe.h"

void FailProbe(const std::string& message) {
    std::fprintf(stderr, "pliv-fault-probe: %s\n", message.c_str());
    std::exit(1);
}

double ReadWallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
