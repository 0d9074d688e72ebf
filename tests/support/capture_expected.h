// What the capture tool should write, computed in the test's own process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compositing/frame_store.h"
#include "platform/platform.h"
#include "support/run_program.h"

// The demo's own frame routine, run in this process on the generated data.
std::vector<PackedPixel> ComposeExpected(uint32_t frameTime, LocalTime timeOfDay);

// The names in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& folder);

// Runs pliv-capture on the generated data with the given arguments.
ProgramResult Capture(std::vector<std::string> args);
