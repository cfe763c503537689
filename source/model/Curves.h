#pragma once

#include "LaneTree.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace hoven
{
/** The bend of one segment: t 0..1 maps to 0..1, a positive curve rising early, a negative one late.
    Neither t nor the result is clamped.
*/
float curveShape (float t, float curve) noexcept;

/** The value between two neighbouring points at t 0..1 across their segment, by the left point's mode. */
float segmentValue (const LanePoint& left, const LanePoint& right, float t) noexcept;

/** The value of a cleaned point list at x (clamped to 0..1); an empty list gives 0. */
float evaluateCurve (const LanePoints& points, float x) noexcept;

/** The exponential of a bend, worked out once for a segment that is read again and again. */
struct CurveBend
{
    bool straight = true;
    float rate = 0.0f;        // -6 curve
    float denominator = 0.0f; // exp (rate) - 1

    static CurveBend of (float curve) noexcept;

    /** curveShape (t, curve) for the curve this bend was made of. */
    float shape (float t) const noexcept { return straight ? t : (std::exp (rate * t) - 1.0f) / denominator; }
};

// The steps of reading a curve, shared by evaluateCurve and PreparedCurve (inline: the lanes read their
// curves at every control block).
namespace curveDetail
{
    // Segments closer than this read as a step to the right point.
    inline constexpr float zeroSpan = 1e-7f;

    // A curved or smooth segment's value at t from its start value and its rise.
    inline float valueBetween (int mode, float y0, float rise, const CurveBend& bend, float t) noexcept
    {
        auto w = bend.shape (t);

        if (mode == LanePoint::smoothMode)
            w = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * w);

        return y0 + w * rise;
    }

    inline float clampedPosition (float x) noexcept
    {
        // A NaN position reads the start of the curve rather than falling through every comparison.
        return std::isnan (x) ? 0.0f : (x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x));
    }

    inline float segmentPlace (float p, float x0, float span) noexcept
    {
        return span > zeroSpan ? (p - x0) / span : 1.0f;
    }
} // namespace curveDetail

/** A point list prepared for reading at block rate: each segment's span, rise and bend worked out once,
    so that valueAt gives evaluateCurve's value, bit for bit, with one exponential at most. */
struct PreparedCurve
{
    struct Segment
    {
        float x0 = 0.0f, x1 = 0.0f, span = 0.0f;
        float y0 = 0.0f, y1 = 0.0f, rise = 0.0f;
        int mode = LanePoint::curveMode;
        CurveBend bend;
    };

    bool valid = false; // prepared from a point list
    bool empty = true;  // from an empty one
    std::vector<Segment> segments;
    float firstX = 0.0f, firstY = 0.0f, lastY = 0.0f;

    static PreparedCurve of (const LanePoints& points);

    float valueAt (float x) const noexcept
    {
        if (empty)
            return 0.0f;

        const auto p = curveDetail::clampedPosition (x);

        if (p <= firstX)
            return firstY;

        // Segments follow the sorted points, so the first one ending at or past p is found by bisection, as
        // in evaluateCurve: a lane of any length costs a few steps per read.
        const auto found = std::lower_bound (segments.begin(), segments.end(), p,
                                             [] (const Segment& segment, float position) { return segment.x1 < position; });

        if (found == segments.end())
            return lastY;

        const auto t = curveDetail::segmentPlace (p, found->x0, found->span);

        if (found->mode == LanePoint::stepMode)
            return t < 1.0f ? found->y0 : found->y1;

        return curveDetail::valueBetween (found->mode, found->y0, found->rise, found->bend, t);
    }
};
} // namespace hoven
