#pragma once

namespace hoven
{
/** The gain at point t (0..1) of a release shaped by curve (-1..1): it falls by 60 dB along the curve,
    measured in decibels, so every curve ends at the same depth. */
float releaseCurveGain (float t, float curve) noexcept;
} // namespace hoven
