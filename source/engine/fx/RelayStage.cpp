/*
 * Delays a block in place: each sample is read from a two-channel delay line, band-limited,
 * smeared through four all-passes a side, fed back, ducked by the input's own level and mixed with
 * the dry sound. prepare() sizes the buffers and must come before process(), which otherwise
 * leaves the block alone. Each process() call turns the settings into clamped ramp targets and
 * then steps the ramps sample by sample, so a jump in a setting is spread out. The filters and
 * all-passes sit inside the feedback loop and act again on each repeat, while ducking and width
 * come after it.
 */
#include "RelayStage.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
    constexpr double fallbackSampleRate = 48000.0;
    constexpr double startDelaySeconds = 0.375;
    // maxDelaySamples() in the header states these four seconds as its own 4.0, so the two must
    // change together: a longer clamp there would let reads run past the line sized here.
    constexpr double maxDelaySeconds = 4.0;
    // Linear interpolation also reads the sample beyond the whole delay, so the line is a little
    // longer than the longest delay asked of it: 192000 + 4 samples at 48 kHz.
    constexpr int extraDelaySamples = 4;

    constexpr double delayRampSeconds = 0.15;
    constexpr double mixRampSeconds = 0.02;
    constexpr double feedbackRampSeconds = 0.05;
    constexpr double offsetRampSeconds = 0.15;
    constexpr double widthRampSeconds = 0.05;
    constexpr double duckRampSeconds = 0.05;
    constexpr double diffusionRampSeconds = 0.08;

    constexpr double envelopeRiseSeconds = 0.008;
    constexpr double envelopeFallSeconds = 0.25;

    // Keeps the loop gain below one, so the repeats die away however high the setting.
    constexpr float maxFeedback = 0.95f;
    constexpr float maxOffsetMs = 50.0f;

    // Prime-ish lengths at 48 kHz so the four smears never line up into an audible comb.
    constexpr int diffuserLengthsAt48k[4] { 131, 293, 433, 617 };

    // The state-variable filter's tan warp folds over at Nyquist; keep every corner just below it.
    constexpr double maxCornerShareOfRate = 0.49;

    // Beats per division, in the order of "fxRelayDivision": triplets are 2/3, dotted 1.5 times the plain value.
    constexpr double divisionBeatsTable[RelayStage::numDivisions] {
        1.0 / 24.0, 0.0625, 1.0 / 12.0, 0.09375, 0.125, 1.0 / 6.0, 0.1875, 0.25, 1.0 / 3.0,
        0.375,      0.5,    2.0 / 3.0,  0.75,    1.0,   4.0 / 3.0, 1.5,    2.0,  3.0
    };

    float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }

    int rampSteps (double seconds, double sampleRate) noexcept
    {
        // The upper bound keeps the cast inside the range of int. 0.05 s at 48 kHz gives 2400
        // steps.
        return (int) std::floor (std::clamp (seconds * sampleRate, 0.0, 1.0e9));
    }

    RelayParams sanitised (const RelayParams& in) noexcept
    {
        // A default-built set supplies the fallbacks field by field, so one NaN leaves the other
        // settings as they came. Ranges are left to process().
        const RelayParams d;
        RelayParams p = in;
        p.timeMs = finiteOr (in.timeMs, d.timeMs);
        p.feedback = finiteOr (in.feedback, d.feedback);
        p.mix = finiteOr (in.mix, d.mix);
        p.highCutHz = finiteOr (in.highCutHz, d.highCutHz);
        p.lowCutHz = finiteOr (in.lowCutHz, d.lowCutHz);
        p.duck = finiteOr (in.duck, d.duck);
        p.width = finiteOr (in.width, d.width);
        p.offsetMs = finiteOr (in.offsetMs, d.offsetMs);
        p.diffusion = finiteOr (in.diffusion, d.diffusion);
        return p;
    }
} // namespace

double RelayStage::divisionBeats (int division) noexcept
{
    // The default index 10 reads 0.5 beats, -3 the first entry and 40 the last.
    return divisionBeatsTable[std::clamp (division, 0, numDivisions - 1)];
}

double RelayStage::delayTimeMs (const RelayParams& params, double bpm) noexcept
{
    // A tempo that is zero, negative or NaN falls through to the free time. Half a beat at 120 bpm
    // is 0.5 * 60000 / 120 = 250 ms.
    if (params.sync && bpm > 0.0)
        return divisionBeats (params.division) * 60000.0 / bpm;

    return finiteOr (params.timeMs, RelayParams().timeMs);
}

void RelayStage::prepare (double newSampleRate)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : fallbackSampleRate;

    const auto maxDelay = (int) std::ceil (std::min (maxDelaySeconds * sampleRate, 1.0e9)) + extraDelaySamples;
    const juce::dsp::ProcessSpec setup { sampleRate, 32, 2 };

    delayLine.prepare (setup);
    delayLine.setMaximumDelayInSamples (maxDelay);

    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    lowPass.prepare (setup);
    highPass.prepare (setup);
    // No clamped corner can be zero, so the next process() sets both cutoffs afresh.
    appliedLowPassHz = appliedHighPassHz = 0.0f;

    delaySamples.reset (rampSteps (delayRampSeconds, sampleRate));
    // The first block glides from this delay, 18000 samples at 48 kHz, to the one asked for, while
    // the mix fades in from zero.
    delaySamples.setCurrentAndTargetValue ((float) (startDelaySeconds * sampleRate));
    mixAmount.reset (rampSteps (mixRampSeconds, sampleRate));
    mixAmount.setCurrentAndTargetValue (0.0f);
    feedbackAmount.reset (rampSteps (feedbackRampSeconds, sampleRate));
    feedbackAmount.setCurrentAndTargetValue (0.0f);
    offsetSamples.reset (rampSteps (offsetRampSeconds, sampleRate));
    offsetSamples.setCurrentAndTargetValue (0.0f);
    widthAmount.reset (rampSteps (widthRampSeconds, sampleRate));
    widthAmount.setCurrentAndTargetValue (1.0f);
    duckAmount.reset (rampSteps (duckRampSeconds, sampleRate));
    duckAmount.setCurrentAndTargetValue (0.0f);
    diffusionAmount.reset (rampSteps (diffusionRampSeconds, sampleRate));
    diffusionAmount.setCurrentAndTargetValue (0.0f);

    // One-pole steps that cover about 63% of a jump in 8 ms going up and 250 ms coming down. At 48
    // kHz the rise is 1 - exp(-1/384), about 0.0026 per sample.
    envelopeRise = (float) (1.0 - std::exp (-1.0 / (envelopeRiseSeconds * sampleRate)));
    envelopeFall = (float) (1.0 - std::exp (-1.0 / (envelopeFallSeconds * sampleRate)));

    const double rateScale = sampleRate / fallbackSampleRate;

    for (auto& channel : diffusers)
        for (int i = 0; i < 4; ++i)
        {
            auto& d = channel[i];
            // Scaling keeps the smear equally long in time: 131 samples at 48 kHz become 262 at 96
            // kHz.
            d.length = std::max (2, (int) std::min (rateScale * diffuserLengthsAt48k[i], 1.0e8));
            d.buffer.assign ((size_t) d.length, 0.0f);
        }

    prepared = true;
    reset();
}

void RelayStage::reset() noexcept
{
    delayLine.reset();
    lowPass.reset();
    highPass.reset();

    for (auto& channel : diffusers)
        for (auto& d : channel)
        {
            std::fill (d.buffer.begin(), d.buffer.end(), 0.0f);
            d.index = 0;
        }

    envelope = 0.0f;
}

void RelayStage::process (juce::AudioBuffer<float>& block, const RelayParams& params, double bpm) noexcept
{
    const int numSamples = block.getNumSamples();
    const int numChannels = block.getNumChannels();

    // Until prepare() has run the diffuser buffers are empty, and indexing them would read out of
    // bounds.
    if (! prepared || numSamples <= 0 || numChannels <= 0)
        return;

    const bool stereo = numChannels >= 2;
    const RelayParams p = sanitised (params);
    const float maxDelay = maxDelaySamples();

    // In double: a synced "1/2D" at a crawling tempo runs far past the four seconds the line holds.
    const double timeMs = delayTimeMs (p, bpm);
    // Each read comes before the write of the same step, so one sample is the shortest delay that
    // finds stored sound.
    delaySamples.setTargetValue ((float) std::clamp (timeMs * 0.001 * sampleRate, 1.0, (double) maxDelay));
    mixAmount.setTargetValue (std::clamp (p.mix, 0.0f, 1.0f));
    feedbackAmount.setTargetValue (std::clamp (p.feedback, 0.0f, maxFeedback));
    // Half the offset goes to each side. 10 ms at 48 kHz gives 240 samples: the left reads 240
    // earlier, the right 240 later, 480 apart in total.
    offsetSamples.setTargetValue (std::clamp (p.offsetMs, -maxOffsetMs, maxOffsetMs) * 0.0005f * (float) sampleRate);
    widthAmount.setTargetValue (std::clamp (p.width, 0.0f, 2.0f));
    duckAmount.setTargetValue (std::clamp (p.duck, 0.0f, 1.0f));
    diffusionAmount.setTargetValue (std::clamp (p.diffusion, 0.0f, 1.0f));

    const float cornerLimit = (float) (maxCornerShareOfRate * sampleRate);
    const float lowPassHz = std::min (std::clamp (p.highCutHz, 200.0f, 20000.0f), cornerLimit);
    const float highPassHz = std::min (std::clamp (p.lowCutHz, 20.0f, 2000.0f), cornerLimit);

    if (lowPassHz != appliedLowPassHz)
    {
        lowPass.setCutoffFrequency (lowPassHz);
        appliedLowPassHz = lowPassHz;
    }

    if (highPassHz != appliedHighPassHz)
    {
        highPass.setCutoffFrequency (highPassHz);
        appliedHighPassHz = highPassHz;
    }

    float* left = block.getWritePointer (0);
    float* right = stereo ? block.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const float xL = left[i];
        const float xR = stereo ? right[i] : 0.0f;

        const float delay = delaySamples.getNextValue();
        const float mix = mixAmount.getNextValue();
        const float feedback = feedbackAmount.getNextValue();
        const float offset = stereo ? offsetSamples.getNextValue() : 0.0f;
        const float width = widthAmount.getNextValue();
        const float duck = duckAmount.getNextValue();
        const float diffusion = diffusionAmount.getNextValue();

        // The offset can exceed a short delay, so the sum is clamped again. With a delay of 480
        // and an offset of 1200 the left is held at 1 and the right reads at 1680.
        float wetL = delayLine.popSample (0, std::clamp (delay - offset, 1.0f, maxDelay));
        wetL = highPass.processSample (0, lowPass.processSample (0, wetL));
        float wetR = 0.0f;

        if (stereo)
        {
            wetR = delayLine.popSample (1, std::clamp (delay + offset, 1.0f, maxDelay));
            wetR = highPass.processSample (1, lowPass.processSample (1, wetR));
        }

        // Smeared before the feedback, so every later repeat is softer-edged than the one before.
        float diffusedL = wetL, diffusedR = wetR;

        // The all-passes run even at zero diffusion, so their memory is current when the amount
        // rises.
        for (int d = 0; d < 4; ++d)
        {
            diffusedL = diffusers[0][d].process (diffusedL);
            diffusedR = diffusers[1][d].process (diffusedR);
        }

        wetL += diffusion * (diffusedL - wetL);
        wetR += diffusion * (diffusedR - wetR);

        if (p.pingPong && stereo)
        {
            // The mono sum enters on the left, the right is fed only from the left, and feedback
            // applies once per round trip. Leaving filters and smear aside, a left impulse of 1
            // with feedback 0.5 sounds as 0.5 left, 0.5 right, then 0.25 left.
            delayLine.pushSample (0, (xL + xR) * 0.5f + feedback * wetR);
            delayLine.pushSample (1, wetL);
        }
        else
        {
            delayLine.pushSample (0, xL + feedback * wetL);

            if (stereo)
                delayLine.pushSample (1, xR + feedback * wetR);
        }

        const float level = std::max (std::abs (xL), std::abs (xR));
        // Follows the louder input channel, not the repeats, so the wet sound cannot duck itself.
        envelope += (level > envelope ? envelopeRise : envelopeFall) * (level - envelope);

        // Ducking and width shape only what is heard; the feedback path keeps the repeats as they are.
        const float duckGain = 1.0f - duck * std::min (envelope, 1.0f);
        // The two weights add up to one. Width 0 gives 0.5 and 0.5 (mono), 1 gives 1 and 0, and 2
        // gives 1.5 and -0.5, which exaggerates the difference between the sides.
        const float same = (1.0f + width) * 0.5f;
        const float cross = (1.0f - width) * 0.5f;
        const float outL = stereo ? (same * wetL + cross * wetR) * duckGain : wetL * duckGain;
        const float outR = (same * wetR + cross * wetL) * duckGain;

        left[i] = (1.0f - mix) * xL + mix * outL;

        if (stereo)
            right[i] = (1.0f - mix) * xR + mix * outR;
    }

    // A block that came in silent can leave with repeats in it, so it must not stay flagged as
    // cleared.
    block.setNotClear();
}
} // namespace hoven
