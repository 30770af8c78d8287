#include "support/TestHelpers.h"

#include <gtest/gtest.h>

// The child-process helper is what the probe and peer tests stand on: a child that ends must give
// its output and exit code, and one that hangs must be cut off at the deadline, not at the test
// runner's own limit.
TEST (RunProcess, GivesOutputAndExitCodeAndCutsOffAHungChild)
{
    const auto ended = test::runProcess ({ "/bin/sh", "-c", "echo said; exit 3" }, 10000);
    EXPECT_EQ (ended.exitCode, 3);
    EXPECT_TRUE (ended.output.contains ("said")) << ended.output;

    const auto started = juce::Time::getMillisecondCounter();
    const auto hung = test::runProcess ({ "/bin/sleep", "60" }, 500);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 30000u) << "cut off long before the child would end";
    EXPECT_TRUE (hung.output.contains ("(timed out)")) << hung.output;
    EXPECT_EQ (hung.exitCode, -1);
}
