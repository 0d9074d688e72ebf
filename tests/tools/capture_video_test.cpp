// The video files pliv-capture writes, decoded back with FFmpeg's libraries.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "support/capture_expected.h"

namespace {

// Runs the capture program, then opens the file it wrote with FFmpeg's libraries and compares what
// comes out with the expected pictures and sound. DecodeFile reads the whole container into a
// DecodedFile with one DecodedStream for each stream, in container order, and the tests find the
// picture at index 0 and the sound at index 1. Contents are kept for BGR0 pictures and interleaved
// 16-bit sound; other formats are only counted. The Matroska test therefore compares exactly,
// while the MP4 test checks codecs, colour tags, timing and the order of the boxes.
struct DecodedStream {
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVRational timeBase{0, 1};
    int64_t startTime = AV_NOPTS_VALUE;
    int width = 0, height = 0;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    int rate = 0, channels = 0;
    std::vector<std::vector<PackedPixel>> frames;  // pictures, as blue-green-red-zero words
    std::vector<int16_t> samples;                  // interleaved, when 16-bit
    int64_t sampleCount = 0;
};

struct DecodedFile {
    std::string formatName;
    double durationSeconds = 0;
    std::vector<DecodedStream> streams;
};

// Every stream of the file, each frame decoded.
DecodedFile DecodeFile(const std::string& path) {
    DecodedFile file;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        // Records the failure without ending the test. The returned file has no streams, so the
        // callers' assertion on the stream count stops them before they index into it.
        ADD_FAILURE() << "unreadable " << path;
        return file;
    }
    file.formatName = format->iformat->name;
    // The container's duration is in units of 1/AV_TIME_BASE s, so 1500000 becomes 1.5.
    file.durationSeconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    std::vector<AVCodecContext*> decoders;
    // One entry goes into file.streams and one into decoders on each pass, so both can be indexed
    // by a packet's stream_index.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* parameters = stream->codecpar;
        DecodedStream info;
        info.codec = parameters->codec_id;
        info.timeBase = stream->time_base;
        info.startTime = stream->start_time;
        info.width = parameters->width;
        info.height = parameters->height;
        info.primaries = parameters->color_primaries;
        info.transfer = parameters->color_trc;
        info.matrix = parameters->color_space;
        info.range = parameters->color_range;
        info.rate = parameters->sample_rate;
        info.channels = parameters->ch_layout.nb_channels;
        file.streams.push_back(info);
        AVCodecContext* decoder =
            avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
        // Must come before the decoder is opened: it brings over the setup data held by the
        // container, such as the H.264 headers of an MP4, which the packets need not repeat.
        avcodec_parameters_to_context(decoder, parameters);
        EXPECT_EQ(avcodec_open2(decoder, decoder->codec, nullptr), 0);
        decoders.push_back(decoder);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every frame the decoder has ready, until it asks for more input or reports its end. It
    // has to run after each packet sent, because a decoder whose output is not collected may
    // refuse the next packet.
    auto drain = [&](unsigned index) {
        DecodedStream& stream = file.streams[index];
        while (avcodec_receive_frame(decoders[index], frame) == 0) {
            // Sound frames have no width, which tells them from pictures.
            if (frame->width > 0) {
                // A picture in another pixel format is still added, with its pixels left at their
                // initial value, so that the number of frames stays right. Only the count means
                // anything then, as for the H.264 stream.
                std::vector<PackedPixel> picture(static_cast<size_t>(frame->width) * frame->height);
                if (frame->format == AV_PIX_FMT_BGR0) {
                    for (int y = 0; y < frame->height; ++y) {
                        // Copied row by row, since linesize may include padding after the visible
                        // pixels.
                        std::memcpy(picture.data() + static_cast<size_t>(y) * frame->width,
                                    frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                                    frame->width * sizeof(PackedPixel));
                    }
                }
                stream.frames.push_back(std::move(picture));
            } else {
                stream.sampleCount += frame->nb_samples;
                if (frame->format == AV_SAMPLE_FMT_S16) {
                    const auto* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
                    // nb_samples counts per channel, so an interleaved stereo frame holds twice as
                    // many values.
                    stream.samples.insert(stream.samples.end(), samples,
                                          samples + frame->nb_samples * stream.channels);
                }
            }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        const unsigned index = static_cast<unsigned>(packet->stream_index);
        EXPECT_EQ(avcodec_send_packet(decoders[index], packet), 0);
        av_packet_unref(packet);
        drain(index);
    }
    for (unsigned i = 0; i < decoders.size(); ++i) {
        // A null packet tells the decoder that the input has ended. Frames it held back, for
        // reordering for instance, come out only now, and without this the last ones would be
        // missing from the counts.
        avcodec_send_packet(decoders[i], nullptr);
        drain(i);
        avcodec_free_context(&decoders[i]);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return file;
}

// The 16-bit samples of a WAV file that pliv-capture wrote.
std::vector<int16_t> ReadWavSamples(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    // Everything after the first 44 bytes is taken as samples, which holds only when the sound
    // data follows a plain header directly and nothing comes after it.
    constexpr size_t HeaderBytes = 44;
    std::vector<int16_t> samples((bytes.size() - HeaderBytes) / 2);
    std::memcpy(samples.data(), bytes.data() + HeaderBytes, samples.size() * 2);
    return samples;
}

// The top-level boxes of an MP4 file, in order.
std::vector<std::string> ReadTopBoxes(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    std::vector<std::string> boxes;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        // Goes through uint8_t because char may be signed, and a byte of 0x80 or more would then
        // spoil the size put together below.
        const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[at + i]); };
        // Big-endian, and it counts the 8 bytes of size and type as well, so adding it to the
        // position leads to the next box.
        const uint32_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        boxes.push_back(bytes.substr(at + 4, 4));
        // Sizes 0 and 1 have special meanings in MP4 and are no distance to step over; a 0 would
        // keep the loop in place forever. The box itself is already listed.
        if (size < 8) {
            break;
        }
        at += size;
    }
    return boxes;
}

// FFV1 and FLAC are lossless, so pictures and samples must match to the last bit.
TEST(CaptureVideo, MkvHoldsTheComposedFramesAndTheSoundExactly) {
    const std::string out = MakeTempFolder("capture-mkv");
    // 1790 to 1840 ms crosses the change from the first background to the second at 1800 ms.
    const uint32_t start = 1790;
    const uint32_t fps = 60;
    const int frames = 4;
    const ProgramResult run =
        Capture({"--start", std::to_string(start), "--frames", std::to_string(frames), "--fps",
                 std::to_string(fps), "--time-of-day", "08:30:00.000", "--output",
                 out + "/demo.mkv", "--audio", out + "/sound.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The whole listing is compared, so a leftover working file would fail the test.
    EXPECT_EQ(ListFolder(out), (std::vector<std::string>{"demo.mkv", "sound.wav"}));

    const DecodedFile file = DecodeFile(out + "/demo.mkv");
    ASSERT_EQ(file.streams.size(), 2u);
    const DecodedStream& video = file.streams[0];
    EXPECT_EQ(video.codec, AV_CODEC_ID_FFV1);
    ASSERT_EQ(video.frames.size(), static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // Rounded down to whole milliseconds: the four frames come 0, 16, 33 and 50 ms after the
        // start, at 1790, 1806, 1823 and 1840 ms.
        const uint32_t elapsed = static_cast<uint32_t>(i * 1000 / fps);
        // The time of day starts on a full second and the run lasts under one, so the elapsed time
        // is the milliseconds field with no carry.
        const uint16_t ms = static_cast<uint16_t>(elapsed);
        EXPECT_TRUE(video.frames[i] == ComposeExpected(start + elapsed, {8, 30, 0, ms}))
            << "frame " << i;
    }
    // Shows that the run really crossed a change, so a picture that stood still can't pass.
    EXPECT_NE(video.frames.front(), video.frames.back());

    const DecodedStream& sound = file.streams[1];
    EXPECT_EQ(sound.codec, AV_CODEC_ID_FLAC);
    EXPECT_EQ(sound.rate, 44100);
    EXPECT_EQ(sound.channels, 2);
    const std::vector<int16_t> wav = ReadWavSamples(out + "/sound.wav");
    // 44100 * 4 / 60 is 2940 samples per channel, 5880 values in stereo. Multiplying first keeps
    // the division exact.
    EXPECT_EQ(wav.size(), 44100u * frames / fps * 2);
    EXPECT_TRUE(sound.samples == wav) << sound.samples.size() << " samples against " << wav.size();
}

TEST(CaptureVideo, Mp4IsReadyToShareWithH264AndAac) {
    const std::string out = MakeTempFolder("capture-mp4");
    const int frames = 45;
    const int fps = 30;
    const ProgramResult run =
        Capture({"--start", "20000", "--frames", std::to_string(frames), "--fps",
                 std::to_string(fps), "--output", out + "/demo.mp4"});
    ASSERT_EQ(run.status, 0) << run.err;

    const std::vector<std::string> boxes = ReadTopBoxes(out + "/demo.mp4");
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(mdat, boxes.end());
    // With no moov box the search gives end(), which is not before mdat, so that case fails here
    // too.
    EXPECT_LT(moov, mdat) << "the index comes first, so playback can start while streaming";

    const DecodedFile file = DecodeFile(out + "/demo.mp4");
    ASSERT_EQ(file.streams.size(), 2u);
    const DecodedStream& video = file.streams[0];
    EXPECT_EQ(video.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    EXPECT_EQ(video.frames.size(), static_cast<size_t>(frames));
    EXPECT_EQ(video.primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(video.transfer, AVCOL_TRC_BT709);
    EXPECT_EQ(video.matrix, AVCOL_SPC_BT709);
    EXPECT_EQ(video.range, AVCOL_RANGE_MPEG);
    EXPECT_EQ(video.startTime, 0);
    // 45 frames at 30 a second last 1.5 s; one frame either way, about 33 ms, is allowed.
    EXPECT_NEAR(file.durationSeconds, static_cast<double>(frames) / fps, 1.0 / fps);

    const DecodedStream& sound = file.streams[1];
    EXPECT_EQ(sound.codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(sound.startTime, 0) << "the sound starts with the first frame";
    // AAC comes in blocks of 1024 samples, about 23 ms at 44100 Hz, so filling up the last block
    // stays within the one frame allowed.
    EXPECT_NEAR(static_cast<double>(sound.sampleCount) / sound.rate,
                static_cast<double>(frames) / fps, 1.0 / fps);
}

TEST(CaptureVideo, NoSoundWritesThePictureAlone) {
    const std::string out = MakeTempFolder("capture-silent");
    ASSERT_EQ(Capture({"--frames", "2", "--no-sound", "--output", out + "/demo.mkv"}).status, 0);
    const DecodedFile file = DecodeFile(out + "/demo.mkv");
    ASSERT_EQ(file.streams.size(), 1u);
    EXPECT_EQ(file.streams[0].frames.size(), 2u);
}

}  // namespace
