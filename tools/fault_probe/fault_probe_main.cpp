// pliv-fault-probe: watches the demo through one fault of the fault suite
// and prints the figure that decides whether the demo survived it: a value
// and a phrase, separated by a tab.
//   pliv-fault-probe watch --data DIR --seconds N --figure KIND [--source NAME] [--marks FILE]
//                          [--log FILE]
//   pliv-fault-probe focus-away SECONDS
//   pliv-fault-probe layout
// watch grabs the screen (a 640x480 one, which the demo fills) and records
// the sound server's source NAME (the sink's monitor) for N seconds; it says
// `watching` once it does. KIND is
//   moving      the longest the picture held still, in seconds;
//   resume      the seconds after the `resume` mark until picture and sound
//               are in step again, for a second at least (-1: not by the
//               end);
//   sound-back  the seconds after the `back` mark until the soundtrack is
//               heard (-1: not by the end);
//   gaps        how many times the sound broke off in the recording.
// The marks file has lines `NAME SECONDS`, wall-clock times that the suite
// took with `date +%s.%N`. --log writes what the figure was made of, a line
// a quarter second of sound: its time, loudness, whether and where it was
// found in the soundtrack, its placement, the picture's time and the
// offset. focus-away takes the keyboard focus to a small
// window of its own in a corner for SECONDS; layout prints where the screen
// is lit, `X Y WIDTH HEIGHT`, and the screen's size.
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "compositing/background.h"
#include "fault_probe/fault_probe.h"
#include "lib/screen_fade.h"

namespace {

constexpr int32_t GrabIntervalMs = 20;
constexpr uint32_t CycleMs = BackgroundPeriod * BackgroundCount;
// Picture and sound are in step while their offset stays within this of
// what it was before the fault.
constexpr double InStepMs = 20;
// Being in step counts once it has lasted this many pieces, a second.
constexpr size_t SteadyPieces = 4;
// The offset before a stop is taken over this many seconds before it.
constexpr double BaselineSeconds = 8;
// A piece placed this many frames away from where the one before it
// continues shows a break in the sound: 2 ms.
constexpr double GapFrames = ProbeSoundRate * 0.002;
// A lit pixel of the layout has a channel above this: the bars are black.
constexpr uint32_t DarkLevel = 24;
constexpr int32_t FocusWindowSize = 16;

struct Options {
    std::string data;
    std::string source;
    std::string marks;
    std::string figure;
    std::string log;
    double seconds = 0;
};

Options ParseWatchOptions(int argc, char** argv) {
    Options options;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--data") {
            options.data = value;
        } else if (name == "--source") {
            options.source = value;
        } else if (name == "--marks") {
            options.marks = value;
        } else if (name == "--figure") {
            options.figure = value;
        } else if (name == "--log") {
            options.log = value;
        } else if (name == "--seconds") {
            options.seconds = std::atof(value.c_str());
        } else {
            FailProbe("unknown argument " + name);
        }
    }
    const bool known = options.figure == "moving" || options.figure == "resume" ||
                       options.figure == "sound-back" || options.figure == "gaps";
    if (argc % 2 != 0 || options.data.empty() || !known || !(options.seconds > 0)) {
        FailProbe(
            "usage: pliv-fault-probe watch --data DIR --seconds N "
            "--figure moving|resume|sound-back|gaps [--source NAME] [--marks FILE]");
    }
    if (options.figure != "moving" && options.source.empty()) {
        FailProbe("--figure " + options.figure + " needs --source");
    }
    return options;
}

std::map<std::string, double> ReadMarks(const std::string& path) {
    std::map<std::string, double> marks;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        double at = 0;
        if (fields >> name >> at) {
            marks[name] = at;
        }
    }
    return marks;
}

double RequireMark(const std::map<std::string, double>& marks, const std::string& name) {
    const auto found = marks.find(name);
    if (found == marks.end()) {
        FailProbe("the marks have no `" + name + "`");
    }
    return found->second;
}

// A difference of times within the cycle, taken to the nearest lap.
double WrapCycle(double ms) {
    double wrapped = std::fmod(ms, double(CycleMs));
    if (wrapped >= CycleMs / 2.0) {
        wrapped -= CycleMs;
    } else if (wrapped < -(CycleMs / 2.0)) {
        wrapped += CycleMs;
    }
    return wrapped;
}

void PrintFigure(double value, const char* format, ...) __attribute__((format(printf, 2, 3)));

void PrintFigure(double value, const char* format, ...) {
    char phrase[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(phrase, sizeof phrase, format, arguments);
    va_end(arguments);
    std::printf("%.2f\t%s\n", value, phrase);
}

void FigureMoving(const std::vector<PictureSample>& pictures) {
    double longestHold = 0, moved = 0, lastChange = pictures.front().at, lastTime = -1;
    for (const PictureSample& sample : pictures) {
        if (sample.changed) {
            lastChange = sample.at;
        }
        longestHold = std::max(longestHold, sample.at - lastChange);
        if (sample.pictureMs >= 0) {
            if (lastTime >= 0) {
                moved += WrapCycle(sample.pictureMs - lastTime);
            }
            lastTime = sample.pictureMs;
        }
    }
    PrintFigure(longestHold, "longest hold %.2f s; the picture moved on %.1f s in %.1f s",
                longestHold, moved / 1000, pictures.back().at - pictures.front().at);
}

// The piece's offset, picture minus sound, or NAN when either is unknown.
double MeasureOffset(const SoundPiece& piece, const std::vector<PictureSample>& pictures) {
    const double pictureMs = FindPictureTime(pictures, piece.at);
    if (!piece.matched || pictureMs < 0) {
        return NAN;
    }
    return WrapCycle(pictureMs - piece.trackMs);
}

void FigureResume(const std::vector<SoundPiece>& pieces, const std::vector<PictureSample>& pictures,
                  const std::map<std::string, double>& marks) {
    const double stop = RequireMark(marks, "stop");
    const double resume = RequireMark(marks, "resume");
    std::vector<double> before;
    for (const SoundPiece& piece : pieces) {
        const double offset = MeasureOffset(piece, pictures);
        if (piece.at < stop && piece.at >= stop - BaselineSeconds && !std::isnan(offset)) {
            before.push_back(offset);
        }
    }
    if (before.empty()) {
        PrintFigure(-1, "picture and sound were never seen together before the stop");
        return;
    }
    std::nth_element(before.begin(), before.begin() + before.size() / 2, before.end());
    const double baseline = before[before.size() / 2];
    // The first piece of the first run of pieces in step that lasts a second.
    double inStepFrom = -1, worst = 0, seenUntil = resume;
    size_t run = 0;
    for (const SoundPiece& piece : pieces) {
        if (piece.at < resume || !IsLoudPiece(piece) || run >= SteadyPieces) {
            continue;
        }
        seenUntil = piece.at;
        const double offset = MeasureOffset(piece, pictures) - baseline;
        if (!std::isnan(offset) && std::fabs(offset) <= InStepMs) {
            if (run++ == 0) {
                inStepFrom = piece.at;
                worst = 0;
            }
            worst = std::max(worst, std::fabs(offset));
        } else if (FindPictureTime(pictures, piece.at) >= 0) {
            run = 0;
        }
    }
    if (run < SteadyPieces) {
        PrintFigure(-1, "not in step in the %.1f s after the resume", seenUntil - resume);
        return;
    }
    PrintFigure(inStepFrom - resume,
                "in step %.2f s after the resume (offset %+.0f ms before the stop, then within "
                "%.0f ms of it for a second)",
                inStepFrom - resume, baseline, worst);
}

void FigureSoundBack(const std::vector<SoundPiece>& pieces,
                     const std::map<std::string, double>& marks, double end) {
    const double back = RequireMark(marks, "back");
    for (const SoundPiece& piece : pieces) {
        if (piece.at >= back && piece.matched) {
            const double after = std::max(piece.at - back, 0.0);
            PrintFigure(after, "soundtrack heard %.2f s after the server came back", after);
            return;
        }
    }
    PrintFigure(-1, "no soundtrack heard in the %.1f s after the server came back", end - back);
}

void FigureGaps(const std::vector<SoundPiece>& pieces, double trackFrames) {
    int32_t gaps = 0, unplaced = 0;
    const SoundPiece* last = nullptr;
    double first = -1;
    for (const SoundPiece& piece : pieces) {
        if (!IsLoudPiece(piece)) {
            continue;
        }
        if (!piece.matched) {
            ++unplaced;
            continue;
        }
        if (first < 0) {
            first = piece.at;
        }
        if (last != nullptr) {
            double shift = std::fmod(piece.placement - last->placement, trackFrames);
            if (shift > trackFrames / 2) {
                shift -= trackFrames;
            } else if (shift < -trackFrames / 2) {
                shift += trackFrames;
            }
            gaps += std::fabs(shift) > GapFrames;
        }
        last = &piece;
    }
    if (last == nullptr) {
        PrintFigure(-1, "the soundtrack was never heard");
        return;
    }
    PrintFigure(gaps, "%d gaps in %.0f s of sound, %d loud pieces not placed", gaps,
                last->at - first, unplaced);
}

// What the figures are made of, a line a piece of sound: when, how loud,
// where in the soundtrack, what the picture showed then and the offset.
void WriteLog(const std::string& path, const std::vector<SoundPiece>& pieces,
              const std::vector<PictureSample>& pictures) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        FailProbe("can't write \"" + path + "\": " + std::strerror(errno));
    }
    for (const SoundPiece& piece : pieces) {
        std::fprintf(out, "%.3f %.0f %d %.1f %.0f %.1f %.1f\n", piece.at, piece.energy,
                     piece.matched, piece.trackMs, piece.placement,
                     FindPictureTime(pictures, piece.at), MeasureOffset(piece, pictures));
    }
    std::fclose(out);
}

Display* OpenScreen() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        FailProbe("can't open the display");
    }
    return display;
}

int Watch(int argc, char** argv) {
    const Options options = ParseWatchOptions(argc, argv);
    if (chdir(options.data.c_str()) != 0) {
        FailProbe("can't enter \"" + options.data + "\": " + std::strerror(errno));
    }
    const bool pictures = options.figure == "moving" || options.figure == "resume";
    std::vector<float> track;
    if (!options.source.empty()) {
        track = DecodeSoundtrack();
        StartRecording(options.source);
    }
    Display* display = nullptr;
    if (pictures) {
        PrepareFadeReading();
        display = OpenScreen();
    }
    std::printf("watching\n");
    std::fflush(stdout);
    std::vector<PictureSample> samples;
    if (pictures) {
        samples = WatchPictures(display, options.seconds, GrabIntervalMs);
        XCloseDisplay(display);
    } else {
        usleep(static_cast<useconds_t>(options.seconds * 1e6));
    }
    const double end = ReadWallSeconds();
    Recording recording;
    if (!options.source.empty()) {
        recording = StopRecording();
    }
    const std::map<std::string, double> marks = ReadMarks(options.marks);
    if (options.figure == "moving") {
        FigureMoving(samples);
        return 0;
    }
    const std::vector<SoundPiece> pieces =
        PlaceRecording(recording, track, options.figure == "resume" ? &samples : nullptr);
    if (!options.log.empty()) {
        WriteLog(options.log, pieces, samples);
    }
    if (options.figure == "resume") {
        FigureResume(pieces, samples, marks);
    } else if (options.figure == "sound-back") {
        FigureSoundBack(pieces, marks, end);
    } else {
        FigureGaps(pieces, static_cast<double>(track.size()));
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
        FailProbe("the focus could not be taken");
    }
    std::printf("focus taken\n");
    std::fflush(stdout);
    usleep(static_cast<useconds_t>(seconds * 1e6));
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}

int PrintLayout() {
    Display* display = OpenScreen();
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    XImage* image =
        XGetImage(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        FailProbe("can't read the screen");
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
        std::printf("0 0 0 0 %d %d\n", width, height);
    } else {
        std::printf("%d %d %d %d %d %d\n", left, top, right - left + 1, bottom - top + 1, width,
                    height);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "watch") {
        return Watch(argc, argv);
    }
    if (command == "focus-away" && argc == 3) {
        return TakeFocusAway(std::atof(argv[2]));
    }
    if (command == "layout" && argc == 2) {
        return PrintLayout();
    }
    FailProbe("usage: pliv-fault-probe watch|focus-away SECONDS|layout ...");
}
