// Helpers shared by the fuzz targets: each input becomes a file the loaders
// open by path, and the fatal path is caught instead of ending the process.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/fake_platform.h"

// A file in memory whose contents the target replaces for every input.
struct MemoryFile {
    int fd = -1;
    std::string path;
};

inline MemoryFile CreateMemoryFile(const char* name) {
    MemoryFile file;
    file.fd = memfd_create(name, 0);
    file.path = "/proc/self/fd/" + std::to_string(file.fd);
    return file;
}

inline void FillMemoryFile(const MemoryFile& file, const uint8_t* data, size_t size) {
    if (ftruncate(file.fd, 0) != 0 ||
        (size > 0 && pwrite(file.fd, data, size, 0) != static_cast<ssize_t>(size))) {
        __builtin_trap();  // the harness itself failed, not the code under test
    }
}

// Runs `load` with the fake platform in place, so that a fatal error throws
// FakeExit back here instead of ending the fuzzer.
template <typename Load>
void RunCatchingFatalExit(Load load) {
    static FakePlatform* const Platform = new FakePlatform;
    (void)Platform;
    FakeCallLog().clear();
    try {
        load();
    } catch (const FakeExit&) {
    }
}
