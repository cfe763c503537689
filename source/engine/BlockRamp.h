#pragma once

// Hot sample loops are built twice where the loader can choose at start-up: with the three-operand
// (VEX) forms of the same 128-bit instructions, and plain. Both do the same float arithmetic; no fused
// multiply-add is enabled, so neither rounds differently.
// ThreadSanitizer instruments the clones' resolvers, which the loader runs before the sanitizer has
// started, so that build keeps the plain form only.
#if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__) && ! defined (__SANITIZE_THREAD__)
 #define QELTA_VECTOR_CLONES __attribute__ ((target_clones ("avx", "default")))
#else
 #define QELTA_VECTOR_CLONES
#endif

namespace hoven
{
/** Samples in one control block: every block-rate setting reaches the sample loop over this many steps. */
inline constexpr int controlBlockSize = 32;

/** A linear ramp that spans one control block.

    Control values change once per block; the ramp walks from the old value to the new one in exactly
    one block so a knob move never steps audibly. A jump (a voice's first block) lands at once, so
    nothing fades in from whatever the previous note left behind.
*/
struct BlockRamp
{
    float value = 0.0f;
    float step = 0.0f;
    float target = 0.0f;
    int stepsLeft = 0;

    void setTarget (float newTarget, bool jump) noexcept
    {
        target = newTarget;

        if (jump || newTarget == value)
        {
            value = newTarget;
            step = 0.0f;
            stepsLeft = 0;
            return;
        }

        step = (newTarget - value) / (float) controlBlockSize;
        stepsLeft = controlBlockSize;
    }

    /** Advances one sample; the last step lands exactly on the target, free of accumulated rounding. */
    float next() noexcept
    {
        if (stepsLeft > 0)
        {
            --stepsLeft;
            value = stepsLeft == 0 ? target : value + step;
        }

        return value;
    }
};
} // namespace hoven
