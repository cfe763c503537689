#pragma once

#include "ui/kit/ValueText.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trovan::pelor
{
/** What was typed into a knob's entry box, in the parameter's real units. Never fails: no digits give 0;
    the caller applies its own limits. Understands U+2212, "k"/"kHz" for Hz and "s" for ms. */
double parseTypedValue (const juce::String& typed, const juce::String& unitLabel);

/** A slider's current value split into number and unit. */
Parts partsFromSlider (const juce::Slider& slider);
} // namespace trovan::pelor
