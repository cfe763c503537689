/*
 * Turns the raw parameter values into the timing of a render and into the values that sound at one
 * moment of it. The timing methods build on each other from tempo and time signature up to bar and
 * length, and each guards its own input, because values arrive unclamped. Value resolving has two
 * paths: without routes each lane's result goes straight into its parameter's place, while with
 * routes the whole snapshot is evaluated in normalised form first. Both paths end in applyLane,
 * which converts to real units and keeps the written bits in step.
 */
#include "HovenSettings.h"

#include "ParamSpecTable.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace hoven
{
namespace
{
    constexpr int minTimeSig = 1;
    constexpr int maxTimeSig = 64;

    // The choices of "lengthBars", in bars.
    constexpr float barChoices[] = { 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f };
    // An index into barChoices, not a bar count; entry 4 happens to be 4 bars.
    constexpr int fallbackBarChoice = 4;

    constexpr double fallbackTimeLengthSeconds = 1.0;
    constexpr double minTimeLengthSeconds = 0.02;
    constexpr double maxTimeLengthSeconds = 4.0;

    constexpr double fallbackReleaseSeconds = 2.0;
    constexpr double maxReleaseSeconds = 10.0;

    constexpr int lengthModeTime = 1;
} // namespace

double HovenSettings::effectiveBpm() const noexcept
{
    // The finite test comes first because std::clamp would hand a NaN straight back.
    return std::isfinite (bpm) ? std::clamp (bpm, minBpm, maxBpm) : fallbackBpm;
}

bool HovenSettings::isTimeMode() const noexcept
{
    // Compared in float, so a huge value never meets an integer cast; truncation toward zero gives 1
    // exactly for 1 <= v < 2.
    const auto v = values[(size_t) pid::lengthMode];
    return std::isfinite (v) && v >= (float) lengthModeTime && v < (float) (lengthModeTime + 1);
}

double HovenSettings::beatsPerBar() const noexcept
{
    const auto numerator = std::clamp (timeSigNumerator, minTimeSig, maxTimeSig);
    const auto denominator = std::clamp (timeSigDenominator, minTimeSig, maxTimeSig);
    // The 4.0 keeps the division in floating point: 6/8 gives 6 * 4.0 / 8 = 3 quarter notes, 7/8
    // gives 3.5. The clamp above holds the denominator at 1 or more, so it can't divide by zero.
    return numerator * 4.0 / denominator;
}

double HovenSettings::barSeconds() const noexcept
{
    return beatsPerBar() * 60.0 / effectiveBpm();
}

// Calls lengthSeconds only in Time mode, while lengthSeconds calls back here only in Bars mode.
// That opposite split is what keeps the two from recursing forever.
float HovenSettings::lengthInBars() const noexcept
{
    if (isTimeMode())
        return (float) (lengthSeconds() / barSeconds());

    const auto v = values[(size_t) pid::lengthBars];
    // The parameter holds a choice index; the clamp to 0..7 matches the eight entries of
    // barChoices and the cast drops any fraction, so 5.9 reads entry 5, 8 bars. NaN must be caught
    // before the cast, which is undefined for it.
    const auto choice = std::isfinite (v) ? (int) std::clamp (v, 0.0f, 7.0f) : fallbackBarChoice;
    return barChoices[choice];
}

double HovenSettings::lengthSeconds() const noexcept
{
    if (isTimeMode())
    {
        const auto ms = values[(size_t) pid::lengthMs];

        if (! std::isfinite (ms))
            return fallbackTimeLengthSeconds;

        // Milliseconds to seconds, then limited: 1500 gives 1.5, 5 gives 0.02.
        return std::clamp (ms * 0.001, minTimeLengthSeconds, maxTimeLengthSeconds);
    }

    // At 120 BPM in 4/4, a choice of 4 bars gives 4 * 4 * 60 / 120 = 8 seconds.
    return beatsPerBar() * lengthInBars() * 60.0 / effectiveBpm();
}

double HovenSettings::releaseSeconds() const noexcept
{
    const auto ms = values[(size_t) pid::release];

    if (! std::isfinite (ms))
        return fallbackReleaseSeconds;

    return std::clamp (ms * 0.001, 0.0, maxReleaseSeconds);
}

namespace
{
    // A lane's normalised value in real units over the knob; a lane that produced no usable number
    // leaves the knob as it is.
    void applyLane (const ParamSpecTable& spec, int i, float n, const std::array<float, numParams>& knobs, float* out,
                    juce::uint64* laneWritten) noexcept
    {
        if (i >= numParams || ! spec.laneable[(size_t) i])
            return;

        const auto bit = juce::uint64 (1) << (i % 64);

        if (std::isnan (n))
        {
            out[i] = knobs[(size_t) i];

            // The bit is cleared as well as the value restored, since an earlier lane on the same
            // parameter may have set it.
            if (laneWritten != nullptr)
                laneWritten[i / 64] &= ~bit;

            return;
        }

        const auto& range = spec.ranges[(size_t) i];
        // Only NaN was turned away above, so an infinite lane value is clamped here to an end of
        // the range.
        const auto real = range.convertFrom0to1 (std::clamp (n, 0.0f, 1.0f));
        out[i] = spec.isDiscrete[(size_t) i] ? (float) juce::roundToInt (real) : real;

        if (laneWritten != nullptr)
            laneWritten[i / 64] |= bit;
    }
} // namespace

bool HovenSettings::resolveLaneValues (const LaneTime& time, float* out, juce::uint64* laneWritten) const noexcept
{
    // This test must stay ahead of any write: resolveValues relies on out and laneWritten being
    // untouched when it falls through to the routed path.
    if (lanes != nullptr && lanes->hasRoutes)
        return false;

    // The previous call's bits are kept aside before clearing, so the end of the method can tell
    // which parameters lost their lane. laneWritten must not be null here.
    juce::uint64 written[LaneSnapshot::touchedWords];
    std::copy (laneWritten, laneWritten + LaneSnapshot::touchedWords, written);
    std::fill (laneWritten, laneWritten + LaneSnapshot::touchedWords, juce::uint64 (0));

    // Without routes every lane sets its own parameter alone (the last of two on one parameter wins),
    // so the values go straight from the lanes into their places.
    if (lanes != nullptr)
    {
        const auto& spec = ParamSpecTable::get();

        for (const auto i : lanes->ownLanes)
        {
            const auto& lane = lanes->lanes[(size_t) i];
            float n = 0.0f;

            if (lane.motion == nullptr)
                n = lane.curve->valueAt (time.position);
            else
                lane.evaluate (time, n, nullptr);

            applyLane (spec, lane.paramIndex, n, values, out, laneWritten);
        }
    }

    // What a lane wrote before and writes no more is its knob again.
    for (int word = 0; word < LaneSnapshot::touchedWords; ++word)
    {
        // Visits the set bits lowest first, as bits &= bits - 1 drops the one just handled. With
        // 1011 before and 0010 now, 1001 is left, so parameters 0 and 3 get their knobs back.
        for (auto bits = written[word] & ~laneWritten[word]; bits != 0; bits &= bits - 1)
        {
            const auto i = word * 64 + std::countr_zero (bits);
            out[i] = values[(size_t) i];
        }
    }

    return true;
}

void HovenSettings::resolveValues (const LaneTime& time, float* out, juce::uint64* laneWritten) const noexcept
{
    std::copy (values.begin(), values.end(), out);

    juce::uint64 ownWritten[LaneSnapshot::touchedWords] {};

    if (laneWritten == nullptr)
        laneWritten = ownWritten;

    std::fill (laneWritten, laneWritten + LaneSnapshot::touchedWords, juce::uint64 (0));

    // With out freshly filled from the knobs and the bits zeroed, the lane path has nothing to
    // restore. It returns false only for lanes with routes, which continue below.
    if (lanes == nullptr || resolveLaneValues (time, out, laneWritten))
        return;

    const auto& spec = ParamSpecTable::get();
    float norm[numParams] = {};
    juce::uint64 touched[LaneSnapshot::touchedWords] = {};

    for (const auto k : lanes->routedOnlyTargets)
    {
        if (! juce::isPositiveAndBelow (k, numParams))
            continue;

        const auto& range = spec.ranges[(size_t) k];
        const auto knob = values[(size_t) k];
        const auto base = std::isfinite (knob) ? knob : spec.defaults[(size_t) k];
        // A routed-only target starts from its knob in normalised form. The knob is clamped first
        // because convertTo0to1 expects a value inside the range.
        norm[k] = range.convertTo0to1 (std::clamp (base, range.start, range.end));
    }

    lanes->evaluate (time, norm, touched);

    for (int word = 0; word < LaneSnapshot::touchedWords; ++word)
    {
        for (auto bits = touched[word]; bits != 0; bits &= bits - 1)
        {
            const auto i = word * 64 + std::countr_zero (bits);
            applyLane (spec, i, norm[i], values, out, laneWritten);
        }
    }
}
} // namespace hoven
