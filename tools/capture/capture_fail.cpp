// Ending a failed capture: one line, no half-written files, one exit status.
#include "capture_fail.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace {

// Two PNG workers, the video, the sound file, with room to spare.
constexpr int PartialSlots = 8;

std::mutex PartialLock;
std::string PartialFiles[PartialSlots];

}  // namespace

void FailCapture(int status, const std::string& message) {
    // The programs' one fatal path; its exit comes back to EndFailedCapture
    // through the capture's system platform, or to the caller's platform in
    // the fuzz targets and tests.
    ExitFatally(status, "%s: %s", ProgramName, message.c_str());
}

void EndFailedCapture(int status) {
    // Held to the end: a second failing thread waits here until the process is gone.
    PartialLock.lock();
    for (std::string& path : PartialFiles) {
        if (!path.empty()) {
            unlink(path.c_str());
        }
    }
    std::fflush(stderr);
    // Other threads may still be encoding: skip the static destructors they use.
    std::_Exit(status);
}

void FailWrite(const std::string& path, int error) {
    FailCapture(CaptureFailed, "can't write \"" + path + "\": " + std::strerror(error));
}

void RegisterPartialFile(const std::string& path) {
    std::lock_guard<std::mutex> hold(PartialLock);
    for (std::string& slot : PartialFiles) {
        if (slot.empty()) {
            slot = path;
            return;
        }
    }
    std::abort();  // more files in flight than the capture ever opens
}

void ForgetPartialFile(const std::string& path) {
    std::lock_guard<std::mutex> hold(PartialLock);
    for (std::string& slot : PartialFiles) {
        if (slot == path) {
            slot.clear();
            return;
        }
    }
}

std::string PartialName(const std::string& path) {
    return path + ".partial";
}

void PublishFile(const std::string& partial, const std::string& path) {
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        FailWrite(path, errno);
    }
    ForgetPartialFile(partial);
}
