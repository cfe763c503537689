#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace trovan
{
/** The pointing hand that every small clickable control of the kit shows. */
juce::MouseCursor getPointingHandCursor();

/** The settings button in the header: a cog on a field surface. */
class GearButton : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    GearButton() = default;

    std::function<void()> onClick;

    bool isDown() const noexcept { return down; }

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;
    juce::MouseCursor getMouseCursor() override { return getPointingHandCursor(); }

private:
    bool hover = false;
    bool down = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GearButton)
};

/** The on/off lamp in a section's title, bound to the section's two-state parameter. */
class SectionLamp : public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    SectionLamp (juce::AudioProcessorValueTreeState& state, const juce::String& paramId, const juce::String& title);
    ~SectionLamp() override;

    std::function<void()> onChange;

    bool isOn() const;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;
    juce::MouseCursor getMouseCursor() override { return getPointingHandCursor(); }

private:
    void parameterChanged (float);

    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionLamp)
};

/** The right-aligned row of page tabs of a section with several pages. */
class PageTabs : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    explicit PageTabs (const juce::StringArray& pageNames);

    std::function<void (int)> onChange;

    juce::StringArray names;
    int selected = 0;
    int hovered = -1;
    int markedPages = 0; // bit i marks page i with a dot

    juce::StringArray getLabels() const;
    int getPreferredWidth() const;

    /** Where the tab row is drawn: right-aligned, at most 22 px high, vertically centred. */
    juce::Rectangle<float> getRowArea() const;

    /** The index of the tab under a point, or -1. */
    int tabAt (juce::Point<float> point) const;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;
    juce::MouseCursor getMouseCursor() override { return getPointingHandCursor(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageTabs)
};
} // namespace trovan
