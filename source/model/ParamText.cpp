/*
 * Formats parameter values as display text and supplies name lists for choice parameters. The
 * formatters share JUCE's value-to-text signature and ignore the maximum length; some choose
 * decimals or unit by the size of the value. A name's position in its list is the choice index, so
 * the order matters.
 */
#include "model/ParamText.h"

namespace hoven
{
ValueTextFunction unitText (int decimals, juce::String unit)
{
    return [decimals, unit = std::move (unit)] (float value, int)
    {
        auto text = juce::String (value, decimals);
        return unit.isEmpty() ? text : text + " " + unit;
    };
}

juce::String hzText (float value, int)
{
    // Decimals shrink as the number grows: 1500 gives "1.50 kHz" and 12000 gives "12.0 kHz".
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, value < 10000.0f ? 2 : 1) + " kHz";

    return juce::String (value, value < 10.0f ? 2 : (value < 100.0f ? 1 : 0)) + " Hz";
}

juce::String timeText (float milliseconds, int)
{
    if (milliseconds >= 1000.0f)
        return juce::String (milliseconds / 1000.0f, 2) + " s";

    return juce::String (juce::roundToInt (milliseconds)) + " ms";
}

juce::String panText (float value, int)
{
    if (std::abs (value) < 0.05f)
        return "C";

    return juce::String (juce::roundToInt (std::abs (value))) + (value < 0.0f ? " L" : " R");
}

juce::String semitoneText (float value, int)
{
    // Values up to 0.004 get no plus, as they would print as 0.00; negative numbers bring their
    // own minus.
    return (value > 0.004f ? "+" : "") + juce::String (value, 2) + " st";
}

juce::String signedText (float value, int)
{
    return (value > 0.0005f ? "+" : "") + juce::String (value, 2);
}

juce::String signedPercentText (float value, int)
{
    return (value > 0.0005f ? "+" : "") + juce::String (juce::roundToInt (value * 100.0f)) + " %";
}

juce::String centsText (float value, int)
{
    return juce::String (value, value < 10.0f ? 1 : 0) + " ct";
}

juce::StringArray keyNames()
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    juce::StringArray result;
    // Note 36 gives 36 / 12 - 2 = 1, so the list starts at "C1"; entry 24 is note 60, "C3".
    for (int note = 36; note <= 108; ++note)
        result.add (juce::String (names[note % 12]) + juce::String (note / 12 - 2));

    return result;
}

juce::StringArray polarityNames()       { return { "Positive", "Negative" }; }
juce::StringArray tremShapeNames()      { return { "Sine", "Triangle", "Square", "Ramp Up", "Ramp Down" }; }
juce::StringArray tremDivisionNames()   { return { "1/1", "1/2", "1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/64" }; }
} // namespace hoven
