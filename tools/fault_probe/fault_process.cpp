// What the fault probe reads of the demo's process from /proc: its CPU time,
// its memory, threads and files, and whether it ended.
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fault_probe/fault_probe.h"

namespace {

// Fields of /proc/PID/stat, counted from 1 as proc(5) counts them.
constexpr size_t StateField = 3;
constexpr size_t UserTimeField = 14;
constexpr size_t SystemTimeField = 15;

// The fields of /proc/PID/stat from the state on, the first at index 0;
// empty when the process is gone. The command's name, before them, is in
// parentheses and may hold spaces.
std::vector<std::string> ReadStatFields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return {};
    }
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) {
        fields.push_back(field);
    }
    return fields;
}

const std::string& StatField(const std::vector<std::string>& fields, size_t number) {
    static const std::string Missing = "0";
    const size_t index = number - StateField;
    return index < fields.size() ? fields[index] : Missing;
}

int32_t CountOpenFiles(pid_t pid) {
    DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (folder == nullptr) {
        return -1;
    }
    int32_t files = 0;
    while (const dirent* entry = readdir(folder)) {
        files += entry->d_name[0] != '.';
    }
    closedir(folder);
    return files;
}

}  // namespace

double ReadCpuSeconds(pid_t pid) {
    const std::vector<std::string> fields = ReadStatFields(pid);
    if (fields.empty()) {
        return -1;
    }
    const double ticks =
        std::stod(StatField(fields, UserTimeField)) + std::stod(StatField(fields, SystemTimeField));
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

ProcessUse ReadProcessUse(pid_t pid) {
    ProcessUse use{-1, -1, CountOpenFiles(pid)};
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string name;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        fields >> name;
        if (name == "VmRSS:") {
            fields >> use.rssKb;
        } else if (name == "Threads:") {
            fields >> use.threads;
        }
    }
    return use;
}

bool HasProcessEnded(pid_t pid) {
    const std::vector<std::string> fields = ReadStatFields(pid);
    return fields.empty() || StatField(fields, StateField) == "Z";
}
