// The demo's pictures: seven backgrounds and ten sprites with their alpha
// pictures, drawn procedurally and written as JPEG files.
#pragma once

#include <filesystem>

// Writes DIR/images/f1.jpg..f7.jpg, 1.jpg..10.jpg and 1a.jpg..10a.jpg, the
// same bytes on every run. On failure prints one line and returns false.
bool MakePictures(const std::filesystem::path& dir);
