// The demo's soundtrack, "quarva.ogg": an original tune played by the
// generator's synthesiser and encoded as Ogg Vorbis.
#pragma once

#include <filesystem>

// Writes the soundtrack to `file`, the same bytes on every run. False with
// a message when it can't be encoded or written.
bool MakeSoundtrack(const std::filesystem::path& file);
