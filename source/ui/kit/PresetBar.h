#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace trovan
{
/** The header strip for stepping through presets, browsing, saving, undo and redo. It holds no preset logic:
    the editor sets the callbacks and writes the display fields. */
class PresetBar : public juce::Component,
                  public juce::TooltipClient
{
public:
    struct Segment
    {
        int type = 0;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    enum SegmentType : int
    {
        none = 0,
        previous = 1,
        nameBox = 2,
        next = 3,
        save = 4,
        separator = 5,
        undo = 6,
        redo = 7
    };

    PresetBar() = default;

    std::function<void()> onPrevious;
    std::function<void()> onNext;
    std::function<void()> onBrowse;
    std::function<void()> onSave;
    std::function<void()> onUndo;
    std::function<void()> onRedo;

    std::vector<Segment> segments;
    int hovered = 0;
    juce::String presetName { "Init" };
    juce::String tag;
    bool modified = false;
    bool canUndo = false;
    bool canRedo = false;

    /** The type of the segment containing the point (never the separator), or 0. */
    int segmentAt (juce::Point<int> point) const;

    juce::String getTooltip() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void paintArrow (juce::Graphics& g, const Segment& s, bool hover) const;
    void paintNameBox (juce::Graphics& g, const Segment& s, bool hover) const;
    void paintUndoRedo (juce::Graphics& g, const Segment& s, bool hover, bool available) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
} // namespace trovan
