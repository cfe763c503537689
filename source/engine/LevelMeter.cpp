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

    publish();
}

void LevelMeter::publish() noexcept
{
    peakLeft.store (peakState[0], std::memory_order_relaxed);
    peakRight.store (peakState[1], std::memory_order_relaxed);
    rmsLeft.store (std::sqrt (meanSquare[0]), std::memory_order_relaxed);
    rmsRight.store (std::sqrt (meanSquare[1]), std::memory_order_relaxed);

    const float d = std::sqrt (power[0] * power[1]);
    correlation.store (d > correlationFloor ? std::clamp (crossProduct / d, -1.0f, 1.0f) : 0.0f,
                       std::memory_order_relaxed);
}

void LevelMeter::processPair (LevelMeter& first, const float* firstLeft, const float* firstRight,
                              LevelMeter& second, const float* secondLeft, const float* secondRight,
                              int numSamples) noexcept
{
   #if defined (__SSE2__) || defined (_M_X64)
    if (firstLeft == nullptr || secondLeft == nullptr || numSamples <= 0)
   #endif
    {
        first.process (firstLeft, firstRight, numSamples);
        second.process (secondLeft, secondRight, numSamples);
        return;
    }

   #if defined (__SSE2__) || defined (_M_X64)
    // Lanes: first left, first right, second left, second right. The two meters' recurrences are
    // independent, so one pass lets their latency chains overlap; each lane still does exactly the scalar
    // arithmetic. The cross terms sit in lanes 0 and 2 of their own vector (lanes 1 and 3 repeat them).
    const float* firstRightOrLeft = firstRight != nullptr ? firstRight : firstLeft;
    const float* secondRightOrLeft = secondRight != nullptr ? secondRight : secondLeft;
    const float a1 = first.rmsCoefficient, a2 = second.rmsCoefficient;
    const __m128 keep = _mm_setr_ps (a1, a1, a2, a2);
    const __m128 take = _mm_setr_ps (1.0f - a1, 1.0f - a1, 1.0f - a2, 1.0f - a2);
    const __m128 decay = _mm_setr_ps (first.peakDecay, first.peakDecay, second.peakDecay, second.peakDecay);
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peaks = _mm_setr_ps (first.peakState[0], first.peakState[1], second.peakState[0], second.peakState[1]);
    __m128 squares = _mm_setr_ps (first.meanSquare[0], first.meanSquare[1], second.meanSquare[0], second.meanSquare[1]);
    __m128 crosses = _mm_setr_ps (first.crossProduct, first.crossProduct, second.crossProduct, second.crossProduct);

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128 one = _mm_unpacklo_ps (_mm_load_ss (firstLeft + i), _mm_load_ss (firstRightOrLeft + i));
        const __m128 two = _mm_unpacklo_ps (_mm_load_ss (secondLeft + i), _mm_load_ss (secondRightOrLeft + i));
        const __m128 x = _mm_movelh_ps (one, two);                         // l1 r1 l2 r2
        const __m128 swapped = _mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 3, 0, 1)); // r1 l1 r2 l2

        squares = _mm_add_ps (_mm_mul_ps (squares, keep), _mm_mul_ps (_mm_mul_ps (x, x), take));
        crosses = _mm_add_ps (_mm_mul_ps (crosses, keep), _mm_mul_ps (_mm_mul_ps (x, swapped), take));

        const __m128 level = _mm_and_ps (x, absMask);
        const __m128 rises = _mm_cmpgt_ps (level, peaks);
        peaks = _mm_or_ps (_mm_and_ps (rises, level), _mm_andnot_ps (rises, _mm_mul_ps (peaks, decay)));
    }

    alignas (16) float peakLanes[4], squareLanes[4], crossLanes[4];
    _mm_store_ps (peakLanes, peaks);
    _mm_store_ps (squareLanes, squares);
    _mm_store_ps (crossLanes, crosses);

    for (int m = 0; m < 2; ++m)
    {
        auto& meter = m == 0 ? first : second;
        meter.peakState[0] = peakLanes[2 * m];
        meter.peakState[1] = peakLanes[2 * m + 1];
        meter.meanSquare[0] = meter.power[0] = squareLanes[2 * m];
        meter.meanSquare[1] = meter.power[1] = squareLanes[2 * m + 1];
        meter.crossProduct = crossLanes[2 * m];
        meter.publish();
    }
   #endif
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
