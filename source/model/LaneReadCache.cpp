/*
 * Keeps lane readings keyed by their tree node and lets change callbacks decide which ones go. A
 * caller attaches the cache to a state tree, asks for a lane's reading, and stores a fresh one
 * when nothing is kept. Edits then drop readings in two directions: upwards from the changed node
 * to the lane holding it, and downwards into a subtree that came or went. The last snapshot is
 * matched by its list of readings, so a lane read again makes that match fail.
 */
#include "LaneReadCache.h"

#include <algorithm>

namespace hoven
{
LaneReadCache::~LaneReadCache()
{
    watched.removeListener (this);
}

LaneReadCache& LaneReadCache::operator= (const LaneReadCache&)
{
    // After an assignment nothing is watched, so store keeps no reading until watch is called with
    // a valid tree.
    watched.removeListener (this);
    watched = {};
    forgetAll();
    return *this;
}

void LaneReadCache::watch (const juce::ValueTree& root)
{
    if (isWatching (root))
        return;

    // Detached before the handle moves on, so the move is no redirection of a tree we listen to.
    watched.removeListener (this);
    forgetAll();
    watched = root;

    if (watched.isValid())
        watched.addListener (this);
}

std::shared_ptr<const LaneReading> LaneReadCache::find (const juce::ValueTree& lane) const
{
    if (! lane.isValid())
        return {};

    for (const auto& entry : entries)
        if (entry.lane == lane)
            return entry.reading;

    return {};
}

void LaneReadCache::store (const juce::ValueTree& lane, std::shared_ptr<const LaneReading> reading)
{
    // A lane outside the watched tree sends no callbacks here, so its reading could go stale
    // unnoticed.
    if (! lane.isValid() || ! lane.isAChildOf (watched))
        return;

    for (auto& entry : entries)
    {
        if (entry.lane == lane)
        {
            entry.reading = std::move (reading);
            return;
        }
    }

    entries.push_back ({ lane, std::move (reading) });
}

// The lists match only with the same pointers in the same order; equal contents at other addresses
// do not count.
LaneSnapshot::Ptr LaneReadCache::findSnapshot (const Readings& readings) const
{
    return readings == snapshotReadings ? snapshot : nullptr;
}

void LaneReadCache::storeSnapshot (Readings readings, LaneSnapshot::Ptr prepared)
{
    snapshotReadings = std::move (readings);
    snapshot = std::move (prepared);
}

//==============================================================================
void LaneReadCache::forgetAround (const juce::ValueTree& changed)
{
    if (entries.empty())
        return;

    // Whatever changed lies inside each lane above it.
    for (auto tree = changed; tree.isValid(); tree = tree.getParent())
        entries.erase (std::remove_if (entries.begin(), entries.end(), [&tree] (const Entry& e) { return e.lane == tree; }), entries.end());
}

void LaneReadCache::forgetInside (const juce::ValueTree& removedOrAdded)
{
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [&removedOrAdded] (const Entry& e) { return e.lane == removedOrAdded || e.lane.isAChildOf (removedOrAdded); }),
                   entries.end());
}

void LaneReadCache::forgetAll()
{
    entries.clear();
    snapshotReadings.clear();
    snapshot = nullptr;
}

void LaneReadCache::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    forgetAround (tree);
}

void LaneReadCache::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    forgetAround (parent);
    forgetInside (child);
}

// The child is already detached when this runs, so the walk upwards has to start at the parent.
void LaneReadCache::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    forgetAround (parent);
    forgetInside (child);
}

void LaneReadCache::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    forgetAround (parent);
}

void LaneReadCache::valueTreeRedirected (juce::ValueTree&)
{
    forgetAll();
}
} // namespace hoven
