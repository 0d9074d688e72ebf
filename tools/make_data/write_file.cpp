// Writing a generator file whole, through a temporary name.
#include "make_data/write_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Each step runs only while `written` holds, so the first failure skips the rest and keeps its own
// reason. The folder of `path` must already exist.
bool WriteWholeFile(const std::filesystem::path& path, const void* bytes, size_t size) {
    const std::string temporary = path.string() + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    bool written = file != nullptr;
    // The first failure's reason, before cleaning up can change errno.
    int reason = written ? 0 : errno;
    // Items of one byte make the count comparable with `size`; a `size` of 0 passes and leaves an
    // empty file.
    if (written && std::fwrite(bytes, 1, size, file) != size) {
        written = false;
        reason = errno;
    }
    // Closing flushes what is still buffered, so a full disk may show only here. `written` is
    // tested last so that the file is closed even after a failed write.
    if (file != nullptr && std::fclose(file) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        reason = errno;
    }
    if (!written) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "pliv-make-data: can't write \"%s\": %s\n", path.c_str(),
                     std::strerror(reason));
    }
    return written;
}
