// Runs a built program as a user would and collects what it printed.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir = "");

// The whole file, or nothing when it can't be read.
std::string ReadFileBytes(const std::string& path);

// A fresh empty folder under the test's temporary directory.
std::string MakeTempFolder(const std::string& name);
