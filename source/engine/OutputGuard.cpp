/*
 * Zeroes NaN and infinite samples in a first pass, then, with the guard on, either clips the
 * stretch or runs a peak limiter over it sample by sample. Only limiterGain carries over from one
 * call to the next, so the caller must pass the same variable for successive stretches of one
 * stream.
 */
#include "OutputGuard.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace hoven
{
namespace
{
    constexpr std::uint32_t exponentMask = 0x7f800000u;
}

void applyOutputGuard (juce::AudioBuffer<float>& buffer,
                       int numSamples,
                       bool guardOn,
                       OutputGuardMode mode,
                       float& limiterGain,
                       float limiterRelease) noexcept
{
    numSamples = std::min (numSamples, buffer.getNumSamples());

    if (numSamples <= 0 || buffer.getNumChannels() <= 0)
        return;

    // Channels past the second are left untouched. For a mono buffer channels[1] stays null, which
    // the limiter loop tests for.
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    float* channels[2] {};

    for (int c = 0; c < numChannels; ++c)
    {
        // Writing through the pointer marks the buffer as not clear.
        channels[c] = buffer.getWritePointer (c);

        // On the exponent bits, which vectorises: all ones is NaN or infinity.
        for (int i = 0; i < numSamples; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, channels[c] + i, sizeof (bits));
            bits = (bits & exponentMask) == exponentMask ? 0u : bits;
            std::memcpy (channels[c] + i, &bits, sizeof (bits));
        }
    }

    if (! guardOn)
    {
        // With the guard off the limiter forgets its reduction, so it starts from unity when it is
        // next used.
        limiterGain = 1.0f;
        return;
    }

    if (mode == OutputGuardMode::clip)
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::clip (channels[c], channels[c], -1.0f, 1.0f, numSamples);

        return;
    }

    float* left = channels[0];
    float* right = channels[1];
    float gain = limiterGain;

    for (int i = 0; i < numSamples; ++i)
    {
        const float p = right != nullptr ? std::max (std::abs (left[i]), std::abs (right[i]))
                                         : std::abs (left[i]);
        // A peak of 2 asks for a gain of 0.5. Recovery closes a fixed share of the gap per sample:
        // from 0.5 towards 1 with a limiterRelease of 0.9, the next gain is 0.55.
        const float target = p > 1.0f ? 1.0f / p : 1.0f;

        // Instant attack, so a sample that needs reduction is reduced in that same sample.
        gain = gain > target ? target : target + (gain - target) * limiterRelease;

        left[i] *= gain;

        if (right != nullptr)
            right[i] *= gain;
    }

    limiterGain = gain;
}
} // namespace hoven
