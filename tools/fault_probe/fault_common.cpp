// What every part of the fault probe uses: its clock, the suite's marks and
// the endings it passes between the probe's runs.
#include <time.h>

#include <fstream>
#include <sstream>

#include "fault_probe/fault_probe.h"
#include "platform/platform.h"

// Reads the wall clock and the small text files, one record a line, that carry marks and endings
// between runs. Marks lines that don't parse are passed over, while a bad line among the endings
// ends the run. An ending is printed with four fields but read with five, since its status is
// added in between.
double ReadWallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

Marks ReadMarks(const std::string& path) {
    Marks marks;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        double at = 0;
        if (fields >> name >> at) {
            // A name that comes twice keeps its last time.
            marks[name] = at;
        }
    }
    return marks;
}

std::string FormatEnding(const Ending& ending) {
    std::ostringstream line;
    line << ending.way << ' ' << ending.windowGone << ' ' << ending.ended << ' ' << ending.waited;
    return line.str();
}

std::vector<Ending> ReadEndings(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        ExitFatally(1, "%s: can't read the endings in \"%s\"", ProgramName, path.c_str());
    }
    std::vector<Ending> endings;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Ending ending{};
        // An empty line or one without the status fails here; text after the fifth field is
        // ignored.
        if (!(fields >> ending.way >> ending.windowGone >> ending.ended >> ending.waited >>
              ending.status)) {
            ExitFatally(1, "%s: \"%s\": not an ending: %s", ProgramName, path.c_str(),
                        line.c_str());
        }
        endings.push_back(ending);
    }
    return endings;
}
