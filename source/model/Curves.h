#pragma once

#include "LaneTree.h"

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
    float shape (float t) const noexcept;
};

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

    float valueAt (float x) const noexcept;
};
} // namespace hoven
