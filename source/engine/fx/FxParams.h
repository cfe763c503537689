#pragma once

#include "model/ParamIds.h"

namespace hoven
{
/** The rack's settings for one control block, rebuilt from the engine's values at every block start. */
struct FxParams
{
    bool heatOn = false;
    int heatMode = 0;
    float heatDrive = 0.0f;
    float heatMix = 1.0f;

    bool sculptOn = false;
    float sculptHpHz = 20.0f;
    float sculptLowDb = 0.0f;
    float sculptMidDb = 0.0f;
    float sculptMidHz = 1000.0f;
    float sculptMidQ = 1.0f;
    float sculptHighDb = 0.0f;
    float sculptLpHz = 20000.0f;

    bool sweepOn = false;
    int sweepMode = 0;
    float sweepKnob = 0.0f;
    float sweepReso = 0.0f;
    float sweepDrive = 0.0f;

    bool pressOn = false;
    int pressMode = 0;
    float pressAmount = 0.0f;
    float pressMix = 1.0f;
    bool guardOn = true;

    bool relayOn = false;
    float relayTimeMs = 250.0f;
    float relayFeedback = 0.3f;
    float relayMix = 0.0f;
    bool relaySync = false;
    int relayDivision = 10;
    bool relayPingPong = false;
    float relayOffsetMs = 0.0f;

    bool spaceOn = false;
    int spaceType = 0;
    float spaceSize = 0.5f;
    float spaceDecay = 0.5f;
    float spaceMix = 0.0f;
    float spaceDamp = 0.5f;
    int spacePreDelay = 0;
    bool spaceEqualPowerMix = false;
    bool spaceSmoothing = false;
    float spaceLowCutHz = 0.0f;
    bool spaceFreeze = false;
    float spaceMotion = 0.0f;
    bool spaceCrossfadePreDelay = false;
    float spaceOutputGain = 1.0f;

    double bpm = 120.0;

    /** A fresh record filled from the engine's 165 values; the SPACE extras keep their construction values. */
    static FxParams fromValues (const float* values) noexcept;

    /** The SPACE pre-delay in ms at the record's tempo: a note value from "Off" up to "1/8". */
    double spacePreDelayMs() const noexcept;
};

/** ECHO's settings for one control block. */
struct EchoParams
{
    bool on = false;
    float timeMs = 250.0f;
    bool sync = false;
    int division = 6;
    double bpm = 120.0;
    float feedback = 0.35f;
    float mix = 0.0f;
    bool pingPong = false;
    bool tape = false;
    float lowCutHz = 20.0f;
    float highCutHz = 20000.0f;
    float wowMs = 0.0f;
    float wowRateHz = 0.5f;
    float drift = 0.0f;
    float tailGain = 1.0f;

    /** The delay time in ms, synced or free, within 1..4000 ms. */
    float delayMs() const noexcept;
};
} // namespace hoven
