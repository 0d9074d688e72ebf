// Reading pliv-capture's options, as "--name value" or "--name=value".
#include "capture_options.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture_fail.h"
#include "capture_output.h"
#include "capture_video.h"
#include "driver/data_folder.h"

// Turns the command line into a CaptureOptions, or ends the process with a message.
// ParseCaptureOptions splits each argument into a name and a value; TakesValue decides whether the
// name is known and SetOption checks and stores the value, mostly through ParseRange. Rules that
// span several options are checked after the loop, so the order of arguments does not matter to
// them. When an option is repeated, the last value stands.
const char CaptureUsage[] =
    "usage: pliv-capture [--data DIR] [--start MS] [--frames N | --loops N] [--fps F] "
    "[--time-of-day HH:MM:SS.mmm] [--output DIR|-|FILE.mkv|FILE.mp4] [--scale 1-4] "
    "[--quality 0-51] [--no-sound] [--audio FILE.wav] [--help] [--version]";

namespace {

constexpr uint64_t MostLoops = 10000;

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
        // Checked after every digit, so a long number stops here before it can overflow: even with
        // UINT32_MAX as the limit, the next step stays far below 64 bits.
        if (result > limit) {
            return false;
        }
    }
    *value = result;
    return true;
}

// Takes exactly HH:MM:SS.mmm and writes `ms` only on success: 01:02:03.004 gives 3,723,004.
bool ParseTimeOfDay(const char* text, uint64_t* ms) {
    unsigned h = 0, m = 0, s = 0, milli = 0;
    int consumed = 0;
    if (std::strlen(text) != 12 ||
        std::sscanf(text, "%2u:%2u:%2u.%3u%n", &h, &m, &s, &milli, &consumed) != 4 ||
        consumed != 12 || h > 23 || m > 59 || s > 59) {
        return false;
    }
    // sscanf alone is too lenient: %2u skips spaces and accepts a sign, so " 1:02:03.004" passes
    // the test above. The positions left out are the separators.
    for (int i : {0, 1, 3, 4, 6, 7, 9, 10, 11}) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    *ms = ((h * 60ull + m) * 60ull + s) * 1000ull + milli;
    return true;
}

uint64_t ParseRange(const std::string& name, const char* value, uint64_t lowest, uint64_t highest,
                    const char* what) {
    uint64_t number = 0;
    // A malformed number and one out of range get the same message, which states the range.
    // FailUsage does not return, so the caller can narrow the result without another check.
    if (!ParseCount(value, highest, &number) || number < lowest) {
        FailUsage(name + " takes " + what + " from " + std::to_string(lowest) + " to " +
                  std::to_string(highest));
    }
    return number;
}

void PrintVersion() {
    // Asked of the libraries at run time, so this shows the versions loaded, not those of the
    // headers.
    const unsigned format = avformat_version();
    const unsigned codec = avcodec_version();
    std::printf("pliv-capture %s\nlibavformat %u.%u.%u, libavcodec %u.%u.%u\n", PLIV_VERSION,
                AV_VERSION_MAJOR(format), AV_VERSION_MINOR(format), AV_VERSION_MICRO(format),
                AV_VERSION_MAJOR(codec), AV_VERSION_MINOR(codec), AV_VERSION_MICRO(codec));
}

// Must agree with SetOption: a name missing here is refused as unknown, and one listed here
// without a branch there would have its value silently dropped.
bool TakesValue(const std::string& name) {
    static const char* const Names[] = {"--data",    "--start",      "--frames", "--loops",
                                        "--fps",     "--output",     "--audio",  "--scale",
                                        "--quality", "--time-of-day"};
    for (const char* known : Names) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

void SetOption(CaptureOptions& options, const std::string& name, const char* value) {
    // Catches both "--output=" and an empty argument after the name.
    if (*value == '\0') {
        FailUsage(name + " needs a value");
    }
    if (name == "--data") {
        options.data = value;
    } else if (name == "--start") {
        options.start =
            static_cast<uint32_t>(ParseRange(name, value, 0, UINT32_MAX, "milliseconds"));
    } else if (name == "--frames") {
        options.frames = ParseRange(name, value, 1, MostCaptureFrames, "a count");
        options.framesGiven = true;
    } else if (name == "--loops") {
        options.loops = ParseRange(name, value, 1, MostLoops, "a count");
    } else if (name == "--fps") {
        options.fps = static_cast<uint32_t>(ParseRange(name, value, 1, 1000, "a whole number"));
    } else if (name == "--time-of-day") {
        if (!ParseTimeOfDay(value, &options.timeOfDayMs)) {
            FailUsage("--time-of-day takes HH:MM:SS.mmm");
        }
    } else if (name == "--output") {
        options.output = value;
    } else if (name == "--audio") {
        options.audio = value;
    } else if (name == "--scale") {
        options.scale = static_cast<int32_t>(ParseRange(name, value, 1, MostScale, "a factor"));
    } else if (name == "--quality") {
        options.quality = static_cast<int32_t>(
            ParseRange(name, value, 0, WorstVideoQuality, "a constant rate factor"));
    }
}

}  // namespace

void FailUsage(const std::string& problem) {
    FailCapture(CaptureMisused, problem + "; " + CaptureUsage);
}

CaptureOptions ParseCaptureOptions(int argc, char** argv) {
    CaptureOptions options;
    options.quality = DefaultVideoQuality;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Only arguments starting with "--" are split, at the first equals sign: "--fps=30" gives
        // "--fps" and "30", and "--output=a=b.mkv" keeps "a=b.mkv" whole. Without one, substr
        // takes the entire argument as the name.
        const size_t equals = argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos;
        const std::string name = argument.substr(0, equals);
        if (name == "--help" || name == "-h" || name == "--version" || name == "--no-sound") {
            if (equals != std::string::npos) {
                FailUsage(name + " takes no value");
            }
            if (name == "--no-sound") {
                options.sound = false;
                continue;
            }
            if (name == "--version") {
                PrintVersion();
            } else {
                std::printf("%s\n", CaptureUsage);
            }
            // Ends at once, so later arguments are not looked at, while a mistake in an earlier
            // one has already been reported.
            std::exit(0);
        }
        if (!TakesValue(name)) {
            FailUsage("unknown argument " + argument);
        }
        if (equals != std::string::npos) {
            SetOption(options, name, argv[i] + equals + 1);
        } else if (i + 1 < argc) {
            // The next argument is the value whatever it looks like, which is what lets "--output
            // -" work.
            SetOption(options, name, argv[++i]);
        } else {
            FailUsage(name + " needs a value");
        }
    }
    // framesGiven is needed because `frames` is 1 by default, so its value cannot show whether
    // --frames was used.
    if (options.framesGiven && options.loops != 0) {
        FailUsage("--frames and --loops both set the length; give one");
    }
    if (options.data.empty()) {
        std::string problem;
        options.data = ChooseDataFolder(nullptr, &problem);
        if (options.data.empty()) {
            FailCapture(CaptureFailed, problem);
        }
    }
    return options;
}
