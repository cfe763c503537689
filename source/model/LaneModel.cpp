/*
 * Reads the LANES subtree into value-form runtimes and snapshots, and writes edits back as
 * property and child changes. Look-ups start at findLane and then read the element directly or go
 * through readingOf, which keeps a lane's points, motion tables and prepared curve together in
 * laneReads. Point edits end in writePoints, whose undo manager depends on suppressUndo, while
 * properties, routes and whole lanes use undoManager directly. LaneSnapshot::build gathers the
 * lanes that are on and then trims the shared motion tables. Kept readings and snapshots are
 * reused there only once getLaneReading has started watching the tree.
 */
#include "LaneModel.h"

#include "LaneMotion.h"

namespace hoven
{
namespace
{
    namespace ids = laneIds;

    constexpr int rateCurve = 0;
    constexpr int depthCurve = 1;

    const juce::Identifier& curveName (int which) noexcept
    {
        return which == rateCurve ? ids::RATE : (which == depthCurve ? ids::DEPTH : ids::DRAW);
    }

    // Gives handles to the same tree nodes, not copies, so writing through one changes the tree.
    // Being a separate list, it also stays in order while the tree's children are changed.
    std::vector<juce::ValueTree> childrenOfType (const juce::ValueTree& tree, const juce::Identifier& type)
    {
        std::vector<juce::ValueTree> found;

        for (const auto& child : tree)
            if (child.hasType (type))
                found.push_back (child);

        return found;
    }

    void removeChildrenOfType (juce::ValueTree tree, const juce::Identifier& type, juce::UndoManager* undo)
    {
        // Runs backwards because removing child i shifts the later ones down; a forward walk would
        // skip the sibling after each removal.
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i).hasType (type))
                tree.removeChild (i, undo);
    }

    // The default depends on the element: callers pass false for a LANE and true for a MOTION, so
    // a lane without the property is off and a motion without it is on.
    bool readsOn (const juce::ValueTree& tree, bool whenMissing)
    {
        return (bool) tree.getProperty (ids::on, whenMissing);
    }

    juce::ValueTree activeMotion (const juce::ValueTree& lane)
    {
        const auto motionTree = lane.getChildWithName (ids::MOTION);
        return motionTree.isValid() && readsOn (motionTree, true) ? motionTree : juce::ValueTree();
    }

    /** readLane, with the motion tables taken from a cache when there is one; motionOut, when given,
        receives the motion's settings whether it is on or not (its curves are read once for both). */
    LaneRuntime readLaneUsing (juce::ValueTree lane, motion::TablesCache* cache, MotionSettings* motionOut = nullptr)
    {
        LaneRuntime runtime;
        runtime.paramId = lane.getProperty (ids::param).toString();
        runtime.paramIndex = -1;
        runtime.points = readPoints (lane);
        runtime.isBuild = isBuildLaneId (runtime.paramId);

        const auto motionTree = lane.getChildWithName (ids::MOTION);
        const auto active = motionTree.isValid() && readsOn (motionTree, true);

        // Skips reading the motion's curves when nobody needs them. With motionOut given and no
        // MOTION child, readMotion receives an invalid tree and has to cope with it.
        if (active || motionOut != nullptr)
        {
            auto settings = readMotion (motionTree);

            // A missing or switched-off motion leaves runtime.motion unset, and
            // LaneSnapshot::build relies on that to tell which lanes still need their tables.
            if (active)
                runtime.motion = cache != nullptr ? cache->tablesFor (runtime.paramId, settings) : motion::makeTables (settings);

            // Must stay after the tables are made, since the move empties the settings they are
            // built from.
            if (motionOut != nullptr)
                *motionOut = std::move (settings);
        }

        if (runtime.isBuild)
            runtime.routes = readRoutes (lane);

        return runtime;
    }
} // namespace

//==============================================================================
juce::ValueTree LaneModel::lanesTree() const
{
    // An invalid tree has no children, so callers can loop over the result without checking for a
    // missing state or LANES element.
    return state != nullptr ? state->getChildWithName (ids::LANES) : juce::ValueTree();
}

juce::ValueTree LaneModel::findLane (const juce::String& id) const
{
    // The first match wins. The hasProperty test keeps an element without an id from matching a
    // search for the empty string.
    for (const auto& lane : lanesTree())
        if (lane.hasProperty (ids::param) && lane.getProperty (ids::param).toString() == id)
            return lane;

    return {};
}

bool LaneModel::hasLane (const juce::String& id) const
{
    return findLane (id).isValid();
}

bool LaneModel::isLaneEnabled (const juce::String& id) const
{
    const auto lane = findLane (id);
    return lane.isValid() && readsOn (lane, false);
}

juce::StringArray LaneModel::getLaneIds() const
{
    juce::StringArray laneIdList;

    for (const auto& lane : lanesTree())
        laneIdList.add (lane.getProperty (ids::param).toString());

    return laneIdList;
}

bool LaneModel::isMotionEnabled (const juce::String& id) const
{
    // Looking up a child of an invalid tree gives an invalid tree, so a missing lane and a missing
    // MOTION both end as not enabled.
    const auto motionTree = findLane (id).getChildWithName (ids::MOTION);
    return motionTree.isValid() && readsOn (motionTree, true);
}

MotionSettings LaneModel::getMotionSettings (const juce::String& id) const
{
    return getLaneReading (id)->motion;
}

std::vector<LaneRoute> LaneModel::getRoutes (const juce::String& id) const
{
    // A BUILD lane's reading holds its routes, so a lane of many points is not walked to find them.
    if (isBuildLaneId (id))
        return getLaneReading (id)->runtime.routes;

    // Readings leave routes empty for lanes that are not BUILD lanes, so these have to be read
    // from the element itself.
    return readRoutes (findLane (id));
}

juce::ValueTree LaneModel::getRouteTree (const juce::String& id, int index) const
{
    if (index < 0)
        return {};

    // The index counts ROUTE children only; points or a MOTION standing between them do not shift
    // it.
    const auto routes = childrenOfType (findLane (id), ids::ROUTE);
    return (size_t) index < routes.size() ? routes[(size_t) index] : juce::ValueTree();
}

LaneRuntime LaneModel::getLaneRuntime (const juce::String& id) const
{
    return getLaneReading (id)->runtime;
}

std::shared_ptr<const LaneReading> LaneModel::getLaneReading (const juce::String& id) const
{
    // Watching starts before the look-up, so a reading stored by readingOf already belongs to a
    // tree that is being followed.
    if (state != nullptr)
        laneReads.watch (*state);

    return readingOf (findLane (id));
}

std::shared_ptr<const LaneReading> LaneModel::readingOf (const juce::ValueTree& lane) const
{
    if (! lane.isValid())
    {
        // One immutable empty reading is shared by all look-ups that find no lane, so callers can
        // dereference the result without a null check.
        static const auto none = std::make_shared<const LaneReading>();
        return none;
    }

    if (auto kept = laneReads.find (lane))
        return kept;

    // Filled completely while only this function holds it, then shared as const. The prepared
    // curve is made from runtime.points, so the lane has to be read first.
    auto reading = std::make_shared<LaneReading>();
    reading->runtime = readLaneUsing (lane, &motionTables, &reading->motion);
    reading->curve = std::make_shared<const PreparedCurve> (PreparedCurve::of (reading->runtime.points));
    laneReads.store (lane, reading);
    return reading;
}

//==============================================================================
juce::ValueTree LaneModel::getOrCreateLanesTree()
{
    auto lanes = lanesTree();

    if (! lanes.isValid())
    {
        lanes = juce::ValueTree (ids::LANES);

        // Attached without undo, so undoing the very first lane edit leaves an empty LANES element
        // behind. Without a valid state the returned element stays detached, and whatever is added
        // to it never reaches the state.
        if (state != nullptr && state->isValid())
            state->appendChild (lanes, nullptr);
    }

    return lanes;
}

void LaneModel::setCurve (const juce::String& id, LanePoints points, float flatValue)
{
    if (points.size() < 2)
        points = { { 0.0f, flatValue, 0.0f, 0 }, { 1.0f, flatValue, 0.0f, 0 } };

    normalisePoints (points);

    auto lane = findLane (id);

    if (! lane.isValid())
    {
        // Id and on are set before the lane joins the tree, so undo sees one appended element
        // instead of separate property changes. The points follow once it is attached.
        lane = juce::ValueTree (ids::LANE);
        lane.setProperty (ids::param, id, nullptr);
        lane.setProperty (ids::on, true, nullptr);
        getOrCreateLanesTree().appendChild (lane, undoManager);
    }

    writePoints (lane, points);
}

void LaneModel::setLaneEnabled (const juce::String& id, bool enabled)
{
    if (auto lane = findLane (id); lane.isValid())
        lane.setProperty (ids::on, enabled, undoManager);
}

void LaneModel::removeLane (const juce::String& id)
{
    if (auto lane = findLane (id); lane.isValid())
        lanesTree().removeChild (lane, undoManager);
}

void LaneModel::clearAll()
{
    // Empties LANES but keeps the element itself, so handles to it stay attached to the state.
    if (auto lanes = lanesTree(); lanes.isValid())
        lanes.removeAllChildren (undoManager);
}

void LaneModel::setMotion (const juce::String& id, const MotionSettings& settings)
{
    auto lane = findLane (id);

    if (! lane.isValid())
        return;

    // The curve contents follow suppressUndo through writeCurveChild, while the properties are
    // recorded with undoManager even during a drag.
    auto motionTree = getOrCreateMotion (lane);
    writeMotionProperties (motionTree, settings, undoManager);
    writeCurveChild (motionTree, ids::RATE, settings.rate);
    writeCurveChild (motionTree, ids::DEPTH, settings.depth);
    writeCurveChild (motionTree, ids::DRAW, settings.draw);
}

void LaneModel::setMotionProperties (const juce::String& id, const MotionSettings& settings)
{
    // Existing RATE, DEPTH and DRAW curves are left as they are; a lane that had no MOTION gets
    // the default ones, not those in settings.
    if (auto lane = findLane (id); lane.isValid())
        writeMotionProperties (getOrCreateMotion (lane), settings, undoManager);
}

void LaneModel::setMotionEnabled (const juce::String& id, bool enabled)
{
    // Does not create a MOTION: switching motion on for a lane without one changes nothing.
    if (auto motionTree = findLane (id).getChildWithName (ids::MOTION); motionTree.isValid())
        motionTree.setProperty (ids::on, enabled, undoManager);
}

void LaneModel::setMotionCurve (const juce::String& id, int which, LanePoints points)
{
    auto lane = findLane (id);

    // Checked before getOrCreateMotion, so a refused curve does not leave a new default MOTION on
    // the lane.
    if (! lane.isValid() || points.size() < 2)
        return;

    normalisePoints (points);
    writeCurveChild (getOrCreateMotion (lane), curveName (which), std::move (points));
}

void LaneModel::setRoutes (const juce::String& id, const std::vector<LaneRoute>& routes)
{
    auto lane = findLane (id);

    if (! lane.isValid() || ! isBuildLaneId (id))
        return;

    // The old routes go first, so passing an empty list simply clears them. Each new element is
    // filled without undo and then appended as one recorded change.
    removeChildrenOfType (lane, ids::ROUTE, undoManager);

    const auto count = std::min (routes.size(), (size_t) maxRoutesPerLane);

    for (size_t i = 0; i < count; ++i)
    {
        juce::ValueTree routeTree (ids::ROUTE);
        writeRoute (routeTree, routes[i], nullptr);
        lane.appendChild (routeTree, undoManager);
    }
}

void LaneModel::removeRoute (const juce::String& id, int index)
{
    if (auto routeTree = getRouteTree (id, index); routeTree.isValid())
        findLane (id).removeChild (routeTree, undoManager);
}

juce::String LaneModel::addBuildLane()
{
    // Takes the first gap and not the next letter: with buildA and buildC present, the result is
    // buildB.
    for (auto letter : { "A", "B", "C", "D" })
    {
        const auto id = juce::String ("build") + letter;

        if (! findLane (id).isValid())
        {
            setCurve (id, { { 0.0f, 0.0f, 0.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } }, 0.5f);
            return id;
        }
    }

    return {};
}

void LaneModel::mirrorLane (const juce::String& id)
{
    auto lane = findLane (id);

    if (! lane.isValid())
        return;

    const auto mirrorInPlace = [this] (juce::ValueTree tree)
    {
        if (! tree.isValid())
            return;

        // A value copy, so writing the mirrored points back into the same element cannot disturb
        // the source. An element with fewer than two points stays untouched.
        const auto points = readPoints (tree);

        if (points.size() < 2)
            return;

        auto mirrored = mirrorPoints (points);
        normalisePoints (mirrored);
        writePoints (tree, mirrored);
    };

    mirrorInPlace (lane);

    // The motion's curves are mirrored even while the motion is off, so they still match the lane
    // when it is switched on again.
    if (const auto motionTree = lane.getChildWithName (ids::MOTION); motionTree.isValid())
    {
        mirrorInPlace (motionTree.getChildWithName (ids::RATE));
        mirrorInPlace (motionTree.getChildWithName (ids::DEPTH));
    }
}

juce::ValueTree LaneModel::motionCurveTarget (juce::ValueTree lane, int which)
{
    // Creates a missing MOTION with all its curves, but does not add a curve that an existing
    // MOTION lacks. The result can therefore be invalid, which commitDrag checks.
    return getOrCreateMotion (lane).getChildWithName (curveName (which));
}

void LaneModel::commitDrag (const juce::String& id, const LanePoints& preDrag, bool mainCurve, int which)
{
    // Comes before the early returns, so a drag whose lane has disappeared cannot leave later
    // point edits unrecorded.
    suppressUndo = false;

    auto lane = findLane (id);

    if (! lane.isValid() || preDrag.size() < 2)
        return;

    auto target = mainCurve ? lane : motionCurveTarget (lane, which);

    if (! target.isValid())
        return;

    // Has to be read before preDrag is written over the same points, or the drag's result would be
    // lost.
    const auto live = readPoints (target);

    // Puts the old points back unrecorded, so that the recorded write below starts from them. If a
    // point went from 0.2 through 0.5 to 0.8, undo returns to 0.2, not to 0.5. The tree's
    // listeners still see both writes.
    suppressUndo = true;
    writePoints (target, preDrag);

    suppressUndo = false;
    writePoints (target, live);
}

void LaneModel::importTree (juce::ValueTree source)
{
    // Work from a copy: the source may be (or lie inside) our own LANES tree, which the import
    // removes lanes from and appends lanes to while it walks the source.
    const auto copy = source.createCopy();

    for (const auto& child : copy)
    {
        const auto id = child.getProperty (ids::param).toString();
        auto points = readPoints (child);

        // Skipped before removeLane runs, so an unusable element leaves an existing lane of the
        // same id alone.
        if (id.isEmpty() || points.size() < 2)
            continue;

        // Removing the old lane keeps its motion and routes from surviving into the imported one.
        // Lanes whose ids are not in the source stay, and of two elements with the same id the
        // later one wins.
        removeLane (id);
        setCurve (id, std::move (points), 0.5f);
        // setCurve creates the lane switched on, so the source's own state has to be applied
        // afterwards.
        setLaneEnabled (id, readsOn (child, false));

        if (const auto motionTree = child.getChildWithName (ids::MOTION); motionTree.isValid())
        {
            setMotion (id, readMotion (motionTree));
            setMotionEnabled (id, readsOn (motionTree, true));
        }

        if (isBuildLaneId (id))
            setRoutes (id, readRoutes (child));
    }
}

//==============================================================================
void LaneModel::writePoints (juce::ValueTree tree, const LanePoints& points)
{
    auto* undo = pointUndoManager();
    const auto existing = childrenOfType (tree, ids::PT);

    // With an equal count the PT elements are reused and only their properties are written, so
    // dragging a point does not remove and add children on each move.
    if (existing.size() == points.size())
    {
        for (size_t i = 0; i < points.size(); ++i)
            writePoint (existing[i], points[i], undo);

        return;
    }

    // With a different count all PT elements are rebuilt. They land behind any MOTION or ROUTE
    // child, but keep their order among themselves.
    removeChildrenOfType (tree, ids::PT, undo);

    for (const auto& point : points)
    {
        juce::ValueTree pt (ids::PT);
        writePoint (pt, point, nullptr);
        tree.appendChild (pt, undo);
    }
}

void LaneModel::writeCurveChild (juce::ValueTree parent, const juce::Identifier& name, LanePoints points)
{
    auto child = parent.getChildWithName (name);

    if (! child.isValid())
    {
        child = juce::ValueTree (name);
        parent.appendChild (child, pointUndoManager());
    }

    normalisePoints (points);
    writePoints (child, points);
}

juce::ValueTree LaneModel::getOrCreateMotion (juce::ValueTree lane)
{
    // An existing MOTION is returned unchanged, even if one of its curves is missing.
    if (auto existing = lane.getChildWithName (ids::MOTION); existing.isValid())
        return existing;

    juce::ValueTree motionTree (ids::MOTION);
    // The properties are set before the element is attached, so undo takes them away together with
    // it. The append itself is recorded even during a drag; the default curves below follow
    // suppressUndo.
    motionTree.setProperty (ids::on, true, nullptr);
    const MotionSettings defaults;
    writeMotionProperties (motionTree, defaults, nullptr);
    lane.appendChild (motionTree, undoManager);

    writeCurveChild (motionTree, ids::RATE, defaults.rate);
    writeCurveChild (motionTree, ids::DEPTH, defaults.depth);
    writeCurveChild (motionTree, ids::DRAW, defaults.draw);
    return motionTree;
}

//==============================================================================
LaneRuntime readLane (juce::ValueTree lane)
{
    return readLaneUsing (lane, nullptr);
}

LaneSnapshot::Ptr LaneSnapshot::build (const LaneModel& model)
{
    LaneSnapshot::Ptr snapshot (new LaneSnapshot());

    if (model.state == nullptr)
        return snapshot;

    // Lists lanes with active motion whether the lane itself is on or off, because keepOnly at the
    // end drops the tables of any lane not named here.
    juce::StringArray lanesWithMotion;

    // Once the window reads the lanes, their readings are kept: a snapshot then copies them, where
    // otherwise it would walk every point of every lane (and, looking for its MOTION, every child).
    const auto keptReadings = model.laneReads.isWatching (*model.state);

    for (const auto& lane : model.state->getChildWithName (ids::LANES))
    {
        if (keptReadings)
        {
            const auto reading = model.readingOf (lane);

            if (reading->runtime.motion != nullptr)
                lanesWithMotion.add (reading->runtime.paramId);

            if (readsOn (lane, false))
            {
                snapshot->lanes.push_back (reading->runtime);
                // The runtime is copied, but the prepared curve is shared with the reading. The
                // path without kept readings attaches no curve here.
                snapshot->lanes.back().curve = reading->curve;
            }

            continue;
        }

        if (activeMotion (lane).isValid())
            lanesWithMotion.add (lane.getProperty (ids::param).toString());

        if (readsOn (lane, false))
            snapshot->lanes.push_back (readLaneUsing (lane, &model.motionTables));
    }

    // A snapshot follows every change of the lanes, so this is where tables of lanes that lost their
    // motion, or are gone, are let go; a lane that is off keeps its tables for the lane views.
    model.motionTables.keepOnly (lanesWithMotion);
    return snapshot;
}

LaneSnapshot::Ptr LaneSnapshot::buildPrepared (const LaneModel& model)
{
    const auto prepare = [&model]
    {
        // prepare runs while the snapshot is still unshared, so no reader can see it half
        // prepared.
        auto snapshot = build (model);
        snapshot->prepare();
        return snapshot;
    };

    if (model.state == nullptr || ! model.laneReads.isWatching (*model.state))
        return prepare();

    // The processor follows every edit with a snapshot and the window's preview asks for one right
    // after: with lanes of many points, a second copy of them would cost as much as the edit. A
    // prepared snapshot never changes, so one made of the same readings serves again.
    LaneReadCache::Readings readings;

    // The list follows tree order and includes lanes that are off. On a match build is not run at
    // all, so the motion tables are not trimmed either.
    for (const auto& lane : model.state->getChildWithName (ids::LANES))
        readings.push_back (model.readingOf (lane));

    if (auto kept = model.laneReads.findSnapshot (readings))
        return kept;

    auto snapshot = prepare();
    model.laneReads.storeSnapshot (std::move (readings), snapshot);
    return snapshot;
}

LanePoints mirrorPoints (const LanePoints& points)
{
    if (points.size() < 2)
        return points;

    LanePoints result;
    // Each source point gives at most two points, the second only where a step has to jump.
    result.reserve (points.size() * 2);

    // Going from the last point to the first keeps the mirrored x values ascending. The final
    // result point starts no segment, so it keeps the plain curve mode.
    for (auto i = (int) points.size() - 1; i >= 0; --i)
    {
        const auto& source = points[(size_t) i];
        LanePoint p { 1.0f - source.x, source.y, 0.0f, LanePoint::curveMode };

        if (i > 0)
        {
            // The segment from the previous point to this one becomes the segment starting at p.
            const auto& left = points[(size_t) i - 1];

            if (left.mode == LanePoint::stepMode)
            {
                // Played backwards a held step must jump at its start: a vertical pair at p's place.
                if (! (left.y == source.y))
                {
                    // With points (0, 0.2, step) and (1, 0.8), the result is (0, 0.8), (0, 0.2,
                    // step), (1, 0.2): the jump now comes first and 0.2 is then held. The negated
                    // comparison above also sends NaN values down this path.
                    result.push_back (p);
                    p = { 1.0f - source.x, left.y, 0.0f, LanePoint::stepMode };
                }
                else
                {
                    p.mode = LanePoint::stepMode;
                }
            }
            else if (left.mode == LanePoint::curveMode || left.mode == LanePoint::smoothMode)
            {
                // Swapping a segment's ends turns its bend round, so the curve amount changes sign
                // while the mode stays.
                p.curve = -left.curve;
                p.mode = left.mode;
            }
        }

        result.push_back (p);
    }

    return result;
}
} // namespace hoven
