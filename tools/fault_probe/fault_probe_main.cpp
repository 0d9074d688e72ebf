// pliv-fault-probe: watches the demo through the faults of the fault suite
// and gives each fault's verdict, the line the suite prints:
//   FAULT: survived (FIGURE)    or    FAULT: failed (FIGURE)
//   pliv-fault-probe watch FAULT --data DIR --seconds N [--source NAME] [--pid PID]
//                          [--marks FILE] [--log FILE]
//   pliv-fault-probe ending WAY --pid PID --seconds N --marks FILE [--title TITLE]
//   pliv-fault-probe judge FAULT [--endings FILE] [--stderr FILE] [--screen WxH]
//   pliv-fault-probe focus-away SECONDS
// watch grabs the screen (a 640x480 one, which the demo fills), records the
// sound server's source NAME (the sink's monitor) and reads the demo's
// process PID, as the fault needs, for N seconds; it says `watching` once it
// does. The faults it watches, and what decides them:
//   sound-restart-pulseaudio, sound-restart-pipewire, sound-late
//                 the soundtrack is heard within 3 s of the `back` mark;
//   stop-continue picture and sound are in step again, for a second, within
//                 1 s of the `resume` mark, as they were before `stop`;
//   focus-lost    the picture never holds still for more than 0.5 s;
//   hidden        between the `hidden` and `show` marks the demo takes at
//                 most a tenth of the CPU it took between `shown` and `hide`;
//                 after `show`, the picture moves again (N seconds of it);
//   sound-gaps    the sound never breaks off;
//   memory        the demo's RSS, read every minute, moves by 1 % at most;
//   second-client, soundtrack-truncated, soundtrack-overwritten
//                 after the `fault` mark every quarter second of sound is the
//                 soundtrack and stays within 20 ms of the offset before it.
// The marks file has lines `NAME SECONDS`, wall-clock times that the suite
// took with `date +%s.%N`. --log writes what the figure was made of: for the
// sound, a line a quarter second: its time, loudness, whether and where it
// was found in the soundtrack, its placement, the picture's time and the
// offset; for the memory, a line a sample: its second and the RSS in kB.
// ending watches the demo end after the mark WAY, for N seconds at most, and
// prints `WAY WINDOW-GONE ENDED N` (in seconds after the mark, -1 when not
// by then); the window is the one called TITLE. It exits with 0 when the
// demo ended, else 1. judge gives the
// verdicts that come at the end: screen-change (the screen is WxH now, and
// the picture fits it in the middle), sound-hung (each ending in the
// endings file within 1 s) and x-server-killed (the ending with status 1
// and one line of the demo's own in the stderr file). focus-away takes the
// keyboard focus to a small window of its own in a corner for SECONDS.
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "fault_probe/fault_probe.h"
#include "lib/screen_fade.h"
#include "lib/track_match.h"
#include "platform/platform.h"

namespace {

constexpr int32_t GrabIntervalUs = 20000;
// How often the demo's process is read while it is watched, and while an
// ending is awaited.
constexpr useconds_t ProcessIntervalUs = 20000;
constexpr useconds_t EndingIntervalUs = 10000;
// The memory is read once a minute.
constexpr double MemoryIntervalSeconds = 60;
// The longest a watch waits for a mark that the suite is to make.
constexpr double MarkWaitSeconds = 120;
constexpr double MicrosecondsPerSecond = 1e6;
// A lit pixel of the layout has a channel above this: the bars are black.
constexpr uint32_t DarkLevel = 24;
constexpr int32_t FocusWindowSize = 16;

struct Options {
    std::string subject;  // the fault, or the way an ending was asked for
    std::string data;
    std::string source;
    std::string marks;
    std::string log;
    std::string title;
    std::string endings;
    std::string errors;
    std::string screen;
    pid_t pid = 0;
    double seconds = 0;
};

[[noreturn]] void FailUsage() {
    ExitFatally(1,
                "%s: usage: pliv-fault-probe watch FAULT --data DIR --seconds N [--source NAME] "
                "[--pid PID] [--marks FILE] [--log FILE] | ending WAY --pid PID --seconds N "
                "--marks FILE [--title TITLE] | judge FAULT [--endings FILE] [--stderr FILE] "
                "[--screen WxH] | focus-away SECONDS",
                ProgramName);
}

// `COMMAND SUBJECT --NAME VALUE...`
Options ParseOptions(int argc, char** argv) {
    if (argc < 3 || argc % 2 != 1) {
        FailUsage();
    }
    Options options;
    options.subject = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--data") {
            options.data = value;
        } else if (name == "--source") {
            options.source = value;
        } else if (name == "--marks") {
            options.marks = value;
        } else if (name == "--log") {
            options.log = value;
        } else if (name == "--title") {
            options.title = value;
        } else if (name == "--endings") {
            options.endings = value;
        } else if (name == "--stderr") {
            options.errors = value;
        } else if (name == "--screen") {
            options.screen = value;
        } else if (name == "--pid") {
            options.pid = static_cast<pid_t>(std::atol(value.c_str()));
        } else if (name == "--seconds") {
            options.seconds = std::atof(value.c_str());
        } else {
            ExitFatally(1, "%s: unknown argument %s", ProgramName, name.c_str());
        }
    }
    return options;
}

void Require(bool given, const std::string& subject, const char* option) {
    if (!given) {
        ExitFatally(1, "%s: %s needs %s", ProgramName, subject.c_str(), option);
    }
}

void PrintVerdict(const std::string& fault, const Verdict& verdict) {
    std::printf("%s\n", FormatVerdict(fault, verdict).c_str());
}

FILE* OpenLog(const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        ExitFatally(1, "%s: can't write \"%s\": %s", ProgramName, path.c_str(),
                    std::strerror(errno));
    }
    return out;
}

void WriteLog(const std::string& path, const Observations& seen) {
    FILE* out = OpenLog(path);
    for (const SoundPiece& piece : seen.pieces) {
        std::fprintf(out, "%.3f %.0f %d %.1f %.0f %.1f %.1f\n", piece.at, piece.energy,
                     piece.matched, piece.trackMs, piece.placement,
                     FindPictureTime(seen.pictures, piece.at), MeasureOffset(piece, seen.pictures));
    }
    for (const MemorySample& sample : seen.memory) {
        std::fprintf(out, "%.0f %lld\n", sample.elapsed, static_cast<long long>(sample.use.rssKb));
    }
    std::fclose(out);
}

// Reads the demo's CPU time until the suite marks `mark`.
std::vector<CpuSample> SampleCpuUntilMark(pid_t pid, const std::string& marks, const char* mark) {
    std::vector<CpuSample> cpu;
    const double start = ReadWallSeconds();
    while (ReadMarks(marks).count(mark) == 0) {
        if (ReadWallSeconds() - start > MarkWaitSeconds) {
            ExitFatally(1, "%s: the suite never marked `%s`", ProgramName, mark);
        }
        cpu.push_back({ReadWallSeconds(), ReadCpuSeconds(pid)});
        usleep(ProcessIntervalUs);
    }
    return cpu;
}

// The demo's memory once a minute, the first now and the last `seconds` on.
std::vector<MemorySample> SampleMemory(pid_t pid, double seconds) {
    std::vector<MemorySample> samples;
    for (double elapsed = 0; elapsed <= seconds; elapsed += MemoryIntervalSeconds) {
        if (elapsed > 0) {
            usleep(static_cast<useconds_t>(MemoryIntervalSeconds * MicrosecondsPerSecond));
        }
        samples.push_back({elapsed, ReadProcessUse(pid)});
    }
    return samples;
}

int Watch(const Options& options) {
    const FaultWatch* fault = FindFaultWatch(options.subject);
    if (fault == nullptr) {
        ExitFatally(1, "%s: no fault %s to watch", ProgramName, options.subject.c_str());
    }
    const Figure figure = fault->figure;
    Require(!options.data.empty() && options.seconds > 0, options.subject, "--data and --seconds");
    Require(!NeedsSound(figure) || !options.source.empty(), options.subject, "--source");
    Require(!NeedsProcess(figure) || options.pid > 0, options.subject, "--pid");
    Require(figure != Figure::Hidden || !options.marks.empty(), options.subject, "--marks");
    EnterDataFolder(options.data);
    std::vector<float> track;
    SinkRecorder recorder;
    if (NeedsSound(figure)) {
        track = DecodeSoundtrack(PieceFrames);
        recorder.source = options.source;
        recorder.client = ProgramName;
        recorder.followServer = true;
        recorder.clock = ReadWallSeconds;
        StartSinkRecorder(&recorder);
    }
    Display* display = nullptr;
    if (NeedsPictures(figure)) {
        PrepareFadeReading();
        display = OpenScreen();
    }
    std::printf("watching\n");
    std::fflush(stdout);

    Observations seen;
    if (figure == Figure::Hidden) {
        seen.cpu = SampleCpuUntilMark(options.pid, options.marks, "show");
    }
    if (figure == Figure::Memory) {
        seen.memory = SampleMemory(options.pid, options.seconds);
    } else if (display != nullptr) {
        seen.pictures = WatchPictures(display, ReadWallSeconds, ReadWallSeconds() + options.seconds,
                                      GrabIntervalUs);
        XCloseDisplay(display);
    } else {
        usleep(static_cast<useconds_t>(options.seconds * MicrosecondsPerSecond));
    }
    seen.end = ReadWallSeconds();
    seen.marks = ReadMarks(options.marks);
    if (NeedsSound(figure)) {
        const bool hinted = figure == Figure::Resume || figure == Figure::Steady;
        seen.pieces =
            PlaceRecording(StopSinkRecorder(&recorder), track, hinted ? &seen.pictures : nullptr);
        seen.trackFrames = static_cast<double>(track.size());
    }
    if (!options.log.empty()) {
        WriteLog(options.log, seen);
    }
    PrintVerdict(fault->name, JudgeWatch(*fault, seen));
    return 0;
}

// Whether a window called `title` is anywhere under `window`.
bool HasWindowNamed(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    const bool named = XFetchName(display, window, &name) != 0 && name != nullptr && title == name;
    if (name != nullptr) {
        XFree(name);
    }
    if (named) {
        return true;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return false;
    }
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        found = HasWindowNamed(display, children[i], title);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

int AwaitEnding(const Options& options) {
    Require(options.pid > 0 && options.seconds > 0 && !options.marks.empty(), "ending",
            "--pid, --seconds and --marks");
    const Marks marks = ReadMarks(options.marks);
    const auto asked = marks.find(options.subject);
    if (asked == marks.end()) {
        ExitFatally(1, "%s: the marks have no `%s`", ProgramName, options.subject.c_str());
    }
    Display* display = options.title.empty() ? nullptr : OpenScreen();
    Ending ending{options.subject, -1, -1, options.seconds, -1};
    for (double after = 0; after <= options.seconds; after = ReadWallSeconds() - asked->second) {
        if (display != nullptr && ending.windowGone < 0 &&
            !HasWindowNamed(display, DefaultRootWindow(display), options.title)) {
            ending.windowGone = after;
        }
        if (ending.ended < 0 && HasProcessEnded(options.pid)) {
            ending.ended = after;
        }
        if (ending.ended >= 0 && (display == nullptr || ending.windowGone >= 0)) {
            break;
        }
        usleep(EndingIntervalUs);
    }
    if (display != nullptr) {
        XCloseDisplay(display);
    }
    std::printf("%s\n", FormatEnding(ending).c_str());
    return ending.ended >= 0 ? 0 : 1;
}

// Where the screen is lit, and its size.
Layout ReadLayout() {
    Display* display = OpenScreen();
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    XImage* image =
        XGetImage(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        ExitFatally(1, "%s: can't read the screen", ProgramName);
    }
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const bool lit = ((pixel >> 16) & 0xFF) > DarkLevel ||
                             ((pixel >> 8) & 0xFF) > DarkLevel || (pixel & 0xFF) > DarkLevel;
            if (lit) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    if (right < 0) {
        return {0, 0, 0, 0, width, height};
    }
    return {left, top, right - left + 1, bottom - top + 1, width, height};
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        ExitFatally(1, "%s: can't read \"%s\"", ProgramName, path.c_str());
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

int Judge(const Options& options) {
    const std::string& fault = options.subject;
    if (fault == "screen-change") {
        int width = 0, height = 0;
        Require(std::sscanf(options.screen.c_str(), "%dx%d", &width, &height) == 2, fault,
                "--screen WxH");
        PrintVerdict(fault, JudgeScreenChange(ReadLayout(), width, height));
    } else if (fault == "sound-hung") {
        Require(!options.endings.empty(), fault, "--endings");
        PrintVerdict(fault, JudgeSoundHung(ReadEndings(options.endings)));
    } else if (fault == "x-server-killed") {
        Require(!options.endings.empty() && !options.errors.empty(), fault,
                "--endings and --stderr");
        const std::vector<Ending> endings = ReadEndings(options.endings);
        Require(endings.size() == 1, fault, "one ending");
        PrintVerdict(fault, JudgeXServerKilled(endings.front(), ReadLines(options.errors)));
    } else {
        ExitFatally(1, "%s: no fault %s to judge", ProgramName, fault.c_str());
    }
    return 0;
}

int TakeFocusAway(double seconds) {
    Display* display = OpenScreen();
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(
        display, RootWindow(display, screen), DisplayWidth(display, screen) - FocusWindowSize,
        DisplayHeight(display, screen) - FocusWindowSize, FocusWindowSize, FocusWindowSize, 0,
        BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, StructureNotifyMask);
    XMapRaised(display, window);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != window) {
        ExitFatally(1, "%s: the focus could not be taken", ProgramName);
    }
    std::printf("focus taken\n");
    std::fflush(stdout);
    usleep(static_cast<useconds_t>(seconds * MicrosecondsPerSecond));
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ProgramName = "pliv-fault-probe";
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "focus-away" && argc == 3) {
        return TakeFocusAway(std::atof(argv[2]));
    }
    if (command == "watch") {
        return Watch(ParseOptions(argc, argv));
    }
    if (command == "ending") {
        return AwaitEnding(ParseOptions(argc, argv));
    }
    if (command == "judge") {
        return Judge(ParseOptions(argc, argv));
    }
    FailUsage();
}
