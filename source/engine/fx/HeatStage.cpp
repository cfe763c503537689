/*
 * Saturates up to two channels in place, with a curve whose strength follows both the drive
 * setting and the loudness of the input. prepare() derives the filter coefficients and ends in
 * reset(), so it has to run before process(). For each sample frame a detector shared by the
 * channels sets the effective drive and the output gain, and HeatShaper::forMode() builds the
 * curve from that drive. Each channel then goes through shaping, DC removal, tone filters, gain
 * and mix, with its filter memory kept in its own Channel.
 */
#include "HeatStage.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double halfPi = 1.5707963267948966;
    constexpr double ln2 = 0.6931471805599453;

    // At or below this drive the output gain aims at unity, and the DC blocker and tone filters
    // are bypassed. shapeAntialiased() uses the same limit for its amount.
    constexpr float silentDrive = 0.0001f;
    constexpr int toneCheckInterval = 32;
    // In units of the 0..1 level, which spans 24 dB, so the held level ignores changes below about
    // 0.1 dB.
    constexpr float heldLevelStep = 0.004f;
    constexpr float floorDb = -100.0f;
    constexpr double driveGlideSeconds = 0.02;
    constexpr double fastDcSeconds = 0.04;

    /** Per mode: detector times, the output-gain computer's ratio and threshold, and how far quiet input
        is driven less (depth). Only Tape and Transformer compress. */
    struct ModeConstants
    {
        float attackMs, releaseMs, ratio, thresholdDb, depth;
    };

    // Indexed directly by mode, so the rows must keep the order of the heatMode enum. A ratio of 1
    // switches the output-gain computer off.
    constexpr ModeConstants modeConstants[heatMode::count] = {
        { 15.0f, 220.0f, 1.8f, -24.0f, 0.4f },  // Tape
        { 8.0f, 130.0f, 1.0f, -24.0f, 0.4f },   // Tube
        { 3.0f, 60.0f, 1.0f, -24.0f, 0.45f },   // Drive
        { 1.0f, 40.0f, 1.0f, -24.0f, 0.6f },    // Fuzz
        { 5.0f, 90.0f, 1.0f, -24.0f, 0.35f },   // Air
        { 20.0f, 260.0f, 1.0f, -24.0f, 0.3f },  // Console
        { 20.0f, 260.0f, 1.6f, -20.0f, 0.35f }, // Transformer
        { 10.0f, 150.0f, 1.0f, -24.0f, 0.35f }, // Soft
        { 1.0f, 30.0f, 1.0f, -24.0f, 0.45f },   // Hard
    };

    // Gives the fraction of the remaining distance that onePole() covers per sample: 5 Hz at 48
    // kHz gives about 0.00065.
    float onePoleCoefficient (double hz, double sampleRate) noexcept
    {
        return (float) (1.0 - std::exp (-twoPi * hz / sampleRate));
    }

    // The opposite sense to onePoleCoefficient(): this is the share of the old value that is kept.
    // 15 ms at 48 kHz is 720 samples and gives about 0.9986. The lower bound keeps the division
    // finite for a zero time.
    float detectorCoefficient (float ms, double sampleRate) noexcept
    {
        return (float) std::exp (-1.0 / std::max ((double) ms * 0.001 * sampleRate, 0.001));
    }

    inline void onePole (float& state, float x, float c) noexcept
    {
        state += c * (x - state);
    }

    inline double toneTick (const HeatToneCoefficients& f, double x, double& z1, double& z2) noexcept
    {
        const double s = f.b0 * x + z1;
        // z1 must be updated before z2, because it needs the value z2 had on the previous sample.
        z1 = f.b1 * x - f.a1 * s + z2;
        z2 = f.b2 * x - f.a2 * s;
        return s;
    }

    float finiteOr (float value, float fallback) noexcept
    {
        return std::isfinite (value) ? value : fallback;
    }
} // namespace

//==============================================================================
double heatCurveValue (HeatCurve curve, double u) noexcept
{
    // The branches work on the magnitude alone and the sign is put back at the end, which is what
    // makes the curves odd. tanh is odd already and returns at once.
    const double a = std::abs (u);
    double y = 0.0;

    switch (curve)
    {
        case HeatCurve::tanh:            return std::tanh (u);
        // Slope 2 up to 1/3, then a parabola, then flat. The pieces meet at 2/3 and at 1, so the
        // curve has no jumps.
        case HeatCurve::quadraticClip:   y = a < 1.0 / 3.0 ? 2.0 * a : (a < 2.0 / 3.0 ? (3.0 - (2.0 - 3.0 * a) * (2.0 - 3.0 * a)) / 3.0 : 1.0); break;
        case HeatCurve::exponentialClip: y = -std::expm1 (-a); break;
        case HeatCurve::sineClip:        y = a < halfPi ? std::sin (a) : 1.0; break;
        case HeatCurve::cubicClip:       y = a < 1.0 ? a - a * a * a / 3.0 : 2.0 / 3.0; break;
        case HeatCurve::clamp:           y = std::min (a, 1.0); break;
    }

    return u < 0.0 ? -y : y;
}

double heatCurveIntegral (HeatCurve curve, double u) noexcept
{
    // The result is even, so only the magnitude matters. The pieces of each integral must join
    // exactly, because shapeAntialiased() divides differences of it by small steps and a jump
    // would come out as a spike.
    const double a = std::abs (u);

    switch (curve)
    {
        case HeatCurve::tanh:
            // ln cosh without overflowing cosh for large arguments.
            return std::log1p (std::exp (-2.0 * a)) + a - ln2;

        case HeatCurve::quadraticClip:
        {
            if (a < 1.0 / 3.0)
                return a * a;

            if (a < 2.0 / 3.0)
            {
                const double r = 2.0 - 3.0 * a;
                // The constants make the joins exact: at a = 1/3 this gives 1/9, the same as a *
                // a, and at a = 2/3 it gives 11/27, the same as a - 7/27.
                return r * r * r / 27.0 - r / 3.0 + 11.0 / 27.0;
            }

            return a - 7.0 / 27.0;
        }

        case HeatCurve::exponentialClip: return a + std::expm1 (-a);
        case HeatCurve::sineClip:        return a < halfPi ? 1.0 - std::cos (a) : a - halfPi + 1.0;
        // Both sides give 5/12 at a = 1.
        case HeatCurve::cubicClip:       return a < 1.0 ? a * a / 2.0 - a * a * a * a / 12.0 : (2.0 / 3.0) * a - 0.25;
        case HeatCurve::clamp:           return a < 1.0 ? a * a / 2.0 : a - 0.5;
    }

    return 0.0;
}

//==============================================================================
HeatShaper HeatShaper::forMode (int mode, float effectiveDrive) noexcept
{
    const double a = std::clamp ((double) effectiveDrive, 0.0, 1.0);
    const double oneMinus = 1.0 - a;
    // The reference amplitude at which the level is matched. It falls from 1 at no drive to 0.5 at
    // full drive, and fast at first: half drive already gives about 0.53.
    const double c = 0.5 + 0.5 * oneMinus * oneMinus * oneMinus * oneMinus;

    HeatCurve curve = HeatCurve::tanh;
    double k = 1.0, b = 0.0, norm = 1.0;

    // Captures the curve by reference, so a case has to set its curve before it calls f or
    // biasedNorm.
    const auto f = [&curve] (double u) { return heatCurveValue (curve, u); };

    // Biased curves are normalised on their peak-to-peak swing at the reference amplitude.
    const auto biasedNorm = [&] { return 2.0 * c / std::max (f ((c + b) * k) + f ((c - b) * k), 0.00001); };

    switch (std::clamp (mode, 0, heatMode::count - 1))
    {
        case heatMode::tape:
            // The small constant keeps k above zero, so the norm stays finite. At no drive k is
            // 0.02 and the norm about 50, a slope of almost exactly 1, so the curve is close to a
            // straight wire.
            k = 3.5 * a + 0.02;
            norm = c / std::tanh (c * k);
            break;

        case heatMode::tube:
            k = 3.0 * a + 0.02;
            b = 0.3 * a;
            norm = biasedNorm();
            break;

        case heatMode::drive:
            curve = HeatCurve::quadraticClip;
            // At no drive k = 1/3 and the norm is 0.5 / f(1/6) = 1.5. With the curve's slope of 2
            // that is unity gain, and it stays exactly linear for inputs up to 1. The last divisor
            // lowers the level as the drive rises.
            k = 5.0 * a + 1.0 / 3.0;
            norm = 0.5 / std::max (f (0.5 * k), 0.00001) / (1.0 + 0.7 * a);
            break;

        case heatMode::fuzz:
            curve = HeatCurve::exponentialClip;
            k = 14.0 * a + 0.0002;
            b = 0.25 * a;
            norm = biasedNorm();
            break;

        case heatMode::air:
            k = 6.0 * a + 0.02;
            b = 0.22 * a;
            norm = biasedNorm();
            break;

        case heatMode::console:
            curve = HeatCurve::sineClip;
            k = 1.35 * a + 0.02;
            // c * k stays below half pi over the whole drive range, so the plain sine equals the
            // clipped curve here and cannot reach zero.
            norm = c / std::sin (c * k);
            break;

        case heatMode::transformer:
            k = 5.0 * a + 0.02;
            norm = c / std::tanh (c * k) / (1.0 + 0.12 * a);
            break;

        case heatMode::soft:
            curve = HeatCurve::cubicClip;
            k = 4.0 * a + 0.01;
            norm = c / std::max (f (c * k), 0.00001);
            break;

        case heatMode::hard:
            curve = HeatCurve::clamp;
            // With no drive, inputs up to 1 pass unchanged. Once k reaches 2, at a drive of 1/11,
            // the norm settles at 0.5, which is then the output ceiling.
            k = 11.0 * a + 1.0;
            norm = 0.5 / std::min (0.5 * k, 1.0);
            break;

        default:
            break;
    }

    HeatShaper s;
    s.curve = curve;
    s.k = (float) k;
    s.bias = (float) b;
    // From the rounded k and bias, the very numbers shape() will use, so silence comes out as silence.
    s.offset = (float) (b != 0.0 ? f ((double) s.k * (double) s.bias) : 0.0);
    s.norm = (float) norm;
    return s;
}

double HeatShaper::shape (double x) const noexcept
{
    // The bias is added before scaling by k, so forMode() must take the offset at k * bias for the
    // two to cancel at x = 0.
    return (double) norm * (heatCurveValue (curve, (double) k * (x + (double) bias)) - (double) offset);
}

double HeatShaper::antiderivative (double x) const noexcept
{
    const double kd = (double) k;
    // Integrating over x instead of k * x brings in the division by k, and the constant offset
    // integrates to x * offset. The lower bound only guards against a zero k.
    return (double) norm * (heatCurveIntegral (curve, kd * (x + (double) bias)) / std::max (kd, 0.0000001) - x * (double) offset);
}

// Divides the change of the antiderivative by the input step, which is the curve's mean over that
// step. For a plain clamp going from 0 to 2 the mean is 1.5 / 2 = 0.75, where the curve itself
// gives 1. The work is in double because it subtracts nearly equal numbers.
float HeatShaper::shapeAntialiased (float u, float uPrevious, float amount) const noexcept
{
    const double x = u;
    double y = shape (x);

    if (amount > silentDrive)
    {
        const double xp = uPrevious;
        const double delta = x - xp;
        // For almost equal inputs the quotient would approach 0 / 0, so the curve is taken at
        // their midpoint instead.
        const double yAa = std::abs (delta) > 0.00001 ? (antiderivative (x) - antiderivative (xp)) / delta
                                                      : shape (0.5 * (x + xp));
        y += (double) amount * (yAa - y);
    }

    return (float) y;
}

//==============================================================================
HeatToneCoefficients designHeatTone (HeatToneKind kind, double hz, double gainDb, double q, double sampleRate) noexcept
{
    if (kind == HeatToneKind::none || std::abs (gainDb) < 0.0001)
        return {};

    const double f = hz < 10.0 ? 10.0 : std::min (hz, 0.45 * sampleRate);
    const double w = twoPi * f / sampleRate;
    // The square root of the amplitude gain, hence 40 and not 20: both filter forms apply A twice
    // to reach the full gain.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double cw = std::cos (w);
    const double sw = std::sin (w);

    double b0, b1, b2, a0, a1, a2;

    if (kind == HeatToneKind::peak)
    {
        const double alpha = sw / (2.0 * std::max (q, 0.1));
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * cw;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * cw;
        a2 = 1.0 - alpha / A;
    }
    else
    {
        // The shelf term at slope 1. q plays no part in it and counts for peaks only.
        const double beta = std::sqrt (2.0) * std::sqrt (A) * sw;
        b0 = A * ((A + 1.0) + (A - 1.0) * cw + beta);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
        b2 = A * ((A + 1.0) + (A - 1.0) * cw - beta);
        a0 = (A + 1.0) - (A - 1.0) * cw + beta;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
        a2 = (A + 1.0) - (A - 1.0) * cw - beta;
    }

    // Dividing by a0 here lets toneTick() leave it out on every sample.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

//==============================================================================
void HeatStage::prepare (double newSampleRate)
{
    // A zero, negative or non-finite rate falls back to 48 kHz, since the coefficients all divide
    // by it.
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;

    cAirSplit = onePoleCoefficient (3500.0, sampleRate);
    cTransformerSplit = onePoleCoefficient (200.0, sampleRate);
    cDriveSplit = onePoleCoefficient (300.0, sampleRate);
    cDriveMidHigh = onePoleCoefficient (1500.0, sampleRate);
    cDriveMidLow = onePoleCoefficient (350.0, sampleRate);
    cDrivePost = onePoleCoefficient (4000.0, sampleRate);
    cSlow = onePoleCoefficient (5.0, sampleRate);
    cFastDc = onePoleCoefficient (120.0, sampleRate);
    cEnvelope = onePoleCoefficient (40.0, sampleRate);
    cGain = onePoleCoefficient (16.0, sampleRate);

    const int glideSamples = (int) std::floor (driveGlideSeconds * sampleRate);
    driveSmoother.reset (glideSamples);
    mixSmoother.reset (glideSamples);

    fastDcSamples = (int) (fastDcSeconds * sampleRate);

    // Must come after fastDcSamples is set, because reset() loads the countdown from it.
    reset();
}

void HeatStage::clearFilterStates() noexcept
{
    for (auto& ch : channels)
    {
        // gainSplit survives a mode change because it follows the signal at 5 Hz, with a time
        // constant of about 32 ms. Zeroing it would make the split wrong until it caught up.
        const float gainSplit = ch.gainSplit;
        ch = Channel {};
        ch.gainSplit = gainSplit;
    }
}

void HeatStage::reset() noexcept
{
    for (auto& ch : channels)
        ch = Channel {};

    tone1 = {};
    tone2 = {};
    toneCountdown = 0;
    // A negative value never matches a square-root drive, so the next check is bound to design the
    // filters.
    lastToneDrive = -1.0f;

    envelope = 0.0f;
    smoothedEnvelope = 0.0f;
    heldLevel = 0.0f;
    gainTarget = 1.0f;
    smoothedGain = 1.0f;

    fastDcCountdown = fastDcSamples;

    // Drive starts from zero and mix from fully wet, and process() glides both to the requested
    // values.
    driveSmoother.setCurrentAndTargetValue (0.0f);
    mixSmoother.setCurrentAndTargetValue (1.0f);
}

// Gains scale with j, so at j = 0 the filters are the identity. A drive of 0.25 gives j = 0.5, and
// Tape then gets +1.1 dB at 60 Hz and a -2 dB shelf. Only coefficients change here, and the filter
// memory in the channels carries on.
void HeatStage::designToneFilters (int mode, double j) noexcept
{
    using K = HeatToneKind;
    const double sr = sampleRate;

    switch (mode)
    {
        case heatMode::tape:
            tone1 = designHeatTone (K::peak, 60.0, 2.2 * j, 2.0, sr);
            tone2 = designHeatTone (K::highShelf, 9000.0, -4.0 * j, 1.0, sr);
            break;

        case heatMode::tube:
            tone1 = {};
            tone2 = designHeatTone (K::highShelf, 11000.0, -2.0 * j, 1.0, sr);
            break;

        case heatMode::fuzz:
            tone1 = designHeatTone (K::peak, 120.0, -3.0 * j, 0.7, sr);
            tone2 = designHeatTone (K::peak, 1200.0, 2.0 * j, 0.8, sr);
            break;

        case heatMode::console:
            tone1 = {};
            tone2 = designHeatTone (K::highShelf, 14000.0, -0.8 * j, 1.0, sr);
            break;

        case heatMode::transformer:
            tone1 = designHeatTone (K::peak, 80.0, 1.6 * j, 1.0, sr);
            tone2 = designHeatTone (K::highShelf, 10000.0, -2.5 * j, 1.0, sr);
            break;

        default:
            tone1 = {};
            tone2 = {};
            break;
    }
}

void HeatStage::process (juce::AudioBuffer<float>& block, const HeatParams& params) noexcept
{
    const int numSamples = block.getNumSamples();
    const int numChannels = std::min (block.getNumChannels(), maxChannels);

    if (numSamples <= 0 || numChannels <= 0)
        return;

    block.setNotClear();

    // Non-finite values are replaced first, since std::clamp lets a NaN through.
    driveSmoother.setTargetValue (std::clamp (finiteOr (params.drive, 0.0f), 0.0f, 1.0f));
    mixSmoother.setTargetValue (std::clamp (finiteOr (params.mix, 1.0f), 0.0f, 1.0f));

    const int mode = std::clamp (params.mode, 0, heatMode::count - 1);

    // The filter memory belongs to the old mode's signal path and is dropped. The detector and
    // gain state stay, so level and gain continue smoothly into the new mode.
    if (mode != lastMode)
    {
        clearFilterStates();
        fastDcCountdown = fastDcSamples;
        lastToneDrive = -1.0f;
        toneCountdown = 0;
        lastMode = mode;
    }

    const auto& mc = modeConstants[mode];
    const float attack = detectorCoefficient (mc.attackMs, sampleRate);
    const float release = detectorCoefficient (mc.releaseMs, sampleRate);
    const bool compressing = mc.ratio > 1.0f;
    const float gainSlope = 1.0f - 1.0f / mc.ratio;
    // Tape gives 18 dB here with a slope of 0.444. At full drive a quiet input is lifted by 8 dB,
    // one at -6 dB is left alone, and one at 0 dB is cut by about 2.7 dB.
    const float quietLiftDb = std::max (-6.0f - mc.thresholdDb, 0.0f);

    float* data[maxChannels] = { block.getWritePointer (0), numChannels > 1 ? block.getWritePointer (1) : nullptr };

    for (int i = 0; i < numSamples; ++i)
    {
        // Both glides advance once per frame, not per channel, so the channels share the same
        // values.
        const float d = driveSmoother.getNextValue();
        const float w = mixSmoother.getNextValue();

        // Stereo-linked detector, so both channels are driven alike and the image stays put.
        float p = std::abs (data[0][i]);

        if (numChannels > 1)
            p = std::max (p, std::abs (data[1][i]));

        envelope = p + (p > envelope ? attack : release) * (envelope - p);
        onePole (smoothedEnvelope, envelope, cEnvelope);

        const float levelDb = smoothedEnvelope > 0.0f ? std::max (20.0f * std::log10 (smoothedEnvelope), floorDb) : floorDb;
        // Maps -30 dB to 0 and -6 dB to 1.
        const float level = std::clamp ((levelDb + 30.0f) / 24.0f, 0.0f, 1.0f);

        if (std::abs (level - heldLevel) > heldLevelStep)
            heldLevel = level;

        // Quiet input gets less drive: Fuzz, with a depth of 0.6, keeps 40 percent of its drive at
        // level 0 and all of it at level 1.
        const float effectiveDrive = std::max (d * (1.0f - mc.depth * (1.0f - heldLevel)), 0.0f);

        float g = 1.0f;

        if (compressing && d > silentDrive)
        {
            const float gainDb = d * gainSlope * (quietLiftDb - std::max (levelDb - mc.thresholdDb, 0.0f));
            g = gainDb > floorDb ? std::pow (10.0f, gainDb / 20.0f) : 0.0f;
        }

        gainTarget = g;
        // Also runs in modes that do not compress, so a gain left over from Tape or Transformer
        // glides back to 1.
        onePole (smoothedGain, gainTarget, cGain);

        const HeatShaper shaper = HeatShaper::forMode (mode, effectiveDrive);

        float dcCoefficient = cSlow;

        // After a reset or mode change the DC blocker runs at 120 Hz for 40 ms to settle quickly
        // on the new curve's offset, then drops to 5 Hz to spare the low end.
        if (fastDcCountdown > 0)
        {
            dcCoefficient = cFastDc;
            --fastDcCountdown;
        }

        const float j = d > silentDrive ? std::sqrt (d) : 0.0f;

        // Redesigning filters is costly, so the drive is compared once per 32 frames. A countdown
        // of zero makes the check happen on the very next frame.
        if (--toneCountdown < 1)
        {
            toneCountdown = toneCheckInterval;

            if (std::abs (j - lastToneDrive) > 0.00001f)
            {
                designToneFilters (mode, (double) j);
                lastToneDrive = j;
            }
        }

        for (int c = 0; c < numChannels; ++c)
        {
            auto& st = channels[c];
            const float x = data[c][i];
            float y;

            // Stores its input for the next step, so it must run exactly once per channel and
            // frame.
            const auto saturate = [&] (float u)
            {
                const float s = shaper.shapeAntialiased (u, st.previousInput, effectiveDrive);
                st.previousInput = u;
                return s;
            };

            switch (mode)
            {
                case heatMode::air:
                {
                    onePole (st.lp3500, x, cAirSplit);
                    const float h = x - st.lp3500;
                    // Adds just the difference that shaping makes to the band above 3.5 kHz,
                    // scaled from 0.2 to 0.7 by the drive. The rest of x passes as it is.
                    y = x + (0.5f * effectiveDrive + 0.2f) * (saturate (h) - h);
                    break;
                }

                case heatMode::drive:
                {
                    onePole (st.lp300, x, cDriveSplit);
                    const float l = st.lp300;
                    const float h = x - l;
                    onePole (st.lp1500, h, cDriveMidHigh);
                    onePole (st.lp350, h, cDriveMidLow);
                    // Lows under 300 Hz skip the curve. The band between 350 Hz and 1.5 kHz is
                    // pushed into it harder as the drive rises, and the result is softened by a 4
                    // kHz low-pass, fully at drive 1.
                    const float s = saturate (h + (st.lp1500 - st.lp350) * 1.6f * effectiveDrive);
                    onePole (st.lp4000, s, cDrivePost);
                    y = s + effectiveDrive * (st.lp4000 - s) + l;
                    break;
                }

                case heatMode::transformer:
                {
                    onePole (st.lp200, x, cTransformerSplit);
                    // Shapes only the part below 200 Hz and adds the untouched remainder back.
                    y = x - st.lp200 + saturate (st.lp200);
                    break;
                }

                default:
                    y = saturate (x);
                    break;
            }

            // Only the added distortion loses its DC, so the dry signal's own low end stays whole.
            if (d <= silentDrive)
            {
                st.dcState = 0.0f;
            }
            else
            {
                const float e = y - x;
                onePole (st.dcState, e, dcCoefficient);
                y = x + e - st.dcState;
            }

            // Just above the threshold j is about 0.01, where Tape's shelf is only -0.04 dB, so
            // switching the filters in or out makes hardly any step.
            if (j > 0.0f)
            {
                const float first = (float) toneTick (tone1, (double) y, st.tone1z1, st.tone1z2);
                y = (float) toneTick (tone2, (double) first, st.tone2z1, st.tone2z2);
            }

            // The gain acts on what lies above the 5 Hz split, so its movement does not shift slow
            // offsets. Modes that never compressed hold exactly 1 and skip this.
            if (smoothedGain != 1.0f)
            {
                onePole (st.gainSplit, y, cSlow);
                y = st.gainSplit + smoothedGain * (y - st.gainSplit);
            }

            // x was read before this write, so a mix of 0 returns the input exactly.
            data[c][i] = x + w * (y - x);
        }
    }
}
} // namespace hoven
