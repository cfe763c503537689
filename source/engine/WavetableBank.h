#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace hoven
{
/** Which two mip rows a unison voice reads and how far it has moved towards the second. */
struct MipPosition
{
    int row = 0;        // 0..66
    int nextRow = 0;    // min (row + 1, 66)
    float blend = 0.0f; // share of nextRow, 0..1
};

/** The band-limited single-cycle waves every oscillator reads.

    Five waves (Sine, Triangle, Saw, Square, Pulse, in the order of the wave choice) at 67 levels of
    harmonic content, so that a voice at any pitch finds a row whose top harmonic stays below 0.47 of
    the sample rate. Built once per process on first use and read-only afterwards: all engines on all
    threads share it without locks.

    Each row stores 2048 samples with guard points (element 0 repeats the last sample, the two after
    the cycle repeat the first two), so a cubic read of any sample finds its four neighbours without
    wrap arithmetic.
*/
class WavetableBank
{
public:
    static constexpr int numWaves = 5;
    static constexpr int rowsPerWave = 67;
    static constexpr int numRows = numWaves * rowsPerWave;
    static constexpr int cycleLength = 2048;
    static constexpr int rowLength = cycleLength + 3;

    /** The shared bank; the first caller builds it (others arriving meanwhile wait for it). */
    static const WavetableBank& instance();

    /** Cubic read of a wave at a phase in cycles (any value wraps), crossfaded towards the next mip row.
        Wave 0 always reads the pure sine; indices outside 0..4 read the Saw.
    */
    float read (int wave, MipPosition mip, float phase) const noexcept;

    /** Sample 0 of a row (its element 1), for readTableCubic. Out-of-range arguments read the Saw/row 0. */
    const float* rowSamples (int wave, int mipRow) const noexcept;

    ~WavetableBank();
    WavetableBank (const WavetableBank&) = delete;
    WavetableBank& operator= (const WavetableBank&) = delete;

private:
    WavetableBank();
    void build();
    static void addHarmonic (double* accumulator, int wave, int harmonic, double weight,
                             const double* sineTable, const double* cosineTable) noexcept;
    void writeRow (int wave, int mipRow, const double* accumulator) noexcept;

    float* data = nullptr; // numRows * rowLength floats, 32-byte aligned
};

namespace detail
{
    /** Where a phase falls in a stored cycle: the sample before it and the fraction beyond. */
    struct CyclePoint
    {
        int index;
        float fraction;
    };

    inline CyclePoint cyclePoint (float phase) noexcept
    {
        constexpr float size = (float) WavetableBank::cycleLength;

        // Scaling by the power-of-two cycle length is exact, so flooring the scaled phase finds the
        // same sample as wrapping the phase first. Within +-2^30 the floor is an int conversion.
        const float scaled = phase * size;

        if (std::abs (scaled) < 1073741824.0f)
        {
            int whole = (int) scaled;
            whole -= scaled < (float) whole ? 1 : 0;
            return { whole & (WavetableBank::cycleLength - 1), scaled - (float) whole };
        }

        // Huge phases still wrap; a NaN or infinite one has no place in the cycle and reads sample 0.
        float p = (phase - std::floor (phase)) * size;
        if (! (p >= 0.0f && p < size))
            p = 0.0f;

        const int whole = (int) p;
        return { whole & (WavetableBank::cycleLength - 1), p - (float) whole };
    }

    inline float catmullRom (float ym1, float y0, float y1, float y2, float t) noexcept
    {
        return ((ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2 + (1.5f * (y0 - y1) + 0.5f * (y2 - ym1)) * t) * t
                + 0.5f * (y1 - ym1))
                   * t
               + y0;
    }


#if defined(__SSE2__) || defined(_M_X64)
    // The four Catmull-Rom weights of a fraction t, lowest neighbour first.
    inline __m128 catmullRomWeights (float t) noexcept
    {
        const __m128 t1 = _mm_set1_ps (t);
        const __m128 t2 = _mm_mul_ps (t1, t1);
        const __m128 t3 = _mm_mul_ps (t2, t1);
        const __m128 c3 = _mm_setr_ps (-0.5f, 1.5f, -1.5f, 0.5f);
        const __m128 c2 = _mm_setr_ps (1.0f, -2.5f, 2.0f, -0.5f);
        const __m128 c1 = _mm_setr_ps (-0.5f, 0.0f, 0.5f, 0.0f);
        const __m128 c0 = _mm_setr_ps (0.0f, 1.0f, 0.0f, 0.0f);
        return _mm_add_ps (_mm_add_ps (_mm_mul_ps (c3, t3), _mm_mul_ps (c2, t2)), _mm_add_ps (_mm_mul_ps (c1, t1), c0));
    }

    inline float horizontalSum (__m128 v) noexcept
    {
        const __m128 pairs = _mm_add_ps (v, _mm_movehl_ps (v, v));
        return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
    }
#endif

    /** The cubic read of a row crossfaded towards another. The interpolation is linear in the
        samples, so blending the four neighbours first gives the blend of the two reads for the cost
        of one.
    */
    inline float catmullRomBlend (const float* rowStart, const float* nextRowStart, float blend, CyclePoint at) noexcept
    {
        const float* a = rowStart + at.index - 1;
        const float* b = nextRowStart + at.index - 1;

#if defined(__SSE2__) || defined(_M_X64)
        const __m128 ya = _mm_loadu_ps (a);
        const __m128 yb = _mm_loadu_ps (b);
        const __m128 y = _mm_add_ps (ya, _mm_mul_ps (_mm_sub_ps (yb, ya), _mm_set1_ps (blend)));
        return horizontalSum (_mm_mul_ps (y, catmullRomWeights (at.fraction)));
#else
        return catmullRom (a[0] + (b[0] - a[0]) * blend, a[1] + (b[1] - a[1]) * blend,
                           a[2] + (b[2] - a[2]) * blend, a[3] + (b[3] - a[3]) * blend, at.fraction);
#endif
    }

    inline float catmullRom (const float* rowStart, CyclePoint at) noexcept
    {
        const float* y = rowStart + at.index - 1;

#if defined(__SSE2__) || defined(_M_X64)
        return horizontalSum (_mm_mul_ps (_mm_loadu_ps (y), catmullRomWeights (at.fraction)));
#else
        return catmullRom (y[0], y[1], y[2], y[3], at.fraction);
#endif
    }
} // namespace detail

/** Catmull-Rom read of one row at any phase (it wraps); rowStart points at sample 0, element 1 of
    the stored row.
*/
inline float readTableCubic (const float* rowStart, float phase) noexcept
{
    return detail::catmullRom (rowStart, detail::cyclePoint (phase));
}

inline const float* WavetableBank::rowSamples (int wave, int mipRow) const noexcept
{
    // Sine (0) has one shape in all rows; any index that is not Triangle..Pulse reads the Saw.
    const int block = wave == 0 ? 0 : ((wave >= 1 && wave <= 4) ? wave : 2);
    const int row = wave == 0 ? 0 : (mipRow < 0 ? 0 : (mipRow >= rowsPerWave ? rowsPerWave - 1 : mipRow));
    return data + (size_t) (block * rowsPerWave + row) * (size_t) rowLength + 1;
}

inline float WavetableBank::read (int wave, MipPosition mip, float phase) const noexcept
{
    const auto at = detail::cyclePoint (phase);

    if (wave == 0)
        return detail::catmullRom (rowSamples (0, 0), at);

    if (mip.blend > 0.0f && mip.nextRow != mip.row)
        return detail::catmullRomBlend (rowSamples (wave, mip.row), rowSamples (wave, mip.nextRow), mip.blend, at);

    return detail::catmullRom (rowSamples (wave, mip.row), at);
}

/** The rows to read for an effective phase increment in cycles per sample. Inline: every voice of a
    stack asks for its rows in every control block. */
inline MipPosition mipPositionFor (float increment) noexcept
{
    constexpr float topRow = (float) (WavetableBank::rowsPerWave - 1);
    float position = 0.0f;

    // A standing phase has room for every harmonic; a negative or NaN increment keeps the
    // fundamental alone, the choice that cannot alias.
    if (increment == 0.0f)
    {
        position = topRow;
    }
    else if (const float harmonicsThatFit = 0.47f / increment; harmonicsThatFit >= 2.0f)
    {
        const float q = std::min (harmonicsThatFit, 4096.0f);
        position = q <= 65.0f ? q - 2.0f
                              : 63.0f + std::max (0.0f, std::log2 ((q - 1.0f) / 128.0f));
    }

    position = std::clamp (position, 0.0f, topRow);

    MipPosition mip;
    mip.row = (int) position;
    mip.nextRow = std::min (mip.row + 1, WavetableBank::rowsPerWave - 1);
    mip.blend = position - (float) mip.row;
    return mip;
}

/** Where the Nyquist taper starts, as a fraction of the sample rate: below it every gain is 1. */
inline constexpr double nyquistTaperStart = 0.4;

/** The taper's gain at t past its start, 1 at the top of the fade (t = 1); a NaN gives 0. */
float nyquistTaperWithin (double t) noexcept;

/** Gain that fades a partial out between 0.4 and 0.48 of the sample rate. Inline: below the fade, where
    nearly every partial is, it is 1 at once. */
inline float nyquistTaper (double frequency, double sampleRate) noexcept
{
    const double t = (frequency / sampleRate - nyquistTaperStart) / 0.08;
    return t <= 0.0 ? 1.0f : nyquistTaperWithin (t);
}

/** Cubic B-spline step residual at x samples from a discontinuity (negative before it). */
float blepResidual (float x) noexcept;

/** Cubic B-spline ramp residual at x samples from a slope change; even in x. */
float blampResidual (float x) noexcept;
} // namespace hoven
