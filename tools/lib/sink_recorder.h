// Records a sound server's source (a sink's monitor) on a thread of its own,
// for the tools that listen to the demo from outside: the sound, mono, and
// the server's timing, which tells when each frame was played.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr int32_t RecordRate = 44100;
// How often the server is asked for its timing: a read a hundredth of a
// second.
constexpr int32_t RecordReadsPerSecond = 100;

// A clock in seconds that dates the reads; the tools' other samples use the
// same one.
using ReadClock = double (*)();

// One read of the server's timing: the frame of the recording being played
// as the server answered, when that was, and the connection it came
// through.
struct RecordingRead {
    double frames;
    double at;
    int32_t session;
};

struct Recording {
    std::vector<float> samples;  // mono
    std::vector<RecordingRead> reads;
};

// What to record and how. The server hands the sound over in pieces of
// `pieceMs`; a PulseAudio sink runs no longer than that, as it runs at the
// shortest latency its clients ask for. A recorder that follows
// the server connects again whenever the server goes and comes back, and
// goes on as a new session with no frames made up for the time between;
// one that does not ends at the first failure, which it keeps.
struct SinkRecorder {
    std::string source;
    const char* client = "";
    int32_t pieceMs = 10;
    bool followServer = false;
    ReadClock clock = nullptr;

    std::mutex lock;
    Recording recording;
    std::string failure;
    std::atomic<bool> stop{false};
    std::thread thread;
};

void StartSinkRecorder(SinkRecorder* recorder);
// Stops the recorder and hands over what it recorded; its failure, if any,
// stays in `failure`.
Recording StopSinkRecorder(SinkRecorder* recorder);
