// The generator's synthesiser: band-limited oscillators, envelopes, a
// resonant filter, noise, the drums and instruments built from them, and the
// stereo delay and reverb. Every step is plain arithmetic on fixed seeds, so
// the same notes give the same samples on every run.
#pragma once

#include <cstdint>

constexpr int32_t SampleRate = 44100;

// A stereo buffer that wraps: whatever is written past its end lands at its
// start, so the tails of a loop's last notes ring on into its beginning.
struct Bus {
    float* left = nullptr;
    float* right = nullptr;
    int64_t frames = 0;
};

// The buses every instrument writes to: straight to the mix, into the
// echo, into the reverb, and to the mix through the kick's ducking.
struct MixBuses {
    Bus dry;
    Bus echo;
    Bus room;
    Bus ducked;
};

// How loud a note goes to each bus, and where it sits left to right
// (-1 left, 0 centre, 1 right).
struct Sends {
    double dry = 1.0;
    double echo = 0.0;
    double room = 0.0;
    double pan = 0.0;
    double ducked = 0.0;
};

struct Envelope {
    double attack = 0.0;  // seconds, linear rise
    double decay = 0.0;   // seconds, time constant of the fall to the sustain level
    double sustain = 1.0;
    double release = 0.0;  // seconds, time constant of the fall after the gate
};

// An envelope on its way: the shape turned into per-sample steps.
struct EnvelopeState {
    double attackStep = 1.0;
    double decayFactor = 0.0;
    double sustain = 1.0;
    double releaseFactor = 0.0;
    double level = 0.0;
    bool rising = true;
};

// The state-variable filter in its trapezoidal form: stable under fast
// cutoff changes and resonant without blowing up.
struct Filter {
    double g = 0.0, k = 2.0, a1 = 1.0, a2 = 0.0, a3 = 0.0;
    double ic1 = 0.0, ic2 = 0.0;
};

struct FilterOutput {
    double low = 0.0, band = 0.0, high = 0.0;
};

double NoteFrequency(double note);  // MIDI note number, 69 = 440 Hz

// One sample of a saw or pulse at `phase` in [0, 1), with the step per sample
// `increment`; the jumps are smoothed so they don't alias.
double SawWave(double phase, double increment);
double PulseWave(double phase, double increment, double width);
double AdvancePhase(double phase, double increment);

EnvelopeState StartEnvelope(const Envelope& shape);
double StepEnvelope(EnvelopeState& state, bool gate);
// Frames for a released envelope to fall to -80 dB: the length of a note's tail.
int64_t ReleaseFrames(const Envelope& shape);

// Resonance 0 gives a gentle slope, towards 1 a sharp peak at the cutoff.
void TuneFilter(Filter& filter, double cutoffHz, double resonance);
FilterOutput RunFilter(Filter& filter, double input);

// White noise in [-1, 1) from a 32-bit xorshift generator.
double NextNoise(uint32_t& state);

// The drums and instruments. Frames count from the start of the loop and
// wrap at its end; lengths are the held part of the note, in frames.
void PlayKick(MixBuses& buses, int64_t frame, double velocity);
void PlaySnare(MixBuses& buses, int64_t frame, double velocity);
void PlayStep(MixBuses& buses, int64_t frame, double velocity, double pan);
void PlayHat(MixBuses& buses, int64_t frame, double velocity, bool open);
void PlayCrash(MixBuses& buses, int64_t frame, double velocity);
void PlayRiser(MixBuses& buses, int64_t frame, int64_t length, double velocity);
void PlayBass(MixBuses& buses, int64_t frame, int64_t length, double note, double velocity);
void PlayPad(MixBuses& buses, int64_t frame, int64_t length, double note, double velocity,
             double cutoffHz);
void PlayArp(MixBuses& buses, int64_t frame, int64_t length, double note, double velocity,
             double cutoffHz, double pan);
void PlayLead(MixBuses& buses, int64_t frame, int64_t length, double note, double velocity,
              double cutoffHz);

// The effects run round the loop: they start `warmUp` frames before its end
// and go on through it, so the echoes and the room at the start are those
// left by the end. Their output is added to `out`.
void RunEcho(const Bus& in, Bus& out, int64_t delayFrames, double feedback, int64_t warmUp);
void RunRoom(const Bus& in, Bus& out, double feedback, double damping, int64_t warmUp);
