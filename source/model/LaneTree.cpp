/*
 * Converts lane data between the state tree and plain structs. Reading is tolerant: numbers pass
 * through guards that bound them or supply a fallback, shape and polarity names that match nothing
 * take the first list entry, and point lists are sorted and stretched over 0..1. Writing goes
 * property by property through the given undo manager, with numbers clamped for motions and
 * routes. Points are written as they stand, so their repair happens when they are next read.
 */
#include "LaneTree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hoven
{
namespace
{
    // The RATE default is a motion rate of 4 in the rate mapping 2^(8y - 4): y = (log2 4 + 4) / 8.
    constexpr float defaultRateValue = 0.75f;
    // Under the default around polarity, a depth of 0.25 moves a value by at most 0.125 either
    // way.
    constexpr float defaultDepthValue = 0.25f;

    LanePoints flatLine (float value)
    {
        return { { 0.0f, value, 0.0f, 0 }, { 1.0f, value, 0.0f, 0 } };
    }

    float finiteOrZero (float v) noexcept
    {
        return std::isfinite (v) ? v : 0.0f;
    }

    juce::String nameAt (const juce::StringArray& names, int index)
    {
        return juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String();
    }

    // The comparison is case-sensitive. A name not in the list gives 0, so an unknown shape reads
    // as sine and an unknown polarity as around.
    int indexOfExact (const juce::StringArray& names, const juce::String& name)
    {
        for (int i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return i;

        return 0;
    }
} // namespace

//==============================================================================
MotionSettings::MotionSettings()
    : rate (defaultRate()), depth (defaultDepth()), draw (defaultDraw())
{
}

LanePoints MotionSettings::defaultRate()
{
    return flatLine (defaultRateValue);
}

LanePoints MotionSettings::defaultDepth()
{
    return flatLine (defaultDepthValue);
}

// Rises from the middle to 1 at a quarter cycle, falls to 0 at three quarters and returns to the
// middle. Equal ends let the cycle repeat without a jump.
LanePoints MotionSettings::defaultDraw()
{
    return { { 0.0f, 0.5f, 0.0f, 0 }, { 0.25f, 1.0f, 0.0f, 0 }, { 0.75f, 0.0f, 0.0f, 0 }, { 1.0f, 0.5f, 0.0f, 0 } };
}

bool isBuildLaneId (const juce::String& id)
{
    // The length test guarantees that id[5] below is a real character; buildA to buildD pass,
    // buildE and builda do not.
    if (id.length() != 6 || ! id.startsWith ("build"))
        return false;

    const auto letter = id[5];
    return letter >= 'A' && letter <= 'D';
}

//==============================================================================
namespace motion
{
    // The order has to follow ShapeKind, because a position in this list is used as the shape
    // number. The names themselves are what the tree stores, so renaming one makes saved motions
    // that use it fall back to sine.
    juce::StringArray shapeNames()
    {
        return { "sine", "triangle", "sawUp", "sawDown", "square", "gate", "drawn", "driftSmooth", "driftStep", "driftChaos" };
    }

    int shapeFromName (const juce::String& name)
    {
        return indexOfExact (shapeNames(), name);
    }

    juce::StringArray polarityNames()
    {
        return { "around", "below", "above" };
    }

    int polarityFromName (const juce::String& name)
    {
        return indexOfExact (polarityNames(), name);
    }
} // namespace motion

//==============================================================================
namespace safeNumbers
{
    // A missing property arrives as a void var, which would otherwise convert to 0 and hide the
    // fallback.
    double readDouble (const juce::var& value, double fallback)
    {
        if (value.isVoid() || value.isUndefined())
            return fallback;

        const auto d = static_cast<double> (value);
        return std::isfinite (d) ? d : fallback;
    }

    float readFloat (const juce::var& value, float fallback)
    {
        // Narrowing a double beyond the float range is undefined, so bound it first.
        constexpr auto floatMax = (double) std::numeric_limits<float>::max();
        return (float) std::clamp (readDouble (value, (double) fallback), -floatMax, floatMax);
    }

    int readMode (const juce::var& value)
    {
        // The bounds apply before the cast, which then cuts off the fraction: 1.7 becomes 1, -3
        // becomes 0 and 50 becomes 2.
        return (int) std::clamp (readDouble (value, 0.0), 0.0, 2.0);
    }

    juce::uint32 readSeed (const juce::var& value, juce::uint32 fallback)
    {
        // Whole numbers keep their low 32 bits, so -1 becomes 4294967295 and 4294967301 becomes 5.
        if (value.isInt() || value.isInt64() || value.isBool())
            return (juce::uint32) (juce::uint64) static_cast<juce::int64> (value);

        if (value.isString())
        {
            const auto text = value.toString();

            if (! std::isfinite (text.getDoubleValue()))
                return fallback;

            return (juce::uint32) (juce::uint64) text.getLargeIntValue();
        }

        if (value.isDouble())
        {
            const auto d = static_cast<double> (value);

            if (! std::isfinite (d))
                return fallback;

            // Bounded inside the 64-bit range before the cast; only the low 32 bits are kept.
            constexpr double int64Bound = 9.2e18;
            return (juce::uint32) (juce::uint64) (juce::int64) std::clamp (d, -int64Bound, int64Bound);
        }

        return fallback;
    }
} // namespace safeNumbers

//==============================================================================
void normalisePoints (LanePoints& points)
{
    // Values are made finite before sorting, since a NaN would pass through the clamp and leave
    // the sort without a valid ordering.
    for (auto& p : points)
    {
        p.x = std::clamp (finiteOrZero (p.x), 0.0f, 1.0f);
        p.y = std::clamp (finiteOrZero (p.y), 0.0f, 1.0f);
        p.curve = std::clamp (finiteOrZero (p.curve), -1.0f, 1.0f);
        p.mode = std::clamp (p.mode, 0, 2);
    }

    // Stability keeps points with the same x in their given order, which decides the direction of
    // a vertical step.
    std::stable_sort (points.begin(), points.end(), [] (const LanePoint& a, const LanePoint& b) { return a.x < b.x; });

    if (points.size() >= 2)
    {
        // The outer points are moved, not joined by new ones: x values 0.2, 0.5 and 0.9 become 0,
        // 0.5 and 1. A lone point keeps its x.
        points.front().x = 0.0f;
        points.back().x = 1.0f;
    }
}

LanePoints readPoints (juce::ValueTree tree)
{
    LanePoints points;

    for (const auto& child : tree)
    {
        if (! child.hasType (laneIds::PT))
            continue;

        points.push_back ({ safeNumbers::readFloat (child.getProperty (laneIds::x), 0.0f),
                            safeNumbers::readFloat (child.getProperty (laneIds::y), 0.0f),
                            safeNumbers::readFloat (child.getProperty (laneIds::c), 0.0f),
                            safeNumbers::readMode (child.getProperty (laneIds::m)) });
    }

    normalisePoints (points);
    return points;
}

MotionSettings readMotion (juce::ValueTree tree)
{
    MotionSettings settings;

    if (! tree.isValid())
        return settings;

    settings.shape = motion::shapeFromName (tree.getProperty (laneIds::shape, "sine").toString());
    settings.polarity = motion::polarityFromName (tree.getProperty (laneIds::pol, "around").toString());
    settings.sync = (bool) tree.getProperty (laneIds::sync, true);
    settings.stereo = std::clamp (safeNumbers::readFloat (tree.getProperty (laneIds::stereo), 0.0f), 0.0f, MotionSettings::maxStereo);
    settings.duty = std::clamp (safeNumbers::readFloat (tree.getProperty (laneIds::duty), 0.5f), MotionSettings::minDuty, MotionSettings::maxDuty);
    settings.seed = safeNumbers::readSeed (tree.getProperty (laneIds::seed), 1u);

    // A curve replaces its default only with two or more points; a missing child gives an empty
    // list and so leaves the default.
    const auto readCurve = [&tree] (const juce::Identifier& name, LanePoints& target)
    {
        auto points = readPoints (tree.getChildWithName (name));

        if (points.size() >= 2)
            target = std::move (points);
    };

    readCurve (laneIds::RATE, settings.rate);
    readCurve (laneIds::DEPTH, settings.depth);
    readCurve (laneIds::DRAW, settings.draw);
    return settings;
}

LaneRoute readRoute (juce::ValueTree tree)
{
    LaneRoute route;
    route.to = tree.getProperty (laneIds::to).toString();
    route.amount = std::clamp (safeNumbers::readFloat (tree.getProperty (laneIds::amt), 0.0f), -1.0f, 1.0f);
    route.curve = std::clamp (safeNumbers::readFloat (tree.getProperty (laneIds::c), 0.0f), -1.0f, 1.0f);
    route.flip = (bool) tree.getProperty (laneIds::flip, false);
    // The target stays unresolved here; LaneSnapshot::prepare looks the name up.
    route.targetIndex = -1;
    return route;
}

std::vector<LaneRoute> readRoutes (juce::ValueTree tree)
{
    std::vector<LaneRoute> routes;

    for (const auto& child : tree)
        if (child.hasType (laneIds::ROUTE))
            routes.push_back (readRoute (child));

    return routes;
}

//==============================================================================
void writePoint (juce::ValueTree tree, const LanePoint& point, juce::UndoManager* undoManager)
{
    tree.setProperty (laneIds::x, (double) point.x, undoManager);
    tree.setProperty (laneIds::y, (double) point.y, undoManager);
    tree.setProperty (laneIds::c, (double) point.curve, undoManager);

    // Curve mode is written as no property at all. Removing an old m matters when a point changes
    // back to it, or the former mode would be read again.
    if (point.mode != LanePoint::curveMode)
        tree.setProperty (laneIds::m, point.mode, undoManager);
    else if (tree.hasProperty (laneIds::m))
        tree.removeProperty (laneIds::m, undoManager);
}

// Covers the scalar settings only; the RATE, DEPTH and DRAW children are left as they are.
void writeMotionProperties (juce::ValueTree tree, const MotionSettings& settings, juce::UndoManager* undoManager)
{
    using safeNumbers::clampOr;

    tree.setProperty (laneIds::shape, nameAt (motion::shapeNames(), settings.shape), undoManager);
    tree.setProperty (laneIds::pol, nameAt (motion::polarityNames(), settings.polarity), undoManager);
    tree.setProperty (laneIds::sync, settings.sync, undoManager);
    tree.setProperty (laneIds::stereo, (double) clampOr (settings.stereo, 0.0f, MotionSettings::maxStereo, 0.0f), undoManager);
    tree.setProperty (laneIds::duty, (double) clampOr (settings.duty, MotionSettings::minDuty, MotionSettings::maxDuty, 0.5f), undoManager);
    // Widening to 64 bits keeps a seed above 2147483647 positive in the tree, and readSeed gets
    // the same number back.
    tree.setProperty (laneIds::seed, (juce::int64) settings.seed, undoManager);
}

void writeRoute (juce::ValueTree tree, const LaneRoute& route, juce::UndoManager* undoManager)
{
    using safeNumbers::clampOr;

    tree.setProperty (laneIds::to, route.to, undoManager);
    tree.setProperty (laneIds::amt, (double) clampOr (route.amount, -1.0f, 1.0f, 0.0f), undoManager);
    tree.setProperty (laneIds::c, (double) clampOr (route.curve, -1.0f, 1.0f, 0.0f), undoManager);
    tree.setProperty (laneIds::flip, route.flip, undoManager);
}
} // namespace hoven
