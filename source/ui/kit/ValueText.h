#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <string_view>

namespace trovan::pelor
{
/** Number and unit as UTF-8, the formatters' own result. */
struct TextParts
{
    std::string number;
    std::string unit;

    /** The number, then a blank and the unit when there is one. */
    std::string toString() const;
};

/** Number and unit as handed to components; an empty unit means the value has none. */
struct Parts
{
    juce::String number;
    juce::String unit;
};

enum class UnitKind : int
{
    none = 0,
    hertz = 1,
    milliseconds = 2,
    seconds = 3,
    decibels = 4,
    semitones = 5,
    cents = 6,
    octaves = 7,
    percent = 8,
    degrees = 9,
    bars = 10,
    other = 11
};

struct FormatOptions
{
    bool signedValue = false;   // a positive number gets a leading "+"
    bool wholeNumbers = false;  // the range is integral: kinds that allow it drop their decimals
    bool minusInfinity = false; // the value is the floor of a decibel range
    bool significant = false;   // at most three significant digits, trailing zeros removed
    bool compact = false;       // one decimal fewer, for the narrow row inside knobs
};

struct UnitScale
{
    int decimals = 0;
    double divisor = 1.0;
    std::string unit;
};

/** The typographic minus sign U+2212 in UTF-8. */
inline constexpr const char* minusSign = "\xe2\x88\x92";

UnitKind unitKindFor (std::string_view unitLabel);
UnitScale unitScaleFor (UnitKind kind, double magnitude, bool wholeNumbers);

/** round (x * 10^decimals) / 10^decimals, halves away from zero. */
double roundTo (double x, int decimals);

/** printf's "%.*f". */
std::string formatFixed (double x, int decimals);

/** Rounded to the decimals, a U+2212 minus for negatives, never a sign on zero. */
std::string formatNumber (double x, int decimals, bool plusSign, bool trimZeros);

/** Lengths in bars; under one bar as an exact fraction where there is one. */
TextParts formatBars (double bars);

TextParts formatValue (double value, UnitKind kind, const FormatOptions& options, std::string_view customUnit);

/** The full readout of a parameter value in real units. */
Parts formatParameterValue (const juce::RangedAudioParameter& parameter, float value);

/** The short form for the value row inside knobs. */
Parts formatParameterCompact (const juce::RangedAudioParameter& parameter, float value);

/** The full readout as one string: number, then a blank and the unit when there is one. */
juce::String parameterValueText (const juce::RangedAudioParameter& parameter, float value);

/** A free-standing value with a unit label, in three significant digits. */
juce::String formatWithUnit (double value, const juce::String& unitLabel, bool signedValue);
} // namespace trovan::pelor
