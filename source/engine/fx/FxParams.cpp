/*
 * Turns the engine's flat array of floats into named settings, and note choices into milliseconds.
 * Switches become bools, choices become ints and percentages become fractions, while hertz,
 * decibel and millisecond values pass through unchanged. The two delay methods work on a record
 * that is already filled and read its tempo at the moment of the call, so bpm has to be set before
 * they run.
 */
#include "FxParams.h"

#include "engine/ValueCast.h"

#include <algorithm>
#include <iterator>

namespace hoven
{
namespace
{
    bool isOn (float v) noexcept { return v > 0.5f; }

    // Quarter-note beats per "fxSpacePreDelay" choice: Off, 1/128, 1/64T, 1/64, 1/32T, 1/32, 1/16T, 1/16, 1/8T, 1/8.
    constexpr double spacePreDelayBeats[] = { 0.0, 1.0 / 32.0, 1.0 / 24.0, 1.0 / 16.0, 1.0 / 12.0,
                                              1.0 / 8.0, 1.0 / 6.0, 1.0 / 4.0, 1.0 / 3.0, 1.0 / 2.0 };

    // Quarter-note beats per "fxEchoDivision" choice, 1/1 down to 1/64 with dotted and triplet values.
    constexpr float echoDivisionBeats[] = { 4.0f, 2.0f, 1.5f, 1.0f, 0.6666667f, 0.75f, 0.5f,
                                            0.33333334f, 0.375f, 0.25f, 0.16666667f, 0.125f, 0.083333336f, 0.0625f };

    // Floor for the tempo in both conversions: a bpm of 0 is read as 20, so the division stays
    // finite and one beat lasts at most 3000 ms.
    constexpr double minSyncBpm = 20.0;
    constexpr float minEchoMs = 1.0f;
    constexpr float maxEchoMs = 4000.0f;
} // namespace

FxParams FxParams::fromValues (const float* v) noexcept
{
    // Fields not assigned below keep their member defaults; bpm, for one, stays at 120 until the
    // caller writes it.
    FxParams p;

    p.heatOn = isOn (v[pid::fxHeatOn]);
    p.heatMode = truncToInt (v[pid::fxHeatMode]);
    p.heatDrive = v[pid::fxHeatDrive] * 0.01f;
    p.heatMix = v[pid::fxHeatMix] * 0.01f;

    p.sculptOn = isOn (v[pid::fxSculptOn]);
    p.sculptHpHz = v[pid::fxSculptHp];
    p.sculptLowDb = v[pid::fxSculptLow];
    p.sculptMidDb = v[pid::fxSculptMid];
    p.sculptMidHz = v[pid::fxSculptMidHz];
    p.sculptMidQ = v[pid::fxSculptMidQ];
    p.sculptHighDb = v[pid::fxSculptHigh];
    p.sculptLpHz = v[pid::fxSculptLp];

    p.sweepOn = isOn (v[pid::fxSweepOn]);
    p.sweepMode = truncToInt (v[pid::fxSweepMode]);
    p.sweepKnob = v[pid::fxSweepKnob] * 0.01f;
    p.sweepReso = v[pid::fxSweepReso] * 0.01f;
    p.sweepDrive = v[pid::fxSweepDrive] * 0.01f;

    p.pressOn = isOn (v[pid::fxPressOn]);
    p.pressMode = truncToInt (v[pid::fxPressMode]);
    p.pressAmount = v[pid::fxPressAmount] * 0.01f;
    p.pressMix = v[pid::fxPressMix] * 0.01f;
    // The guard follows the output clip switch, not a press parameter.
    p.guardOn = isOn (v[pid::outClipOn]);

    p.relayOn = isOn (v[pid::fxRelayOn]);
    p.relayTimeMs = v[pid::fxRelayTime];
    p.relayFeedback = v[pid::fxRelayFeedback] * 0.01f;
    p.relayMix = v[pid::fxRelayMix] * 0.01f;
    p.relaySync = isOn (v[pid::fxRelaySync]);
    p.relayDivision = truncToInt (v[pid::fxRelayDivision]);
    p.relayPingPong = isOn (v[pid::fxRelayPingPong]);
    p.relayOffsetMs = v[pid::fxRelayOffset];

    p.spaceOn = isOn (v[pid::fxSpaceOn]);
    p.spaceType = truncToInt (v[pid::fxSpaceType]);
    p.spaceSize = v[pid::fxSpaceSize] * 0.01f;
    p.spaceDecay = v[pid::fxSpaceDecay] * 0.01f;
    p.spaceMix = v[pid::fxSpaceMix] * 0.01f;
    p.spaceDamp = v[pid::fxSpaceDamp] * 0.01f;
    p.spacePreDelay = truncToInt (v[pid::fxSpacePreDelay]);

    return p;
}

double FxParams::spacePreDelayMs() const noexcept
{
    const int index = std::clamp (spacePreDelay, 0, (int) std::size (spacePreDelayBeats) - 1);
    // One beat lasts 60000 / bpm ms, so index 9 at 120 bpm gives 0.5 * 500 = 250 ms.
    return spacePreDelayBeats[index] * 60000.0 / std::max (bpm, minSyncBpm);
}

float EchoParams::delayMs() const noexcept
{
    float ms = timeMs;

    if (sync)
    {
        // The table is not strictly descending: choice 4 is 0.667 beats and choice 5 is 0.75.
        const int index = std::clamp (division, 0, (int) std::size (echoDivisionBeats) - 1);
        // Choice 0 at 20 bpm gives 4 * 3000 = 12000 ms, which the limit below cuts to 4000.
        ms = (float) (echoDivisionBeats[index] * 60000.0 / std::max (bpm, minSyncBpm));
    }

    // NaN reads as the shortest delay rather than slipping through the clamp.
    return ms >= minEchoMs ? std::min (ms, maxEchoMs) : minEchoMs;
}
} // namespace hoven
