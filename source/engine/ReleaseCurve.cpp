#include "ReleaseCurve.h"

#include "model/Curves.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
    constexpr float releaseDepthBels = 3.0f; // 60 dB, in powers of ten of amplitude
}

float releaseCurveGain (float t, float curve) noexcept
{
    // NaN would slip through clamp; a broken point reads as the release's start and a straight curve.
    t = std::isnan (t) ? 0.0f : std::clamp (t, 0.0f, 1.0f);
    curve = std::isnan (curve) ? 0.0f : std::clamp (curve, -1.0f, 1.0f);
    return std::pow (10.0f, -releaseDepthBels * curveShape (t, curve));
}
} // namespace hoven
