#include "EchoStage.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr float halfPi = 1.5707963267948966f;
    constexpr float pi = 3.14159265358979f;

    constexpr double lineMs = 4010.0;          // the longest delay plus the deepest wow, with a margin
    constexpr double crossfadeSeconds = 0.015; // a clean jump between two delay times
    constexpr double glideSeconds = 0.12;      // tape mode's bend towards a new time
    constexpr double settingSeconds = 0.01;    // the parameter smoothers and the tail fade
    constexpr float jumpThresholdSamples = 0.5f;
    constexpr float tailSnap = 1.0e-7f;
    constexpr float highestCornerFraction = 0.49f; // of the sample rate: where a one-pole's tan stays finite

    float clampedSetting (float value, float fallback, float low, float high) noexcept
    {
        return std::clamp (std::isfinite (value) ? value : fallback, low, high);
    }

    /** A one-pole TPT low-pass sample with integrator gain g on state z. */
    float onePoleLowPass (float x, float& z, float g) noexcept
    {
        const float v = g / (1.0f + g) * (x - z);
        const float low = v + z;
        z = low + v;
        return low;
    }

    /** The integrator gain of a corner, recomputed only when the gliding corner has moved. */
    struct CornerGain
    {
        float hz = -1.0f;
        float g = 0.0f;

        float at (float cornerHz, float sampleRate) noexcept
        {
            if (cornerHz != hz)
            {
                hz = cornerHz;
                g = std::tan (pi * std::clamp (cornerHz, 1.0f, highestCornerFraction * sampleRate) / sampleRate);
            }

            return g;
        }
    };
} // namespace

void EchoStage::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 48000.0;

    const int n = (int) std::ceil (sampleRate * 0.001 * lineMs);

    for (auto& line : lines)
        line.prepare (n);

    crossfadeStep = (float) (1.0 / (sampleRate * crossfadeSeconds));
    glideCoefficient = OnePoleSmoother::coefficientFor (glideSeconds, sampleRate);
    tailCoefficient = OnePoleSmoother::coefficientFor (settingSeconds, sampleRate);

    for (auto* s : { &feedbackSmoother, &mixSmoother, &lowCutSmoother, &highCutSmoother, &wowDepthSmoother,
                     &wowRateSmoother, &driftSmoother })
        s->setTimeConstant (settingSeconds, sampleRate);

    reset();
}

void EchoStage::reset() noexcept
{
    for (auto& line : lines)
        line.clear();

    lowCutState = {};
    highCutState = {};

    for (auto* s : { &feedbackSmoother, &mixSmoother, &lowCutSmoother, &highCutSmoother, &wowDepthSmoother,
                     &wowRateSmoother, &driftSmoother })
        s->restart();

    jumping = false;
    delayStarted = false;
    wowPhase = 0.0;
    tailLevel = 1.0f;
}

std::array<float, 2> EchoStage::readWithGlide (float target, float modulation, bool tape) noexcept
{
    const auto readBoth = [this, modulation] (float delay) -> std::array<float, 2>
    {
        return { readFractionalCubic (lines[0], delay + modulation), readFractionalCubic (lines[1], delay + modulation) };
    };

    if (tape)
    {
        // Like a tape head moving: the repeats bend in pitch on their way to the new time.
        jumping = false;
        currentDelay += (target - currentDelay) * glideCoefficient;
        return readBoth (currentDelay);
    }

    if (! jumping)
    {
        if (std::abs (target - currentDelay) <= jumpThresholdSamples)
            return readBoth (currentDelay);

        jumpTarget = target;
        crossfadeProgress = 0.0f;
        jumping = true;
    }

    const float theta = crossfadeProgress * halfPi;
    const float newGain = std::sin (theta);
    const float oldGain = std::cos (theta);
    const auto next = readBoth (jumpTarget);
    const auto previous = readBoth (currentDelay);

    crossfadeProgress += crossfadeStep;

    if (crossfadeProgress >= 1.0f)
    {
        currentDelay = jumpTarget;
        jumping = false;
    }

    return { next[0] * newGain + previous[0] * oldGain, next[1] * newGain + previous[1] * oldGain };
}

void EchoStage::process (juce::AudioBuffer<float>& block, const EchoParams& params) noexcept
{
    // An unprepared stage has no lines to run on; it passes the sound as an off stage does.
    if (! params.on || block.getNumChannels() < 2 || ! lines[0].isPrepared())
    {
        active = false;
        return;
    }

    if (! active)
    {
        reset();
        active = true;
    }

    const float target = (float) ((double) params.delayMs() * sampleRate * 0.001);

    if (! delayStarted)
    {
        currentDelay = target;
        jumpTarget = target;
        delayStarted = true;
    }

    const EchoParams defaults;
    const float wowMs = clampedSetting (params.wowMs, defaults.wowMs, 0.0f, 3.0f);
    const float wowRateHz = clampedSetting (params.wowRateHz, defaults.wowRateHz, 0.05f, 5.0f);
    const float drift = clampedSetting (params.drift, defaults.drift, -1.0f, 1.0f);
    const float feedback = clampedSetting (params.feedback, defaults.feedback, -0.95f, 0.95f);
    const float lowCutHz = clampedSetting (params.lowCutHz, defaults.lowCutHz, 20.0f, 2000.0f);
    const float highCutHz = clampedSetting (params.highCutHz, defaults.highCutHz, 500.0f, 20000.0f);
    const float mix = clampedSetting (params.mix, defaults.mix, 0.0f, 1.0f);
    const bool tailUntouched = params.tailGain == 1.0f;
    const float tailTarget = std::isfinite (params.tailGain) ? std::clamp (params.tailGain, 0.0f, 1.0f) : 1.0f;

    const float sr = (float) sampleRate;
    const float samplesPerMs = (float) (sampleRate * 0.001);
    CornerGain lowCut, highCut;
    float* left = block.getWritePointer (0);
    float* right = block.getWritePointer (1);

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const float xL = left[i];
        const float xR = right[i];

        const float w = wowDepthSmoother.step (wowMs);
        const float rate = wowRateSmoother.step (wowRateHz);
        wowPhase += (double) rate / sampleRate;
        wowPhase -= std::floor (wowPhase);
        const float r = driftSmoother.step (drift);

        // Wow and drift only ever lengthen the delay, by up to the wow depth, so a short delay
        // never reads ahead of what was written.
        const float modulation = (((float) std::sin (twoPi * wowPhase) + r) * 0.5f + 1.0f) * samplesPerMs * w * 0.5f;
        const auto e = readWithGlide (target, modulation, params.tape);

        const float k = feedbackSmoother.step (feedback);
        const float g1 = lowCut.at (lowCutSmoother.step (lowCutHz), sr);
        const float g2 = highCut.at (highCutSmoother.step (highCutHz), sr);

        std::array<float, 2> f {};

        for (size_t ch = 0; ch < 2; ++ch)
        {
            const float high = e[ch] - onePoleLowPass (e[ch], lowCutState[ch], g1);
            f[ch] = onePoleLowPass (high, highCutState[ch], g2);
        }

        if (params.pingPong)
        {
            // The input enters on the left as mono; every repeat crosses to the other side.
            lines[0].write ((xL + xR) * 0.5f + f[1] * k);
            lines[1].write (f[0] * k);
        }
        else
        {
            lines[0].write (xL + f[0] * k);
            lines[1].write (xR + f[1] * k);
        }

        const float m = mixSmoother.step (mix);
        const float dryGain = std::cos (m * halfPi);
        float wetGain = std::sin (m * halfPi);

        if (! (tailUntouched && tailLevel == 1.0f))
        {
            tailLevel += (tailTarget - tailLevel) * tailCoefficient;

            if (std::abs (tailTarget - tailLevel) <= tailSnap)
                tailLevel = tailTarget;

            wetGain *= tailLevel;
        }

        left[i] = dryGain * xL + wetGain * f[0];
        right[i] = dryGain * xR + wetGain * f[1];
    }
}
} // namespace hoven
