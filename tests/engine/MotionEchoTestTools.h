#pragma once

#include "engine/BlockRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace hoven::test
{
/** A stereo signal as two equal-length sample vectors. */
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t length) : left (length, 0.0f), right (length, 0.0f) {}
    size_t size() const noexcept { return left.size(); }
};

/** Runs a stage over the signal in place in control blocks, as the engine's chain does; paramsFor
    gives the settings of each block (by block index). */
template <typename Stage, typename ParamsFor>
void runInBlocks (Stage& stage, Stereo& s, ParamsFor&& paramsFor, int blockSize = controlBlockSize)
{
    int blockIndex = 0;

    for (size_t start = 0; start < s.size(); start += (size_t) blockSize, ++blockIndex)
    {
        const int n = (int) std::min ((size_t) blockSize, s.size() - start);
        float* channels[2] = { s.left.data() + start, s.right.data() + start };
        juce::AudioBuffer<float> view (channels, 2, n);
        stage.process (view, paramsFor (blockIndex));
    }
}

inline std::vector<float> whiteNoise (size_t length, unsigned seed, float level = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-level, level);
    std::vector<float> x (length);

    for (auto& v : x)
        v = d (rng);

    return x;
}

inline std::vector<float> sine (size_t length, double hz, double sampleRate, float level = 1.0f, size_t from = 0, size_t to = 0)
{
    std::vector<float> x (length, 0.0f);
    const size_t end = to == 0 ? length : std::min (to, length);

    for (size_t i = from; i < end; ++i)
        x[i] = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / sampleRate);

    return x;
}

inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];

    return std::sqrt (sum / (double) std::max<size_t> (1, to - from));
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** Where a pulse sits inside [from, to): the signed centroid of the three samples either side of
    the largest magnitude. An interpolated read reproduces straight lines, so for a pulse delayed
    by a fractional amount this lands on the fractional delay. */
inline double pulsePosition (const std::vector<float>& y, size_t from, size_t to)
{
    size_t peak = from;

    for (size_t i = from; i < to; ++i)
        if (std::abs (y[i]) > std::abs (y[peak]))
            peak = i;

    double sum = 0.0, moment = 0.0;
    const size_t lo = peak >= 3 ? peak - 3 : 0;
    const size_t hi = std::min (peak + 4, y.size());

    for (size_t i = lo; i < hi; ++i)
    {
        sum += y[i];
        moment += (double) i * y[i];
    }

    return moment / sum;
}

/** Upward zero crossings, linearly interpolated, in samples. */
inline std::vector<double> upwardCrossings (const std::vector<float>& y, size_t from, size_t to)
{
    std::vector<double> c;

    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        if (y[i - 1] < 0.0f && y[i] >= 0.0f)
            c.push_back ((double) (i - 1) + (double) y[i - 1] / ((double) y[i - 1] - (double) y[i]));

    return c;
}

/** The largest step between neighbouring samples: where a click would show. */
inline double largestStep (const std::vector<float>& y, size_t from, size_t to)
{
    double step = 0.0;

    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        step = std::max (step, (double) std::abs (y[i] - y[i - 1]));

    return step;
}

inline double correlation (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;

    for (size_t i = from; i < to; ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }

    return ab / std::sqrt (aa * bb);
}

inline bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}

inline float peakOf (const std::vector<float>& x)
{
    float p = 0.0f;

    for (float v : x)
        p = std::max (p, std::abs (v));

    return p;
}
/** Random settings for bounds tests: a typical value scaled by -2..3, or now and then NaN, an infinity,
    a huge number or 0; and small random choices. */
struct WildSettings
{
    explicit WildSettings (unsigned seed) : rng (seed) {}

    float operator() (float typical)
    {
        static constexpr float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                              -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f, 0.0f };
        const int k = pick();
        return k < 6 ? specials[k] : typical * scale (rng);
    }

    /** 0..9 */
    int pick() { return choice (rng); }

    std::mt19937 rng;
    std::uniform_real_distribution<float> scale { -2.0f, 3.0f };
    std::uniform_int_distribution<int> choice { 0, 9 };
};
} // namespace hoven::test
