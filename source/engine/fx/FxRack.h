#pragma once

#include "engine/fx/FxParams.h"
#include "engine/fx/HeatStage.h"
#include "engine/fx/PressStage.h"
#include "engine/fx/RelayStage.h"
#include "engine/fx/SculptStage.h"
#include "engine/fx/SpaceStage.h"
#include "engine/fx/SweepStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace hoven
{
/** The six effect stages the rack owns, in rack order. */
namespace rackStage
{
    enum : int
    {
        heat = 0,
        sculpt,
        sweep,
        press,
        relay,
        space,
        count
    };
}

/** HEAT, SCULPT, SWEEP, PRESS, RELAY and SPACE, with the memory of which of them was on at its last step.

    A stage that is off is not called and keeps its state; switched on again it starts from a reset, so it
    never plays a stale tail.
*/
struct FxRack
{
    double sampleRate = 44100.0;
    bool prepared = false;
    HeatStage heat;
    SculptStage sculpt;
    SweepStage sweep;
    PressStage press;
    RelayStage relay;
    SpaceStage space;
    bool wasOn[rackStage::count] {};

    /** Prepares and resets every stage at the rate. Re-preparing at an unchanged rate keeps every buffer
        at its size, so the engine's effect-tail reset on the audio thread allocates nothing. */
    void prepare (double newSampleRate);

    /** The stage step of rack stages first..last in order, in place; nothing before the first prepare. */
    void processStages (juce::AudioBuffer<float>& block, const FxParams& params, int first, int last) noexcept;

    /** Resets one stage's own state (for the engine's stop, its non-finite guard and the tail resets). */
    void resetStage (int stage) noexcept;

    /** Resets every stage, HEAT to SPACE, leaving the on-flag memory alone. */
    void resetStages() noexcept;

    static bool isStageOn (int stage, const FxParams& params) noexcept;

    /** The per-call settings of each stage, built from the block's rack settings. */
    static HeatParams heatParamsFor (const FxParams& params) noexcept;
    static SculptStage::Bands sculptBandsFor (const FxParams& params) noexcept;
    static SweepParams sweepParamsFor (const FxParams& params) noexcept;
    static PressParams pressParamsFor (const FxParams& params) noexcept;
    static RelayParams relayParamsFor (const FxParams& params) noexcept;
    static SpaceParams spaceParamsFor (const FxParams& params) noexcept;

private:
    void processStage (int stage, juce::AudioBuffer<float>& block, const FxParams& params) noexcept;
};
} // namespace hoven
