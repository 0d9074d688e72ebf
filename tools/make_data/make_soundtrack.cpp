// The generator's soundtrack: the tune's bars played by the synthesiser, set
// to its loudness and encoded as Ogg Vorbis, the same bytes on every run.
#include "make_data/make_soundtrack.h"

#include <ebur128.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "make_data/synth.h"
#include "make_data/write_file.h"

namespace {

// 133 1/3 beats a minute: a 4/4 bar lasts 1800 ms, the time one background
// leads the cross-fade, so the pictures change on the bar.
constexpr int64_t BarFrames = SampleRate * 1800 / 1000;
constexpr int StepsPerBar = 16;
// One cycle of the seven backgrounds is seven bars; the tune is four of them.
constexpr int BarsPerCycle = 7;
constexpr int Cycles = 4;
constexpr int64_t LoopFrames = BarFrames * BarsPerCycle * Cycles;
// Long enough for the echo and the room to settle from the loop's end.
constexpr int64_t EffectWarmUp = SampleRate * 6;

// Fixed so that the file is the same on every run.
constexpr int StreamSerial = 0x51A7;
constexpr float Quality = 0.5f;
// Players and sites turn tunes to -14 LUFS: the tune is made that loud, so
// it plays as it was mixed. The decoded peaks, between the samples too, stay
// at -1 dBTP or below; aim a little lower since the encoder adds a little.
constexpr double LoudnessAim = -14.0;
const double PeakLimit = std::pow(10.0, -1.0 / 20.0);
const double PeakAim = std::pow(10.0, -1.4 / 20.0);
constexpr int EncodeAttempts = 6;

float DryLeft[LoopFrames], DryRight[LoopFrames];
float EchoLeft[LoopFrames], EchoRight[LoopFrames];
float RoomLeft[LoopFrames], RoomRight[LoopFrames];
float DuckedLeft[LoopFrames], DuckedRight[LoopFrames];

// Where the kicks fall, for the ducking.
constexpr int MostKicks = Cycles * BarsPerCycle * StepsPerBar;
int64_t KickFrames[MostKicks];
int KickCount = 0;

// A minor: Am7, Fmaj7, Cadd9, G6, Dm7, F, E7, one chord a bar, the E7
// leading back to the Am7 at the start of the next cycle.
constexpr double ChordNotes[BarsPerCycle][4] = {
    {57, 60, 64, 67}, {53, 57, 60, 64}, {52, 55, 60, 62}, {55, 59, 62, 64},
    {53, 57, 60, 62}, {53, 57, 60, 65}, {52, 56, 59, 62},
};
// The roots sit on A (55 Hz), with the kick, and above it, so the bass line
// stays clear of the kick's boom.
constexpr double BassRoots[BarsPerCycle] = {33, 41, 36, 43, 38, 41, 40};

// The breakdown turns away from the loop's progression, under its own
// counter-melody: it opens on F, darkens through B flat and comes home by E7,
// so the chords no longer fall on the same pictures every time round.
constexpr double BreakdownChords[BarsPerCycle][4] = {
    {53, 57, 60, 64}, {50, 53, 57, 60}, {48, 52, 55, 59}, {55, 59, 62, 67},
    {50, 53, 57, 58}, {57, 60, 64, 67}, {52, 56, 59, 62},
};
constexpr double BreakdownRoots[BarsPerCycle] = {41, 38, 36, 43, 34, 33, 40};

struct Note {
    int bar;
    double step;
    double steps;
    double note;
};

// The theme, over the seven chords.
constexpr Note Theme[] = {
    {0, 0, 3, 76},  {0, 4, 2, 72}, {0, 6, 2, 74},  {0, 8, 4, 76},  {0, 12, 2, 79}, {0, 14, 2, 76},
    {1, 0, 6, 81},  {1, 6, 2, 79}, {1, 8, 4, 77},  {1, 12, 2, 76}, {1, 14, 2, 72}, {2, 0, 6, 76},
    {2, 6, 2, 74},  {2, 8, 4, 72}, {2, 12, 4, 67}, {3, 0, 4, 71},  {3, 4, 2, 74},  {3, 6, 6, 79},
    {3, 12, 4, 74}, {4, 0, 4, 77}, {4, 4, 2, 76},  {4, 6, 2, 74},  {4, 8, 6, 81},  {4, 14, 2, 79},
    {5, 0, 3, 77},  {5, 3, 3, 76}, {5, 6, 2, 72},  {5, 8, 4, 69},  {5, 12, 4, 72}, {6, 0, 6, 71},
    {6, 6, 2, 68},  {6, 8, 2, 71}, {6, 10, 2, 74}, {6, 12, 4, 76},
};

// The breakdown's slow counter-melody, climbing to the top of the tune.
constexpr Note CounterTheme[] = {
    {0, 0, 8, 72},  {0, 8, 8, 76},  {1, 0, 12, 77}, {1, 12, 4, 76}, {2, 0, 8, 79},
    {2, 8, 8, 76},  {3, 0, 16, 74}, {4, 0, 8, 77},  {4, 8, 8, 81},  {5, 0, 12, 84},
    {5, 12, 4, 81}, {6, 0, 8, 83},  {6, 8, 8, 80},
};

// The bass's gallop: step, octave up or not, length in steps.
struct BassHit {
    double step;
    double octave;
    double steps;
};
constexpr BassHit Gallop[] = {
    {0, 0, 2}, {2, 0, 1},  {3, 12, 1},  {4, 0, 2},  {6, 0, 1},   {7, 12, 1},
    {8, 0, 2}, {10, 0, 1}, {11, 12, 1}, {12, 0, 2}, {14, 12, 1}, {15, 0, 1},
};
constexpr BassHit Eighths[] = {
    {0, 0, 1.5}, {2, 0, 1.5},  {4, 0, 1.5},  {6, 12, 1.5},
    {8, 0, 1.5}, {10, 0, 1.5}, {12, 0, 1.5}, {14, 12, 1.5},
};

// Orders in which the arpeggio walks the chord's eight tones.
constexpr int ArpOrders[2][StepsPerBar] = {
    {0, 2, 1, 3, 2, 4, 3, 5, 4, 6, 5, 7, 6, 5, 4, 3},
    {7, 4, 5, 2, 3, 0, 1, 4, 7, 5, 6, 3, 4, 1, 2, 5},
};

int64_t StepFrame(int bar, double step) {
    return bar * BarFrames + std::llround(step * BarFrames / StepsPerBar);
}

int64_t StepsToFrames(double steps) {
    return std::llround(steps * BarFrames / StepsPerBar);
}

// From `from` at the cycle's first bar to `to` at its last, evenly in pitch.
double Sweep(double from, double to, int bar) {
    return from * std::pow(to / from, bar / static_cast<double>(BarsPerCycle - 1));
}

// The four cycles: the groove builds up; the theme comes in; a breakdown
// drops the drums and rises again; the climax plays it all and falls back
// into the groove.
enum Cycle { Groove, Entry, Breakdown, Climax };

const double* ChordOf(int cycle, int bar) {
    return cycle == Breakdown ? BreakdownChords[bar] : ChordNotes[bar];
}

void PlayDuckingKick(MixBuses& buses, int64_t frame, double velocity) {
    PlayKick(buses, frame, velocity);
    if (KickCount < MostKicks) {
        KickFrames[KickCount++] = frame;
    }
}

void PlayDrumBar(MixBuses& buses, int cycle, int bar, int at) {
    const auto frame = [at](double step) { return StepFrame(at, step); };
    const bool crash = bar == 0 || (cycle == Climax && bar == 4);
    if (crash) {
        PlayCrash(buses, frame(0), cycle == Climax ? 0.9 : 0.7);
    }
    const bool quiet = cycle == Breakdown && bar < 4;
    const bool fill = bar == BarsPerCycle - 1 && cycle != Breakdown;
    for (int step = 0; step < StepsPerBar; ++step) {
        const bool beat = step % 4 == 0;
        const bool offbeat = step % 4 == 2;
        bool kick = beat && !(quiet && !(bar == 0 && step == 0));
        if (bar == BarsPerCycle - 1 && step == 12 && cycle != Groove) {
            kick = false;  // a gap before the next cycle's downbeat
        }
        if (cycle == Climax && step == 14 && bar % 2 == 1) {
            PlayDuckingKick(buses, frame(step), 0.7);
        }
        if (kick) {
            PlayDuckingKick(buses, frame(step), 1.0);
        }

        double snare = 0.0;
        const bool backbeat = step == 4 || step == 12;
        if (cycle == Breakdown && bar >= 4) {
            const int spacing = bar == 4 ? 4 : bar == 5 ? 2 : 1;
            if (step % spacing == 0) {
                snare = 0.25 + 0.65 * ((bar - 4) * StepsPerBar + step) / (3.0 * StepsPerBar);
            }
        } else if (!quiet && backbeat && (cycle != Groove || bar >= 2)) {
            snare = 0.9;
        } else if (cycle == Climax && (step == 7 || step == 15) && !fill) {
            snare = 0.22;
        }
        if (fill && step >= (cycle == Groove ? 13 : 8) && !backbeat) {
            snare = 0.4 + 0.5 * (step - 8) / 7.0;
        }
        if (snare > 0.0) {
            PlaySnare(buses, frame(step), snare);
        }

        const bool sixteenths = cycle == Entry || cycle == Climax ||
                                (cycle == Groove && bar >= 4) || (cycle == Breakdown && bar >= 4);
        if (cycle == Climax && offbeat) {
            PlayHat(buses, frame(step), 0.55, true);
        } else if (cycle == Entry && step == 14) {
            PlayHat(buses, frame(step), 0.5, true);
        } else if (offbeat) {
            PlayHat(buses, frame(step), quiet ? 0.45 : 0.7, false);
        } else if (sixteenths) {
            PlayHat(buses, frame(step), beat ? 0.4 : 0.3, false);
        }
    }
    if (cycle == Breakdown && bar == 4) {
        PlayRiser(buses, frame(0), 3 * BarFrames, 0.55);
    }
}

void PlayBassBar(MixBuses& buses, int cycle, int bar, int at) {
    const double root = cycle == Breakdown ? BreakdownRoots[bar] : BassRoots[bar];
    if (cycle == Breakdown && bar < 4) {
        PlayBass(buses, StepFrame(at, 0), StepsToFrames(15), root, 0.7);
        return;
    }
    const bool eighths = (cycle == Groove && bar < 2) || cycle == Breakdown;
    const double velocity = cycle == Climax ? 1.0 : 0.9;
    if (eighths) {
        for (const BassHit& hit : Eighths) {
            PlayBass(buses, StepFrame(at, hit.step), StepsToFrames(hit.steps), root + hit.octave,
                     0.8);
        }
        return;
    }
    const bool walkUp = cycle == Climax && bar == BarsPerCycle - 1;
    for (const BassHit& hit : Gallop) {
        if (walkUp && hit.step >= 12) {
            break;
        }
        PlayBass(buses, StepFrame(at, hit.step), StepsToFrames(hit.steps), root + hit.octave,
                 velocity);
    }
    if (walkUp) {
        constexpr double SeventhChord[4] = {0, 4, 7, 10};
        for (int i = 0; i < 4; ++i) {
            PlayBass(buses, StepFrame(at, 12 + i), StepsToFrames(1), root + 12 + SeventhChord[i],
                     velocity);
        }
    }
}

void PlayPadBar(MixBuses& buses, int cycle, int bar, int at) {
    static constexpr double Cutoffs[] = {0.0, 2000.0, 2800.0, 2400.0};
    static constexpr double Velocities[] = {0.8, 0.8, 1.1, 0.9};
    const double cutoff = cycle == Groove ? Sweep(600.0, 2600.0, bar) : Cutoffs[cycle];
    const double* chord = ChordOf(cycle, bar);
    for (int tone = 0; tone < 4; ++tone) {
        PlayPad(buses, StepFrame(at, 0), BarFrames, chord[tone], Velocities[cycle], cutoff);
    }
    if (cycle == Breakdown) {
        PlayPad(buses, StepFrame(at, 0), BarFrames, chord[3] + 12, 0.6, cutoff);
    }
}

void PlayArpBar(MixBuses& buses, int cycle, int bar, int at) {
    double cutoff = 2600.0, velocity = 0.75;
    int spacing = 1;
    if (cycle == Groove) {
        cutoff = Sweep(500.0, 5000.0, bar);
        velocity = 0.9;
    } else if (cycle == Breakdown) {
        cutoff = bar < 4 ? 1500.0 : 1500.0 * std::pow(5000.0 / 1500.0, (bar - 3) / 3.0);
        velocity = 0.8;
        spacing = bar < 4 ? 2 : 1;
    } else if (cycle == Climax) {
        cutoff = 4000.0;
        velocity = 0.8;
    }
    const int* order = ArpOrders[cycle == Climax ? 1 : 0];
    for (int step = 0; step < StepsPerBar; step += spacing) {
        const int tone = order[step];
        const double note = ChordOf(cycle, bar)[tone % 4] + 12.0 * (1 + tone / 4);
        PlayArp(buses, StepFrame(at, step), StepsToFrames(0.6 * spacing), note, velocity, cutoff,
                step % 2 == 0 ? -0.45 : 0.45);
    }
}

// The figure's footsteps: its heels strike every 600 ms, three times a bar,
// the first on the bar line, left foot and right foot in turn. In the
// breakdown, without the drums, they carry the pulse.
void PlayStepBar(MixBuses& buses, int cycle, int at) {
    constexpr int StepsPerBarOfTheWalk = 3;
    const double velocity = cycle == Breakdown ? 1.0 : 0.55;
    for (int step = 0; step < StepsPerBarOfTheWalk; ++step) {
        const int64_t frame = at * BarFrames + step * BarFrames / StepsPerBarOfTheWalk;
        const double accent = step == 0 ? 1.0 : 0.75;
        PlayStep(buses, frame, velocity * accent,
                 (at * StepsPerBarOfTheWalk + step) % 2 == 0 ? -0.35 : 0.35);
    }
}

void PlayMelody(MixBuses& buses, const Note* notes, size_t count, int firstBar, double transpose,
                double velocity, double cutoff) {
    for (size_t i = 0; i < count; ++i) {
        const Note& note = notes[i];
        PlayLead(buses, StepFrame(firstBar + note.bar, note.step), StepsToFrames(note.steps - 0.15),
                 note.note + transpose, velocity, cutoff);
    }
}

void PlayTune(MixBuses& buses) {
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        const int firstBar = cycle * BarsPerCycle;
        for (int bar = 0; bar < BarsPerCycle; ++bar) {
            PlayDrumBar(buses, cycle, bar, firstBar + bar);
            PlayBassBar(buses, cycle, bar, firstBar + bar);
            PlayPadBar(buses, cycle, bar, firstBar + bar);
            PlayArpBar(buses, cycle, bar, firstBar + bar);
            PlayStepBar(buses, cycle, firstBar + bar);
        }
    }
    constexpr size_t ThemeNotes = std::size(Theme);
    PlayMelody(buses, Theme, ThemeNotes, Entry * BarsPerCycle, 0, 0.9, 3500.0);
    PlayMelody(buses, CounterTheme, std::size(CounterTheme), Breakdown * BarsPerCycle, 0, 0.85,
               2200.0);
    PlayMelody(buses, Theme, ThemeNotes, Climax * BarsPerCycle, 0, 1.0, 4500.0);
    PlayMelody(buses, Theme, ThemeNotes, Climax * BarsPerCycle, 12, 0.35, 5000.0);
}

// Removes what lies below hearing, round the loop like the effects.
void RemoveRumble(float* samples) {
    constexpr double Pole = 0.9957;  // about 30 Hz
    double lastIn = 0.0, lastOut = 0.0;
    for (int64_t i = -EffectWarmUp; i < LoopFrames; ++i) {
        const int64_t index = (i + LoopFrames) % LoopFrames;
        const double out = samples[index] - lastIn + Pole * lastOut;
        lastIn = samples[index];
        lastOut = out;
        if (i >= 0) {
            samples[index] = static_cast<float>(out);
        }
    }
}

// Lifts the presence range round 3.5 kHz by up to 4.6 dB, so the tune carries
// on small speakers, and widens what differs between the sides: the bass and
// the kick, the same on both, stay in the centre.
void ShapeMaster(float* left, float* right) {
    constexpr double PresenceHz = 3500.0, PresenceBoost = 0.7, Width = 1.4;
    Filter presence[2];
    for (Filter& filter : presence) {
        TuneFilter(filter, PresenceHz, 0.3);
    }
    float* sides[2] = {left, right};
    for (int side = 0; side < 2; ++side) {
        for (int64_t i = -EffectWarmUp; i < LoopFrames; ++i) {
            const int64_t index = (i + LoopFrames) % LoopFrames;
            const double in = sides[side][index];
            const double band = RunFilter(presence[side], in).band;
            if (i >= 0) {
                sides[side][index] =
                    static_cast<float>(in + PresenceBoost * presence[side].k * band);
            }
        }
    }
    for (int64_t i = 0; i < LoopFrames; ++i) {
        const double mid = 0.5 * (left[i] + right[i]), side = 0.5 * (left[i] - right[i]);
        left[i] = static_cast<float>(mid + Width * side);
        right[i] = static_cast<float>(mid - Width * side);
    }
}

// Rounds off the loudest hits so the tune can sit louder.
void SoftenPeaks(float* left, float* right) {
    double peak = 0.0;
    for (int64_t i = 0; i < LoopFrames; ++i) {
        peak = std::max({peak, std::fabs(static_cast<double>(left[i])),
                         std::fabs(static_cast<double>(right[i]))});
    }
    const double drive = peak > 0.0 ? 1.3 / peak : 1.0;
    for (int64_t i = 0; i < LoopFrames; ++i) {
        left[i] = static_cast<float>(std::tanh(drive * left[i]));
        right[i] = static_cast<float>(std::tanh(drive * right[i]));
    }
}

// The ducked bus dips under each kick and swells back: the pump of the
// groove. Before the loop's first kick, its last one still counts.
void MixDucked() {
    std::sort(KickFrames, KickFrames + KickCount);
    constexpr double Depth = 0.5;
    const double dipFrames = 0.006 * SampleRate, recoverFrames = 0.11 * SampleRate;
    int64_t last = KickCount > 0 ? KickFrames[KickCount - 1] - LoopFrames : -LoopFrames;
    int next = 0;
    for (int64_t i = 0; i < LoopFrames; ++i) {
        while (next < KickCount && KickFrames[next] <= i) {
            last = KickFrames[next++];
        }
        const double since = static_cast<double>(i - last);
        const double duck = since < dipFrames
                                ? Depth * since / dipFrames
                                : Depth * std::exp(-(since - dipFrames) / recoverFrames);
        DryLeft[i] += static_cast<float>(DuckedLeft[i] * (1.0 - duck));
        DryRight[i] += static_cast<float>(DuckedRight[i] * (1.0 - duck));
    }
}

void RenderTune() {
    for (float* bus :
         {DryLeft, DryRight, EchoLeft, EchoRight, RoomLeft, RoomRight, DuckedLeft, DuckedRight}) {
        std::fill(bus, bus + LoopFrames, 0.0f);
    }
    KickCount = 0;
    MixBuses buses{{DryLeft, DryRight, LoopFrames},
                   {EchoLeft, EchoRight, LoopFrames},
                   {RoomLeft, RoomRight, LoopFrames},
                   {DuckedLeft, DuckedRight, LoopFrames}};
    PlayTune(buses);
    MixDucked();
    // The echo repeats on the dotted eighth, three steps.
    RunEcho(buses.echo, buses.dry, StepsToFrames(3), 0.42, EffectWarmUp);
    RunRoom(buses.room, buses.dry, 0.83, 0.25, EffectWarmUp);
    RemoveRumble(DryLeft);
    RemoveRumble(DryRight);
    ShapeMaster(DryLeft, DryRight);
    SoftenPeaks(DryLeft, DryRight);
}

void AppendPage(std::string& out, const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

// Encodes the rendered tune at `gain`. The last page's granule position is
// the number of frames fed in, so decoders trim it to the exact length.
bool EncodeTune(double gain, std::string& out) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 2, SampleRate, Quality) != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "TITLE", "Quarva");
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, StreamSerial);

    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // The audio starts on a page of its own.
    while (ogg_stream_flush(&stream, &page) != 0) {
        AppendPage(out, page);
    }

    constexpr int64_t ChunkFrames = 4096;
    for (int64_t done = 0; done <= LoopFrames;) {
        const int64_t count = std::min(ChunkFrames, LoopFrames - done);
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (int64_t i = 0; i < count; ++i) {
                buffer[0][i] = static_cast<float>(DryLeft[done + i] * gain);
                buffer[1][i] = static_cast<float>(DryRight[done + i] * gain);
            }
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));  // 0 marks the end
        done += count > 0 ? count : 1;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    AppendPage(out, page);
                }
            }
        }
    }
    while (ogg_stream_flush(&stream, &page) != 0) {
        AppendPage(out, page);
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

// Reading the encoded bytes back from memory.
struct MemoryFile {
    const std::string* bytes;
    size_t position;
};

size_t ReadMemory(void* target, size_t size, size_t count, void* source) {
    MemoryFile& file = *static_cast<MemoryFile*>(source);
    const size_t wanted = size * count;
    const size_t got = std::min(wanted, file.bytes->size() - file.position);
    std::memcpy(target, file.bytes->data() + file.position, got);
    file.position += got;
    return size == 0 ? 0 : got / size;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence) {
    MemoryFile& file = *static_cast<MemoryFile*>(source);
    const ogg_int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<ogg_int64_t>(file.position)
                                                  : static_cast<ogg_int64_t>(file.bytes->size());
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(file.bytes->size())) {
        return -1;
    }
    file.position = static_cast<size_t>(target);
    return 0;
}

long TellMemory(void* source) {
    return static_cast<long>(static_cast<MemoryFile*>(source)->position);
}

// The integrated loudness of the rendered tune, in LUFS; it scales with the
// gain, 6 dB for twice the gain.
double MeasureLoudness() {
    ebur128_state* meter = ebur128_init(2, SampleRate, EBUR128_MODE_I);
    double loudness = LoudnessAim;
    if (meter == nullptr) {
        return loudness;
    }
    constexpr int64_t ChunkFrames = 4096;
    static float interleaved[ChunkFrames * 2];
    for (int64_t done = 0; done < LoopFrames; done += ChunkFrames) {
        const int64_t count = std::min(ChunkFrames, LoopFrames - done);
        for (int64_t i = 0; i < count; ++i) {
            interleaved[2 * i] = DryLeft[done + i];
            interleaved[2 * i + 1] = DryRight[done + i];
        }
        ebur128_add_frames_float(meter, interleaved, static_cast<size_t>(count));
    }
    ebur128_loudness_global(meter, &loudness);
    ebur128_destroy(&meter);
    return loudness;
}

struct DecodedLevel {
    double peak = 0.0;
    int64_t frames = -1;
};

// What a player will get: the true peak, between the samples too, and the
// length.
DecodedLevel MeasureDecoded(const std::string& bytes) {
    MemoryFile file{&bytes, 0};
    const ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
    OggVorbis_File vorbis;
    DecodedLevel level;
    if (ov_open_callbacks(&file, &vorbis, nullptr, 0, callbacks) != 0) {
        return level;
    }
    ebur128_state* meter = ebur128_init(2, SampleRate, EBUR128_MODE_TRUE_PEAK);
    if (meter == nullptr) {
        ov_clear(&vorbis);
        return level;
    }
    constexpr long ChunkFrames = 4096;
    static float interleaved[ChunkFrames * 2];
    level.frames = 0;
    for (;;) {
        float** samples = nullptr;
        int section = 0;
        const long got = ov_read_float(&vorbis, &samples, ChunkFrames, &section);
        if (got <= 0) {
            if (got < 0) {
                level.frames = -1;
            }
            break;
        }
        for (long i = 0; i < got; ++i) {
            interleaved[2 * i] = samples[0][i];
            interleaved[2 * i + 1] = samples[1][i];
        }
        ebur128_add_frames_float(meter, interleaved, static_cast<size_t>(got));
        level.frames += got;
    }
    for (unsigned channel = 0; channel < 2; ++channel) {
        double peak = 0.0;
        ebur128_true_peak(meter, channel, &peak);
        level.peak = std::max(level.peak, peak);
    }
    ebur128_destroy(&meter);
    ov_clear(&vorbis);
    return level;
}

}  // namespace

bool MakeSoundtrack(const std::filesystem::path& file) {
    RenderTune();
    double gain = std::pow(10.0, (LoudnessAim - MeasureLoudness()) / 20.0);
    std::string bytes;
    bool fits = false;
    // Should the peaks not fit at that loudness, lower the level until the
    // decoded peak fits.
    for (int attempt = 0; attempt < EncodeAttempts && !fits; ++attempt) {
        bytes.clear();
        if (!EncodeTune(gain, bytes)) {
            break;
        }
        const DecodedLevel level = MeasureDecoded(bytes);
        fits = level.frames == LoopFrames && level.peak <= PeakLimit;
        if (level.frames != LoopFrames) {
            break;
        }
        gain *= std::min(1.0, PeakAim / level.peak);
    }
    if (!fits) {
        std::fprintf(stderr, "pliv-make-data: can't encode the soundtrack\n");
        return false;
    }
    return WriteWholeFile(file, bytes.data(), bytes.size());
}
