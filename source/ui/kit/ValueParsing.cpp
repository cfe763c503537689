#include "ui/kit/ValueParsing.h"

#include "ui/kit/DialSlider.h"

namespace trovan::pelor
{
double parseTypedValue (const juce::String& typed, const juce::String& unitLabel)
{
    const auto t = typed.replaceCharacter ((juce::juce_wchar) 0x2212, '-').trim();
    const auto lower = t.toLowerCase();

    // Everything but digits, signs and points goes before reading, so a typed unit never stops the number.
    auto value = t.retainCharacters ("+-.0123456789").getDoubleValue();

    if (unitLabel == "Hz" && (lower.endsWith ("khz") || lower.endsWith ("k")))
        value *= 1000.0;
    else if (unitLabel == "ms" && lower.endsWith ("s") && ! lower.endsWith ("ms"))
        value *= 1000.0;

    return value;
}

Parts partsFromSlider (const juce::Slider& slider)
{
    if (const auto* dial = dynamic_cast<const DialSlider*> (&slider); dial != nullptr && dial->partsFromValue)
        return dial->partsFromValue (slider.getValue());

    static const juce::StringArray knownUnits { "Hz", "kHz", "ms", "s", "dB", "st", "ct", "oct", "%", "deg", "bar", "bars" };

    // JUCE declares the text conversion non-const though it changes nothing; sliders are never const objects.
    const auto text = const_cast<juce::Slider&> (slider).getTextFromValue (slider.getValue());
    const auto lastSpace = text.lastIndexOfChar (' ');

    if (lastSpace >= 0)
    {
        const auto tail = text.substring (lastSpace + 1);
        if (knownUnits.contains (tail))
            return { text.substring (0, lastSpace), tail };
    }

    return { text, {} };
}
} // namespace trovan::pelor
