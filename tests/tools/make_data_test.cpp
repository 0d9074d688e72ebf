// The generator's handling of files it can't write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "assets/data_set.h"
#include "support/run_program.h"

namespace {

// A folder in a file's place stops the run at that file, with one line
// naming it and the reason, status 1, and no temporary file left behind.
TEST(MakeData, NamesTheFileItCannotWriteAndLeavesNoPartOfIt) {
    for (const char* name :
         {ModelFileName, MotionFileName, BackgroundFileNames[3], SpriteFileNames[9].alpha}) {
        SCOPED_TRACE(name);
        const std::string out = MakeTempFolder("make-data-unwritable");
        std::filesystem::create_directories(out + "/" + name);
        const ProgramResult run = RunProgram({PLIV_MAKE_DATA, out});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "pliv-make-data: can't write \"" + out + "/" + name + "\": Is a directory\n");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        }
        std::filesystem::remove_all(out);
    }
}

}  // namespace
