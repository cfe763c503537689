#pragma once

#include "model/LaneModel.h"
#include "ui/lanes/KnobInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace hoven
{
/** The "LANES" strip above the lane canvas: one chip per lane (select, switch on and off, remove),
    "+ Lane" for the next BUILD lane and "+ Automate" for a lane on any knob. Scrolls sideways when
    the chips do not fit. Acts on release, never on press. */
class LaneBar : public juce::Component,
                public juce::TooltipClient
{
public:
    enum Part
    {
        none = 0,
        chipBody = 1,
        onOffDot = 2,
        removeCross = 3,
        automate = 4,
        addLane = 5
    };

    struct PartHit
    {
        int part = none;
        int index = -1;

        bool operator== (const PartHit& other) const noexcept { return part == other.part && index == other.index; }
        bool operator!= (const PartHit& other) const noexcept { return ! operator== (other); }
    };

    struct Chip
    {
        juce::String laneId;
        juce::String label;
        juce::String countText; // how many knobs the lane moves
        juce::Colour colour;
        bool on = false;
        juce::Rectangle<float> bounds; // content coordinates
    };

    static constexpr int newBuildLaneItem = 10000;
    static constexpr float rowHeight = 28.0f;
    static constexpr float chipGap = 6.0f;
    static constexpr float minimumChipWidth = 72.0f;
    static constexpr float wheelPixels = 120.0f;

    LaneBar (LaneModel* model, juce::UndoManager* undo, ParameterLookup lookup, std::vector<KnobInfo>&& catalogue);
    ~LaneBar() override;

    std::function<void (const juce::String&)> onLaneSelected;
    std::function<void()> onLanesChanged;

    /** Rebuilds the chips from the lanes model; a selection whose lane is gone moves to the last chip. */
    void rebuild();

    /** Selects without firing a callback, scrolling the chip into view. */
    void selectLane (const juce::String& laneId);

    /** Gives a knob a lane (or turns its lane back on) and selects it. */
    void automateParameter (const juce::String& paramId);

    /** Adds the next free BUILD lane and selects it; nothing when all four exist. */
    void addBuildLane();

    void setScroll (float target);
    PartHit partAt (juce::Point<float> position) const;

    juce::PopupMenu buildAutomateMenu() const;
    void onAutomateMenuResult (int result);

    static juce::String tooltipFor (int part);

    const std::vector<Chip>& getChips() const noexcept { return chips; }
    const juce::String& getSelectedLaneId() const noexcept { return selectedLaneId; }
    float getScrollX() const noexcept { return scrollX; }
    float getContentWidth() const noexcept { return contentWidth; }
    juce::Rectangle<float> getChipArea() const noexcept { return chipArea; }
    juce::Rectangle<float> getAutomateButton() const noexcept { return automateButton; }
    juce::Rectangle<float> getLaneButton() const noexcept { return laneButton; }
    PartHit getHover() const noexcept { return hover; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    juce::String getTooltip() override;

protected:
    /** Opens the "+ Automate" menu at its button; the callback checks that the bar still exists. */
    virtual void showMenu (juce::PopupMenu menu, std::function<void (int)> callback);

private:
    void layout();
    void beginTransaction();
    juce::String labelFor (const juce::String& laneId) const;
    bool crossShows (int index) const;
    void paintChip (juce::Graphics& g, int index);
    void paintLaneButton (juce::Graphics& g);

    LaneModel* laneModel = nullptr;
    juce::UndoManager* undoManager = nullptr;
    ParameterLookup parameterLookup;
    std::vector<KnobInfo> knobCatalogue;
    std::vector<Chip> chips;
    juce::String selectedLaneId;
    juce::Rectangle<float> titleArea;
    juce::Rectangle<float> chipArea;
    juce::Rectangle<float> automateButton;
    juce::Rectangle<float> laneButton;
    float contentWidth = 0.0f;
    float scrollX = 0.0f;
    PartHit hover;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneBar)
};
} // namespace hoven
