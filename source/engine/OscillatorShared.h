#pragma once

// What the oscillator's forms share: the one-sample form (OscillatorSample.cpp), the block form
// (OscillatorRun.cpp) and its four-lane loops (OscillatorLanes.cpp) read the same waves and warps through
// these, so each form's samples are the others' samples bit for bit. Included by the oscillator's own
// files only.

#include "Oscillator.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define QELTA_OSCILLATOR_SSE 1
 #if defined (__GNUC__)
  #define QELTA_LANES_INLINE inline __attribute__ ((always_inline))
  #define QELTA_LANES_LAMBDA_INLINE __attribute__ ((always_inline))
 #else
  #define QELTA_LANES_INLINE __forceinline
  #define QELTA_LANES_LAMBDA_INLINE
 #endif
#else
 #define QELTA_OSCILLATOR_SSE 0
#endif

// Eight-lane loops, for processors that have them, chosen at run time.
#if QELTA_OSCILLATOR_SSE && defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__)
 #include <immintrin.h>
 #define QELTA_EIGHT_LANES 1
#else
 #define QELTA_EIGHT_LANES 0
#endif

namespace hoven
{
namespace oscillatorShared
{
    constexpr float sqrtTwo = 1.41421356237309504880f;

    // Hard Sync corrects its wrap only where the B-spline kernel (two samples each side) fits the cycle.
    constexpr float syncCorrectionMaxIncrement = 0.25f;
    constexpr float slopeProbe = 1.0f / 2048.0f; // phase distance of the derivative estimate

    enum WarpMode : int
    {
        warpOff = 0,
        hardSync,
        windowSync,
        bend,
        knee,
        width,
        steps,
        numWarpModes
    };

    inline float finiteOr (float value, float fallback) noexcept
    {
        return std::isfinite (value) ? value : fallback;
    }

// The rest stays local to each file that includes it, so the inliner weighs these as functions whose
// copy disappears once every call is inlined (as it did when the forms shared one file).
namespace
{

    // floor (x); for the bounded phases of the sample loop it is an int conversion.
    float floorOf (float x) noexcept
    {
        if (std::abs (x) < 1073741824.0f)
        {
            int whole = (int) x;
            whole -= x < (float) whole ? 1 : 0;
            return (float) whole;
        }

        return std::floor (x);
    }

    float fractionalPart (float x) noexcept
    {
        return x - floorOf (x);
    }

    // The "Steps" phase with its two divisions given as factors (1 / steps, 1 / smoothing).
    float quantisedPhase (float phase, float steps, float inverseSteps, float smoothing, float inverseSmoothing,
                          float mix) noexcept
    {
        const float scaled = phase * steps;
        const float step = floorOf (scaled);
        float rise = 0.0f;

        if (smoothing > 0.0f)
        {
            const float t = (scaled - step - (1.0f - smoothing)) * inverseSmoothing;
            if (t >= 0.0f)
                rise = std::min (1.0f, t);
        }

        float result = phase + ((step + rise) * inverseSteps - phase) * mix;
        if (result >= 1.0f)
            result -= 1.0f;

        return result;
    }

    /** Cubic read of a voice's rows, blended as the bank blends a mip position. */
    struct RowReader
    {
        const float* row;
        const float* nextRow;
        float blend;

        float operator() (float phase) const noexcept
        {
            const auto at = detail::cyclePoint (phase);
            return blend > 0.0f ? detail::catmullRomBlend (row, nextRow, blend, at) : detail::catmullRom (row, at);
        }
    };

    // 0.5 - 0.5 cos (2 pi u), the sync window, read from the bank's sine (accurate to about 1e-7).
    float raisedCosine (const float* sineRow, float u) noexcept
    {
        constexpr float unitSine = 1.0f / 0.35355339f;
        return 0.5f - 0.5f * unitSine * readTableCubic (sineRow, u + 0.25f);
    }
} // namespace
} // namespace oscillatorShared

/** A warp with the divisions of its phase map turned into factors, once per sample. */
struct WarpShape : WarpSettings
{
    float lowScale = 1.0f;
    float highScale = 1.0f;

    // "Steps": the whole step count, the share of the next count, and their reciprocals.
    float stepCount = 1.0f, stepsShare = 0.0f, inverseSteps = 1.0f, inverseNextSteps = 0.5f, inverseSmoothing = 0.0f;

    WarpShape() noexcept : WarpShape (WarpSettings {}) {}

    explicit WarpShape (const WarpSettings& w) noexcept
        : WarpSettings (w)
    {
        switch (mode)
        {
            case oscillatorShared::windowSync: lowScale = 0.5f / pivot; highScale = 0.5f / (1.0f - pivot); break;
            case oscillatorShared::bend:       lowScale = 1.0f / pivot; highScale = 1.0f / (1.0f - pivot); break;
            case oscillatorShared::knee:       lowScale = 0.5f / main;  highScale = 0.5f / (1.0f - main); break;
            case oscillatorShared::width:      lowScale = 1.0f / (1.0f - main); break;

            case oscillatorShared::steps:
            {
                // The step count is bounded in float before it becomes a whole number.
                const float count = std::clamp (oscillatorShared::finiteOr (main, 1.0f), 1.0f, 128.0f);
                stepCount = (float) (int) count;
                stepsShare = count - stepCount;
                inverseSteps = 1.0f / stepCount;
                inverseNextSteps = 1.0f / (stepCount + 1.0f);
                inverseSmoothing = pivot > 0.0f ? 1.0f / pivot : 0.0f;
                break;
            }

            default:                           break;
        }
    }
};

namespace oscillatorShared
{
namespace
{
    template <int mode, typename Table>
    float warpedRead (const WarpShape& w, float phase, float offset, const float* sineRow, const Table& table) noexcept
    {
        if constexpr (mode == hardSync)
        {
            return table (fractionalPart (phase * w.main) + offset);
        }
        else if constexpr (mode == windowSync)
        {
            const float u = phase < w.pivot ? phase * w.lowScale : 0.5f + (phase - w.pivot) * w.highScale;
            return table (fractionalPart (phase * w.main) + offset) * raisedCosine (sineRow, u);
        }
        else if constexpr (mode == bend)
        {
            const float warped = phase < w.pivot
                                     ? w.pivot * std::pow (phase * w.lowScale, w.main)
                                     : 1.0f - (1.0f - w.pivot) * std::pow ((1.0f - phase) * w.highScale, w.main);
            return table (warped + offset);
        }
        else if constexpr (mode == knee)
        {
            const float warped = phase < w.main ? phase * w.lowScale : 0.5f + (phase - w.main) * w.highScale;
            return table (warped + offset);
        }
        else if constexpr (mode == width)
        {
            return table ((phase < 1.0f - w.main ? phase * w.lowScale : 0.0f) + offset);
        }
        else if constexpr (mode == steps)
        {
            const float v = table (quantisedPhase (phase, w.stepCount, w.inverseSteps, w.pivot, w.inverseSmoothing, w.mix) + offset);

            if (w.stepsShare > 0.0f)
                return v + (table (quantisedPhase (phase, w.stepCount + 1.0f, w.inverseNextSteps, w.pivot, w.inverseSmoothing, w.mix)
                                   + offset)
                            - v)
                           * w.stepsShare;

            return v;
        }
        else
        {
            return table (phase + offset);
        }
    }

    template <typename Table>
    float warpedRead (const WarpShape& w, float phase, float offset, const float* sineRow, const Table& table) noexcept
    {
        switch (w.mode)
        {
            case hardSync:   return warpedRead<hardSync> (w, phase, offset, sineRow, table);
            case windowSync: return warpedRead<windowSync> (w, phase, offset, sineRow, table);
            case bend:       return warpedRead<bend> (w, phase, offset, sineRow, table);
            case knee:       return warpedRead<knee> (w, phase, offset, sineRow, table);
            case width:      return warpedRead<width> (w, phase, offset, sineRow, table);
            case steps:      return warpedRead<steps> (w, phase, offset, sineRow, table);
            default:         return warpedRead<warpOff> (w, phase, offset, sineRow, table);
        }
    }

    /** What the Hard Sync wrap correction reads of a voice's table at a sync ratio: the size of the
        step at the wrap and the slope change before its scaling by ratio and increment. */
    struct SyncTerms
    {
        float jumpSize;
        float slopeDifference;
    };

    template <typename Table>
    SyncTerms syncTermsFor (float ratio, const Table& table) noexcept
    {
        const float left = ratio - std::floor (ratio);
        return { table (0.0f) - table (left),
                 table (slopeProbe) - table (-slopeProbe) - (table (left + slopeProbe) - table (left - slopeProbe)) };
    }

    /** The correction of a sample within two samples of the wrap (the caller has checked that it is). */
    [[maybe_unused]] float syncCorrectionWith (const SyncTerms& terms, float ratio, float phase, float increment) noexcept
    {
        const float sinceWrap = phase / increment;
        const float toWrap = (1.0f - phase) / increment;
        const float slopeChange = terms.slopeDifference * 1024.0f * ratio * increment;

        float correction = 0.0f;

        if (sinceWrap < 2.0f)
            correction += blampResidual (sinceWrap) * slopeChange + blepResidual (sinceWrap) * terms.jumpSize;

        if (toWrap < 2.0f)
            correction += blampResidual (-toWrap) * slopeChange + blepResidual (-toWrap) * terms.jumpSize;

        return correction;
    }

    bool syncCorrectionApplies (float phase, float increment) noexcept
    {
        if (! (increment > 0.0f && increment <= syncCorrectionMaxIncrement))
            return false;

        // Compared as products first: most samples are far from the wrap and need no division.
        const float nearWrap = 2.0f * increment;
        return phase < nearWrap || 1.0f - phase < nearWrap;
    }

    /** The Hard Sync wrap's band-limited step and ramp correction, within two samples of the wrap. */
    template <typename Table>
    float syncCorrection (const WarpSettings& w, float phase, float increment, const Table& table) noexcept
    {
        if (! syncCorrectionApplies (phase, increment))
            return 0.0f;

        return syncCorrectionWith (syncTermsFor (w.main, table), w.main, phase, increment);
    }

    /** A voice's products of one run, lane-major: sample i of lane k at [i * 4 + k]. */
    constexpr int laneCount = 4;

    /** One unison voice's sample, as the stack renders it one voice at a time. */
    template <int mode>
    float stackSample (int wave, const WarpShape& shape, float phase, float phaseModulation, float increment, float mix,
                       const float* sineRow, const RowReader& table) noexcept
    {
        if constexpr (mode == warpOff)
        {
            float y = mix < 1.0f ? subOscSample (wave, phase, increment) : 0.0f;

            if (mix > 0.0f)
                y += (table (phase + phaseModulation) - y) * mix;

            return y;
        }
        else
        {
            float y = warpedRead<mode> (shape, phase, phaseModulation, sineRow, table);

            if constexpr (mode == hardSync)
                y += syncCorrection (shape, phase, increment, table);

            return y;
        }
    }

#if QELTA_OSCILLATOR_SSE
    /** Adds four samples of every lane's products into the sums, lane after lane, as voice after voice. */
    QELTA_LANES_INLINE void addLanes (__m128 s0, __m128 s1, __m128 s2, __m128 s3, int lanes, float* sum) noexcept
    {
        _MM_TRANSPOSE4_PS (s0, s1, s2, s3);
        __m128 total = _mm_add_ps (_mm_load_ps (sum), s0);
        if (lanes > 1) total = _mm_add_ps (total, s1);
        if (lanes > 2) total = _mm_add_ps (total, s2);
        if (lanes > 3) total = _mm_add_ps (total, s3);
        _mm_store_ps (sum, total);
    }
#endif
} // namespace
} // namespace oscillatorShared
} // namespace hoven
