// Finding the data set for the demo and the capture tool.
#include "driver/data_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "assets/data_set.h"
#include "platform/platform.h"

namespace {

constexpr char DataOption[] = "--data";
constexpr int MisusedStatus = 2;

[[noreturn]] void FailFolderMissing() {
    ExitFatally(MisusedStatus, "%s: --data needs a folder; see %s --help", ProgramName,
                ProgramName);
}

// Takes the error_code overload, so a path that is missing or can't be examined counts as no data
// set instead of throwing. Only the folder's presence is checked, not its contents.
bool HoldsDataSet(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder / ImageFolderName, error);
}

// Where a package installs the data set, found from the running program's
// path; empty when that can't be read.
std::string FindInstalledDataFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) {
        return "";
    }
    // Worked on the text alone: /opt/demo/bin/run gives /opt/demo/bin/../share/pliv, then
    // /opt/demo/share/pliv. Whether that folder exists is left to the caller.
    return (program.parent_path() / ".." / "share" / "pliv").lexically_normal().string();
}

}  // namespace

std::string ChooseDataFolder(const char* given, std::string* problem) {
    // A folder given is final: when it fails, the other places are not tried, so a mistyped path
    // can't silently run on other data.
    if (given != nullptr) {
        if (HoldsDataSet(given)) {
            return given;
        }
        *problem = std::string("no data set in ") + given + " (images/ missing)";
        return "";
    }
    if (HoldsDataSet(".")) {
        return ".";
    }
    const std::string installed = FindInstalledDataFolder();
    if (!installed.empty() && HoldsDataSet(installed)) {
        return installed;
    }
    *problem = "no data set in ." + (installed.empty() ? "" : " or " + installed) +
               " (images/ missing); use --data DIR";
    return "";
}

int EnterDataFolder(int argc, char** argv) {
    const char* given = nullptr;
    const size_t optionLength = std::strlen(DataOption);
    // Arguments are closed up in place from index 1, leaving the program's name. `kept` never
    // passes `i`, so no argument is overwritten before it is read.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, DataOption) == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                FailFolderMissing();
            }
            // Steps over the folder so that it isn't kept as an argument. When the option is
            // repeated, the last one wins.
            given = argv[++i];
        } else if (std::strncmp(argument, DataOption, optionLength) == 0 &&
                   argument[optionLength] == '=') {
            // The '=' test keeps longer names out: "--database" matches the first six characters
            // but has 'b' next, so it stays in `argv`.
            given = argument + optionLength + 1;
            if (*given == '\0') {
                FailFolderMissing();
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argv[kept] = nullptr;
    std::string problem;
    const std::string folder = ChooseDataFolder(given, &problem);
    if (folder.empty()) {
        ExitFatally(1, "%s: %s", ProgramName, problem.c_str());
    }
    // From here on, relative paths resolve against the data folder, including those among the
    // arguments kept.
    if (folder != "." && chdir(folder.c_str()) != 0) {
        ExitFatally(1, "%s: can't enter \"%s\": %s", ProgramName, folder.c_str(),
                    std::strerror(errno));
    }
    return kept;
}
