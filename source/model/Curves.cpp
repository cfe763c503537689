#include "Curves.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
    // Below this bend the exponential form loses its precision; the segment is taken as straight.
    constexpr float straightCurveLimit = 0.0001f;
    constexpr float bendSteepness = 6.0f;
    constexpr float zeroSpan = 1e-7f;
} // namespace

float curveShape (float t, float curve) noexcept
{
    if (std::abs (curve) < straightCurveLimit)
        return t;

    return (std::exp (-bendSteepness * curve * t) - 1.0f) / (std::exp (-bendSteepness * curve) - 1.0f);
}

float segmentValue (const LanePoint& left, const LanePoint& right, float t) noexcept
{
    if (left.mode == LanePoint::stepMode)
        return t < 1.0f ? left.y : right.y;

    auto w = curveShape (t, left.curve);

    if (left.mode == LanePoint::smoothMode)
        w = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * w);

    return left.y + w * (right.y - left.y);
}

float evaluateCurve (const LanePoints& points, float x) noexcept
{
    if (points.empty())
        return 0.0f;

    // A NaN position reads the start of the curve rather than falling through every comparison.
    const auto p = std::isnan (x) ? 0.0f : (x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x));

    if (p <= points.front().x)
        return points.front().y;

    // The list is sorted by x, so the first later point at or past p is found by bisection: a lane of
    // any length costs a few steps per read, on the audio thread as in the lane views.
    const auto right = std::lower_bound (points.begin() + 1, points.end(), p, [] (const LanePoint& point, float position) {
        return point.x < position;
    });

    if (right == points.end())
        return points.back().y;

    const auto& left = *(right - 1);
    const auto span = right->x - left.x;
    const auto t = span > zeroSpan ? (p - left.x) / span : 1.0f;
    return segmentValue (left, *right, t);
}
} // namespace hoven
