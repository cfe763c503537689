#pragma once

#include "ui/kit/DialSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace trovan
{
/** A fixed-height control of the FX pages: the control above y 64, a caption row under it, a width that
    the flow layout asks for, and a dimmed look while the section it belongs to has no effect. */
class FxCell : public juce::Component
{
public:
    FxCell() = default;

    /** The width the flow layout gives the cell. */
    virtual int getPreferredWidth() const = 0;

    /** Called by the editor after it changes inactive. */
    virtual void inactiveChanged() {}

    /** The caption drawn centred in the bottom row, one line. */
    void paintLabel (juce::Graphics& g, const juce::String& text, bool highlighted) const;

    /** A caption's width in the caption font with a little air beside it. */
    static int labelWidth (const juce::String& text);

    static constexpr int captionTop = 64;
    static constexpr int captionHeight = 14;
    static constexpr int minimumWidth = 56;

    bool inactive = false; // written by the editor
    juce::String label;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxCell)
};

/** A 42-px dial cell with its value row and caption. */
class FxKnob : public FxCell
{
public:
    FxKnob (juce::AudioProcessorValueTreeState& state, const juce::String& paramId, const juce::String& label,
            juce::Colour accent);
    ~FxKnob() override;

    int getPreferredWidth() const override;
    void inactiveChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    pelor::DialSlider& getSlider() { return slider; }
    juce::RangedAudioParameter* getParameter() const { return parameter; }

    static constexpr int dialSize = 42;

private:
    juce::RangedAudioParameter* parameter = nullptr;
    pelor::DialSlider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxKnob)
};

/** An on/off chip for a two-state parameter; the caption is written inside the chip. */
class StageLamp : public FxCell
{
public:
    StageLamp (juce::AudioProcessorValueTreeState& state, const juce::String& paramId, const juce::String& caption,
               juce::Colour accent);
    ~StageLamp() override;

    int getPreferredWidth() const override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Rectangle<float> getChip() const { return chip; }
    juce::TextButton& getButton() { return button; }

private:
    /** The chip's natural width: the caption and the lamp dot beside it. */
    int chipWidth() const;

    juce::Colour accent;
    juce::Rectangle<float> chip;
    juce::TextButton button;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageLamp)
};

/** A drop-down chip for a choice parameter. */
class FxChoice : public FxCell
{
public:
    FxChoice (juce::AudioProcessorValueTreeState& state, const juce::String& paramId, const juce::String& label);
    ~FxChoice() override;

    int getPreferredWidth() const override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    /** One item per choice (id = index + 1), the current one ticked. */
    juce::PopupMenu buildMenu() const;

    /** A chosen item sets its choice inside a change gesture, even when it is already the current one;
        0 (dismissed) changes nothing. */
    void onMenuResult (int itemId);

    juce::AudioParameterChoice* getParameter() const { return parameter; }

    /** The chip a choice text of this width is drawn in. */
    juce::Rectangle<float> chipFor (float textWidth) const;

    /** The font a choice text is set in: words in the text face, codes in the mono face. */
    static juce::Font fontForChoice (const juce::String& text);

protected:
    /** Shows the menu; the result comes back through onMenuResult while the cell still exists. */
    virtual void showMenu (juce::PopupMenu menu);

private:
    juce::AudioParameterChoice* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxChoice)
};
} // namespace trovan
