#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/run_program.h"

namespace {

// Four cycles of seven 1800 ms bars at 44.1 kHz.
constexpr int64_t PlannedFrames = 4 * 7 * 79380;
constexpr int32_t Rate = 44100;
constexpr int32_t Channels = 2;

const std::string SoundtrackPath = std::string(PLIV_DATA_DIR) + "/quarva.ogg";

struct Decoded {
    int32_t rate = 0;
    int32_t channels = 0;
    int64_t pcmTotal = -1;
    double floatPeak = 0.0;
    std::vector<int16_t> samples;  // interleaved, as players get them
};

// Decodes the whole file twice over: as floats for the true peak, and as
// 16-bit samples as the demo's mixer plays them.
Decoded DecodeWhole(const std::string& path) {
    Decoded decoded;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
        ADD_FAILURE() << "can't decode " << path;
        return decoded;
    }
    const vorbis_info* info = ov_info(&file, -1);
    decoded.rate = static_cast<int32_t>(info->rate);
    decoded.channels = info->channels;
    decoded.pcmTotal = ov_pcm_total(&file, -1);
    for (;;) {
        float** samples = nullptr;
        int section = 0;
        const long got = ov_read_float(&file, &samples, 4096, &section);
        if (got <= 0) {
            EXPECT_EQ(got, 0) << "decoding error";
            break;
        }
        for (int c = 0; c < decoded.channels; ++c) {
            for (long i = 0; i < got; ++i) {
                decoded.floatPeak = std::max(decoded.floatPeak, std::fabs(double{samples[c][i]}));
            }
        }
    }
    EXPECT_EQ(ov_pcm_seek(&file, 0), 0);
    std::vector<char> chunk(65536);
    for (;;) {
        int section = 0;
        const long got =
            ov_read(&file, chunk.data(), static_cast<int>(chunk.size()), 0, 2, 1, &section);
        if (got <= 0) {
            EXPECT_EQ(got, 0) << "decoding error";
            break;
        }
        const size_t first = decoded.samples.size();
        decoded.samples.resize(first + static_cast<size_t>(got) / 2);
        std::memcpy(decoded.samples.data() + first, chunk.data(), static_cast<size_t>(got));
    }
    ov_clear(&file);
    return decoded;
}

class Soundtrack : public testing::Test {
protected:
    static void SetUpTestSuite() { sound = new Decoded(DecodeWhole(SoundtrackPath)); }
    static void TearDownTestSuite() { delete sound; }

    static int64_t Frames() { return static_cast<int64_t>(sound->samples.size()) / Channels; }
    static int16_t Sample(int64_t frame, int channel) {
        return sound->samples[static_cast<size_t>(frame * Channels + channel)];
    }
    // The largest step from one sample to the next, frames [first, last).
    static int LargestStep(int64_t first, int64_t last, int channel) {
        int largest = 0;
        for (int64_t i = first + 1; i < last; ++i) {
            largest = std::max(largest, std::abs(Sample(i, channel) - Sample(i - 1, channel)));
        }
        return largest;
    }

    static Decoded* sound;
};

Decoded* Soundtrack::sound = nullptr;

TEST_F(Soundtrack, IsStereoAtTheDemosRateAndThePlannedLengthToTheSample) {
    EXPECT_EQ(sound->rate, Rate);
    EXPECT_EQ(sound->channels, Channels);
    EXPECT_EQ(sound->pcmTotal, PlannedFrames);
    EXPECT_EQ(Frames(), PlannedFrames);
}

TEST_F(Soundtrack, PeaksAtMinusOneDecibelOrBelowWithoutClipping) {
    const double limit = std::pow(10.0, -1.0 / 20.0);
    EXPECT_LE(sound->floatPeak, limit);
    // Loud enough to be heard: within 3 dB of the limit.
    EXPECT_GE(sound->floatPeak, limit * std::pow(10.0, -3.0 / 20.0));
    const auto [low, high] = std::minmax_element(sound->samples.begin(), sound->samples.end());
    EXPECT_GT(*low, -32768 * limit);
    EXPECT_LT(*high, 32767 * limit);
}

// The loop's end runs into its start like any two neighbouring samples:
// the step across the seam is no larger than the largest step within 20 ms
// on either side of it.
TEST_F(Soundtrack, LoopsWithoutAClick) {
    const int64_t nearby = Rate / 50;
    ASSERT_EQ(Frames(), PlannedFrames);
    for (int channel = 0; channel < Channels; ++channel) {
        const int seam = std::abs(Sample(0, channel) - Sample(Frames() - 1, channel));
        const int around = std::max(LargestStep(Frames() - nearby, Frames(), channel),
                                    LargestStep(0, nearby, channel));
        EXPECT_LE(seam, around) << "channel " << channel;
    }
}

// No silence at either end of the loop: the level of the last and first
// 50 ms lie close to each other and to the tune's own.
TEST_F(Soundtrack, KeepsItsLevelAcrossTheLoop) {
    const int64_t span = Rate / 20;
    const auto level = [](int64_t first, int64_t count) {
        double sum = 0.0;
        for (int64_t i = first; i < first + count; ++i) {
            for (int c = 0; c < Channels; ++c) {
                const double sample = Sample(i, c);
                sum += sample * sample;
            }
        }
        return 10.0 * std::log10(sum / (count * Channels) / (32768.0 * 32768.0));
    };
    const double whole = level(0, Frames());
    const double end = level(Frames() - span, span);
    const double start = level(0, span);
    EXPECT_GT(end, whole - 10.0);
    EXPECT_GT(start, whole - 10.0);
    EXPECT_LT(std::fabs(end - start), 10.0);
}

TEST(SoundtrackGenerator, WritesTheSameBytesOnEveryRun) {
    const std::string out = MakeTempFolder("make-data-again");
    const ProgramResult run = RunProgram({PLIV_MAKE_DATA, out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string again = ReadFileBytes(out + "/quarva.ogg");
    EXPECT_FALSE(again.empty());
    EXPECT_TRUE(again == ReadFileBytes(SoundtrackPath)) << "the soundtrack differs between runs";
    std::filesystem::remove_all(out);
}

TEST(SoundtrackGenerator, FailsWithAMessageWhenItCannotWrite) {
    const std::string out = MakeTempFolder("make-data-blocked");
    std::filesystem::create_directories(out + "/quarva.ogg");  // a folder in the file's place
    const ProgramResult run = RunProgram({PLIV_MAKE_DATA, out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("quarva.ogg"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    std::filesystem::remove_all(out);
}

struct Wav {
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t bits = 0;
    std::vector<int16_t> samples;
};

uint32_t LittleEndian(const std::string& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    }
    return value;
}

Wav ReadWav(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    Wav wav;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        ADD_FAILURE() << "not a WAV file: " << path;
        return wav;
    }
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = LittleEndian(bytes, at + 4, 4);
        if (id == "fmt ") {
            wav.channels = static_cast<int32_t>(LittleEndian(bytes, at + 10, 2));
            wav.rate = static_cast<int32_t>(LittleEndian(bytes, at + 12, 4));
            wav.bits = static_cast<int32_t>(LittleEndian(bytes, at + 22, 2));
        } else if (id == "data") {
            EXPECT_LE(at + 8 + size, bytes.size()) << "data chunk runs past the end";
            wav.samples.resize(std::min(size, bytes.size() - at - 8) / 2);
            for (size_t i = 0; i < wav.samples.size(); ++i) {
                wav.samples[i] = static_cast<int16_t>(LittleEndian(bytes, at + 8 + 2 * i, 2));
            }
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

// The captured sound runs with the frames: `frames` at `fps` last exactly
// frames × 44100 / fps sample frames, starting `start` ms into the looping
// soundtrack.
TEST_F(Soundtrack, CapturesTheSpanOfTheFramesFromTheStartTime) {
    ASSERT_EQ(Frames(), PlannedFrames);
    struct Case {
        uint32_t start;
        int frames;
        int fps;
        int64_t soundFrames;
    };
    const Case cases[] = {
        {0, 60, 60, 44100},         {12345, 7, 30, 10290},
        {50400, 3, 60, 2205},        // one loop on: the start again
        {50390, 2, 50, 1764},        // runs over the loop's end into its start
        {4294967295u, 1, 1000, 44},  // the clock's last millisecond
    };
    const std::string out = MakeTempFolder("capture-audio");
    for (const Case& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.start));
        const std::string wavPath = out + "/sound.wav";
        const ProgramResult run =
            RunProgram({PLIV_CAPTURE, "--data", PLIV_DATA_DIR, "--start", std::to_string(c.start),
                        "--frames", std::to_string(c.frames), "--fps", std::to_string(c.fps),
                        "--output", out, "--audio", wavPath});
        ASSERT_EQ(run.status, 0) << run.err;
        const Wav wav = ReadWav(wavPath);
        EXPECT_EQ(wav.rate, Rate);
        EXPECT_EQ(wav.channels, Channels);
        EXPECT_EQ(wav.bits, 16);
        ASSERT_EQ(static_cast<int64_t>(wav.samples.size()), c.soundFrames * Channels);
        const int64_t first = int64_t{c.start} * Rate / 1000 % PlannedFrames;
        int64_t mismatches = 0;
        for (int64_t i = 0; i < c.soundFrames; ++i) {
            const int64_t frame = (first + i) % PlannedFrames;
            for (int channel = 0; channel < Channels; ++channel) {
                mismatches += wav.samples[static_cast<size_t>(i * Channels + channel)] !=
                              Sample(frame, channel);
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    std::filesystem::remove_all(out);
}

}  // namespace
