#pragma once

#include "LaneSnapshot.h"
#include "LaneTree.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

namespace hoven
{
/** One LANE element read into value form: what the lane views, the knob marks and the snapshots use. */
struct LaneReading
{
    LaneRuntime runtime;   // readLane of the lane
    MotionSettings motion; // readMotion of its MOTION, whether on or not; the defaults without one

    // The points prepared for block-rate reads: a snapshot takes them over from here, so a lane is
    // prepared once per change of its own and not for every snapshot that follows an edit elsewhere.
    std::shared_ptr<const PreparedCurve> curve;
};

/** Keeps the reading of each LANE until something inside that element changes.

    Reading a lane costs a pass over all of its points and a sort, and a file may bring a lane of
    hundreds of thousands of them, while the window asks for its lanes 30 times a second. The cache
    listens to the whole state tree, so it sees every change, however it is made: an edit, an undo or
    redo, a preset load, a direct tree write. A change inside a LANE drops that lane's reading only; a
    lane taken out of the tree, or a LANES element added or removed, drops the readings inside it; a
    state tree that replaces the watched one (a restored state) drops all of them.

    Readings are shared and never change, so a holder can tell by the pointer whether a lane has been
    read again since. The last snapshot prepared from them is kept too, for whoever asks for one of the
    same lanes again (the window's preview, after the processor's update). Used on the thread that
    changes the tree (the message thread).
*/
class LaneReadCache : private juce::ValueTree::Listener
{
public:
    LaneReadCache() = default;
    ~LaneReadCache() override;

    // What a cache holds is only a shortcut, so a copy of its owner starts with an empty one.
    LaneReadCache (const LaneReadCache&) noexcept {}
    LaneReadCache& operator= (const LaneReadCache&);

    /** Follows this state tree from now on; a tree other than the watched one drops every reading. */
    void watch (const juce::ValueTree& root);

    /** True while the cache follows this very tree. */
    bool isWatching (const juce::ValueTree& root) const noexcept { return watched.isValid() && watched == root; }

    /** The reading kept for a LANE of the watched tree; null when the lane changed since it was stored. */
    std::shared_ptr<const LaneReading> find (const juce::ValueTree& lane) const;

    /** Keeps a reading just made of a LANE of the watched tree, replacing what the lane had. */
    void store (const juce::ValueTree& lane, std::shared_ptr<const LaneReading> reading);

    /** The number of lanes with a kept reading. */
    size_t size() const noexcept { return entries.size(); }

    /** Every LANE's reading, in tree order: what a snapshot of the watched tree is made of. */
    using Readings = std::vector<std::shared_ptr<const LaneReading>>;

    /** The snapshot kept as made of exactly these readings; null when the one kept was made of others. */
    LaneSnapshot::Ptr findSnapshot (const Readings& readings) const;

    /** Keeps a prepared snapshot made of these readings, replacing the one kept before. */
    void storeSnapshot (Readings readings, LaneSnapshot::Ptr snapshot);

private:
    struct Entry
    {
        juce::ValueTree lane;
        std::shared_ptr<const LaneReading> reading;
    };

    void forgetAround (const juce::ValueTree& changed);
    void forgetInside (const juce::ValueTree& removedOrAdded);
    void forgetAll();

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    juce::ValueTree watched;
    std::vector<Entry> entries;

    // Held with their readings, so a reading let go and another made at its address cannot pass for it.
    Readings snapshotReadings;
    LaneSnapshot::Ptr snapshot;
};
} // namespace hoven
