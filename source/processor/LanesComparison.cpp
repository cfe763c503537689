#include "processor/LanesComparison.h"

#include "model/LaneTree.h"

#include <algorithm>

namespace hoven
{
namespace
{
    juce::String textOf (const juce::ValueTree& tree)
    {
        // One line and no header: the cheapest text that still differs whenever the element does.
        const auto xml = tree.createXml();
        return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String();
    }

    juce::String textWithoutChildren (const juce::ValueTree& tree)
    {
        juce::ValueTree shell (tree.getType());
        shell.copyPropertiesFrom (tree, nullptr);
        return textOf (shell);
    }
} // namespace

LanesComparison::LanesComparison (juce::ValueTree& stateTree) : state (stateTree)
{
    state.addListener (this);
}

LanesComparison::~LanesComparison()
{
    state.removeListener (this);
}

void LanesComparison::takeAsReference()
{
    update();
    heardChange = false;

    referenceHasLanes = lanesTree.isValid();
    referenceOwnText = ownText;
    referenceTexts.clear();
    for (const auto& lane : lanes)
        referenceTexts.push_back (lane.text);
}

bool LanesComparison::differs()
{
    update();
    heardChange = false;

    if (! lanesTree.isValid() || ! referenceHasLanes)
        return lanesTree.isValid() != referenceHasLanes;

    if (ownText != referenceOwnText || lanes.size() != referenceTexts.size())
        return true;

    for (size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].text != referenceTexts[i])
            return true;

    return false;
}

//==============================================================================
void LanesComparison::update()
{
    const auto current = state.getChildWithName (laneIds::LANES);
    if (current != lanesTree)
    {
        forgetEverything();
        lanesTree = current;
    }

    if (! lanesTree.isValid())
        return;

    if (! ownTextWritten)
    {
        ownText = textWithoutChildren (lanesTree);
        ownTextWritten = true;
    }

    // A lane keeps its text wherever it moved to; a lane not seen before is written.
    std::vector<Lane> inOrder;
    inOrder.reserve ((size_t) lanesTree.getNumChildren());
    for (const auto& child : lanesTree)
    {
        const auto known = std::find_if (lanes.begin(), lanes.end(), [&child] (const Lane& lane) { return lane.tree == child; });
        inOrder.push_back (known != lanes.end() ? std::move (*known) : Lane { child, {}, false });
    }
    lanes = std::move (inOrder);

    for (auto& lane : lanes)
    {
        if (! lane.written)
        {
            lane.text = textOf (lane.tree);
            lane.written = true;
        }
    }
}

void LanesComparison::forgetLane (const juce::ValueTree& lane)
{
    for (auto& known : lanes)
        if (known.tree == lane)
            known.written = false;
}

void LanesComparison::forgetEverything()
{
    lanesTree = {};
    lanes.clear();
    ownTextWritten = false;
}

void LanesComparison::heardInside (const juce::ValueTree& changed)
{
    // The child of LANES on the way up is the lane the change lies in; none when it is LANES itself.
    juce::ValueTree below;
    for (auto tree = changed; tree.isValid(); below = tree, tree = tree.getParent())
    {
        if (tree == lanesTree)
        {
            heardChange = true;
            if (below.isValid())
                forgetLane (below);
            else
                ownTextWritten = false;
            return;
        }
    }
}

void LanesComparison::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    heardInside (tree);
}

void LanesComparison::heardChildChange (const juce::ValueTree& parent, const juce::ValueTree& child)
{
    // A lane taken out can be written to while it is out of the tree, where nothing is heard, and
    // come back (an undone removal): its text is written again either way.
    if (parent == lanesTree)
        forgetLane (child);

    // Taking LANES out of the state or putting it in changes nothing inside LANES, where the
    // processor's own mark looks, so only this hears it.
    if (parent == state && child.hasType (laneIds::LANES))
        heardChange = true;

    heardInside (parent);
}

void LanesComparison::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    heardChildChange (parent, child);
}

void LanesComparison::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    heardChildChange (parent, child);
}

void LanesComparison::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent == state)
        heardChange = true;

    heardInside (parent);
}

void LanesComparison::valueTreeRedirected (juce::ValueTree&)
{
    forgetEverything();
    heardChange = true;
}
} // namespace hoven
