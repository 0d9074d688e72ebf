// pliv-capture: renders the demo's frames offline by owning its clock and its
// time of day, so every run gives the same frames.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "capture_audio.h"
#include "capture_output.h"
#include "compositing/frame_store.h"
#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "driver/demo_main.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t MillisecondsPerDay = 86400000;

const char Usage[] =
    "usage: pliv-capture [--data DIR] [--start MS] [--frames N] [--fps F] "
    "[--time-of-day HH:MM:SS.mmm] [--output OUT] [--audio FILE.wav]";

struct CaptureOptions {
    std::string data = ".";
    uint32_t start = 0;
    uint64_t frames = 1;
    uint32_t fps = 60;
    uint64_t timeOfDayMs = 0;
    std::string output = ".";
    std::string audio;
};

[[noreturn]] void FailUsage(const std::string& problem) {
    std::fprintf(stderr, "pliv-capture: %s; %s\n", problem.c_str(), Usage);
    std::exit(2);
}

// A decimal number of at most `limit`, digits only.
bool ParseCount(const char* text, uint64_t limit, uint64_t* value) {
    if (*text == '\0') {
        return false;
    }
    uint64_t result = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        result = result * 10 + static_cast<uint64_t>(*c - '0');
        if (result > limit) {
            return false;
        }
    }
    *value = result;
    return true;
}

bool ParseTimeOfDay(const char* text, uint64_t* ms) {
    unsigned h = 0, m = 0, s = 0, milli = 0;
    int consumed = 0;
    if (std::strlen(text) != 12 ||
        std::sscanf(text, "%2u:%2u:%2u.%3u%n", &h, &m, &s, &milli, &consumed) != 4 ||
        consumed != 12 || h > 23 || m > 59 || s > 59) {
        return false;
    }
    for (int i : {0, 1, 3, 4, 6, 7, 9, 10, 11}) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    *ms = ((h * 60ull + m) * 60ull + s) * 1000ull + milli;
    return true;
}

CaptureOptions ParseOptions(int argc, char** argv) {
    CaptureOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::printf("%s\n", Usage);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            FailUsage(name.rfind("--", 0) == 0 ? name + " needs a value"
                                               : "unknown argument " + name);
        }
        const char* value = argv[++i];
        uint64_t number = 0;
        if (name == "--data") {
            options.data = value;
        } else if (name == "--start") {
            if (!ParseCount(value, 4294967295u, &number)) {
                FailUsage("--start takes milliseconds from 0 to 4294967295");
            }
            options.start = static_cast<uint32_t>(number);
        } else if (name == "--frames") {
            if (!ParseCount(value, 100000000, &number) || number == 0) {
                FailUsage("--frames takes a count from 1 to 100000000");
            }
            options.frames = number;
        } else if (name == "--fps") {
            if (!ParseCount(value, 1000, &number) || number == 0) {
                FailUsage("--fps takes a whole number from 1 to 1000");
            }
            options.fps = static_cast<uint32_t>(number);
        } else if (name == "--time-of-day") {
            if (!ParseTimeOfDay(value, &options.timeOfDayMs)) {
                FailUsage("--time-of-day takes HH:MM:SS.mmm");
            }
        } else if (name == "--output") {
            options.output = value;
        } else if (name == "--audio") {
            options.audio = value;
        } else {
            FailUsage("unknown argument " + name);
        }
        if (*value == '\0') {
            FailUsage(name + " needs a value");
        }
    }
    return options;
}

// The capture's clock: the millisecond counter is the frame's time and the
// local time follows it from the chosen time of day.
class CaptureSystem final : public SystemPlatform {
public:
    uint32_t frameTime = 0;
    uint64_t timeOfDayMs = 0;

    uint16_t ReadEscState() override { return 0; }
    LocalTime ReadLocalTime() override {
        const uint64_t ms = timeOfDayMs % MillisecondsPerDay;
        return {static_cast<uint16_t>(ms / 3600000), static_cast<uint16_t>(ms / 60000 % 60),
                static_cast<uint16_t>(ms / 1000 % 60), static_cast<uint16_t>(ms % 1000)};
    }
    uint32_t ReadMillisecondCounter() override { return frameTime; }
    void Sleep(uint32_t) override {}
    [[noreturn]] void ExitProcess(int status) override { std::exit(status); }
};

CaptureSystem Capture;

std::string FramePath(const std::filesystem::path& folder, uint64_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(index));
    return (folder / name).string();
}

}  // namespace

int main(int argc, char** argv) {
    const CaptureOptions options = ParseOptions(argc, argv);
    const bool toStdout = options.output == "-";
    std::error_code error;
    const std::filesystem::path outputDir = std::filesystem::absolute(options.output, error);
    const std::filesystem::path audioPath =
        options.audio.empty() ? std::filesystem::path() : std::filesystem::absolute(options.audio);
    if (!toStdout) {
        std::filesystem::create_directories(outputDir, error);
        if (error) {
            std::fprintf(stderr, "pliv-capture: can't create \"%s\": %s\n", options.output.c_str(),
                         error.message().c_str());
            return 1;
        }
    }
    if (chdir(options.data.c_str()) != 0) {
        std::fprintf(stderr, "pliv-capture: can't enter \"%s\": %s\n", options.data.c_str(),
                     std::strerror(errno));
        return 1;
    }

    UseSystemPlatform(&Capture);
    CompositionFrame = FrameStore;
    ClearFrame(CompositionFrame);
    LoadDemoData();
    StartClock();

    if (toStdout) {
        WriteY4mHeader(stdout, options.fps);
    }
    const bool progress = options.frames > 1 && isatty(STDERR_FILENO);
    for (uint64_t i = 0; i < options.frames; ++i) {
        const uint64_t elapsed = i * 1000 / options.fps;
        Capture.frameTime = static_cast<uint32_t>(options.start + elapsed);
        Capture.timeOfDayMs = options.timeOfDayMs + elapsed;
        ComposeFrame();
        const bool written = toStdout ? WriteY4mFrame(stdout, CompositionFrame)
                                      : WriteFramePng(FramePath(outputDir, i), CompositionFrame);
        if (!written) {
            return 1;
        }
        if (progress) {
            std::fprintf(stderr, "\rpliv-capture: frame %llu of %llu",
                         static_cast<unsigned long long>(i + 1),
                         static_cast<unsigned long long>(options.frames));
        }
    }
    if (progress) {
        std::fputc('\n', stderr);
    }

    if (!audioPath.empty()) {
        DecodedSound sound;
        if (!DecodeLoopedSound("quarva.ogg", options.start, options.frames, options.fps, &sound) ||
            !WriteWav(audioPath.string(), sound.rate, sound.channels, sound.samples)) {
            return 1;
        }
    }
    return 0;
}
