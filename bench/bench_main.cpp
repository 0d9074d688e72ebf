// The benchmarks' entry point: every stage reported with its ratios.
#include "floor_ratio.h"

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv);
}
