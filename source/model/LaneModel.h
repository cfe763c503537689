#pragma once

#include "LaneMotion.h"
#include "LaneReadCache.h"
#include "LaneSnapshot.h"
#include "LaneTree.h"

#include <juce_data_structures/juce_data_structures.h>

namespace hoven
{
/** The one editing interface to the LANES subtree of the parameter state tree. It keeps no lane
    state of its own: every look-up reads the tree afresh and every edit is a tree change, which the
    tree's listeners see as it happens. It never begins an undo transaction; the caller of a gesture
    (or a whole preset load) does.
*/
class LaneModel
{
public:
    LaneModel (juce::ValueTree& stateTree, juce::UndoManager* undo) noexcept
        : state (&stateTree), undoManager (undo)
    {
    }

    juce::ValueTree* state = nullptr;
    juce::UndoManager* undoManager = nullptr;

    /** While true (during a canvas drag), point writes and the creation of missing curve elements
        bypass the undo manager; commitDrag turns it off and records the whole drag as one change.
    */
    bool suppressUndo = false;

    //==============================================================================
    juce::ValueTree findLane (const juce::String& id) const;
    bool hasLane (const juce::String& id) const;
    bool isLaneEnabled (const juce::String& id) const;
    juce::StringArray getLaneIds() const;
    bool isMotionEnabled (const juce::String& id) const;
    MotionSettings getMotionSettings (const juce::String& id) const;
    std::vector<LaneRoute> getRoutes (const juce::String& id) const;
    juce::ValueTree getRouteTree (const juce::String& id, int index) const;
    LaneRuntime getLaneRuntime (const juce::String& id) const;

    /** The lane read into value form, shared: the same object again for as long as the lane does not
        change, so a huge lane is read once and not on every look. An empty reading without a lane.
        For the thread that changes the tree (the message thread).
    */
    std::shared_ptr<const LaneReading> getLaneReading (const juce::String& id) const;

    //==============================================================================
    juce::ValueTree getOrCreateLanesTree();

    /** Gives the lane these points, creating the lane (on) when it is new. Fewer than two points
        become a flat line at flatValue.
    */
    void setCurve (const juce::String& id, LanePoints points, float flatValue);
    void setLaneEnabled (const juce::String& id, bool enabled);
    void removeLane (const juce::String& id);
    void clearAll();

    void setMotion (const juce::String& id, const MotionSettings& settings);
    void setMotionProperties (const juce::String& id, const MotionSettings& settings);
    void setMotionEnabled (const juce::String& id, bool enabled);

    /** which: 0 RATE, 1 DEPTH, anything else DRAW. */
    void setMotionCurve (const juce::String& id, int which, LanePoints points);

    /** Replaces the routes of a BUILD lane; only the first maxRoutesPerLane are kept. */
    void setRoutes (const juce::String& id, const std::vector<LaneRoute>& routes);
    void removeRoute (const juce::String& id, int index);

    /** Creates the first free BUILD lane with a rising ramp; an empty id when all four exist. */
    juce::String addBuildLane();

    /** Plays the lane's main curve, RATE and DEPTH backwards; DRAW is one cycle and stays. */
    void mirrorLane (const juce::String& id);

    /** Ends a drag: records the change from the points before the drag to the live points as the
        current transaction's only point change.
    */
    void commitDrag (const juce::String& id, const LanePoints& preDrag, bool mainCurve, int which);

    /** Builds lanes from a LANES element read from a preset file. */
    void importTree (juce::ValueTree source);

    /** Writes one lane of the factory presets' JSON (a points array or a lane object). */
    void importJsonLane (const juce::String& id, const juce::var& lane);

    //==============================================================================
    void writePoints (juce::ValueTree tree, const LanePoints& points);
    void writeCurveChild (juce::ValueTree parent, const juce::Identifier& name, LanePoints points);
    juce::ValueTree getOrCreateMotion (juce::ValueTree lane);

private:
    friend struct LaneSnapshot;

    mutable motion::TablesCache motionTables;

    // Filled by getLaneReading, which is also where it starts to follow the tree: a short-lived model
    // that only builds a snapshot (a host restoring state on its own thread) never listens to its tree.
    mutable LaneReadCache laneReads;

    std::shared_ptr<const LaneReading> readingOf (const juce::ValueTree& lane) const;

    juce::UndoManager* pointUndoManager() const noexcept { return suppressUndo ? nullptr : undoManager; }
    juce::ValueTree lanesTree() const;
    juce::ValueTree motionCurveTarget (juce::ValueTree lane, int which);
};

/** The evaluation form of one LANE element (its "on" is not read here). */
LaneRuntime readLane (juce::ValueTree lane);

/** The curve played backwards (x becomes 1 - x), steps turned so they still hold their value. */
LanePoints mirrorPoints (const LanePoints& points);
} // namespace hoven
