#include "LevelMeter.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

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

    // The states live in registers for the whole block and the peak's choice is a select, not a branch:
    // the meters run on every sample of the audio thread, twice, and a loop that stores its states (the
    // input might alias them) and branches on the signal costs as much as a small effect stage.
    const float a = rmsCoefficient;
    const float b = 1.0f - a;
    const float* rightOrLeft = right != nullptr ? right : left;

   #if defined (__SSE2__) || defined (_M_X64)
    // Lanes: left, right, and the cross term beside the two mean squares. Each lane does exactly the
    // scalar arithmetic (a · m + (x · y) · b), so the readings match the per-sample definition bit for bit.
    const __m128 decay = _mm_set1_ps (peakDecay);
    const __m128 keep = _mm_set1_ps (a);
    const __m128 take = _mm_set1_ps (b);
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peaks = _mm_setr_ps (peakState[0], peakState[1], 0.0f, 0.0f);
    __m128 squares = _mm_setr_ps (meanSquare[0], meanSquare[1], crossProduct, 0.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128 lr = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (rightOrLeft + i)); // l r 0 0
        const __m128 x = _mm_shuffle_ps (lr, lr, _MM_SHUFFLE (2, 1, 1, 0));                       // l r r 0
        const __m128 y = _mm_shuffle_ps (lr, lr, _MM_SHUFFLE (2, 0, 1, 0));                       // l r l 0
        squares = _mm_add_ps (_mm_mul_ps (squares, keep), _mm_mul_ps (_mm_mul_ps (x, y), take));

        // No hold: any sample that does not exceed the held peak lets it decay one step.
        const __m128 level = _mm_and_ps (lr, absMask);
        const __m128 rises = _mm_cmpgt_ps (level, peaks);
        peaks = _mm_or_ps (_mm_and_ps (rises, level), _mm_andnot_ps (rises, _mm_mul_ps (peaks, decay)));
    }

    alignas (16) float peakLanes[4], squareLanes[4];
    _mm_store_ps (peakLanes, peaks);
    _mm_store_ps (squareLanes, squares);
    peakState[0] = peakLanes[0];
    peakState[1] = peakLanes[1];
    meanSquare[0] = squareLanes[0];
    meanSquare[1] = squareLanes[1];
    crossProduct = squareLanes[2];
   #else
    float peakL = peakState[0], peakR = peakState[1];
    float squareL = meanSquare[0], squareR = meanSquare[1], cross = crossProduct;

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = rightOrLeft[i];
        const float decayedL = peakL * peakDecay;
        const float decayedR = peakR * peakDecay;
        peakL = std::abs (l) > peakL ? std::abs (l) : decayedL;
        peakR = std::abs (r) > peakR ? std::abs (r) : decayedR;
        squareL = squareL * a + l * l * b;
        squareR = squareR * a + r * r * b;
        cross = cross * a + r * l * b;
    }

    peakState[0] = peakL;
    peakState[1] = peakR;
    meanSquare[0] = squareL;
    meanSquare[1] = squareR;
    crossProduct = cross;
   #endif

    // The correlation's mean squares follow the same recurrence from the same start as the RMS ones.
    power[0] = meanSquare[0];
    power[1] = meanSquare[1];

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
