// Tests of the sound services on SDL2's audio, on SDL's headless drivers, and of
// the sound server's latency as the SDL side reads it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "assets/data_set.h"
#include "driver/demo_clock.h"
#include "platform/sdl/pulse_latency.h"
#include "platform/sdl/sdl_sound.h"
#include "support/fake_platform.h"
#include "support/run_program.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"

namespace {

// The variables the sound side sets for the servers, put back after each
// test.
struct ServerVariables {
    ScopedVariable cycles{"PIPEWIRE_LATENCY", nullptr};
    ScopedVariable queue{"PULSE_LATENCY_MSEC", nullptr};
};

// The whole of the file at `path`; empty when it can't be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Opens the stream of the soundtrack file at `path`, whose bytes `held`
// keeps for the sound side.
SoundStream OpenSoundtrack(SoundPlatform& sound, const std::string& path,
                           std::vector<uint8_t>* held) {
    *held = ReadFileBytes(path);
    return sound.OpenLoopingStream(SoundtrackFileName, held->data(), held->size());
}

// Start-up without a soundtrack: the demo runs on the timer from StartClock's
// base.
void ExpectSilentStartUp() {
    const ServerVariables variables;
    FakePlatform fake;
    UseSoundPlatform(&SdlSoundServices());
    fake.system.counter = 9000;
    fake.system.counterStep = 1;
    StartClock();
    StartSoundtrack(0);
    EXPECT_EQ(ClockBase, 9000u);
    EXPECT_EQ(SoundtrackStream, 0);
    StopSoundtrack();
}

TEST(SdlSound, NoAudioDeviceStillStartsOnTheTimer) {
    const ScopedVariable driver("SDL_AUDIODRIVER", "nonexistent");
    ExpectSilentStartUp();
}

// Without a device the soundtrack still opens, with its length from the
// file, and its position moves on with time from where it was started, so
// that a device found later can join it where the picture is.
TEST(SdlSound, NoAudioDeviceStillPlaysTheSoundtrackOnTime) {
    const ScopedVariable driver("SDL_AUDIODRIVER", "nonexistent");
    const ServerVariables variables;
    const std::string soundtrack = std::string(PLIV_DATA_DIR) + "/" + SoundtrackFileName;
    SoundPlatform& sound = SdlSoundServices();
    sound.SetMixBufferLength(500);
    sound.InitSound(44100, 32);
    std::vector<uint8_t> held;
    const SoundStream stream = OpenSoundtrack(sound, soundtrack, &held);
    ASSERT_EQ(stream, 1);
    EXPECT_EQ(sound.ReadStreamLength(stream), 50400);
    sound.PlayStream(stream);
    sound.SetStreamPosition(stream, 5000);
    const int32_t first = sound.ReadStreamPosition(stream);
    int32_t later = first;
    while (later == first) {
        later = sound.ReadStreamPosition(stream);
    }
    EXPECT_GE(first, 5000);
    EXPECT_GT(later, first);
    // A start-up takes moments, not seconds.
    EXPECT_LT(later, 6000);
    sound.CloseStream(stream);
    sound.CloseSound();
    EXPECT_TRUE(CanQuitSdlAudio());
}

// Bytes that do not decode are no soundtrack, device or not.
TEST(SdlSound, BytesThatDoNotDecodeAreNoStream) {
    const ScopedVariable driver("SDL_AUDIODRIVER", "nonexistent");
    const ServerVariables variables;
    SoundPlatform& sound = SdlSoundServices();
    sound.InitSound(44100, 32);
    std::vector<uint8_t> held;
    EXPECT_EQ(OpenSoundtrack(sound, PLIV_DATA_DIR "/no-such-soundtrack.ogg", &held), 0);
    EXPECT_EQ(OpenSoundtrack(sound, PLIV_DATA_DIR "/pierna8.3d", &held), 0);
    sound.CloseSound();
}

TEST(SdlSound, AMissingSoundtrackStillStartsOnTheTimer) {
    const ScopedVariable driver("SDL_AUDIODRIVER", "dummy");
    const char* home = std::getenv("TMPDIR");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(home ? home : "/tmp");  // no quarva.ogg here
    ExpectSilentStartUp();
    std::filesystem::current_path(before);
}

// Runs `step` with stderr going to a file, and returns what was written.
template <typename Step>
std::string CaptureStderr(Step step) {
    const char* home = std::getenv("TMPDIR");
    const std::string path =
        std::string(home ? home : "/tmp") + "/pliv-stderr-" + std::to_string(getpid());
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    FILE* file = std::fopen(path.c_str(), "w");
    dup2(fileno(file), STDERR_FILENO);
    step();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::fclose(file);
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(path);
    return text;
}

// A machine without a sound card: the run says once, in one line of its
// own, that it plays on without sound and why; the ALSA library's own
// complaints while SDL probes it stay off stderr.
TEST(SdlSound, NoSoundCardIsToldInOneLine) {
    const ScopedVariable driver("SDL_AUDIODRIVER", "alsa");
    const ScopedVariable card("ALSA_CARD", "pliv_no_such_card");
    const std::string said = CaptureStderr([] { ExpectSilentStartUp(); });
    EXPECT_EQ(said.rfind("pliv: no sound: the alsa output could not be opened: ", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    EXPECT_NE(said.find("; playing on without it\n"), std::string::npos) << said;
}

// The first `frames` stereo frames of an Ogg file, as 16-bit samples.
std::vector<int16_t> DecodeOpening(const std::string& path, size_t frames) {
    std::vector<int16_t> samples(frames * 2);
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
        ADD_FAILURE() << "can't decode " << path;
        return {};
    }
    size_t filled = 0;
    while (filled < samples.size()) {
        int section = 0;
        const long got =
            ov_read(&file, reinterpret_cast<char*>(samples.data() + filled),
                    static_cast<int>((samples.size() - filled) * 2), 0, 2, 1, &section);
        if (got <= 0) {
            break;
        }
        filled += static_cast<size_t>(got) / 2;
    }
    ov_clear(&file);
    samples.resize(filled);
    return samples;
}

std::vector<int16_t> ReadRawSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) {
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    }
    return samples;
}

size_t FirstSound(const std::vector<int16_t>& samples) {
    size_t i = 0;
    while (i < samples.size() && samples[i] == 0) {
        ++i;
    }
    return i / 2 * 2;
}

// The real device, writing what it plays to a file: after whatever silence
// the device starts with, out come the soundtrack's own first samples,
// unchanged, since the device runs at the file's rate.
TEST(SdlSound, PlaysTheSoundtrackFromItsFirstSample) {
    const char* home = std::getenv("TMPDIR");
    const std::string output =
        std::string(home ? home : "/tmp") + "/pliv-disk-audio-" + std::to_string(getpid()) + ".raw";
    const ScopedVariable driver("SDL_AUDIODRIVER", "disk");
    const ScopedVariable file("SDL_DISKAUDIOFILE", output.c_str());
    const ServerVariables variables;
    const std::string soundtrack = std::string(PLIV_DATA_DIR) + "/" + SoundtrackFileName;
    constexpr size_t CompareFrames = 22050;
    const std::vector<int16_t> expected = DecodeOpening(soundtrack, CompareFrames);
    ASSERT_EQ(expected.size(), CompareFrames * 2);

    SoundPlatform& sound = SdlSoundServices();
    sound.SetMixBufferLength(500);
    sound.InitSound(44100, 32);
    std::vector<uint8_t> held;
    const SoundStream stream = OpenSoundtrack(sound, soundtrack, &held);
    ASSERT_NE(stream, 0);
    sound.PlayStream(stream);
    // The disk device writes at about the pace of real time, after however
    // much silence it played before the music started.
    std::vector<int16_t> played;
    for (int wait = 0; wait < 1000; ++wait) {
        played = ReadRawSamples(output);
        if (played.size() >= FirstSound(played) + expected.size()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sound.CloseStream(stream);
    sound.CloseSound();
    std::filesystem::remove(output);

    ASSERT_LE(FirstSound(expected), FirstSound(played));
    const size_t lead = FirstSound(played) - FirstSound(expected);
    ASSERT_GE(played.size(), lead + expected.size()) << "the device wrote too little";
    const std::vector<int16_t> opening(
        played.begin() + static_cast<ptrdiff_t>(lead),
        played.begin() + static_cast<ptrdiff_t>(lead + expected.size()));
    EXPECT_TRUE(opening == expected) << "the played samples differ from the file's";
}

// What the server says of our stream: its latency where it reports one,
// else what its buffer attributes imply (PipeWire's pulse server reports
// none), and nothing from properties that are missing or make no sense.
// Starts a PulseAudio daemon of the test's own with a null sink, serving the
// socket `folder`/native; started again in the same folder, it serves the same
// socket. The test's PULSE_SERVER names it.
pid_t StartPulseAudio(const std::string& folder) {
    return StartProgram(
        {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "-L",
         "module-native-protocol-unix auth-anonymous=1 socket=" + folder + "/native", "-L",
         "module-null-sink sink_name=test rate=44100"},
        {{"HOME", folder}, {"XDG_RUNTIME_DIR", folder}, {"PULSE_RUNTIME_PATH", folder}}, folder,
        folder + "/server.out", folder + "/server.err");
}

void StopProgram(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Polls `ready` every few milliseconds for a while, reading the stream's
// position each time and failing if it ever steps back further than the
// heard position wavers (the server's answers about its queue scatter, and a
// device that joins is heard a little off the time it was reckoned by); the
// clock that follows the position slews through that. Whether `ready` came
// true.
template <typename Ready>
bool AwaitMovingOn(SoundPlatform& sound, SoundStream stream, int32_t* lastMs, Ready ready) {
    constexpr int Polls = 1000;
    constexpr auto PollPeriod = std::chrono::milliseconds(10);
    constexpr int32_t WaverMs = 50;
    for (int poll = 0; poll < Polls; ++poll) {
        const int32_t ms = sound.ReadStreamPosition(stream);
        EXPECT_GE(ms, *lastMs - WaverMs) << "the position stepped back";
        *lastMs = std::max(ms, *lastMs);
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(PollPeriod);
    }
    return false;
}

// Whether the server has a playback stream, as the demo's once its device is open.
bool HasPlaybackStream() {
    const ProgramResult result = RunProgram({"pactl", "list", "short", "sink-inputs"});
    return result.status == 0 && !result.out.empty();
}

bool IsServerUp() {
    return RunProgram({"pactl", "list", "short", "sinks"}).status == 0;
}

// The sound server is killed and started again, as after a crash or an
// update: the sound side lets the lost device go, opens one on the new
// server and plays on there, and meanwhile the position never steps back.
TEST(SdlSound, PlaysOnThroughASoundServerRestart) {
    if (RunProgram({"pulseaudio", "--version"}).status != 0) {
        GTEST_SKIP() << "no pulseaudio here";
    }
    const std::string folder = MakeTempFolder("pulse-restart");
    const ScopedVariable server("PULSE_SERVER", ("unix:" + folder + "/native").c_str());
    const ScopedVariable driver("SDL_AUDIODRIVER", "pulseaudio");
    const ServerVariables variables;
    pid_t pulse = StartPulseAudio(folder);
    int32_t lastMs = 0;
    SoundPlatform& sound = SdlSoundServices();
    ASSERT_TRUE(AwaitMovingOn(sound, 0, &lastMs, IsServerUp));
    const std::string soundtrack = std::string(PLIV_DATA_DIR) + "/" + SoundtrackFileName;
    sound.SetMixBufferLength(500);
    sound.InitSound(44100, 32);
    std::vector<uint8_t> held;
    const SoundStream stream = OpenSoundtrack(sound, soundtrack, &held);
    ASSERT_EQ(stream, 1);
    sound.PlayStream(stream);
    EXPECT_TRUE(AwaitMovingOn(sound, stream, &lastMs, [&] { return lastMs > 0; }))
        << "never heard on the first server";

    StopProgram(pulse);
    pulse = StartPulseAudio(folder);
    EXPECT_TRUE(AwaitMovingOn(sound, stream, &lastMs, IsServerUp));
    const int32_t restartedMs = lastMs;
    EXPECT_TRUE(AwaitMovingOn(sound, stream, &lastMs, HasPlaybackStream))
        << "no stream on the new server";
    EXPECT_GT(lastMs, restartedMs);
    // A new server's first stream may be given seconds of queue; the device
    // is given back in an orderly way once that has played out.
    constexpr int32_t QueuePlayedMs = 3000;
    EXPECT_TRUE(AwaitMovingOn(sound, stream, &lastMs,
                              [&] { return lastMs > restartedMs + QueuePlayedMs; }));

    sound.CloseStream(stream);
    sound.CloseSound();
    EXPECT_TRUE(CanQuitSdlAudio());
    StopProgram(pulse);
    std::filesystem::remove_all(folder);
}

TEST(PulseLatency, ComesFromTheReportOrTheStreamsBufferAttributes) {
    struct Case {
        pa_usec_t buffer, sink;
        const char* target;   // pulse.attr.tlength, bytes
        const char* request;  // pulse.attr.minreq, bytes
        pa_usec_t expected;
    };
    // 4 bytes a frame at 44100 Hz: 6144 - 2048 / 2 bytes are 1280 frames.
    const Case cases[] = {
        {34800, 5000, nullptr, nullptr, 39800},
        {34800, 0, "6144", "2048", 34800},
        {0, 0, "6144", "2048", 29024},
        {0, 0, "6144", nullptr, 34829},
        {0, 0, nullptr, "2048", 0},
        {0, 0, "6144x", "2048", 0},
        {0, 0, "", "2048", 0},
        {0, 0, "2048", "6144", 0},
        {0, 0, "99999999999999999999", "2048", 0},
    };
    for (const Case& c : cases) {
        pa_sink_input_info info{};
        info.sample_spec = {PA_SAMPLE_S16LE, 44100, 2};
        info.buffer_usec = c.buffer;
        info.sink_usec = c.sink;
        info.proplist = pa_proplist_new();
        if (c.target != nullptr) {
            pa_proplist_sets(info.proplist, "pulse.attr.tlength", c.target);
        }
        if (c.request != nullptr) {
            pa_proplist_sets(info.proplist, "pulse.attr.minreq", c.request);
        }
        EXPECT_EQ(ReadStreamLatency(info), c.expected)
            << (c.target ? c.target : "-") << " " << (c.request ? c.request : "-");
        pa_proplist_free(info.proplist);
    }
}

}  // namespace
