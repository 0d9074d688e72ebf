// The capture tool's command line.
#pragma once

#include <cstdint>
#include <string>

struct CaptureOptions {
    std::string data;  // --data, else the folder ChooseDataFolder finds
    uint32_t start = 0;
    uint64_t frames = 1;
    uint64_t loops = 0;  // when nonzero, the frames span this many passes of the soundtrack
    bool framesGiven = false;
    uint32_t fps = 60;
    uint64_t timeOfDayMs = 0;
    std::string output = ".";
    std::string audio;
    int32_t scale = 1;
    int32_t quality = 0;
    bool sound = true;
};

extern const char CaptureUsage[];
// The longest capture, in frames.
constexpr uint64_t MostCaptureFrames = 100000000;

// Reads the command line; prints the usage or the version and exits for
// --help and --version, and fails with a usage line on anything else it
// does not take.
CaptureOptions ParseCaptureOptions(int argc, char** argv);

[[noreturn]] void FailUsage(const std::string& problem);
