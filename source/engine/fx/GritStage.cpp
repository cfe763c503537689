/*
 * Distorts a stereo block by wave folding, bit reduction and sample-rate reduction at twice the
 * sample rate. For each input sample, process smooths the controls, interpolates a level
 * correction for the folder, splits each channel into two sub-samples, runs both through
 * processCore and joins them again. The filters, hold values, smoothers and random seed persist
 * between blocks, and reset clears them when the stage comes back on. Call prepare first, because
 * it fills the correction table and the smoothing coefficients.
 */
#include "GritStage.h"

#include "model/ParamIds.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
    constexpr double pi = 3.141592653589793;
    constexpr double halfbandTransition = 0.05;
    constexpr int foldTableSamples = 512;
    // Equals 0.5 / sqrt(2), the level that the correction table brings the folded sine back to.
    constexpr double sineRms = 0.35355339059327373; // a sine of amplitude 0.5
    constexpr double foldDcHz = 8.0;
    constexpr double controlGlideSeconds = 0.01;
    constexpr double switchFadeSeconds = 0.003;
    constexpr double foldInputLimit = 10000.0;
    constexpr std::uint32_t ditherSeed = 27159;

    constexpr float minBits = 2.0f, maxBits = 16.0f;
    constexpr float minRateHz = 200.0f, maxRateHz = 192000.0f;

    float finiteOr (float value, float fallback) noexcept
    {
        return std::isfinite (value) ? value : fallback;
    }

    /** Tangent-form one-pole low-pass step; returns the low output. */
    inline float tptLowPass (float x, float& state, float g) noexcept
    {
        // Here g is the already divided coefficient, t / (t + 1) for a tangent t. With t = 1, g is
        // 0.5: from state 0 an input of 1 returns 0.5 and leaves the state at 1.
        const float v = g * (x - state);
        const float low = state + v;
        state = low + v;
        return low;
    }

    const GritStage::FoldTable& foldNormTable()
    {
        // Built once, on the first call, with 49 * 9 * 512 fold evaluations; later calls return
        // the same table.
        static const GritStage::FoldTable table = []
        {
            GritStage::FoldTable t {};

            for (int i = 0; i < GritStage::foldRows; ++i)
            {
                const double gain = std::pow (2.0, i / 12.0);

                for (int j = 0; j < GritStage::foldColumns; ++j)
                {
                    const double s = j / 8.0;
                    double sum = 0.0;

                    for (int n = 0; n < foldTableSamples; ++n)
                    {
                        // Measures the folder's output over one full sine cycle at this gain and
                        // shape. In row 0 at shape 1 the sine peaks at 0.5, where the triangle is
                        // still a straight line, so the entry comes out as 1.
                        const double y = GritStage::fold (0.5 * gain * std::sin (2.0 * pi * (n + 0.5) / foldTableSamples), s);
                        sum += y * y;
                    }

                    const double meanSquare = sum / foldTableSamples;
                    // The lower bound on the mean square keeps the division finite.
                    t[(size_t) i][(size_t) j] = (float) (sineRms / std::sqrt (std::max (meanSquare, 1e-9)));
                }
            }

            return t;
        }();

        return table;
    }
} // namespace

//==============================================================================
GritParams GritParams::fromValues (const float* values) noexcept
{
    const auto on = [values] (int index) { return values[index] > 0.5f; };

    // Ranges are not enforced here; process replaces non-finite values and clamps the continuous
    // controls.
    GritParams p;
    p.on = on (pid::fxGritOn);
    p.foldOn = on (pid::fxGritFoldOn);
    p.drive = values[pid::fxGritDrive] * 0.01f;
    p.shape = values[pid::fxGritShape] * 0.01f;
    p.crushOn = on (pid::fxGritCrushOn);
    p.bits = values[pid::fxGritBits];
    p.dither = on (pid::fxGritDither);
    p.sideOnly = on (pid::fxGritSide);
    p.rateOn = on (pid::fxGritRateOn);
    p.rateHz = values[pid::fxGritRate];
    p.smooth = on (pid::fxGritSmooth);
    p.mix = values[pid::fxGritMix] * 0.01f;
    return p;
}

//==============================================================================
PolyphaseHalfband::PolyphaseHalfband() noexcept
    : coefficients (design (halfbandTransition))
{
}

std::array<float, PolyphaseHalfband::numCoefficients> PolyphaseHalfband::design (double transition) noexcept
{
    // Elliptic half-band through the nome: order 2 * 8 + 1 = 17.
    constexpr int order = 2 * numCoefficients + 1;

    // Maps the transition width to the elliptic modulus k; a width of 0.05 gives tan(0.225 pi),
    // about 0.854, and k of about 0.73.
    const double tk = std::tan ((1.0 - 2.0 * transition) * pi / 4.0);
    const double k = tk * tk;
    const double r = std::pow (1.0 - k * k, 0.25);
    const double e = (1.0 - r) / (2.0 * (1.0 + r));
    // Truncated series for the nome q. It converges quickly here, as e is only about 0.047 for the
    // width in use.
    const double q = e + 2.0 * std::pow (e, 5.0) + 15.0 * std::pow (e, 9.0) + 150.0 * std::pow (e, 13.0);

    std::array<float, numCoefficients> c {};

    for (int i = 1; i <= numCoefficients; ++i)
    {
        double num = 0.0;

        for (int j = 0; j < 30; ++j)
            num += (j % 2 == 0 ? 1.0 : -1.0) * std::pow (q, (double) (j * (j + 1))) * std::sin ((2 * j + 1) * i * pi / order);

        // Starting at 0.5 takes the common factor of 2 out of both theta series, so num / den
        // needs no extra scaling.
        double den = 0.5;

        for (int j = 1; j < 30; ++j)
            den += (j % 2 == 0 ? 1.0 : -1.0) * std::pow (q, (double) (j * j)) * std::cos (2 * j * i * pi / order);

        const double w = std::pow (q, 0.25) * num / den;
        const double w2 = w * w;
        const double x = std::sqrt ((1.0 - w2 / k) * (1.0 - w2 * k)) / (1.0 + w2);
        c[(size_t) (i - 1)] = (float) ((1.0 - x) / (1.0 + x));
    }

    return c;
}

void PolyphaseHalfband::clear() noexcept
{
    // Clears signal memory only; the coefficients depend on the design alone and stay valid.
    for (int s = 0; s < sectionsPerChain; ++s)
    {
        upEven[s] = {};
        upOdd[s] = {};
        downEven[s] = {};
        downOdd[s] = {};
    }

    delayedSecond = 0.0f;
}

void PolyphaseHalfband::upsample (float x, float& first, float& second) noexcept
{
    // Both chains get the same input and differ only in their coefficients, the even-numbered ones
    // for the first sub-sample and the odd-numbered ones for the second. Each allpass has unit
    // gain, so a constant 1 settles to 1 in both outputs.
    float a = x, b = x;

    for (int s = 0; s < sectionsPerChain; ++s)
    {
        a = upEven[s].process (a, coefficients[(size_t) (2 * s)]);
        b = upOdd[s].process (b, coefficients[(size_t) (2 * s + 1)]);
    }

    first = a;
    second = b;
}

float PolyphaseHalfband::decimate (float first, float second) noexcept
{
    // The odd chain works on the second sub-sample of the previous call, which supplies the one
    // sub-sample offset between the two branches. It has to be read before it is overwritten
    // below.
    float a = first, b = delayedSecond;

    for (int s = 0; s < sectionsPerChain; ++s)
    {
        a = downEven[s].process (a, coefficients[(size_t) (2 * s)]);
        b = downOdd[s].process (b, coefficients[(size_t) (2 * s + 1)]);
    }

    delayedSecond = second;
    return 0.5f * (a + b);
}

//==============================================================================
double GritStage::fold (double u, double shape) noexcept
{
    // Wraps u + 1 into 0..4, the period of the fold. For u = 1.5, r is 2.5 and the triangle gives
    // 0.5: the wave has turned back after its peak at 1.
    const double r = u + 1.0 - 4.0 * std::floor ((u + 1.0) / 4.0);
    const double triangle = 1.0 - std::abs (r - 2.0);
    // Both curves have slope 1 through zero, so quiet signals pass at the same gain whatever the
    // shape.
    return shape * triangle + (1.0 - shape) * (2.0 / pi) * std::sin (pi * u / 2.0);
}

double GritStage::foldIntegral (double u, double shape) noexcept
{
    const double r = u + 1.0 - 4.0 * std::floor ((u + 1.0) / 4.0);
    // The two parabolas meet at 0.5 both at r = 2 and at the wrap from 4 to 0. A jump there would
    // appear as a spike in the difference quotient of foldChannel.
    const double triangle = r < 2.0 ? 0.5 * (r - 1.0) * (r - 1.0) : 1.0 - 0.5 * (3.0 - r) * (3.0 - r);
    return shape * triangle - (1.0 - shape) * (4.0 / (pi * pi)) * std::cos (pi * u / 2.0);
}

//==============================================================================
void GritStage::prepare (double newSampleRate)
{
    // A zero, negative or non-finite rate falls back to 48000, which keeps the divisions below
    // valid.
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;
    foldNorm = foldNormTable();

    // One-pole coefficients for smoothers stepped once per base-rate sample. At 48000 Hz the glide
    // is 1 - exp(-1/480), about 0.0021, and covers some 63 % of a change in 10 ms.
    const float glide = (float) (1.0 - std::exp (-1.0 / (controlGlideSeconds * sampleRate)));
    const float fade = (float) (1.0 - std::exp (-1.0 / (switchFadeSeconds * sampleRate)));

    for (auto* s : { &driveSmoother, &shapeSmoother, &bitsSmoother, &rateSmoother, &mixSmoother })
        s->coefficient = glide;

    for (auto* s : { &foldSmoother, &crushSmoother, &rateAmountSmoother })
        s->coefficient = fade;

    reset();
}

void GritStage::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        upsamplers[c].clear();
        decimators[c].clear();
        previousFoldInput[c] = 0.0;
        dcState[c] = 0.0f;
        smoothState1[c] = 0.0f;
        smoothState2[c] = 0.0f;
        held[c] = 0.0f;
    }

    // A full phase makes the first sub-sample wrap, so the hold captures live input instead of
    // repeating the zero set above.
    phase = 1.0;

    // The next target is then taken at once, with no glide from a value left over from earlier
    // use.
    for (auto* s : { &driveSmoother, &shapeSmoother, &bitsSmoother, &rateSmoother, &mixSmoother,
                     &foldSmoother, &crushSmoother, &rateAmountSmoother })
        s->initialised = false;

    seed = ditherSeed;
}

float GritStage::nextRandom() noexcept
{
    seed = seed * 1664525u + 1013904223u;
    // The seed wraps modulo 2^32. Its top 24 bits fit a float exactly, so the result lies in 0..1
    // with 1 excluded.
    return (float) (seed >> 8) * (1.0f / 16777216.0f);
}

float GritStage::quantise (float x, float step, bool dither) noexcept
{
    if (dither)
    {
        // Triangular dither of one step peak: the error no longer follows the signal.
        const float first = nextRandom();
        // Drawing in separate statements fixes which number is subtracted; within one expression
        // the order of the calls would be unspecified.
        const float second = nextRandom();
        x += (first - second) * step;
    }

    // With 2 bits the step is 0.5, so 0.3 becomes round(0.6) * 0.5 = 0.5.
    return std::round (x / step) * step;
}

float GritStage::foldChannel (int channel, float x, const GritControls& c) noexcept
{
    double& previous = previousFoldInput[channel];

    if (c.foldAmount <= 0.0f)
    {
        // Keep the previous input current, so the anti-aliased form starts from the right point.
        previous = (double) c.driveGain * (double) x;
        return x;
    }

    // Bounds the argument so the periodic functions keep their precision; at the top gain of 16
    // the limit is met at an input of 625.
    const double u = std::clamp ((double) c.driveGain * (double) x, -foldInputLimit, foldInputLimit);
    const double delta = u - previous;
    // Outputs the mean of the curve between the last two inputs, which softens the corners that
    // would alias. With shape 1, going from 0.5 to 1.5 gives (0.875 - 0.125) / 1 = 0.75. For tiny
    // steps the quotient would lose its digits, so the curve is read at the midpoint.
    const double y = std::abs (delta) > 0.000001 ? (foldIntegral (u, c.shape) - foldIntegral (previous, c.shape)) / delta
                                                 : fold (0.5 * (u + previous), c.shape);
    previous = u;

    float f = (float) y * currentNorm;

    // Folding an asymmetric wave leaves DC; an 8 Hz high-pass takes it out.
    const float g = dcG / (dcG + 1.0f);
    // High-pass made by subtracting the low-pass output from the signal.
    f -= tptLowPass (f, dcState[channel], g);

    return c.foldAmount * f + (1.0f - c.foldAmount) * x;
}

void GritStage::processCore (float& left, float& right, const GritControls& c, bool dither, bool sideOnly, bool smooth) noexcept
{
    // The dry signal is taken after upsampling, so it goes through the same half-band filters as
    // the wet one and stays aligned with it in the mix.
    const float inLeft = left, inRight = right;

    float l = foldChannel (0, left, c);
    float r = foldChannel (1, right, c);

    if (c.crushAmount > 0.0f)
    {
        float lc, rc;

        if (sideOnly)
        {
            // Only the difference between the channels is quantised. Left 0.8 and right 0.2 at
            // step 0.5 give mid 0.5 and side 0.3, rounded to 0.5, hence outputs of 1.0 and 0.0
            // with the sum unchanged.
            const float mid = 0.5f * (l + r);
            const float side = quantise (0.5f * (l - r), c.step, dither);
            lc = mid + side;
            rc = mid - side;
        }
        else
        {
            lc = quantise (l, c.step, dither);
            rc = quantise (r, c.step, dither);
        }

        l = c.crushAmount * lc + (1.0f - c.crushAmount) * l;
        r = c.crushAmount * rc + (1.0f - c.crushAmount) * r;
    }

    if (c.rateAmount > 0.0f)
    {
        // One phase serves both channels, so they are sampled at the same instant. An increment of
        // 0.125 captures every eighth sub-sample.
        phase += (double) c.rateIncrement;

        if (phase >= 1.0)
        {
            // Keeping the fraction lets the hold length vary, so the average rate is right even
            // when the ratio is not whole.
            phase -= std::floor (phase);
            held[0] = l;
            held[1] = r;
        }

        float hl = held[0], hr = held[1];

        if (smooth)
        {
            const float g = c.smoothG / (c.smoothG + 1.0f);
            hl = tptLowPass (tptLowPass (hl, smoothState1[0], g), smoothState2[0], g);
            hr = tptLowPass (tptLowPass (hr, smoothState1[1], g), smoothState2[1], g);
        }

        l = c.rateAmount * hl + (1.0f - c.rateAmount) * l;
        r = c.rateAmount * hr + (1.0f - c.rateAmount) * r;
    }
    else
    {
        // Ready to sample at once when the section comes back.
        held[0] = l;
        held[1] = r;
        phase = 1.0;
    }

    left = (1.0f - c.mix) * inLeft + c.mix * l;
    right = (1.0f - c.mix) * inRight + c.mix * r;
}

void GritStage::process (juce::AudioBuffer<float>& block, const GritParams& params) noexcept
{
    // The block is left untouched here, and clearing active makes the next processed block start
    // from a reset.
    if (! params.on || block.getNumChannels() < 2)
    {
        active = false;
        return;
    }

    if (! active)
    {
        reset();
        active = true;
    }

    const double fs2 = 2.0 * sampleRate;
    // Computed for the doubled rate, because the DC filter steps once per sub-sample; the 0.49
    // limit stays clear of the tangent's pole.
    dcG = (float) std::tan (pi * std::min (std::max (foldDcHz, 1.0), 0.49 * fs2) / fs2);
    // JUCE buffers carry a flag marking them as cleared, which must be down once samples are
    // written through raw pointers.
    block.setNotClear();

    // Non-finite values are replaced before the clamp, since NaN would pass through std::clamp.
    const float driveTarget = std::clamp (finiteOr (params.drive, 0.0f), 0.0f, 1.0f);
    const float shapeTarget = std::clamp (finiteOr (params.shape, 0.0f), 0.0f, 1.0f);
    const float bitsTarget = std::clamp (finiteOr (params.bits, maxBits), minBits, maxBits);
    // Smoothed as a base-2 logarithm, so the glide is even in octaves: halfway from 1000 to 4000
    // Hz is 2000 Hz.
    const float rateTarget = std::log2 (std::clamp (finiteOr (params.rateHz, 48000.0f), minRateHz, maxRateHz));
    const float mixTarget = std::clamp (finiteOr (params.mix, 1.0f), 0.0f, 1.0f);
    const float foldTarget = params.foldOn ? 1.0f : 0.0f;
    const float crushTarget = params.crushOn ? 1.0f : 0.0f;
    const float rateOnTarget = params.rateOn ? 1.0f : 0.0f;

    const float baseRate = (float) sampleRate;
    const float fs2f = (float) fs2;
    const float smoothCeiling = 0.49f * fs2f;

    float* left = block.getWritePointer (0);
    float* right = block.getWritePointer (1);

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        GritControls c;

        const float drive = driveSmoother.next (driveTarget);
        c.shape = shapeSmoother.next (shapeTarget);
        // Drive 0 gives gain 1, 0.5 gives 4 and 1 gives 16.
        c.driveGain = std::exp2 (4.0f * drive);
        c.step = std::exp2 (1.0f - bitsSmoother.next (bitsTarget));

        const float rate = std::exp2 (rateSmoother.next (rateTarget));
        // Close to or above the base rate the increment is 1, so each sub-sample is captured and
        // the hold changes nothing.
        c.rateIncrement = rate >= 0.999f * baseRate ? 1.0f : rate / fs2f;
        c.smoothG = (float) std::tan (pi * (double) std::min (std::max (0.45f * rate, 1.0f), smoothCeiling) / fs2);

        c.mix = mixSmoother.next (mixTarget);
        c.foldAmount = foldSmoother.next (foldTarget);
        c.crushAmount = crushSmoother.next (crushTarget);
        c.rateAmount = rateAmountSmoother.next (rateOnTarget);

        // Matches the table's rows of 2^(i / 12), since 2^(4 * drive) is row 48 * drive. Drive
        // 0.26 lands at 12.48: row 12, fraction 0.48.
        const float rowPosition = 48.0f * drive;
        // Stopping at the last row but one keeps row + 1 valid; drive 1 uses row 47 with fraction
        // 1, which is row 48 exactly.
        const int row = std::clamp ((int) rowPosition, 0, foldRows - 2);
        const float rowFraction = rowPosition - (float) row;
        const float columnPosition = 8.0f * c.shape;
        const int column = std::clamp ((int) columnPosition, 0, foldColumns - 2);
        const float columnFraction = columnPosition - (float) column;

        const auto& lower = foldNorm[(size_t) row];
        const auto& upper = foldNorm[(size_t) row + 1];
        const float lowerNorm = lower[(size_t) column] + columnFraction * (lower[(size_t) column + 1] - lower[(size_t) column]);
        const float upperNorm = upper[(size_t) column] + columnFraction * (upper[(size_t) column + 1] - upper[(size_t) column]);
        // Must be set before processCore, as foldChannel reads it for both channels and both
        // sub-samples.
        currentNorm = lowerNorm + rowFraction * (upperNorm - lowerNorm);

        float l0, l1, r0, r1;
        upsamplers[0].upsample (left[i], l0, l1);
        upsamplers[1].upsample (right[i], r0, r1);

        // The earlier sub-sample pair goes first, because the previous fold input, the phase and
        // the filter states all advance in time order.
        processCore (l0, r0, c, params.dither, params.sideOnly, params.smooth);
        processCore (l1, r1, c, params.dither, params.sideOnly, params.smooth);

        left[i] = decimators[0].decimate (l0, l1);
        right[i] = decimators[1].decimate (r0, r1);
    }
}
} // namespace hoven
