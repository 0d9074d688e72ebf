// The one fatal path: its line, the shutdown it was given, then the exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fake_platform.h"

namespace {

// Checks that a fatal exit writes its line, runs the registered shutdown at most once and then
// leaves through the platform. The shutdown functions append to the shared call log, the
// platform's exit arrives as a FakeExit exception, and ExitStatusOf turns that into a status. The
// cases compare status, stderr and log, so the order of shutdown and exit is checked too.
void ShutDownOnce() {
    FakeCallLog().push_back("shutdown");
}

// A shutdown that fails in turn must not run itself again.
void FailWhileShuttingDown() {
    FakeCallLog().push_back("failing shutdown");
    // This nested call throws out of the shutdown, so status 7 is never reached: the log ends in
    // ExitProcess 3 and stderr holds both lines.
    ExitFatally(3, "pliv: the shutdown failed too");
}

int ExitStatusOf(void (*run)()) {
    try {
        run();
    } catch (const FakeExit& exit) {
        return exit.status;
    }
    // Reached only when run returns without exiting; -1 matches none of the expected 7, 3 or 1.
    return -1;
}

TEST(ExitFatally, WritesTheLineThenShutsDownThenExitsThroughThePlatform) {
    const struct {
        const char* what;
        void (*shutdown)();
        std::vector<std::string> calls;
        std::string err;
    } cases[] = {
        {"nothing to shut down", nullptr, {"ExitProcess 7"}, "pliv: lost 12 of \"x\"\n"},
        {"a shutdown", ShutDownOnce, {"shutdown", "ExitProcess 7"}, "pliv: lost 12 of \"x\"\n"},
        {"a shutdown that fails",
         FailWhileShuttingDown,
         {"failing shutdown", "ExitProcess 3"},
         "pliv: lost 12 of \"x\"\npliv: the shutdown failed too\n"},
    };
    for (const auto& c : cases) {
        FakePlatform fake;
        SetFatalShutdown(c.shutdown);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ExitStatusOf([] { ExitFatally(7, "pliv: lost %d of \"%s\"", 12, "x"); }),
                  c.calls.back() == "ExitProcess 7" ? 7 : 3)
            << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
        EXPECT_EQ(FakeCallLog(), c.calls) << c.what;
        // Used once: a later failure shuts nothing down again.
        FakeCallLog().clear();
        EXPECT_EQ(ExitStatusOf([] { ExitFatally(1, "again"); }), 1);
        EXPECT_EQ(FakeCallLog(), std::vector<std::string>{"ExitProcess 1"}) << c.what;
    }
}

TEST(ExitFatally, WithoutAPlatformExitsThroughTheCLibrary) {
    // The exit ends a child process, so the test runner survives it.
    EXPECT_EXIT(ExitFatally(4, "pliv: %s", "alone"), testing::ExitedWithCode(4),
                testing::Eq("pliv: alone\n"));
}

}  // namespace
