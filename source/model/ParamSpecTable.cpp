/*
 * Flattens the parameter layout into arrays indexed by parameter, so ranges, defaults and lane
 * rights can be looked up without touching JUCE parameter objects. build() fills the arrays from a
 * temporary layout when get() is first called. denormalise() and readParamValues() then work from
 * those arrays and answer non-finite input with the parameter's default.
 */
#include "model/ParamSpecTable.h"

#include "model/ParameterLayout.h"

namespace hoven
{
namespace
{
    // Parameters from "fxSpaceFreeze" (105) on that no lane may drive although they are not switches:
    // bit (index - 105) set. The positions, the guard, the tail and the length settings.
    constexpr juce::uint64 notLaneableMask = 0x1C300000080003ull;
    constexpr int notLaneableMaskStart = 105;
    constexpr int firstLaneableIndex = 4;

    bool inNotLaneableMask (int index) noexcept
    {
        // The bounds are tested before the shift, because shifting a 64-bit value by a negative
        // count or by 64 and more is undefined. Index 124 gives bit 19, which is set, so no lane
        // may drive it.
        const auto bit = index - notLaneableMaskStart;
        return bit >= 0 && bit < 64 && ((notLaneableMask >> bit) & 1u) != 0;
    }
} // namespace

const ParamSpecTable& ParamSpecTable::get()
{
    static const ParamSpecTable table = []
    {
        ParamSpecTable t;
        t.build();
        return t;
    }();

    return table;
}

void ParamSpecTable::build()
{
    ranges.fill ({});
    defaults.fill (0.0f);
    isDiscrete.fill (false);
    laneable.fill (false);

    const auto layout = createParameterLayout();

    for (const auto& parameter : layout)
    {
        const auto index = paramIndexOf (parameter->paramID);
        if (index < 0)
            continue;

        const auto* asBool = dynamic_cast<const juce::AudioParameterBool*> (parameter.get());
        const bool isSwitch = asBool != nullptr;
        isDiscrete[(size_t) index] = isSwitch
                                  || dynamic_cast<const juce::AudioParameterChoice*> (parameter.get()) != nullptr
                                  || dynamic_cast<const juce::AudioParameterInt*> (parameter.get()) != nullptr;

        const auto& range = parameter->getNormalisableRange();
        ranges[(size_t) index] = range;
        // getDefaultValue() is normalised, so it is mapped back to real units and snapped to a
        // legal step.
        defaults[(size_t) index] = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue())));
        // Choices and integers can be laneable; switches, the first four indices and the masked
        // ones are not.
        laneable[(size_t) index] = ! isSwitch && index >= firstLaneableIndex && ! inNotLaneableMask (index);
    }
}

float ParamSpecTable::denormalise (int index, float normalised) const noexcept
{
    if (index < 0 || index >= numParams)
        return 0.0f;

    const auto i = (size_t) index;
    if (! std::isfinite (normalised))
        return defaults[i];

    auto value = ranges[i].convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));

    // A range's own mapping may still hand back a non-finite value; the default is the only safe answer.
    if (! std::isfinite (value))
        return defaults[i];

    // An integer range of -3..3 at 0.4 maps to -0.6 and becomes -1.
    if (isDiscrete[i])
        value = (float) juce::roundToInt (value);

    return value;
}

void readParamValues (const RawParamValues& raw, HovenSettings& out) noexcept
{
    const auto& spec = ParamSpecTable::get();

    for (size_t i = 0; i < (size_t) numParams; ++i)
    {
        // Relaxed loads keep each value whole, but the set is not a snapshot of one moment.
        auto value = raw[i] != nullptr ? raw[i]->load (std::memory_order_relaxed) : spec.defaults[i];
        out.values[i] = std::isfinite (value) ? value : spec.defaults[i];
    }
}
} // namespace hoven
