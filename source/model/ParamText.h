#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace hoven
{
/** A parameter's value-to-text function, as JUCE's parameters take it: (value, maximum length). */
using ValueTextFunction = std::function<juce::String (float, int)>;

/** The number with these decimals (0: JUCE's general form), then a blank and the unit if there is one. */
ValueTextFunction unitText (int decimals, juce::String unit);

juce::String hzText (float value, int maximumLength);
juce::String timeText (float milliseconds, int maximumLength);
juce::String panText (float value, int maximumLength);
juce::String semitoneText (float value, int maximumLength);
juce::String signedText (float value, int maximumLength);
juce::String signedPercentText (float value, int maximumLength);
juce::String centsText (float value, int maximumLength);

/** Note names of MIDI notes 36..108 ("C1".."C7"). */
juce::StringArray keyNames();
juce::StringArray polarityNames();
juce::StringArray tremShapeNames();
juce::StringArray tremDivisionNames();
} // namespace hoven
