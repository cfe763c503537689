/*
 * Pins the text shown for values, from plain number formatting up to complete parameter readouts.
 * formatValue picks decimals, sign and unit scale from a unit kind and option flags; formatBars
 * covers musical lengths. The parameter functions derive those flags from a parameter's range and
 * label, then return number and unit separately or joined. Expected strings with a real minus sign
 * are UTF-8, so comparisons with juce::String go through the utf8 helper.
 */
#include "ui/kit/ValueText.h"

#include <gtest/gtest.h>

namespace
{
using namespace trovan::pelor;

// The minus sign U+2212 in UTF-8, not the ASCII hyphen. Being a std::string, it can be joined to a
// literal with +.
const std::string minus = "\xe2\x88\x92";

struct FormatCase
{
    double value;
    const char* label;
    FormatOptions options;
    std::string number;
    std::string unit;
};

// The flags reach FormatOptions by position, not by name, so this order must match the order of
// its members.
FormatOptions opts (bool signedValue, bool wholeNumbers, bool minusInfinity, bool significant, bool compact)
{
    return { signedValue, wholeNumbers, minusInfinity, significant, compact };
}

const FormatOptions none {};

class KitFormatValueTest : public testing::TestWithParam<FormatCase> {};

TEST_P (KitFormatValueTest, WritesNumberAndUnit)
{
    const auto& c = GetParam();
    // The label is passed along with its kind because a label of kind "other", such as "voices" or
    // "hz", is printed as it stands.
    const auto parts = formatValue (c.value, unitKindFor (c.label), c.options, c.label);
    EXPECT_EQ (parts.number, c.number) << c.value << " " << c.label;
    EXPECT_EQ (parts.unit, c.unit) << c.value << " " << c.label;
}

// Rounding comes before the choice of decimals and unit: 999.96 Hz would round to 1000.0, so it
// becomes 1.0 kHz, and 9.996 ms becomes 10.0. The sign also follows the rounded value, so -0.04 dB
// shows 0.0. Semitones, octaves and cents get a plus without the signed flag, and a bar fraction
// stays "1/4" even with all flags set.
INSTANTIATE_TEST_SUITE_P (Examples, KitFormatValueTest, testing::Values (
    FormatCase { 12.34, "Hz", none, "12.3", "Hz" },
    FormatCase { 99.96, "Hz", none, "100", "Hz" },
    FormatCase { 999.96, "Hz", none, "1.0", "kHz" },
    FormatCase { 1234, "Hz", none, "1.2", "kHz" },
    FormatCase { 0.5, "ms", none, "0.50", "ms" },
    FormatCase { 9.996, "ms", none, "10.0", "ms" },
    FormatCase { 999.996, "ms", none, "1.00", "s" },
    FormatCase { 1500, "ms", none, "1.50", "s" },
    FormatCase { 0.02, "s", none, "20.0", "ms" },
    FormatCase { -3.04, "dB", none, minus + "3.0", "dB" },
    FormatCase { -0.04, "dB", none, "0.0", "dB" },
    FormatCase { -0.04, "dB", opts (true, false, false, false, false), "0.0", "dB" },
    FormatCase { -60, "dB", opts (false, false, true, false, false), minus + "inf", "" },
    FormatCase { 7, "st", opts (false, true, false, false, false), "+7", "st" },
    FormatCase { 7, "st", none, "+7.0", "st" },
    FormatCase { -2, "st", none, minus + "2.0", "st" },
    FormatCase { 1, "oct", none, "+1.00", "oct" },
    FormatCase { 25, "ct", none, "+25", "ct" },
    FormatCase { 42.6, "%", none, "43", "%" },
    FormatCase { 90, "deg", none, "90", "deg" },
    FormatCase { 0.25, "bars", opts (true, true, true, true, true), "1/4", "" },
    FormatCase { 0.3, "bars", none, "0.30", "bars" },
    FormatCase { 1, "bars", none, "1", "bar" },
    FormatCase { 0.05, "Hz", opts (false, false, false, true, false), "0.05", "Hz" },
    FormatCase { 0.1234, "", opts (false, false, false, true, false), "0.12", "" },
    FormatCase { 0, "Hz", opts (false, false, false, true, false), "0", "Hz" },
    FormatCase { 1234.6, "Hz", opts (false, false, false, true, false), "1.23", "kHz" },
    FormatCase { 12.34, "Hz", opts (false, false, false, false, true), "12", "Hz" },
    FormatCase { 1234, "Hz", opts (false, false, false, false, true), "1", "kHz" },
    FormatCase { -6.5, "dB", opts (true, false, false, false, true), minus + "7", "dB" },
    FormatCase { 3, "voices", opts (false, true, false, false, false), "3", "voices" },
    FormatCase { 2.5, "hz", none, "2.5", "hz" }));

TEST (KitValueText, WholeNumbersDoNotApplyToFrequencyTimeOrLevel)
{
    const auto whole = opts (false, true, false, false, false);
    EXPECT_EQ (formatValue (12.34, UnitKind::hertz, whole, {}).number, "12.3");
    EXPECT_EQ (formatValue (5.5, UnitKind::milliseconds, whole, {}).number, "5.50");
    // Halves go away from zero here too: -1.25 gives 1.3 after the minus, not 1.2.
    EXPECT_EQ (formatValue (-1.25, UnitKind::decibels, whole, {}).number, minus + "1.3");
    EXPECT_EQ (formatValue (0.5, UnitKind::octaves, whole, {}).number, "+1"); // halves away from zero
}

TEST (KitValueText, NumbersSignAndTrim)
{
    // The arguments after the value are the decimals, whether to write a plus, and whether to trim
    // trailing zeros.
    EXPECT_EQ (formatNumber (-2.5, 0, false, false), minus + "3");
    EXPECT_EQ (formatNumber (2.5, 0, true, false), "+3");
    // Rounds to zero, so neither a minus nor the requested plus is written.
    EXPECT_EQ (formatNumber (-0.004, 2, true, false), "0.00");
    EXPECT_EQ (formatNumber (1.500, 3, false, true), "1.5");
    // Trimming removes the decimal point as well once no decimals are left.
    EXPECT_EQ (formatNumber (2.0, 2, false, true), "2");
    EXPECT_EQ (formatNumber (100.0, 0, false, true), "100"); // no point, nothing trimmed
    // 1e20 is beyond the range of a 64-bit integer, so the digits cannot be produced by converting
    // to one.
    EXPECT_EQ (formatFixed (1.0e20, 1), "100000000000000000000.0");
}

struct BarsCase
{
    double bars;
    std::string number;
    std::string unit;
};

class KitFormatBarsTest : public testing::TestWithParam<BarsCase> {};

TEST_P (KitFormatBarsTest, WritesFractionsOrCounts)
{
    const auto parts = formatBars (GetParam().bars);
    EXPECT_EQ (parts.number, GetParam().number);
    EXPECT_EQ (parts.unit, GetParam().unit);
}

// 3/64 is 0.046875 and has an exact fraction; 0.3 has none here and falls back to two decimals.
// Only exactly 1 takes the singular "bar", so 0 and -1 are plural. The negative count is written
// with an ASCII hyphen.
INSTANTIATE_TEST_SUITE_P (Bars, KitFormatBarsTest, testing::Values (
    BarsCase { 0.5, "1/2", "" },
    BarsCase { 0.75, "3/4", "" },
    BarsCase { 3.0 / 64.0, "3/64", "" },
    BarsCase { 0.3, "0.30", "bars" },
    BarsCase { 1.0, "1", "bar" },
    BarsCase { 2.5, "2.5", "bars" },
    BarsCase { 16.0, "16", "bars" },
    BarsCase { 0.0, "0", "bars" },
    BarsCase { -1.0, "-1", "bars" }));

TEST (KitValueText, TextPartsJoinWithOneBlank)
{
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ ((TextParts { "12.3", "Hz" }.toString()), "12.3 Hz");
    // An empty unit must not leave a trailing blank.
    EXPECT_EQ ((TextParts { "1/4", "" }.toString()), "1/4");
}

TEST (KitValueText, UnitKindsAreExactAndCaseSensitive)
{
    EXPECT_EQ (unitKindFor (""), UnitKind::none);
    EXPECT_EQ (unitKindFor ("bar"), UnitKind::bars);
    EXPECT_EQ (unitKindFor ("bars"), UnitKind::bars);
    EXPECT_EQ (unitKindFor ("hz"), UnitKind::other);
    // The trailing blank matters at this level; trimming a label is left to callers, as the cutoff
    // parameter further down shows.
    EXPECT_EQ (unitKindFor ("Hz "), UnitKind::other);
}

// An infinite or NaN value has no leading digit from which to count significant ones, so this mode
// must handle both separately.
TEST (KitValueText, SignificantModeSurvivesNonFiniteValues)
{
    const auto significant = opts (false, false, false, true, false);
    EXPECT_EQ (formatValue (std::numeric_limits<double>::infinity(), UnitKind::none, significant, {}).number, "inf");
    EXPECT_EQ (formatValue (-std::numeric_limits<double>::infinity(), UnitKind::decibels, significant, {}).number, minus + "inf");
    // The exact text for NaN is left open; it only must not be empty.
    EXPECT_FALSE (formatValue (std::nan (""), UnitKind::hertz, significant, {}).number.empty());
}

juce::String utf8 (const std::string& s)
{
    return juce::String::fromUTF8 (s.c_str());
}

// The id also serves as the name and start as the default value. An interval of 0 means
// continuous. The parameter can be neither copied nor moved, so the temporary must be returned
// directly, which builds it in the caller's variable.
juce::AudioParameterFloat floatParameter (const char* id, float start, float end, float interval, const char* label)
{
    return juce::AudioParameterFloat (juce::ParameterID { id, 1 }, id, juce::NormalisableRange<float> (start, end, interval), start,
                                      juce::AudioParameterFloatAttributes().withLabel (label));
}

TEST (KitValueText, ParameterReadoutTakesItsOptionsFromTheRange)
{
    auto gain = floatParameter ("gain", -60.0f, 6.0f, 0.0f, "dB");
    // At the bottom of this -60 dB range the readout is minus infinity with no unit; -59.9 already
    // shows as a number.
    EXPECT_EQ (formatParameterValue (gain, -60.0f).number, utf8 (minus + "inf"));
    EXPECT_EQ (formatParameterValue (gain, -60.0f).unit, "");
    EXPECT_EQ (formatParameterValue (gain, -59.9f).number, utf8 (minus + "59.9"));
    EXPECT_EQ (formatParameterValue (gain, 3.0f).number, "+3.0"); // signed range
    EXPECT_EQ (parameterValueText (gain, 3.0f), "+3.0 dB");

    // The compact form never shows minus infinity.
    EXPECT_EQ (formatParameterCompact (gain, -60.0f).number, utf8 (minus + "60"));
    EXPECT_EQ (formatParameterCompact (gain, -60.0f).unit, "dB");

    // Being the lowest value of a decibel range is not enough: -48 dB is still written as a
    // number.
    auto shallow = floatParameter ("floor", -48.0f, 0.0f, 0.0f, "dB");
    EXPECT_EQ (formatParameterValue (shallow, -48.0f).number, utf8 (minus + "48.0"));

    // Range and step are whole, so the values are written without decimals.
    auto voices = floatParameter ("voices", 1.0f, 8.0f, 1.0f, "voices");
    EXPECT_EQ (formatParameterValue (voices, 3.0f).number, "3");
    EXPECT_EQ (formatParameterValue (voices, 3.0f).unit, "voices");

    // The step is 1 but the range starts at 0.5, so the values are 0.5, 1.5 and so on. Writing
    // them as whole numbers would show a wrong value.
    auto fractional = floatParameter ("offset", 0.5f, 8.5f, 1.0f, "voices");
    EXPECT_EQ (formatParameterValue (fractional, 3.5f).number, "3.5");

    // The label ends in a blank, which unitKindFor alone would not recognise. The readout still
    // scales to kHz, so the label is trimmed first.
    auto cutoff = floatParameter ("cutoff", 20.0f, 20000.0f, 0.0f, "Hz ");
    EXPECT_EQ (parameterValueText (cutoff, 1234.0f), "1.2 kHz");
    EXPECT_EQ (formatParameterCompact (cutoff, 1234.0f).number, "1");
    EXPECT_EQ (formatParameterCompact (cutoff, 1234.0f).unit, "kHz");
}

TEST (KitValueText, ParameterWithoutLabelUsesItsOwnText)
{
    // A choice parameter has no unit label here, so the readout is the name of the choice.
    juce::AudioParameterChoice mode (juce::ParameterID { "mode", 1 }, "Mode", juce::StringArray { "Ring", "Cut", "Loop" }, 0);
    EXPECT_EQ (formatParameterValue (mode, 1.0f).number, "Cut");
    EXPECT_EQ (formatParameterValue (mode, 1.2f).number, "Cut"); // snapped to the range first
    EXPECT_EQ (formatParameterValue (mode, 2.0f).unit, "");
    EXPECT_EQ (parameterValueText (mode, 2.0f), "Loop");
    // There is no compact form for such a parameter; a caller gets an empty number and must expect
    // that.
    EXPECT_TRUE (formatParameterCompact (mode, 2.0f).number.isEmpty());
}

// The last argument asks for a plus sign. Known units still scale, so 0.25 s becomes 250 ms, and
// trailing zeros are dropped, so 3.0 becomes "3".
TEST (KitValueText, FreeStandingValuesUseSignificantDigits)
{
    EXPECT_EQ (formatWithUnit (1234.6, "Hz", false), "1.23 kHz");
    EXPECT_EQ (formatWithUnit (0.5, "", true), "+0.5");
    EXPECT_EQ (formatWithUnit (0.25, "s", false), "250 ms");
    EXPECT_EQ (formatWithUnit (3.0, "voices", false), "3"); // an unknown label gives no unit
}
} // namespace
