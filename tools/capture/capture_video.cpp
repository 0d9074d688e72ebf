// Encoding and muxing the captured frames and sound with libavcodec and libavformat.
#include "capture_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <thread>

#include "capture_fail.h"

// Turns composed frames and 16-bit sound into one video file. OpenVideo sets up the muxer, the
// encoders and the partial file, EncodeVideoFrame and EncodeVideoSound feed them, and CloseVideo
// drains them and publishes the result. Pictures go straight to their encoder, while sound passes
// through a resampler and a FIFO that cuts it to the encoder's frame size. All of this works on
// the single `Video`, so one file is open at a time and the calls must come in that order.
const char KnownVideoExtensions[] = ".mkv, .mp4";

namespace {

// The AAC rate used when the soundtrack's own rate is not one AAC knows.
constexpr int FallbackSoundRate = 48000;
constexpr int64_t ShareSoundBitRate = 192000;
// A key frame every two seconds lets a shared video start playing quickly
// from any point.
constexpr int ShareKeyFrameSeconds = 2;
// FFV1 version 3 with slice checksums, the archival profile: every frame a
// key frame, in slices that the encoder's threads share.
constexpr int ArchiveLevel = 3;
constexpr int ArchiveSlices = 4;
// Sample frames converted for the encoder at a time.
constexpr int SoundChunkFrames = 4096;

// The sound pointers stay null without a soundtrack, and `converter` stays null in an archive;
// EncodeVideoFrame and CloseVideo test these nulls to choose their path.
struct VideoFile {
    VideoSettings settings;
    std::string partial;
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;

    AVStream* pictureStream = nullptr;
    AVCodecContext* pictureCodec = nullptr;
    AVFrame* picture = nullptr;
    SwsContext* converter = nullptr;
    // Counted in ticks of 1/fps: at 60 fps, frame 120 is shown at 2 s.
    int64_t nextPicture = 0;

    AVStream* soundStream = nullptr;
    AVCodecContext* soundCodec = nullptr;
    AVFrame* sound = nullptr;
    SwrContext* resampler = nullptr;
    // Samples already in the encoder's format and rate, waiting to fill a whole encoder frame.
    AVAudioFifo* pending = nullptr;
    // Counted in sample frames at the encoder's rate, which may differ from the soundtrack's.
    int64_t nextSample = 0;
};

VideoFile Video;

std::string DescribeError(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// Names the final path rather than the partial one, so `Video.settings` must be set before
// anything can fail.
[[noreturn]] void FailVideo(int error) {
    FailCapture(CaptureFailed,
                "can't write \"" + Video.settings.path + "\": " + DescribeError(error));
}

// FFmpeg's errors are negative; zero and positive counts pass.
void Check(int result) {
    if (result < 0) {
        FailVideo(result);
    }
}

// A context of the encoder that the video's kind calls for: `archiveName` in
// an archive, `shareName` in a video to share.
AVCodecContext* CreateEncoder(const char* archiveName, const char* shareName) {
    const char* name = Video.settings.kind == VideoKind::Archive ? archiveName : shareName;
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        FailCapture(CaptureFailed, std::string("this FFmpeg has no ") + name + " encoder");
    }
    return avcodec_alloc_context3(codec);
}

// The context must be fully set up before this call. The encoder is opened first because the
// parameters copied to the stream include headers that it makes on opening.
AVStream* AddStream(AVCodecContext* codec) {
    // Such containers keep the codec's headers once, in the file's header, and the encoder must
    // know that before it is opened.
    if (Video.format->oformat->flags & AVFMT_GLOBALHEADER) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    Check(avcodec_open2(codec, codec->codec, nullptr));
    AVStream* stream = avformat_new_stream(Video.format, nullptr);
    if (stream == nullptr) {
        FailVideo(AVERROR(ENOMEM));
    }
    Check(avcodec_parameters_from_context(stream->codecpar, codec));
    // Only a request: avformat_write_header may choose another time base, so Encode rescales each
    // packet.
    stream->time_base = codec->time_base;
    return stream;
}

void OpenPictureStream() {
    const VideoSettings& settings = Video.settings;
    const bool archive = settings.kind == VideoKind::Archive;
    AVCodecContext* context = CreateEncoder("ffv1", "libx264");
    Video.pictureCodec = context;
    context->width = settings.width;
    context->height = settings.height;
    context->time_base = AVRational{1, static_cast<int>(settings.fps)};
    context->framerate = AVRational{static_cast<int>(settings.fps), 1};
    context->sample_aspect_ratio = AVRational{1, 1};
    // hardware_concurrency may give 0 when it can't tell, and FFmpeg takes 0 as leave to choose
    // the count itself.
    context->thread_count = static_cast<int>(std::thread::hardware_concurrency());
    if (archive) {
        // The composed words are blue, green, red, zero in memory: FFV1 keeps them as they are.
        context->pix_fmt = AV_PIX_FMT_BGR0;
        context->gop_size = 1;
        context->level = ArchiveLevel;
        context->slices = ArchiveSlices;
        av_opt_set_int(context->priv_data, "slicecrc", 1, 0);
        // These four only tag the stream; an archive's pixels are not converted.
        context->color_range = AVCOL_RANGE_JPEG;
        context->colorspace = AVCOL_SPC_RGB;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_IEC61966_2_1;
    } else {
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        // In frames: 120 at 60 fps.
        context->gop_size = ShareKeyFrameSeconds * static_cast<int>(settings.fps);
        context->color_range = AVCOL_RANGE_MPEG;
        context->colorspace = AVCOL_SPC_BT709;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_BT709;
        context->chroma_sample_location = AVCHROMA_LOC_LEFT;
        av_opt_set(context->priv_data, "preset", "medium", 0);
        av_opt_set(context->priv_data, "profile", "high", 0);
        av_opt_set_double(context->priv_data, "crf", settings.quality, 0);
        // The size stays the same; only the pixel format changes.
        Video.converter = sws_getContext(settings.width, settings.height, AV_PIX_FMT_BGR0,
                                         settings.width, settings.height, AV_PIX_FMT_YUV420P,
                                         SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP,
                                         nullptr, nullptr, nullptr);
        if (Video.converter == nullptr) {
            FailVideo(AVERROR(ENOMEM));
        }
        // Full-range RGB in, BT.709 studio range out, as the stream is tagged.
        sws_setColorspaceDetails(Video.converter, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    }
    Video.pictureStream = AddStream(context);
    Video.pictureStream->avg_frame_rate = context->framerate;

    Video.picture = av_frame_alloc();
    Video.picture->format = context->pix_fmt;
    Video.picture->width = settings.width;
    Video.picture->height = settings.height;
    // Allocates by the format and size set just above. The alignment is left to FFmpeg, so a row
    // may be longer than its pixels.
    Check(av_frame_get_buffer(Video.picture, 0));
}

// An encoder without a list is taken to accept any rate; a list ends with a zero.
bool CodecTakesRate(const AVCodec* codec, int rate) {
    if (codec->supported_samplerates == nullptr) {
        return true;
    }
    for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
        if (*r == rate) {
            return true;
        }
    }
    return false;
}

void OpenSoundStream() {
    const VideoSettings& settings = Video.settings;
    const bool archive = settings.kind == VideoKind::Archive;
    AVCodecContext* context = CreateEncoder("flac", "aac");
    Video.soundCodec = context;
    // FLAC keeps the soundtrack's 16-bit samples exactly; AAC works in planar floats.
    context->sample_fmt = archive ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
    // AAC keeps 44100, but 50000 is not on its list and becomes 48000; the resampler then makes up
    // the difference.
    context->sample_rate =
        CodecTakesRate(context->codec, settings.soundRate) ? settings.soundRate : FallbackSoundRate;
    av_channel_layout_default(&context->ch_layout, settings.soundChannels);
    context->time_base = AVRational{1, context->sample_rate};
    if (!archive) {
        context->bit_rate = ShareSoundBitRate;
    }
    Video.soundStream = AddStream(context);

    AVChannelLayout layout;
    av_channel_layout_default(&layout, settings.soundChannels);
    // The output side comes first, then the input: interleaved 16-bit at the soundtrack's own
    // rate.
    Check(swr_alloc_set_opts2(&Video.resampler, &context->ch_layout, context->sample_fmt,
                              context->sample_rate, &layout, AV_SAMPLE_FMT_S16, settings.soundRate,
                              0, nullptr));
    Check(swr_init(Video.resampler));
    // Only a starting size; QueueSound enlarges it as needed.
    Video.pending =
        av_audio_fifo_alloc(context->sample_fmt, settings.soundChannels, SoundChunkFrames);
    Video.sound = av_frame_alloc();
    if (Video.pending == nullptr || Video.sound == nullptr) {
        FailVideo(AVERROR(ENOMEM));
    }
}

// Sends a frame (or, with null, the end) and writes every packet it gives.
void Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    // An encoder may hold frames back, so one frame can give no packet or several. Taking every
    // ready packet after each send keeps the encoder able to accept the next frame.
    Check(avcodec_send_frame(codec, frame));
    for (;;) {
        const int result = avcodec_receive_packet(codec, Video.packet);
        // EAGAIN means it wants another frame; EOF means that the null frame has drained it.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        Check(result);
        // With a codec base of 1/60 and a stream base of 1/15360, time 2 becomes 512.
        av_packet_rescale_ts(Video.packet, codec->time_base, stream->time_base);
        Video.packet->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank for the next round. It may hold
        // packets back to put picture and sound in time order.
        Check(av_interleaved_write_frame(Video.format, Video.packet));
    }
}

// Encodes what waits in the FIFO in whole encoder frames, and the rest at the end.
void EncodePendingSound(bool finish) {
    AVCodecContext* codec = Video.soundCodec;
    // A frame size of 0 means that the encoder takes any count.
    const int frameSize = codec->frame_size > 0 ? codec->frame_size : SoundChunkFrames;
    // With 2500 samples waiting and a frame size of 1024, two frames go out and 452 samples stay
    // for the next call; with `finish` they go out as a short last frame.
    while (av_audio_fifo_size(Video.pending) >= frameSize ||
           (finish && av_audio_fifo_size(Video.pending) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(Video.pending));
        // The encoder may still hold the previous buffer, so each frame gets a new one. This also
        // clears the fields, which must be set again before the buffer is allocated.
        av_frame_unref(Video.sound);
        Video.sound->nb_samples = count;
        Video.sound->format = codec->sample_fmt;
        Video.sound->sample_rate = codec->sample_rate;
        Check(av_channel_layout_copy(&Video.sound->ch_layout, &codec->ch_layout));
        Check(av_frame_get_buffer(Video.sound, 0));
        if (av_audio_fifo_read(Video.pending, reinterpret_cast<void**>(Video.sound->data), count) !=
            count) {
            FailVideo(AVERROR_BUG);
        }
        Video.sound->pts = Video.nextSample;
        Video.nextSample += count;
        Encode(codec, Video.soundStream, Video.sound);
    }
}

// Converts sound for the encoder into the FIFO; null flushes the resampler.
void QueueSound(const int16_t* samples, int frames) {
    // An upper bound that counts what the resampler holds back; the conversion may give fewer.
    const int room = swr_get_out_samples(Video.resampler, frames);
    if (room <= 0) {
        return;  // nothing held back by the resampler
    }
    Check(av_audio_fifo_realloc(Video.pending, av_audio_fifo_size(Video.pending) + room));
    uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
    // One block holds all the planes, so freeing `planes[0]` frees them all.
    Check(av_samples_alloc(planes, nullptr, Video.settings.soundChannels, room,
                           Video.soundCodec->sample_fmt, 0));
    const uint8_t* input = reinterpret_cast<const uint8_t*>(samples);
    const int converted =
        swr_convert(Video.resampler, planes, room, samples == nullptr ? nullptr : &input, frames);
    if (converted < 0) {
        av_freep(&planes[0]);
        FailVideo(converted);
    }
    const int queued =
        av_audio_fifo_write(Video.pending, reinterpret_cast<void**>(planes), converted);
    av_freep(&planes[0]);
    if (queued != converted) {
        FailVideo(AVERROR(ENOMEM));
    }
}

}  // namespace

// The match is exact: ".MKV" is refused, and "a.mp4.mkv" is an archive because only the last dot
// counts. `kind` is left alone when the result is false.
bool FindVideoKind(const std::string& path, VideoKind* kind) {
    const size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : path.substr(dot);
    if (extension == ".mkv") {
        *kind = VideoKind::Archive;
    } else if (extension == ".mp4") {
        *kind = VideoKind::Share;
    } else {
        return false;
    }
    return true;
}

void OpenVideo(const VideoSettings& settings) {
    // Every failure is reported once, by the capture, in its own words.
    av_log_set_level(AV_LOG_QUIET);
    // Comes first because the failure message and the choice of encoders read it.
    Video.settings = settings;
    Video.partial = PartialName(settings.path);
    const char* muxer = settings.kind == VideoKind::Archive ? "matroska" : "mp4";
    // The muxer is named outright, so the ending of the partial name doesn't matter.
    Check(avformat_alloc_output_context2(&Video.format, nullptr, muxer, Video.partial.c_str()));
    Video.packet = av_packet_alloc();
    if (Video.packet == nullptr) {
        FailVideo(AVERROR(ENOMEM));
    }
    // Every stream must be added before the header is written.
    OpenPictureStream();
    if (settings.soundRate != 0) {
        OpenSoundStream();
    }
    // Registered before avio_open creates the file, so it never exists unregistered.
    RegisterPartialFile(Video.partial, settings.path);
    Check(avio_open(&Video.format->pb, Video.partial.c_str(), AVIO_FLAG_WRITE));
    AVDictionary* options = nullptr;
    if (settings.kind == VideoKind::Share) {
        // The index goes before the media, so players start before the whole file arrives.
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    const int result = avformat_write_header(Video.format, &options);
    // The call leaves the options it didn't use in the dictionary, so it is freed whatever the
    // result, before Check can end the run.
    av_dict_free(&options);
    Check(result);
}

void EncodeVideoFrame(const PackedPixel* frame) {
    const VideoSettings& settings = Video.settings;
    // The encoder may still refer to the last picture; drawing over it would change a frame not
    // yet encoded. This gives the picture a buffer of its own when the old one is shared.
    Check(av_frame_make_writable(Video.picture));
    const int rowBytes = settings.width * static_cast<int>(sizeof(PackedPixel));
    if (Video.converter == nullptr) {
        for (int32_t y = 0; y < settings.height; ++y) {
            // Copied row by row because `linesize` may include padding; a single copy would slant
            // the picture.
            std::memcpy(
                Video.picture->data[0] + static_cast<ptrdiff_t>(y) * Video.picture->linesize[0],
                frame + static_cast<size_t>(y) * settings.width, rowBytes);
        }
    } else {
        const uint8_t* source[] = {reinterpret_cast<const uint8_t*>(frame)};
        sws_scale(Video.converter, source, &rowBytes, 0, settings.height, Video.picture->data,
                  Video.picture->linesize);
    }
    Video.picture->pts = Video.nextPicture++;
    Encode(Video.pictureCodec, Video.pictureStream, Video.picture);
}

void EncodeVideoSound(const int16_t* samples, uint64_t frames) {
    while (frames > 0) {
        // The smaller count is taken in 64 bits before narrowing, so a long run can't overflow
        // int: 10000 frames go in as 4096, 4096 and 1808.
        const int chunk = static_cast<int>(std::min<uint64_t>(frames, SoundChunkFrames));
        QueueSound(samples, chunk);
        EncodePendingSound(false);
        // Samples are interleaved, so 4096 stereo frames are 8192 values.
        samples += static_cast<size_t>(chunk) * Video.settings.soundChannels;
        frames -= chunk;
    }
}

void CloseVideo() {
    Encode(Video.pictureCodec, Video.pictureStream, nullptr);
    if (Video.soundCodec != nullptr) {
        // The order follows the sound's path: the resampler's tail goes into the FIFO, the FIFO's
        // rest into the encoder, and then the encoder is drained. Any other order would lose the
        // end of the sound.
        QueueSound(nullptr, 0);
        EncodePendingSound(true);
        Encode(Video.soundCodec, Video.soundStream, nullptr);
    }
    // Writes the packets still held for interleaving and then the index, so it must follow the
    // last Encode.
    Check(av_write_trailer(Video.format));
    // Writes are buffered, and a failure such as a full disk is kept here.
    if (Video.format->pb->error < 0) {
        FailVideo(Video.format->pb->error);
    }
    Check(avio_closep(&Video.format->pb));
    // Comes after the close has been checked, since closing flushes the last buffered bytes.
    PublishFile(Video.partial, Video.settings.path);

    // These calls accept null, so a file without sound or converter needs no tests.
    sws_freeContext(Video.converter);
    swr_free(&Video.resampler);
    av_audio_fifo_free(Video.pending);
    av_frame_free(&Video.sound);
    av_frame_free(&Video.picture);
    avcodec_free_context(&Video.soundCodec);
    avcodec_free_context(&Video.pictureCodec);
    av_packet_free(&Video.packet);
    avformat_free_context(Video.format);
    // Clears the freed pointers and both counters, so another OpenVideo starts afresh.
    Video = VideoFile{};
}
