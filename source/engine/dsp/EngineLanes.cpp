/*
 * Probes the processor and the environment once and keeps the answer in a static, so each kernel's
 * choice of form stays fixed.
 */
#include "engine/dsp/EngineLanes.h"

#include <cstdlib>
#include <cstring>

namespace engine
{
    const LaneSupport& laneSupport() noexcept
    {
        static const LaneSupport support = []
        {
            LaneSupport s;
#if ENGINE_X86_LANES
            __builtin_cpu_init();
            s.processorHasAvx2 = __builtin_cpu_supports ("avx2") != 0;
#endif
            const char* forced = std::getenv ("SOLVANE_ENGINE_SCALAR");
            // Just the exact text 1 forces scalar; unset, empty or 0 does not.
            s.scalarForced = forced != nullptr && std::strcmp (forced, "1") == 0;
            return s;
        }();
        return support;
    }
}
