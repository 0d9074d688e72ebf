// Tests of the choice of SDL's audio backend and of what is asked of the sound servers.
#include "platform/sdl/audio_backend.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/scoped_variable.h"
#include "support/temp_folder.h"

namespace {

TEST(ChooseAudioDrivers, AsksForPipeWireFirstWherePipeWireServesTheSound) {
    struct Case {
        const char* userDrivers;
        std::string serverName;
        bool pipeWireListens;
        const char* drivers;
    };
    const std::string onPipeWire = "PulseAudio (on PipeWire 0.3.65)";
    const Case cases[] = {
        {nullptr, onPipeWire, true, "pipewire,pulseaudio,alsa"},
        {nullptr, "pulseaudio", false, nullptr},
        // PipeWire beside a PulseAudio that serves the sound, as for screen sharing.
        {nullptr, "pulseaudio", true, nullptr},
        {nullptr, "", false, nullptr},                    // no server at all
        {nullptr, "", true, "pipewire,pulseaudio,alsa"},  // PipeWire without its pulse server
        {"", onPipeWire, true, nullptr},  // set though empty: SDL ignores a hint then
        {"pulseaudio", onPipeWire, true, nullptr},
        {"disk", "", true, nullptr},
    };
    for (const Case& c : cases) {
        const char* drivers = ChooseAudioDrivers(c.userDrivers, c.serverName, c.pipeWireListens);
        EXPECT_STREQ(drivers, c.drivers) << (c.userDrivers ? c.userDrivers : "(unset)") << ", "
                                         << c.serverName << ", " << c.pipeWireListens;
    }
}

// A folder holding a listening socket named as PipeWire's, a folder holding a
// plain file of that name, and an empty folder.
struct RuntimeFolders {
    std::string listening = MakeTempFolder("pipewire-listening");
    std::string plainFile = MakeTempFolder("pipewire-plain-file");
    std::string empty = MakeTempFolder("pipewire-empty");
    int socket = -1;

    RuntimeFolders() {
        socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = listening + "/pipewire-0";
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        std::ofstream(plainFile + "/pipewire-0") << "not a socket";
    }
    ~RuntimeFolders() {
        close(socket);
        for (const std::string& folder : {listening, plainFile, empty}) {
            std::filesystem::remove_all(folder);
        }
    }
};

// PipeWire's socket is looked for in its own runtime folder when one is set,
// else in the session's.
TEST(IsPipeWireListening, LooksForItsSocketInItsRuntimeFolder) {
    const RuntimeFolders folders;
    struct Case {
        const char* pipeWireFolder;
        const char* sessionFolder;
        bool listening;
    };
    const Case cases[] = {
        {folders.listening.c_str(), nullptr, true},
        {nullptr, folders.listening.c_str(), true},
        {folders.empty.c_str(), folders.listening.c_str(), false},
        {nullptr, folders.plainFile.c_str(), false},
        {nullptr, folders.empty.c_str(), false},
        {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        const ScopedVariable pipeWire("PIPEWIRE_RUNTIME_DIR", c.pipeWireFolder);
        const ScopedVariable session("XDG_RUNTIME_DIR", c.sessionFolder);
        EXPECT_EQ(IsPipeWireListening(), c.listening)
            << (c.pipeWireFolder ? c.pipeWireFolder : "(unset)") << ", "
            << (c.sessionFolder ? c.sessionFolder : "(unset)");
    }
}

// The demo asks PipeWire for graph cycles of a quarter of its buffer and
// PulseAudio for a longer queue than SDL's, each unless the user chose.
TEST(RequestServerBuffers, AsksForCyclesOfAQuarterBufferAndALongerQueue) {
    struct Case {
        const char* userCycles;
        const char* userQueue;
        int bufferFrames;
        int rate;
        const char* cycles;
        const char* queue;
    };
    const std::string ours = std::to_string(PulseQueueMs);
    const Case cases[] = {
        {nullptr, nullptr, 2048, 44100, "512/44100", ours.c_str()},
        {nullptr, nullptr, 1024, 22050, "256/22050", ours.c_str()},
        {"1024/48000", nullptr, 2048, 44100, "1024/48000", ours.c_str()},
        {nullptr, "40", 2048, 44100, "512/44100", "40"},
        {"", "", 2048, 44100, "", ""},  // set though empty: still the user's
    };
    for (const Case& c : cases) {
        const ScopedVariable cycles("PIPEWIRE_LATENCY", c.userCycles);
        const ScopedVariable queue("PULSE_LATENCY_MSEC", c.userQueue);
        RequestServerBuffers(c.bufferFrames, c.rate);
        EXPECT_STREQ(std::getenv("PIPEWIRE_LATENCY"), c.cycles)
            << (c.userCycles ? c.userCycles : "(unset)") << ", " << c.bufferFrames;
        EXPECT_STREQ(std::getenv("PULSE_LATENCY_MSEC"), c.queue)
            << (c.userQueue ? c.userQueue : "(unset)");
    }
}

// The position counts the cycle PipeWire runs at, as asked by the demo or
// the user, at the device's rate; a cycle it can't read counts as none.
TEST(ReadPipeWireCycleFrames, ReadsTheCycleAskedFor) {
    struct Case {
        const char* latency;
        int32_t rate;
        int32_t frames;
    };
    const Case cases[] = {
        {"512/44100", 44100, 512},
        {"1024/48000", 44100, 940},
        {"256/22050", 44100, 512},
        {nullptr, 44100, 0},
        {"", 44100, 0},
        {"512", 44100, 0},
        {"512/", 44100, 0},
        {"x/44100", 44100, 0},
        {"512/44100ms", 44100, 0},
        {"0/44100", 44100, 0},
        {"-512/44100", 44100, 0},
        {"48000/512", 44100, 0},
    };
    for (const Case& c : cases) {
        const ScopedVariable cycles("PIPEWIRE_LATENCY", c.latency);
        EXPECT_EQ(ReadPipeWireCycleFrames(c.rate), c.frames) << (c.latency ? c.latency : "(unset)");
    }
}

}  // namespace
