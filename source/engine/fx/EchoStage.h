#pragma once

#include "engine/fx/FxParams.h"
#include "engine/fx/ModDelayLine.h"
#include "engine/fx/OnePoleSmoother.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace hoven
{
/** ECHO: the stereo delay, up to 4 s, free or synced, with filtered feedback, ping-pong, wow and
    drift, and either a tape-like glide or a clean crossfade when the time changes.

    The engine owns one and calls it every control block; the stage switches itself on and off with
    the settings and starts from a reset whenever it comes on.
*/
struct EchoStage
{
    double sampleRate = 48000.0;
    double wowPhase = 0.0;
    std::array<ModDelayLine, 2> lines;
    std::array<float, 2> lowCutState {};
    std::array<float, 2> highCutState {};
    float currentDelay = 0.0f;
    float jumpTarget = 0.0f;
    float crossfadeProgress = 0.0f;
    float crossfadeStep = 0.001f;
    float glideCoefficient = 0.001f;
    float tailLevel = 1.0f;
    float tailCoefficient = 0.002f;
    bool jumping = false;
    bool delayStarted = false;
    bool active = false;

    OnePoleSmoother feedbackSmoother, mixSmoother, lowCutSmoother, highCutSmoother, wowDepthSmoother,
        wowRateSmoother, driftSmoother;

    /** Sizes both lines for 4 s plus the wow (the only allocation) and resets; a rate that is not
        above 0 counts as 48 kHz. Re-preparing at the same rate allocates nothing. */
    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Runs the stage on one control block in place; an off stage or a mono block passes unchanged. */
    void process (juce::AudioBuffer<float>& block, const EchoParams& params) noexcept;

    /** Both lines read at the delay the time setting is heading for, modulated by the wow. */
    std::array<float, 2> readWithGlide (float targetDelay, float modulation, bool tape) noexcept;
};
} // namespace hoven
