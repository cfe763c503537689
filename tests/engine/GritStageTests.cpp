/*
 * Measures the GRIT stage in isolation by feeding it sines, noise, ramps and silence and comparing
 * the output with closed-form values or with another render. The small builders gritOn, fold,
 * crush and rateReduce switch on one section at a time, and render runs a buffer in place through
 * a newly prepared stage, so its results do not depend on test order. Because even the plain path
 * is oversampled and filtered, many tests use a gritOn render as their reference instead of the
 * raw input. Tone tests go through toneOut, which drops the start-up and keeps one transform
 * length. Tests that need state to survive between renders drive a GritStage directly.
 */
#include "engine/fx/GritStage.h"
#include "engine/AllocationCounter.h"
#include "engine/StageMeasure.h"
#include "model/ParamIds.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <vector>

using namespace hoven;
using namespace hoven::test::measure;

namespace
{
// The default for the helpers below; the bin and hold arithmetic in the rate tests depends on it.
// With 8192 points one bin is 48000 / 8192 = 5.859 Hz.
constexpr double rate = 48000.0;
constexpr int fftSize = 8192;
// Samples dropped from the front of a render before measuring, so that filter start-up and fades
// do not enter the spectrum or the RMS.
constexpr int settle = 4096;

/** GRIT on, every section off, fully wet: the plain oversampled path. */
GritParams gritOn()
{
    GritParams p;
    p.on = true;
    return p;
}

GritParams fold (float drive, float shape)
{
    // Starts from gritOn, so the other sections stay off and a measurement shows the fold alone.
    auto p = gritOn();
    p.foldOn = true;
    p.drive = drive;
    p.shape = shape;
    return p;
}

GritParams crush (float bits, bool dither = false, bool sideOnly = false)
{
    auto p = gritOn();
    p.crushOn = true;
    p.bits = bits;
    p.dither = dither;
    p.sideOnly = sideOnly;
    return p;
}

GritParams rateReduce (float hz, bool smooth = false)
{
    auto p = gritOn();
    p.rateOn = true;
    p.rateHz = hz;
    p.smooth = smooth;
    return p;
}

void render (juce::AudioBuffer<float>& buffer, const std::function<GritParams (int block)>& paramsFor, double sampleRate = rate)
{
    // A new stage for each call means that each render starts from the same filter, fade and
    // dither state. The buffer is overwritten, so callers copy their input first when they need it
    // again.
    GritStage stage;
    stage.prepare (sampleRate);
    // The settings are asked for again at each block, which lets a test change them in mid-sound
    // by block index.
    inBlocks (buffer, [&] (juce::AudioBuffer<float>& block, int index) { stage.process (block, paramsFor (index)); });
}

void render (juce::AudioBuffer<float>& buffer, const GritParams& params, double sampleRate = rate)
{
    render (buffer, [&] (int) { return params; }, sampleRate);
}

/** The left channel's steady-state response to a bin-centred sine. */
std::vector<float> toneOut (const GritParams& params, int bin, double amplitude, double sampleRate = rate)
{
    // Renders 4096 + 8192 samples, so that exactly one transform length is left once the settling
    // part is dropped.
    auto buffer = stereo (sine (binHz (bin, sampleRate, fftSize), amplitude, sampleRate, settle + fftSize));
    render (buffer, params, sampleRate);
    return channel (buffer, 0, settle);
}

// The gain of a zero-order hold at a frequency of x times the hold rate. The limit at zero is
// given directly, since the formula would divide zero by zero there.
double sinc (double x) { return x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x); }

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Exact comparison without tolerance; a NaN in either buffer counts as a difference. The
    // second buffer must have at least the channels and samples of the first.
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;

    return true;
}
} // namespace

//==============================================================================
TEST (GritStage, SwitchedOffOrMonoTheBlockIsUntouched)
{
    // All three sections get harsh settings, so any processing that slipped through would clearly
    // change the samples.
    auto everything = crush (2.0f, true);
    everything.foldOn = everything.rateOn = true;
    everything.drive = 1.0f;
    everything.rateHz = 300.0f;

    auto off = everything;
    off.on = false;

    const auto input = noise (0.9, 4096);
    auto buffer = stereo (input, sine (300.0, 0.5, rate, 4096));
    const auto dry = buffer;
    render (buffer, off);
    EXPECT_TRUE (identical (buffer, dry));

    // Here the stage is switched on with the same harsh settings; the single channel alone must
    // make it leave the block as it is.
    juce::AudioBuffer<float> mono (1, 4096);
    mono.copyFrom (0, 0, input.data(), 4096);
    const auto monoDry = mono;
    render (mono, everything);
    EXPECT_TRUE (identical (mono, monoDry));
}

TEST (GritStage, HalfbandsMatchTheirDesign)
{
    const std::array<float, 8> expected { 0.0358328f, 0.1340901f, 0.2720401f, 0.4243249f,
                                          0.5720572f, 0.7062921f, 0.8271248f, 0.9415031f };
    const PolyphaseHalfband halfband;

    // The tolerance allows for rounding to the seven decimals written above and to single
    // precision.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (halfband.coefficients[i], expected[i], 2e-7) << i;
}

TEST (GritStage, WithEverySectionOffTheOversampledPathIsFlat)
{
    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        // From the bass up to 0.48 of the rate, odd bins so every tone fills the window exactly.
        for (double fraction : { 0.001, 0.02, 0.1, 0.25, 0.4, 0.45, 0.48 })
        {
            // Even bins step down to the odd one below: 0.001 of 8192 gives 8, so bin 7 is used,
            // and 0.48 gives 3932, so bin 3931.
            const int below = (int) (fraction * fftSize);
            const int bin = below % 2 == 1 ? below : below - 1;
            const auto out = toneOut (gritOn(), bin, 0.5, sampleRate);
            const double gain = amplitudeSpectrum (out)[(size_t) bin] / 0.5;
            // 0.02 dB is about 0.2 percent of amplitude, so this catches even slight ripple or
            // droop near the top of the band.
            EXPECT_NEAR (dB (gain), 0.0, 0.02) << fraction << " of " << sampleRate;
        }
    }
}

TEST (GritStage, MixZeroIsExactlyThePlainOversampledPath)
{
    auto everything = crush (3.0f, true, false);
    everything.foldOn = everything.rateOn = everything.smooth = true;
    everything.drive = 0.8f;
    everything.rateHz = 900.0f;
    // The sections stay switched on and only the mix removes them. The unprocessed share must
    // therefore pass through the same oversampling as gritOn, or the two renders could not match
    // sample for sample.
    everything.mix = 0.0f;

    const auto input = stereo (noise (0.7, 4096, 3), sine (440.0, 0.6, rate, 4096));

    auto mixed = input;
    render (mixed, everything);
    auto plain = input;
    render (plain, gritOn());

    EXPECT_TRUE (identical (mixed, plain));
}

//==============================================================================
TEST (GritStage, FoldKeepsTheLevelOfAHalfAmplitudeSineAtEveryDriveAndShape)
{
    // The fold normalisation exists for exactly this: a sine of amplitude 0.5 keeps its RMS.
    const int bin = 23; // about 135 Hz, far above the fold's DC blocker
    // The RMS of a sine is its amplitude over the square root of two, here 0.354.
    const double inputRms = 0.5 / std::sqrt (2.0);

    for (float drive : { 0.0f, 0.3f, 0.55f, 0.8f, 1.0f })
        for (float shape : { 0.0f, 0.4f, 1.0f })
        {
            const auto out = toneOut (fold (drive, shape), bin, 0.5);
            EXPECT_NEAR (dB (rms (out) / inputRms), 0.0, 0.15) << "drive " << drive << " shape " << shape;
        }
}

TEST (GritStage, FoldHasTheSineAndTriangleShapes)
{
    // Harmonic levels against the ideal folds, worked out here from their own closed forms: shape 0 is
    // (2/pi) sin (pi u / 2) and shape 1 the triangle (2/pi) asin (sin (pi u / 2)).
    const int bin = 63; // about 370 Hz
    const int n = fftSize;

    for (float shape : { 0.0f, 1.0f })
        for (float drive : { 0.25f, 0.5f })
        {
            // Drive covers four octaves of gain: 0.25 gives 2, 0.5 gives 4 and 1 gives 16. The
            // ideal fold must use the same law as the stage for the harmonics to line up.
            const double gain = std::pow (2.0, 4.0 * drive);
            std::vector<float> ideal ((size_t) n);

            for (int i = 0; i < n; ++i)
            {
                // With the input amplitude of 0.5 the peak of u is 1 at gain 2, just reaching the
                // crest of the fold, and 2 at gain 4, where the peak has folded all the way back
                // to zero.
                const double u = gain * 0.5 * std::sin (2.0 * pi * bin * i / n);
                const double sineFold = (2.0 / pi) * std::sin (pi * u / 2.0);
                const double triangleFold = (2.0 / pi) * std::asin (std::sin (pi * u / 2.0));
                ideal[(size_t) i] = (float) (shape * triangleFold + (1.0 - shape) * sineFold);
            }

            const auto expected = splitHarmonics (ideal, bin);
            const auto measured = splitHarmonics (toneOut (fold (drive, shape), bin, 0.5), bin);

            for (int h = 2; h <= 9; ++h)
            {
                // Both folds are odd functions, so a sine yields no even harmonics and their ideal
                // level is just rounding residue. Such harmonics only have to stay low, because
                // matching a residue within 0.3 dB would mean nothing.
                if (expected.harmonicDb (h) < -50.0)
                    EXPECT_LT (measured.harmonicDb (h), -45.0) << "harmonic " << h << " shape " << shape << " drive " << drive;
                else
                    EXPECT_NEAR (measured.harmonicDb (h), expected.harmonicDb (h), 0.3)
                        << "harmonic " << h << " shape " << shape << " drive " << drive;
            }
        }
}

TEST (GritStage, OversampledAntialiasedFoldAliasesFarLessThanThePlainOne)
{
    const int bin = 853; // about 5 kHz, folded hard: harmonics far past Nyquist
    const double hz = binHz (bin, rate, fftSize);

    for (float shape : { 0.0f, 1.0f })
    {
        const auto measured = splitHarmonics (toneOut (fold (1.0f, shape), bin, 0.5), bin);

        // No settling part is needed here, since the fold is applied to each sample on its own.
        const auto input = sine (hz, 0.5, rate, fftSize);
        std::vector<float> plain (input.size());

        // 16 is the gain of full drive, 2 to the power of 4, so both versions fold equally hard.
        // This one runs at the plain sample rate, where harmonics above 24 kHz mirror back into
        // the band.
        for (size_t i = 0; i < input.size(); ++i)
            plain[i] = (float) GritStage::fold (16.0 * input[i], shape);

        const auto naive = splitHarmonics (plain, bin);

        // Only an improvement of 10 dB is required, not an absolute level, so the check does not
        // depend on how much the naive fold aliases.
        EXPECT_LT (measured.otherDb(), naive.otherDb() - 10.0) << "shape " << shape;
    }
}

//==============================================================================
TEST (GritStage, CrushQuantisesInStepsOfTwoToTheOneMinusBits)
{
    for (float bits : { 2.0f, 4.0f, 6.5f, 8.0f, 12.0f })
    {
        // Fractional bits work as well: 2 bits give a step of 0.5, 6.5 bits about 0.022 and 8 bits
        // 0.0078.
        const double step = std::pow (2.0, 1.0 - bits);
        // Limits fine steps to about 60 levels, which leaves some 800 samples for each. Coarse
        // steps are limited by 0.9 instead: at 2 bits the ramp runs from -1.677 to 1.923 steps,
        // which rounds to the five levels from -2 to 2.
        const double range = std::min (0.9, 30.0 * step);
        const int n = 48000;

        // A slow ramp: every level is held long enough for the halfbands to settle on it.
        std::vector<float> ramp ((size_t) n);

        for (int i = 0; i < n; ++i)
            ramp[(size_t) i] = (float) (-range + 2.0 * range * i / (n - 1) + 0.123 * step);

        auto buffer = stereo (ramp);
        render (buffer, crush (bits));
        const auto out = channel (buffer, 0);

        std::vector<double> levels;

        // Starts at 16 because each sample is compared with the 16 before it; only a flat stretch
        // counts as a level, so ringing at the transitions is skipped.
        for (int i = 16; i < n; ++i)
        {
            bool settled = true;

            for (int k = 1; k <= 16 && settled; ++k)
                settled = std::abs (out[(size_t) i] - out[(size_t) (i - k)]) < step * 1e-4;

            // A plateau passes the test at many samples, but is recorded once: a new entry must
            // lie more than half a step from the last one.
            if (settled && (levels.empty() || std::abs (out[(size_t) i] - levels.back()) > 0.5 * step))
                levels.push_back (out[(size_t) i]);
        }

        // Without this the two loops below could pass on an empty or nearly empty list.
        ASSERT_GT (levels.size(), 4u) << bits;

        // A spacing of exactly one step also proves that the ramp skipped no level.
        for (size_t k = 1; k < levels.size(); ++k)
            EXPECT_NEAR ((levels[k] - levels[k - 1]) / step, 1.0, 0.002) << "bits " << bits << " level " << k;

        // Levels sit on whole multiples of the step, so zero is itself a level. The silence test
        // below depends on that.
        for (double level : levels)
            EXPECT_NEAR (level / step, std::round (level / step), 0.002) << "bits " << bits;
    }
}

TEST (GritStage, WithoutDitherSilenceStaysSilentAndASubStepToneVanishes)
{
    const float bits = 8.0f;
    const double step = std::pow (2.0, 1.0 - bits);

    auto silence = stereo (std::vector<float> (8192, 0.0f));
    render (silence, crush (bits));
    EXPECT_EQ (silence.getMagnitude (0, 8192), 0.0f);

    // A peak of 0.4 steps stays under the half step at which rounding would leave zero, so the
    // output must be exactly zero and not merely quiet.
    auto quietTone = stereo (sine (1000.0, 0.4 * step, rate, 8192));
    render (quietTone, crush (bits));
    EXPECT_EQ (quietTone.getMagnitude (0, 8192), 0.0f);
}

TEST (GritStage, DitherAddsTriangularNoiseAndKeepsASubStepToneAudible)
{
    for (float bits : { 6.0f, 10.0f })
    {
        const double step = std::pow (2.0, 1.0 - bits);

        // Triangular dither of +-1 step plus rounding: an error of step / 2 RMS at the doubled rate,
        // half of whose power the decimator keeps.
        auto silence = stereo (std::vector<float> (settle + fftSize, 0.0f));
        render (silence, crush (bits, true));
        const double noiseRms = rms (channel (silence, 0, settle));
        // In squared steps, triangular dither has a variance of 1/6 and rounding adds 1/12,
        // together 1/4, hence 0.5 steps RMS. Keeping half the power divides that by the square
        // root of two, giving 0.354 steps.
        EXPECT_NEAR (noiseRms / step, 0.5 / std::sqrt (2.0), 0.02) << bits;

        const int bin = 171;
        // The same 0.4 step tone that vanishes without dither must now come back at its own level,
        // within 10 percent.
        const auto out = toneOut (crush (bits, true), bin, 0.4 * step);
        EXPECT_NEAR (amplitudeSpectrum (out)[(size_t) bin] / (0.4 * step), 1.0, 0.1) << bits;
    }
}

TEST (GritStage, DitherRepeatsFromItsSeedAfterEveryReset)
{
    const auto input = stereo (sine (330.0, 0.3, rate, 4096));

    auto first = input;
    render (first, crush (5.0f, true));

    // One stage: a render, an off block (the stage resets itself when it comes back), the same render.
    GritStage stage;
    stage.prepare (rate);
    // Different audio of a different length moves the dither sequence and the filters away from
    // their starting state, so a missing reset would show in the second render.
    auto scratch = stereo (noise (0.5, 2048));
    inBlocks (scratch, [&] (juce::AudioBuffer<float>& block, int) { stage.process (block, crush (5.0f, true)); });

    auto offBlock = stereo (std::vector<float> (32, 0.1f));
    auto off = crush (5.0f, true);
    off.on = false;
    // This single off block is what triggers the reset. Without it the second render would carry
    // on from where the scratch render stopped.
    stage.process (offBlock, off);

    auto second = input;
    inBlocks (second, [&] (juce::AudioBuffer<float>& block, int) { stage.process (block, crush (5.0f, true)); });

    EXPECT_TRUE (identical (first, second));
}

TEST (GritStage, SideOnlyCrushLeavesTheMidUntouched)
{
    const int n = 8192;
    const auto left = sine (300.0, 0.6, rate, n);
    // A different frequency and level on the right gives the signal both a mid and a side to
    // measure.
    const auto right = sine (470.0, 0.5, rate, n, 1.0);

    for (bool dither : { false, true })
    {
        auto crushed = stereo (left, right);
        render (crushed, crush (3.0f, dither, true));
        auto plain = stereo (left, right);
        render (plain, gritOn());

        double midError = 0.0, sideError = 0.0;

        for (int i = 0; i < n; ++i)
        {
            // Mid and side are taken as plain sum and difference without halving, so the limits
            // below apply to twice the usual scale.
            const double midC = crushed.getSample (0, i) + crushed.getSample (1, i);
            const double midP = plain.getSample (0, i) + plain.getSample (1, i);
            const double sideC = crushed.getSample (0, i) - crushed.getSample (1, i);
            const double sideP = plain.getSample (0, i) - plain.getSample (1, i);
            midError = std::max (midError, std::abs (midC - midP));
            sideError = std::max (sideError, std::abs (sideC - sideP));
        }

        // The mid is allowed a tiny rounding error, because left and right have to be rebuilt from
        // mid and side; exact equality would be too strict.
        EXPECT_LT (midError, 1e-5) << dither;
        EXPECT_GT (sideError, 0.05) << dither; // a 3-bit step is 0.25
    }

    // A mono signal has no side, so without dither nothing changes at all; with dither the side turns to noise.
    auto mono = stereo (left);
    render (mono, crush (3.0f, false, true));
    auto plainMono = stereo (left);
    render (plainMono, gritOn());
    EXPECT_TRUE (identical (mono, plainMono));

    auto ditheredMono = stereo (left);
    render (ditheredMono, crush (3.0f, true, true));
    double side = 0.0;

    for (int i = 0; i < n; ++i)
        side = std::max (side, (double) std::abs (ditheredMono.getSample (0, i) - ditheredMono.getSample (1, i)));

    // Left and right went in equal, so any difference between them comes from the dithered side.
    EXPECT_GT (side, 0.1);
}

//==============================================================================
TEST (GritStage, RateReductionHoldsSamplesAndMirrorsTheToneAroundTheRate)
{
    // 6 kHz at 48 kHz holds every 16 doubled-rate samples exactly: bin 1024 of the transform.
    const int rateBin = 1024;
    // Bin 1024 is 6000 Hz, and 96000 / 6000 = 16 whole samples for each hold. A hold length that
    // is not whole would jitter and spread energy outside the expected bins.
    const float hz = (float) binHz (rateBin, rate, fftSize);

    // A zero-order hold puts images at R -+ f whose levels fall as f / (R -+ f) against the tone.
    const int toneBin = 171;
    const auto a = amplitudeSpectrum (toneOut (rateReduce (hz), toneBin, 0.5));
    // The sine terms of the hold response are equal at f and R - f, so only the ratio of
    // frequencies remains: 171 / 853 is about -14.0 dB, and the upper image at 171 / 1195 about
    // -16.9 dB.
    EXPECT_NEAR (dB (a[(size_t) (rateBin - toneBin)] / a[(size_t) toneBin]), dB (171.0 / 853.0), 0.3);
    EXPECT_NEAR (dB (a[(size_t) (rateBin + toneBin)] / a[(size_t) toneBin]), dB (171.0 / 1195.0), 0.3);
    // The tone itself droops slightly under the hold: sinc (0.167) is 0.955, or -0.4 dB.
    EXPECT_NEAR (dB (a[(size_t) toneBin] / 0.5), dB (sinc (171.0 / 1024.0)), 0.1);

    // Above half the hold rate a tone comes back mirrored, and louder than itself.
    const int highBin = 683, aliasBin = rateBin - highBin;
    const auto b = amplitudeSpectrum (toneOut (rateReduce (hz), highBin, 0.5));
    // The tone at 4002 Hz lies above half of 6000 Hz and mirrors to bin 341, about 1998 Hz. The
    // alias comes out at sinc (0.333) = 0.827 of the input and the tone at sinc (0.667) = 0.413,
    // so the alias is twice as loud.
    EXPECT_NEAR (dB (b[(size_t) aliasBin] / 0.5), dB (sinc ((double) aliasBin / rateBin)), 0.2);
    EXPECT_NEAR (dB (b[(size_t) highBin] / 0.5), dB (sinc ((double) highBin / rateBin)), 0.2);
}

TEST (GritStage, SmoothingTakesTheEdgeOffTheHeldSteps)
{
    const int rateBin = 1024, toneBin = 171, imageBin = rateBin - toneBin;
    const float hz = (float) binHz (rateBin, rate, fftSize);

    const auto hard = amplitudeSpectrum (toneOut (rateReduce (hz, false), toneBin, 0.5));
    const auto smooth = amplitudeSpectrum (toneOut (rateReduce (hz, true), toneBin, 0.5));

    // Smoothing must lower the image at bin 853 by more than 8 dB while costing the tone less than
    // 2 dB, so simply turning everything down would not pass.
    EXPECT_LT (dB (smooth[(size_t) imageBin] / hard[(size_t) imageBin]), -8.0);
    EXPECT_GT (dB (smooth[(size_t) toneBin] / hard[(size_t) toneBin]), -2.0);
}

TEST (GritStage, RateAtTheSampleRateChangesNothing)
{
    const auto input = stereo (noise (0.8, 4096, 9), sine (2000.0, 0.5, rate, 4096));

    auto plain = input;
    render (plain, gritOn());

    // 72 kHz lies below the doubled rate of 96 kHz, yet it must not cause holding either: from the
    // sample rate upwards the output equals the plain path exactly.
    for (float hz : { (float) rate, 1.5f * (float) rate, 192000.0f })
    {
        auto held = input;
        render (held, rateReduce (hz));
        EXPECT_TRUE (identical (held, plain)) << hz;
    }
}

//==============================================================================
namespace
{
/** How far a render has gone from "from" towards "to", projected over a window. */
double progress (const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& from, const juce::AudioBuffer<float>& to,
                 int start, int length)
{
    // Projects the change so far onto the full change: 0 means still at "from", 1 means arrived at
    // "to", and a quarter of the way gives 0.25. The two references must differ somewhere in the
    // window, or the division is zero by zero.
    double along = 0.0, total = 0.0;

    for (int i = start; i < start + length; ++i)
    {
        const double d = to.getSample (0, i) - from.getSample (0, i);
        along += (x.getSample (0, i) - from.getSample (0, i)) * d;
        total += d * d;
    }

    return along / total;
}
} // namespace

TEST (GritStage, SectionsFadeOverThreeMillisecondsAndControlsGlideOverTen)
{
    // Must leave room for the last window below, which ends 80 ms or 3840 samples after the
    // change.
    const int n = 9600;
    const int changeBlock = 60;
    const int change = changeBlock * chainBlock;
    const auto input = stereo (sine (523.0, 0.6, rate, n));

    auto plain = input;
    render (plain, gritOn());
    auto crushed = input;
    render (crushed, crush (2.0f));

    // Crush switched on mid-sound: a 3 ms fade, never a jump.
    auto crushOff = crush (2.0f);
    // The bit depth stays the same on both sides of the change, so the fade of the switch is
    // measured alone.
    crushOff.crushOn = false;
    auto switched = input;
    render (switched, [&] (int block) { return block < changeBlock ? crushOff : crush (2.0f); });

    const int ms = (int) (0.001 * rate);
    // A quarter of a millisecond is 12 samples; straight after the switch less than 15 percent of
    // the crushed sound may be present.
    EXPECT_LT (progress (switched, plain, crushed, change, ms / 4), 0.15);
    // The window is centred on 3 ms, samples 138 to 150 after the change. The fade is exponential
    // with 3 ms as its time constant, so 63 percent should be reached there.
    EXPECT_NEAR (progress (switched, plain, crushed, change + 3 * ms - ms / 8, ms / 4), 1.0 - std::exp (-1.0), 0.08);
    EXPECT_GT (progress (switched, plain, crushed, change + 20 * ms, 10 * ms), 0.995);

    // Mix from full to none mid-sound: a 10 ms glide.
    auto mixed = input;
    render (mixed, [&] (int block)
            {
                auto p = crush (2.0f);
                p.mix = block < changeBlock ? 1.0f : 0.0f;
                return p;
            });

    EXPECT_GT (progress (mixed, plain, crushed, change, ms / 4), 0.95);
    // The glide runs the other way, from crushed to plain, so after one time constant of 10 ms 37
    // percent is left. At 70 ms it would be e to the -7, about 0.1 percent.
    EXPECT_NEAR (progress (mixed, plain, crushed, change + 10 * ms - ms / 8, ms / 4), std::exp (-1.0), 0.05);
    EXPECT_LT (progress (mixed, plain, crushed, change + 70 * ms, 10 * ms), 0.005);

    // After a reset the first settings apply at once.
    EXPECT_GT (progress (crushed, plain, crushed, 0, ms / 4), 0.999);
}

//==============================================================================
TEST (GritStage, OutputStaysFiniteAndBoundedAtEveryExtremeAndRate)
{
    juce::Random random (77);
    std::vector<GritParams> settings;

    // Each bit of the counter sets one choice, so 64 values cover all combinations. For example 37
    // is 32 + 4 + 1: fold and rate reduction on, with the continuous controls at their upper ends.
    for (int corner = 0; corner < 64; ++corner)
    {
        GritParams p = gritOn();
        p.foldOn = (corner & 1) != 0;
        p.crushOn = (corner & 2) != 0;
        p.rateOn = (corner & 4) != 0;
        // Dither and side-only share a bit here; the random settings below also try one without
        // the other.
        p.dither = p.sideOnly = (corner & 8) != 0;
        p.smooth = (corner & 16) != 0;
        const bool top = (corner & 32) != 0;
        p.drive = p.shape = p.mix = top ? 1.0f : 0.0f;
        p.bits = top ? 16.0f : 2.0f;
        p.rateHz = top ? 192000.0f : 200.0f;
        settings.push_back (p);
    }

    for (int k = 0; k < 32; ++k)
    {
        GritParams p = gritOn();
        p.foldOn = random.nextBool();
        p.crushOn = random.nextBool();
        p.rateOn = random.nextBool();
        p.dither = random.nextBool();
        p.sideOnly = random.nextBool();
        p.smooth = random.nextBool();
        p.drive = random.nextFloat();
        p.shape = random.nextFloat();
        p.mix = random.nextFloat();
        p.bits = 2.0f + 14.0f * random.nextFloat();
        // Spreads the rates evenly by ratio from 200 Hz up to 48000 Hz, so low rates come up as
        // often as high ones. The fixed seed keeps a failure repeatable.
        p.rateHz = 200.0f * std::pow (240.0f, random.nextFloat());
        settings.push_back (p);
    }

    // Input at amplitude 2 is well above full scale, so the bound is also tested for overloaded
    // signals.
    const auto loud = noise (2.0, 2048, 5);

    for (double sampleRate : { 22050.0, 48000.0, 192000.0 })
        for (const auto& p : settings)
        {
            auto buffer = stereo (loud, sine (7000.0, 2.0, sampleRate, 2048));
            render (buffer, p, sampleRate);
            ASSERT_TRUE (allFinite (buffer)) << sampleRate;
            EXPECT_LT (buffer.getMagnitude (0, buffer.getNumSamples()), 12.0f) << sampleRate;
        }
}

TEST (GritStage, UnusableSettingsFallBackToTheirDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    auto broken = gritOn();
    broken.foldOn = broken.crushOn = broken.rateOn = broken.smooth = true;
    broken.drive = nan;
    broken.shape = inf;
    broken.bits = nan;
    broken.rateHz = nan;
    broken.mix = -inf;

    GritStage stage;
    // A sample rate of zero is unusable too, and must not lead to non-finite coefficients or
    // output.
    stage.prepare (0.0);
    auto buffer = stereo (sine (440.0, 0.8, 48000.0, 4096));
    inBlocks (buffer, [&] (juce::AudioBuffer<float>& block, int) { stage.process (block, broken); });
    ASSERT_TRUE (allFinite (buffer));

    // Swaps the kinds of bad value between the controls and keeps the same stage running on its
    // own earlier output, so a bad value stored in its state would also surface.
    broken.rateHz = inf;
    broken.bits = -inf;
    broken.mix = nan;
    broken.drive = inf;
    inBlocks (buffer, [&] (juce::AudioBuffer<float>& block, int) { stage.process (block, broken); });
    ASSERT_TRUE (allFinite (buffer));
    // Finite output alone could be silence; this makes sure that sound still gets through.
    EXPECT_GT (buffer.getMagnitude (0, 4096), 0.1f);
}

TEST (GritStage, ProcessingAllocatesNothing)
{
    GritStage stage;
    stage.prepare (rate);

    juce::AudioBuffer<float> block (2, 32);
    const auto input = noise (0.9, 32);

    auto p = crush (4.0f, true, true);
    p.foldOn = p.rateOn = p.smooth = true;
    p.rateHz = 3000.0f;

    // Counting starts after the stage, the buffers and the input have been set up, because those
    // allocate.
    hoven::test::AllocationCounter counter;

    for (int b = 0; b < 200; ++b)
    {
        block.copyFrom (0, 0, input.data(), 32);
        block.copyFrom (1, 0, input.data(), 32);
        // Blocks 49, 99, 149 and 199 are off, so coming back on at 50, 100 and 150 falls inside
        // the counted stretch as well.
        p.on = b % 50 != 49;
        // Moves the drive from 0 to 1 in every ten blocks, so that gliding controls are covered
        // too.
        p.drive = (float) (b % 10) / 9.0f;
        stage.process (block, p);
    }

    stage.reset();

    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}

TEST (GritStage, ParamsComeFromTheEngineValues)
{
    // All other values are zero, so the results below must come from the entries set here.
    std::vector<float> values ((size_t) numParams, 0.0f);
    values[pid::fxGritOn] = 1.0f;
    values[pid::fxGritFoldOn] = 0.4f; // not above 0.5
    values[pid::fxGritDrive] = 35.0f;
    values[pid::fxGritShape] = 80.0f;
    values[pid::fxGritCrushOn] = 1.0f;
    values[pid::fxGritBits] = 7.5f;
    values[pid::fxGritDither] = 1.0f;
    // Switches turn on above 0.5: this 0.6 counts as on, while the 0.4 of the fold switch counts
    // as off.
    values[pid::fxGritSide] = 0.6f;
    values[pid::fxGritRateOn] = 1.0f;
    values[pid::fxGritRate] = 4410.0f;
    values[pid::fxGritSmooth] = 0.0f;
    values[pid::fxGritMix] = 25.0f;

    const auto p = GritParams::fromValues (values.data());
    EXPECT_TRUE (p.on);
    EXPECT_FALSE (p.foldOn);
    // Percentages become fractions, 35 to 0.35, while bits and rate pass through in their own
    // units.
    EXPECT_FLOAT_EQ (p.drive, 0.35f);
    EXPECT_FLOAT_EQ (p.shape, 0.8f);
    EXPECT_TRUE (p.crushOn);
    EXPECT_FLOAT_EQ (p.bits, 7.5f);
    EXPECT_TRUE (p.dither);
    EXPECT_TRUE (p.sideOnly);
    EXPECT_TRUE (p.rateOn);
    EXPECT_FLOAT_EQ (p.rateHz, 4410.0f);
    EXPECT_FALSE (p.smooth);
    EXPECT_FLOAT_EQ (p.mix, 0.25f);
    // The oversampling factor is expected to be 2 although this test sets no value for it.
    EXPECT_EQ (p.oversampling, 2);
}
