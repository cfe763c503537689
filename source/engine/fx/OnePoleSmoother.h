#pragma once

#include <cmath>

namespace hoven
{
/** A per-sample one-pole glide towards a target.

    The first step after a restart lands on the target at once, so a stage that has just been reset
    takes its settings as they stand instead of sweeping in from zero.
*/
struct OnePoleSmoother
{
    float coefficient = 1.0f;
    float value = 0.0f;
    bool started = false;

    /** The coefficient of a time constant in seconds: 1 - e^(-1 / (seconds * sampleRate)). */
    static float coefficientFor (double seconds, double sampleRate) noexcept
    {
        return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
    }

    void setTimeConstant (double seconds, double sampleRate) noexcept
    {
        coefficient = coefficientFor (seconds, sampleRate);
    }

    float step (float target) noexcept
    {
        if (! started)
        {
            value = target;
            started = true;
        }

        value += (target - value) * coefficient;
        return value;
    }

    /** The next step jumps to its target. */
    void restart() noexcept { started = false; }
};
} // namespace hoven
