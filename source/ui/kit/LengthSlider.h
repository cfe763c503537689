#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace trovan
{
/** The stepped slider of the timeline strip that sets the length in bars: one step per choice of a
    choice parameter. Greys out and shows a hint while the length is set as a time. */
class LengthSlider : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    LengthSlider (juce::AudioProcessorValueTreeState& state, const juce::String& paramId);
    ~LengthSlider() override;

    static constexpr const char* barsTooltip = "Length of the hoven in bars, in time with your session tempo.";
    static constexpr const char* timeTooltip = "LENGTH is set as a time (AMP / OUT, PAN+TIME page), so the bars are not used.";

    bool timeMode = false; // written by the editor

    int getHovered() const noexcept { return hovered; }
    bool isDragging() const noexcept { return dragging; }

    /** The step nearest to x, the lower one on a tie; 0 with fewer than two steps. */
    int indexAt (float x) const;

    /** The x of step i's centre on the track. */
    float stepX (int i) const;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override;
    juce::MouseCursor getMouseCursor() override;

private:
    int numSteps() const;
    int currentIndex() const;
    float span() const;
    void stepTo (float x);

    juce::AudioParameterChoice* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    int hovered = -1;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LengthSlider)
};
} // namespace trovan
