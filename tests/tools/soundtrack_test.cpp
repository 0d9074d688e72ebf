// Tests of the soundtrack that pliv-make-data writes, and of its decoding by pliv-capture.
#include <ebur128.h>
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/data_set.h"
#include "support/run_program.h"

namespace {

// Four cycles of seven 1800 ms bars at 44.1 kHz.
constexpr int64_t PlannedFrames = 4 * 7 * 79380;
constexpr int32_t Rate = 44100;
constexpr int32_t Channels = 2;

const std::string SoundtrackPath = std::string(PLIV_DATA_DIR) + "/" + SoundtrackFileName;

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

// In-place radix-2 FFT of a power-of-two length.
void TransformInPlace(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(x[i], x[j]);
        }
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> turn =
            std::polar(1.0, -2.0 * M_PI / static_cast<double>(length));
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> a = x[start + k], b = x[start + k + length / 2] * w;
                x[start + k] = a + b;
                x[start + k + length / 2] = a - b;
                w *= turn;
            }
        }
    }
}

// The mix's spectrum, averaged over Hann-windowed blocks: the power of each
// channel and the two channels' cross power, bin by bin.
struct Spectrum {
    static constexpr size_t Size = 8192;
    std::vector<double> left = std::vector<double>(Size / 2);
    std::vector<double> right = std::vector<double>(Size / 2);
    std::vector<double> cross = std::vector<double>(Size / 2);

    static double BinHz(size_t bin) { return bin * double{Rate} / Size; }
    // The share of the mix's power between two frequencies.
    double Share(double lowHz, double highHz) const {
        double band = 0.0, total = 0.0;
        for (size_t bin = 1; bin < Size / 2; ++bin) {
            total += left[bin] + right[bin];
            if (BinHz(bin) >= lowHz && BinHz(bin) < highHz) {
                band += left[bin] + right[bin];
            }
        }
        return band / total;
    }
    // How alike the two channels are between two frequencies: 1 for the
    // same sound on both sides.
    double Correlation(double lowHz, double highHz) const {
        double l = 0.0, r = 0.0, c = 0.0;
        for (size_t bin = 1; bin < Size / 2; ++bin) {
            if (BinHz(bin) >= lowHz && BinHz(bin) < highHz) {
                l += left[bin], r += right[bin], c += cross[bin];
            }
        }
        return c / std::sqrt(l * r);
    }
};

Spectrum MeasureSpectrum(const std::vector<int16_t>& samples) {
    Spectrum spectrum;
    const size_t frames = samples.size() / Channels;
    std::vector<std::complex<double>> left(Spectrum::Size), right(Spectrum::Size);
    for (size_t start = 0; start + Spectrum::Size <= frames; start += Spectrum::Size / 2) {
        for (size_t i = 0; i < Spectrum::Size; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / Spectrum::Size);
            left[i] = window * samples[(start + i) * Channels];
            right[i] = window * samples[(start + i) * Channels + 1];
        }
        TransformInPlace(left);
        TransformInPlace(right);
        for (size_t bin = 0; bin < Spectrum::Size / 2; ++bin) {
            spectrum.left[bin] += std::norm(left[bin]);
            spectrum.right[bin] += std::norm(right[bin]);
            spectrum.cross[bin] += (left[bin] * std::conj(right[bin])).real();
        }
    }
    return spectrum;
}

// The mix measured as a mixing engineer would: balanced from the low end to
// the presence range, wide but with the bass and kick in the centre.
TEST_F(Soundtrack, BalancesTheLowEndThePresenceAndTheWidth) {
    const Spectrum spectrum = MeasureSpectrum(sound->samples);
    const double below60 = spectrum.Share(0.0, 60.0);
    const double presence = spectrum.Share(2000.0, 6000.0);
    const double correlation = spectrum.Correlation(0.0, Rate / 2.0);
    const double lowCorrelation = spectrum.Correlation(0.0, 120.0);
    std::printf(
        "power below 60 Hz %.1f %%, in 2-6 kHz %.1f %%; left/right correlation %.2f, "
        "below 120 Hz %.2f\n",
        100.0 * below60, 100.0 * presence, correlation, lowCorrelation);
    EXPECT_LE(below60, 0.35);
    EXPECT_GE(presence, 0.02);
    EXPECT_LE(correlation, 0.85);
    EXPECT_GE(lowCorrelation, 0.95);
}

// The power between two frequencies in the 1024 frames from `first`, both
// channels together.
double BandPower(const std::vector<int16_t>& samples, int64_t first, double lowHz, double highHz) {
    constexpr size_t Size = 1024;
    std::vector<std::complex<double>> block(Size);
    double power = 0.0;
    for (int channel = 0; channel < Channels; ++channel) {
        for (size_t i = 0; i < Size; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / Size);
            block[i] = window * samples[(static_cast<size_t>(first) + i) * Channels + channel];
        }
        TransformInPlace(block);
        for (size_t bin = 1; bin < Size / 2; ++bin) {
            const double hz = bin * double{Rate} / Size;
            if (hz >= lowHz && hz < highHz) {
                power += std::norm(block[bin]);
            }
        }
    }
    return power;
}

// The figure's heels strike every 600 ms, and a footstep sounds with each:
// in the breakdown's first half, where the drums rest, the scuff of every
// step stands out above what plays between the steps.
TEST_F(Soundtrack, SoundsAFootstepOnEveryHeelStrike) {
    constexpr int64_t StrikeFrames = Rate * 600 / 1000;
    constexpr int64_t BreakdownStart = 2 * 7 * 79380, QuietBars = 4;
    double weakest = 1e9;
    for (int64_t strike = BreakdownStart; strike < BreakdownStart + QuietBars * 79380;
         strike += StrikeFrames) {
        const double on = BandPower(sound->samples, strike, 2200.0, 3400.0);
        const double between = BandPower(sound->samples, strike + StrikeFrames / 2, 2200.0, 3400.0);
        weakest = std::min(weakest, on / between);
    }
    std::printf("footsteps stand %.1f times above the sound between them\n", weakest);
    EXPECT_GT(weakest, 2.0);
}

// Players and sites turn tunes to -14 LUFS; at that level the peaks between
// samples still stay 1 dB under full scale.
TEST_F(Soundtrack, IsAsLoudAsPlayersNormaliseToWithTruePeaksUnderMinusOneDecibel) {
    ebur128_state* meter = ebur128_init(Channels, Rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    ASSERT_NE(meter, nullptr);
    ASSERT_EQ(
        ebur128_add_frames_short(meter, sound->samples.data(), sound->samples.size() / Channels),
        EBUR128_SUCCESS);
    double loudness = 0.0, peak = 0.0;
    ASSERT_EQ(ebur128_loudness_global(meter, &loudness), EBUR128_SUCCESS);
    for (unsigned channel = 0; channel < Channels; ++channel) {
        double channelPeak = 0.0;
        ASSERT_EQ(ebur128_true_peak(meter, channel, &channelPeak), EBUR128_SUCCESS);
        peak = std::max(peak, channelPeak);
    }
    ebur128_destroy(&meter);
    const double truePeak = 20.0 * std::log10(peak);
    std::printf("integrated loudness %.1f LUFS, true peak %.1f dBTP\n", loudness, truePeak);
    EXPECT_NEAR(loudness, -14.0, 1.0);
    EXPECT_LE(truePeak, -1.0);
}

TEST(SoundtrackGenerator, WritesTheSameBytesOnEveryRun) {
    const std::string out = MakeTempFolder("make-data-again");
    const ProgramResult run = RunProgram({PLIV_MAKE_DATA, out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string again = ReadFileBytes(out + "/" + SoundtrackFileName);
    EXPECT_FALSE(again.empty());
    EXPECT_TRUE(again == ReadFileBytes(SoundtrackPath)) << "the soundtrack differs between runs";
    std::filesystem::remove_all(out);
}

TEST(SoundtrackGenerator, FailsWithAMessageWhenItCannotWrite) {
    const std::string out = MakeTempFolder("make-data-blocked");
    // A folder in the file's place.
    std::filesystem::create_directories(out + "/" + SoundtrackFileName);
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
