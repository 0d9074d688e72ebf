// Runs a built program, as a user would, and collects its output and status.
#include "support/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Starts a program in a child process with its output sent to files, waits for it and reads the
// files back. Files rather than pipes mean that a program with much output never blocks on a
// reader. StartProgram returns at once and leaves the waiting to its caller; RunProgram does both.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t StartProgram(const std::vector<std::string>& argv,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::string& workDir, const std::string& outPath,
                   const std::string& errPath) {
    const pid_t child = fork();
    if (child != 0) {
        return child;
    }
    // Opened before the change of folder, so relative output paths count from the parent's folder.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    for (const auto& [name, value] : environment) {
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
        // _exit skips the exit handlers and stdio buffers that the child copied from the test
        // process.
        _exit(126);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // Returns only on failure, which then shows as status 127, as in a shell.
    execvp(args[0], args.data());
    _exit(127);
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir) {
    const std::string scratch = MakeTempFolder("run");
    const std::string outPath = scratch + "/out", errPath = scratch + "/err";
    const pid_t child = StartProgram(argv, {}, workDir, outPath, errPath);
    int status = 0;
    waitpid(child, &status, 0);
    ProgramResult result;
    // A program ended by a signal has no exit status and gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFileBytes(outPath);
    result.err = ReadFileBytes(errPath);
    std::filesystem::remove_all(scratch);
    return result;
}
