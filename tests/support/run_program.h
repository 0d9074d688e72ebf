// Runs a built program as a user would and collects what it printed.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

struct ProgramResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Starts a program with the given environment changes (an empty value
// unsets), in `workDir` when it is given, its output going to files.
pid_t StartProgram(const std::vector<std::string>& argv,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::string& workDir, const std::string& outPath,
                   const std::string& errPath);

// Runs a program to its end.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir = "");

// The whole file, or nothing when it can't be read.
std::string ReadFileBytes(const std::string& path);
