// The demo's information options, answered before any display or sound is
// touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

using testing::MatchesRegex;
using testing::StartsWith;

TEST(DemoOptions, HelpAndVersionAnswerOnStdoutWithStatusZero) {
    const struct {
        std::vector<std::string> arguments;
        testing::Matcher<std::string> out;
    } cases[] = {
        {{"--help"}, StartsWith("usage: pliv [startat(MS)] [window] [--data DIR]\n")},
        {{"window", "startat(5000)", "--help"}, StartsWith("usage: pliv ")},
        {{"--version"}, MatchesRegex("pliv [0-9]+\\.[0-9]+\\.[0-9]+\n")},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {PLIV_DEMO};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // Run where there is no data: nothing is loaded.
        const ProgramResult run = RunProgram(argv, MakeTempFolder("demo-options"));
        EXPECT_EQ(run.status, 0) << c.arguments.back();
        EXPECT_THAT(run.out, c.out) << c.arguments.back();
        EXPECT_EQ(run.err, "") << c.arguments.back();
    }
}

}  // namespace
