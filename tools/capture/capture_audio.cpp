#include "capture_audio.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>

bool DecodeLoopedSound(const std::string& path, uint32_t startMs, uint64_t videoFrames,
                       uint32_t fps, DecodedSound* sound) {
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
        std::fprintf(stderr, "pliv-capture: can't decode \"%s\"\n", path.c_str());
        return false;
    }
    const vorbis_info* info = ov_info(&file, -1);
    const ogg_int64_t total = ov_pcm_total(&file, -1);
    if (info == nullptr || total <= 0) {
        ov_clear(&file);
        std::fprintf(stderr, "pliv-capture: \"%s\" holds no sound\n", path.c_str());
        return false;
    }
    sound->rate = static_cast<int32_t>(info->rate);
    sound->channels = info->channels;
    const uint64_t frameCount = videoFrames * static_cast<uint64_t>(info->rate) / fps;
    sound->samples.assign(frameCount * static_cast<uint64_t>(sound->channels), 0);

    const uint64_t start = static_cast<uint64_t>(startMs) * static_cast<uint64_t>(info->rate) /
                           1000u % static_cast<uint64_t>(total);
    bool ok = ov_pcm_seek(&file, static_cast<ogg_int64_t>(start)) == 0;
    const size_t frameBytes = static_cast<size_t>(sound->channels) * sizeof(int16_t);
    uint64_t filled = 0;
    while (ok && filled < frameCount) {
        char* target = reinterpret_cast<char*>(sound->samples.data() + filled * sound->channels);
        const uint64_t wanted = (frameCount - filled) * frameBytes;
        const int chunk = static_cast<int>(wanted < 65536 ? wanted : 65536);
        int section = 0;
        const long got = ov_read(&file, target, chunk, 0, 2, 1, &section);
        if (got > 0) {
            filled += static_cast<uint64_t>(got) / frameBytes;
        } else if (got == 0) {
            ok = ov_pcm_seek(&file, 0) == 0;  // the stream loops at its end
        } else {
            ok = false;
        }
    }
    ov_clear(&file);
    if (!ok) {
        std::fprintf(stderr, "pliv-capture: can't decode \"%s\"\n", path.c_str());
    }
    return ok;
}
