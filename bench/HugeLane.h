#pragma once

#include "model/LaneTree.h"

#include <juce_core/juce_core.h>

namespace benchlanes
{
/** A lane as a hostile or broken file can bring it: this many points of noise over the sound, with
    bends and all three segment modes. A drawn lane holds a handful of points. */
inline hoven::LanePoints hugeLanePoints (int count, juce::int64 seed = 7)
{
    juce::Random random (seed);
    hoven::LanePoints points;
    points.reserve ((size_t) count);

    for (int i = 0; i < count; ++i)
        points.push_back ({ (float) i / (float) juce::jmax (1, count - 1), random.nextFloat(), random.nextFloat() * 2.0f - 1.0f, i % 3 });

    return points;
}

/** The size of lane a hostile preset of about 6 MB brings. */
inline constexpr int hugeLaneSize = 200000;
} // namespace benchlanes
