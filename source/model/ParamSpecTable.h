#pragma once

#include "model/HovenSettings.h"
#include "model/ParamIds.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace hoven
{
/** Per parameter: its range, its default in real units, whether it is discrete and whether a lane may
    drive it. Mirrors the parameter layout in index order; built once and then shared read-only. */
struct ParamSpecTable
{
    std::array<juce::NormalisableRange<float>, numParams> ranges;
    std::array<float, numParams> defaults {};
    std::array<bool, numParams> isDiscrete {};
    std::array<bool, numParams> laneable {};

    /** The one table, built on first use (thread-safe) and kept until the program exits. */
    static const ParamSpecTable& get();

    /** The real value of parameter index at a normalised value. The normalised value is clamped to 0..1
        (non-finite gives the default); an index outside the table gives 0. Discrete values are rounded. */
    float denormalise (int index, float normalised) const noexcept;

private:
    ParamSpecTable() = default;
    void build();
};

/** Pointers to the live real-unit values of the 165 parameters, in index order; a pointer may be null. */
using RawParamValues = std::array<const std::atomic<float>*, numParams>;

/** Copies the live values into the block's values; missing or non-finite values become defaults. */
void readParamValues (const RawParamValues& raw, HovenSettings& out) noexcept;
} // namespace hoven
