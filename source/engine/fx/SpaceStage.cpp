/*
 * Builds a reverb sample by sample: the input passes a crossfaded pre-delay, an optional low cut
 * and a chain of diffusion stages, then feeds sixteen delay lines that recirculate through one
 * another. The last diffusion stage supplies the early sound, signed sums of the lines the late
 * sound, and both are filtered and mixed with the dry input. prepare() allocates and draws the
 * fixed random constants, and must come first. process() then cleans the settings, lets
 * updateVoicing() turn them into targets, calls prime() after a reset so that the smoothed values
 * start on those targets, and glides towards them.
 */
#include "SpaceStage.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
    constexpr double defaultSampleRate = 48000.0;
    constexpr float halfPi = juce::MathConstants<float>::halfPi;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    constexpr float maxPreDelayMs = 1000.0f;
    constexpr float minLowCutHz = 20.0f;
    constexpr float maxLowCutHz = 500.0f;
    constexpr float lowCutOffBelowHz = 0.5f;
    constexpr float fullMotionDepthSeconds = 0.012f;
    // A time constant of 2500 samples, about 52 ms at 48 kHz. Moving a read point bends the pitch,
    // so length changes are kept slow.
    constexpr float networkLengthGlide = 0.0004f;  // per sample
    constexpr float closestModulationSamples = 3.0f;
    constexpr float minHighDecaySeconds = 0.05f;
    constexpr float minDecayOverrideSeconds = 0.05f;
    constexpr float maxDecayOverrideSeconds = 60.0f;
    constexpr float gainSnap = 1.0e-7f;

    // Which network lines each output channel adds and with what sign, so the two channels hear
    // differently signed sums of the same lines and decorrelate.
    constexpr float tapLeft[SpaceStage::networkLines]  = { 1, 1, -1, 1, 1, -1, 1, -1, 1, 1, -1, -1, 1, -1, -1, 1 };
    // The rows agree in sign on eight lines and differ on the other eight, so their dot product is
    // zero. Flipping a single sign would break that.
    constexpr float tapRight[SpaceStage::networkLines] = { 1, -1, 1, 1, -1, -1, 1, 1, -1, 1, 1, -1, -1, -1, 1, 1 };

    const SpaceVoicing voicings[3] = {
        // add, diffusion min/max, network min/max, decay min/max, high ratio, damping Hz, mod ms,
        // early, late, output high-pass, output low-pass, output level
        { 0.0f, 10.0f, 28.0f, 18.0f, 40.0f, 0.7f, 4.0f, 0.55f, 4500.0f, 0.9f, 0.25f, 1.0f, 140.0f, 13000.0f, 1.0f },   // Plate
        { 1.5f, 14.0f, 42.0f, 22.0f, 55.0f, 0.25f, 1.5f, 0.5f, 3200.0f, 0.6f, 0.55f, 1.0f, 120.0f, 10000.0f, 1.27f },  // Room
        { 14.0f, 35.0f, 95.0f, 45.0f, 110.0f, 1.0f, 5.5f, 0.55f, 3000.0f, 1.2f, 0.3f, 1.0f, 100.0f, 9000.0f, 2.02f },  // Hall
    };

    /** The 48-bit linear congruential generator whose draws fix the lines' jitters, signs and orders, the
        same at every prepare so that two engines render the same sound. */
    struct ConstantsGenerator
    {
        static constexpr std::uint64_t mask48 = (std::uint64_t (1) << 48) - 1;
        std::uint64_t state = 0x5EED5EEDu;

        std::uint64_t next() noexcept
        {
            // The state stays below 2^48 through the mask; the draws below use its upper bits,
            // because the low bits of such a generator repeat quickly.
            state = (state * 0x5DEECE66Dull + 11u) & mask48;
            return state;
        }

        float fraction() noexcept
        {
            const double u = (double) (next() >> 16) / 4294967296.0;
            // Without the cap a draw just below 1 would round up to 1.0f in the cast.
            return (float) std::min (u, 0.9999999);
        }

        float sign() noexcept { return ((next() >> 46) & 1u) != 0 ? -1.0f : 1.0f; }

        int indexBelow (int n) noexcept
        {
            const auto top = (double) (next() >> 16) / 4294967296.0;
            // With n = 8 a draw of 0.6 gives floor (4.8) = 4; the minimum keeps the result a valid
            // index.
            return std::min ((int) std::floor ((double) n * top), n - 1);
        }
    };

    float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

    float onePole (float hz, double sampleRate) noexcept
    {
        // The share of the remaining distance covered per sample for a corner in Hz: 140 Hz at 48
        // kHz gives about 0.018.
        return (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * (double) hz / sampleRate));
    }

    float towards (float value, float target, float factor) noexcept { return value + (target - value) * factor; }

    /** Walsh-Hadamard mix of eight values in natural order, scaled to keep their energy. */
    void hadamard8 (float* o) noexcept
    {
        // Three passes of sums and differences at distances 1, 2 and 4 let each output depend on
        // all eight inputs with 24 additions or subtractions, where a full matrix would need 64
        // products.
        for (int span = 1; span < 8; span *= 2)
            for (int block = 0; block < 8; block += 2 * span)
                for (int i = block; i < block + span; ++i)
                {
                    const float a = o[i], b = o[i + span];
                    o[i] = a + b;
                    o[i + span] = a - b;
                }

        for (int i = 0; i < 8; ++i)
            o[i] *= SpaceStage::earlyNormalisation;
    }
} // namespace

const SpaceVoicing& SpaceVoicing::forType (int type) noexcept
{
    // Type 0 is Plate and 1 Room; anything else, negative numbers included, reads Hall, so the
    // index stays in the table.
    return voicings[type == 0 ? 0 : (type == 1 ? 1 : 2)];
}

void SpaceDelayLine::allocate (int minLength)
{
    // A power of two lets a bit mask stand in for the modulo when positions wrap: 49932 samples
    // become 65536 with a mask of 65535.
    const int length = juce::nextPowerOfTwo (std::max (minLength, 4));
    buffer.assign ((size_t) length, 0.0f);
    mask = length - 1;
    writePosition = 0;
}

void SpaceDelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePosition = 0;
}

SpaceParams SpaceStage::sanitised (const SpaceParams& in) noexcept
{
    const SpaceParams defaults;
    SpaceParams p = in;

    p.size = std::clamp (finiteOr (in.size, defaults.size), 0.0f, 1.0f);
    p.decay = std::clamp (finiteOr (in.decay, defaults.decay), 0.0f, 1.0f);
    p.mix = std::clamp (finiteOr (in.mix, defaults.mix), 0.0f, 1.0f);
    p.damp = std::clamp (finiteOr (in.damp, defaults.damp), 0.0f, 1.0f);
    p.preDelayMs = std::clamp (finiteOr (in.preDelayMs, defaults.preDelayMs), 0.0f, maxPreDelayMs);

    const float lowCut = finiteOr (in.lowCutHz, 0.0f);
    // Zero means off and has to survive, so only positive values are pulled into 20 to 500 Hz: 5
    // becomes 20, -5 becomes 0.
    p.lowCutHz = lowCut <= 0.0f ? 0.0f : std::clamp (lowCut, minLowCutHz, maxLowCutHz);

    p.motion = std::clamp (finiteOr (in.motion, defaults.motion), 0.0f, 1.0f);
    p.outputGain = std::clamp (finiteOr (in.outputGain, defaults.outputGain), 0.0f, 1.0f);

    const float overrideSeconds = finiteOr (in.decayOverrideSeconds, 0.0f);
    // Zero or less hands the decay back to the voicing; a positive value is held between 0.05 and
    // 60 s.
    p.decayOverrideSeconds = overrideSeconds > 0.0f
                                 ? std::clamp (overrideSeconds, minDecayOverrideSeconds, maxDecayOverrideSeconds)
                                 : 0.0f;

    p.earlyScale = std::clamp (finiteOr (in.earlyScale, defaults.earlyScale), 0.0f, 2.0f);
    p.modDepthScale = std::clamp (finiteOr (in.modDepthScale, defaults.modDepthScale), 0.0f, 2.0f);
    p.sizeScale = std::clamp (finiteOr (in.sizeScale, defaults.sizeScale), 0.25f, 4.0f);
    return p;
}

void SpaceStage::prepare (double newSampleRate)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : defaultSampleRate;
    const double sr = sampleRate;

    // Covers the longest pre-delay of 1000 ms plus the 14 ms Hall adds, with room to spare.
    preDelayLeft.allocate ((int) std::ceil (1.04 * sr) + 12);
    preDelayRight.allocate ((int) std::ceil (1.04 * sr) + 12);

    for (auto& stage : diffusion)
        for (auto& line : stage.lines)
            line.allocate ((int) std::ceil (0.06 * sr) + 12);

    // The longest line is Hall at full size: 110 ms * 2^(15/16) * 1.08 is about 228 ms. Full
    // motion swings it by another 12 ms, still inside the 276 ms reserved.
    for (auto& line : network)
        line.allocate ((int) std::ceil (0.016 * sr) + (int) std::ceil (0.26 * sr) + 20);

    // The generator starts from the same state each time and its draws are taken in a fixed order.
    // Adding, dropping or moving one draw shifts those after it and changes the sound.
    ConstantsGenerator random;

    for (auto& stage : diffusion)
    {
        for (int j = 0; j < diffusionLines; ++j)
        {
            // The jitter stays between 0.15 and 1, so line j lands inside its own eighth of the
            // stage's span and no two lines of a stage swap places.
            stage.jitter[j] = 0.15f + 0.85f * random.fraction();
            stage.sign[j] = random.sign();
        }

        for (int j = 0; j < diffusionLines; ++j)
            stage.permutation[j] = j;

        // A Fisher-Yates shuffle: it only swaps entries, so each index still occurs exactly once.
        // process() depends on that to fill each output slot.
        for (int i = diffusionLines - 1; i >= 1; --i)
            std::swap (stage.permutation[i], stage.permutation[random.indexBelow (i + 1)]);
    }

    for (int i = 0; i < networkLines; ++i)
    {
        // Up to 8% either way on the length, and a separate slow rate and starting phase per line,
        // so the lines do not swing together.
        lengthJitter[i] = 0.92f + 0.16f * random.fraction();
        modRateHz[i] = 0.13f + 0.11f * (float) i + 0.07f * random.fraction();
        modPhase[i] = twoPi * random.fraction();
    }

    mixRamp.reset (sr, 0.03);
    mixRamp.setCurrentAndTargetValue (0.0f);

    // Time constants of 60 and 20 ms for the exponential glides. The two steps after them are
    // linear: a freeze takes 50 ms and a pre-delay crossfade 20 ms from end to end.
    glide60 = (float) (1.0 - std::exp (-1.0 / (0.06 * sr)));
    smooth20 = (float) (1.0 - std::exp (-1.0 / (0.02 * sr)));
    freezeStep = (float) (1.0 / (0.05 * sr));
    crossfadeStep = (float) (1.0 / (0.02 * sr));
    // The cache does not hold the sample rate, so this flag is what forces a recalculation after a
    // rate change.
    voiced = false;

    reset();
}

void SpaceStage::reset() noexcept
{
    preDelayLeft.clear();
    preDelayRight.clear();

    for (auto& stage : diffusion)
        for (auto& line : stage.lines)
            line.clear();

    for (auto& line : network)
        line.clear();

    std::fill (std::begin (dampingState), std::end (dampingState), 0.0f);
    highPassLeft = highPassRight = lowPassLeft = lowPassRight = 0.0f;
    // Ends a mix ramp that is still under way, so the cleared reverb starts at its final mix.
    mixRamp.setCurrentAndTargetValue (mixRamp.getTargetValue());
    std::fill (std::begin (lowCutLeft), std::end (lowCutLeft), 0.0f);
    std::fill (std::begin (lowCutRight), std::end (lowCutRight), 0.0f);

    freezeAmount = 0.0f;
    motionSmoothed = 0.0f;
    lowCutSmoothed = 0.0f;
    gain = 1.0f;
    // Makes the next process() call prime(), so the smoothed coefficients jump to their targets
    // instead of gliding on from before the reset.
    primed = false;
}

void SpaceStage::updateVoicing (const SpaceParams& p) noexcept
{
    const int type = p.type == 0 ? 0 : (p.type == 1 ? 1 : 2);
    const auto& v = SpaceVoicing::forType (type);
    const float decaySeconds = p.decayOverrideSeconds > 0.0f
                                   ? p.decayOverrideSeconds
                                   : v.decayMinSeconds + (v.decayMaxSeconds - v.decayMinSeconds) * p.decay;

    // Saves the powers and exponentials while nothing relevant has moved. A setting newly used
    // below must join both this comparison and the cache assignment at the end, or its changes go
    // unnoticed. Mix, low cut, motion, gain and freeze are absent because process() reads them
    // directly.
    if (voiced && cache.type == type && cache.size == p.size && cache.decaySeconds == decaySeconds
        && cache.damp == p.damp && cache.preDelayMs == p.preDelayMs && cache.sizeScale == p.sizeScale
        && cache.earlyScale == p.earlyScale && cache.modDepthScale == p.modDepthScale)
        return;

    const double sr = sampleRate;
    // Runs from -1 to 1, with damp 0.5 leaving the voicing as it is. At damp 1 the Plate's damping
    // corner halves from 4500 to 2250 Hz; at damp 0 it doubles to 9000.
    const float d = 2.0f * p.damp - 1.0f;
    const float highRatio = v.highDecayRatio * std::exp2 (-1.3f * d);
    const float dampingHz = std::clamp (v.dampingHz * std::exp2 (-d), 1200.0f, 9000.0f);
    const float lowPassHz = std::clamp (v.outputLowPassHz * std::exp2 (-1.5f * d), 3000.0f, 18000.0f);

    const double pre = ((double) p.preDelayMs + (double) v.preDelayAddMs) * 0.001 * sr;
    // prime() starts from the whole-sample figure, while process() heads for the fractional one. A
    // 20 ms setting in Hall gives 34 ms, or 1632 samples at 48 kHz.
    preDelaySamples = std::max ((int) pre, 0);
    preDelayTarget = (float) std::max (pre, 0.0);

    double diffusionBase = ((double) v.diffusionMinMs + (double) (v.diffusionMaxMs - v.diffusionMinMs) * p.size)
                           * 0.001 * sr * 0.5 * (double) p.sizeScale;

    for (auto& stage : diffusion)
    {
        // A size scale above one could ask for more than the line holds; the longest read stays inside it.
        const double longest = (double) (stage.lines[0].mask - 1);

        for (int j = 0; j < diffusionLines; ++j)
        {
            const double length = std::min (((double) stage.jitter[j] + j) * diffusionBase / 8.0, longest);
            stage.delay[j] = std::max ((int) length, 1);
            stage.targetDelay[j] = (float) std::max (length, 1.0);
        }

        // Each stage spans half the time of the one before, so the total stays below twice the
        // first span.
        diffusionBase *= 0.5;
    }

    const double networkBase = ((double) v.networkMinMs + (double) (v.networkMaxMs - v.networkMinMs) * p.size) * 0.001 * sr;
    // The ratio is capped at 1, so the highs do not outlast the lows; the floor keeps the exponent
    // below finite and sensible for very short decays.
    const double highSeconds = std::max ((double) std::clamp (highRatio, 0.15f, 1.0f) * decaySeconds, (double) minHighDecaySeconds);

    for (int i = 0; i < networkLines; ++i)
    {
        // Spreads the lines geometrically over nearly an octave, from 1 to about 1.92 times the
        // base, before the jitter.
        const double length = std::exp2 ((double) i / 16.0) * networkBase * (double) lengthJitter[i];
        targetLength[i] = (float) length;

        // Only the first voicing after prepare() sets the lengths at once; later ones are reached
        // by the glide in process().
        if (! voiced)
            currentLength[i] = (float) length;

        // The gain per pass that adds up to -60 dB after the decay time. A 50 ms line with a 2.5 s
        // decay makes 50 passes, each at 10^-0.06, about 0.87, and 0.87^50 is roughly 0.001.
        // Longer lines lose more per pass, so the lines fade at the same rate.
        loopGain[i] = (float) std::pow (10.0, -3.0 * length / (sr * (double) decaySeconds));
        highBandGain[i] = (float) std::pow (10.0, -3.0 * length / (sr * highSeconds));
    }

    dampingCoefficient = onePole (dampingHz, sr);
    restingModDepth = (float) ((double) v.modDepthMs * 0.001 * sr * (double) p.modDepthScale);
    outputHighPassCoefficient = onePole (v.outputHighPassHz, sr);
    outputLowPassCoefficient = onePole (lowPassHz, sr);
    earlyLevel = v.earlyLevel * p.earlyScale;
    lateLevel = v.lateLevel;
    outputLevel = v.outputLevel;

    cache = { type, p.size, decaySeconds, p.damp, p.preDelayMs, p.sizeScale, p.earlyScale, p.modDepthScale };
    voiced = true;
}

void SpaceStage::prime() noexcept
{
    // Relies on updateVoicing() having filled in the targets, so process() calls that first.
    crossfadeCurrent = crossfadeNext = (float) preDelaySamples;
    crossfading = false;

    for (auto& stage : diffusion)
        for (int j = 0; j < diffusionLines; ++j)
            stage.currentDelay[j] = (float) stage.delay[j];

    std::copy (std::begin (loopGain), std::end (loopGain), std::begin (smoothedLoopGain));
    std::copy (std::begin (highBandGain), std::end (highBandGain), std::begin (smoothedHighBandGain));
    smoothedDamping = dampingCoefficient;
    smoothedHighPass = outputHighPassCoefficient;
    smoothedLowPass = outputLowPassCoefficient;
    smoothedModDepth = restingModDepth;
    smoothedEarlyLevel = earlyLevel;
    smoothedLateLevel = lateLevel;
    smoothedOutputLevel = outputLevel;
    primed = true;
}

void SpaceStage::process (juce::AudioBuffer<float>& block, const SpaceParams& params) noexcept
{
    const int numChannels = block.getNumChannels();
    const int numSamples = block.getNumSamples();

    // The pre-delay buffer is empty until prepare() has run.
    if (numChannels < 1 || numSamples < 1 || preDelayLeft.buffer.empty())
        return;

    // A fading tail decays into denormal numbers, which many processors handle very slowly.
    juce::ScopedNoDenormals noDenormals;

    const SpaceParams p = sanitised (params);
    updateVoicing (p);
    mixRamp.setTargetValue (p.mix);

    if (! primed)
        prime();

    const float freezeTarget = p.freeze ? 1.0f : 0.0f;
    const float motionTarget = p.motion;
    const float lowCutTarget = p.lowCutHz;
    const float gainTarget = p.outputGain;
    const bool smooth = p.smoothing;
    // A factor of 1 makes these values jump to their targets. Motion, low cut, output gain and
    // freeze keep their own glides whatever this setting says.
    const float smoothing = smooth ? smooth20 : 1.0f;
    const float sr = (float) sampleRate;
    const float phaseStepScale = twoPi / sr;
    const float fullMotionDepth = fullMotionDepthSeconds * sr;

    // The mix law is evaluated again only when the ramp moves.
    float lastMix = -1.0f, wetShare = 0.0f, dryShare = 1.0f;

    float* left = block.getWritePointer (0);
    float* right = numChannels > 1 ? block.getWritePointer (1) : nullptr;

    for (int n = 0; n < numSamples; ++n)
    {
        const float inL = left[n];
        // A mono block feeds both sides of the reverb, and only the left result is written back.
        const float inR = right != nullptr ? right[n] : inL;

        // Block targets reached through per-sample glides.
        if (freezeAmount < freezeTarget)
            freezeAmount = std::min (freezeAmount + freezeStep, freezeTarget);
        else if (freezeAmount > freezeTarget)
            freezeAmount = std::max (freezeAmount - freezeStep, freezeTarget);

        motionSmoothed = towards (motionSmoothed, motionTarget, smooth20);
        lowCutSmoothed = towards (lowCutSmoothed, lowCutTarget, smooth20);

        for (int i = 0; i < networkLines; ++i)
        {
            smoothedLoopGain[i] = towards (smoothedLoopGain[i], loopGain[i], smoothing);
            smoothedHighBandGain[i] = towards (smoothedHighBandGain[i], highBandGain[i], smoothing);
        }

        smoothedDamping = towards (smoothedDamping, dampingCoefficient, smoothing);
        smoothedHighPass = towards (smoothedHighPass, outputHighPassCoefficient, smoothing);
        smoothedLowPass = towards (smoothedLowPass, outputLowPassCoefficient, smoothing);
        smoothedModDepth = towards (smoothedModDepth, restingModDepth, smoothing);
        smoothedEarlyLevel = towards (smoothedEarlyLevel, earlyLevel, smoothing);
        smoothedLateLevel = towards (smoothedLateLevel, lateLevel, smoothing);
        smoothedOutputLevel = towards (smoothedOutputLevel, outputLevel, smoothing);

        // Pre-delay: a change crossfades between two reads so the reverb's input never jumps.
        preDelayLeft.write (inL);
        preDelayRight.write (inR);

        // A new target during a running fade waits: the fade ends on the value it started for, and
        // this test then opens the next one.
        if (! crossfading && crossfadeCurrent != preDelayTarget)
        {
            if (p.crossfadePreDelay)
            {
                crossfadeNext = preDelayTarget;
                crossfadeProgress = 0.0f;
                crossfading = true;
            }
            else
            {
                crossfadeCurrent = crossfadeNext = preDelayTarget;
            }
        }

        float xL = preDelayLeft.readLinear (crossfadeCurrent);
        float xR = preDelayRight.readLinear (crossfadeCurrent);

        if (crossfading)
        {
            // Sine and cosine squared add up to one, so the level holds through the fade; halfway
            // both are about 0.707.
            const float fadeOut = std::cos (crossfadeProgress * halfPi);
            const float fadeIn = std::sin (crossfadeProgress * halfPi);
            xL = fadeOut * xL + fadeIn * preDelayLeft.readLinear (crossfadeNext);
            xR = fadeOut * xR + fadeIn * preDelayRight.readLinear (crossfadeNext);
            crossfadeProgress += crossfadeStep;

            if (crossfadeProgress >= 1.0f)
            {
                crossfadeCurrent = crossfadeNext;
                crossfading = false;
            }
        }

        // As a freeze closes, new input is shut out while the loop gains below rise to one, so the
        // held sound neither grows nor fades.
        const float inputOpen = 1.0f - freezeAmount;
        xL *= inputOpen;
        xR *= inputOpen;

        // Two one-pole high-passes in series, 12 dB per octave together. When switched off, the
        // corner glides down and the filter stops only below 0.5 Hz, where its removal is not
        // heard as a step.
        if (lowCutSmoothed > lowCutOffBelowHz)
        {
            const float g = std::tan (juce::MathConstants<float>::pi * lowCutSmoothed / sr);
            const float G = g / (1.0f + g);

            for (int k = 0; k < 2; ++k)
            {
                // The state settles on the low part, which is subtracted from the signal; the
                // second pass works on what the first one left.
                const float vL = (xL - lowCutLeft[k]) * G;
                const float lowL = vL + lowCutLeft[k];
                lowCutLeft[k] = lowL + vL;
                xL -= lowL;

                const float vR = (xR - lowCutRight[k]) * G;
                const float lowR = vR + lowCutRight[k];
                lowCutRight[k] = lowR + vR;
                xR -= lowR;
            }
        }
        else
        {
            // Clearing while off keeps old sound from returning when the cut is used again.
            lowCutLeft[0] = lowCutLeft[1] = lowCutRight[0] = lowCutRight[1] = 0.0f;
        }

        // Diffusion: each stage delays, reorders, flips and mixes eight copies of the input.
        float d[diffusionLines] = { xL, xR, xL, xR, xL, xR, xL, xR };

        for (auto& stage : diffusion)
        {
            float o[diffusionLines];

            for (int j = 0; j < diffusionLines; ++j)
            {
                stage.lines[j].write (d[j]);
                // With smoothing the read point glides to the new delay; without it the read point
                // jumps at once.
                stage.currentDelay[j] = smooth ? towards (stage.currentDelay[j], stage.targetDelay[j], glide60)
                                               : stage.targetDelay[j];
                // Each slot of the uninitialised array is written once, because the permutation
                // holds each index once.
                o[stage.permutation[j]] = stage.sign[j] * stage.lines[j].readLinear (stage.currentDelay[j]);
            }

            hadamard8 (o);
            std::copy (std::begin (o), std::end (o), std::begin (d));
        }

        // Network: sixteen lines read before any is written, fed back through an orthogonal reflection.
        const float m = motionSmoothed;
        const float rateScale = 1.0f + 0.6f * m;
        // Motion blends the voicing's own depth towards 12 ms, 576 samples at 48 kHz, and speeds
        // the modulation up by as much as 1.6 times.
        const float depth = smoothedModDepth + (fullMotionDepth - smoothedModDepth) * m;
        const float freeze = freezeAmount;
        float readAt[networkLines];

        for (int i = 0; i < networkLines; ++i)
        {
            modPhase[i] += rateScale * modRateHz[i] * phaseStepScale;
            modPhase[i] = modPhase[i] > twoPi ? modPhase[i] - twoPi : modPhase[i];
            currentLength[i] += (targetLength[i] - currentLength[i]) * networkLengthGlide;
            // Keeps the swing from coming nearer than 3 samples to the write position, as the
            // four-point interpolation needs neighbours on both sides. A length of 400 with a
            // depth of 576 gets a reach of 397 and reads between 3 and 797.
            const float reach = std::max (std::min (currentLength[i] - closestModulationSamples, depth), 0.0f);
            readAt[i] = currentLength[i] + std::sin (modPhase[i]) * reach;
        }

        float y[networkLines];
        float sum = 0.0f;

        for (int i = 0; i < networkLines; ++i)
        {
            const float o = network[i].readCatmullRom (readAt[i]);

            // Splits the line's output into a low part and the remainder, which then lose level at
            // separate rates. At full freeze both gains are one and the parts add up to the
            // unchanged sample.
            dampingState[i] += (o - dampingState[i]) * smoothedDamping;
            const float G = smoothedLoopGain[i] + (1.0f - smoothedLoopGain[i]) * freeze;
            const float H = smoothedHighBandGain[i] + (1.0f - smoothedHighBandGain[i]) * freeze;
            y[i] = G * dampingState[i] + H * (o - dampingState[i]);
            sum += y[i];
        }

        // Two divided by the sixteen lines: subtracting this from each value is a Householder
        // reflection, which preserves energy, so the decay is set by the loop gains alone. Sixteen
        // ones sum to 16, give 2, and each becomes -1. Another line count needs another factor.
        const float e = sum * 0.125f;
        float lateL = 0.0f, lateR = 0.0f;

        for (int i = 0; i < networkLines; ++i)
        {
            // The second eight lines get the same feeds negated, so the sixteen together sum to
            // zero.
            const float feed = i < diffusionLines ? d[i] : -d[i - diffusionLines];
            network[i].write (y[i] - e + feed);
            // The taps take the value before reflection and new input, so fresh sound reaches the
            // late part only after a trip through a line.
            lateL += tapLeft[i] * y[i];
            lateR += tapRight[i] * y[i];
        }

        lateL *= lateNormalisation;
        lateR *= lateNormalisation;

        const float earlyL = smoothedEarlyLevel * (d[0] + d[1] + d[2] + d[3] + d[4] + d[5] + d[6] + d[7]) * earlyNormalisation;
        // Alternating signs make this sum orthogonal to the left one, which sets the two early
        // channels apart.
        const float earlyR = smoothedEarlyLevel * (d[0] - d[1] + d[2] - d[3] + d[4] - d[5] + d[6] - d[7]) * earlyNormalisation;

        const float wL = smoothedLateLevel * lateL + earlyL;
        const float wR = smoothedLateLevel * lateR + earlyR;

        // This state tracks the low end, and subtracting it leaves the high-passed signal for the
        // low-pass. It has to be updated before the two lines that use it.
        highPassLeft += (wL - highPassLeft) * smoothedHighPass;
        highPassRight += (wR - highPassRight) * smoothedHighPass;
        lowPassLeft += ((wL - highPassLeft) - lowPassLeft) * smoothedLowPass;
        lowPassRight += ((wR - highPassRight) - lowPassRight) * smoothedLowPass;

        gain = towards (gain, gainTarget, smooth20);

        // An exponential glide can stall just short of its target in float, so the last bit is
        // closed by hand.
        if (std::abs (gain - gainTarget) < gainSnap)
            gain = gainTarget;

        const float wetGain = smoothedOutputLevel * gain;
        const float wetL = wetGain * lowPassLeft;
        const float wetR = wetGain * lowPassRight;

        const float mix = mixRamp.getNextValue();

        if (mix != lastMix)
        {
            lastMix = mix;
            // At a mix of 0.5 the equal-power law gives both shares about 0.707, the linear one
            // 0.5 each. At 0 either law passes the dry sound alone.
            wetShare = p.equalPowerMix ? std::sin (mix * halfPi) : mix;
            dryShare = p.equalPowerMix ? std::cos (mix * halfPi) : 1.0f - mix;
        }

        left[n] = wetShare * wetL + dryShare * inL;

        if (right != nullptr)
            right[n] = wetShare * wetR + dryShare * inR;
    }
}
} // namespace hoven
