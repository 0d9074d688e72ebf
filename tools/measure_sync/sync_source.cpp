// The synchronous source: one thread writes the soundtrack to the server in
// small blocks and asks, after each, how long until the last written frame is
// heard; another draws the cross-fade of the frame being heard now, found
// from the last answer and the time since.
#include "measure_sync/sync_source.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>

#include "compositing/background.h"
#include "compositing/frame_store.h"

namespace {

// Written a hundredth of a second at a time, so that the server's answer is
// fresh and the frame being heard is never far from it.
constexpr int32_t BlocksPerSecond = 100;
constexpr int32_t DrawIntervalUs = 2000;
// The weight of each new measure of the drawing's spans in their running mean.
constexpr double Smoothing = 0.05;

// The frame being heard, as last learnt: `heardFrame` at `heardAt` seconds.
struct HeardPosition {
    std::mutex lock;
    bool known = false;
    double heardFrame = 0;
    double heardAt = 0;
};

void SetFailure(SyncSource* source, const std::string& message) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (source->failure.empty()) {
        source->failure = message;
    }
    source->stop.store(true);
}

void PlaySound(const std::vector<float>& track, int32_t rate, HeardPosition* heard,
               SyncSource* source) {
    int error = 0;
    pa_simple* stream = ConnectPlayback("sync source", rate, source->queueMs, &error);
    if (stream == nullptr) {
        SetFailure(source, std::string("can't play the sync source: ") + pa_strerror(error));
        return;
    }
    const int32_t block = rate / BlocksPerSecond;
    std::vector<int16_t> words(static_cast<size_t>(block) * 2);
    size_t next = 0;
    double written = 0;
    while (!source->stop.load()) {
        for (int32_t i = 0; i < block; ++i) {
            const auto value = static_cast<int16_t>(std::clamp(track[next], -32768.0f, 32767.0f));
            words[2 * i] = value;
            words[2 * i + 1] = value;
            next = (next + 1) % track.size();
        }
        if (pa_simple_write(stream, words.data(), words.size() * sizeof(int16_t), &error) < 0) {
            SetFailure(source,
                       std::string("the sync source's sound failed: ") + pa_strerror(error));
            break;
        }
        written += block;
        const pa_usec_t latency = pa_simple_get_latency(stream, &error);
        const double now = ReadSeconds();
        std::lock_guard<std::mutex> guard(heard->lock);
        heard->known = true;
        heard->heardFrame = written - latency * 1e-6 * rate;
        heard->heardAt = now;
    }
    pa_simple_free(stream);
}

void DrawPicture(int32_t rate, size_t trackFrames, HeardPosition* heard, SyncSource* source) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        SetFailure(source, "the sync source can't open the display");
        return;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, ScreenWidth, ScreenHeight, 0,
                      DefaultDepth(display, screen), InputOutput, DefaultVisual(display, screen),
                      CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen),
                                 static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                                 reinterpret_cast<char*>(CompositionFrame), ScreenWidth,
                                 ScreenHeight, 32, ScreenWidth * sizeof(PackedPixel));
    if (image == nullptr || image->bits_per_pixel != 32) {
        SetFailure(source, "the sync source needs a screen of 32 bits a pixel");
    }
    // Each picture is drawn for the middle of its stay on the screen: from
    // when its drawing ends to when the next one's does. Both spans are
    // measured as the source runs.
    double drawSeconds = 0;
    double periodSeconds = 0;
    double lastDrawn = -1;
    while (!source->stop.load()) {
        const double begin = ReadSeconds();
        double frame = -1;
        {
            std::lock_guard<std::mutex> guard(heard->lock);
            if (heard->known) {
                frame = heard->heardFrame +
                        (begin + drawSeconds + periodSeconds / 2 - heard->heardAt) * rate;
            }
        }
        if (frame >= 0) {
            const double within = std::fmod(frame, static_cast<double>(trackFrames));
            ComposeBackground(static_cast<uint32_t>(within * 1000 / rate));
            XPutImage(display, window, gc, image, 0, 0, 0, 0, ScreenWidth, ScreenHeight);
            XSync(display, False);
            const double drawn = ReadSeconds();
            drawSeconds += (drawn - begin - drawSeconds) * Smoothing;
            if (lastDrawn >= 0) {
                periodSeconds += (drawn - lastDrawn - periodSeconds) * Smoothing;
            }
            lastDrawn = drawn;
        }
        usleep(DrawIntervalUs);
    }
    if (image != nullptr) {
        image->data = nullptr;  // the frame store is not the image's to free
        XDestroyImage(image);
    }
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

}  // namespace

pa_simple* ConnectPlayback(const char* name, int32_t rate, uint32_t queueMs, int* error) {
    constexpr int32_t Channels = 2;
    constexpr uint32_t MsPerSecond = 1000;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), Channels};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(rate) * queueMs / MsPerSecond * Channels * sizeof(int16_t);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    return pa_simple_new(nullptr, "pliv-measure-sync", PA_STREAM_PLAYBACK, nullptr, name, &spec,
                         nullptr, &attr, error);
}

void RunSyncSource(const std::vector<float>& track, int32_t rate, SyncSource* source) {
    HeardPosition heard;
    std::thread sound(PlaySound, std::cref(track), rate, &heard, source);
    DrawPicture(rate, track.size(), &heard, source);
    source->stop.store(true);
    sound.join();
}

double ReadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}
