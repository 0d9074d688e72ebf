// Runs the benchmarks repeatedly and reports each stage's median beside its
// companions', as ratios.
#include "floor_ratio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// An odd count makes the median one of the measured times rather than a mean of two.
constexpr int32_t DefaultRepetitions = 9;

// The stages' names, the suffixes of their companions, and the label of each.
struct Companion {
    const char* suffix;
    const char* label;
};
// The order here is the order in which companions are printed under their stage.
constexpr Companion Companions[] = {{"/floor", "floor"},
                                    {"/peer", "peer"},
                                    {"/sse2", "sse2 paths"},
                                    {"/portable", "portable"},
                                    {"/avx2", "avx2 paths"}};

// Tests for a known suffix at the end of the name, so "RenderFigure/sse2" is a companion and
// "RenderFigure" a stage. The strict size test keeps a name that is nothing but a suffix from
// matching.
bool IsCompanion(const std::string& name) {
    for (const Companion& companion : Companions) {
        const std::string suffix = companion.suffix;
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

// Per-iteration CPU times of every repetition, in nanoseconds.
struct Samples {
    std::vector<double> times;

    // Sorts a copy, leaving the samples in run order. Nine times give element 4; four give the
    // mean of elements 1 and 2. At least one time is required, which holds because the reporter
    // creates an entry only when adding a time to it.
    double Median() const {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    // The range of the repetitions, as a share of the median.
    double Spread() const {
        // With a median of 100 and times from 95 to 110, the spread is 0.15.
        const auto [low, high] = std::minmax_element(times.begin(), times.end());
        return (*high - *low) / Median();
    }
};

// Works in two phases: ReportRuns collects times while benchmarks run, and Finalize prints the
// ratios once all are in, since a stage and its companions finish at different moments.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Shows the medians only (each run of a benchmark that isn't repeated),
    // and keeps every repetition's CPU time for the ratios.
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                // The adjusted time is per iteration in the run's own unit, and the multiplier is
                // how many of those units make a second. 2 ms becomes 2 * 1e9 / 1e3 = 2,000,000
                // ns, so stages with different units stay comparable.
                const double perSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
                samples_[run.run_name.str()].times.push_back(run.GetAdjustedCPUTime() * 1e9 /
                                                             perSecond);
                if (run.repetitions <= 1) {
                    shown.push_back(run);
                }
            } else if (run.aggregate_name == "median") {
                shown.push_back(run);
            }
        }
        // A batch holding only the single repetitions of a repeated benchmark leaves nothing to
        // show.
        if (!shown.empty()) {
            ConsoleReporter::ReportRuns(shown);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nMedian CPU time of the repetitions; spread is their range over the median. "
            "Ratios are the stage's time over the other's.\n");
        for (const auto& [name, stage] : samples_) {
            if (IsCompanion(name)) {
                continue;
            }
            std::printf("%s: %.1f us (spread %.0f%%)\n", name.c_str(), stage.Median() / 1000,
                        stage.Spread() * 100);
            for (const Companion& companion : Companions) {
                // Companions are optional: a stage without, say, a peer simply gets no such line.
                const auto other = samples_.find(name + companion.suffix);
                if (other == samples_.end()) {
                    continue;
                }
                // Above 1 the stage is slower than its companion: 300 us over 200 us prints 1.50.
                std::printf("    %-11s %9.1f us (spread %3.0f%%)   stage / %s = %.2f\n",
                            companion.label, other->second.Median() / 1000,
                            other->second.Spread() * 100, companion.label,
                            stage.Median() / other->second.Median());
            }
        }
    }

private:
    // Keyed by the run name, which repetitions share, so their times gather in one entry. The
    // map's ordering also sorts the printed stages by name.
    std::map<std::string, Samples> samples_;
};

}  // namespace

// DoNotOptimize lets the destination escape, so that the copy isn't removed as a dead store.
void MoveBytes(void* destination, const void* source, size_t bytes) {
    std::memcpy(destination, source, bytes);
    benchmark::DoNotOptimize(destination);
}

void CopyFloorBytes(benchmark::State& state, size_t bytes) {
    // Allocated and filled before the loop, so only the copies are timed.
    std::vector<char> source(bytes, 1), destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    // Counts the copied bytes once, not once for the read and again for the write.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

int RunBenchmarksWithRatios(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    // Compares just the flag's 23 characters, so any value after it counts as given.
    const bool repetitionsGiven = std::any_of(arguments.begin(), arguments.end(), [](char* a) {
        return std::strncmp(a, "--benchmark_repetitions", 23) == 0;
    });
    // The argument list will point into this string, so it has to live until Initialize has parsed
    // the list.
    std::string repetitions = "--benchmark_repetitions=" + std::to_string(DefaultRepetitions);
    if (!repetitionsGiven) {
        // Goes in straight after the program name, which must therefore be present.
        arguments.insert(arguments.begin() + 1, repetitions.data());
    }
    int count = static_cast<int>(arguments.size());
    // Initialize removes the flags it recognises and lowers the count, so it gets the copied list
    // and leaves the caller's argv as it was.
    benchmark::Initialize(&count, arguments.data());
    std::printf("Vector level: %s\n", VectorLevelName(StartupVectorLevel()));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
