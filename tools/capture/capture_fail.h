// The capture tool's one way out on failure, and the partial files it cleans up.
#pragma once

#include <string>

// Exit status of a capture that could not read or write what it needed.
constexpr int CaptureFailed = 1;
// Exit status of a command line that the tool does not understand.
constexpr int CaptureMisused = 2;

// Prints the program's name and the message as one line through ExitFatally,
// which ends the process through the active platform; the capture's platform
// removes every partial file still registered. Safe to call from any of the
// capture's threads.
[[noreturn]] void FailCapture(int status, const std::string& message);
// The same without a line, for failures that the demo's code has reported.
[[noreturn]] void EndFailedCapture(int status);

// The line for a write that failed, naming the file and errno's reason.
[[noreturn]] void FailWrite(const std::string& path, int error);

// A file being written under its temporary name `partial` on its way to
// `path`, removed if the capture fails. Nothing is registered for a file
// written in place.
void RegisterPartialFile(const std::string& partial, const std::string& path);
void ForgetPartialFile(const std::string& path);

// The name a file is written under until it is complete: a temporary name
// beside the file (beside the file a symbolic link names), or the path itself
// when it exists and is not a regular file, such as /dev/null or a pipe,
// which a rename would replace.
std::string PartialName(const std::string& path);

// Renames a finished partial file to its final name (through a symbolic link
// to the file it names), or fails naming the file.
void PublishFile(const std::string& partial, const std::string& path);
