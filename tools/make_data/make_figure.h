// The figure's data: a leg of shaded surface points and a walk cycle.
#pragma once

#include <filesystem>

// Writes "pierna8.3d" and "motion.ani" into `dir` after checking, with the
// demo's own figure code, that every pose at every turn stays inside the
// frame. Returns false, with a line on stderr, when it can't.
bool MakeFigure(const std::filesystem::path& dir);
