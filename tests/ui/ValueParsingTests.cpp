/*
 * Checks both directions between text and values: parseTypedValue turns typed text into a number
 * in the parameter's unit, and partsFromSlider splits a slider's text into number and unit.
 * Parsing is driven by a table of entries. Splitting is tested with sliders whose text is either
 * forced by a function or built from value and suffix.
 */
#include "ui/kit/ValueParsing.h"

#include <gtest/gtest.h>

namespace
{
using namespace trovan::pelor;

struct ParseCase
{
    const char* typed; // UTF-8
    // The parameter's own unit. It decides whether a typed suffix scales the number, and the
    // expected value is given in this unit.
    const char* unitLabel;
    double value;
};

class KitParseTypedValueTest : public testing::TestWithParam<ParseCase> {};

TEST_P (KitParseTypedValueTest, ReadsTheNumberAndKnownSuffixes)
{
    const auto& c = GetParam();
    // The typed text must be decoded as UTF-8, because the minus sign in the first case is a
    // three-byte character.
    EXPECT_DOUBLE_EQ (parseTypedValue (juce::String::fromUTF8 (c.typed), c.unitLabel), c.value)
        << c.typed << " [" << c.unitLabel << "]";
}

// The first literal is split because a hex escape would otherwise swallow the digits 12.
// Characters that are not part of a number are dropped before reading, so "1/4" becomes 14, while
// a later minus stays and ends the number, so "12-3" gives 12.
INSTANTIATE_TEST_SUITE_P (Entries, KitParseTypedValueTest, testing::Values (
    ParseCase { "\xe2\x88\x92" "12", "dB", -12.0 },
    ParseCase { "  440 Hz  ", "Hz", 440.0 },
    ParseCase { "1k", "Hz", 1000.0 },
    ParseCase { "1K", "Hz", 1000.0 },
    ParseCase { "1kHz", "Hz", 1000.0 },
    ParseCase { "2.5 kHz", "Hz", 2500.0 },
    ParseCase { "2.5k", "ms", 2.5 },    // kilo is for frequencies only
    ParseCase { "0.5s", "ms", 500.0 },
    ParseCase { "0.5 ms", "ms", 0.5 },
    ParseCase { "1.2", "ms", 1.2 },
    ParseCase { "0.5s", "s", 0.5 },     // no scaling for a seconds parameter
    ParseCase { "1e3", "", 13.0 },      // letters go before reading
    ParseCase { "1/4", "", 14.0 },
    ParseCase { "12-3", "", 12.0 },
    ParseCase { "+7 st", "st", 7.0 },
    ParseCase { "loud", "dB", 0.0 },
    ParseCase { "", "Hz", 0.0 }));

juce::String splitNumber (const juce::String& text)
{
    juce::Slider slider;
    // Ignores the slider's value and returns the given text, so the split sees exactly this
    // string. The text is captured by copy.
    slider.textFromValueFunction = [text] (double) { return text; };
    return partsFromSlider (slider).number;
}

juce::String splitUnit (const juce::String& text)
{
    juce::Slider slider;
    slider.textFromValueFunction = [text] (double) { return text; };
    return partsFromSlider (slider).unit;
}

TEST (KitValueParsing, SliderTextSplitsOnlyAtAKnownUnit)
{
    EXPECT_EQ (splitNumber ("0.30 bars"), "0.30");
    EXPECT_EQ (splitUnit ("0.30 bars"), "bars");
    EXPECT_EQ (splitNumber ("1.2 kHz"), "1.2");
    EXPECT_EQ (splitUnit ("1.2 kHz"), "kHz");
    // A choice name or a fraction has no unit to cut off, so the whole text stays in number and
    // unit is empty.
    EXPECT_EQ (splitNumber ("Saw"), "Saw");
    EXPECT_EQ (splitUnit ("Saw"), "");
    EXPECT_EQ (splitNumber ("1/4"), "1/4");
    EXPECT_EQ (splitNumber ("Saw up"), "Saw up"); // "up" is no unit
    EXPECT_EQ (splitUnit ("Saw up"), "");
    EXPECT_EQ (splitNumber ("3 HZ"), "3 HZ");     // units match exactly
}

TEST (KitValueParsing, SliderWithoutTextFunctionUsesItsValueAndSuffix)
{
    juce::Slider slider;
    // The range comes before the value, since setValue limits to the current range. The interval
    // of 1 makes the slider write "42" without decimals.
    slider.setRange (0.0, 100.0, 1.0);
    slider.setValue (42.0, juce::dontSendNotification);
    // The blank belongs to the suffix but must not appear in the unit.
    slider.setTextValueSuffix (" %");

    const auto parts = partsFromSlider (slider);
    EXPECT_EQ (parts.number, "42");
    EXPECT_EQ (parts.unit, "%");
}
} // namespace
