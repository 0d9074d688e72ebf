// Benchmark of the generator's soundtrack, made whole as the generator makes it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "make_data/make_soundtrack.h"

namespace {

// The whole soundtrack: synthesis, effects, encoding and the decoded-peak
// check, as the data generator runs it. The goal is well under 10 s.
void MakeWholeSoundtrack(benchmark::State& state) {
    const char* base = std::getenv("TMPDIR");
    const std::filesystem::path file = std::filesystem::path(base ? base : "/tmp") /
                                       ("pliv-bench-" + std::to_string(getpid()) + ".ogg");
    for (auto _ : state) {
        if (!MakeSoundtrack(file)) {
            state.SkipWithError("the soundtrack could not be made");
            break;
        }
    }
    std::filesystem::remove(file);
}
BENCHMARK(MakeWholeSoundtrack)
    ->Name("MakeSoundtrack")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(1);

}  // namespace
