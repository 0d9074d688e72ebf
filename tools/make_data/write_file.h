// Writing one of the generator's files whole: under a temporary name first,
// renamed into place only when every byte is down, so that no half-written
// file is ever left where the demo looks.
#pragma once

#include <cstddef>
#include <filesystem>

// Writes `size` bytes to `path`. A failure prints one line naming the file
// and the reason, removes the temporary file and returns false.
bool WriteWholeFile(const std::filesystem::path& path, const void* bytes, size_t size);
