/*
 * Checks the parameter model: the functions that turn values into text, the layout of JUCE
 * parameters, and the table of defaults, flags and conversions behind spec(). Layout and table
 * share one index, the position in paramIdTable, so a test finds it with paramIndexOf or a pid
 * constant and can use it in both. Case tables drive the parameterised tests. Rows give ranges and
 * defaults in real units, while JUCE's getText and getDefaultValue work on 0 to 1, so some tests
 * convert before they compare.
 */
#include "model/ParamIds.h"
#include "model/ParamSpecTable.h"
#include "model/ParameterLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace hoven;

namespace
{
const ParamSpecTable& spec() { return ParamSpecTable::get(); }

struct TextCase
{
    const char* function;
    float value;
    const char* expected;
};

// The key stands for a formatter, and for unitText also for its decimals and unit. A key that
// matches nothing returns a text no row expects, so a mistyped key fails its case instead of
// passing unnoticed.
juce::String textFor (const TextCase& c)
{
    const juce::String f (c.function);
    if (f == "hz")        return hzText (c.value, 0);
    if (f == "time")      return timeText (c.value, 0);
    if (f == "pan")       return panText (c.value, 0);
    if (f == "semitone")  return semitoneText (c.value, 0);
    if (f == "signedPct") return signedPercentText (c.value, 0);
    if (f == "cents")     return centsText (c.value, 0);
    // unitText returns the function that does the formatting. With 0 decimals 35 becomes "35 %";
    // an empty unit drops the space too, so 1.5 becomes "1.50".
    if (f == "unit0%")    return unitText (0, "%") (c.value, 0);
    if (f == "unit1dB")   return unitText (1, "dB") (c.value, 0);
    if (f == "unit2")     return unitText (2, {}) (c.value, 0);
    if (f == "signed")    return signedText (c.value, 0);
    return "unknown function";
}

class ValueText : public ::testing::TestWithParam<TextCase> {};

TEST_P (ValueText, WritesTheExpectedText)
{
    EXPECT_EQ (textFor (GetParam()), juce::String (GetParam().expected));
}

// Many rows sit where a format changes. Unit and decimals are chosen from the unrounded value:
// 9999 Hz is 9.999 kHz, still below 10, so it keeps two decimals and reads 10.00 kHz, and 999.6 ms
// stays in milliseconds though it reads 1000 ms. Likewise a pan of -0.05 already has a side
// although it rounds to 0, and 0.0041 semitones gets a plus sign while 0.004 does not.
INSTANTIATE_TEST_SUITE_P (Examples, ValueText, ::testing::Values (
    TextCase { "hz", 5.0f, "5.00 Hz" },
    TextCase { "hz", 50.0f, "50.0 Hz" },
    TextCase { "hz", 440.0f, "440 Hz" },
    TextCase { "hz", 1000.0f, "1.00 kHz" },
    TextCase { "hz", 9999.0f, "10.00 kHz" },
    TextCase { "hz", 10000.0f, "10.0 kHz" },
    TextCase { "hz", 20000.0f, "20.0 kHz" },
    TextCase { "time", 0.0f, "0 ms" },
    TextCase { "time", 999.6f, "1000 ms" },
    TextCase { "time", 1000.0f, "1.00 s" },
    TextCase { "time", 10000.0f, "10.00 s" },
    TextCase { "pan", 0.04f, "C" },
    TextCase { "pan", -0.05f, "0 L" },
    TextCase { "pan", 0.3f, "0 R" },
    TextCase { "pan", -37.5f, "38 L" },
    TextCase { "pan", 100.0f, "100 R" },
    TextCase { "semitone", 0.004f, "0.00 st" },
    TextCase { "semitone", 0.0041f, "+0.00 st" },
    TextCase { "semitone", 12.0f, "+12.00 st" },
    TextCase { "semitone", -7.0f, "-7.00 st" },
    TextCase { "signedPct", -1.0f, "-100 %" },
    TextCase { "signedPct", 0.0f, "0 %" },
    TextCase { "signedPct", 0.25f, "+25 %" },
    TextCase { "cents", 5.0f, "5.0 ct" },
    TextCase { "cents", 25.0f, "25 ct" },
    TextCase { "cents", -25.0f, "-25.0 ct" },
    TextCase { "unit0%", 35.0f, "35 %" },
    TextCase { "unit1dB", -6.0f, "-6.0 dB" },
    TextCase { "unit2", 1.5f, "1.50" },
    TextCase { "signed", 1.5f, "+1.50" },
    TextCase { "signed", 0.0f, "0.00" }));

// Entry i names MIDI note 36 + i, which makes 108 - 36 + 1 = 73 names. Note 60 is entry 24 and is
// called C3 here.
TEST (KeyNames, CoverMidiNotes36To108)
{
    const auto names = keyNames();
    ASSERT_EQ (names.size(), 73);
    EXPECT_EQ (names[0], "C1");
    EXPECT_EQ (names[1], "C#1");
    EXPECT_EQ (names[11], "B1");
    EXPECT_EQ (names[12], "C2");
    EXPECT_EQ (names[24], "C3");
    EXPECT_EQ (names[72], "C7");
}

TEST (LogRange, MapsGeometricallyAndSnapsToItsEnds)
{
    const auto range = logRange (20.0f, 20000.0f);
    // Halfway along a logarithmic range lies the geometric mean, sqrt (20 * 20000) = 632.46, not
    // the arithmetic 10010.
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 632.46f, 0.05f);
    // log (1000 / 20) / log (20000 / 20) = 3.912 / 6.908 = 0.5663.
    EXPECT_NEAR (range.convertTo0to1 (1000.0f), 0.5663f, 0.0002f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (5.0f), 20.0f);
    EXPECT_FLOAT_EQ (range.snapToLegalValue (30000.0f), 20000.0f);
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (1.5f), 20000.0f);
}

// The lookup gives a position in paramIdTable, or -1 when no id matches character for character:
// another case, an empty text and a trailing space all miss.
TEST (ParamIds, LookUpIsExactAndCaseSensitive)
{
    EXPECT_EQ (paramIndexOf ("lengthBars"), 0);
    EXPECT_EQ (paramIndexOf ("reverse"), 164);
    EXPECT_EQ (paramIndexOf ("cutoff"), pid::cutoff);
    EXPECT_EQ (paramIndexOf ("Reverse"), -1);
    EXPECT_EQ (paramIndexOf (""), -1);
    EXPECT_EQ (paramIndexOf ("cutoff "), -1);
}

TEST (ParameterLayout, HasEveryParameterInIdTableOrderWithVersionOne)
{
    const auto layout = createParameterLayout();
    ASSERT_EQ ((int) layout.size(), numParams);

    int floats = 0, choices = 0, ints = 0, switches = 0;
    for (int i = 0; i < numParams; ++i)
    {
        const auto& p = *layout[(size_t) i];
        // Other tests use one index for the layout and the spec table, so an id out of place would
        // pair one parameter with another's data.
        EXPECT_EQ (p.paramID, juce::String (paramIdTable[i])) << "at index " << i;
        EXPECT_EQ (p.getVersionHint(), 1) << p.paramID;

        // The layout hands out base-class pointers. The four classes are separate branches below
        // that base, so at most one cast succeeds.
        if (dynamic_cast<const juce::AudioParameterFloat*> (&p) != nullptr)       ++floats;
        else if (dynamic_cast<const juce::AudioParameterChoice*> (&p) != nullptr) ++choices;
        else if (dynamic_cast<const juce::AudioParameterInt*> (&p) != nullptr)    ++ints;
        else if (dynamic_cast<const juce::AudioParameterBool*> (&p) != nullptr)   ++switches;
    }

    EXPECT_EQ (floats, 92);
    EXPECT_EQ (choices, 34);
    EXPECT_EQ (ints, 6);
    EXPECT_EQ (switches, 33);
}

struct RowCase
{
    const char* id;
    const char* name;
    // In real units. For a choice these are positions: 0 to 7 with default 4 means eight entries
    // with the fifth preselected.
    float start, end, defaultValue;
    const char* defaultText;
};

class ParameterRows : public ::testing::TestWithParam<RowCase> {};

TEST_P (ParameterRows, HaveTheirNameRangeDefaultAndText)
{
    const auto& row = GetParam();
    // The layout owns its parameters, so it has to stay in scope for as long as p is used.
    const auto layout = createParameterLayout();
    const auto index = paramIndexOf (row.id);
    // An unknown id gives -1, which the cast below would turn into a huge index.
    ASSERT_GE (index, 0);

    const auto& p = *layout[(size_t) index];
    EXPECT_EQ (p.getName (100), juce::String (row.name));
    EXPECT_FLOAT_EQ (p.getNormalisableRange().start, row.start);
    EXPECT_FLOAT_EQ (p.getNormalisableRange().end, row.end);
    // The tolerance grows with the value, as float spacing does: 0.0001 for a default of 0, about
    // 0.02 for 20000.
    EXPECT_NEAR (spec().defaults[(size_t) index], row.defaultValue, 1.0e-4f + std::abs (row.defaultValue) * 1.0e-6f);
    EXPECT_EQ (p.getText (p.getDefaultValue(), 0), juce::String (row.defaultText));
}

// For a choice the text is that of the entry, not its position: Motion Stages defaults to position
// 2, which reads 8. Switches run from 0 to 1.
INSTANTIATE_TEST_SUITE_P (Rows, ParameterRows, ::testing::Values (
    RowCase { "lengthBars", "Length", 0, 7, 4, "4" },
    RowCase { "release", "Release", 0, 10000, 2000, "2.00 s" },
    RowCase { "releaseCurve", "Release Curve", -1, 1, 0, "0 %" },
    RowCase { "key", "Key", 0, 72, 24, "C3" },
    RowCase { "oscAWave", "Osc A Wave", 0, 5, 2, "Saw" },
    RowCase { "oscBWave", "Osc B Wave", 0, 5, 3, "Square" },
    RowCase { "oscBOct", "Osc B Octave", -3, 3, -1, "-1" },
    RowCase { "oscAVoices", "Osc A Voices", 1, 16, 5, "5" },
    RowCase { "oscBPhase", "Osc B Phase Spread", 0, 100, 100, "100 %" },
    RowCase { "oscADetune", "Osc A Detune", 0, 100, 15, "15 ct" },
    RowCase { "fmAmount", "FM B > A", 0, 100, 0, "0 %" },
    RowCase { "rmAmount", "RM B x A", 0, 100, 0, "0 %" },
    RowCase { "filterType", "Filter Type", 0, 4, 1, "LP 24" },
    RowCase { "cutoff", "Cutoff", 20, 20000, 20000, "20.0 kHz" },
    RowCase { "tremDiv", "Tremolo Division", 0, 8, 5, "1/16" },
    RowCase { "tremRate", "Tremolo Rate", 0.1f, 40, 8, "8.00 Hz" },
    RowCase { "output", "Output", -24, 12, 0, "0.0 dB" },
    RowCase { "fxSculptMidQ", "Sculpt Mid Q", 0.1f, 18, 1, "1.00" },
    RowCase { "fxRelayFeedback", "Relay Feedback", 0, 95, 30, "30.0" },
    RowCase { "fxRelayOffset", "Relay Offset", -50, 50, 0, "0.0" },
    RowCase { "fxRelayDivision", "Relay Division", 0, 17, 10, "1/8" },
    RowCase { "fxSpaceLowCut", "Space Low Cut", 20, 500, 20, "20.0 Hz" },
    RowCase { "fxMotionRate", "Motion Rate", 0.01f, 20, 0.25f, "0.25 Hz" },
    RowCase { "fxMotionDivision", "Motion Division", 0, 11, 2, "2/1" },
    RowCase { "fxMotionStages", "Motion Stages", 0, 3, 2, "8" },
    RowCase { "fxMotionTrack", "Motion Track", 0, 1, 1, "On" },
    RowCase { "fxGritBits", "Grit Bits", 2, 16, 16, "16.0 bit" },
    RowCase { "fxGritRate", "Grit Rate Hz", 200, 48000, 48000, "48.0 kHz" },
    RowCase { "fxEchoTime", "Echo Time", 1, 4000, 250, "250.0" },
    RowCase { "fxEchoDivision", "Echo Division", 0, 13, 6, "1/8" },
    RowCase { "fxEchoHighCut", "Echo High Cut", 500, 20000, 20000, "20.0 kHz" },
    RowCase { "outClipMode", "Output Guard Mode", 0, 1, 0, "Clip" },
    RowCase { "pan", "Pan", -100, 100, 0, "C" },
    RowCase { "lengthMs", "Length Time", 20, 4000, 1000, "1.00 s" },
    RowCase { "noiseCutoff", "Noise Cutoff", 20, 20000, 2000, "2.00 kHz" },
    RowCase { "noisePostFilter", "Noise Bypasses Filter", 0, 1, 0, "Off" },
    RowCase { "reverse", "Reverse", 0, 1, 0, "Off" }));

TEST (ParameterText, ShowsValuesAwayFromTheDefault)
{
    const auto layout = createParameterLayout();
    // Takes a real value to its normalised position and from there to text, since getText expects
    // 0 to 1. The id has to be in the table, as -1 is not caught here.
    auto text = [&] (const char* id, float value)
    {
        const auto& p = *layout[(size_t) paramIndexOf (id)];
        return p.getText (p.getNormalisableRange().convertTo0to1 (value), 0);
    };

    EXPECT_EQ (text ("releaseCurve", -1.0f), "-100 %");
    EXPECT_EQ (text ("releaseCurve", 0.5f), "+50 %");
    EXPECT_EQ (text ("filterMorph", 1.5f), "+1.50");
    EXPECT_EQ (text ("output", -6.0f), "-6.0 dB");
    EXPECT_EQ (text ("pan", -0.04f), "C");
    EXPECT_EQ (text ("oscAFine", -12.5f), "-12.5");
    EXPECT_EQ (text ("oscADetuneCurve", 25.0f), "25 %");
    EXPECT_EQ (text ("oscADetuneCurve", -37.5f), "-37.5 %");
    EXPECT_EQ (text ("fxSpaceLowCut", 100.0f), "100 Hz");

    const auto& detune = *layout[(size_t) pid::oscADetune];
    // Detune is skewed towards small values: the position is the square root of the fraction, so
    // sqrt (15 / 100) = 0.387. The Denormalise case for 0.5 agrees, as 0.5 * 0.5 * 100 = 25.
    EXPECT_NEAR (detune.getNormalisableRange().convertTo0to1 (15.0f), 0.387f, 0.001f);
    EXPECT_EQ (detune.getLabel(), "ct");
    EXPECT_EQ (layout[(size_t) pid::filterMorph]->getLabel(), "");
}

TEST (ParamSpecTable, LaneableSetFollowsTheRule)
{
    // These are bare positions, so inserting or moving an id in paramIdTable changes which
    // parameters the list refers to.
    for (int notLaneable : { 0, 1, 2, 3, 105, 106, 124, 149, 150, 155, 156, 157 })
        EXPECT_FALSE (spec().laneable[(size_t) notLaneable]) << paramIdTable[notLaneable];

    for (int laneable : { (int) pid::oscAWave, (int) pid::oscAOct, (int) pid::fxSpaceLowCut,
                          (int) pid::cutoff, (int) pid::fxMotionDivision, (int) pid::oscBPitch })
        EXPECT_TRUE (spec().laneable[(size_t) laneable]) << paramIdTable[laneable];

    const auto layout = createParameterLayout();
    int laneableCount = 0;
    for (int i = 0; i < numParams; ++i)
    {
        if (dynamic_cast<const juce::AudioParameterBool*> (layout[(size_t) i].get()) != nullptr)
        {
            EXPECT_FALSE (spec().laneable[(size_t) i]) << paramIdTable[i];
        }

        laneableCount += spec().laneable[(size_t) i] ? 1 : 0;
    }
    // 165 parameters less the 33 switches leave 132, so 121 means that eleven others are excluded
    // too.
    EXPECT_EQ (laneableCount, 121);
}

TEST (ParamSpecTable, DiscreteKindsAreMarked)
{
    EXPECT_TRUE (spec().isDiscrete[pid::oscAOn]);
    EXPECT_TRUE (spec().isDiscrete[pid::oscAWave]);
    EXPECT_TRUE (spec().isDiscrete[pid::oscAVoices]);
    EXPECT_FALSE (spec().isDiscrete[pid::cutoff]);
    EXPECT_FALSE (spec().isDiscrete[pid::release]);
}

struct DenormaliseCase
{
    int index;
    float normalised;
    float expected;
    // 0 asks for exact equality. A NaN result fails at any tolerance, because no comparison with
    // NaN holds.
    float tolerance;
};

class Denormalise : public ::testing::TestWithParam<DenormaliseCase> {};

TEST_P (Denormalise, MapsNormalisedToRealValues)
{
    const auto& c = GetParam();
    EXPECT_NEAR (spec().denormalise (c.index, c.normalised), c.expected, c.tolerance);
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Positions outside 0 to 1 are clamped, so 2 gives the last length and -3 the lowest cutoff. For
// lengthBars 2.5 / 7 scales to 2.5 and rounds to the even 2, and 1.5 rounds to 2 as well.
// Continuous ranges follow their own curves: fxSpaceLowCut runs from 20 to 500 on a log scale, so
// 0.5 gives sqrt (20 * 500) = 100, while release has only reached 1500 of its 10000 at 0.5.
INSTANTIATE_TEST_SUITE_P (Cases, Denormalise, ::testing::Values (
    // A choice of 8 (0..7): 0.5 sits halfway between 3 and 4 and rounds to the even one.
    DenormaliseCase { pid::lengthBars, 0.5f, 4.0f, 0.0f },
    DenormaliseCase { pid::lengthBars, 1.5f / 7.0f, 2.0f, 0.0f },
    DenormaliseCase { pid::lengthBars, 2.5f / 7.0f, 2.0f, 0.0f },
    DenormaliseCase { pid::lengthBars, -0.5f, 0.0f, 0.0f },
    DenormaliseCase { pid::lengthBars, 2.0f, 7.0f, 0.0f },
    DenormaliseCase { pid::oscAOct, 0.0f, -3.0f, 0.0f },
    DenormaliseCase { pid::oscAOct, 1.0f, 3.0f, 0.0f },
    DenormaliseCase { pid::oscAOn, 0.6f, 1.0f, 0.0f },
    DenormaliseCase { pid::release, 0.5f, 1500.0f, 0.5f },
    DenormaliseCase { pid::lengthMs, 0.5f, 500.0f, 0.5f },
    DenormaliseCase { pid::oscADetune, 0.5f, 25.0f, 0.001f },
    DenormaliseCase { pid::fxSculptHp, 0.5f, 216.0f, 1.0f },
    DenormaliseCase { pid::fxRelayTime, 0.5f, 277.0f, 1.0f },
    DenormaliseCase { pid::fxEchoTime, 0.5f, 398.0f, 1.0f },
    DenormaliseCase { pid::fxSpaceLowCut, 0.5f, 100.0f, 0.01f },
    DenormaliseCase { pid::cutoff, 0.0f, 20.0f, 0.0f },
    DenormaliseCase { pid::cutoff, 1.0f, 20000.0f, 0.01f },
    DenormaliseCase { pid::cutoff, -3.0f, 20.0f, 0.0f },
    // Continuous values are not snapped to the interval.
    DenormaliseCase { pid::volume, 0.12345f, 12.345f, 0.0001f },
    // Non-finite input gives the default, never a cast of NaN.
    DenormaliseCase { pid::cutoff, nan, 20000.0f, 0.0f },
    DenormaliseCase { pid::lengthBars, nan, 4.0f, 0.0f },
    DenormaliseCase { pid::key, inf, 24.0f, 0.0f },
    // No parameter lives outside the table.
    DenormaliseCase { -1, 0.5f, 0.0f, 0.0f },
    DenormaliseCase { numParams, 0.5f, 0.0f, 0.0f },
    DenormaliseCase { 100000, 1.0f, 0.0f, 0.0f }));

TEST (ReadParamValues, ReplacesMissingAndNonFiniteValuesOnly)
{
    // Atomics cannot be copied or moved, so the array is built in place and its elements assigned
    // one by one. raw points into it, so it must outlive the read below.
    std::array<std::atomic<float>, numParams> live;
    RawParamValues raw {};
    for (size_t i = 0; i < (size_t) numParams; ++i)
    {
        live[i] = 0.5f;
        raw[i] = &live[i];
    }

    raw[pid::key] = nullptr;
    live[pid::release] = nan;
    live[pid::lengthMs] = inf;
    live[pid::reso] = -inf;
    live[pid::cutoff] = 50000.0f;

    HovenSettings settings;
    readParamValues (raw, settings);

    EXPECT_EQ (settings.values[pid::key], 24.0f);
    EXPECT_EQ (settings.values[pid::release], 2000.0f);
    EXPECT_EQ (settings.values[pid::lengthMs], 1000.0f);
    EXPECT_EQ (settings.values[pid::reso], 10.0f);
    // Finite values are taken as they are: 50000 is not clamped to the cutoff's maximum of 20000.
    EXPECT_EQ (settings.values[pid::cutoff], 50000.0f);
    EXPECT_EQ (settings.values[pid::volume], 0.5f);
}

// Compared without tolerance, unlike in ParameterRows. Non-finite input falls back to these values
// in denormalise and readParamValues, so a rounding residue here would show up there too.
TEST (ParamSpecTable, DefaultsAreSnappedRealValues)
{
    EXPECT_EQ (spec().defaults[pid::cutoff], 20000.0f);
    EXPECT_EQ (spec().defaults[pid::key], 24.0f);
    EXPECT_EQ (spec().defaults[pid::release], 2000.0f);
    EXPECT_EQ (spec().defaults[pid::oscAOn], 1.0f);
    EXPECT_EQ (spec().defaults[pid::oscBOn], 0.0f);
    EXPECT_EQ (spec().defaults[pid::subOn], 1.0f);
    EXPECT_EQ (spec().defaults[pid::fxMotionTrack], 1.0f);
    EXPECT_EQ (spec().defaults[pid::fxMotionInterval], 12.0f);
    EXPECT_EQ (spec().defaults[pid::oscADetune], 15.0f);
}
} // namespace
