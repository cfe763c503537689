#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace hoven
{
/** Tells whether the LANES of the state tree, written as a preset file writes them, still read as they
    did when they were taken as the reference (the preset loaded, saved or restored).

    Writing a lane to text costs a pass over all of its points, a file may bring lanes of hundreds of
    thousands of them, and the window asks after every edit. So each LANE keeps its text until a change
    inside it is heard, and only those lanes are written again. The comparison listens to the state
    tree's own handle, which hears every change however it is made (an edit, an undo or redo, a preset
    load, a direct tree write) and is told when the handle is pointed at another tree (a restored state).
    The order and number of the lanes are checked at every question, and the LANES element's own
    properties written again when they change; both cost nothing next to the points.

    The answer is the one a comparison of the whole LANES text gives: two elements write the same text
    exactly when their names, properties and children do, and that holds lane by lane.

    Message thread only, like every change of the tree.
*/
class LanesComparison : private juce::ValueTree::Listener
{
public:
    /** Follows this very handle (the state's own, not a copy), so that it hears the handle redirected. */
    explicit LanesComparison (juce::ValueTree& stateTree);
    ~LanesComparison() override;

    /** The lanes as they stand become what later lanes are compared with. */
    void takeAsReference();

    /** True when the lanes would be written otherwise than the reference. */
    bool differs();

    /** True when something in or around the lanes changed since the last question or reference. */
    bool hasHeardChange() const noexcept { return heardChange; }

private:
    struct Lane
    {
        juce::ValueTree tree;
        juce::String text;
        bool written = false; // text is the lane as it stands
    };

    /** Follows the LANES element's children in their order and writes each lane that changed. */
    void update();
    void forgetLane (const juce::ValueTree& lane);
    void forgetEverything();
    void heardInside (const juce::ValueTree& changed);
    void heardChildChange (const juce::ValueTree& parent, const juce::ValueTree& child);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    juce::ValueTree& state;
    juce::ValueTree lanesTree; // the LANES element that lanes and ownText belong to
    std::vector<Lane> lanes;
    juce::String ownText;      // the LANES element without its children
    bool ownTextWritten = false;
    bool heardChange = true;

    bool referenceHasLanes = false;
    juce::String referenceOwnText;
    std::vector<juce::String> referenceTexts; // shares its strings with lanes until a lane is written again
};
} // namespace hoven
