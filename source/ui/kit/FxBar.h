#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace trovan
{
/** The strip along the bottom of the window: the SOUND / FX view tabs and the chain of FX stages, each
    with an on/off dot, its name and, where room allows, a short detail text. */
class FxBar : public juce::Component,
              public juce::SettableTooltipClient
{
public:
    enum View : int
    {
        sound = 0,
        fx = 1
    };

    struct Layout
    {
        juce::Rectangle<float> tabs;
        juce::Rectangle<float> hint;
        std::vector<juce::Rectangle<float>> stages;
        int mode = 0; // 0 names only, 1 name and detail side by side, 2 name above detail
    };

    struct Hit
    {
        int kind = 0; // 0 nothing, 1 view tab, 2 stage dot, 3 stage name
        int index = -1;
        bool operator== (const Hit& other) const noexcept { return kind == other.kind && index == other.index; }
    };

    FxBar (juce::AudioProcessorValueTreeState& state, juce::StringArray names, juce::StringArray stageOnIds);

    std::function<void (View)> onViewChange;
    std::function<void (int)> onStageOpen;
    std::function<void()> onChange;

    juce::AudioProcessorValueTreeState* state;
    juce::StringArray names;
    juce::StringArray stageOnIds;
    juce::StringArray details;
    int onBits = -1;
    int selectedStage = 0;
    View view = sound;
    int hoverKind = 0;
    int hoverIndex = -1;

    void syncFromParameters();
    void setView (View newView);
    juce::String stageDetail (int index) const;

    Layout layoutFor (int mode) const;
    Layout computeLayout() const;
    Hit hitTest (juce::Point<float> point) const;
    using juce::Component::hitTest;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    juce::MouseCursor getMouseCursor() override;

private:
    void setHover (Hit hit);
    void paintViewTabs (juce::Graphics& g, juce::Rectangle<float> tabs) const;
    void paintStage (juce::Graphics& g, int index, juce::Rectangle<float> cell, int mode) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxBar)
};
} // namespace trovan
