#include "floor_ratio.h"

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv);
}
