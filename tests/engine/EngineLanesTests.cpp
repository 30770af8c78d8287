// Which kernel forms this process runs: the processor's AVX2 read as the system reports it, and
// SOLVANE_ENGINE_SCALAR read once. The kernels' own tests (LaneWidthTest) run every form this
// process takes and report the others skipped.
#include "engine/dsp/EngineLanes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
    TEST (EngineLanes, ProcessorAvx2IsReadAsTheSystemReportsIt)
    {
        std::ifstream cpuinfo ("/proc/cpuinfo");
        bool found = false, avx2 = false;
        for (std::string line; ! found && std::getline (cpuinfo, line);)
        {
            if (line.rfind ("flags", 0) != 0)
                continue;
            found = true;
            std::istringstream words (line);
            for (std::string word; words >> word;)
                avx2 = avx2 || word == "avx2";
        }
        if (! found)
            GTEST_SKIP() << "the system lists no processor flags";

        EXPECT_EQ (engine::laneSupport().processorHasAvx2, avx2);
    }

    TEST (EngineLanes, TheEnvironmentForcesTheScalarFormAndIsReadOnce)
    {
        const char* value = std::getenv ("SOLVANE_ENGINE_SCALAR");
        const std::string before = value != nullptr ? value : "";
        const bool forced = before == "1";
        const auto& lanes = engine::laneSupport();

        EXPECT_EQ (lanes.scalarForced, forced);
        EXPECT_EQ (engine::avx2Lanes(), lanes.processorHasAvx2 && ! forced);

        // A later change of the environment changes nothing.
        ::setenv ("SOLVANE_ENGINE_SCALAR", forced ? "0" : "1", 1);
        EXPECT_EQ (engine::laneSupport().scalarForced, forced);
        EXPECT_EQ (engine::avx2Lanes(), lanes.processorHasAvx2 && ! forced);
        if (value != nullptr)
            ::setenv ("SOLVANE_ENGINE_SCALAR", before.c_str(), 1);
        else
            ::unsetenv ("SOLVANE_ENGINE_SCALAR");

        std::cout << "[ lanes    ] this process runs the scalar form"
                  << (engine::avx2Lanes() ? " and the AVX2 256-bit lanes"
                                          : (lanes.processorHasAvx2 ? " only: SOLVANE_ENGINE_SCALAR=1" : " only: no AVX2"))
                  << std::endl;
    }
}
