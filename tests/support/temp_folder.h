// Fresh scratch folders for the tests' files.
#pragma once

#include <string>

// An empty folder under $TMPDIR (or /tmp) named for this process and `name`;
// whatever an earlier run left there is removed first.
std::string MakeTempFolder(const std::string& name);
