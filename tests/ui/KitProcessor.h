#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kittest
{
/** A bare processor whose only purpose is to hold a parameter state for the kit's controls. */
struct ParamsProcessor : juce::AudioProcessor
{
    template <typename... Params>
    explicit ParamsProcessor (std::unique_ptr<Params>... params)
        : state (*this, nullptr, "STATE", juce::AudioProcessorValueTreeState::ParameterLayout (std::move (params)...))
    {
    }

    juce::AudioProcessorValueTreeState state;

    const juce::String getName() const override { return "kit"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

inline std::unique_ptr<juce::AudioParameterBool> boolParam (const juce::String& id, bool on = false)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, id, on);
}
} // namespace kittest
