#pragma once

#include "LaneTree.h"

namespace hoven
{
/** The points of a factory-preset point array ([x, y], [x, y, c] or [x, y, c, m] each), in array
    order and not yet cleaned; elements that are not arrays of at least two entries are skipped.
*/
LanePoints pointsFromJson (const juce::var& points);

/** The settings of a factory-preset motion object, from the MotionSettings defaults. Its "on" is
    not read here.
*/
MotionSettings motionFromJson (const juce::var& motion);
} // namespace hoven
