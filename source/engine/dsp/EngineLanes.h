#pragma once

#include <utility>

/**
    The two forms every engine kernel is built in, and which one this process runs.

    - Scalar: the plain C++ form, built for any x86-64 (or any other) processor. It is the
      kernel's reference: every vector form is held to it, bit for bit.
    - AVX2: 256-bit lanes, for processors that have AVX2. A kernel gets them either written by
      hand (intrinsics inside [[gnu::target ("avx2")]] functions, each beside its scalar form) or
      from the compiler: an ENGINE_KERNEL body run through runKernel is built twice, once as it
      stands and once for AVX2, from the same source.

    The choice is made once per process, on first use: AVX2 when the processor has it, unless
    the environment sets SOLVANE_ENGINE_SCALAR=1, which forces the scalar form everywhere. Both
    forms compute the same integers, so the output never depends on the choice; only the speed
    does. Tests run every form on the machine that runs them, or report it skipped.
*/
namespace engine
{
    /** What this process found: the processor's AVX2 and the environment's SOLVANE_ENGINE_SCALAR. */
    struct LaneSupport
    {
        bool processorHasAvx2 = false;
        bool scalarForced = false;

        constexpr bool avx2() const noexcept     { return processorHasAvx2 && ! scalarForced; }
    };

    /** Asked once, on the first call; every later call returns the same answer. */
    const LaneSupport& laneSupport() noexcept;

    /** True when the kernels take their AVX2 forms. */
    inline bool avx2Lanes() noexcept
    {
        static const bool on = laneSupport().avx2();
        return on;
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  /** Built with the AVX2 forms. */
  #define ENGINE_X86_LANES 1
#endif

/** A kernel body that runKernel builds twice: plain, and for AVX2 (which the compiler vectorises
    into 256-bit lanes). Integer code gives the same results in both. */
#define ENGINE_KERNEL [[gnu::always_inline]] inline

namespace engine
{
#if ENGINE_X86_LANES
    template <auto kernel, typename... Args>
    [[gnu::target ("avx2")]] decltype (auto) runKernelWithAvx2 (Args&&... args)
    {
        return kernel (std::forward<Args> (args)...);
    }
#endif

    /** Runs an ENGINE_KERNEL function in the form this process takes (see avx2Lanes). */
    template <auto kernel, typename... Args>
    decltype (auto) runKernel (Args&&... args)
    {
#if ENGINE_X86_LANES
        if (avx2Lanes())
            return runKernelWithAvx2<kernel> (std::forward<Args> (args)...);
#endif
        return kernel (std::forward<Args> (args)...);
    }
}
