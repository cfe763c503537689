#pragma once

#include "LaneSnapshot.h"
#include "ParamIds.h"
#include "ReverseClip.h"

#include <array>

namespace hoven
{
/** The render parameter block one render works from: knob values in real units, the lanes that move
    them, and the timing and note of the hoven. Copies share the snapshot and the clip, which are
    immutable, so each render thread can own its own copy.
*/
struct HovenSettings
{
    /** Parameter values in real units, indexed by parameter index. Not clamped on the way in. */
    std::array<float, numParams> values {};
    LaneSnapshot::Ptr lanes;
    double bpm = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    double sampleRate = 48000.0;
    int note = 60;
    float velocity = 1.0f;
    ReverseClip::Ptr reverseClip;

    /** The hoven's length in bars (Bars mode: the chosen length; Time mode: the length over the bar). */
    float lengthInBars() const noexcept;

    /** One bar at the current tempo and time signature. */
    double barSeconds() const noexcept;

    /** Quarter-note beats per bar. */
    double beatsPerBar() const noexcept;

    /** The build's length, without the release. */
    double lengthSeconds() const noexcept;

    double releaseSeconds() const noexcept;

    /** The values that sound at one time of the hoven: the knob values with the lanes applied.
        out receives numParams values. When laneWritten is given (LaneSnapshot::touchedWords words), bit i
        is set for every value a lane wrote and cleared for every other, which is a copy of its knob.
        Real-time safe.
    */
    void resolveValues (const LaneTime& time, float* out, juce::uint64* laneWritten = nullptr) const noexcept;

    /** resolveValues for out holding every knob value except where laneWritten says a lane wrote: only
        the lanes' values are written, and a value a lane no longer writes gets its knob back. Returns
        false, writing nothing, for lanes with routes, whose values need the whole resolve. */
    bool resolveLaneValues (const LaneTime& time, float* out, juce::uint64* laneWritten) const noexcept;

    void resolveValues (const LaneTime& time, std::array<float, numParams>& out) const noexcept
    {
        resolveValues (time, out.data());
    }

    /** The tempo the timing works from: 120 when not finite, else within 20..999 BPM. */
    double effectiveBpm() const noexcept;

    /** True when the hoven's length is set in milliseconds rather than bars. */
    bool isTimeMode() const noexcept;

    static constexpr double fallbackBpm = 120.0;
    static constexpr double minBpm = 20.0;
    static constexpr double maxBpm = 999.0;
};
} // namespace hoven
