#pragma once

#include "engine/dsp/EngineLanes.h"

#include <gtest/gtest.h>

#include <string>

namespace test
{
    /** The kernel forms a test holds to each other, as the kernels' widestLanes names them: 256
        the AVX2 lanes, 0 the scalar form. */
    inline constexpr int laneWidths[] = { 256, 0 };

    inline std::string laneWidthName (const ::testing::TestParamInfo<int>& info)
    {
        return info.param == 256 ? "avx2" : "scalar";
    }

    /**
        A test run once for each kernel form. The AVX2 run is reported skipped, with the reason,
        where this process does not take AVX2 lanes: a kernel asked for lanes it cannot have
        falls back to its scalar form, which must not pass for the lanes having run.
    */
    class LaneWidthTest : public ::testing::TestWithParam<int>
    {
    protected:
        void SetUp() override
        {
            if (GetParam() == 256 && ! engine::avx2Lanes())
                GTEST_SKIP() << "256-bit lanes not run: " << (engine::laneSupport().processorHasAvx2
                                                                  ? "SOLVANE_ENGINE_SCALAR=1 forces the scalar form"
                                                                  : "this processor has no AVX2");
        }
    };
}

/** Runs the fixture's TEST_Ps once per kernel form, named .../avx2 and .../scalar. */
#define ENGINE_LANE_WIDTHS(fixture) \
    INSTANTIATE_TEST_SUITE_P (LaneWidths, fixture, ::testing::ValuesIn (test::laneWidths), test::laneWidthName)
