#pragma once

#include "shell/Pathfinder.h"
#include "shell/VeltLogger.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

/** An application object of the test's own class on folders of its own; shut down and deleted
    after the test. */
template <typename Application>
struct ApplicationFixture : ::testing::Test
{
    test::ScopedTestFolder root;
    test::ScopedFolderOverrides overrides { root.get() };
    std::unique_ptr<Application> app = std::make_unique<Application>();

    void TearDown() override
    {
        if (app != nullptr)
            app->shutdown();
        app.reset();
    }

    /** The debug log so far, buffered lines included. */
    juce::String logText()
    {
        VeltLogger::flushNow();
        return Pathfinder::getDebugLogFile().loadFileAsString();
    }
};
