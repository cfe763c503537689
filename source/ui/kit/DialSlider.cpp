/*
 * Fits a JUCE rotary slider to a drawn dial and binds it to a plugin parameter. The press settles
 * the whole gesture: it picks the drag sensitivity, or marks the gesture as ignored so that its
 * drag and release stay away from the base class, which saw no press. setUpForParameter supplies
 * the text callbacks, arc origin and reset value.
 */
#include "ui/kit/DialSlider.h"

#include <cmath>

namespace trovan::pelor
{
DialSlider::DialSlider()
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The sweep runs from 225 to 495 degrees clockwise from twelve o'clock, 270 in all; the end
    // lies past a full turn so that it stays greater than the start.
    setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    setMouseDragSensitivity (normalSensitivity);

    // JUCE swaps to velocity dragging while Ctrl is held, which would undo the fine drag Ctrl stands for.
    setVelocityModeParameters (1.0, 1, 0.0, false);
}

DialSlider::~DialSlider()
{
    partsFromValue = nullptr;
}

void DialSlider::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
    {
        ignoreDrag = true;
        return;
    }

    ignoreDrag = false;
    fine = event.mods.isCtrlDown();
    // Full travel takes 1400 pixels of drag when fine against 280, so the same movement changes
    // the value a fifth as much.
    setMouseDragSensitivity (fine ? fineSensitivity : normalSensitivity);
    juce::Slider::mouseDown (event);
}

void DialSlider::mouseDrag (const juce::MouseEvent& event)
{
    if (! ignoreDrag && isEnabled())
        juce::Slider::mouseDrag (event);
}

void DialSlider::mouseUp (const juce::MouseEvent& event)
{
    if (! ignoreDrag)
        juce::Slider::mouseUp (event);

    ignoreDrag = false;
    fine = false;
}

bool DialSlider::hitTest (int x, int y)
{
    if (dialSize < 1)
        return juce::Slider::hitTest (x, y);

    // A dial of 40 centred in a width of 100 is hit for x from 30 to 69.
    const auto left = (getWidth() - dialSize) / 2;
    const auto top = (getHeight() - dialSize) / 2;
    return x >= left && x < left + dialSize && y >= top && y < top + dialSize;
}

float dialOriginFor (const juce::NormalisableRange<double>& range)
{
    const auto start = range.start;
    const auto end = range.end;

    if (start < 0.0 && end > 0.0 && std::abs (start + end) <= 0.01 * (end - start))
        return (float) range.convertTo0to1 (0.0);

    return 0.0f;
}

void setUpForParameter (DialSlider& slider, juce::RangedAudioParameter& parameter)
{
    // The callbacks keep this raw pointer, so the parameter must outlive them.
    auto* p = &parameter;
    slider.textFromValueFunction = [p] (double value) { return parameterValueText (*p, (float) value); };
    slider.partsFromValue = [p] (double value) { return formatParameterValue (*p, (float) value); };

    // Ranges symmetric about zero (within 1 % of their span) start their arc at zero. The parameter's own
    // range is used, since its mapping may be more than a skew.
    const auto& range = parameter.getNormalisableRange();
    if (range.start < 0.0f && range.end > 0.0f && std::abs (range.end + range.start) <= 0.01f * (range.end - range.start))
        slider.origin = (float) range.convertTo0to1 (0.0f);

    // The default comes as a 0 to 1 proportion, while the slider works in the parameter's own
    // units.
    slider.setDoubleClickReturnValue (true, (double) parameter.convertFrom0to1 (parameter.getDefaultValue()),
                                      juce::ModifierKeys::altModifier);
}
} // namespace trovan::pelor
