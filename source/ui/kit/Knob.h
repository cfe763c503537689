/*
 * Declares the knob that ties a DialSlider, a parameter attachment and an optional text field
 * together. Metrics supplies the fixed sizes from which resized() derives dialArea, valueRow and
 * labelRow; painting and hit testing then read those areas. The parameter is the source of the
 * value, and the slider follows it through the attachment.
 */
#pragma once

#include "ui/kit/DialPainter.h"
#include "ui/kit/DialSlider.h"
#include "ui/kit/ReadoutPill.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace trovan
{
/** The labelled rotary control of the editor's sections: a dial bound to one parameter, a value row that
    can be typed into, a caption, modulation marks round the dial and the window's shared readout. */
class Knob : public juce::Component,
             private juce::Slider::Listener
{
public:
    // Pixel sizes for one knob variant. nominalHeight equals the sum of topPad, maxDial, both gaps
    // and both rows, so the layout fills it exactly; keep that sum when changing a number.
    struct Metrics
    {
        int maxDial;
        int nominalHeight;
        int topPad;
        int dialGap;
        int valueRowHeight;
        int labelGap;
        int labelRowHeight;
        int sliderMargin;
    };

    // 3 + 42 + 3 + 15 + 1 + 14 = 78.
    static constexpr Metrics compactMetrics { 42, 78, 3, 3, 15, 1, 14, 6 };
    // No value row and no second gap: 3 + 72 + 4 + 15 = 94.
    static constexpr Metrics largeMetrics { 72, 94, 3, 4, 0, 0, 15, 7 };

    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& paramId, const juce::String& label,
          juce::Colour accent);
    ~Knob() override;

    void setInactive (bool shouldBeInactive);
    // The vector is moved from only if it differs from the current marks.
    void setModMarks (std::vector<ModMark>&& marks);

    void showReadout (bool immediate);
    void updateReadout();
    void hideReadout();

    void beginTypedEntry();
    void applyTypedEntry() { endTypedEntry (true); }
    void cancelTypedEntry() { endTypedEntry (false); }
    void endTypedEntry (bool apply);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    pelor::DialSlider& getSlider() { return slider; }
    // Null when no field is open; do not keep the pointer, as the field is deleted asynchronously
    // after closing.
    juce::TextEditor* getTypedEntry() const { return typedEntry.get(); }
    bool isClosing() const { return closing; }
    juce::Rectangle<int> getDialArea() const { return dialArea; }
    juce::Rectangle<float> getValueRow() const { return valueRow; }
    juce::Rectangle<float> getLabelRow() const { return labelRow; }
    const std::vector<ModMark>& getModMarks() const { return modMarks; }
    juce::RangedAudioParameter* getParameter() const { return parameter; }

private:
    void sliderValueChanged (juce::Slider*) override;
    const Metrics& metrics() const { return compact == 1 ? compactMetrics : largeMetrics; }
    juce::Rectangle<int> typedEntryBounds() const;
    pelor::ReadoutPill* pill() const;

    juce::String label;
    juce::String paramId;
    juce::Colour accent;
    juce::RangedAudioParameter* parameter = nullptr;
    // 1 selects compactMetrics and enables the value row with its typed entry; other values select
    // largeMetrics.
    int compact = 1;
    std::vector<ModMark> modMarks;
    std::unique_ptr<juce::TextEditor> typedEntry;
    // True from the moment a typed entry is finished until its field has been deleted.
    bool closing = false;
    juce::Rectangle<int> dialArea;
    juce::Rectangle<float> valueRow;
    juce::Rectangle<float> labelRow;
    pelor::DialSlider slider;
    // Weak, because the pill is shared and can disappear independently of this knob.
    juce::Component::SafePointer<juce::Component> readout;
    // Declared after slider, so it is destroyed before the slider it refers to.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};
} // namespace trovan
