// The sound services on SDL2's audio and libvorbisfile. The soundtrack's
// bytes, held in memory, are decoded in SDL's audio callback, which counts
// every frame it hands over. The position reported is the audible one: the
// callback's facts (the frames handed to the device and when, the server's
// queue) are reckoned by the heard-position model. A thread of the sound
// side's own brings SDL's audio up and down and opens, watches and closes the
// device, so that a sound server that is gone, late or hung never holds up
// the frame loop or the shutdown: it looks for a device again while there is
// none, and meanwhile the position moves on with time. The lock the frame
// loop takes is never held while reading, decoding, seeking or waiting.
#include "platform/sdl/sdl_sound.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sdl/audio_backend.h"
#include "platform/sdl/pulse_latency.h"
#include "platform/sdl/sdl_platform.h"
#include "sync/heard_position.h"
#include "sync/sound_recovery.h"

namespace {

constexpr int32_t OutputChannels = 2;
constexpr int32_t BytesPerSample = 2;
constexpr int32_t BytesPerFrame = OutputChannels * BytesPerSample;
// The buffer SDL's device asks the callback to fill: a power of two of
// frames, within a range the device handles well. The position is counted in
// whole buffers and runs on with time between them, so a short buffer keeps
// it near what is heard and shows a stopped device soon: a request of 500 ms
// gets the longest, 2048 frames, 46 ms at 44.1 kHz.
constexpr int32_t SmallestBufferFrames = 512;
constexpr int32_t LargestBufferFrames = 2048;
constexpr int32_t MillisecondsPerSecond = 1000;
constexpr uint64_t MicrosecondsPerSecond = 1000000;
// How often the server is asked for the stream's latency.
constexpr uint32_t LatencyPeriodMs = 50;
// How long start-up waits for the first device (some tens of milliseconds
// on a server that answers) before the stream moves on with time without it.
constexpr auto FirstOpenWait = std::chrono::milliseconds(1000);
// How long the shutdown waits for the device to be given back; a hung server
// may hold it for ever, and the run must end within a second.
constexpr auto CloseWait = std::chrono::milliseconds(250);
// How often the sound side's thread looks at its device.
constexpr auto CheckPeriod = std::chrono::milliseconds(50);
// libvorbisfile's answer of a seek that is not possible on the source.
constexpr int NotSeekable = -1;
// How much is decoded at a time to top up the converter.
constexpr int DecodeChunkBytes = 4096;
constexpr int VorbisBigEndian = SDL_BYTEORDER == SDL_BIG_ENDIAN ? 1 : 0;
constexpr int VorbisSigned = 1;

// The soundtrack's bytes, which the demo holds unchanged for the run; set
// before the stream is opened and read only by the decoder after that.
const uint8_t* SoundtrackBytes = nullptr;
size_t SoundtrackSize = 0;

struct MemoryReader {
    size_t at;
};

size_t ReadMemory(void* into, size_t size, size_t count, void* source) {
    MemoryReader& reader = *static_cast<MemoryReader*>(source);
    const size_t wanted = size * count;
    const size_t left = SoundtrackSize - reader.at;
    const size_t taken = std::min(wanted, left);
    if (taken == 0) {
        return 0;
    }
    std::memcpy(into, SoundtrackBytes + reader.at, taken);
    reader.at += taken;
    return size == 0 ? 0 : taken / size;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence) {
    MemoryReader& reader = *static_cast<MemoryReader*>(source);
    const int64_t size = static_cast<int64_t>(SoundtrackSize);
    int64_t to = offset;
    if (whence == SEEK_CUR) {
        to += static_cast<int64_t>(reader.at);
    } else if (whence == SEEK_END) {
        to += size;
    }
    if (to < 0 || to > size) {
        return NotSeekable;
    }
    reader.at = static_cast<size_t>(to);
    return 0;
}

long TellMemory(void* source) {
    return static_cast<long>(static_cast<MemoryReader*>(source)->at);
}

constexpr ov_callbacks MemoryCallbacks = {ReadMemory, SeekMemory, nullptr, TellMemory};

// Opens a decoder on the held bytes; false when they don't decode.
bool OpenDecoder(OggVorbis_File* decoder, MemoryReader* reader) {
    reader->at = 0;
    return ov_open_callbacks(reader, decoder, nullptr, 0, MemoryCallbacks) == 0;
}

// What the callback writes as it hands buffers over, read without a lock
// that the callback could wait for: a reader that lost the processor while
// holding one would leave a gap in the sound. The sequence is odd while a
// write is under way, and a reader tries again when it changed. The callback
// is the only writer while the device runs.
struct MixCount {
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint64_t> mixedFrames{0};
    std::atomic<uint64_t> lastBufferFrames{0};
    std::atomic<uint64_t> lastMixUs{0};
    // The stream position `baseMs` starts with the frame handed over after
    // `baseFrames`; `startsServed` counts the starts asked for that the
    // callback has made.
    std::atomic<uint64_t> baseFrames{0};
    std::atomic<int32_t> baseMs{0};
    std::atomic<uint32_t> startsServed{0};
};

struct MixSnapshot {
    uint64_t mixedFrames;
    uint64_t lastBufferFrames;
    uint64_t lastMixUs;
    uint64_t baseFrames;
    int32_t baseMs;
    uint32_t startsServed;
};

MixCount HandedOver;

// What the callback is asked to play, by the sound side's thread: the start
// numbered `startsAsked` at `startMs`, or silence while `silenced`.
struct PlayRequest {
    std::atomic<uint32_t> startsAsked{0};
    std::atomic<int32_t> startMs{0};
    std::atomic<bool> silenced{true};
};

PlayRequest Asked;

// The callback's own once the stream is published: the decoder, the
// converter from the stream's rate and channels to the output's, and
// whether it plays the stream.
struct CallbackState {
    OggVorbis_File decoder{};
    MemoryReader reader{};
    SDL_AudioStream* converter = nullptr;
    std::atomic<bool> published{false};
    bool playing = false;
};

CallbackState Callback;

// What the frame loop and the sound side's thread share, under `lock`.
struct SoundSideState {
    std::mutex lock;
    std::condition_variable changed;
    // Asked of the sound side.
    bool started = false;
    int32_t rate = 0;
    int32_t bufferFrames = 0;
    bool streamOpen = false;
    bool stopMusic = false;
    bool closing = false;
    // Told by the sound side's thread: whether the first look for a device
    // is over, and why the last one found none.
    bool firstTryDone = false;
    std::string failure;
    bool closed = false;
    // The device's rate, whether its server is asked for the queue, and the
    // output's delay known without asking; 0 and false while there is no
    // device.
    int32_t deviceRate = 0;
    bool serverWatched = false;
    int64_t outputDelayFrames = 0;
    // The music is to start at `timeline.anchorMs` on the device as soon as
    // it can; meanwhile the position holds there if there is a device.
    bool startPending = false;
    // The start last asked of the callback; until it has made it, the
    // position holds at the place asked for.
    uint32_t startsAsked = 0;
    StreamTimeline timeline{};
};

// Never destroyed: a sound side's thread left waiting for a hung server may
// still hold on to it as the process exits.
SoundSideState& Side = *new SoundSideState;
// The stream's length, from the soundtrack itself, known before any device
// plays it.
std::atomic<int64_t> LoopMs{0};

// What the server's answers tell was heard when, written by the latency
// watch's thread, at the device's rate.
std::mutex QueueLock;
HeardLine ServerLine{};
int32_t QueueRate = 0;

// Set by SDL's thread that found the device removed.
std::atomic<bool> DeviceRemoved{false};
// Set when the shutdown gave up waiting for a hung server: SDL's audio must
// not be shut down then, which would wait for it for ever.
std::atomic<bool> SoundAbandoned{false};

// The writes between these are release stores: a reader that sees one of
// them also sees the sequence made odd before it.
void BeginCountWrite() {
    HandedOver.sequence.fetch_add(1, std::memory_order_relaxed);
}

void EndCountWrite() {
    HandedOver.sequence.fetch_add(1, std::memory_order_release);
}

MixSnapshot ReadMixCount() {
    for (;;) {
        const uint32_t before = HandedOver.sequence.load(std::memory_order_acquire);
        MixSnapshot snapshot{HandedOver.mixedFrames.load(std::memory_order_acquire),
                             HandedOver.lastBufferFrames.load(std::memory_order_acquire),
                             HandedOver.lastMixUs.load(std::memory_order_acquire),
                             HandedOver.baseFrames.load(std::memory_order_acquire),
                             HandedOver.baseMs.load(std::memory_order_acquire),
                             HandedOver.startsServed.load(std::memory_order_acquire)};
        if ((before & 1) == 0 && HandedOver.sequence.load(std::memory_order_relaxed) == before) {
            return snapshot;
        }
    }
}

// Fills `bytes` of `into` with the looping stream, converted to the output.
void ConvertLooping(Uint8* into, int bytes) {
    char chunk[DecodeChunkBytes];
    while (SDL_AudioStreamAvailable(Callback.converter) < bytes) {
        int section = 0;
        const long got = ov_read(&Callback.decoder, chunk, DecodeChunkBytes, VorbisBigEndian,
                                 BytesPerSample, VorbisSigned, &section);
        if (got > 0) {
            SDL_AudioStreamPut(Callback.converter, chunk, static_cast<int>(got));
        } else if (got == OV_HOLE || (got == 0 && ov_pcm_seek(&Callback.decoder, 0) == 0)) {
            // A gap in the data is passed over; at the stream's end it loops.
        } else {
            break;
        }
    }
    const int taken = std::max(SDL_AudioStreamGet(Callback.converter, into, bytes), 0);
    std::memset(into + taken, 0, static_cast<size_t>(bytes - taken));
}

// SDL's audio callback: the stream from where it was asked to start, or
// silence, and the count of what was handed over.
void FillBuffer(void*, Uint8* stream, int bytes) {
    const int32_t frames = bytes / BytesPerFrame;
    const uint32_t startsAsked = Asked.startsAsked.load(std::memory_order_acquire);
    const bool start = startsAsked != HandedOver.startsServed.load(std::memory_order_relaxed);
    const int32_t startMs = start ? Asked.startMs.load(std::memory_order_relaxed) : 0;
    if (start && Callback.published.load(std::memory_order_acquire)) {
        const ogg_int64_t frame = static_cast<ogg_int64_t>(startMs) *
                                  ov_info(&Callback.decoder, -1)->rate / MillisecondsPerSecond;
        SDL_AudioStreamClear(Callback.converter);
        Callback.playing = ov_pcm_seek(&Callback.decoder, frame) == 0;
    }
    if (Asked.silenced.load(std::memory_order_acquire)) {
        Callback.playing = false;
    }
    if (Callback.playing) {
        ConvertLooping(stream, bytes);
    } else {
        std::memset(stream, 0, static_cast<size_t>(bytes));
    }
    BeginCountWrite();
    const uint64_t mixed = HandedOver.mixedFrames.load(std::memory_order_relaxed);
    if (start) {
        HandedOver.baseFrames.store(mixed, std::memory_order_release);
        HandedOver.baseMs.store(startMs, std::memory_order_release);
        HandedOver.startsServed.store(startsAsked, std::memory_order_release);
    }
    HandedOver.mixedFrames.store(mixed + static_cast<uint64_t>(frames), std::memory_order_release);
    HandedOver.lastBufferFrames.store(static_cast<uint64_t>(frames), std::memory_order_release);
    HandedOver.lastMixUs.store(ReadSdlMicroseconds(), std::memory_order_release);
    EndCountWrite();
}

// The answer is dated when it was asked for, and counted with the callback's
// facts when it came: the server measured it in between, and an answer that
// was long on its way is not taken to tell of a later moment.
void NoteServerLatency(uint64_t latencyUs, uint64_t askedUs) {
    const MixSnapshot mixed = ReadMixCount();
    const std::lock_guard<std::mutex> guard(QueueLock);
    NoteQueueAnswer(&ServerLine, QueueReport{latencyUs, askedUs, mixed.mixedFrames,
                                             mixed.lastBufferFrames, mixed.lastMixUs, QueueRate});
}

int NoteDeviceRemoved(void*, SDL_Event* event) {
    if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0) {
        DeviceRemoved.store(true);
    }
    return 1;
}

// The facts of the device at `nowUs`, for the heard-position model; the
// caller holds the side's lock.
HeardFacts GatherFacts(const MixSnapshot& mixed, uint64_t nowUs) {
    HeardFacts facts{};
    facts.mixedFrames = mixed.mixedFrames - mixed.baseFrames;
    facts.lastBufferFrames = mixed.lastBufferFrames;
    facts.lastMixUs = mixed.lastMixUs;
    {
        const std::lock_guard<std::mutex> guard(QueueLock);
        facts.queue = !Side.serverWatched  ? ServerQueue::NotAsked
                      : ServerLine.trusted ? ServerQueue::Trusted
                                           : ServerQueue::NotTrusted;
        facts.lineFrames = ServerLine.heardFrames - static_cast<int64_t>(mixed.baseFrames);
        facts.lineAtUs = ServerLine.atUs;
    }
    facts.outputDelayFrames = Side.outputDelayFrames;
    facts.rate = Side.deviceRate;
    facts.baseMs = mixed.baseMs;
    facts.loopMs = LoopMs.load();
    facts.nowUs = nowUs;
    return facts;
}

// The largest power of two of frames that fits the requested length, within
// the buffer range.
int ChooseBufferFrames(int32_t rate, int32_t ms) {
    const int64_t wanted = static_cast<int64_t>(rate) * ms / MillisecondsPerSecond;
    int frames = SmallestBufferFrames;
    while (frames * 2 <= wanted && frames < LargestBufferFrames) {
        frames *= 2;
    }
    return frames;
}

// The length of the stream `decoder` reads, in milliseconds; 0 when it has
// none to play.
int64_t ReadSoundtrackLength(OggVorbis_File* decoder) {
    const ogg_int64_t frames = ov_pcm_total(decoder, -1);
    const vorbis_info* info = ov_info(decoder, -1);
    return frames > 0 && info != nullptr && info->rate > 0 && info->channels > 0
               ? frames * MillisecondsPerSecond / info->rate
               : 0;
}

// The ALSA library prints its errors on stderr, eight lines of them when SDL
// probes a machine without a sound card. The sound side's failures are
// silent, so are these. SDL loads the same library, so the handler holds for
// it too.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ---- The sound side's thread: the only one that calls SDL's audio ----

struct Device {
    bool open = false;
    SDL_AudioDeviceID id = 0;
    uint64_t openedUs = 0;
    bool tried = false;
    uint64_t lastTryUs = 0;
};

Device HeldDevice;

void NoteOpenFailure(const std::string& failure) {
    const std::lock_guard<std::mutex> guard(Side.lock);
    Side.failure = failure;
}

// Brings SDL's audio up on the drivers chosen, opens the device and the
// server's watch; holds nothing when there is no device to play on. SDL's
// audio is brought up without its count of subsystems, which the main
// thread's video keeps at the same time.
void OpenDevice(int32_t rate, int32_t bufferFrames) {
    if (SDL_AudioInit(ChooseSdlAudioDrivers()) != 0) {
        NoteOpenFailure("no sound server answered, nor any other audio driver");
        return;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = OutputChannels;
    wanted.samples = static_cast<Uint16>(bufferFrames);
    wanted.callback = FillBuffer;
    // A device of another rate or layout is converted to by SDL: the
    // callback counts frames of the rate asked for.
    HeldDevice.id = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (HeldDevice.id == 0) {
        NoteOpenFailure(std::string("the ") + (driver != nullptr ? driver : "audio") +
                        " output could not be opened: " + SDL_GetError());
        SDL_AudioQuit();
        return;
    }
    DeviceRemoved.store(false);
    SDL_AddEventWatch(NoteDeviceRemoved, nullptr);
    {
        // A device opened again, as on a server that came back, takes its
        // buffers as it did before: the slope learnt holds, and the music
        // comes back a few answers after the new server's first queue has
        // drained rather than a second after.
        const std::lock_guard<std::mutex> guard(QueueLock);
        RestartHeardLine(&ServerLine, ReadSdlMicroseconds());
        QueueRate = rate;
    }
    {
        const std::lock_guard<std::mutex> guard(Side.lock);
        Side.deviceRate = rate;
        Side.serverWatched = false;
        // SDL's PipeWire output mixes a buffer in the graph's cycle that runs
        // the last one short: its first frames play after what was left of
        // the last one, and the mixes come on the cycles' bounds, late by up
        // to a cycle. What is mixed is heard a cycle after the mixes tell.
        Side.outputDelayFrames = driver != nullptr && std::strcmp(driver, "pipewire") == 0
                                     ? ReadPipeWireCycleFrames(rate)
                                     : 0;
    }
    const bool watched = driver != nullptr && std::strcmp(driver, "pulseaudio") == 0 &&
                         StartLatencyWatch(LatencyPeriodMs, NoteServerLatency);
    {
        const std::lock_guard<std::mutex> guard(Side.lock);
        Side.serverWatched = watched;
    }
    // The count starts afresh with the device, before its first buffer: no
    // callback runs until the device is unpaused.
    BeginCountWrite();
    HandedOver.mixedFrames.store(0, std::memory_order_release);
    HandedOver.lastBufferFrames.store(0, std::memory_order_release);
    HandedOver.lastMixUs.store(0, std::memory_order_release);
    HandedOver.baseFrames.store(0, std::memory_order_release);
    EndCountWrite();
    Asked.silenced.store(true);
    Callback.playing = false;
    SDL_PauseAudioDevice(HeldDevice.id, 0);
    HeldDevice.open = true;
    HeldDevice.openedUs = ReadSdlMicroseconds();
}

// Gives back what OpenDevice obtained. On a hung server this waits for it.
void CloseDevice() {
    StopLatencyWatch();
    SDL_DelEventWatch(NoteDeviceRemoved, nullptr);
    SDL_CloseAudioDevice(HeldDevice.id);
    SDL_AudioQuit();
    HeldDevice.open = false;
    HeldDevice.id = 0;
}

// Asks the callback to start the music at `ms` with its next buffer, so that
// the base is the frame handed over next. Called with the side's lock held.
void StartMusicAt(int32_t ms) {
    Asked.startMs.store(ms, std::memory_order_relaxed);
    Asked.silenced.store(false, std::memory_order_relaxed);
    Side.startsAsked = Asked.startsAsked.load(std::memory_order_relaxed) + 1;
    Asked.startsAsked.store(Side.startsAsked, std::memory_order_release);
}

// Whether the device has shown what it will hold: it has handed a buffer
// over, and the server it plays through (if asked) has told what is heard.
bool IsDeviceSettled() {
    if (ReadMixCount().lastMixUs == 0) {
        return false;
    }
    const std::lock_guard<std::mutex> queueGuard(QueueLock);
    return !Side.serverWatched || ServerLine.trusted;
}

// When the frame to be handed over next will be heard: after the last
// buffer, or where the server's line puts it.
uint64_t ReckonNextHeardUs() {
    const MixSnapshot mixed = ReadMixCount();
    const std::lock_guard<std::mutex> queueGuard(QueueLock);
    if (Side.serverWatched) {
        return ReckonHeardTimeUs(ServerLine, mixed.mixedFrames, Side.deviceRate);
    }
    return mixed.lastMixUs +
           (mixed.lastBufferFrames + static_cast<uint64_t>(Side.outputDelayFrames)) *
               MicrosecondsPerSecond / Side.deviceRate;
}

// Starts the music the stream waits for, when the device can take it: where
// asked (a start), or where time has brought the stream (a device that came
// back), counting the device's buffer and the server's queue before it is
// heard. Called with the side's lock held.
void StartWaitingMusic() {
    if (!HeldDevice.open) {
        // The start asked for waits for no device: the stream moves on
        // with time from it, and joins the next device.
        Side.startPending = false;
        return;
    }
    if (!Side.streamOpen) {
        return;
    }
    StreamTimeline& timeline = Side.timeline;
    if (Side.startPending) {
        // The server's queue is in flux where the music starts again on a
        // device that has played: after a stop of the process it ran dry and
        // is being filled. Answers from before then would count it short, and
        // the music as heard too soon, for as long as they stay in the line;
        // the position holds until the answers from now on are believed.
        {
            const std::lock_guard<std::mutex> guard(QueueLock);
            RestartHeardLine(&ServerLine, ReadSdlMicroseconds());
        }
        StartMusicAt(timeline.anchorMs);
        timeline.phase = StreamPhase::Starting;
        Side.startPending = false;
        return;
    }
    if (timeline.phase != StreamPhase::Unheard || !IsDeviceSettled()) {
        return;
    }
    StartMusicAt(JoinDevice(&timeline, LoopMs.load(), ReckonNextHeardUs()));
}

void RunSoundSide() {
    std::unique_lock<std::mutex> lock(Side.lock);
    uint64_t lastLookUs = ReadSdlMicroseconds();
    uint64_t watchedSinceUs = lastLookUs;
    for (;;) {
        if (Side.closing) {
            lock.unlock();
            if (HeldDevice.open) {
                CloseDevice();
            }
            lock.lock();
            Side.closed = true;
            Side.changed.notify_all();
            return;
        }
        if (Side.stopMusic) {
            Asked.silenced.store(true, std::memory_order_release);
        }
        const uint64_t now = ReadSdlMicroseconds();
        if (now - lastLookUs >= WatchBreakUs) {
            watchedSinceUs = now;
        }
        lastLookUs = now;
        DeviceCheck check{};
        check.open = HeldDevice.open;
        check.removed = DeviceRemoved.load() || (Side.serverWatched && IsLatencyWatchLost());
        check.openedUs = HeldDevice.openedUs;
        check.lastMixUs = ReadMixCount().lastMixUs;
        check.tried = HeldDevice.tried;
        check.lastTryUs = HeldDevice.lastTryUs;
        check.watchedSinceUs = watchedSinceUs;
        switch (ChooseSoundStep(check, now)) {
            case SoundStep::CloseLost:
                LoseDevice(&Side.timeline, GatherFacts(ReadMixCount(), now));
                Side.deviceRate = 0;
                Side.serverWatched = false;
                Side.outputDelayFrames = 0;
                lock.unlock();
                CloseDevice();
                lock.lock();
                break;
            case SoundStep::Open: {
                const int32_t rate = Side.rate;
                const int32_t bufferFrames = Side.bufferFrames;
                lock.unlock();
                OpenDevice(rate, bufferFrames);
                lock.lock();
                HeldDevice.tried = true;
                HeldDevice.lastTryUs = ReadSdlMicroseconds();
                Side.firstTryDone = true;
                Side.changed.notify_all();
                break;
            }
            case SoundStep::Wait:
                break;
        }
        if (!Side.stopMusic && !Side.closing) {
            StartWaitingMusic();
        }
        Side.changed.wait_for(lock, CheckPeriod);
    }
}

class SdlSound final : public SoundPlatform {
public:
    void SetMixBufferLength(int32_t ms) override { requestedBufferMs = ms; }

    // One stream plays, however many channels are asked for. Start-up waits
    // a moment for the first device, then goes on without it.
    void InitSound(int32_t rate, int32_t) override {
        snd_lib_error_set_handler(IgnoreAlsaError);
        std::unique_lock<std::mutex> lock(Side.lock);
        if (Side.started) {
            return;
        }
        Side.started = true;
        Side.rate = rate;
        Side.bufferFrames = ChooseBufferFrames(rate, requestedBufferMs);
        Side.streamOpen = false;
        Side.stopMusic = false;
        Side.closing = false;
        Side.firstTryDone = false;
        Side.closed = false;
        Side.startPending = false;
        Side.deviceRate = 0;
        Side.serverWatched = false;
        Side.outputDelayFrames = 0;
        Side.failure.clear();
        Side.timeline = StreamTimeline{};
        LoopMs.store(0);
        HeldDevice = Device{};
        RequestServerBuffers(Side.bufferFrames, rate);
        std::thread(RunSoundSide).detach();
        Side.changed.wait_for(lock, FirstOpenWait, [] { return Side.firstTryDone; });
        // Silence has a reason the user is told once; the pictures run on,
        // and a device found later plays the music where they are.
        if (Side.deviceRate == 0) {
            const std::string failure =
                Side.firstTryDone ? Side.failure : "the sound server did not answer in time";
            std::fprintf(stderr, "%s: no sound: %s; playing on without it\n", ProgramName,
                         failure.c_str());
        }
    }

    // The stream is open once its bytes decode: it plays on a device when
    // there is one, and moves on with time while there is none.
    SoundStream OpenLoopingStream(const char*, const uint8_t* bytes, size_t size) override {
        int32_t outputRate = 0;
        {
            const std::lock_guard<std::mutex> guard(Side.lock);
            if (!Side.started || Side.streamOpen || bytes == nullptr || size == 0) {
                return 0;
            }
            outputRate = Side.rate;
        }
        // No device plays a stream yet, so the callback leaves the decoder
        // and the converter alone until they are published below.
        SoundtrackBytes = bytes;
        SoundtrackSize = size;
        if (!OpenDecoder(&Callback.decoder, &Callback.reader)) {
            SoundtrackSize = 0;
            return 0;
        }
        const int64_t length = ReadSoundtrackLength(&Callback.decoder);
        const vorbis_info* info = ov_info(&Callback.decoder, -1);
        Callback.converter =
            length > 0 ? SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(info->channels),
                                            static_cast<int>(info->rate), AUDIO_S16SYS,
                                            OutputChannels, outputRate)
                       : nullptr;
        if (Callback.converter == nullptr) {
            ov_clear(&Callback.decoder);
            SoundtrackSize = 0;
            return 0;
        }
        Callback.published.store(true, std::memory_order_release);
        LoopMs.store(length);
        const std::lock_guard<std::mutex> guard(Side.lock);
        Side.streamOpen = true;
        Side.changed.notify_all();
        return 1;
    }

    void PlayStream(SoundStream stream) override { StartAt(stream, 0); }

    void SetStreamPosition(SoundStream stream, int32_t ms) override {
        if (ms >= 0) {
            StartAt(stream, ms);
        }
    }

    int32_t ReadStreamPosition(SoundStream stream) override {
        if (!IsOpen(stream)) {
            return 0;
        }
        const MixSnapshot mixed = ReadMixCount();
        const std::lock_guard<std::mutex> guard(Side.lock);
        StreamTimeline& timeline = Side.timeline;
        const uint64_t nowUs = ReadSdlMicroseconds();
        // Until the callback has made the start asked of it, its count tells
        // of the stream before: a start holds at its place, a stream joining
        // a device moves on with time.
        const bool startUnserved = Side.startsAsked != mixed.startsServed;
        if ((Side.startPending || startUnserved) && Side.deviceRate > 0 &&
            timeline.phase != StreamPhase::Joining) {
            return timeline.anchorMs;
        }
        const int32_t position = startUnserved && timeline.phase == StreamPhase::Joining
                                     ? ExtrapolatePosition(timeline, LoopMs.load(), nowUs)
                                     : ReckonStreamPosition(&timeline, GatherFacts(mixed, nowUs));
        // A frame is seen a while after it asks for the position: the one
        // given is what is heard then. A position held for the music's start
        // stays put, so that the alignment sees it move only with the music.
        if (timeline.phase == StreamPhase::Starting || timeline.phase == StreamPhase::Stopped) {
            return position;
        }
        return LoopPosition(static_cast<int64_t>(position) + ReadSdlPictureDelayMs(),
                            LoopMs.load());
    }

    int32_t ReadStreamLength(SoundStream stream) override {
        return IsOpen(stream) ? static_cast<int32_t>(LoopMs.load()) : 0;
    }

    void CloseStream(SoundStream stream) override {
        if (!IsOpen(stream)) {
            return;
        }
        const std::lock_guard<std::mutex> guard(Side.lock);
        Side.stopMusic = true;
        Side.startPending = false;
        Side.timeline.phase = StreamPhase::Stopped;
        Side.changed.notify_all();
    }

    // Waits a moment for the device to be given back; a hung server keeps
    // it, and the run goes on to end without it. The decoder is let go once
    // no device can call for it.
    void CloseSound() override {
        std::unique_lock<std::mutex> lock(Side.lock);
        if (!Side.started) {
            return;
        }
        Side.closing = true;
        Side.changed.notify_all();
        if (!Side.changed.wait_for(lock, CloseWait, [] { return Side.closed; })) {
            SoundAbandoned.store(true);
            return;
        }
        Side.started = false;
        Side.streamOpen = false;
        LoopMs.store(0);
        if (Callback.published.exchange(false)) {
            SDL_FreeAudioStream(Callback.converter);
            Callback.converter = nullptr;
            ov_clear(&Callback.decoder);
        }
    }

private:
    int32_t requestedBufferMs = 0;

    static bool IsOpen(SoundStream stream) { return stream == 1 && LoopMs.load() > 0; }

    // The stream starts at `ms`: on the device at once if there is one, else
    // moving on with time from now.
    static void StartAt(SoundStream stream, int32_t ms) {
        if (!IsOpen(stream)) {
            return;
        }
        const std::lock_guard<std::mutex> guard(Side.lock);
        StreamTimeline& timeline = Side.timeline;
        timeline.anchorMs = ms;
        timeline.anchorUs = ReadSdlMicroseconds();
        timeline.phase = StreamPhase::Unheard;
        Side.stopMusic = false;
        Side.startPending = true;
        Side.changed.notify_all();
    }
};

SdlSound Sound;

}  // namespace

SoundPlatform& SdlSoundServices() {
    return Sound;
}

bool CanQuitSdlAudio() {
    return !SoundAbandoned.load();
}
