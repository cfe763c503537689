#pragma once

#include "support/BareProcessor.h"

namespace kittest
{
/** A bare processor whose only purpose is to hold a parameter state for the kit's controls. */
struct ParamsProcessor : hoven::test::BareProcessor
{
    template <typename... Params>
    explicit ParamsProcessor (std::unique_ptr<Params>... params)
        : state (*this, nullptr, "STATE", juce::AudioProcessorValueTreeState::ParameterLayout (std::move (params)...))
    {
    }

    juce::AudioProcessorValueTreeState state;

};

inline std::unique_ptr<juce::AudioParameterBool> boolParam (const juce::String& id, bool on = false)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, id, on);
}
} // namespace kittest
