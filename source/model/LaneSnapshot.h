#pragma once

#include "Curves.h"
#include "LaneTree.h"
#include "ParamIds.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hoven
{
class LaneModel;

namespace motion
{
    struct Tables;
}

/** Where in a sound a lane is read: curves at the position, motion by the elapsed time. */
struct LaneTime
{
    float position = 0.0f;       // 0..1 of the sound's length
    double elapsedSeconds = 0.0; // since the sound started
    double lengthSeconds = 0.0;  // the sound's length
    double bpm = 120.0;          // host tempo, for synced motion rates
};

/** One lane in evaluation form. */
struct LaneRuntime
{
    juce::String paramId;
    int paramIndex = -1; // -1 for BUILD lanes, and until LaneSnapshot::prepare
    LanePoints points;
    // The points prepared for block-rate reads, by LaneSnapshot::prepare or, for a lane whose reading
    // the model keeps, once per change of the lane; null until then. It never changes once made, so
    // snapshots that follow one another (and the model's reading) share it across threads.
    std::shared_ptr<const PreparedCurve> curve;
    bool isBuild = false;
    std::shared_ptr<const motion::Tables> motion; // null without an active motion
    std::vector<LaneRoute> routes;                // BUILD lanes only

    /** The lane's value at a time (its curve, plus the motion when it has one). outRight may be null;
        it receives the right channel's value, whose motion phase is offset by the stereo amount.
    */
    void evaluate (const LaneTime& time, float& out, float* outRight) const noexcept;
};

/** The immutable evaluation form of the LANES tree that render threads share. Built and prepared
    on one thread before anyone else sees it, then only read.
*/
struct LaneSnapshot : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<LaneSnapshot>;

    /** Words of the touched set: bit i of the parameter indices lives in word i / 64. */
    static constexpr int touchedWords = (numParams + 63) / 64;

    std::vector<LaneRuntime> lanes;
    std::vector<int> routedOnlyTargets; // route targets without a lane of their own, each once
    std::vector<int> ownLanes;          // the lanes that set a parameter of their own, in order
    bool hasRoutes = true;              // whether any BUILD lane routes anywhere; known once prepared
    bool hasMotion = true;              // whether any lane moves with the time rather than the position
    std::uint64_t serial = 0;           // different for every prepared snapshot of the process

    /** A snapshot of the model's enabled lanes in tree order, not yet prepared. */
    static Ptr build (const LaneModel& model);

    /** A snapshot of the model's enabled lanes, prepared: while the model keeps its readings and no
        lane has been read again since the last one, that same snapshot again. Message thread.
    */
    static Ptr buildPrepared (const LaneModel& model);

    /** Resolves parameter indices and drops the lanes and routes that cannot be evaluated. */
    void prepare();

    /** Writes lane values into norm (normalised, 165 entries), adds route contributions on top and
        sets the bit of every written index in touched (touchedWords words). Real-time safe.
    */
    void evaluate (const LaneTime& time, float* norm, juce::uint64* touched) const noexcept;
};
} // namespace hoven
