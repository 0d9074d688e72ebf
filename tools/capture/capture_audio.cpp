// Decoding the soundtrack with libvorbisfile, looped at its end like the demo's stream.
#include "capture_audio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assets/ogg_pages.h"

namespace {

// Largest span DecodeLoopedSound holds in memory; the capture itself streams.
constexpr uint64_t MostDecodedBytes = uint64_t{1} << 30;
// Bytes asked of the decoder at a time.
constexpr uint64_t ReadChunkBytes = 65536;

// DecodeLoopedSound looks for these quotation marks to tell whether a message already names the
// file.
std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

}  // namespace

// Until ov_open_callbacks succeeds the FILE belongs to this function, so the early failures close
// it by hand. After that it belongs to the decoder, and the later failures go through CloseSound.
bool OpenSound(const std::string& path, SoundReader* reader, std::string* problem) {
    std::FILE* source = std::fopen(path.c_str(), "rb");
    if (source == nullptr) {
        *problem = "can't open " + Quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    std::string damage;
    if (!CheckOggPages(source, &damage)) {
        std::fclose(source);
        *problem = "can't decode " + Quoted(path) + ": " + damage;
        return false;
    }
    if (ov_open_callbacks(source, &reader->file, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0) {
        std::fclose(source);
        *problem = "can't decode " + Quoted(path) + ": not an Ogg Vorbis stream";
        return false;
    }
    // Set before the checks below, since CloseSound frees nothing while this is false.
    reader->open = true;
    const vorbis_info* info = ov_info(&reader->file, -1);
    const ogg_int64_t total = ov_pcm_total(&reader->file, -1);
    // ov_pcm_total reports errors as negative values, so this catches those as well as an empty
    // stream. It also keeps loopFrames above zero, which SeekSound needs for its remainder.
    if (info == nullptr || total <= 0) {
        *problem = Quoted(path) + " holds no sound";
        CloseSound(reader);
        return false;
    }
    if (info->rate < LowestSoundRate || info->rate > HighestSoundRate) {
        *problem = Quoted(path) + " plays at " + std::to_string(info->rate) + " Hz; " +
                   std::to_string(LowestSoundRate) + " to " + std::to_string(HighestSoundRate) +
                   " Hz can be captured";
        CloseSound(reader);
        return false;
    }
    if (info->channels < 1 || info->channels > MostSoundChannels) {
        *problem = Quoted(path) + " has " + std::to_string(info->channels) + " channels; 1 to " +
                   std::to_string(MostSoundChannels) + " can be captured";
        CloseSound(reader);
        return false;
    }
    reader->rate = static_cast<int32_t>(info->rate);
    reader->channels = info->channels;
    reader->loopFrames = static_cast<uint64_t>(total);
    return true;
}

bool SeekSound(SoundReader* reader, uint32_t startMs, std::string* problem) {
    // Multiplied in 64 bits before dividing, then wrapped into one pass. At 44100 Hz, 2500 ms is
    // frame 110250; in a loop of 100000 frames that lands on 10250.
    const uint64_t start =
        uint64_t{startMs} * static_cast<uint64_t>(reader->rate) / 1000u % reader->loopFrames;
    if (ov_pcm_seek(&reader->file, static_cast<ogg_int64_t>(start)) != 0) {
        *problem = "can't seek in the soundtrack";
        return false;
    }
    return true;
}

// Decodes chunk by chunk straight into `samples`, which must have room for `frames` times the
// channel count. On failure the part already filled stays written.
bool ReadSound(SoundReader* reader, int16_t* samples, uint64_t frames, std::string* problem) {
    const uint64_t frameBytes = static_cast<uint64_t>(reader->channels) * sizeof(int16_t);
    uint64_t filled = 0;
    bool rewound = false;  // a pass that gives nothing right after a rewind
    while (filled < frames) {
        const uint64_t wanted = (frames - filled) * frameBytes;
        const int chunk = static_cast<int>(wanted < ReadChunkBytes ? wanted : ReadChunkBytes);
        int section = 0;
        char* target = reinterpret_cast<char*>(samples + filled * reader->channels);
        // The arguments ask for little-endian, 16-bit, signed samples. ov_read may return less
        // than asked but only whole frames, so the division below loses nothing.
        const long got = ov_read(&reader->file, target, chunk, 0, 2, 1, &section);
        const vorbis_info* info = ov_info(&reader->file, section);
        // An Ogg file can chain sections with different formats. Samples from another format would
        // not fit the layout the buffer was sized for, so they end the read.
        if (got > 0 &&
            (info == nullptr || info->channels != reader->channels || info->rate != reader->rate)) {
            *problem = "the soundtrack changes its format part way";
            return false;
        }
        if (got > 0) {
            filled += static_cast<uint64_t>(got) / frameBytes;
            // Any sound re-arms the rewind, so a short loop can repeat as often as the span needs.
            rewound = false;
        } else if (got == 0 && !rewound) {
            rewound = true;  // the stream loops at its end
            if (ov_pcm_seek(&reader->file, 0) != 0) {
                *problem = "can't loop the soundtrack";
                return false;
            }
        } else {
            *problem = "the soundtrack is damaged";
            return false;
        }
    }
    return true;
}

// Clearing the flag makes a second call harmless, as when OpenSound has already closed the reader.
void CloseSound(SoundReader* reader) {
    if (reader->open) {
        ov_clear(&reader->file);
        reader->open = false;
    }
}

// `fps` must not be zero. Part frames are dropped: 1 video frame at 24 fps and 44100 Hz gives
// 1837, not 1837.5, while 2 give the full 3675.
uint64_t CountSoundFrames(uint64_t videoFrames, uint32_t fps, int32_t rate) {
    return videoFrames * static_cast<uint64_t>(rate) / fps;
}

bool DecodeLoopedSound(const std::string& path, uint32_t startMs, uint64_t videoFrames,
                       uint32_t fps, DecodedSound* sound) {
    SoundReader reader;
    std::string problem;
    bool ok = OpenSound(path, &reader, &problem);
    if (ok) {
        const uint64_t frames = CountSoundFrames(videoFrames, fps, reader.rate);
        const uint64_t count = frames * static_cast<uint64_t>(reader.channels);
        // Tested before the buffer is allocated. The limit is 536870912 samples, about 101 minutes
        // of stereo at 44100 Hz.
        if (count > MostDecodedBytes / sizeof(int16_t)) {
            problem = "the sound of " + std::to_string(videoFrames) + " frames is too long";
            ok = false;
        } else {
            sound->rate = reader.rate;
            sound->channels = reader.channels;
            sound->samples.assign(count, 0);
            ok = SeekSound(&reader, startMs, &problem) &&
                 ReadSound(&reader, sound->samples.data(), frames, &problem);
        }
        // OpenSound's messages name the file already; those from seeking, reading and the length
        // test don't, so the path is put in front.
        if (!ok && problem.find('"') == std::string::npos) {
            problem = Quoted(path) + ": " + problem;
        }
    }
    CloseSound(&reader);
    if (!ok) {
        std::fprintf(stderr, "pliv-capture: %s\n", problem.c_str());
    }
    return ok;
}
