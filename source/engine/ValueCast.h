#pragma once

#include <cmath>

namespace hoven
{
/** A parameter value truncated toward zero, as choices and counts are read.

    Values travel as floats; a NaN or a float beyond the int range would make the plain cast undefined,
    so the value is bounded in float first. NaN reads as the fallback.
*/
inline int truncToInt (float value, int fallback = 0) noexcept
{
    constexpr float limit = 1.0e6f;

    if (std::isnan (value))
        return fallback;

    return (int) (value < -limit ? -limit : (value > limit ? limit : value));
}

/** A parameter value as an index into a table of count entries: truncated, then held inside the table. */
inline int tableIndex (float value, int count, int fallback = 0) noexcept
{
    const int i = truncToInt (value, fallback);
    return i < 0 ? 0 : (i >= count ? count - 1 : i);
}
} // namespace hoven
