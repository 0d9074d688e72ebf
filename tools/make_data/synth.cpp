// The generator's synthesizer: voices, envelopes, filters and the mix buses.
#include "make_data/synth.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;

// Bus gains of one note: each send split left and right by its pan.
struct SendGains {
    double dryLeft = 0.0, dryRight = 0.0;
    double echoLeft = 0.0, echoRight = 0.0;
    double roomLeft = 0.0, roomRight = 0.0;
    double duckedLeft = 0.0, duckedRight = 0.0;
};

SendGains MakeGains(const Sends& sends) {
    const double angle = (std::clamp(sends.pan, -1.0, 1.0) + 1.0) * Pi / 4.0;
    const double left = std::cos(angle) * std::numbers::sqrt2;
    const double right = std::sin(angle) * std::numbers::sqrt2;
    return {sends.dry * left,  sends.dry * right,  sends.echo * left,   sends.echo * right,
            sends.room * left, sends.room * right, sends.ducked * left, sends.ducked * right};
}

// Walks a bus frame by frame from any frame number, wrapping at its end.
struct Cursor {
    int64_t index = 0;
    int64_t frames = 1;
};

Cursor StartCursor(const MixBuses& buses, int64_t frame) {
    const int64_t frames = buses.dry.frames;
    return {((frame % frames) + frames) % frames, frames};
}

void AdvanceCursor(Cursor& cursor) {
    if (++cursor.index == cursor.frames) {
        cursor.index = 0;
    }
}

// Most notes feed only some buses: leaving the others untouched halves the
// memory traffic of the mix.
void AddToBus(Bus& bus, int64_t i, double leftGain, double rightGain, double left, double right) {
    if (leftGain != 0.0 || rightGain != 0.0) {
        bus.left[i] += static_cast<float>(leftGain * left);
        bus.right[i] += static_cast<float>(rightGain * right);
    }
}

void AddStereo(MixBuses& buses, const SendGains& gains, const Cursor& at, double left,
               double right) {
    AddToBus(buses.dry, at.index, gains.dryLeft, gains.dryRight, left, right);
    AddToBus(buses.echo, at.index, gains.echoLeft, gains.echoRight, left, right);
    AddToBus(buses.room, at.index, gains.roomLeft, gains.roomRight, left, right);
    AddToBus(buses.ducked, at.index, gains.duckedLeft, gains.duckedRight, left, right);
}

double SineWave(double phase) {
    return std::sin(2.0 * Pi * phase);
}

// The per-sample factor of a fall with time constant `seconds`.
double FallFactor(double seconds) {
    return seconds > 0.0 ? std::exp(-1.0 / (seconds * SampleRate)) : 0.0;
}

int64_t SecondsToFrames(double seconds) {
    return static_cast<int64_t>(seconds * SampleRate);
}

// A linear fade over the last frames of a fixed-length hit, so that cutting
// it off leaves no step.
double TailFade(int64_t i, int64_t length) {
    constexpr int64_t FadeFrames = 441;
    return std::min(1.0, static_cast<double>(length - i) / FadeFrames);
}

// A different but fixed noise sequence for every hit.
uint32_t SeedNoise(int64_t frame, uint32_t salt) {
    const uint32_t seed = static_cast<uint32_t>(frame) * 2654435761u ^ salt;
    return seed == 0 ? 1u : seed;
}

// The cutoff moves smoothly enough to retune only every few samples.
constexpr int64_t RetuneFrames = 8;

double BlepResidual(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

}  // namespace

double NoteFrequency(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

double SawWave(double phase, double increment) {
    return 2.0 * phase - 1.0 - BlepResidual(phase, increment);
}

double PulseWave(double phase, double increment, double width) {
    // Centred on zero whatever the width, so notes don't thump.
    double value = (phase < width ? 1.0 : -1.0) + 1.0 - 2.0 * width;
    value += BlepResidual(phase, increment);
    double fall = phase + 1.0 - width;
    if (fall >= 1.0) {
        fall -= 1.0;
    }
    return value - BlepResidual(fall, increment);
}

double AdvancePhase(double phase, double increment) {
    phase += increment;
    return phase >= 1.0 ? phase - 1.0 : phase;
}

EnvelopeState StartEnvelope(const Envelope& shape) {
    EnvelopeState state;
    state.attackStep = shape.attack > 0.0 ? 1.0 / (shape.attack * SampleRate) : 1.0;
    state.decayFactor = FallFactor(shape.decay);
    state.sustain = shape.sustain;
    state.releaseFactor = FallFactor(shape.release);
    return state;
}

double StepEnvelope(EnvelopeState& state, bool gate) {
    if (!gate) {
        state.level *= state.releaseFactor;
    } else if (state.rising) {
        state.level += state.attackStep;
        if (state.level >= 1.0) {
            state.level = 1.0;
            state.rising = false;
        }
    } else {
        state.level = state.sustain + (state.level - state.sustain) * state.decayFactor;
    }
    return state.level;
}

int64_t ReleaseFrames(const Envelope& shape) {
    return SecondsToFrames(shape.release * std::log(1e4)) + 1;
}

void TuneFilter(Filter& filter, double cutoffHz, double resonance) {
    const double cutoff = std::clamp(cutoffHz, 10.0, 0.45 * SampleRate);
    filter.g = std::tan(Pi * cutoff / SampleRate);
    filter.k = 2.0 - 1.96 * std::clamp(resonance, 0.0, 1.0);
    filter.a1 = 1.0 / (1.0 + filter.g * (filter.g + filter.k));
    filter.a2 = filter.g * filter.a1;
    filter.a3 = filter.g * filter.a2;
}

FilterOutput RunFilter(Filter& filter, double input) {
    const double v3 = input - filter.ic2;
    const double v1 = filter.a1 * filter.ic1 + filter.a2 * v3;
    const double v2 = filter.ic2 + filter.a2 * filter.ic1 + filter.a3 * v3;
    filter.ic1 = 2.0 * v1 - filter.ic1;
    filter.ic2 = 2.0 * v2 - filter.ic2;
    return {v2, v1, input - filter.k * v1 - v2};
}

double NextNoise(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
}

// A sine whose pitch falls fast from a knock to a short boom on A (55 Hz), the
// key's root, with a short noise click on top, rounded off by a soft clip.
void PlayKick(MixBuses& buses, int64_t frame, double velocity) {
    constexpr double BoomHz = 55.0, SweepHz = 120.0;
    const int64_t length = SecondsToFrames(0.32);
    const SendGains gains = MakeGains({0.95, 0.0, 0.04, 0.0});
    const double pitchFall = FallFactor(0.022), bodyFall = FallFactor(0.075);
    const double clickFall = FallFactor(0.0015);
    uint32_t noise = SeedNoise(frame, 0x4B1Cu);
    Filter click;
    TuneFilter(click, 3500.0, 0.3);
    double phase = 0.0, pitch = 1.0, body = 1.0, clickLevel = 1.0;
    Cursor at = StartCursor(buses, frame);
    for (int64_t i = 0; i < length; ++i, AdvanceCursor(at)) {
        const double tone = SineWave(phase) * body;
        const double knock = RunFilter(click, NextNoise(noise)).band * clickLevel;
        const double sample =
            std::tanh(1.8 * (tone + 0.6 * knock)) / std::tanh(1.8) * velocity * TailFade(i, length);
        AddStereo(buses, gains, at, sample, sample);
        phase = AdvancePhase(phase, (BoomHz + SweepHz * pitch) / SampleRate);
        pitch *= pitchFall;
        body *= bodyFall;
        clickLevel *= clickFall;
    }
}

// A short pitched body under a longer burst of high-passed noise.
void PlaySnare(MixBuses& buses, int64_t frame, double velocity) {
    const int64_t length = SecondsToFrames(0.4);
    const SendGains gains = MakeGains({0.8, 0.0, 0.22, -0.05});
    const double pitchFall = FallFactor(0.012), bodyFall = FallFactor(0.045);
    const double noiseFall = FallFactor(0.085);
    uint32_t noise = SeedNoise(frame, 0x5A4Eu);
    Filter hiss;
    TuneFilter(hiss, 1600.0, 0.15);
    double phase = 0.0, pitch = 1.0, body = 1.0, rattle = 1.0;
    Cursor at = StartCursor(buses, frame);
    for (int64_t i = 0; i < length; ++i, AdvanceCursor(at)) {
        const double tone = 0.55 * SineWave(phase) * body;
        const double snap = 0.6 * RunFilter(hiss, NextNoise(noise)).high * rattle;
        const double sample = (tone + snap) * velocity * TailFade(i, length);
        AddStereo(buses, gains, at, sample, sample);
        phase = AdvancePhase(phase, (175.0 + 70.0 * pitch) / SampleRate);
        pitch *= pitchFall;
        body *= bodyFall;
        rattle *= noiseFall;
    }
}

// A footstep: a soft knock of a muted drum under a short scuff of noise,
// placed where the foot lands.
void PlayStep(MixBuses& buses, int64_t frame, double velocity, double pan) {
    constexpr double KnockHz = 220.0;  // A, in the key
    const int64_t length = SecondsToFrames(0.18);
    const SendGains gains = MakeGains({0.8, 0.0, 0.2, pan});
    const double bodyFall = FallFactor(0.03), scuffFall = FallFactor(0.025);
    uint32_t noise = SeedNoise(frame, 0x57E9u);
    Filter scuff;
    TuneFilter(scuff, 2800.0, 0.45);
    double phase = 0.0, body = 1.0, rattle = 1.0;
    Cursor at = StartCursor(buses, frame);
    for (int64_t i = 0; i < length; ++i, AdvanceCursor(at)) {
        const double knock = 0.5 * SineWave(phase) * body;
        const double hiss = 0.9 * RunFilter(scuff, NextNoise(noise)).band * rattle;
        const double sample = (knock + hiss) * velocity * TailFade(i, length);
        AddStereo(buses, gains, at, sample, sample);
        phase = AdvancePhase(phase, KnockHz / SampleRate);
        body *= bodyFall;
        rattle *= scuffFall;
    }
}

// Noise through a high-pass with a bright resonance on top; the open hat
// only rings longer.
void PlayHat(MixBuses& buses, int64_t frame, double velocity, bool open) {
    const int64_t length = SecondsToFrames(open ? 0.6 : 0.1);
    const SendGains gains = MakeGains({0.3, 0.0, 0.06, 0.3});
    const double fall = FallFactor(open ? 0.14 : 0.017);
    uint32_t noise = SeedNoise(frame, open ? 0x0FE7u : 0xC105u);
    Filter air, shine;
    TuneFilter(air, 7200.0, 0.1);
    TuneFilter(shine, 10500.0, 0.55);
    double level = 1.0;
    Cursor at = StartCursor(buses, frame);
    for (int64_t i = 0; i < length; ++i, AdvanceCursor(at)) {
        const double hiss = RunFilter(air, NextNoise(noise)).high;
        const double sample =
            (hiss + 0.5 * RunFilter(shine, hiss).band) * level * velocity * TailFade(i, length);
        AddStereo(buses, gains, at, sample, sample);
        level *= fall;
    }
}

// Two noise channels through a high-pass, decaying over seconds.
void PlayCrash(MixBuses& buses, int64_t frame, double velocity) {
    const int64_t length = SecondsToFrames(3.2);
    const SendGains gains = MakeGains({0.22, 0.0, 0.18, 0.0});
    const double fall = FallFactor(0.75);
    uint32_t noiseLeft = SeedNoise(frame, 0xC4A5u), noiseRight = SeedNoise(frame, 0x5EC7u);
    Filter left, right;
    TuneFilter(left, 4200.0, 0.25);
    TuneFilter(right, 4600.0, 0.25);
    double level = 1.0;
    Cursor at = StartCursor(buses, frame);
    for (int64_t i = 0; i < length; ++i, AdvanceCursor(at)) {
        const double scale = level * velocity * TailFade(i, length);
        AddStereo(buses, gains, at, RunFilter(left, NextNoise(noiseLeft)).high * scale,
                  RunFilter(right, NextNoise(noiseRight)).high * scale);
        level *= fall;
    }
}

// Noise through a band-pass that sweeps up while it swells.
void PlayRiser(MixBuses& buses, int64_t frame, int64_t length, double velocity) {
    const SendGains gains = MakeGains({0.5, 0.2, 0.3, 0.0});
    uint32_t noiseLeft = SeedNoise(frame, 0x815Eu), noiseRight = SeedNoise(frame, 0x2153u);
    Filter left, right;
    Cursor at = StartCursor(buses, frame);
    for (int64_t i = 0; i < length; ++i, AdvanceCursor(at)) {
        const double progress = static_cast<double>(i) / static_cast<double>(length);
        if (i % RetuneFrames == 0) {
            const double cutoff = 250.0 * std::pow(36.0, progress);
            TuneFilter(left, cutoff, 0.6);
            TuneFilter(right, cutoff * 1.06, 0.6);
        }
        const double scale = progress * progress * velocity * TailFade(i, length);
        AddStereo(buses, gains, at, RunFilter(left, NextNoise(noiseLeft)).band * scale,
                  RunFilter(right, NextNoise(noiseRight)).band * scale);
    }
}

// A note through a resonant low-pass whose cutoff follows a sweep that falls
// from 1 with time constant `sweepSeconds`; the bass and the arp are this with
// their own wave, cutoff and level. `wave(phase, increment)` is the filter's
// input, `body(phase, low)` what becomes of the filter's low-pass output, and
// `cutoff(sweep)` the cutoff at each retuning.
template <typename Wave, typename Body, typename Cutoff>
void PlaySweptNote(MixBuses& buses, int64_t frame, int64_t length, double note, double velocity,
                   const Envelope& shape, const Sends& sends, double sweepSeconds, double resonance,
                   double level, Wave wave, Body body, Cutoff cutoff) {
    const int64_t total = length + ReleaseFrames(shape);
    const SendGains gains = MakeGains(sends);
    const double increment = NoteFrequency(note) / SampleRate;
    const double sweepFall = FallFactor(sweepSeconds);
    EnvelopeState amp = StartEnvelope(shape);
    Filter tone;
    double phase = 0.0, sweep = 1.0;
    Cursor at = StartCursor(buses, frame);
    for (int64_t i = 0; i < total; ++i, AdvanceCursor(at)) {
        if (i % RetuneFrames == 0) {
            TuneFilter(tone, cutoff(sweep), resonance);
        }
        const double sample = body(phase, RunFilter(tone, wave(phase, increment)).low) *
                              StepEnvelope(amp, i < length) * velocity * level;
        AddStereo(buses, gains, at, sample, sample);
        phase = AdvancePhase(phase, increment);
        sweep *= sweepFall;
    }
}

// Saw and square with a sine under them, through a resonant low-pass that
// snaps open at the start of each note.
void PlayBass(MixBuses& buses, int64_t frame, int64_t length, double note, double velocity) {
    PlaySweptNote(
        buses, frame, length, note, velocity, {0.003, 0.25, 0.6, 0.03}, {1.0, 0.0, 0.02, 0.0}, 0.09,
        0.45, 0.5,
        [](double phase, double increment) {
            return 0.6 * SawWave(phase, increment) + 0.4 * PulseWave(phase, increment, 0.5);
        },
        [](double phase, double low) { return low + 0.35 * SineWave(phase); },
        [velocity](double sweep) { return 120.0 + 1900.0 * sweep * velocity; });
}

// Three detuned saws spread left, centre and right, softly filtered, with a
// slow swell and a long release.
void PlayPad(MixBuses& buses, int64_t frame, int64_t length, double note, double velocity,
             double cutoffHz) {
    const Envelope shape{0.25, 0.8, 0.8, 0.6};
    const int64_t total = length + ReleaseFrames(shape);
    // The chords pump with the kick; their reverb doesn't.
    const SendGains gains = MakeGains({0.0, 0.0, 0.35, 0.0, 1.0});
    const double base = NoteFrequency(note) / SampleRate;
    const double increments[3] = {base * 0.99481, base, base * 1.00521};  // -9, 0, +9 cents
    double phases[3] = {0.0, 0.31, 0.67};
    EnvelopeState amp = StartEnvelope(shape);
    Filter left, right;
    TuneFilter(left, cutoffHz, 0.15);
    TuneFilter(right, cutoffHz, 0.15);
    Cursor at = StartCursor(buses, frame);
    for (int64_t i = 0; i < total; ++i, AdvanceCursor(at)) {
        double waves[3];
        for (int v = 0; v < 3; ++v) {
            waves[v] = SawWave(phases[v], increments[v]);
            phases[v] = AdvancePhase(phases[v], increments[v]);
        }
        const double scale = StepEnvelope(amp, i < length) * velocity * 0.1;
        AddStereo(buses, gains, at,
                  RunFilter(left, 0.8 * waves[0] + 0.5 * waves[1] + 0.2 * waves[2]).low * scale,
                  RunFilter(right, 0.2 * waves[0] + 0.5 * waves[1] + 0.8 * waves[2]).low * scale);
    }
}

// A plucked pulse through a resonant low-pass that closes as it decays.
void PlayArp(MixBuses& buses, int64_t frame, int64_t length, double note, double velocity,
             double cutoffHz, double pan) {
    PlaySweptNote(
        buses, frame, length, note, velocity, {0.002, 0.14, 0.0, 0.05}, {0.8, 0.35, 0.12, pan},
        0.07, 0.6, 0.25,
        [](double phase, double increment) {
            return PulseWave(phase, increment, 0.3) +
                   0.3 * SawWave(AdvancePhase(phase, 0.5), increment);
        },
        [](double, double low) { return low; },
        [cutoffHz](double sweep) { return cutoffHz * (0.3 + 0.7 * sweep); });
}

// Two detuned saws over a square an octave down, with a delayed vibrato and
// a filter that opens on the attack.
void PlayLead(MixBuses& buses, int64_t frame, int64_t length, double note, double velocity,
              double cutoffHz) {
    const Envelope shape{0.012, 0.4, 0.75, 0.16};
    const int64_t total = length + ReleaseFrames(shape);
    const SendGains gains = MakeGains({1.0, 0.28, 0.22, 0.0});
    const double base = NoteFrequency(note) / SampleRate;
    const double sweepFall = FallFactor(0.3);
    const int64_t vibratoStart = SecondsToFrames(0.18), vibratoRamp = SecondsToFrames(0.3);
    EnvelopeState amp = StartEnvelope(shape);
    Filter tone;
    double phases[3] = {0.0, 0.5, 0.25}, vibratoPhase = 0.0, sweep = 1.0;
    Cursor at = StartCursor(buses, frame);
    for (int64_t i = 0; i < total; ++i, AdvanceCursor(at)) {
        if (i % RetuneFrames == 0) {
            TuneFilter(tone, cutoffHz * (0.45 + 0.55 * sweep), 0.3);
        }
        const double depth =
            std::clamp(static_cast<double>(i - vibratoStart) / vibratoRamp, 0.0, 1.0) * 0.18;
        // Semitones to a frequency ratio, to first order: ln 2 / 12.
        const double increment = base * (1.0 + depth * SineWave(vibratoPhase) * 0.057762);
        const double increments[3] = {increment * 1.00347, increment * 0.99654, increment / 2.0};
        const double wave = 0.5 * SawWave(phases[0], increments[0]) +
                            0.5 * SawWave(phases[1], increments[1]) +
                            0.3 * PulseWave(phases[2], increments[2], 0.5);
        for (int v = 0; v < 3; ++v) {
            phases[v] = AdvancePhase(phases[v], increments[v]);
        }
        const double sample =
            RunFilter(tone, wave).low * StepEnvelope(amp, i < length) * velocity * 0.32;
        AddStereo(buses, gains, at, sample, sample);
        vibratoPhase = AdvancePhase(vibratoPhase, 5.2 / SampleRate);
        sweep *= sweepFall;
    }
}

namespace {

constexpr int64_t EchoLineFrames = 1 << 16;
float EchoLineLeft[EchoLineFrames];
float EchoLineRight[EchoLineFrames];

// A comb or all-pass delay line of the room.
struct RoomLine {
    float samples[2048];
    int32_t length = 0;
    int32_t position = 0;
    double memory = 0.0;  // the comb's damping low-pass
};

constexpr int RoomCombs = 6;
constexpr int RoomPasses = 3;
// Prime lengths, a little longer on the right so the sides don't correlate.
constexpr int32_t CombLengths[2][RoomCombs] = {{1297, 1423, 1531, 1637, 1747, 1861},
                                               {1319, 1451, 1559, 1667, 1777, 1889}};
constexpr int32_t PassLengths[2][RoomPasses] = {{563, 439, 211}, {587, 457, 227}};
RoomLine Combs[2][RoomCombs];
RoomLine Passes[2][RoomPasses];

double RunComb(RoomLine& line, double input, double feedback, double damping) {
    const double out = line.samples[line.position];
    line.memory = out * (1.0 - damping) + line.memory * damping;
    line.samples[line.position] = static_cast<float>(input + line.memory * feedback);
    if (++line.position == line.length) {
        line.position = 0;
    }
    return out;
}

double RunPass(RoomLine& line, double input) {
    const double stored = line.samples[line.position];
    line.samples[line.position] = static_cast<float>(input + stored * 0.5);
    if (++line.position == line.length) {
        line.position = 0;
    }
    return stored - input;
}

void ClearRoomLine(RoomLine& line, int32_t length) {
    std::fill(std::begin(line.samples), std::end(line.samples), 0.0f);
    line.length = length;
    line.position = 0;
    line.memory = 0.0;
}

int64_t WrapIndex(int64_t i, int64_t frames) {
    return ((i % frames) + frames) % frames;
}

}  // namespace

// Ping-pong: the send enters on the left, each echo crosses to the other
// side, darker and quieter.
void RunEcho(const Bus& in, Bus& out, int64_t delayFrames, double feedback, int64_t warmUp) {
    std::fill(std::begin(EchoLineLeft), std::end(EchoLineLeft), 0.0f);
    std::fill(std::begin(EchoLineRight), std::end(EchoLineRight), 0.0f);
    const int64_t length = std::min(delayFrames, EchoLineFrames);
    double darkLeft = 0.0, darkRight = 0.0;
    int64_t position = 0;
    int64_t index = WrapIndex(-warmUp, in.frames);
    for (int64_t i = -warmUp; i < in.frames; ++i) {
        const double input = 0.5 * (in.left[index] + in.right[index]);
        const double tapLeft = EchoLineLeft[position], tapRight = EchoLineRight[position];
        darkLeft += 0.4 * (tapLeft - darkLeft);
        darkRight += 0.4 * (tapRight - darkRight);
        EchoLineLeft[position] = static_cast<float>(input + feedback * darkRight);
        EchoLineRight[position] = static_cast<float>(feedback * darkLeft);
        if (i >= 0) {
            out.left[index] += static_cast<float>(tapLeft);
            out.right[index] += static_cast<float>(tapRight);
        }
        if (++position == length) {
            position = 0;
        }
        if (++index == in.frames) {
            index = 0;
        }
    }
}

// Parallel damped combs into all-passes in series, one set per side.
void RunRoom(const Bus& in, Bus& out, double feedback, double damping, int64_t warmUp) {
    for (int side = 0; side < 2; ++side) {
        for (int c = 0; c < RoomCombs; ++c) {
            ClearRoomLine(Combs[side][c], CombLengths[side][c]);
        }
        for (int p = 0; p < RoomPasses; ++p) {
            ClearRoomLine(Passes[side][p], PassLengths[side][p]);
        }
    }
    int64_t index = WrapIndex(-warmUp, in.frames);
    for (int64_t i = -warmUp; i < in.frames; ++i) {
        const double input = 0.5 * (in.left[index] + in.right[index]);
        double sides[2];
        for (int side = 0; side < 2; ++side) {
            double wet = 0.0;
            for (RoomLine& comb : Combs[side]) {
                wet += RunComb(comb, input, feedback, damping);
            }
            for (RoomLine& pass : Passes[side]) {
                wet = RunPass(pass, wet);
            }
            sides[side] = wet * 0.12;
        }
        if (i >= 0) {
            out.left[index] += static_cast<float>(sides[0]);
            out.right[index] += static_cast<float>(sides[1]);
        }
        if (++index == in.frames) {
            index = 0;
        }
    }
}
