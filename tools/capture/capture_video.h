// Video files with the soundtrack, written through FFmpeg's libraries.
#pragma once

#include <cstdint>
#include <string>

#include "compositing/frame_store.h"

enum class VideoKind {
    Archive,  // .mkv: FFV1 in RGB and FLAC, both lossless
    Share,    // .mp4: H.264 yuv420p and AAC, ready to stream
};

// The output file's kind from its extension; false when it names none.
bool FindVideoKind(const std::string& path, VideoKind* kind);
// The extensions FindVideoKind knows, for the usage line.
extern const char KnownVideoExtensions[];

// H.264's constant rate factor: lower is better and bigger, 0 is lossless.
constexpr int32_t DefaultVideoQuality = 18;
constexpr int32_t WorstVideoQuality = 51;

struct VideoSettings {
    std::string path;
    VideoKind kind = VideoKind::Archive;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t fps = 0;
    int32_t quality = DefaultVideoQuality;
    // 0 when the file has no sound.
    int32_t soundRate = 0;
    int32_t soundChannels = 0;
};

// Creates the file under its partial name with its streams; fails the
// capture naming the file when it can't.
void OpenVideo(const VideoSettings& settings);
// Appends the next frame, width x height as set.
void EncodeVideoFrame(const PackedPixel* frame);
// Appends interleaved 16-bit sound, `frames` sample frames.
void EncodeVideoSound(const int16_t* samples, uint64_t frames);
// Flushes the encoders, finishes the file and gives it its final name.
void CloseVideo();
