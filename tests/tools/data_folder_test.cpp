// Where the demo and pliv-capture find the data set: the working directory
// when it holds one, else ../share/pliv from the program's own folder, or
// the folder --data names; without one they say where they looked.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/capture_expected.h"
#include "support/run_program.h"

namespace {

// The installed folder as a program at `program` finds it.
std::string InstalledFolderOf(const std::string& program) {
    return (std::filesystem::canonical(program).parent_path() / ".." / "share" / "pliv")
        .lexically_normal()
        .string();
}

// Runs a program with no display to reach: one that opened the display
// before looking for its data would say so instead.
ProgramResult RunWithoutDisplay(const std::vector<std::string>& argv, const std::string& workDir) {
    const std::string scratch = MakeTempFolder("data-folder-run");
    const pid_t child =
        StartProgram(argv, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
                     workDir, scratch + "/out", scratch + "/err");
    int status = 0;
    waitpid(child, &status, 0);
    ProgramResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFileBytes(scratch + "/out");
    result.err = ReadFileBytes(scratch + "/err");
    std::filesystem::remove_all(scratch);
    return result;
}

// A copy of a built program at PREFIX/bin, with PREFIX/share/pliv leading
// to the generated data set: an installation under another prefix.
std::string InstallCopy(const std::string& prefix, const std::string& program) {
    std::filesystem::create_directories(prefix + "/bin");
    std::filesystem::create_directories(prefix + "/share");
    const std::string copy = prefix + "/bin/" + std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, copy);
    if (!std::filesystem::exists(prefix + "/share/pliv")) {
        std::filesystem::create_directory_symlink(PLIV_DATA_DIR, prefix + "/share/pliv");
    }
    return copy;
}

TEST(DataFolder, WithoutADataSetSaysWhereItLookedBeforeOpeningAnything) {
    const std::string empty = MakeTempFolder("data-folder-empty");
    const std::string out = MakeTempFolder("data-folder-out");
    const std::string demoLooked = "no data set in . or " + InstalledFolderOf(PLIV_DEMO) +
                                   " (images/ missing); use --data DIR\n";
    const std::string captureLooked = "no data set in . or " + InstalledFolderOf(PLIV_CAPTURE) +
                                      " (images/ missing); use --data DIR\n";
    struct Case {
        std::vector<std::string> argv;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{PLIV_DEMO}, 1, "pliv: " + demoLooked},
        {{PLIV_DEMO, "window", "startat(5000)"}, 1, "pliv: " + demoLooked},
        {{PLIV_DEMO, "--data", empty, "window"},
         1,
         "pliv: no data set in " + empty + " (images/ missing)\n"},
        {{PLIV_DEMO, "--data=" + empty},
         1,
         "pliv: no data set in " + empty + " (images/ missing)\n"},
        {{PLIV_DEMO, "window", "--data"}, 2, "pliv: --data needs a folder; see pliv --help\n"},
        {{PLIV_DEMO, "--data", ""}, 2, "pliv: --data needs a folder; see pliv --help\n"},
        {{PLIV_DEMO, "--data="}, 2, "pliv: --data needs a folder; see pliv --help\n"},
        {{PLIV_CAPTURE, "--frames", "2", "--output", out}, 1, "pliv-capture: " + captureLooked},
    };
    for (const Case& c : cases) {
        const ProgramResult run = RunWithoutDisplay(c.argv, empty);
        EXPECT_EQ(run.status, c.status) << c.argv.back();
        EXPECT_EQ(run.err, c.err) << c.argv.back();
        EXPECT_EQ(ListFolder(out), std::vector<std::string>{}) << "nothing written";
    }
}

// pliv-capture renders the same frame from the data in its working
// directory and from the data installed beside it; a working directory that
// holds images/ is read first, also where an installed data set exists.
TEST(DataFolder, CaptureFindsTheWorkingDirectoryOrTheInstalledDataSet) {
    const std::string reference = MakeTempFolder("data-folder-reference");
    ASSERT_EQ(Capture({"--start", "9000", "--output", reference}).status, 0);
    const std::string expected = ReadFileBytes(reference + "/000000.png");
    ASSERT_FALSE(expected.empty());

    const std::string prefix = MakeTempFolder("data-folder-prefix");
    const std::string installed = InstallCopy(prefix, PLIV_CAPTURE);
    const std::string empty = MakeTempFolder("data-folder-cwd");
    const std::string picturesOnly = MakeTempFolder("data-folder-pictures-only");
    std::filesystem::create_directory(picturesOnly + "/images");
    struct Case {
        std::string program;
        std::string workDir;
    };
    for (const Case& c : {Case{PLIV_CAPTURE, PLIV_DATA_DIR}, Case{installed, empty}}) {
        const std::string out = MakeTempFolder("data-folder-frame");
        const ProgramResult run =
            RunProgram({c.program, "--start", "9000", "--output", out}, c.workDir);
        EXPECT_EQ(run.status, 0) << c.program << " in " << c.workDir << ": " << run.err;
        EXPECT_EQ(ReadFileBytes(out + "/000000.png"), expected) << c.program << " in " << c.workDir;
    }
    const ProgramResult run =
        RunProgram({installed, "--output", MakeTempFolder("data-folder-none")}, picturesOnly);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "can't open \"pierna8.3d\" for reading: No such file or directory\n");
}

// The demo installed under another prefix finds its data from an empty
// working directory: it gets as far as the display, which this run lacks.
TEST(DataFolder, DemoFindsTheDataSetInstalledBesideIt) {
    const std::string installed = InstallCopy(MakeTempFolder("data-folder-demo-prefix"), PLIV_DEMO);
    const ProgramResult run =
        RunWithoutDisplay({installed}, MakeTempFolder("data-folder-demo-cwd"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pliv: no display available\n");
}

}  // namespace
