/*
 * Compresses one or two channels in place. Each call to process cleans the settings, turns them
 * into per-sample coefficients and ramp targets, then takes one of two paths: a single detector
 * whose gain is shared by both channels, or a three-band split with followers for each channel.
 * Both paths meet again at the make-up and output gain, the soft clipper and the dry/wet mix.
 * Detector, filter and ramp states carry over between calls, so prepare has to run again whenever
 * the sample rate changes.
 */
#include "PressStage.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
    // Mode 2 has no constant because it shares the default branch of setupFor with unknown modes.
    constexpr int drumMode = 0;
    constexpr int glueMode = 1;
    constexpr int multiMode = 3;

    constexpr double fallbackSampleRate = 48000.0;
    constexpr float silenceDb = -100.0f;
    constexpr float makeupReferenceDb = -6.0f;
    constexpr float maxMakeupDb = 24.0f;

    // Gains beyond this would overflow float once the make-up, output gain and ceiling multiply.
    constexpr float maxGainDb = 120.0f;

    // Smallest band magnitude the band level follower takes the log of.
    constexpr float bandFloor = 1.0e-7f;

    // Below this smoothed band level a band is treated as silent and never lifted.
    constexpr float bandGateDb = -62.0f;

    // The two ranges touch at 600 Hz, so clamping alone would let both splits land on the same
    // frequency; process adds the spacing.
    constexpr float minCrossoverLowHz = 30.0f, maxCrossoverLowHz = 600.0f;
    constexpr float minCrossoverHighHz = 600.0f, maxCrossoverHighHz = 12000.0f;
    constexpr float crossoverGlide = 0.25f;

    // ln(10) / 20, which lets exp stand in for a power of ten: 10^(dB / 20) = e^(dB * ln(10) /
    // 20).
    constexpr float ln10Over20 = 0.11512925464970229f;

    float finiteOr (float v, float fallback) noexcept { return std::isfinite (v) ? v : fallback; }

    // At or below -100 dB the result is exactly 0, so a trim or ceiling that low mutes. The upper
    // cap of 120 dB gives a factor of about one million.
    float gainFromDb (float dB) noexcept
    {
        return dB <= silenceDb ? 0.0f : std::exp (std::min (dB, maxGainDb) * ln10Over20);
    }

    int rampSteps (double seconds, double sampleRate) noexcept
    {
        // The clamp comes before the cast because converting an out-of-range double to int is
        // undefined. 0.05 s at 48 kHz gives 2400 steps.
        return (int) std::floor (std::clamp (seconds * sampleRate, 0.0, 1.0e9));
    }

    // The share of the old value a one-pole follower keeps per sample. 30 ms at 48 kHz spans 1440
    // samples, so the result is e^(-1/1440), about 0.9993, and a step is 63 % covered after those
    // 30 ms. The 0.01 ms floor keeps zero or negative times from dividing by zero or giving a
    // coefficient above 1.
    float timeCoef (float ms, double sampleRate) noexcept
    {
        return (float) std::exp (-1.0 / ((double) std::max (ms, 0.01f) * 0.001 * sampleRate));
    }

    /** The record with every non-finite field replaced by the chain's value for it. */
    PressParams sanitised (const PressParams& in) noexcept
    {
        // A default-constructed record supplies the fallbacks, so changing an initialiser in
        // PressParams also changes what a NaN turns into. Integers and flags come across with the
        // copy below.
        const PressParams d;
        PressParams p = in;

        p.thresholdDb = finiteOr (in.thresholdDb, d.thresholdDb);
        p.ratio = finiteOr (in.ratio, d.ratio);
        p.attackMs = finiteOr (in.attackMs, d.attackMs);
        p.releaseMs = finiteOr (in.releaseMs, d.releaseMs);
        p.kneeDb = finiteOr (in.kneeDb, d.kneeDb);
        p.multiAmount = finiteOr (in.multiAmount, d.multiAmount);
        p.makeupTrimDb = finiteOr (in.makeupTrimDb, d.makeupTrimDb);
        p.mix = finiteOr (in.mix, d.mix);
        p.outputGainDb = finiteOr (in.outputGainDb, d.outputGainDb);
        p.ceilingDb = finiteOr (in.ceilingDb, d.ceilingDb);
        p.clipKnee = finiteOr (in.clipKnee, d.clipKnee);
        p.crossoverLowHz = finiteOr (in.crossoverLowHz, d.crossoverLowHz);
        p.crossoverHighHz = finiteOr (in.crossoverHighHz, d.crossoverHighHz);

        for (int b = 0; b < 3; ++b)
        {
            p.bandUpWeight[b] = finiteOr (in.bandUpWeight[b], d.bandUpWeight[b]);
            p.bandDownWeight[b] = finiteOr (in.bandDownWeight[b], d.bandDownWeight[b]);
        }

        return p;
    }

    /** How one mode detects and reacts. */
    struct ModeSetup
    {
        float levelMs;
        float kneeDb;
        float ratio;
        float attackMs;
        float releaseMs;
        bool dualRelease;
        float fastReleaseMs;
        float slowReleaseMs;
    };

    // Fields are in ModeSetup order. Where dualRelease is true the detector uses the fast and slow
    // times and ignores releaseMs; where it is false the last two only fill their places.
    ModeSetup setupFor (const PressParams& p) noexcept
    {
        switch (p.mode)
        {
            case drumMode:
                return { 5.0f, std::max (p.kneeDb, 0.0f), std::max (p.ratio, 1.0f), p.attackMs, p.releaseMs, false,
                         p.releaseMs, p.releaseMs };

            case glueMode:
            {
                const float ratio = p.glueRatio <= 0 ? 2.0f : (p.glueRatio == 1 ? 4.0f : 10.0f);
                return { 10.0f, 10.0f, ratio, p.attackMs, p.releaseMs, p.glueDualRelease, 100.0f, 1200.0f };
            }

            case multiMode:
                // The bands bring their own thresholds and slopes, so knee and ratio are neutral
                // here; level, attack and release times are handed on to each band.
                return { 10.0f, 0.0f, 1.0f, p.attackMs, p.releaseMs, false, p.releaseMs, p.releaseMs };

            default: // "Vocal", and any unknown mode
                // Knee, ratio and attack are fixed in this mode, whatever the settings say; the
                // threshold still applies.
                return { 20.0f, 16.0f, 3.0f, 10.0f, p.releaseMs, true, 60.0f, 2500.0f };
        }
    }

    // Between lowerDb and upperDb a band is left alone. Above the window it is cut by downSlope dB
    // per dB, below it lifted by upSlope dB per dB up to maxBoostDb.
    struct BandShape
    {
        float upperDb, lowerDb, downSlope, upSlope, maxBoostDb;
    };

    // Program material carries less energy higher up, so each band's window sits below the one under it.
    constexpr BandShape bandShapes[3] { { -22.0f, -34.0f, 0.75f, 0.75f, 18.0f },
                                        { -24.0f, -36.0f, 0.75f, 0.75f, 18.0f },
                                        { -27.0f, -39.0f, 0.75f, 0.75f, 18.0f } };

    void designSection (PressBiquad& s, bool highPass, float frequencyHz, double sampleRate) noexcept
    {
        // Staying under 0.45 of the sample rate keeps w0 clear of pi, where the sine and with it
        // alpha shrink to nothing.
        const double f = std::clamp ((double) frequencyHz, 10.0, 0.45 * sampleRate);
        const double w0 = 2.0 * juce::MathConstants<double>::pi * f / sampleRate;
        const double cosW = std::cos (w0);
        const double alpha = std::sin (w0) / juce::MathConstants<double>::sqrt2; // sin / 2Q, Q = 1/sqrt2: Butterworth
        const double a0 = 1.0 + alpha;
        const double b0 = highPass ? (1.0 + cosW) * 0.5 : (1.0 - cosW) * 0.5;
        const double b1 = highPass ? -(1.0 + cosW) : 1.0 - cosW;

        // Only coefficients change; s1 and s2 survive, so a running filter can be retuned without
        // dropping its signal. a1 and a2 are stored with the signs PressBiquad::process expects,
        // which subtracts them.
        s.b0 = (float) (b0 / a0);
        s.b1 = (float) (b1 / a0);
        s.b2 = (float) (b0 / a0);
        s.a1 = (float) (-2.0 * cosW / a0);
        s.a2 = (float) ((1.0 - alpha) / a0);
    }
} // namespace

// Each section is 3 dB down at the design frequency, so each side of the pair is 6 dB down there.
void PressCrossover::design (float frequencyHz, double sampleRate) noexcept
{
    for (auto& s : lowPass)
        designSection (s, false, frequencyHz, sampleRate);

    for (auto& s : highPass)
        designSection (s, true, frequencyHz, sampleRate);
}

void PressCrossover::clear() noexcept
{
    for (auto& s : lowPass)
        s.clear();

    for (auto& s : highPass)
        s.clear();
}

float PressBand::process (float s, float depth) noexcept
{
    // The average runs over decibels, not energy. The floor keeps a zero sample at -140 dB instead
    // of minus infinity, which would stay in the follower for good.
    levelDb = levelCoef * levelDb + (1.0f - levelCoef) * 20.0f * std::log10 (std::max (std::abs (s), bandFloor));

    float target = 0.0f;

    // With the lowest band's window of -22 to -34 dB and weights of 1, a level of -14 dB asks for
    // 8 * 0.75 = 6 dB of cut, and -46 dB asks for 12 * 0.75 = 9 dB of lift. From 24 dB below the
    // window the lift stays at its 18 dB limit.
    if (levelDb > upperDb)
        target = -(levelDb - upperDb) * downSlope * downWeight;
    else if (levelDb < lowerDb)
        target = std::min ((lowerDb - levelDb) * upSlope * upWeight, maxBoostDb);

    // Without this gate, pauses would be raised by the full boost and bring up the noise floor.
    if (levelDb < bandGateDb)
        target = 0.0f;

    // Scaling the target in dB means a depth of 0 lets the gain glide back to 0 dB, not jump
    // there.
    target *= depth;

    // The attack time applies whenever the gain has to fall, including when a lift is withdrawn;
    // the release time applies whenever it rises, so lifts build up at the slower of the two in
    // the default settings.
    const float c = gainDb > target ? attackCoef : releaseCoef;
    gainDb = c * gainDb + (1.0f - c) * target;

    return std::exp (gainDb * ln10Over20) * s;
}

PressStage::PressStage() noexcept
{
    // Leaves the stage with designed filters and ramp lengths even before the owner calls prepare.
    prepare (fallbackSampleRate);
}

void PressStage::prepare (double newSampleRate) noexcept
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 0.0) ? newSampleRate : fallbackSampleRate;

    appliedLowHz = 120.0f;
    appliedHighHz = 2500.0f;
    crossoverSampleRate = sampleRate;
    designCrossovers();
    resetBands();

    // reset sets the ramp length and setCurrentAndTargetValue then puts the ramp at rest; later
    // targets are reached over that many samples. Depth rests at 0, so "Multi" fades in over 50 ms
    // after a prepare.
    makeupGain.reset (rampSteps (0.05, sampleRate));
    makeupGain.setCurrentAndTargetValue (1.0f);
    outputGain.reset (rampSteps (0.02, sampleRate));
    outputGain.setCurrentAndTargetValue (1.0f);
    mixAmount.reset (rampSteps (0.02, sampleRate));
    mixAmount.setCurrentAndTargetValue (1.0f);
    multiDepth.reset (rampSteps (0.05, sampleRate));
    multiDepth.setCurrentAndTargetValue (0.0f);

    reset();
}

void PressStage::reset() noexcept
{
    // A mean square of 0 reads as -100 dB in the detector, so the next sound starts from no
    // reduction.
    envelopeDb = fastDb = slowDb = meanSquare = 0.0f;
    resetBands();
}

void PressStage::resetBands() noexcept
{
    for (auto& x : crossovers)
        x.clear();

    for (auto& channel : bands)
        for (auto& band : channel)
        {
            // This lies below the band gate, so a cleared band holds 0 dB of gain until its
            // follower has climbed past -62 dB.
            band.levelDb = silenceDb;
            band.gainDb = 0.0f;
        }
}

void PressStage::designCrossovers() noexcept
{
    crossovers[0].design (appliedLowHz, crossoverSampleRate);
    crossovers[1].design (appliedLowHz, crossoverSampleRate);

    // Pairs 4 and 5 must share the frequency of pairs 2 and 3, otherwise the low band's phase
    // would no longer match the two bands above.
    for (int i = 2; i < 6; ++i)
        crossovers[i].design (appliedHighHz, crossoverSampleRate);
}

float PressStage::staticReduction (float levelDb, float thresholdDb, float kneeDb, float ratio) noexcept
{
    const float over = levelDb - thresholdDb;
    // The share of each dB over the threshold that is removed: 0.75 at 4:1, and 0 at 1:1.
    const float slope = 1.0f - 1.0f / std::max (ratio, 1.0f);

    // Inside the knee a parabola joins both straight parts: it is 0 at the lower edge and slope *
    // kneeDb / 2 at the upper, just where the line continues. Right at the threshold, a 10 dB knee
    // at 4:1 gives 25 * 0.75 / 20, about 0.94 dB. A knee of 0 skips the division.
    if (kneeDb > 0.0f && over > -kneeDb * 0.5f && over < kneeDb * 0.5f)
    {
        const float intoKnee = over + kneeDb * 0.5f;
        return intoKnee * intoKnee * slope / (2.0f * kneeDb);
    }

    return over > 0.0f ? slope * over : 0.0f;
}

float PressStage::softClip (float x, float ceiling, float knee) noexcept
{
    const float magnitude = std::abs (x);
    const float linearTop = (1.0f - std::clamp (knee, 0.0f, 1.0f)) * ceiling;

    if (magnitude <= linearTop)
        return x;

    // The tanh leaves linearTop with a slope of 1, so the curve has no corner, and levels off at
    // the ceiling. With a ceiling of 1 and a knee of 0.35, an input of 1 gives 0.65 + 0.35 *
    // tanh(1), about 0.92. A bend near 0 falls back to a hard clip instead of dividing by it.
    const float bend = ceiling - linearTop;
    const float shaped = bend <= 1.0e-6f ? std::min (magnitude, ceiling)
                                         : linearTop + bend * std::tanh ((magnitude - linearTop) / bend);
    return std::copysign (shaped, x);
}

float PressStage::singleBandReduction (float energy, float levelCoef, float attackCoef, float releaseCoef,
                                       float fastCoef, float slowCoef, float thresholdDb, float kneeDb, float ratio,
                                       bool dualRelease) noexcept
{
    meanSquare = levelCoef * meanSquare + (1.0f - levelCoef) * energy;

    // 10·log10 of the mean square is 20·log10 of its root: one logarithm per sample.
    const float levelDb = meanSquare > 0.0f ? std::max (10.0f * std::log10 (meanSquare), silenceDb) : silenceDb;
    const float r = staticReduction (levelDb, thresholdDb, kneeDb, ratio);

    if (dualRelease)
    {
        // Half the reduction recovers quickly, half slowly: transients let go while the body stays held.
        const float half = r * 0.5f;
        // Both halves share the attack and differ only in recovery. Held at 8 dB, each half stands
        // at 4 dB; with 100 ms and 1200 ms releases, 100 ms after the demand ends they are near
        // 1.5 and 3.7 dB.
        const float cf = half > fastDb ? attackCoef : fastCoef;
        fastDb = cf * fastDb + (1.0f - cf) * half;
        const float cs = half > slowDb ? attackCoef : slowCoef;
        slowDb = cs * slowDb + (1.0f - cs) * half;
        envelopeDb = fastDb + slowDb;
    }
    else
    {
        const float c = r > envelopeDb ? attackCoef : releaseCoef;
        envelopeDb = c * envelopeDb + (1.0f - c) * r;
        // Keeps the halves summing to the envelope, so a switch to dual release carries on from
        // the current reduction without a jump.
        fastDb = slowDb = envelopeDb * 0.5f;
    }

    return envelopeDb;
}

// Advances the filters and followers of this channel, so it must run exactly once per sample. With
// all band gains at 0 dB the sum has a flat magnitude but a shifted phase.
float PressStage::processMultiChannel (int channel, float x, float depth) noexcept
{
    const float lowPart = crossovers[channel].low (x);
    const float highPart = crossovers[channel].high (x);

    // The low band passes the high crossover's all-pass so it stays in phase with the two bands above.
    auto& allPass = crossovers[4 + channel];
    const float lowBand = allPass.low (lowPart) + allPass.high (lowPart);
    const float midBand = crossovers[2 + channel].low (highPart);
    const float highBand = crossovers[2 + channel].high (highPart);

    auto* b = bands[channel];
    return b[0].process (lowBand, depth) + b[1].process (midBand, depth) + b[2].process (highBand, depth);
}

void PressStage::process (juce::AudioBuffer<float>& block, const PressParams& params) noexcept
{
    const int numSamples = block.getNumSamples();
    const int numChannels = block.getNumChannels();

    // Returning here leaves the mode memory and the crossover glide as they were.
    if (numSamples <= 0 || numChannels <= 0)
        return;

    const bool stereo = numChannels >= 2;
    const PressParams p = sanitised (params);
    const ModeSetup setup = setupFor (p);
    const bool multi = p.mode == multiMode;

    const float attackCoef = timeCoef (setup.attackMs, sampleRate);
    const float releaseCoef = timeCoef (setup.releaseMs, sampleRate);
    const float fastCoef = timeCoef (setup.fastReleaseMs, sampleRate);
    const float slowCoef = timeCoef (setup.slowReleaseMs, sampleRate);
    const float levelCoef = timeCoef (setup.levelMs, sampleRate);

    // The path not in use stands still and would resume from old sound, so "Multi" starts with
    // empty bands and leaving it starts with an empty detector. Changes among the single-band
    // modes keep the envelope.
    if (p.mode != lastMode)
    {
        if (multi)
            resetBands();
        else if (lastMode == multiMode)
            envelopeDb = fastDb = slowDb = meanSquare = 0.0f;

        lastMode = p.mode;
    }

    // Each call covers a quarter of the remaining distance, so the glide's speed depends on the
    // block length. From 120 Hz towards 300 Hz the first calls give 165 and 198.75 Hz.
    requestedLowHz += (std::clamp (p.crossoverLowHz, minCrossoverLowHz, maxCrossoverLowHz) - requestedLowHz) * crossoverGlide;
    requestedHighHz += (std::clamp (p.crossoverHighHz, minCrossoverHighHz, maxCrossoverHighHz) - requestedHighHz) * crossoverGlide;
    const float lowHz = std::clamp (requestedLowHz, minCrossoverLowHz, maxCrossoverLowHz);
    // Holds the high split at least an octave above the low one, so 600 and 600 Hz become 600 and
    // 1200 Hz; the 0.45 sample rate limit is applied last and wins.
    const float highHz = std::min ((float) (0.45 * sampleRate), std::max (2.0f * lowHz, requestedHighHz));

    // Once the glide has settled within 0.01 Hz, the trigonometry of six crossover designs is
    // skipped.
    if (std::abs (lowHz - appliedLowHz) >= 0.01f || std::abs (highHz - appliedHighHz) >= 0.01f)
    {
        appliedLowHz = lowHz;
        appliedHighHz = highHz;
        crossoverSampleRate = sampleRate;
        designCrossovers();
    }

    for (auto& channel : bands)
        for (int b = 0; b < 3; ++b)
        {
            auto& band = channel[b];
            band.attackCoef = attackCoef;
            band.releaseCoef = releaseCoef;
            band.levelCoef = levelCoef;
            band.upperDb = bandShapes[b].upperDb;
            band.lowerDb = bandShapes[b].lowerDb;
            band.downSlope = bandShapes[b].downSlope;
            band.upSlope = bandShapes[b].upSlope;
            band.maxBoostDb = bandShapes[b].maxBoostDb;
            // A negative weight would turn a lift into a cut and a cut into a lift.
            band.upWeight = std::max (p.bandUpWeight[b], 0.0f);
            band.downWeight = std::max (p.bandDownWeight[b], 0.0f);
        }

    // Make-up gives back what the static curve takes from a steady -6 dB signal. With a threshold
    // of -18 dB, a 2 dB knee and 4:1, that is 12 * 0.75 = 9 dB. It does not follow the actual
    // reduction, so it stays constant while the settings do.
    const float makeupDb = (p.autoMakeup && ! multi)
                               ? std::clamp (staticReduction (makeupReferenceDb, p.thresholdDb, setup.kneeDb, setup.ratio),
                                             0.0f, maxMakeupDb)
                               : 0.0f;

    makeupGain.setTargetValue (gainFromDb (makeupDb + p.makeupTrimDb));
    outputGain.setTargetValue (gainFromDb (p.outputGainDb));
    mixAmount.setTargetValue (std::clamp (p.mix, 0.0f, 1.0f));
    multiDepth.setTargetValue (p.multiAmount > 0.0f ? std::min (p.multiAmount, 1.0f) : 0.0f);

    const float ceiling = gainFromDb (p.ceilingDb);

    float* left = block.getWritePointer (0);
    float* right = stereo ? block.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        // The dry samples are kept because the output overwrites the same buffer and the mix still
        // needs them.
        const float xL = left[i];
        const float xR = stereo ? right[i] : 0.0f;

        // All four ramps advance in every mode, so a value unused by the current path still
        // reaches its target on time.
        const float makeup = makeupGain.getNextValue();
        const float output = outputGain.getNextValue();
        const float mix = mixAmount.getNextValue();
        const float depth = multiDepth.getNextValue();

        float wL, wR;

        if (multi)
        {
            wL = processMultiChannel (0, xL, depth);
            wR = stereo ? processMultiChannel (1, xR, depth) : 0.0f;
        }
        else
        {
            // One energy for both channels gives one gain for both, which keeps the stereo image
            // in place. A full-scale sample on one side only counts as 0.5, 3 dB lower than on
            // both.
            const float energy = stereo ? (xL * xL + xR * xR) * 0.5f : xL * xL;
            const float r = singleBandReduction (energy, levelCoef, attackCoef, releaseCoef, fastCoef, slowCoef,
                                                 p.thresholdDb, setup.kneeDb, setup.ratio, setup.dualRelease);
            const float g = gainFromDb (-r);
            wL = g * xL;
            wR = g * xR;
        }

        // Gain comes before the clipper so that make-up cannot push the wet signal over the
        // ceiling. The dry share is added afterwards and is not limited by it.
        const float post = output * makeup;
        wL = softClip (wL * post, ceiling, p.clipKnee);
        wR = softClip (wR * post, ceiling, p.clipKnee);

        left[i] = (1.0f - mix) * xL + mix * wL;

        if (stereo)
            right[i] = (1.0f - mix) * xR + mix * wR;
    }

    block.setNotClear();
}
} // namespace hoven
