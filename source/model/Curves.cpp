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
} // namespace

CurveBend CurveBend::of (float curve) noexcept
{
    if (std::abs (curve) < straightCurveLimit)
        return {};

    const float rate = -bendSteepness * curve;
    return { false, rate, std::exp (rate) - 1.0f };
}

float curveShape (float t, float curve) noexcept
{
    return CurveBend::of (curve).shape (t);
}

float segmentValue (const LanePoint& left, const LanePoint& right, float t) noexcept
{
    if (left.mode == LanePoint::stepMode)
        return t < 1.0f ? left.y : right.y;

    return curveDetail::valueBetween (left.mode, left.y, right.y - left.y, CurveBend::of (left.curve), t);
}

float evaluateCurve (const LanePoints& points, float x) noexcept
{
    if (points.empty())
        return 0.0f;

    const auto p = curveDetail::clampedPosition (x);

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
    return segmentValue (left, *right, curveDetail::segmentPlace (p, left.x, right->x - left.x));
}

PreparedCurve PreparedCurve::of (const LanePoints& points)
{
    PreparedCurve c;
    c.valid = true;

    if (points.empty())
        return c;

    c.empty = false;
    c.firstX = points.front().x;
    c.firstY = points.front().y;
    c.lastY = points.back().y;
    c.segments.reserve (points.size() - 1);

    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto& left = points[i - 1];
        const auto& right = points[i];
        c.segments.push_back ({ left.x, right.x, right.x - left.x, left.y, right.y, right.y - left.y, left.mode,
                                CurveBend::of (left.curve) });
    }

    return c;
}

} // namespace hoven
