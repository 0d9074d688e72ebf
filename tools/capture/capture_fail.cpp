// Ending a failed capture: one line, no half-written files, one exit status.
#include "capture_fail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/platform.h"

namespace {

// Two PNG workers, the video, the sound file, with room to spare.
constexpr int PartialSlots = 8;

std::mutex PartialLock;
std::string PartialFiles[PartialSlots];

// The file a symbolic link names, so that the file is replaced and the link
// kept; any other path as it is.
std::string FollowLink(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) {
        return path;
    }
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    return error ? path : target.string();
}

}  // namespace

void FailCapture(int status, const std::string& message) {
    // One line however many threads fail at once (two PNG workers on a full
    // disk): the first speaks and ends the process, the others wait here
    // until it is gone. A platform whose exit throws lets the next one in.
    static std::mutex Speaking;
    const std::lock_guard<std::mutex> speaking(Speaking);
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

void RegisterPartialFile(const std::string& partial, const std::string& path) {
    if (partial == path) {
        return;  // written in place: not ours to remove
    }
    std::lock_guard<std::mutex> hold(PartialLock);
    for (std::string& slot : PartialFiles) {
        if (slot.empty()) {
            slot = partial;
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
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return path;
    }
    return FollowLink(path) + ".partial";
}

void PublishFile(const std::string& partial, const std::string& path) {
    if (partial == path) {
        return;
    }
    if (std::rename(partial.c_str(), FollowLink(path).c_str()) != 0) {
        FailWrite(path, errno);
    }
    ForgetPartialFile(partial);
}
