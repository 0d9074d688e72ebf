// The fault suite's verdicts: for each fault, the figure that decides whether
// the demo survived it, and the goal that figure must meet.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "compositing/frame_store.h"
#include "fault_probe/fault_probe.h"
#include "lib/screen_fade.h"
#include "platform/platform.h"

namespace {

// What the goals ask.
constexpr double SoundBackSeconds = 3;
// Counted from the resume mark to the first piece of the steady run, not to the run's end, which
// comes later.
constexpr double InStepSeconds = 1;
constexpr double LongestHoldSeconds = 0.5;
// Hidden use over shown use, not a share of a core: a demo taking 20 % of a core shown may take up
// to 2 % hidden.
constexpr double HiddenCpuShare = 0.1;
constexpr double ShutdownSeconds = 1;
// In pixels, allowed separately on x, y, width and height. The size of the screen itself gets no
// tolerance.
constexpr int32_t LayoutTolerance = 2;
// The spread between the lowest and the highest reading, relative to the first reading.
constexpr double MemoryChangePercent = 1;

// Picture and sound are in step while their offset stays within this of
// what it was before the fault.
constexpr double InStepMs = 20;
// Being in step counts once it has lasted this many pieces, a second.
constexpr size_t SteadyPieces = 4;
// The offset before a fault is taken over this many seconds before it.
constexpr double BaselineSeconds = 8;
// A piece placed this many frames away from where the one before it
// continues shows a break in the sound: 2 ms.
constexpr double GapFrames = RecordRate * 0.002;
constexpr double PercentPerShare = 100;
// The status a run ended on the X server's loss must end with.
constexpr int LostDisplayStatus = 1;
constexpr const char* DemoLinePrefix = "pliv:";

// The last text is worded for the judge that reads it. Moving and Gaps put it in front of their
// phrase, so it ends in a comma and a space; Steady puts it after "before" or "after", so it is a
// clause. The other figures ignore it and leave it empty.
const FaultWatch FaultWatches[] = {
    {"sound-restart-pulseaudio", Figure::SoundBack, ""},
    {"sound-restart-pipewire", Figure::SoundBack, ""},
    {"sound-late", Figure::SoundBack, ""},
    {"stop-continue", Figure::Resume, ""},
    {"focus-lost", Figure::Moving, "with the focus elsewhere, "},
    {"hidden", Figure::Hidden, ""},
    {"sound-gaps", Figure::Gaps, "under a load of one core, "},
    {"memory", Figure::Memory, ""},
    {"second-client", Figure::Steady, "the second client started"},
    {"soundtrack-truncated", Figure::Steady, "the soundtrack was truncated"},
    {"soundtrack-overwritten", Figure::Steady, "the soundtrack was overwritten"},
};

// Declared apart from its definition because GCC does not take the attribute there. With it the
// compiler checks the arguments, from the second on, against the format.
std::string FormatPhrase(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A phrase longer than 511 characters is cut, not overrun: vsnprintf keeps to the buffer and ends
// it with a null.
std::string FormatPhrase(const char* format, ...) {
    char phrase[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(phrase, sizeof phrase, format, arguments);
    va_end(arguments);
    // The return type turns the local buffer into a string of its own, so nothing points into this
    // frame afterwards.
    return phrase;
}

// A missing mark ends the probe rather than the verdict, so callers use the result unchecked. This
// relies on ExitFatally not returning: `found` would otherwise be dereferenced at the end of the
// map.
double RequireMark(const Marks& marks, const std::string& name) {
    const auto found = marks.find(name);
    if (found == marks.end()) {
        ExitFatally(1, "%s: the marks have no `%s`", ProgramName, name.c_str());
    }
    return found->second;
}

// The longest the picture held still.
struct Movement {
    // In seconds; -1 when there were no grabs, which IsShortHold rejects.
    double longestHold;
    std::string phrase;
};

// A hold runs from the last grab that differed to the latest one that did not. With changes at
// 10.0 and 10.3 and unchanged grabs at 10.1 and 10.2, the longest hold is 0.2 s. The distance
// moved goes into the phrase alone and decides nothing.
Movement MeasureMovement(const std::vector<PictureSample>& pictures) {
    if (pictures.empty()) {
        return {-1, "the screen was never grabbed"};
    }
    // The first grab counts as a change, so a picture that stands still from the start is timed
    // from there.
    double longestHold = 0, moved = 0, lastChange = pictures.front().at, lastTime = -1;
    for (const PictureSample& sample : pictures) {
        if (sample.changed) {
            lastChange = sample.at;
        }
        longestHold = std::max(longestHold, sample.at - lastChange);
        // Grabs whose picture time could not be read are passed over. `lastTime` keeps its value
        // across them, so the next readable grab still adds the whole step.
        if (sample.pictureMs >= 0) {
            if (lastTime >= 0) {
                moved += WrapFadeDifference(sample.pictureMs - lastTime);
            }
            lastTime = sample.pictureMs;
        }
    }
    return {longestHold,
            FormatPhrase("longest hold %.2f s; the picture moved on %.1f s in %.1f s", longestHold,
                         moved / 1000, pictures.back().at - pictures.front().at)};
}

bool IsShortHold(double hold) {
    return hold >= 0 && hold <= LongestHoldSeconds;
}

// The median offset in the seconds before `moment`; NAN when none was seen.
double MeasureBaseline(const Observations& seen, double moment) {
    std::vector<double> before;
    for (const SoundPiece& piece : seen.pieces) {
        const double offset = MeasureOffset(piece, seen.pictures);
        // The window takes in its start but not the moment itself. Pieces without an offset are
        // left out, since a NAN among the values would upset the ordering below.
        if (piece.at < moment && piece.at >= moment - BaselineSeconds && !std::isnan(offset)) {
            before.push_back(offset);
        }
    }
    if (before.empty()) {
        return NAN;
    }
    // The median keeps a few misplaced pieces from shifting the baseline. With an even count it is
    // the upper of the middle two: 12, 90, 13 and 14 give 14.
    std::nth_element(before.begin(), before.begin() + before.size() / 2, before.end());
    return before[before.size() / 2];
}

// Judges against the offset measured before the stop, not against zero, so a constant delay
// between grabbing and recording does not count as being out of step.
Verdict JudgeResume(const Observations& seen) {
    const double stop = RequireMark(seen.marks, "stop");
    const double resume = RequireMark(seen.marks, "resume");
    const double baseline = MeasureBaseline(seen, stop);
    if (std::isnan(baseline)) {
        return {false, "picture and sound were never seen together before the stop"};
    }
    // The first piece of the first run of pieces in step that lasts a second.
    double inStepFrom = -1, worst = 0, seenUntil = resume;
    // Pieces in step so far in the current run. Once it reaches SteadyPieces the loop skips the
    // rest, so `inStepFrom`, `worst` and `seenUntil` keep the values of that run.
    size_t run = 0;
    for (const SoundPiece& piece : seen.pieces) {
        // Quiet pieces are skipped without ending a run, as they can't be placed in the
        // soundtrack.
        if (piece.at < resume || !IsLoudPiece(piece) || run >= SteadyPieces) {
            continue;
        }
        seenUntil = piece.at;
        const double offset = MeasureOffset(piece, seen.pictures) - baseline;
        if (!std::isnan(offset) && std::fabs(offset) <= InStepMs) {
            // A new run forgets the worst offset of the one before it. With the resume at 100.0
            // and pieces in step at 100.5, 100.75, 101.0 and 101.25, the run is complete and the
            // figure is 0.5 s.
            if (run++ == 0) {
                inStepFrom = piece.at;
                worst = 0;
            }
            worst = std::max(worst, std::fabs(offset));
        } else if (FindPictureTime(seen.pictures, piece.at) >= 0) {
            // A piece that is off, or not placed, ends the run when the picture's time is known
            // there. Where the picture can't be told, the piece says nothing either way and the
            // run stands.
            run = 0;
        }
    }
    if (run < SteadyPieces) {
        return {false,
                FormatPhrase("not in step in the %.1f s after the resume", seenUntil - resume)};
    }
    const double after = inStepFrom - resume;
    return {after >= 0 && after <= InStepSeconds,
            FormatPhrase("in step %.2f s after the resume (offset %+.0f ms before the stop, then "
                         "within %.0f ms of it for a second)",
                         after, baseline, worst)};
}

// The first placed piece from the mark on decides. Loudness needs no test here, since
// PlaceRecording matches loud pieces alone.
Verdict JudgeSoundBack(const Observations& seen) {
    const double back = RequireMark(seen.marks, "back");
    for (const SoundPiece& piece : seen.pieces) {
        if (piece.at >= back && piece.matched) {
            const double after = std::max(piece.at - back, 0.0);
            return {after <= SoundBackSeconds,
                    FormatPhrase("soundtrack heard %.2f s after the server came back", after)};
        }
    }
    return {false, FormatPhrase("no soundtrack heard in the %.1f s after the server came back",
                                seen.end - back)};
}

// A piece's placement is its soundtrack frame less its recording frame, so it stays the same while
// the sound runs on unbroken. Any break changes it. Loud pieces that were not placed are reported
// but do not fail the verdict.
Verdict JudgeGaps(const FaultWatch& fault, const Observations& seen) {
    int32_t gaps = 0, unplaced = 0;
    const SoundPiece* last = nullptr;
    double first = -1;
    for (const SoundPiece& piece : seen.pieces) {
        if (!IsLoudPiece(piece)) {
            continue;
        }
        if (!piece.matched) {
            ++unplaced;
            continue;
        }
        if (first < 0) {
            first = piece.at;
        }
        if (last != nullptr) {
            // When the soundtrack starts over, the placement drops by its whole length. The
            // remainder takes such laps out: with a track of 1000 frames, a change of -1000 gives
            // 0 and one of -900 gives 100.
            const double shift =
                std::remainder(piece.placement - last->placement, seen.trackFrames);
            gaps += std::fabs(shift) > GapFrames;
        }
        // Moves on after a gap too, so one lasting jump counts once and not again for the pieces
        // that follow.
        last = &piece;
    }
    if (last == nullptr) {
        return {false, std::string(fault.context) + "the soundtrack was never heard"};
    }
    return {gaps == 0, fault.context + FormatPhrase("%d gaps in %.0f s of sound, %d loud pieces "
                                                    "not placed",
                                                    gaps, last->at - first, unplaced)};
}

// Picture and sound through a fault that should not touch them: every
// quarter second after it is heard, is the soundtrack, and keeps the offset
// that the pictures had before it.
Verdict JudgeSteady(const FaultWatch& fault, const Observations& seen) {
    // Stricter than JudgeResume: one bad piece after the fault fails it, and quiet pieces count as
    // bad.
    const double moment = RequireMark(seen.marks, "fault");
    const double baseline = MeasureBaseline(seen, moment);
    if (std::isnan(baseline)) {
        return {false, FormatPhrase("picture and sound were never seen together before %s",
                                    fault.context)};
    }
    int32_t pieces = 0, silent = 0, foreign = 0, off = 0;
    double worst = 0, firstOut = -1, lastSeen = moment;
    for (const SoundPiece& piece : seen.pieces) {
        if (piece.at < moment) {
            continue;
        }
        ++pieces;
        lastSeen = piece.at;
        const double offset = MeasureOffset(piece, seen.pictures) - baseline;
        // A placed piece whose picture can't be told has a NAN offset and is not held against the
        // demo.
        const bool out = !IsLoudPiece(piece) || !piece.matched ||
                         (!std::isnan(offset) && std::fabs(offset) > InStepMs);
        // The three counts do not overlap: quiet, loud but not placed, and placed but off.
        silent += !IsLoudPiece(piece);
        foreign += IsLoudPiece(piece) && !piece.matched;
        off += piece.matched && !std::isnan(offset) && std::fabs(offset) > InStepMs;
        if (!std::isnan(offset)) {
            worst = std::max(worst, std::fabs(offset));
        }
        if (out && firstOut < 0) {
            firstOut = piece.at - moment;
        }
    }
    // Without this, a recording that stopped at the fault would pass for lack of any bad piece.
    if (static_cast<size_t>(pieces) < SteadyPieces) {
        return {false, FormatPhrase("too little was heard after %s", fault.context)};
    }
    if (firstOut < 0) {
        return {true, FormatPhrase("in step for %.1f s after %s (offset %+.0f ms before, then "
                                   "within %.0f ms of it)",
                                   lastSeen - moment, fault.context, baseline, worst)};
    }
    return {false, FormatPhrase(
                       "out of step %.2f s after %s: of %d quarter seconds, %d silent, %d not "
                       "the soundtrack, %d more than %.0f ms off the %+.0f ms before",
                       firstOut, fault.context, pieces, silent, foreign, off, InStepMs, baseline)};
}

// The CPU seconds used by the moment `at`, from the sample nearest it.
double CpuSecondsAt(const std::vector<CpuSample>& cpu, double at) {
    // `cpu` must not be empty, or the result is the end iterator; JudgeHidden checks that first.
    // Of two samples equally near, the earlier in the list is taken.
    const auto nearest = std::min_element(
        cpu.begin(), cpu.end(),
        [at](const auto& a, const auto& b) { return std::fabs(a.at - at) < std::fabs(b.at - at); });
    return nearest->seconds;
}

// The share of one core used between two marks, in percent.
double MeasureCpuPercent(const Observations& seen, const char* from, const char* to) {
    // The marks must lie apart, as their distance is the divisor. From 2.0 CPU seconds at 10 s to
    // 3.0 at 20 s, the result is 10 %.
    const double begin = RequireMark(seen.marks, from);
    const double end = RequireMark(seen.marks, to);
    return (CpuSecondsAt(seen.cpu, end) - CpuSecondsAt(seen.cpu, begin)) / (end - begin) *
           PercentPerShare;
}

// The window hidden and shown again: hidden, it takes a small share of the
// CPU it takes shown; shown again, the picture moves.
Verdict JudgeHidden(const Observations& seen) {
    if (seen.cpu.empty()) {
        return {false, "the demo's CPU time could not be read"};
    }
    const double shown = MeasureCpuPercent(seen, "shown", "hide");
    const double hidden = MeasureCpuPercent(seen, "hidden", "show");
    // With no CPU use measured while shown there is nothing to compare with, so the share becomes
    // 1 and misses the goal.
    const double share = shown > 0 ? hidden / shown : 1;
    // Taken over all the pictures given, with no cut at a mark, so they have to come from a time
    // when the window is shown.
    const Movement movement = MeasureMovement(seen.pictures);
    return {share <= HiddenCpuShare && IsShortHold(movement.longestHold),
            FormatPhrase("CPU %.1f %% hidden, %.1f %% shown: %.3f of it; shown again, %s", hidden,
                         shown, share, movement.phrase.c_str())};
}

// Judged by the spread, so memory that grows and shrinks back still counts. From a first reading
// of 50000 kB, with a low of 49900 and a high of 50300, the change is 0.8 %.
Verdict JudgeMemory(const Observations& seen) {
    if (seen.memory.empty()) {
        return {false, "the demo's memory could not be read"};
    }
    const ProcessUse& first = seen.memory.front().use;
    const ProcessUse& last = seen.memory.back().use;
    int64_t low = first.rssKb, high = first.rssKb;
    for (const MemorySample& sample : seen.memory) {
        low = std::min(low, sample.use.rssKb);
        high = std::max(high, sample.use.rssKb);
    }
    const double change = static_cast<double>(high - low) * PercentPerShare / first.rssKb;
    return {
        change <= MemoryChangePercent,
        FormatPhrase("RSS %lld kB at the start, %lld kB at the end, %lld to %lld kB over %zu "
                     "samples, %+.2f %%; threads %d to %d, files %d to %d",
                     static_cast<long long>(first.rssKb), static_cast<long long>(last.rssKb),
                     static_cast<long long>(low), static_cast<long long>(high), seen.memory.size(),
                     static_cast<double>(last.rssKb - first.rssKb) * PercentPerShare / first.rssKb,
                     first.threads, last.threads, first.files, last.files)};
}

// How an ending went, as a phrase: when the window went (if it was
// watched) and when and how the process ended.
std::string DescribeEnding(const Ending& ending) {
    // Negative times stand for things that did not happen: no window time to tell, or a process
    // still running when the wait was over.
    std::string phrase;
    if (ending.windowGone >= 0) {
        phrase = FormatPhrase("window gone in %.2f s, ", ending.windowGone);
    }
    if (ending.ended < 0) {
        return phrase + FormatPhrase("still running after %.0f s", ending.waited);
    }
    return phrase + FormatPhrase("ended in %.2f s with status %d", ending.ended, ending.status);
}

}  // namespace

// Positive when the picture is ahead of the sound. NAN when the piece was not placed or the
// picture's time is unknown; comparisons with NAN are false, so callers test for it explicitly.
double MeasureOffset(const SoundPiece& piece, const std::vector<PictureSample>& pictures) {
    const double pictureMs = FindPictureTime(pictures, piece.at);
    if (!piece.matched || pictureMs < 0) {
        return NAN;
    }
    // The soundtrack may span several laps of the picture's cycle while the picture's time stays
    // within one, so the plain difference can be whole laps out.
    return WrapFadeDifference(pictureMs - piece.trackMs);
}

// The result points into the constant table: it stays valid for the whole run and is not to be
// freed. An unknown name gives null.
const FaultWatch* FindFaultWatch(const std::string& name) {
    for (const FaultWatch& fault : FaultWatches) {
        if (name == fault.name) {
            return &fault;
        }
    }
    return nullptr;
}

// These three must agree with what the judges read. A figure missing here would be judged on
// observations that nobody was told to collect. Hidden needs both pictures and process; SoundBack
// and Gaps work from the sound alone.
bool NeedsPictures(Figure figure) {
    return figure == Figure::Moving || figure == Figure::Resume || figure == Figure::Steady ||
           figure == Figure::Hidden;
}

bool NeedsSound(Figure figure) {
    return figure == Figure::Resume || figure == Figure::SoundBack || figure == Figure::Gaps ||
           figure == Figure::Steady;
}

bool NeedsProcess(Figure figure) {
    return figure == Figure::Hidden || figure == Figure::Memory;
}

// The switch has no default, so the compiler can warn when a Figure has no case; the return after
// it serves values outside the enumeration.
Verdict JudgeWatch(const FaultWatch& fault, const Observations& seen) {
    switch (fault.figure) {
        case Figure::Moving: {
            const Movement movement = MeasureMovement(seen.pictures);
            return {IsShortHold(movement.longestHold), fault.context + movement.phrase};
        }
        case Figure::Resume:
            return JudgeResume(seen);
        case Figure::SoundBack:
            return JudgeSoundBack(seen);
        case Figure::Gaps:
            return JudgeGaps(fault, seen);
        case Figure::Steady:
            return JudgeSteady(fault, seen);
        case Figure::Hidden:
            return JudgeHidden(seen);
        case Figure::Memory:
            return JudgeMemory(seen);
    }
    return {false, "no such figure"};
}

Verdict JudgeSoundHung(const std::vector<Ending>& endings) {
    // An empty list would otherwise pass, since `survived` starts out true.
    if (endings.empty()) {
        return {false, "the demo was never ended"};
    }
    bool survived = true;
    std::string phrase;
    for (const Ending& ending : endings) {
        // All the ways of ending must meet the goal. When the window went is told in the phrase
        // but not judged.
        survived = survived && ending.ended >= 0 && ending.ended <= ShutdownSeconds;
        phrase += (phrase.empty() ? "" : ", ") + ending.way + ": " + DescribeEnding(ending);
    }
    return {survived, phrase};
}

// Survival here means a clean exit: one line on stderr, starting with the demo's prefix, and the
// expected status. The time it took is reported without a limit.
Verdict JudgeXServerKilled(const Ending& ending, const std::vector<std::string>& errorLines) {
    // The size is tested first, so front() is not called on an empty list. Searching backwards
    // from position 0 matches at the start of the line alone.
    const bool own = errorLines.size() == 1 && errorLines.front().rfind(DemoLinePrefix, 0) == 0;
    const std::string what = ending.ended < 0
                                 ? FormatPhrase("still running after %.0f s", ending.waited)
                                 : FormatPhrase("status %d in %.2f s", ending.status, ending.ended);
    return {own && ending.ended >= 0 && ending.status == LostDisplayStatus,
            FormatPhrase("%s, %zu line(s) on stderr: %s", what.c_str(), errorLines.size(),
                         errorLines.empty() ? "nothing" : errorLines.front().c_str())};
}

// For a frame of 640x480 on a screen of 1920x1080, the scales are 3 and 2.25; the smaller gives
// 1440x1080 at 240,0, with bars left and right.
Verdict JudgeScreenChange(const Layout& lit, int32_t screenWidth, int32_t screenHeight) {
    // The frame scaled to fit the screen, kept in proportion, in the middle.
    const double scale =
        std::min(double(screenWidth) / ScreenWidth, double(screenHeight) / ScreenHeight);
    const auto width = static_cast<int32_t>(std::lround(ScreenWidth * scale));
    const auto height = static_cast<int32_t>(std::lround(ScreenHeight * scale));
    const int32_t x = (screenWidth - width) / 2, y = (screenHeight - height) / 2;
    const bool placed = std::abs(lit.x - x) <= LayoutTolerance &&
                        std::abs(lit.y - y) <= LayoutTolerance &&
                        std::abs(lit.width - width) <= LayoutTolerance &&
                        std::abs(lit.height - height) <= LayoutTolerance;
    // The screen size seen must equal the one asked for, so a picture well placed on a screen that
    // did not change still fails.
    return {placed && lit.screenWidth == screenWidth && lit.screenHeight == screenHeight,
            FormatPhrase("picture at %d,%d %dx%d on %dx%d", lit.x, lit.y, lit.width, lit.height,
                         lit.screenWidth, lit.screenHeight)};
}

// Gives a line such as "memory: survived (...)", with the judge's phrase in the parentheses.
std::string FormatVerdict(const std::string& fault, const Verdict& verdict) {
    return fault + (verdict.survived ? ": survived (" : ": failed (") + verdict.phrase + ")";
}
