// The program's icons: a moment of the demo, composed from the data set,
// cropped square and scaled to the sizes desktops ask for.
#pragma once

#include <filesystem>

// Composes the frame from the data set in `dataDir` and writes
// ICONDIR/NxN/apps/pliv.png for each icon size, the same bytes on every run.
// On failure prints one line and returns false.
bool MakeIcons(const std::filesystem::path& dataDir, const std::filesystem::path& iconDir);
