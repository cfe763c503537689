#include "LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
    constexpr double fallbackSampleRate = 48000.0;
    constexpr double rmsWindowSeconds = 0.3;
    constexpr double peakDecaySeconds = 0.4;
    constexpr float correlationFloor = 1.0e-9f;
}

void LevelMeter::prepare (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        sampleRate = fallbackSampleRate;

    rmsCoefficient = (float) std::exp (-1.0 / (sampleRate * rmsWindowSeconds));
    peakDecay = (float) std::exp (-1.0 / (sampleRate * peakDecaySeconds));

    for (int k = 0; k < 2; ++k)
        meanSquare[k] = peakState[k] = power[k] = 0.0f;

    crossProduct = 0.0f;

    for (auto* reading : { &peakLeft, &peakRight, &rmsLeft, &rmsRight, &correlation })
        reading->store (0.0f, std::memory_order_relaxed);
}

void LevelMeter::process (const float* left, const float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    const float a = rmsCoefficient;
    const float b = 1.0f - a;

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = right != nullptr ? right[i] : l;

        // No hold: any sample that does not exceed the held peak lets it decay one step.
        peakState[0] = std::abs (l) > peakState[0] ? std::abs (l) : peakState[0] * peakDecay;
        meanSquare[0] = meanSquare[0] * a + l * l * b;
        peakState[1] = std::abs (r) > peakState[1] ? std::abs (r) : peakState[1] * peakDecay;
        meanSquare[1] = meanSquare[1] * a + r * r * b;
        crossProduct = r * l * b + a * crossProduct;
        power[0] = a * power[0] + l * l * b;
        power[1] = a * power[1] + r * r * b;
    }

    peakLeft.store (peakState[0], std::memory_order_relaxed);
    peakRight.store (peakState[1], std::memory_order_relaxed);
    rmsLeft.store (std::sqrt (meanSquare[0]), std::memory_order_relaxed);
    rmsRight.store (std::sqrt (meanSquare[1]), std::memory_order_relaxed);

    const float d = std::sqrt (power[0] * power[1]);
    correlation.store (d > correlationFloor ? std::clamp (crossProduct / d, -1.0f, 1.0f) : 0.0f,
                       std::memory_order_relaxed);
}

float LevelMeter::peak (int channel) const noexcept
{
    return (channel == 0 ? peakLeft : peakRight).load (std::memory_order_relaxed);
}

float LevelMeter::rms (int channel) const noexcept
{
    return (channel == 0 ? rmsLeft : rmsRight).load (std::memory_order_relaxed);
}
} // namespace hoven
