#include "ParamValuesAction.h"

#include <cmath>

namespace hoven
{
namespace
{
    // A value this close to the parameter's own is not sent, so the host hears of no change it already has.
    constexpr float unchangedTolerance = 1e-7f;
} // namespace

ParamValuesAction::ParamValuesAction (juce::AudioProcessor& p, std::vector<int>&& i, std::vector<float>&& b, std::vector<float>&& a)
    : processor (&p), indices (std::move (i)), before (std::move (b)), after (std::move (a))
{
}

bool ParamValuesAction::perform()
{
    apply (after);
    return true;
}

bool ParamValuesAction::undo()
{
    apply (before);
    return true;
}

int ParamValuesAction::getSizeInUnits()
{
    return (int) indices.size() * 8 + 16;
}

void ParamValuesAction::apply (const std::vector<float>& values) const
{
    const auto& parameters = processor->getParameters();

    // A caller that handed in lists of different lengths gets the common part applied, never a read past the end.
    const auto count = std::min (indices.size(), values.size());

    for (size_t i = 0; i < count; ++i)
    {
        const auto k = (size_t) (unsigned int) indices[i];

        if (k >= (size_t) parameters.size())
            continue;

        auto* parameter = parameters[(int) k];

        if (parameter == nullptr)
            continue;

        // NaN compares false here too, so a non-finite value is never sent to the host.
        if (std::abs (parameter->getValue() - values[i]) > unchangedTolerance)
            parameter->setValueNotifyingHost (values[i]);
    }
}
} // namespace hoven
