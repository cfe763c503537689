// The oscillators' part of the control block: updateControls (Voice.cpp) hands over the pitch and the
// blend's levels. updateOscillators works out the FM depth, the ring mix and the locked ratio and sets
// both oscillators up in full when their knobs moved; while the knobs stand still and the modulation
// rests, each stack only follows the pitch from what the last block worked out.

#include "Voice.h"
#include "VoiceShared.h"

#include "engine/ValueCast.h"

#include <cmath>
#include <cstring>

namespace hoven
{
using namespace voiceShared;

namespace
{
    constexpr int oscAGroup = pid::oscAOn;
    constexpr int oscBGroup = pid::oscBOn;

    constexpr int shepardWave = 5;

    // Whether an oscillator layer at this level sounds, or is needed as the modulator anyway.
    bool layerSounds (const BlockRamp& level, bool modulator, bool modulatorLayer) noexcept
    {
        return level.value != 0.0f || level.stepsLeft > 0 || (modulator && modulatorLayer);
    }
} // namespace

void Voice::updateOscillators (double pitch, float levelA, float levelB, bool jump) noexcept
{
    // The oscillators' knobs as last block, the modulation at rest: only the pitch can have moved, and
    // every sound the oscillators make follows it from what the last block worked out.
    const float knobs[] = { values[pid::blend], values[pid::fmAmount], values[pid::rmAmount], values[pid::fmLock],
                            values[pid::oscAPitch], values[pid::oscBPitch] };
    static_assert (sizeof (knobs) == sizeof (oscillatorKnobs.shared));

    if (! jump && fmDepth.stepsLeft == 0 && rmMix.stepsLeft == 0
        && std::memcmp (values + oscAGroup, oscillatorKnobs.groups, sizeof (oscillatorKnobs.groups)) == 0
        && std::memcmp (knobs, oscillatorKnobs.shared, sizeof (knobs)) == 0)
    {
        const auto& k = oscillatorKnobs;
        followKnobs (oscA, oscASettings, oscAGroup, k.offsetA, k.extraA + pitch, levelA, false);
        followKnobs (oscB, oscBSettings, oscBGroup, k.offsetB, k.extraB + pitch, levelB, k.modulates);
        return;
    }

    std::memcpy (oscillatorKnobs.groups, values + oscAGroup, sizeof (oscillatorKnobs.groups));
    std::memcpy (oscillatorKnobs.shared, knobs, sizeof (knobs));

    const float g = clamp01 (values[pid::fmAmount] * 0.01f);
    const float r = clamp01 (values[pid::rmAmount] * 0.01f);
    fmDepth.setTarget (8.0f * g * g / 6.2831855f, jump);
    rmMix.setTarget (r, jump);

    const double offA = truncToInt (values[pid::oscAOct]) * 12 + truncToInt (values[pid::oscASemi]) + values[pid::oscAFine] * 0.01;
    const double offB = truncToInt (values[pid::oscBOct]) * 12 + truncToInt (values[pid::oscBSemi]) + values[pid::oscBFine] * 0.01;
    const double pA = values[pid::oscAPitch];
    const double pB = values[pid::oscBPitch];
    const double ratio = bToARatio ((offB + pB - offA - pA) / 12.0);

    double lockedRatio = ratio;

    if (isOn (values[pid::fmLock]))
    {
        // The nearest whole ratio n or 1/n in octaves; ties keep the earlier, simpler candidate.
        double best = 1.0e9;
        lockedRatio = 1.0;

        for (int n = 1; n <= 16; ++n)
        {
            for (const double candidate : { (double) n, 1.0 / n })
            {
                const double distance = std::abs (std::log2 (ratio / candidate));

                if (distance < best)
                {
                    best = distance;
                    lockedRatio = candidate;
                }
            }
        }
    }

    if (lockedRatio != lockedRatioSeen)
    {
        lockedRatioSeen = lockedRatio;
        lockedSemitones = 12.0 * std::log2 (lockedRatio);
    }

    auto& k = oscillatorKnobs;
    k.offsetA = offA;
    k.extraA = pA;
    k.offsetB = lockedSemitones + offA + pA - pB;
    k.extraB = pB;
    k.modulates = g > 0.0f || r > 0.0f;

    setupOscillator (oscA, oscASettings, oscAGroup, offA, pA + pitch, levelA, (float) lockedRatio * 8.0f * g * g + 1.0f,
                     g > 0.0f, false, jump);
    setupOscillator (oscB, oscBSettings, oscBGroup, k.offsetB, pB + pitch, levelB, 1.0f, false, k.modulates, jump);
}

void Voice::setupOscillator (Oscillator& osc, OscillatorSettings& settings, int groupBase, double offset, double extra,
                             float levelFactor, float fmBandwidth, bool fmActive, bool modulator, bool jump) noexcept
{
    const auto p = [this, groupBase] (int k) { return values[groupBase + k]; };

    const int wave = truncToInt (p (1), 2);
    const float level = isOn (p (0)) ? p (8) * 0.01f * levelFactor : 0.0f;
    osc.modulator = modulator;
    osc.stackLevel.setTarget (wave == shepardWave ? 0.0f : level, jump);
    osc.shepardLevel.setTarget (wave == shepardWave ? level : 0.0f, jump);

    // A silent layer costs nothing, its pitch included, except oscillator B while it modulates.
    const bool stackSounds = layerSounds (osc.stackLevel, modulator, wave != shepardWave);
    const bool shepardSounds = layerSounds (osc.shepardLevel, modulator, wave == shepardWave);

    settings.wave = wave;
    settings.voices = truncToInt (p (5), 1);
    settings.stack = truncToInt (p (9));
    settings.warpMode = truncToInt (p (13));
    settings.detune = p (6);
    settings.spread = p (7);
    settings.detuneCurve = p (10);
    settings.unisonBlend = p (11);
    settings.phase = p (12);
    settings.warp = p (14) * 0.01f;
    settings.warpShape = p (15) * 0.01f;
    settings.fmBandwidth = fmBandwidth;
    settings.fmActive = fmActive;

    if (stackSounds || shepardSounds)
        setupPitch (osc, settings, offset, extra, stackSounds, shepardSounds, jump, false);
}

forcedinline void Voice::followKnobs (Oscillator& osc, OscillatorSettings& settings, int groupBase, double offset, double extra,
                         float levelFactor, bool modulator) noexcept
{
    // The levels' targets are what they were; a level still on its way is set again as the full set-up does.
    const int wave = settings.wave;

    if (osc.stackLevel.stepsLeft != 0 || osc.shepardLevel.stepsLeft != 0)
    {
        const float level = isOn (values[groupBase]) ? values[groupBase + 8] * 0.01f * levelFactor : 0.0f;
        osc.stackLevel.setTarget (wave == shepardWave ? 0.0f : level, false);
        osc.shepardLevel.setTarget (wave == shepardWave ? level : 0.0f, false);
    }

    const bool stackSounds = layerSounds (osc.stackLevel, modulator, wave != shepardWave);
    const bool shepardSounds = layerSounds (osc.shepardLevel, modulator, wave == shepardWave);

    if (stackSounds || shepardSounds)
        setupPitch (osc, settings, offset, extra, stackSounds, shepardSounds, false, true);
}

forcedinline void Voice::setupPitch (Oscillator& osc, OscillatorSettings& settings, double offset, double extra, bool stackSounds,
                        bool shepardSounds, bool jump, bool knobsAsBefore) noexcept
{
    const bool isA = &osc == &oscA;
    const double baseHz = noteHz (isA ? oscANote : oscBNote, note + offset);

    if (stackSounds)
    {
        auto& extraPower = isA ? oscAExtra : oscBExtra;
        const double octavesBefore = extraPower.exponent;
        const double frequency = baseHz * extraPower (extra / 12.0);

        if (knobsAsBefore)
        {
            // With the knobs as before only the extra pitch moves the stack.
            osc.glideStack (frequency, extraPower.exponent - octavesBefore, sampleRate);
        }
        else
        {
            // The Shepard wave leaves the stack on the wave it had, for the crossfade away from it.
            const int wave = settings.wave;
            settings.wave = wave == shepardWave ? osc.stackWave : wave;
            settings.frequency = frequency;
            osc.setupStack (settings, sampleRate, jump);
            settings.wave = wave;
        }
    }

    if (shepardSounds)
        setupShepard (osc.shepard, baseHz, extra / 12.0, values[(isA ? oscAGroup : oscBGroup) + 7], 1.0f, sampleRate, jump);
}
} // namespace hoven
