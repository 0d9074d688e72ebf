// Tests of the generator's synthesiser: its filter, oscillators and effects.
#include "make_data/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// The steady amplitude of one filter output for a sine at `hz`.
double FilterGain(double cutoff, double resonance, double hz, int output) {
    Filter filter;
    TuneFilter(filter, cutoff, resonance);
    double peak = 0.0;
    for (int i = 0; i < SampleRate; ++i) {
        const double in = std::sin(2.0 * std::numbers::pi * hz * i / SampleRate);
        const FilterOutput out = RunFilter(filter, in);
        const double values[3] = {out.low, out.band, out.high};
        if (i >= SampleRate / 2) {
            peak = std::max(peak, std::fabs(values[output]));
        }
    }
    return peak;
}

TEST(Synth, FilterPassesAndStopsWhereItIsTuned) {
    enum { Low, Band, High };
    struct Case {
        double cutoff, resonance, hz;
        int output;
        double least, most;
    };
    const Case cases[] = {
        {1000, 0.0, 100, Low, 0.98, 1.02},    // passband
        {1000, 0.0, 10000, Low, 0.0, 0.012},  // two poles: -40 dB a decade
        {1000, 0.0, 1000, Low, 0.48, 0.52},   // no resonance: -6 dB at the cutoff
        {1000, 0.9, 1000, Low, 3.5, 5.0},     // resonance lifts the cutoff
        {1000, 0.0, 100, High, 0.0, 0.012},  {1000, 0.0, 10000, High, 0.98, 1.02},
        {2000, 0.6, 2000, Band, 1.15, 1.28},  // the band-pass peaks at Q, 1 / 0.824
        {30000, 0.0, 15000, Low, 0.5, 1.5},   // cutoffs past the top are held below it
    };
    for (const Case& c : cases) {
        const double gain = FilterGain(c.cutoff, c.resonance, c.hz, c.output);
        EXPECT_GE(gain, c.least) << c.cutoff << " Hz, " << c.hz << " Hz in, output " << c.output;
        EXPECT_LE(gain, c.most) << c.cutoff << " Hz, " << c.hz << " Hz in, output " << c.output;
    }
}

// Over whole periods the waves are centred on zero and stay in range,
// whatever the pitch and the pulse width.
TEST(Synth, OscillatorsAreCentredAndBounded) {
    for (double note : {33.0, 69.0, 105.0}) {
        const double increment = NoteFrequency(note) / SampleRate;
        for (double width : {0.0, 0.3, 0.5}) {  // 0 stands for the saw
            const int periods = 20;
            const int samples = static_cast<int>(periods / increment);
            double phase = 0.0, sum = 0.0, peak = 0.0;
            for (int i = 0; i < samples; ++i) {
                const double value =
                    width == 0.0 ? SawWave(phase, increment) : PulseWave(phase, increment, width);
                sum += value;
                peak = std::max(peak, std::fabs(value));
                phase = AdvancePhase(phase, increment);
            }
            EXPECT_NEAR(sum / samples, 0.0, 0.02) << "note " << note << " width " << width;
            EXPECT_LE(peak, 1.0 + 2.0 * width + 0.1) << "note " << note << " width " << width;
        }
    }
}

TEST(Synth, NoteFrequencyIsEqualTempered) {
    EXPECT_DOUBLE_EQ(NoteFrequency(69), 440.0);
    EXPECT_DOUBLE_EQ(NoteFrequency(57), 220.0);
    EXPECT_NEAR(NoteFrequency(60), 261.6256, 1e-4);
}

TEST(Synth, EnvelopeRisesSettlesAndDiesAway) {
    const Envelope shape{0.01, 0.05, 0.5, 0.1};
    EnvelopeState state = StartEnvelope(shape);
    const int attack = SampleRate / 100;
    double level = 0.0;
    for (int i = 0; i < attack; ++i) {
        level = StepEnvelope(state, true);
        EXPECT_GT(level, 0.0);
    }
    EXPECT_NEAR(level, 1.0, 1e-9);
    for (int i = 0; i < SampleRate; ++i) {
        level = StepEnvelope(state, true);
    }
    EXPECT_NEAR(level, 0.5, 1e-6);
    for (int64_t i = 0; i < ReleaseFrames(shape); ++i) {
        level = StepEnvelope(state, false);
    }
    EXPECT_LE(level, 0.5e-4);
}

// A loop-sized bus set; `frames` is small so the tests stay quick.
struct Buses {
    explicit Buses(int64_t frames)
        : samples(8, std::vector<float>(static_cast<size_t>(frames))),
          mix{{samples[0].data(), samples[1].data(), frames},
              {samples[2].data(), samples[3].data(), frames},
              {samples[4].data(), samples[5].data(), frames},
              {samples[6].data(), samples[7].data(), frames}} {}
    std::vector<std::vector<float>> samples;
    MixBuses mix;
};

// A note played near the loop's end rings on at its start: the same
// samples as the note played in a longer bus, folded round the loop.
TEST(Synth, NotesPastTheEndWrapToTheStart) {
    const int64_t frames = SampleRate, before = 1000;
    struct Instrument {
        const char* name;
        void (*play)(MixBuses&, int64_t);
    };
    const Instrument instruments[] = {
        {"kick", [](MixBuses& b, int64_t at) { PlayKick(b, at, 1.0); }},
        {"snare", [](MixBuses& b, int64_t at) { PlaySnare(b, at, 1.0); }},
        {"footstep", [](MixBuses& b, int64_t at) { PlayStep(b, at, 1.0, 0.35); }},
        {"lead",
         [](MixBuses& b, int64_t at) { PlayLead(b, at, SampleRate / 10, 69.0, 1.0, 3000.0); }},
        {"pad",
         [](MixBuses& b, int64_t at) { PlayPad(b, at, SampleRate / 10, 57.0, 1.0, 2000.0); }},
    };
    for (const Instrument& instrument : instruments) {
        Buses wrapped(frames), straight(8 * frames);
        instrument.play(wrapped.mix, frames - before);
        instrument.play(straight.mix, frames - before);
        for (size_t bus = 0; bus < 8; ++bus) {
            for (int64_t i = 0; i < frames; ++i) {
                float expected = 0.0f;
                for (int64_t t = i; t < 8 * frames; t += frames) {
                    expected += straight.samples[bus][static_cast<size_t>(t)];
                }
                ASSERT_FLOAT_EQ(wrapped.samples[bus][static_cast<size_t>(i)], expected)
                    << instrument.name << " bus " << bus << " frame " << i;
            }
        }
    }
}

// Round the loop, the echo and the room at the start are those the end left:
// the same as on the second pass of the loop played twice in a row.
TEST(Synth, EffectsRingFromTheLoopsEndIntoItsStart) {
    const int64_t frames = SampleRate;
    struct Effect {
        const char* name;
        void (*run)(const Bus&, Bus&, int64_t);
    };
    const Effect effects[] = {
        {"echo",
         [](const Bus& in, Bus& out, int64_t warmUp) { RunEcho(in, out, 7000, 0.45, warmUp); }},
        {"room",
         [](const Bus& in, Bus& out, int64_t warmUp) { RunRoom(in, out, 0.83, 0.25, warmUp); }},
    };
    for (const Effect& effect : effects) {
        std::vector<float> dry(2 * frames), twiceDry(4 * frames);
        for (int64_t i = 0; i < frames; ++i) {
            // A burst of noise near the end of the loop.
            uint32_t noise = 12345u + static_cast<uint32_t>(i);
            const float value = i > frames - 4000 ? static_cast<float>(NextNoise(noise)) : 0.0f;
            dry[static_cast<size_t>(i)] = dry[static_cast<size_t>(frames + i)] = value;
            for (int pass = 0; pass < 2; ++pass) {
                twiceDry[static_cast<size_t>(pass * frames + i)] =
                    twiceDry[static_cast<size_t>(2 * frames + pass * frames + i)] = value;
            }
        }
        std::vector<float> wet(2 * frames), twiceWet(4 * frames);
        Bus in{dry.data(), dry.data() + frames, frames};
        Bus out{wet.data(), wet.data() + frames, frames};
        effect.run(in, out, frames / 2);
        Bus twiceIn{twiceDry.data(), twiceDry.data() + 2 * frames, 2 * frames};
        Bus twiceOut{twiceWet.data(), twiceWet.data() + 2 * frames, 2 * frames};
        effect.run(twiceIn, twiceOut, 0);
        double largest = 0.0, differs = 0.0;
        for (int64_t i = 0; i < frames; ++i) {
            const double second = twiceWet[static_cast<size_t>(frames + i)];
            largest = std::max(largest, std::fabs(second));
            differs = std::max(differs, std::fabs(wet[static_cast<size_t>(i)] - second));
        }
        EXPECT_GT(largest, 0.01) << effect.name;
        EXPECT_LT(differs, largest * 1e-3) << effect.name;
    }
}

}  // namespace
