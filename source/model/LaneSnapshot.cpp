/*
 * Turns lanes into parameter values for a moment of a sound. Preparation resolves names to indices
 * and filters lanes and routes first, then builds what depends on the final list. Evaluation runs
 * in two passes over the lanes: those with a parameter of their own overwrite its value, then
 * build lanes add their shaped, scaled value to their route targets. Evaluation writes nothing to
 * the snapshot itself, so callers bring their own output arrays.
 */
#include "LaneSnapshot.h"

#include "Curves.h"
#include "LaneMotion.h"
#include "ParamSpecTable.h"

#include <algorithm>
#include <atomic>

namespace hoven
{
namespace
{
    bool isDrivable (int index)
    {
        return juce::isPositiveAndBelow (index, numParams) && ParamSpecTable::get().laneable[(size_t) index];
    }

    void markTouched (juce::uint64* touched, int index) noexcept
    {
        // Index 70, for example, sets bit 6 of word 1.
        touched[index / 64] |= juce::uint64 (1) << (index % 64);
    }

    float clamp01 (float v) noexcept
    {
        return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    }
} // namespace

void LaneRuntime::evaluate (const LaneTime& time, float& out, float* outRight) const noexcept
{
    const auto base = curve != nullptr ? curve->valueAt (time.position) : evaluateCurve (points, time.position);

    if (motion == nullptr)
    {
        out = base;

        if (outRight != nullptr)
            *outRight = base;

        return;
    }

    const auto& tables = *motion;
    const auto phase = tables.phaseAt (time.elapsedSeconds, time.lengthSeconds, time.bpm);
    const auto depth = std::clamp (evaluateCurve (tables.depth, time.position), 0.0f, 1.0f);
    // The channels part symmetrically: a stereo of 0.5 reads the left a quarter cycle ahead and
    // the right a quarter cycle behind. The left is shifted even when no right value is asked for.
    const auto halfOffset = (double) tables.stereo * 0.5;

    // With a depth of 0.4 and a shape value of 0.25, below gives -0.3, above 0.1 and around -0.1,
    // so a base of 0.5 becomes 0.2, 0.6 or 0.4.
    const auto offsetFor = [&tables, depth] (float s) noexcept
    {
        if (tables.polarity == hoven::motion::below)
            return -(1.0f - s) * depth;

        if (tables.polarity == hoven::motion::above)
            return s * depth;

        return (s - 0.5f) * depth;
    };

    out = clamp01 (base + offsetFor (tables.sample (phase + halfOffset)));

    if (outRight != nullptr)
        *outRight = clamp01 (base + offsetFor (tables.sample (phase - halfOffset)));
}

//==============================================================================
void LaneSnapshot::prepare()
{
    for (auto& lane : lanes)
    {
        if (! lane.isBuild)
            lane.paramIndex = paramIndexOf (lane.paramId);

        for (auto& route : lane.routes)
            route.targetIndex = paramIndexOf (route.to);

        auto& routes = lane.routes;
        routes.erase (std::remove_if (routes.begin(), routes.end(), [] (const LaneRoute& r) { return ! isDrivable (r.targetIndex); }),
                      routes.end());
    }

    lanes.erase (std::remove_if (lanes.begin(),
                                 lanes.end(),
                                 [] (const LaneRuntime& lane)
                                 { return lane.points.size() < 2 || (! lane.isBuild && ! isDrivable (lane.paramIndex)); }),
                 lanes.end());

    // ownLanes holds positions in lanes, so it can be filled only after the erase above has
    // settled them.
    ownLanes.clear();

    for (size_t i = 0; i < lanes.size(); ++i)
    {
        auto& lane = lanes[i];

        if (lane.curve == nullptr)
            lane.curve = std::make_shared<const PreparedCurve> (PreparedCurve::of (lane.points));

        if (! lane.isBuild)
            ownLanes.push_back ((int) i);
    }

    static std::atomic<std::uint64_t> snapshotsPrepared { 0 };
    // The increment is atomic, so preparations on different threads get different numbers; the
    // first is 1, which leaves 0 for a snapshot not yet prepared.
    serial = ++snapshotsPrepared;

    routedOnlyTargets.clear();
    hasRoutes = std::any_of (lanes.begin(), lanes.end(), [] (const LaneRuntime& l) { return l.isBuild && ! l.routes.empty(); });
    hasMotion = std::any_of (lanes.begin(), lanes.end(), [] (const LaneRuntime& l) { return l.motion != nullptr; });

    const auto hasOwnLane = [this] (int index)
    {
        return std::any_of (lanes.begin(), lanes.end(), [index] (const LaneRuntime& l) { return ! l.isBuild && l.paramIndex == index; });
    };

    for (const auto& lane : lanes)
        for (const auto& route : lane.routes)
            if (! hasOwnLane (route.targetIndex)
                && std::find (routedOnlyTargets.begin(), routedOnlyTargets.end(), route.targetIndex) == routedOnlyTargets.end())
                routedOnlyTargets.push_back (route.targetIndex);
}

// norm must hold the parameters' starting values on entry: a route adds to what is there, and
// untouched entries stay as they were. When two lanes set the same parameter, the later one wins.
void LaneSnapshot::evaluate (const LaneTime& time, float* norm, juce::uint64* touched) const noexcept
{
    std::fill (touched, touched + touchedWords, juce::uint64 (0));

    for (const auto& lane : lanes)
    {
        if (lane.isBuild || ! juce::isPositiveAndBelow (lane.paramIndex, numParams) || lane.points.size() < 2)
            continue;

        lane.evaluate (time, norm[lane.paramIndex], nullptr);
        markTouched (touched, lane.paramIndex);
    }

    bool anyRouteApplied = false;

    for (const auto& lane : lanes)
    {
        if (! lane.isBuild || lane.routes.empty() || lane.points.size() < 2)
            continue;

        float buildValue = 0.0f;
        lane.evaluate (time, buildValue, nullptr);

        for (const auto& route : lane.routes)
        {
            if (! juce::isPositiveAndBelow (route.targetIndex, numParams))
                continue;

            markTouched (touched, route.targetIndex);
            norm[route.targetIndex] += curveShape (buildValue, route.curve) * route.amount;
            anyRouteApplied = true;
        }
    }

    if (! anyRouteApplied)
        return;

    // Clamping waits until the routes are summed, so a passing overshoot is not cut off: 0.9 + 0.3
    // - 0.4 ends at 0.8, while a clamp after each step would give 0.6.
    for (const auto& lane : lanes)
        for (const auto& route : lane.routes)
            if (juce::isPositiveAndBelow (route.targetIndex, numParams))
                norm[route.targetIndex] = clamp01 (norm[route.targetIndex]);
}
} // namespace hoven
