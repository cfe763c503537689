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
} // namespace hoven
