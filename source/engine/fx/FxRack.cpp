/*
 * Runs six effect stages one after another, in place, on the same audio block. For each stage in
 * the requested range the rack looks up its switch, resets the stage if it has just come on,
 * translates the shared settings into the stage's own record and lets it process. The wasOn flags
 * carry the switch states from one call to the next. Until prepare has run, processing returns
 * without touching the audio. The translating functions are static and depend on nothing but the
 * settings passed in.
 */
#include "FxRack.h"

#include <algorithm>

namespace hoven
{
namespace
{
    constexpr float lowShelfHz = 120.0f;
    constexpr float highShelfHz = 6000.0f;
    constexpr int passSlope = 3;
    constexpr int peakSlot = 3;
    constexpr float pressRangeDb = -40.0f; // the amount knob reaches down to this threshold
    constexpr int pressMultiMode = 3;
    constexpr float pressCeilingDb = -0.3f;
    // With the guard off the ceiling is not removed but raised to +24 dB.
    constexpr float pressCeilingWithoutGuardDb = 24.0f;
    constexpr float relayHighCutHz = 8000.0f;
    constexpr float relayLowCutHz = 120.0f;
} // namespace

void FxRack::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    prepared = true;
    heat.prepare (sampleRate);
    sculpt.prepare (sampleRate);
    sweep.prepare (sampleRate);
    press.prepare (sampleRate);
    relay.prepare (sampleRate);
    space.prepare (sampleRate);
    // With the flags forgotten, a stage that is on counts as newly switched on and is reset once
    // more at its next step.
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

    // Clamping trims a range that reaches outside the rack; if first then exceeds last, nothing
    // runs. Since flags are kept per stage, a block can be processed in several calls, such as
    // 0..2 and then 3..5.
    first = std::max (first, 0);
    last = std::min (last, rackStage::count - 1);

    for (int s = first; s <= last; ++s)
    {
        const bool on = isStageOn (s, params);

        // The reset happens on the change from off to on. For switch states off, on, on over three
        // calls, it runs in the second call alone.
        if (on && ! wasOn[s])
            resetStage (s);

        // Stored for a stage that is off as well, because otherwise its next switch-on would go
        // unnoticed and old state would sound again.
        wasOn[s] = on;

        if (on)
            processStage (s, block, params);
    }
}

void FxRack::resetStage (int stage) noexcept
{
    // The flags in wasOn stay as they are, so a stage reset while running carries on from its
    // cleared state without a second reset. An unknown index does nothing.
    switch (stage)
    {
        case rackStage::heat:   heat.reset(); break;
        case rackStage::sculpt: sculpt.reset(); break;
        case rackStage::sweep:  sweep.reset(); break;
        case rackStage::press:  press.reset(); break;
        case rackStage::relay:  relay.reset(); break;
        case rackStage::space:  space.reset(); break;
        default:                break;
    }
}

void FxRack::resetStages() noexcept
{
    for (int s = 0; s < rackStage::count; ++s)
        resetStage (s);
}

void FxRack::processStage (int stage, juce::AudioBuffer<float>& block, const FxParams& params) noexcept
{
    switch (stage)
    {
        case rackStage::heat:   heat.process (block, heatParamsFor (params)); break;
        case rackStage::sculpt: sculpt.process (block, sculptBandsFor (params)); break;
        case rackStage::sweep:  sweep.process (block, sweepParamsFor (params)); break;
        case rackStage::press:  press.process (block, pressParamsFor (params)); break;
        // The relay receives the tempo as a separate argument, whereas the space stage gets a
        // pre-delay already converted to ms.
        case rackStage::relay:  relay.process (block, relayParamsFor (params), params.bpm); break;
        case rackStage::space:  space.process (block, spaceParamsFor (params)); break;
        default:                break;
    }
}

HeatParams FxRack::heatParamsFor (const FxParams& params) noexcept
{
    HeatParams p;
    p.mode = params.heatMode;
    p.drive = params.heatDrive;
    p.mix = params.heatMix;
    return p;
}

SculptStage::Bands FxRack::sculptBandsFor (const FxParams& params) noexcept
{
    // Value-initialised, so slots and fields not set below hold their defaults.
    SculptStage::Bands bands {};

    auto& highPass = bands[SculptStage::highPassSlot];
    highPass.frequency = params.sculptHpHz;
    highPass.slope = passSlope;

    auto& lowShelf = bands[SculptStage::lowShelfSlot];
    // Both shelves sit at fixed frequencies, 120 Hz and 6000 Hz; the settings move just their
    // gain.
    lowShelf.frequency = lowShelfHz;
    lowShelf.gainDb = params.sculptLowDb;

    auto& peak = bands[peakSlot];
    peak.frequency = params.sculptMidHz;
    peak.gainDb = params.sculptMidDb;
    peak.q = params.sculptMidQ;

    auto& highShelf = bands[SculptStage::highShelfSlot];
    highShelf.frequency = highShelfHz;
    highShelf.gainDb = params.sculptHighDb;

    auto& lowPass = bands[SculptStage::lowPassSlot];
    lowPass.frequency = params.sculptLpHz;
    lowPass.slope = passSlope;
    return bands;
}

SweepParams FxRack::sweepParamsFor (const FxParams& params) noexcept
{
    SweepParams p;
    p.voicing = params.sweepMode;
    p.knob = params.sweepKnob;
    p.resonance = params.sweepReso;
    p.drive = params.sweepDrive;
    return p;
}

PressParams FxRack::pressParamsFor (const FxParams& params) noexcept
{
    // The amount knob drives one of two controls depending on the mode, and the other is held at
    // zero.
    const bool multi = params.pressMode == pressMultiMode;

    PressParams p;
    p.mode = params.pressMode;
    // An amount of 0.5 gives a threshold of -20 dB in the other modes; in multi mode the threshold
    // stays at 0 dB and 0.5 goes to multiAmount.
    p.thresholdDb = multi ? 0.0f : params.pressAmount * pressRangeDb;
    p.multiAmount = multi ? params.pressAmount : 0.0f;
    p.mix = params.pressMix;
    p.ceilingDb = params.guardOn ? pressCeilingDb : pressCeilingWithoutGuardDb;
    return p;
}

RelayParams FxRack::relayParamsFor (const FxParams& params) noexcept
{
    RelayParams p;
    p.timeMs = params.relayTimeMs;
    p.feedback = params.relayFeedback;
    p.mix = params.relayMix;
    p.highCutHz = relayHighCutHz;
    p.lowCutHz = relayLowCutHz;
    p.offsetMs = params.relayOffsetMs;
    // The free time and the note division are both handed over, with sync beside them; the choice
    // between them is not made here.
    p.division = params.relayDivision;
    p.sync = params.relaySync;
    p.pingPong = params.relayPingPong;
    return p;
}

SpaceParams FxRack::spaceParamsFor (const FxParams& params) noexcept
{
    SpaceParams p;
    p.type = params.spaceType;
    p.size = params.spaceSize;
    p.decay = params.spaceDecay;
    p.mix = params.spaceMix;
    p.damp = params.spaceDamp;
    // This is where the note choice becomes a time, so a tempo change alters the pre-delay even if
    // the choice stays the same.
    p.preDelayMs = (float) params.spacePreDelayMs();
    p.equalPowerMix = params.spaceEqualPowerMix;
    p.smoothing = params.spaceSmoothing;
    p.lowCutHz = params.spaceLowCutHz;
    p.freeze = params.spaceFreeze;
    p.motion = params.spaceMotion;
    p.crossfadePreDelay = params.spaceCrossfadePreDelay;
    p.outputGain = params.spaceOutputGain;
    return p;
}
} // namespace hoven
