// The demo as a viewer runs it: under an X server of its own (Xvfb), with
// SDL's disk audio driver, in the generated data folder.
#include <gtest/gtest.h>

// After the test framework: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"

namespace {

constexpr const char* Title = "Pliv - Esc to exit";
const std::filesystem::path DataDir = PLIV_DATA_DIR;

using Clock = std::chrono::steady_clock;

// The exit status, -2 when it did not end within the time, -1 when it was
// killed by a signal.
int AwaitExit(pid_t child, std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (Clock::now() >= end) {
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void EndProgram(pid_t child) {
    if (AwaitExit(child, std::chrono::milliseconds(0)) == -2) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

struct Rgb {
    int red, green, blue;
};

struct Screen {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    const Rgb& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// One channel widened to 0-255 from however many bits the visual gives it.
int Widen(unsigned long pixel, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    const unsigned long max = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

// Windows come and go while the demo starts (SDL makes and drops helper
// windows), so a query may name one that is already gone: such errors only
// mean "not this one".
int IgnoreXError(::Display*, XErrorEvent*) {
    return 0;
}

bool NearBlack(const Rgb& c) {
    return c.red <= 4 && c.green <= 4 && c.blue <= 4;
}

class DemoUnderX : public testing::Test {
protected:
    void TearDown() override {
        if (demo > 0) {
            EndProgram(demo);
        }
        if (x != nullptr) {
            XCloseDisplay(x);
        }
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        std::filesystem::remove_all(scratch);
    }

    // Starts Xvfb on a free display number that it picks itself.
    void StartServer(const std::string& screen) {
        scratch = MakeTempFolder(std::string("e2e-") +
                                 testing::UnitTest::GetInstance()->current_test_info()->name());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server = fork();
        if (server == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            // -retro paints the root with a weave, so any part of the screen
            // that the demo does not cover shows.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-retro", "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start (is it installed?)";
        displayName = ":" + number;
        x = XOpenDisplay(displayName.c_str());
        ASSERT_NE(x, nullptr);
        XSetErrorHandler(IgnoreXError);
    }

    void StartDemo(const std::vector<std::string>& options = {},
                   const std::filesystem::path& workDir = DataDir) {
        audioPath = (scratch / "audio.raw").string();
        std::vector<std::string> argv = {PLIV_DEMO};
        argv.insert(argv.end(), options.begin(), options.end());
        demo =
            StartProgram(argv,
                         {{"DISPLAY", displayName},
                          {"WAYLAND_DISPLAY", ""},
                          {"SDL_VIDEODRIVER", ""},
                          {"SDL_AUDIODRIVER", "disk"},
                          {"SDL_DISKAUDIOFILE", audioPath}},
                         workDir.string(), (scratch / "out").string(), (scratch / "err").string());
    }

    // The demo's window once it is shown, or 0 after five seconds.
    Window AwaitDemoWindow() {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            Window found = 0;
            if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
                for (unsigned int i = 0; i < count && found == 0; ++i) {
                    char* name = nullptr;
                    XWindowAttributes attributes{};
                    if (XFetchName(x, children[i], &name) != 0 && std::strcmp(name, Title) == 0 &&
                        XGetWindowAttributes(x, children[i], &attributes) != 0 &&
                        attributes.map_state == IsViewable) {
                        found = children[i];
                    }
                    if (name != nullptr) {
                        XFree(name);
                    }
                }
                if (children != nullptr) {
                    XFree(children);
                }
            }
            if (found != 0) {
                return found;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    XWindowAttributes Attributes(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(x, window, &attributes);
        return attributes;
    }

    Screen TakeScreenshot() {
        Screen screen;
        const Window root = DefaultRootWindow(x);
        const XWindowAttributes attributes = Attributes(root);
        screen.width = attributes.width;
        screen.height = attributes.height;
        XImage* image = XGetImage(x, root, 0, 0, static_cast<unsigned>(screen.width),
                                  static_cast<unsigned>(screen.height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return screen;
        }
        const Visual* visual = attributes.visual;
        screen.pixels.reserve(static_cast<size_t>(screen.width) * screen.height);
        for (int yy = 0; yy < screen.height; ++yy) {
            for (int xx = 0; xx < screen.width; ++xx) {
                const unsigned long pixel = XGetPixel(image, xx, yy);
                screen.pixels.push_back({Widen(pixel, visual->red_mask),
                                         Widen(pixel, visual->green_mask),
                                         Widen(pixel, visual->blue_mask)});
            }
        }
        XDestroyImage(image);
        return screen;
    }

    int Run(const std::vector<std::string>& argv) {
        const pid_t tool =
            StartProgram(argv, {{"DISPLAY", displayName}}, "", (scratch / "tool-out").string(),
                         (scratch / "tool-err").string());
        const int status = AwaitExit(tool, std::chrono::seconds(5));
        EndProgram(tool);
        return status;
    }

    // The demo's status once it ends within the time; a demo still running
    // is left for TearDown to kill.
    int AwaitDemoExit(std::chrono::milliseconds timeout) {
        const int status = AwaitExit(demo, timeout);
        if (status != -2) {
            demo = 0;
        }
        return status;
    }

    // How long the demo takes to end after Esc is tapped, and its status.
    int TapEscape(std::chrono::milliseconds* took) {
        EXPECT_EQ(Run({"xdotool", "key", "Escape"}), 0);
        const Clock::time_point tapped = Clock::now();
        const int status = AwaitDemoExit(std::chrono::seconds(3));
        *took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tapped);
        return status;
    }

    std::string DemoErrors() { return ReadFileBytes((scratch / "err").string()); }

    std::filesystem::path scratch;
    pid_t server = 0;
    pid_t demo = 0;
    std::string displayName;
    std::string audioPath;
    ::Display* x = nullptr;
};

// With the pictures most of a composed frame is lit; without them only the
// figure is, over black.
bool DataHasPictures() {
    return std::filesystem::exists(DataDir / "images" / "f1.jpg");
}

struct ScreenCase {
    const char* screen;
    int width, height;
    // Where the frame lands: 4:3, centred, black bars around it.
    int frameX, frameY, frameWidth, frameHeight;
};

bool IsWhite(const Rgb& c) {
    return c.red == 255 && c.green == 255 && c.blue == 255;
}

bool IsBlack(const Rgb& c) {
    return c.red == 0 && c.green == 0 && c.blue == 0;
}

struct ScreenVerdict {
    int litBarPixels;
    int litFramePixels;
    // White pixels between four black ones: the root weave, where the demo
    // has not drawn.
    int weavePixels;

    bool Shows(bool pictures, const ScreenCase& c) const {
        const int area = c.frameWidth * c.frameHeight;
        return litBarPixels == 0 && weavePixels < area / 1000 &&
               litFramePixels > (pictures ? area / 2 : 0);
    }
};

ScreenVerdict JudgeScreen(const Screen& screen, const ScreenCase& c) {
    ScreenVerdict verdict{0, 0, 0};
    for (int yy = 0; yy < c.height; ++yy) {
        for (int xx = 0; xx < c.width; ++xx) {
            const bool inFrame = xx >= c.frameX && xx < c.frameX + c.frameWidth && yy >= c.frameY &&
                                 yy < c.frameY + c.frameHeight;
            if (!NearBlack(screen.At(xx, yy))) {
                ++(inFrame ? verdict.litFramePixels : verdict.litBarPixels);
            }
            if (xx > 0 && yy > 0 && xx + 1 < c.width && yy + 1 < c.height &&
                IsWhite(screen.At(xx, yy)) && IsBlack(screen.At(xx - 1, yy)) &&
                IsBlack(screen.At(xx + 1, yy)) && IsBlack(screen.At(xx, yy - 1)) &&
                IsBlack(screen.At(xx, yy + 1))) {
                ++verdict.weavePixels;
            }
        }
    }
    return verdict;
}

void PrintTo(const ScreenCase& c, std::ostream* out) {
    *out << c.screen;
}

class DemoOnScreen : public DemoUnderX, public testing::WithParamInterface<ScreenCase> {};

TEST_P(DemoOnScreen, CoversTheScreenShowsTheFrameAndEndsOnEsc) {
    const ScreenCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartServer(c.screen));
    StartDemo();
    const Window window = AwaitDemoWindow();
    ASSERT_NE(window, 0u) << DemoErrors();
    const XWindowAttributes attributes = Attributes(window);
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, c.width);
    EXPECT_EQ(attributes.height, c.height);

    // Frames follow a moment after the window is shown; until then it shows
    // what was beneath it.
    const bool pictures = DataHasPictures();
    ScreenVerdict verdict{};
    const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Screen screen = TakeScreenshot();
        ASSERT_EQ(screen.pixels.size(), static_cast<size_t>(c.width) * c.height);
        verdict = JudgeScreen(screen, c);
    } while (!verdict.Shows(pictures, c) && Clock::now() < end);
    EXPECT_EQ(verdict.litBarPixels, 0) << "the bars are not black";
    EXPECT_LT(verdict.weavePixels, c.frameWidth * c.frameHeight / 1000) << "the root shows through";
    // A composed frame, not black: the figure at least, the pictures too
    // once the data set has them.
    EXPECT_GT(verdict.litFramePixels, pictures ? c.frameWidth * c.frameHeight / 2 : 0);

    std::chrono::milliseconds took{};
    EXPECT_EQ(TapEscape(&took), 0);
    EXPECT_LE(took.count(), 2000);
    EXPECT_EQ(DemoErrors().find("pliv:"), std::string::npos) << DemoErrors();
    EXPECT_TRUE(std::filesystem::exists(audioPath));
}

INSTANTIATE_TEST_SUITE_P(Screens, DemoOnScreen,
                         testing::Values(ScreenCase{"640x480x24", 640, 480, 0, 0, 640, 480},
                                         ScreenCase{"640x480x16", 640, 480, 0, 0, 640, 480},
                                         ScreenCase{"1024x768x24", 1024, 768, 0, 0, 1024, 768},
                                         ScreenCase{"1280x720x24", 1280, 720, 160, 0, 960, 720}),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                             std::string name = info.param.screen;
                             for (char& ch : name) {
                                 if (ch == 'x') {
                                     ch = '_';
                                 }
                             }
                             return "Screen" + name;
                         });

// The soundtrack reaches the audio device: the disk driver's file holds
// sound, not only silence. Runs once the data set has the soundtrack.
TEST_F(DemoUnderX, SoundtrackReachesTheAudioFile) {
    if (!std::filesystem::exists(DataDir / "quarva.ogg")) {
        GTEST_SKIP() << "the data set has no quarva.ogg yet";
    }
    ASSERT_NO_FATAL_FAILURE(StartServer("640x480x24"));
    StartDemo();
    ASSERT_NE(AwaitDemoWindow(), 0u) << DemoErrors();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::chrono::milliseconds took{};
    EXPECT_EQ(TapEscape(&took), 0);
    const std::string sound = ReadFileBytes(audioPath);
    EXPECT_GT(sound.size(), 44100u);
    EXPECT_NE(sound.find_first_not_of('\0'), std::string::npos) << "only silence was written";
}

// A real WM_DELETE_WINDOW request, as a window manager sends for the close
// button or Alt+F4, leaves the demo running.
TEST_F(DemoUnderX, ACloseRequestDoesNotEndTheRun) {
    ASSERT_NO_FATAL_FAILURE(StartServer("640x480x24"));
    StartDemo();
    const Window window = AwaitDemoWindow();
    ASSERT_NE(window, 0u) << DemoErrors();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    ASSERT_NE(XSendEvent(x, window, False, NoEventMask, &event), 0);
    XSync(x, False);
    EXPECT_EQ(AwaitDemoExit(std::chrono::milliseconds(1000)), -2) << "the run ended";
    EXPECT_EQ(AwaitDemoWindow(), window);
    std::chrono::milliseconds took{};
    EXPECT_EQ(TapEscape(&took), 0);
}

// A terminal's interrupt or a polite kill ends the run like Esc: through the
// shutdown, with status 0, not by the signal's default death.
TEST_F(DemoUnderX, SigtermAndSigintEndTheRunInOrder) {
    ASSERT_NO_FATAL_FAILURE(StartServer("640x480x24"));
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        StartDemo();
        ASSERT_NE(AwaitDemoWindow(), 0u) << DemoErrors();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(kill(demo, signal), 0);
        EXPECT_EQ(AwaitDemoExit(std::chrono::seconds(2)), 0);
        EXPECT_EQ(DemoErrors().find("pliv:"), std::string::npos) << DemoErrors();
    }
}

// The X server going away under the demo ends the run as any fatal error
// does: the demo's own line, not Xlib's, and status 1.
TEST_F(DemoUnderX, LosingTheXServerEndsWithItsOwnLineAndStatusOne) {
    ASSERT_NO_FATAL_FAILURE(StartServer("640x480x24"));
    StartDemo();
    ASSERT_NE(AwaitDemoWindow(), 0u) << DemoErrors();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The test's own connection would die with the server too.
    XCloseDisplay(x);
    x = nullptr;
    ASSERT_EQ(kill(server, SIGKILL), 0);
    waitpid(server, nullptr, 0);
    server = 0;
    EXPECT_EQ(AwaitDemoExit(std::chrono::seconds(3)), 1);
    // The disk sound driver may have said its own lines first, once the
    // sound started; Xlib's start "XIO".
    const std::string errors = DemoErrors();
    const std::string line = "pliv: the connection to the display was lost\n";
    EXPECT_TRUE(errors == line || errors.ends_with("\n" + line)) << errors;
    EXPECT_EQ(errors.find("XIO"), std::string::npos) << errors;
}

// "window" starts in a 640 by 480 window; Alt+Enter then takes the screen.
TEST_F(DemoUnderX, WindowOptionAndAltEnter) {
    ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
    StartDemo({"window"});
    const Window window = AwaitDemoWindow();
    ASSERT_NE(window, 0u) << DemoErrors();
    XWindowAttributes attributes = Attributes(window);
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 480);
    // The pointer rests over the window, so the keys go to it.
    EXPECT_EQ(Run({"xdotool", "key", "alt+Return"}), 0);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(3);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        attributes = Attributes(window);
    } while (attributes.width != 1024 && Clock::now() < end);
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 1024);
    EXPECT_EQ(attributes.height, 768);
    std::chrono::milliseconds took{};
    EXPECT_EQ(TapEscape(&took), 0);
}

// --data names the data folder and is no part of the option text: from a
// working directory without data, a folder whose name holds "window" still
// gives the full screen.
TEST_F(DemoUnderX, DataOptionNamesTheFolderAndIsNoOptionText) {
    ASSERT_NO_FATAL_FAILURE(StartServer("1024x768x24"));
    const std::filesystem::path data = scratch / "window";
    std::filesystem::create_directory_symlink(DataDir, data);
    StartDemo({"--data", data.string()}, scratch);
    const Window window = AwaitDemoWindow();
    ASSERT_NE(window, 0u) << DemoErrors();
    const XWindowAttributes attributes = Attributes(window);
    EXPECT_EQ(attributes.width, 1024);
    EXPECT_EQ(attributes.height, 768);
    std::chrono::milliseconds took{};
    EXPECT_EQ(TapEscape(&took), 0);
    EXPECT_EQ(DemoErrors().find("pliv:"), std::string::npos) << DemoErrors();
}

TEST(DemoWithoutDisplay, SaysSoInOneLineAndExitsWithOne) {
    const std::filesystem::path scratch = MakeTempFolder("e2e-without-display");
    const pid_t demo =
        StartProgram({PLIV_DEMO},
                     {{"DISPLAY", ""},
                      {"WAYLAND_DISPLAY", ""},
                      {"SDL_VIDEODRIVER", ""},
                      {"SDL_AUDIODRIVER", "disk"},
                      {"SDL_DISKAUDIOFILE", (scratch / "audio.raw").string()}},
                     DataDir.string(), (scratch / "out").string(), (scratch / "err").string());
    EXPECT_EQ(AwaitExit(demo, std::chrono::seconds(5)), 1);
    EndProgram(demo);
    EXPECT_EQ(ReadFileBytes((scratch / "err").string()), "pliv: no display available\n");
    // It ends before the soundtrack starts.
    EXPECT_FALSE(std::filesystem::exists(scratch / "audio.raw"));
    std::filesystem::remove_all(scratch);
}

}  // namespace
