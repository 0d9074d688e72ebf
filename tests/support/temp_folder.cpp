// Fresh scratch folders for the tests' files.
#include "support/temp_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

// Puts the process id in the path so that test processes running side by side keep apart; asking
// for the same name twice in one process empties the first folder.
std::string MakeTempFolder(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    const std::filesystem::path folder = std::filesystem::path(base ? base : "/tmp") /
                                         ("pliv-test-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}
