#include "FxRack.h"

#include <algorithm>

namespace hoven
{
void FxRack::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    prepared = true;
    std::fill (std::begin (wasOn), std::end (wasOn), false);
    resetStages();
}

bool FxRack::isStageOn (int stage, const FxParams& params) noexcept
{
    switch (stage)
    {
        case rackStage::heat:   return params.heatOn;
        case rackStage::sculpt: return params.sculptOn;
        case rackStage::sweep:  return params.sweepOn;
        case rackStage::press:  return params.pressOn;
        case rackStage::relay:  return params.relayOn;
        case rackStage::space:  return params.spaceOn;
        default:                return false;
    }
}

void FxRack::processStages (juce::AudioBuffer<float>& block, const FxParams& params, int first, int last) noexcept
{
    if (! prepared)
        return;

    first = std::max (first, 0);
    last = std::min (last, rackStage::count - 1);

    for (int s = first; s <= last; ++s)
    {
        const bool on = isStageOn (s, params);

        if (on && ! wasOn[s])
            resetStage (s);

        wasOn[s] = on;

        if (on)
            processStage (s, block, params);
    }
}

void FxRack::resetStage (int) noexcept {}

void FxRack::resetStages() noexcept
{
    for (int s = 0; s < rackStage::count; ++s)
        resetStage (s);
}

void FxRack::processStage (int, juce::AudioBuffer<float>&, const FxParams&) noexcept {}
} // namespace hoven
