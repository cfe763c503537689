#pragma once

#include "ui/kit/ValueText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace trovan::pelor
{
/** The slider inside every knob: vertical rotary drag, fine with Ctrl, deaf to the right button (the knob's
    menus), hit only on the drawn dial. The public fields are written by the owning knob. */
class DialSlider : public juce::Slider
{
public:
    DialSlider();
    ~DialSlider() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    bool hitTest (int x, int y) override;

    int dialSize = 0;     // side of the drawn dial; 0 uses the smaller side of the bounds
    bool inactive = false; // the parameter has no effect now: drawn dim
    float origin = 0.0f;   // proportion where the value arc starts
    std::function<Parts (double)> partsFromValue;
    bool ignoreDrag = false; // this gesture began with the right button
    bool fine = false;       // this drag began with Ctrl held

    static constexpr int normalSensitivity = 280;
    static constexpr int fineSensitivity = 1400;
};

/** Where the value arc of a knob over this range starts: the position of zero for ranges that straddle it
    symmetrically, else 0. */
float dialOriginFor (const juce::NormalisableRange<double>& range);

/** Shows a parameter's value on a dial: its value text and parts, the arc starting at zero for ranges
    symmetric about it, and Alt-click or double-click returning to the default. */
void setUpForParameter (DialSlider& slider, juce::RangedAudioParameter& parameter);
} // namespace trovan::pelor
