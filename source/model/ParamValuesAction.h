#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace hoven
{
/** One undo step for a change of one or more parameter values. It is made after the change has
    happened, so performing it the first time changes nothing; undo and redo then move the
    parameters between the two sets of normalised values.
*/
class ParamValuesAction : public juce::UndoableAction
{
public:
    ParamValuesAction (juce::AudioProcessor& processor, std::vector<int>&& indices, std::vector<float>&& before, std::vector<float>&& after);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

    juce::AudioProcessor* processor;
    std::vector<int> indices;  // positions in the processor's parameter list
    std::vector<float> before; // normalised, one per index
    std::vector<float> after;

private:
    void apply (const std::vector<float>& values) const;
};
} // namespace hoven
