/*
 * Turns numbers into display text with a unit, working in std::string and converting to
 * juce::String for the callers that need it. formatValue leads: it hands bars to formatBars,
 * restates seconds as milliseconds, asks unitScaleFor for decimals and divisor, adjusts the
 * decimals to the options and has formatNumber round and sign the result. The parameter functions
 * derive those options from the parameter's label and range. No state is kept between calls.
 */
#include "ui/kit/ValueText.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace trovan::pelor
{
namespace
{
    // The minus sign takes three bytes in UTF-8, so the text must be decoded as such.
    juce::String toJuce (const std::string& s)
    {
        return juce::String::fromUTF8 (s.data(), (int) s.size());
    }

    Parts toParts (const TextParts& parts)
    {
        return { toJuce (parts.number), toJuce (parts.unit) };
    }

    bool isNearlyWhole (double x, double tolerance)
    {
        return std::abs (x - std::round (x)) < tolerance;
    }
} // namespace

std::string TextParts::toString() const
{
    return unit.empty() ? number : number + " " + unit;
}

// Matching is exact and case-sensitive: "hz" or "kHz" becomes other, which keeps the label as its
// unit but never rescales the number.
UnitKind unitKindFor (std::string_view label)
{
    if (label.empty())   return UnitKind::none;
    if (label == "Hz")   return UnitKind::hertz;
    if (label == "ms")   return UnitKind::milliseconds;
    if (label == "s")    return UnitKind::seconds;
    if (label == "dB")   return UnitKind::decibels;
    if (label == "st")   return UnitKind::semitones;
    if (label == "ct")   return UnitKind::cents;
    if (label == "oct")  return UnitKind::octaves;
    if (label == "%")    return UnitKind::percent;
    if (label == "deg")  return UnitKind::degrees;
    if (label == "bar" || label == "bars")
        return UnitKind::bars;
    return UnitKind::other;
}

// Expects m as a magnitude in the kind's base unit; a negative one would miss the upper steps.
// 2500 Hz gives one decimal and divisor 1000, thus 2.5 kHz.
UnitScale unitScaleFor (UnitKind kind, double m, bool wholeNumbers)
{
    switch (kind)
    {
        case UnitKind::hertz:
            if (m >= 1000.0) return { 1, 1000.0, "kHz" };
            if (m >= 100.0)  return { 0, 1.0, "Hz" };
            return { 1, 1.0, "Hz" };

        case UnitKind::milliseconds:
            if (m >= 1000.0) return { 2, 1000.0, "s" };
            if (m >= 100.0)  return { 0, 1.0, "ms" };
            if (m >= 10.0)   return { 1, 1.0, "ms" };
            return { 2, 1.0, "ms" };

        case UnitKind::decibels:  return { 1, 1.0, "dB" };
        case UnitKind::semitones: return { wholeNumbers ? 0 : 1, 1.0, "st" };
        case UnitKind::cents:     return { 0, 1.0, "ct" };
        case UnitKind::octaves:   return { wholeNumbers ? 0 : 2, 1.0, "oct" };
        case UnitKind::percent:   return { 0, 1.0, "%" };
        case UnitKind::degrees:   return { 0, 1.0, "deg" };

        // The unit stays empty here: formatValue adds the custom label for other, and has diverted
        // seconds and bars before asking.
        case UnitKind::none:
        case UnitKind::seconds:
        case UnitKind::bars:
        case UnitKind::other:
        default:
            return { wholeNumbers ? 0 : 1, 1.0, {} };
    }
}

double roundTo (double x, int decimals)
{
    const auto scale = std::pow (10.0, decimals);
    return std::round (x * scale) / scale;
}

std::string formatFixed (double x, int decimals)
{
    // Sized by a first pass: a huge value prints hundreds of digits.
    const auto length = std::snprintf (nullptr, 0, "%.*f", decimals, x);
    if (length <= 0)
        return {};

    // The length from snprintf leaves out the terminating zero, hence one byte more.
    std::vector<char> buffer ((size_t) length + 1);
    std::snprintf (buffer.data(), buffer.size(), "%.*f", decimals, x);
    return std::string (buffer.data(), (size_t) length);
}

std::string formatNumber (double x, int decimals, bool plusSign, bool trimZeros)
{
    // Rounding comes before printing because printf works on the exact binary value: 2.25 to one
    // decimal becomes 2.3 here, where printf alone would normally print 2.2.
    const auto r = roundTo (x, decimals);
    auto s = formatFixed (std::abs (r), decimals);

    // Without the test for a point, "100" would be trimmed to "1".
    if (trimZeros && s.find ('.') != std::string::npos)
    {
        while (! s.empty() && s.back() == '0')
            s.pop_back();
        if (! s.empty() && s.back() == '.')
            s.pop_back();
    }

    // The sign is taken from the rounded number, so -0.04 at one decimal reads 0.0 without a
    // minus.
    if (r < 0.0)
        return minusSign + s;
    if (r > 0.0 && plusSign)
        return "+" + s;
    return s;
}

TextParts formatBars (double x)
{
    if (x > 0.0 && x < 1.0)
    {
        // Denominators grow, so the first hit is in lowest terms: 0.75 fails at 2 (1.5) and gives
        // 3/4.
        for (const int d : { 2, 4, 8, 16, 32, 64 })
        {
            const auto n = std::round (d * x);
            if (std::abs (d * x - n) < 1.0e-6)
                return { std::to_string ((int) n) + "/" + std::to_string (d), {} };
        }

        // No listed denominator fits a third of a bar, for instance, which reads 0.33 bars.
        return { formatFixed (x, 2), "bars" };
    }

    auto number = formatFixed (x, isNearlyWhole (x, 1.0e-6) ? 0 : 1);
    // Comparing the printed text lets a value within the tolerance of 1 read "1 bar" too.
    auto unit = number == "1" ? "bar" : "bars";
    return { std::move (number), unit };
}

TextParts formatValue (double value, UnitKind kind, const FormatOptions& options, std::string_view customUnit)
{
    if (kind == UnitKind::bars)
        return formatBars (value);

    // This gives seconds the steps of milliseconds: 0.25 s reads 250 ms.
    if (kind == UnitKind::seconds)
        return formatValue (value * 1000.0, UnitKind::milliseconds, options, {});

    if (kind == UnitKind::decibels && options.minusInfinity)
        return { std::string (minusSign) + "inf", {} };

    // Frequencies, times and levels change their decimals with the magnitude, never by the range.
    const auto whole = options.wholeNumbers
                    && kind != UnitKind::hertz && kind != UnitKind::milliseconds && kind != UnitKind::decibels;

    // Chosen again after rounding, so that 99.96 Hz reads 100 Hz and 999.96 Hz reads 1.0 kHz.
    const auto first = unitScaleFor (kind, std::abs (value), whole);
    // Multiplying by the divisor returns to the base unit, in which unitScaleFor compares its
    // limits.
    const auto roundedMagnitude = roundTo (std::abs (value) / first.divisor, first.decimals) * first.divisor;
    auto scale = unitScaleFor (kind, roundedMagnitude, whole);
    auto decimals = scale.decimals;

    if (options.significant)
    {
        if (decimals <= 0)
        {
            decimals = 0;
        }
        else
        {
            // One extra decimal is allowed as long as three digits suffice: 1234.5 Hz has h = 1.2
            // and gets two, thus 1.23 kHz; 12.34 ms has h = 12.3 and stays at one.
            const auto h = std::abs (roundTo (value / scale.divisor, decimals));
            ++decimals;

            // Zero is caught first because its logarithm is minus infinity, which must not reach
            // the cast.
            if (h == 0.0)
                decimals = 0;
            else if (std::isfinite (h)) // the digits before the point, counted in double before any cast
                decimals = std::min (decimals, (int) std::max (0.0, 2.0 - std::floor (std::log10 (h))));
        }
    }

    if (options.compact && decimals > 0)
        --decimals;

    const auto plusSign = options.signedValue
                       || kind == UnitKind::semitones || kind == UnitKind::cents || kind == UnitKind::octaves;

    std::string unit;
    if (kind == UnitKind::other)
        unit = std::string (customUnit);
    else if (kind != UnitKind::none)
        unit = std::move (scale.unit);

    return { formatNumber (value / scale.divisor, decimals, plusSign, options.significant), std::move (unit) };
}

Parts formatParameterValue (const juce::RangedAudioParameter& parameter, float value)
{
    const auto label = parameter.getLabel().trim();
    const auto& range = parameter.getNormalisableRange();

    if (label.isEmpty())
        return { parameter.getText (parameter.convertTo0to1 (range.snapToLegalValue (value)), 0), {} };

    const auto kind = unitKindFor (label.toStdString());
    const auto start = (double) range.start;

    FormatOptions options;
    options.signedValue = start < 0.0;
    // A whole step is not enough: from 0.5 in steps of 1, the values fall on halves and need their
    // decimal.
    options.wholeNumbers = range.interval >= 1.0f && std::abs (start - std::round (start)) <= 1.0e-9;
    // Only ranges that reach down to -60 dB or lower show their floor as minus infinity; one
    // starting at -24 dB shows the number.
    options.minusInfinity = kind == UnitKind::decibels && start <= -60.0 && start + 1.0e-6 >= (double) value;

    return toParts (formatValue (value, kind, options, label.toStdString()));
}

Parts formatParameterCompact (const juce::RangedAudioParameter& parameter, float value)
{
    const auto label = parameter.getLabel().trim();
    // Unlike the full readout, this leaves both parts empty for a parameter without a label.
    if (label.isEmpty())
        return {};

    const auto& range = parameter.getNormalisableRange();

    FormatOptions options;
    options.signedValue = range.start < 0.0f;
    options.wholeNumbers = range.interval >= 1.0f && std::abs (range.start - std::round (range.start)) <= 1.0e-6f;
    options.compact = true;

    return toParts (formatValue (value, unitKindFor (label.toStdString()), options, label.toStdString()));
}

juce::String parameterValueText (const juce::RangedAudioParameter& parameter, float value)
{
    const auto parts = formatParameterValue (parameter, value);
    return parts.unit.isEmpty() ? parts.number : parts.number + " " + parts.unit;
}

juce::String formatWithUnit (double value, const juce::String& unitLabel, bool signedValue)
{
    FormatOptions options;
    options.signedValue = signedValue;
    // With this option 1500 Hz is formatted as 1.50 and trimmed to "1.5 kHz", and zero reads "0
    // Hz".
    options.significant = true;

    return toJuce (formatValue (value, unitKindFor (unitLabel.toStdString()), options, {}).toString());
}
} // namespace trovan::pelor
