/*
 * Declares the hooks through which JUCE asks for fonts, sizes and drawing, so that components need
 * no painting code of their own to match the kit. The constructor sets the colours, and JUCE then
 * calls the overrides as components paint and lay themselves out. Hooks not overridden here keep
 * the LookAndFeel_V4 behaviour. Besides the inherited colour table, the object holds one dial
 * painter, which its rotary sliders share.
 */
#pragma once

#include "ui/kit/DialPainter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trovan
{
/** The window's one look-and-feel: token colours for the stock widgets, kit surfaces for their drawing,
    and every rotary slider drawn as a dial. It must outlive every component that uses it. */
class HovenLookAndFeel : public juce::LookAndFeel_V4
{
public:
    HovenLookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    // Chooses by the box's current text, so the result can differ from one selection to the next.
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    // The start and end angles are ignored; the dial is drawn from sliderPos and, for a
    // DialSlider, its own origin.
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    // Returns a new label that the calling slider takes over and deletes.
    juce::Label* createSliderTextBox (juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // The reference points at the member, so it must not be kept beyond this object's lifetime.
    pelor::DialPainter& getDialPainter() { return dialPainter; }

private:
    pelor::DialPainter dialPainter;
};
} // namespace trovan
