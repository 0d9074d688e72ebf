// pliv-capture: renders the demo's frames offline by owning its clock and its
// time of day, so every run gives the same frames, and writes them as PNG
// frames, a Y4M stream or a video file with the soundtrack.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assets/data_set.h"
#include "capture_audio.h"
#include "capture_fail.h"
#include "capture_options.h"
#include "capture_output.h"
#include "capture_video.h"
#include "compositing/frame_store.h"
#include "driver/compose_frame.h"
#include "driver/demo_clock.h"
#include "driver/demo_main.h"
#include "platform/null/null_platform.h"
#include "platform/platform.h"

namespace {

// Composes the demo's frames one by one on a clock the tool sets itself, and sends them to the
// chosen output. PrepareCapture fills Plan from the command line, OpenOutputs creates the outputs,
// and the main thread then sets Clock and composes each frame in turn. For PNG and video,
// QueueFrame copies the frame into a slot of Queue, where a writer thread takes it, encodes it and
// gives the slot back; Y4M goes out straight from the main thread. The writers read Plan's
// settings without a lock, so those must be final before the threads start. FinishQueue must run
// before the writers are joined, or they wait for more frames.
constexpr uint64_t MillisecondsPerSecond = 1000;
constexpr uint64_t MillisecondsPerMinute = 60 * MillisecondsPerSecond;
constexpr uint64_t MillisecondsPerHour = 60 * MillisecondsPerMinute;
constexpr uint64_t MillisecondsPerDay = 24 * MillisecondsPerHour;
// Composed frames waiting for the writers: enough to ride out an uneven
// encoder without holding much memory.
constexpr int QueueSlots = 4;
// Sample frames written to the WAV at a time.
constexpr uint64_t WavChunkFrames = 65536;
constexpr auto ProgressInterval = std::chrono::milliseconds(250);

enum class OutputKind { PngFolder, Y4mStream, Video };

// The capture's clock: the millisecond counter is the frame's time and the
// local time follows it from the chosen time of day.
FixedClockSystem Clock;

LocalTime LocalTimeOf(uint64_t timeOfDayMs) {
    // The remainder lets a capture run past midnight: 90,061,001 ms is one day and 3,661,001 ms,
    // which gives 01:01:01.001.
    const uint64_t ms = timeOfDayMs % MillisecondsPerDay;
    return {static_cast<uint16_t>(ms / MillisecondsPerHour),
            static_cast<uint16_t>(ms / MillisecondsPerMinute % 60),
            static_cast<uint16_t>(ms / MillisecondsPerSecond % 60),
            static_cast<uint16_t>(ms % MillisecondsPerSecond)};
}

// Composed frames on their way from the composing thread to the writers.
struct FrameQueue {
    // Guards the two lists and `finished`. The pixels and index of a slot are read without it,
    // because a slot taken by a writer is in neither list until that writer returns it.
    std::mutex lock;
    // Signalled for a free slot, a ready frame and the end alike, so every wait tests its own
    // condition again.
    std::condition_variable changed;
    std::vector<PackedPixel> frames[QueueSlots];
    uint64_t frameIndex[QueueSlots] = {};
    std::deque<int> free;
    std::deque<int> ready;  // in frame order
    bool finished = false;
};

FrameQueue Queue;
// Counted by the writers and read by the main thread for the progress line while they still run,
// hence atomic.
std::atomic<uint64_t> FramesWritten{0};

struct CapturePlan {
    CaptureOptions options;
    OutputKind kind = OutputKind::PngFolder;
    VideoKind videoKind = VideoKind::Archive;
    std::filesystem::path output;
    std::string soundPath;
    std::string audio;      // the --audio WAV, absolute
    SoundReader soundInfo;  // opened when the sound or its length is needed
    int32_t width = ScreenWidth;
    int32_t height = ScreenHeight;
};

CapturePlan Plan;

OutputKind ChooseOutput(const std::string& output, VideoKind* videoKind) {
    if (output == "-") {
        return OutputKind::Y4mStream;
    }
    std::error_code error;
    // An existing folder is recognised before its name is looked at, so a folder called "take.mkv"
    // receives PNG frames instead of being taken for a video.
    if (std::filesystem::is_directory(output, error)) {
        return OutputKind::PngFolder;
    }
    if (FindVideoKind(output, videoKind)) {
        return OutputKind::Video;
    }
    // A name without an extension falls through to a PNG folder, which OpenOutputs creates if need
    // be. An extension that is not a known video is refused, so a mistyped file name does not
    // become a folder.
    if (std::filesystem::path(output).has_extension()) {
        FailUsage("--output \"" + output + "\" has an unknown extension; " + KnownVideoExtensions +
                  " make a video, a folder takes PNG frames, - streams Y4M");
    }
    return OutputKind::PngFolder;
}

void OpenSoundOrFail(SoundReader* reader) {
    std::string problem;
    if (!OpenSound(Plan.soundPath, reader, &problem)) {
        // The hint is added only where --no-sound would help: --audio and --loops need the
        // soundtrack even when the output holds none.
        if (Plan.kind == OutputKind::Video && Plan.options.sound) {
            problem += "; --no-sound captures the picture alone";
        }
        FailCapture(CaptureFailed, problem);
    }
}

void ReadSoundOrFail(SoundReader* reader, int16_t* samples, uint64_t frames) {
    std::string problem;
    if (!ReadSound(reader, samples, frames, &problem)) {
        FailCapture(CaptureFailed, "\"" + Plan.soundPath + "\": " + problem);
    }
}

void SeekSoundOrFail(SoundReader* reader) {
    std::string problem;
    if (!SeekSound(reader, Plan.options.start, &problem)) {
        FailCapture(CaptureFailed, "\"" + Plan.soundPath + "\": " + problem);
    }
}

std::string FramePath(uint64_t index) {
    char name[32];
    // Zero padding keeps the files in frame order when sorted by name: index 42 gives 000042.png.
    // Six digits is a minimum, so index 1000000 gets seven.
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(index));
    return (Plan.output / name).string();
}

// Takes the next composed frame; false when the capture has ended.
bool TakeFrame(int* slot) {
    std::unique_lock<std::mutex> hold(Queue.lock);
    Queue.changed.wait(hold, [] { return !Queue.ready.empty() || Queue.finished; });
    // The list is tested before `finished` counts, so frames still queued when the capture ends
    // are handed out before any writer is told to stop.
    if (Queue.ready.empty()) {
        return false;
    }
    *slot = Queue.ready.front();
    Queue.ready.pop_front();
    return true;
}

void ReturnFrame(int slot) {
    {
        std::lock_guard<std::mutex> hold(Queue.lock);
        Queue.free.push_back(slot);
    }
    // Writers and the composing thread wait on the same condition variable. Waking just one could
    // pick another writer, which would go back to sleep while QueueFrame still waits for this
    // slot.
    Queue.changed.notify_all();
}

// Hands the composed frame to the writers, waiting for a free slot.
void QueueFrame(uint64_t index) {
    std::unique_lock<std::mutex> hold(Queue.lock);
    // With all the slots in use, composing stops here until a writer returns one, which bounds the
    // memory held however slow the encoder is.
    Queue.changed.wait(hold, [] { return !Queue.free.empty(); });
    const int slot = Queue.free.front();
    Queue.free.pop_front();
    // Copied, since the next ComposeFrame draws into CompositionFrame again while the writers
    // still work on this picture.
    std::memcpy(Queue.frames[slot].data(), CompositionFrame, FrameWords * sizeof(PackedPixel));
    Queue.frameIndex[slot] = index;
    Queue.ready.push_back(slot);
    hold.unlock();
    Queue.changed.notify_all();
}

void FinishQueue() {
    {
        std::lock_guard<std::mutex> hold(Queue.lock);
        Queue.finished = true;
    }
    Queue.changed.notify_all();
}

// The frame at the output's size: itself, or enlarged into `scaled`.
const PackedPixel* ScaleForOutput(const PackedPixel* frame, std::vector<PackedPixel>& scaled) {
    // At scale 1 the result points into the caller's own frame. A writer must therefore finish
    // encoding before it gives the slot back.
    if (Plan.options.scale == 1) {
        return frame;
    }
    ScaleFrame(frame, Plan.options.scale, scaled.data());
    return scaled.data();
}

// Run by several threads at once, each with its own encoder and scaling buffer. Frames may be
// finished out of order, which does no harm as each goes to a file named by its index.
void WritePngFrames() {
    PngEncoder encoder;
    OpenPngEncoder(&encoder);
    std::vector<PackedPixel> scaled(static_cast<size_t>(Plan.width) * Plan.height);
    int slot = 0;
    while (TakeFrame(&slot)) {
        const PackedPixel* frame = ScaleForOutput(Queue.frames[slot].data(), scaled);
        EncodeFramePng(&encoder, frame, Plan.width, Plan.height);
        // Read before ReturnFrame: once the slot is free, QueueFrame may overwrite the index with
        // that of a later frame. The file itself is written after the return, from the encoder's
        // own buffer, so a slow disk does not hold the slot.
        const uint64_t index = Queue.frameIndex[slot];
        ReturnFrame(slot);
        WriteWholeFile(FramePath(index), encoder.file);
        ++FramesWritten;
    }
    ClosePngEncoder(&encoder);
}

// Must run on one thread: the encoder needs the frames in order, and `soundDone` carries on from
// one frame to the next. It opens its own SoundReader, leaving the position of Plan.soundInfo to
// the WAV.
void WriteVideoFrames() {
    std::vector<PackedPixel> scaled(static_cast<size_t>(Plan.width) * Plan.height);
    const bool sound = Plan.options.sound;
    SoundReader reader;
    std::vector<int16_t> samples;
    if (sound) {
        OpenSoundOrFail(&reader);
        SeekSoundOrFail(&reader);
    }
    uint64_t soundDone = 0;
    int slot = 0;
    while (TakeFrame(&slot)) {
        const PackedPixel* frame = ScaleForOutput(Queue.frames[slot].data(), scaled);
        EncodeVideoFrame(frame);
        const uint64_t index = Queue.frameIndex[slot];
        ReturnFrame(slot);
        if (sound) {
            // The sound up to the end of this frame, sample-exact with the --audio rule.
            const uint64_t soundEnd = CountSoundFrames(index + 1, Plan.options.fps, reader.rate);
            // Each frame gets the difference between two totals counted from the start, not a
            // rounded share of its own, so rounding does not add up over a long capture. The
            // subtraction relies on frames arriving in rising order.
            const uint64_t count = soundEnd - soundDone;
            samples.resize(count * static_cast<uint64_t>(reader.channels));
            ReadSoundOrFail(&reader, samples.data(), count);
            EncodeVideoSound(samples.data(), count);
            soundDone = soundEnd;
        }
        ++FramesWritten;
    }
    CloseSound(&reader);
    CloseVideo();
}

// The sound of the whole span as a WAV file, decoded in pieces.
void WriteWav(SoundReader* reader, std::FILE* file, const std::string& path) {
    const uint64_t total = CountSoundFrames(Plan.options.frames, Plan.options.fps, reader->rate);
    const std::vector<uint8_t> header = MakeWavHeader(reader->rate, reader->channels, total);
    bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    std::vector<int16_t> samples;
    std::vector<uint8_t> bytes;
    for (uint64_t done = 0; written && done < total;) {
        // The last piece is whatever remains: a total of 150,000 is written as 65,536, 65,536 and
        // 18,928.
        const uint64_t count = std::min(WavChunkFrames, total - done);
        samples.resize(count * static_cast<uint64_t>(reader->channels));
        ReadSoundOrFail(reader, samples.data(), count);
        bytes.resize(samples.size() * sizeof(int16_t));
        for (size_t i = 0; i < samples.size(); ++i) {
            // Samples are split into bytes by hand, low byte first as WAV requires, whatever the
            // byte order of the machine.
            const uint16_t word = static_cast<uint16_t>(samples[i]);
            bytes[2 * i] = static_cast<uint8_t>(word);
            bytes[2 * i + 1] = static_cast<uint8_t>(word >> 8);
        }
        written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        done += count;
    }
    // Kept before fclose, which may change errno. The close is checked too, because buffered bytes
    // may reach the disk only then, and its own error is reported if the writes had gone well.
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written) {
        FailWrite(path, written ? errno : writeError);
    }
    PublishFile(PartialName(path), path);
}

std::string FormatDuration(uint64_t seconds) {
    char text[32];
    // Hours are not wrapped into days, while minutes and seconds keep two digits: 3725 seconds
    // gives 1:02:05.
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

// Estimates the time left from the average rate since `begun`: 300 of 900 frames in 10 seconds is
// 30 fps, so 600 frames need 0:00:20. `done` must not exceed `total`, as the difference is
// unsigned. The carriage return lets each call overwrite the last line.
void ShowProgress(uint64_t done, uint64_t total, std::chrono::steady_clock::time_point begun) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    const uint64_t left =
        rate > 0 ? static_cast<uint64_t>(static_cast<double>(total - done) / rate) : 0;
    std::fprintf(stderr, "\rpliv-capture: frame %llu of %llu, %.1f fps, %s left ",
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                 rate, FormatDuration(left).c_str());
}

void PrepareCapture(int argc, char** argv) {
    Plan.options = ParseCaptureOptions(argc, argv);
    CaptureOptions& options = Plan.options;
    Plan.kind = ChooseOutput(options.output, &Plan.videoKind);
    Plan.width = ScreenWidth * options.scale;
    Plan.height = ScreenHeight * options.scale;
    if (Plan.kind != OutputKind::Video) {
        // Cleared before the test below, so that a PNG or Y4M capture without --loops or --audio
        // runs with no soundtrack present.
        options.sound = false;  // only a video carries the sound inside it
    }
    // Absolute: the messages name the soundtrack by its whole path.
    Plan.soundPath =
        std::filesystem::absolute(std::filesystem::path(options.data) / SoundtrackFileName)
            .string();
    if (options.sound || options.loops != 0 || !options.audio.empty()) {
        OpenSoundOrFail(&Plan.soundInfo);
    }
    if (options.loops != 0) {
        // Whole passes of the soundtrack, the last frame ending at or after the loop's end.
        const uint64_t rate = static_cast<uint64_t>(Plan.soundInfo.rate);
        // Rounded up, so the check errs on the side of refusing. Dividing the limit instead of
        // multiplying the lengths avoids overflow here, and passing it keeps the products below
        // within 64 bits.
        const uint64_t seconds = Plan.soundInfo.loopFrames / rate + 1;
        if (seconds > MostCaptureFrames / options.fps / options.loops) {
            FailUsage("--loops " + std::to_string(options.loops) + " spans more than " +
                      std::to_string(MostCaptureFrames) + " frames");
        }
        const uint64_t samples = options.loops * Plan.soundInfo.loopFrames;
        // Division rounded up: one pass of 1,000,000 samples at 44,100 Hz and 60 fps is 1360.5
        // frames, so 1361 are captured.
        options.frames = (samples * options.fps + rate - 1) / rate;
    }
    Plan.output = std::filesystem::absolute(options.output);
    if (!options.audio.empty()) {
        Plan.audio = std::filesystem::absolute(options.audio).string();
    }
}

// Creates every output before the first frame is composed, so a bad path
// fails at once.
std::FILE* OpenOutputs() {
    const CaptureOptions& options = Plan.options;
    std::FILE* wav = nullptr;
    if (!Plan.audio.empty()) {
        const std::string partial = PartialName(Plan.audio);
        // Registered before it is opened, so a failure at any later step finds the file on the
        // list and removes it.
        RegisterPartialFile(partial, Plan.audio);
        wav = std::fopen(partial.c_str(), "wb");
        if (wav == nullptr) {
            FailWrite(Plan.audio, errno);
        }
        SeekSoundOrFail(&Plan.soundInfo);
    }
    if (Plan.kind == OutputKind::PngFolder) {
        std::error_code error;
        std::filesystem::create_directories(Plan.output, error);
        if (error) {
            FailCapture(CaptureFailed,
                        "can't create \"" + options.output + "\": " + error.message());
        }
    } else if (Plan.kind == OutputKind::Video) {
        VideoSettings settings;
        settings.path = Plan.output.string();
        settings.kind = Plan.videoKind;
        settings.width = Plan.width;
        settings.height = Plan.height;
        settings.fps = options.fps;
        settings.quality = options.quality;
        // Without sound the rate and channel count keep the defaults of VideoSettings, as the
        // soundtrack may not have been opened.
        if (options.sound) {
            settings.soundRate = Plan.soundInfo.rate;
            settings.soundChannels = Plan.soundInfo.channels;
        }
        OpenVideo(settings);
    } else {
        WriteY4mHeader(stdout, options.fps, Plan.width, Plan.height);
    }
    return wav;
}

void ComposeCaptureFrame(uint64_t index) {
    // Worked out from the index each time, not by adding a rounded step: at 60 fps frames 0 to 3
    // fall at 0, 16, 33 and 50 ms, and no error builds up. Both the counter and the time of day
    // use the same value, so they stay in step.
    const uint64_t elapsed = index * 1000 / Plan.options.fps;
    Clock.counter = static_cast<uint32_t>(Plan.options.start + elapsed);
    Clock.localTime = LocalTimeOf(Plan.options.timeOfDayMs + elapsed);
    ComposeFrame();
}

}  // namespace

int main(int argc, char** argv) {
    // Set first, because every failure message starts with it, including those from reading the
    // options.
    ProgramName = "pliv-capture";
    PrepareCapture(argc, argv);
    const CaptureOptions& options = Plan.options;
    // Set before the platform is installed, so that a fatal exit during the capture goes through
    // EndFailedCapture and removes the partial files.
    Clock.exitProcess = EndFailedCapture;
    UseNullPlatform(&Clock);
    ClearFrame(CompositionFrame);
    // Loading may end the process from inside the demo's code, so no output exists yet.
    if (!LoadDemoDataFrom(options.data.c_str())) {
        FailCapture(CaptureFailed, "can't enter \"" + options.data + "\": " + std::strerror(errno));
    }
    StartClock();
    std::FILE* wav = OpenOutputs();

    // Composing stays on this thread; compression and encoding run beside it.
    std::vector<std::thread> writers;
    std::vector<PackedPixel> scaled;
    if (Plan.kind == OutputKind::Y4mStream) {
        scaled.resize(static_cast<size_t>(Plan.width) * Plan.height);
    } else {
        for (int slot = 0; slot < QueueSlots; ++slot) {
            // Slots get their full size before any thread starts and are not resized later, so
            // QueueFrame's memcpy has room and no writer sees its buffer move.
            Queue.frames[slot].resize(FrameWords);
            Queue.free.push_back(slot);
        }
        // hardware_concurrency may return 0 when the number is unknown; without at least one
        // writer QueueFrame would wait forever once the slots were full.
        const unsigned pngWriters = std::max(1u, std::thread::hardware_concurrency());
        const unsigned count = Plan.kind == OutputKind::Video ? 1 : pngWriters;
        for (unsigned i = 0; i < count; ++i) {
            writers.emplace_back(Plan.kind == OutputKind::Video ? WriteVideoFrames
                                                                : WritePngFrames);
        }
    }

    const bool progress = options.frames > 1 && isatty(STDERR_FILENO);
    const auto begun = std::chrono::steady_clock::now();
    auto shown = begun;
    for (uint64_t i = 0; i < options.frames; ++i) {
        ComposeCaptureFrame(i);
        if (Plan.kind == OutputKind::Y4mStream) {
            const PackedPixel* frame = ScaleForOutput(CompositionFrame, scaled);
            if (!WriteY4mFrame(stdout, frame, Plan.width, Plan.height)) {
                FailCapture(CaptureFailed,
                            std::string("can't write standard output: ") + std::strerror(errno));
            }
            ++FramesWritten;
        } else {
            QueueFrame(i);
        }
        if (progress && std::chrono::steady_clock::now() - shown >= ProgressInterval) {
            shown = std::chrono::steady_clock::now();
            // Shows frames written, not frames composed, which run ahead by what is still queued
            // or being encoded.
            ShowProgress(FramesWritten, options.frames, begun);
        }
    }
    FinishQueue();
    for (std::thread& writer : writers) {
        writer.join();
    }
    if (progress) {
        ShowProgress(FramesWritten, options.frames, begun);
        std::fputc('\n', stderr);
    }

    if (wav != nullptr) {
        // Written after the writers are done, from a reader that no other thread uses.
        WriteWav(&Plan.soundInfo, wav, Plan.audio);
    }
    CloseSound(&Plan.soundInfo);
    return 0;
}
