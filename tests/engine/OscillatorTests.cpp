/*
 * Drives the oscillator sample by sample and checks what comes out: pitch, level, aliasing,
 * panning, unison, warps, clicks, DC removal, modulation, the Shepard layer and bad input. A
 * typical test builds OscillatorSettings with singleVoice, renders them through renderStack, skips
 * the first samples while the DC blocker settles, then measures the rest with rmsOf or Spectrum.
 * Levels and setup come before the samples they govern, once per 32-sample block, and the first
 * block alone asks for a jump instead of a glide. Settings changed by a block callback persist for
 * the rest of that render. Tests that compare two renders sample by sample give each its own
 * oscillator, because phases, gains and blocker state live in the object.
 */
#include "engine/Oscillator.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using hoven::Oscillator;
using hoven::OscillatorSettings;

constexpr double pi = 3.14159265358979323846;
// Setup interval in samples. Switch positions in the tests are multiples of it (4032 = 126 * 32,
// 2048 = 64 * 32), because a callback is only asked at the start of a block.
constexpr int blockSize = 32;

// Unscoped, so a value converts straight to the int that OscillatorSettings::wave, subOscSample
// and the bank take. The order therefore matters: the shape loops further down use the plain
// numbers 0 to 4 for sine to pulse.
enum Wave
{
    sine,
    triangle,
    saw,
    square,
    pulse,
    shepard
};

// Also used as plain integers: warpOff is 0 and steps is 6, so a loop from 1 to 6 visits each real
// warp, and 7 in the extremes test is one past the last mode.
enum Warp
{
    warpOff,
    hardSync,
    windowSync,
    bend,
    knee,
    width,
    steps
};

// One rendered signal with three vectors of equal length; mono is the separate modulator output of
// process, not a mix made from left and right.
struct Output
{
    std::vector<float> left, right, mono;
};

/** A prepared oscillator; without the DC blocker (coefficient 1) its output is exactly the stack's. */
std::unique_ptr<Oscillator> makeOscillator (int wave, double sampleRate, bool blockDc = true)
{
    auto osc = std::make_unique<Oscillator>();
    // Feedback coefficient for a blocker corner of 10 Hz: at 48 kHz it is 1 - 62.83 / 48000 =
    // 0.99869, a time constant of about 764 samples. Skipping 4096 samples before measuring thus
    // waits more than five time constants.
    osc->dcCoefficient = blockDc ? (float) (1.0 - 2.0 * pi * 10.0 / sampleRate) : 1.0f;
    osc->reset (wave);
    return osc;
}

/** One plain voice: no detune, no spread, centre voice alone, no start-phase offsets. */
OscillatorSettings singleVoice (int wave, double frequency)
{
    // Fields not set here keep the defaults of OscillatorSettings; tests start from this and
    // override just what they study.
    OscillatorSettings s;
    s.wave = wave;
    s.voices = 1;
    s.frequency = frequency;
    s.detune = 0.0f;
    s.spread = 0.0f;
    s.unisonBlend = 0.0f;
    s.phase = 0.0f;
    return s;
}

using BlockChange = std::function<void (int firstSample, OscillatorSettings&)>;

/** Drives the stack as the voice does: levels and setup once per 32-sample block, then per sample. */
Output renderStack (Oscillator& osc, OscillatorSettings settings, int numSamples, double sampleRate = 48000.0,
                    const BlockChange& beforeBlock = {}, float phaseModulation = 0.0f, float level = 1.0f)
{
    // The settings arrive by value, so what beforeBlock changes stays in force for later blocks of
    // this render but does not reach the caller's copy.
    Output out;
    out.left.resize ((size_t) numSamples);
    out.right.resize ((size_t) numSamples);
    out.mono.resize ((size_t) numSamples);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        // True for the first block alone: there is no earlier state to glide from, so levels and
        // setup start at their targets. Later blocks pass false, which is what makes mid-render
        // changes testable for clicks.
        const bool jump = start == 0;
        if (beforeBlock)
            beforeBlock (start, settings);

        // The stack is faded to the requested level and the Shepard layer held at zero, so the
        // output is the stack's alone.
        osc.stackLevel.setTarget (level, jump);
        osc.shepardLevel.setTarget (0.0f, jump);
        osc.setupStack (settings, sampleRate, jump);

        // The last block may be short. With 200 samples, six full blocks cover 192 and the seventh
        // runs 8, although its setup was made as for any other block.
        for (int i = start; i < std::min (numSamples, start + blockSize); ++i)
        {
            // Cleared for every sample, so no value from the previous one can end up in the stored
            // output.
            float l = 0.0f, r = 0.0f, m = 0.0f;
            osc.process (l, r, phaseModulation, m);
            out.left[(size_t) i] = l;
            out.right[(size_t) i] = r;
            out.mono[(size_t) i] = m;
        }
    }

    return out;
}

// Convenience form with a fresh oscillator and the DC blocker on. The wave given to reset should
// match settings.wave, or the render would begin on a different wave from the one it was reset to.
Output renderStack (int wave, const OscillatorSettings& settings, int numSamples, double sampleRate = 48000.0,
                    const BlockChange& beforeBlock = {})
{
    auto osc = makeOscillator (wave, sampleRate);
    return renderStack (*osc, settings, numSamples, sampleRate, beforeBlock);
}

// Takes samples from index from to the end, which must leave at least one: with from equal to the
// size the division is 0 / 0 and gives NaN. The sum is kept in double so long renders don't lose
// small squares.
double rmsOf (const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

//==============================================================================
/** Power spectrum of 2^order samples from an offset, Blackman-Harris windowed. */
struct Spectrum
{
    // Bins 0 to n/2 - 1 of squared magnitude, without scaling. Absolute values depend on length
    // and window, so the tests compare ratios between bands or between spectra of the same order.
    std::vector<double> power;
    double binHz = 1.0;

    Spectrum (const std::vector<float>& signal, size_t offset, int order, double sampleRate)
    {
        // The signal must hold at least offset + n samples; nothing checks this. Renders of 4096 +
        // 65536 samples with offset 4096 and order 16 fit exactly.
        const int n = 1 << order;
        // Twice n floats, because JUCE's real transform works in place and needs room for
        // interleaved complex values.
        std::vector<float> data ((size_t) n * 2, 0.0f);

        for (int i = 0; i < n; ++i)
        {
            // Divided by n rather than n - 1, the periodic form of the window, which suits a DFT.
            // Its main lobe reaches four bins to each side, and the very low side lobes let the
            // alias tests read below -90 dB.
            const double t = 2.0 * pi * i / n;
            const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
            data[(size_t) i] = (float) (signal[offset + (size_t) i] * w);
        }

        // Replaces the samples by magnitudes in the same buffer; true limits the work to the
        // non-negative frequencies, the half that is read below.
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);
        power.resize ((size_t) n / 2);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] = (double) data[k] * data[k];
        // For 65536 samples at 48 kHz a bin is 0.732 Hz wide; for 32768 samples it is 1.465 Hz.
        binHz = sampleRate / n;
    }

    // Nearest bin, without a range check: 440 Hz at 0.732 Hz per bin is 600.75 and gives 601.
    // Callers clamp the result or stay inside the spectrum.
    int binOf (double hz) const { return (int) std::lround (hz / binHz); }

    // Sums the whole window lobe, so the reading hardly depends on where a tone falls between
    // bins. Six bins to each side are about 4.4 Hz at order 16 and 48 kHz; tones closer than that
    // blur into one band. Bins outside the spectrum are cut off, and a band wholly outside gives
    // 0.
    double bandPower (double hz, int halfWidth = 6) const
    {
        double sum = 0.0;
        const int centre = binOf (hz);
        for (int k = std::max (0, centre - halfWidth); k <= std::min ((int) power.size() - 1, centre + halfWidth); ++k)
            sum += power[(size_t) k];
        return sum;
    }

    /** The strongest peak within searchHz of nearHz, refined by Gaussian interpolation. */
    double peakFrequency (double nearHz, double searchHz) const
    {
        // The search range must lie inside the spectrum, and the winning bin needs a neighbour on
        // each side, since both are read below without a check.
        int best = binOf (nearHz);
        for (int k = binOf (nearHz - searchHz); k <= binOf (nearHz + searchHz); ++k)
            if (power[(size_t) k] > power[(size_t) best])
                best = k;

        const double a = std::log (power[(size_t) best - 1]), b = std::log (power[(size_t) best]),
                     c = std::log (power[(size_t) best + 1]);
        // Fits a parabola through the three log powers and takes its top, as the logarithm of a
        // Gaussian is a parabola. With a = -2, b = 0 and c = -1 the shift is 0.5 * -1 / -3 =
        // +0.167 bins, towards the stronger neighbour; equal neighbours give no shift.
        return (best + 0.5 * (a - c) / (a - 2 * b + c)) * binHz;
    }

    /** Power outside the harmonics of f0 (above 20 Hz), relative to the power on them, in dB. */
    double aliasRatioDb (double f0) const
    {
        // Marks six bins to each side of each harmonic below half the rate. For 440 Hz the first
        // marked run is bins 595 to 607. f0 must be above zero, or the loop would never advance.
        std::vector<bool> harmonic (power.size(), false);
        for (double hz = f0; hz < binHz * (double) power.size(); hz += f0)
            for (int k = binOf (hz) - 6; k <= binOf (hz) + 6; ++k)
                if (k >= 0 && k < (int) power.size())
                    harmonic[(size_t) k] = true;

        double on = 0.0, off = 0.0;
        // Starts near bin 27 at order 16 and 48 kHz, which keeps a leftover offset at 0 Hz from
        // counting as aliasing.
        for (size_t k = (size_t) binOf (20.0); k < power.size(); ++k)
            (harmonic[k] ? on : off) += power[k];

        // The floor keeps the logarithm finite when nothing at all lies off the harmonics.
        return 10.0 * std::log10 (std::max (off, 1.0e-30) / on);
    }
};

//==============================================================================
struct PitchCase
{
    int wave;
    double frequency;
    double sampleRate;
    double expectedRms;
};

class OscillatorPitch : public ::testing::TestWithParam<PitchCase>
{
};

// Measures after 8192 samples of settling. The pitch tolerance at 440 Hz is 0.0088 Hz, about an
// eightieth of a bin, so it relies on the interpolation in peakFrequency rather than on the bin
// grid. The level may be off by two percent.
TEST_P (OscillatorPitch, SingleVoicePlaysItsFrequencyAtTheBankLevel)
{
    const auto c = GetParam();
    const auto out = renderStack (c.wave, singleVoice (c.wave, c.frequency), 8192 + 65536, c.sampleRate);

    const Spectrum spectrum (out.left, 8192, 16, c.sampleRate);
    EXPECT_NEAR (spectrum.peakFrequency (c.frequency, 20.0), c.frequency, c.frequency * 2.0e-5);
    EXPECT_NEAR (rmsOf (out.left, 8192), c.expectedRms, c.expectedRms * 0.02);

    // One voice sits in the middle: cos 45 degrees times the square root of two in both channels.
    for (size_t i = 0; i < out.left.size(); i += 97)
        ASSERT_EQ (out.left[i], out.right[i]);
}

// Expected levels: RMS 0.25 for the whole wave, less the harmonics that cannot fit below 0.47 of the
// sample rate (a saw's harmonic k carries 0.25^2 * 6 / (pi^2 k^2) of the power).
double bandLimitedSawRms (int harmonics)
{
    // The shares 6 / (pi^2 k^2) add up to 1 over infinitely many harmonics. For five they give
    // 0.608 * 1.4636 = 0.890, and 0.25 * sqrt (0.890) = 0.236.
    double share = 0.0;
    for (int k = 1; k <= harmonics; ++k)
        share += 6.0 / (pi * pi * k * k);
    return 0.25 * std::sqrt (share);
}

// At 4000 Hz and 48 kHz the limit is 22560 Hz; 22560 / 4000 = 5.64, so five harmonics fit and the
// last row asks for that sum. A sine has its whole power in one partial, hence 0.25 at either
// frequency.
INSTANTIATE_TEST_SUITE_P (Oscillator, OscillatorPitch,
                          ::testing::Values (PitchCase { sine, 440.0, 48000.0, 0.25 },
                                             PitchCase { sine, 6000.0, 44100.0, 0.25 },
                                             PitchCase { saw, 220.0, 48000.0, 0.2488 },
                                             PitchCase { square, 1250.0, 44100.0, 0.2465 },
                                             PitchCase { triangle, 3000.0, 96000.0, 0.25 },
                                             PitchCase { pulse, 800.0, 48000.0, 0.245 },
                                             PitchCase { saw, 4000.0, 48000.0, bandLimitedSawRms (5) }));

//==============================================================================
struct AliasCase
{
    // maxAliasDb is an upper limit on aliasRatioDb; more negative is stricter.
    int wave;
    double frequency;
    double maxAliasDb;
};

class OscillatorAliasing : public ::testing::TestWithParam<AliasCase>
{
};

// The test pitches must not divide the sample rate. At 480 Hz, 100 samples a cycle, folded
// partials would land on harmonics and pass unseen. At 311.1 Hz harmonic 78 (24265.8 Hz) folds to
// 23734.2 Hz, about 90 Hz from the nearest harmonic and so far outside the marked bins.
TEST_P (OscillatorAliasing, KeepsFoldedPartialsDown)
{
    const auto c = GetParam();
    const auto out = renderStack (c.wave, singleVoice (c.wave, c.frequency), 4096 + 65536);
    EXPECT_LT (Spectrum (out.left, 4096, 16, 48000.0).aliasRatioDb (c.frequency), c.maxAliasDb);
}

// Direct waves (below 1 kHz) are polyBLEP-corrected: about 16 dB below an uncorrected wave (a naive
// saw folds back at -21 dB at 311 Hz, -18 dB at 622 Hz, -15 dB at 1244 Hz). From 1 to 1.5 kHz they
// crossfade into the tables; above that the tables hold only harmonics below 0.47 of the rate.
INSTANTIATE_TEST_SUITE_P (Oscillator, OscillatorAliasing,
                          ::testing::Values (AliasCase { saw, 311.1, -34.0 },
                                             AliasCase { square, 622.3, -32.0 },
                                             AliasCase { triangle, 933.0, -60.0 },
                                             AliasCase { pulse, 555.0, -32.0 },
                                             AliasCase { saw, 1244.5, -35.0 },
                                             AliasCase { saw, 3520.0, -90.0 },
                                             AliasCase { square, 5274.0, -90.0 },
                                             AliasCase { pulse, 9397.0, -90.0 },
                                             AliasCase { saw, 14080.0, -90.0 }));

TEST (Oscillator, TableReadsStopBelowPointFourSevenOfTheRate)
{
    // Just under 3 kHz at 48 kHz: harmonics 1..7 fit below 22.56 kHz; nothing may sound above that.
    const auto out = renderStack (saw, singleVoice (saw, 2950.0), 4096 + 65536);
    // The seventh harmonic is at 20650 Hz and the eighth would be at 23600 Hz. Summing from 22600
    // Hz leaves more than 2600 bins for the window's skirt to fall away, yet would catch the
    // eighth.
    const Spectrum spectrum (out.left, 4096, 16, 48000.0);

    double above = 0.0;
    for (size_t k = (size_t) spectrum.binOf (22600.0); k < spectrum.power.size(); ++k)
        above += spectrum.power[k];

    EXPECT_LT (10.0 * std::log10 (above / spectrum.bandPower (2950.0)), -100.0);
}

//==============================================================================
TEST (Oscillator, TwoSpreadVoicesPanToTheirGoldenRatioPlaces)
{
    // Two voices at 100 cents of detune land one semitone to either side, at about 1887.7 and
    // 2118.9 Hz. That is far enough apart for bandPower to read each voice on its own in both
    // channels.
    auto s = singleVoice (sine, 2000.0);
    s.voices = 2;
    s.detune = 100.0f;
    s.spread = 100.0f;
    const auto out = renderStack (sine, s, 4096 + 65536);

    const Spectrum left (out.left, 4096, 16, 48000.0), right (out.right, 4096, 16, 48000.0);
    const double low = 2000.0 * std::pow (2.0, -1.0 / 12.0), high = 2000.0 * std::pow (2.0, 1.0 / 12.0);

    // Voice 0 (the lower one) pans to +0.382, voice 1 to -0.382; angle (a + 1) * 45 degrees.
    const double expectedLow = std::tan ((1.0 + 0.381966) * pi / 4.0);
    // Left follows the cosine and right the sine of the pan angle, so right over left is the
    // tangent. The lower voice sits at 62.19 degrees (ratio 1.896), the upper at 27.81 degrees
    // (0.527), mirrored around 45.
    const double expectedHigh = std::tan ((1.0 - 0.381966) * pi / 4.0);
    // bandPower is a power, so the square root turns its ratio into the ratio of gains the tangent
    // describes.
    EXPECT_NEAR (std::sqrt (right.bandPower (low) / left.bandPower (low)), expectedLow, 0.01);
    EXPECT_NEAR (std::sqrt (right.bandPower (high) / left.bandPower (high)), expectedHigh, 0.01);

    // Each voice keeps half the power, split across the sides.
    const double totalLow = left.bandPower (low) + right.bandPower (low);
    const double totalHigh = left.bandPower (high) + right.bandPower (high);
    EXPECT_NEAR (totalLow / totalHigh, 1.0, 0.01);
}

struct UnisonLevelCase
{
    // Number of voices and the blend in percent; the cases mix odd stacks, which have a centre
    // voice, with even ones.
    int voices;
    float blend;
};

class OscillatorUnisonLevel : public ::testing::TestWithParam<UnisonLevelCase>
{
};

// Loudness is the mean of the two channel powers, which doesn't depend on pan: a centred voice
// gives (1 + 1) / 2, one hard to a side (2 + 0) / 2. Detune and spread start phases are both
// needed, as voices that stay in step would add in amplitude and break the sum of powers. The
// tolerance is six percent.
TEST_P (OscillatorUnisonLevel, StackKeepsTheSingleVoiceLoudness)
{
    const auto c = GetParam();
    auto s = singleVoice (sine, 500.0);
    s.voices = c.voices;
    s.detune = 60.0f;
    s.spread = 80.0f;
    s.unisonBlend = c.blend;
    s.phase = 100.0f;
    const auto out = renderStack (sine, s, 4096 + 96000);

    // Detuned voices are uncorrelated over two seconds, so their powers add.
    const double power = 0.5 * (rmsOf (out.left, 4096) * rmsOf (out.left, 4096) + rmsOf (out.right, 4096) * rmsOf (out.right, 4096));
    EXPECT_NEAR (std::sqrt (power), 0.25, 0.25 * 0.06) << c.voices << " voices, blend " << c.blend;
}

INSTANTIATE_TEST_SUITE_P (Oscillator, OscillatorUnisonLevel,
                          ::testing::Values (UnisonLevelCase { 1, 50.0f }, UnisonLevelCase { 2, 50.0f },
                                             UnisonLevelCase { 3, 100.0f }, UnisonLevelCase { 5, 50.0f },
                                             UnisonLevelCase { 8, 0.0f }, UnisonLevelCase { 16, 30.0f },
                                             UnisonLevelCase { 15, 100.0f }));

// Spread stays at zero, so the left channel is enough. The same five detuned voices are rendered
// at both ends of the blend: at 0 the outer pair must vanish, at 100 each outer voice is tan 72
// degrees = 3.08 times as strong as the centre.
TEST (Oscillator, OddStackBlendSetsCentreAgainstSides)
{
    auto s = singleVoice (sine, 2000.0);
    s.voices = 5;
    s.detune = 100.0f;

    const double centre = 2000.0, outer = 2000.0 * std::pow (2.0, 1.0 / 12.0);

    s.unisonBlend = 0.0f;
    const auto alone = renderStack (sine, s, 4096 + 65536);
    const Spectrum aloneSpectrum (alone.left, 4096, 16, 48000.0);
    EXPECT_NEAR (rmsOf (alone.left, 4096), 0.25, 0.003) << "only the centre voice, at gain 1";
    // A power ratio of 1e-8 is -80 dB, which the outer band, 119 Hz from the centre voice, can
    // show without leakage from it.
    EXPECT_LT (aloneSpectrum.bandPower (outer) / aloneSpectrum.bandPower (centre), 1.0e-8);

    s.unisonBlend = 100.0f;
    const auto full = renderStack (sine, s, 4096 + 65536);
    const Spectrum fullSpectrum (full.left, 4096, 16, 48000.0);
    const double sideOverCentre = std::sqrt (fullSpectrum.bandPower (outer) / fullSpectrum.bandPower (centre));
    EXPECT_NEAR (sideOverCentre, std::tan (72.0 * pi / 180.0), 0.02) << "sides at sin 72 degrees, centre at cos 72";
}

// Voices that share an interval fall on one frequency, so five voices give at most three entries.
struct StackCase
{
    int pattern;
    std::vector<double> ratios; // frequencies that sound, relative to the played one
};

class OscillatorStacking : public ::testing::TestWithParam<StackCase>
{
};

// Checks both directions: each listed interval is present, with at least one percent of the root's
// amplitude, and everything else together holds less than a ten-thousandth of the power. Detune is
// zero so the voices sit exactly on their ratios.
TEST_P (OscillatorStacking, FiveVoicesSoundTheirIntervals)
{
    const auto c = GetParam();
    auto s = singleVoice (sine, 200.0);
    s.voices = 5;
    s.stack = c.pattern;
    s.unisonBlend = 100.0f;
    s.phase = 100.0f;
    const auto out = renderStack (sine, s, 4096 + 65536);
    const Spectrum spectrum (out.left, 4096, 16, 48000.0);

    double listed = 0.0;
    // Adding the bands is valid because they don't overlap: the closest pair, 200 and 300 Hz, is
    // 136 bins apart.
    for (double ratio : c.ratios)
    {
        const double p = spectrum.bandPower (200.0 * ratio);
        EXPECT_GT (p, 1.0e-4 * spectrum.bandPower (200.0)) << "ratio " << ratio;
        listed += p;
    }

    double total = 0.0;
    for (size_t k = (size_t) spectrum.binOf (20.0); k < spectrum.power.size(); ++k)
        total += spectrum.power[k];

    EXPECT_GT (listed / total, 0.9999) << "nothing sounds but the pattern's intervals";
}

// In pattern 3, 7.01955 semitones is a pure fifth, a ratio of 1.5, so the voices sound at 200, 300
// and 450 Hz. Pattern 2 uses a tempered 19 semitones, 599.3 Hz instead of 600. The unknown pattern
// 42 must behave as pattern 0.
INSTANTIATE_TEST_SUITE_P (Oscillator, OscillatorStacking,
                          ::testing::Values (StackCase { 0, { 1.0 } },
                                             StackCase { 1, { 1.0, 2.0 } },
                                             StackCase { 2, { 1.0, 2.0, std::pow (2.0, 19.0 / 12.0) } },
                                             StackCase { 3, { 1.0, std::pow (2.0, 7.01955 / 12.0), std::pow (2.0, 14.0391 / 12.0) } },
                                             StackCase { 4, { 1.0, 2.0, 4.0 } },
                                             StackCase { 42, { 1.0 } }));

// Two voices use no stack interval. Order 15 makes bins 1.465 Hz wide, and the 0.05 Hz tolerance
// again depends on the interpolated peak.
TEST (Oscillator, TwoVoicesStayOnTheNoteWhateverTheStack)
{
    for (int pattern = 0; pattern < 5; ++pattern)
    {
        auto s = singleVoice (sine, 300.0);
        s.voices = 2;
        s.stack = pattern;
        const auto out = renderStack (sine, s, 4096 + 32768);
        const Spectrum spectrum (out.left, 4096, 15, 48000.0);
        EXPECT_NEAR (spectrum.peakFrequency (300.0, 250.0), 300.0, 0.05) << "pattern " << pattern;
    }
}

TEST (Oscillator, DetuneCurveMovesTheInnerVoices)
{
    // Five voices at 100 cents: the inner pair sits at |0.5|^(2^(curve/50)) of the full detune.
    for (float curve : { -100.0f, 0.0f, 100.0f })
    {
        // The curve gives exponents 0.25, 1 and 4, so the inner pair sits at 84.1, 50 and 6.25
        // cents.
        auto s = singleVoice (sine, 2000.0);
        s.voices = 5;
        s.detune = 100.0f;
        s.detuneCurve = curve;
        s.unisonBlend = 100.0f;
        const auto out = renderStack (sine, s, 4096 + 65536);
        const Spectrum spectrum (out.left, 4096, 16, 48000.0);

        const double innerCents = 100.0 * std::pow (0.5, std::pow (2.0, curve / 50.0));
        const double expected = 2000.0 * std::pow (2.0, innerCents / 1200.0);
        // At 6.25 cents the inner voice is only 7.2 Hz above the centre voice at 2000 Hz.
        // Searching 3 Hz to each side keeps the centre's peak out of the range.
        EXPECT_NEAR (spectrum.peakFrequency (expected, 3.0), expected, 0.05) << "curve " << curve;
        // The outer pair sits at the full detune, and 1 raised to any exponent is 1, so the curve
        // must leave it at 2118.9 Hz.
        EXPECT_NEAR (spectrum.peakFrequency (2000.0 * std::pow (2.0, 1.0 / 12.0), 3.0),
                     2000.0 * std::pow (2.0, 1.0 / 12.0), 0.05);
    }
}

// Without detune the voices keep their starting phases for the whole note. At phase 0 they add to
// 4 / sqrt 4 = 2 times one voice, an RMS of 0.5. The 9600 samples measured are 80 whole cycles, so
// the RMS carries no error from a partial one.
TEST (Oscillator, StartPhasesDecorrelateAnUndetunedStack)
{
    auto s = singleVoice (sine, 400.0);
    s.voices = 4;

    s.phase = 0.0f;
    const double coherent = rmsOf (renderStack (sine, s, 4096 + 9600).left, 4096);
    s.phase = 100.0f;
    const double spreadPhases = rmsOf (renderStack (sine, s, 4096 + 9600).left, 4096);

    EXPECT_NEAR (coherent, 0.25 * 2.0, 0.005) << "four voices in phase add in amplitude, normalised by 1/sqrt 4";
    EXPECT_LT (spreadPhases, 0.8 * coherent);
}

TEST (Oscillator, VoicesAboveTheTaperFallSilent)
{
    // Pairs of frequency over sample rate and expected gain: full at 14400 Hz, half at 21120 Hz,
    // nothing at 23520 Hz. The ratio 3 places the note above the sample rate itself, where it must
    // be silent and not fold back.
    for (const auto& [ratio, gain] : { std::pair { 0.3, 1.0 }, std::pair { 0.44, 0.5 }, std::pair { 0.49, 0.0 }, std::pair { 3.0, 0.0 } })
    {
        const auto out = renderStack (sine, singleVoice (sine, ratio * 48000.0), 8192);
        EXPECT_NEAR (rmsOf (out.left, 1024), 0.25 * gain, 0.004) << ratio;
    }
}

//==============================================================================
TEST (Oscillator, WaveChangeCrossfadesOverOneBlock)
{
    // 120 Hz is 400 samples a cycle; the switch lands at phase 0.08, where saw and square are far
    // apart and neither has an edge for the next block.
    const int switchAt = 4032;
    // The three renders share one setup and differ just in the block where the square begins. The
    // DC blocker is off, since its memory of the saw would keep the switched render away from the
    // plain square long after the crossfade.
    const auto settings = singleVoice (saw, 120.0);
    auto render = [&] (int squareFrom) {
        auto osc = makeOscillator (saw, 48000.0, false);
        return renderStack (*osc, settings, 8192, 48000.0, [&] (int start, OscillatorSettings& s) {
            s.wave = start >= squareFrom ? square : saw;
        });
    };

    // The first limit lies beyond the render, so the square never comes in; the limit 0 selects
    // the square in the first block, where jump leaves nothing to fade from.
    const auto plainSaw = render (1 << 30);
    const auto plainSquare = render (0);
    const auto switched = render (switchAt);

    // Exact equality: up to the switch both renders did the same arithmetic, so the fade must not
    // begin early.
    EXPECT_EQ (switched.left[switchAt - 1], plainSaw.left[switchAt - 1]);

    int between = 0;
    float largestStep = 0.0f;
    for (int i = switchAt; i < switchAt + 40; ++i)
    {
        const float a = plainSaw.left[(size_t) i], b = plainSquare.left[(size_t) i], x = switched.left[(size_t) i];
        // Counts samples that are clearly neither wave. The fade has moved away from the saw by
        // its first sample and reaches the square on its 32nd, which leaves 31 in between.
        if (std::abs (x - a) > 1.0e-3f && std::abs (x - b) > 1.0e-3f)
            ++between;
        largestStep = std::max (largestStep, std::abs (x - switched.left[(size_t) i - 1]));
    }

    EXPECT_EQ (between, 31) << "32 samples of crossfade, the last one on the new wave";
    EXPECT_LT (largestStep, 0.03f) << "no click at the switch";
    EXPECT_NEAR (switched.left[switchAt + 31], plainSquare.left[switchAt + 31], 1.0e-4f);
    EXPECT_NEAR (switched.left[switchAt + 200], plainSquare.left[switchAt + 200], 1.0e-4f);
}

TEST (Oscillator, WarpModeChangeDoesNotClick)
{
    auto s = singleVoice (sine, 150.0);
    s.warp = 0.6f;
    s.warpShape = 0.5f;
    const int switchAt = 2048;

    // Largest jump between neighbouring left samples; it reads index from - 1, so from must be at
    // least 1.
    auto largestStep = [] (const Output& out, int from, int to) {
        float largest = 0.0f;
        for (int i = from; i < to; ++i)
            largest = std::max (largest, std::abs (out.left[(size_t) i] - out.left[(size_t) i - 1]));
        return largest;
    };

    // Each mode is switched in from the unwarped sine with a fresh oscillator, so a fade left from
    // one mode can't hide a click in the next.
    for (int mode = 1; mode <= 6; ++mode)
    {
        const auto out = renderStack (sine, s, 4096, 48000.0, [&] (int start, OscillatorSettings& settings) {
            settings.warpMode = start >= switchAt ? mode : warpOff;
        });

        // Over the switch nothing moves faster than the warped wave itself does over a whole cycle;
        // a hard switch would step by a large part of the amplitude.
        const float steady = largestStep (out, switchAt + 64, switchAt + 64 + 320);
        // The window of 44 samples spans the switch and its 32-sample block. The comparison value
        // comes from 320 samples, one whole cycle at 150 Hz, starting 64 samples later when the
        // fade is over.
        EXPECT_LT (largestStep (out, switchAt - 4, switchAt + 40), steady + 0.03f) << "mode " << mode;
    }
}

TEST (Oscillator, UnisonCountAndStackChangesGlideInsteadOfStepping)
{
    auto s = singleVoice (sine, 150.0);
    s.voices = 3;
    s.detune = 40.0f;
    s.spread = 60.0f;
    s.unisonBlend = 50.0f;
    s.phase = 100.0f;

    // Each change is made once and stays, as the callback edits the settings renderStack keeps.
    // Comparing with == works because 2048, 4096 and 6144 are block starts; a position that isn't
    // a multiple of 32 would never match.
    const auto out = renderStack (sine, s, 8192, 48000.0, [] (int start, OscillatorSettings& settings) {
        if (start == 2048)
            settings.voices = 8;
        if (start == 4096)
            settings.stack = 3; // Fifths
        if (start == 6144)
            settings.voices = 2;
    });

    // Sines at up to about 340 Hz with these gains move by well under 0.03 per sample; a voice that
    // appeared or jumped in pitch at once would step by up to its whole amplitude.
    float largestStep = 0.0f;
    // Starts at 1024 to leave out the onset of the note, then looks at both channels, since a pan
    // that jumped might show in one of them only.
    for (size_t i = 1024; i < out.left.size(); ++i)
        largestStep = std::max ({ largestStep, std::abs (out.left[i] - out.left[i - 1]), std::abs (out.right[i] - out.right[i - 1]) });
    EXPECT_LT (largestStep, 0.03f);
}

struct WarpLevelCase
{
    int wave;
    int mode;
};

class OscillatorWarpGain : public ::testing::TestWithParam<WarpLevelCase>
{
};

// Compares each warp with the same wave unwarped, at a low and a high amount. A tolerance of
// twelve percent is about 1 dB. The 19200 samples measured are 72 whole cycles at 180 Hz.
TEST_P (OscillatorWarpGain, WarpedWaveKeepsThePlainLoudness)
{
    const auto c = GetParam();
    auto s = singleVoice (c.wave, 180.0);
    s.fmActive = true; // plain reference through the tables too
    const double plain = rmsOf (renderStack (c.wave, s, 4096 + 19200).left, 4096);

    for (float w : { 0.3f, 0.8f })
    {
        s.warpMode = c.mode;
        s.warp = w;
        s.warpShape = 0.35f;
        const auto out = renderStack (c.wave, s, 4096 + 19200);
        EXPECT_NEAR (rmsOf (out.left, 4096), plain, plain * 0.12) << "mode " << c.mode << " warp " << w;
    }
}

INSTANTIATE_TEST_SUITE_P (Oscillator, OscillatorWarpGain,
                          ::testing::Values (WarpLevelCase { saw, hardSync }, WarpLevelCase { sine, windowSync },
                                             WarpLevelCase { triangle, bend }, WarpLevelCase { saw, knee },
                                             WarpLevelCase { square, width }, WarpLevelCase { sine, steps },
                                             WarpLevelCase { pulse, steps }));

TEST (Oscillator, WarpsAtZeroThatMapThePhaseToItselfReadThePlainWave)
{
    // The reference sets fmActive to read the tables, as a warped wave does. Compared with a
    // directly computed saw, the difference between the two methods would exceed the 1e-5 limit.
    auto plain = singleVoice (saw, 220.0);
    plain.fmActive = true;
    const auto reference = renderStack (saw, plain, 4096);

    // windowSync is not in this list, so no such identity is promised for it at zero.
    for (int mode : { hardSync, bend, knee, width, steps })
    {
        auto s = plain;
        s.fmActive = false;
        s.warpMode = mode;
        s.warp = 0.0f;
        s.warpShape = 0.5f;
        const auto out = renderStack (saw, s, 4096);

        float largest = 0.0f;
        for (size_t i = 0; i < out.left.size(); ++i)
            largest = std::max (largest, std::abs (out.left[i] - reference.left[i]));
        EXPECT_LT (largest, 1.0e-5f) << "mode " << mode;
    }
}

// The ratio 2^1.32 is about 2.50, so the synced wave is cut off partway at each wrap. Its pattern
// still repeats at 440 Hz, which is why aliasRatioDb is given the played pitch and not the faster
// one.
TEST (Oscillator, HardSyncWrapIsBandLimited)
{
    auto s = singleVoice (saw, 440.0);
    s.warpMode = hardSync;
    s.warp = 0.33f; // ratio 2^1.32, a fractional sync ratio: a jump at every master wrap
    const auto out = renderStack (saw, s, 4096 + 65536);
    // Without the step and ramp residuals at the wrap this folds back at about -32 dB.
    EXPECT_LT (Spectrum (out.left, 4096, 16, 48000.0).aliasRatioDb (440.0), -39.0);
}

TEST (Oscillator, StepsAtFullWarpHasTwoLevelsPerCycle)
{
    auto s = singleVoice (pulse, 100.0);
    s.warpMode = steps;
    s.warp = 1.0f;
    s.warpShape = 0.0f;
    // The DC blocker is off because it would tilt the flat halves and no difference would stay
    // below 1e-5.
    auto osc = makeOscillator (pulse, 48000.0, false);
    const auto out = renderStack (*osc, s, 480 * 4);

    // 100 Hz is 480 samples a cycle: two flat halves, held at the pulse's values at phases 0 and 0.5.
    int flat = 0;
    // Looks at the second cycle, 479 differences. The change in the middle of the cycle is not
    // flat, and the limit of 476 leaves room for three such samples in total.
    for (size_t i = 481; i < 960; ++i)
        if (std::abs (out.left[i] - out.left[i - 1]) < 1.0e-5f)
            ++flat;
    EXPECT_GE (flat, 476);
    // Samples 100 and 340 of a cycle are at phases 0.21 and 0.71, one well inside each half, so
    // this compares the two held levels.
    EXPECT_GT (out.left[480 + 100] - out.left[480 + 340], 0.1f);
}

//==============================================================================
TEST (Oscillator, ResetClearsTheDcBlockerSoNothingCarriesIntoTheNextNote)
{
    // At 30 Hz a cycle lasts 1600 samples, and an eighth of it, 200 samples, ends the note at
    // phase 0.125.
    auto osc = makeOscillator (pulse, 48000.0);
    auto s = singleVoice (pulse, 30.0);
    s.fmActive = true;

    // End the first note on the pulse's high part, where the blocker holds a large output.
    renderStack (*osc, s, 48000 / 30 / 8);
    // Guards the test itself: unless the blocker really holds something here, the silence checked
    // below would prove nothing.
    ASSERT_GT (std::abs (osc->dcOutLeft), 0.2f);

    osc->reset (saw);
    auto silent = singleVoice (saw, 200.0);
    // With the stack at level 0 any output must come from the blocker. An uncleared 0.2 would
    // still be near 0.001 after 4096 samples, so comparing with exactly zero catches it.
    const auto out = renderStack (*osc, silent, 4096, 48000.0, {}, 0.0f, 0.0f);
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], 0.0f) << "sample " << i;

    // A NaN left in the blocker by a broken note is gone too.
    osc->dcOutLeft = osc->dcOutRight = std::numeric_limits<float>::quiet_NaN();
    // NaN times the feedback coefficient stays NaN, so it would never decay; reset has to
    // overwrite it.
    osc->reset (saw);
    const auto next = renderStack (*osc, silent, 1024);
    for (size_t i = 0; i < next.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (next.left[i]) && std::isfinite (next.right[i])) << "sample " << i;
        ASSERT_LT (std::abs (next.left[i]), 0.5f);
    }
}

// The mono output is read here although the modulator flag isn't set: it runs along with an
// audible stack and keeps the offset that left and right must lose.
TEST (Oscillator, DcBlockerRemovesAnOffsetWithinAFewTimeConstants)
{
    auto osc = makeOscillator (pulse, 48000.0);
    auto s = singleVoice (pulse, 440.0);
    // Width 0.9 holds the pulse at its phase-0 value for most of the cycle: a wave with a large mean.
    s.warpMode = width;
    s.warp = 1.0f;
    const auto out = renderStack (*osc, s, 48000);

    // The second half of the render is 24000 samples, 220 whole cycles at 440 Hz, so the wave
    // averages out and just the offset remains. By then the blocker has had more than thirty time
    // constants.
    double mean = 0.0, monoMean = 0.0;
    for (size_t i = 24000; i < 48000; ++i)
    {
        mean += out.left[i];
        monoMean += out.mono[i];
    }
    EXPECT_GT (std::abs (monoMean / 24000.0), 0.05) << "the modulator output is not DC-blocked";
    EXPECT_LT (std::abs (mean / 24000.0), 1.0e-4);
}

// change edits the common settings just before the render. The last two fields have defaults, so
// most rows give a name and a change alone.
struct ExtremeCase
{
    const char* name;
    std::function<void (OscillatorSettings&)> change;
    double sampleRate = 48000.0;
    float phaseModulation = 0.0f;
};

class OscillatorExtremes : public ::testing::TestWithParam<ExtremeCase>
{
};

TEST_P (OscillatorExtremes, OutputStaysFiniteAndBounded)
{
    const auto& c = GetParam();

    // Runs each case through warpOff, the six warps and the unknown mode 7. No case changes
    // warpMode, so the loop's value holds.
    for (int mode = 0; mode <= 7; ++mode)
    {
        OscillatorSettings s;
        s.wave = saw;
        s.voices = 7;
        s.frequency = 330.0;
        s.detune = 30.0f;
        s.spread = 70.0f;
        s.unisonBlend = 60.0f;
        s.phase = 100.0f;
        s.warpMode = mode;
        s.warp = 0.7f;
        s.warpShape = 0.4f;
        // Applied after the ordinary values, so a case overrides them, and before the oscillator
        // is made, so an impossible wave such as -3 or 42 reaches reset as well as setupStack.
        c.change (s);

        auto osc = makeOscillator (s.wave, c.sampleRate);
        const auto out = renderStack (*osc, s, 2048, c.sampleRate, {}, c.phaseModulation);

        for (size_t i = 0; i < out.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i]) && std::isfinite (out.mono[i]))
                << c.name << ", mode " << mode << ", sample " << i;
            // A loose limit that a runaway would exceed. The mono output is only checked for being
            // finite.
            ASSERT_LT (std::abs (out.left[i]) + std::abs (out.right[i]), 8.0f) << c.name << ", mode " << mode;
        }
    }
}

const float nanValue = std::numeric_limits<float>::quiet_NaN();
const float infValue = std::numeric_limits<float>::infinity();

// Rows with extra values at the end set the sample rate and then the phase offset. Infinite knobs
// use both signs, so each of them tests one end of its range.
INSTANTIATE_TEST_SUITE_P (
    Oscillator, OscillatorExtremes,
    ::testing::Values (
        ExtremeCase { "NaN frequency", [] (auto& s) { s.frequency = std::nan (""); } },
        ExtremeCase { "infinite frequency", [] (auto& s) { s.frequency = HUGE_VAL; } },
        ExtremeCase { "huge frequency", [] (auto& s) { s.frequency = 1.0e30; } },
        ExtremeCase { "negative frequency", [] (auto& s) { s.frequency = -500.0; } },
        ExtremeCase { "zero frequency", [] (auto& s) { s.frequency = 0.0; } },
        ExtremeCase { "NaN knobs", [] (auto& s) {
                         s.detune = s.spread = s.detuneCurve = s.unisonBlend = s.phase = s.warp = s.warpShape = nanValue;
                         s.fmBandwidth = nanValue;
                     } },
        ExtremeCase { "infinite knobs", [] (auto& s) {
                         s.detune = s.spread = s.unisonBlend = s.phase = s.warp = infValue;
                         s.detuneCurve = s.warpShape = -infValue;
                         s.fmBandwidth = infValue;
                     } },
        ExtremeCase { "out-of-range choices", [] (auto& s) { s.wave = -3; s.voices = 1000; s.stack = 99; } },
        ExtremeCase { "negative voices", [] (auto& s) { s.voices = -5; s.wave = 42; } },
        ExtremeCase { "sixteen voices, every wave", [] (auto& s) { s.voices = 16; s.wave = pulse; s.detune = 100.0f; } },
        ExtremeCase { "low rate", [] (auto& s) { s.frequency = 3000.0; }, 8000.0 },
        ExtremeCase { "high rate", [] (auto& s) { s.frequency = 20.0; s.wave = triangle; }, 384000.0 },
        ExtremeCase { "huge phase modulation", [] (auto& s) { s.fmActive = true; s.fmBandwidth = 40.0f; }, 48000.0, 1.0e6f },
        ExtremeCase { "NaN phase modulation", [] (auto& s) { s.fmActive = true; }, 48000.0, nanValue },
        ExtremeCase { "infinite phase modulation", [] (auto& s) { s.fmActive = true; }, 48000.0, infValue }));

//==============================================================================
// The voice renders a block at a time through the run form; it must sound as the one-sample form does.
struct BlockFormCase
{
    // Equal startHz and endHz hold the pitch; otherwise it glides. voices is the count before the
    // drop late in the render.
    const char* name;
    int wave;
    int voices;
    int warpMode;
    double startHz, endHz;  // the pitch glides between them over the render
    bool modulated = false; // FM: table reads only, with a moving phase offset
    bool split = false;     // the voice asks for the block in uneven pieces
};

class OscillatorBlockForm : public ::testing::TestWithParam<BlockFormCase>
{
};

// Two oscillators get identical setups block by block; one is read with the single-sample process,
// the other with the overload that takes arrays and a count. The changes come in different blocks
// (phase 30, detune 40, wave 50 and 60, voices 70, level 80), so the worst sample points to its
// cause: 1605 / 32 is block 50, the wave crossfade.
TEST_P (OscillatorBlockForm, RunsMatchOneSampleAtATime)
{
    const auto& c = GetParam();
    constexpr int numBlocks = 96;
    constexpr double rate = 48000.0;

    auto single = makeOscillator (c.wave, rate);
    auto block = makeOscillator (c.wave, rate);

    OscillatorSettings s;
    s.wave = c.wave;
    s.voices = c.voices;
    s.detune = 30.0f;
    s.spread = 80.0f;
    s.unisonBlend = 40.0f;
    s.phase = 100.0f;
    s.warpMode = c.warpMode;
    s.warpShape = 0.35f;
    s.fmActive = c.modulated;
    s.fmBandwidth = c.modulated ? 3.0f : 1.0f;

    double largest = 0.0;
    int worstSample = -1;

    for (int b = 0; b < numBlocks; ++b)
    {
        const bool jump = b == 0;
        const double t = (double) b / (double) (numBlocks - 1);
        // Geometric glide, equal steps in pitch: 110 to 400 Hz passes about 210 Hz halfway, not
        // 255.
        s.frequency = c.startHz * std::pow (c.endHz / c.startHz, t);
        s.warp = 0.1f + 0.8f * (float) t;
        s.detune = b < 40 ? 30.0f : 55.0f;          // gains and rows move mid-sound
        s.phase = b < 30 ? 100.0f : 60.0f;          // and the start phases with them
        // Never below one voice: 16 becomes 13, while 3 and 1 both end at 1.
        s.voices = b < 70 ? c.voices : std::max (1, c.voices - 3); // three voices fade out
        if (b == 50)
            s.wave = c.wave == saw ? square : saw;  // a wave crossfade
        if (b == 60)
            s.wave = c.wave;

        const float level = b < 80 ? 0.9f : 0.0f; // and the level falls to silence at the end
        // Both objects must see the same calls in the same order, or their glides would differ for
        // reasons other than the form of process.
        for (auto* osc : { single.get(), block.get() })
        {
            osc->stackLevel.setTarget (level, jump);
            osc->shepardLevel.setTarget (0.0f, jump);
            osc->modulator = c.modulated;
            osc->setupStack (s, rate, jump);
        }

        float pm[blockSize], sl[blockSize] {}, sr[blockSize] {}, sm[blockSize] {};
        // Worked out once and read by both forms. The sine's argument counts samples from the
        // start of the render, so the offset runs on smoothly across blocks.
        for (int i = 0; i < blockSize; ++i)
            pm[i] = c.modulated ? 0.7f * (float) std::sin (0.013 * (double) (b * blockSize + i)) : 0.0f;

        for (int i = 0; i < blockSize; ++i)
            single->process (sl[i], sr[i], pm[i], sm[i]);

        float bl[blockSize] {}, br[blockSize] {}, bm[blockSize] {};
        // 13 and 19 make up the 32 samples, so a split block still uses exactly one setup's worth
        // before the next setup.
        const int first = c.split ? 13 : blockSize;
        block->process (bl, br, pm, bm, first);
        if (first < blockSize)
            block->process (bl + first, br + first, pm + first, bm + first, blockSize - first);

        for (int i = 0; i < blockSize; ++i)
        {
            for (const double d : { (double) bl[i] - sl[i], (double) br[i] - sr[i], (double) bm[i] - sm[i] })
            {
                if (! (std::abs (d) <= largest))
                {
                    largest = std::abs (d);
                    worstSample = b * blockSize + i;
                }
            }
        }
    }

    // Allows rounding differences between the two forms, but nothing of audible size.
    EXPECT_LE (largest, 1.0e-6) << c.name << ": worst at sample " << worstSample;
}

// The glides are placed around the 1 to 1.5 kHz change from direct waves to tables: some stay
// below it (200 to 260 Hz), some above (2000 to 6000 Hz), others cross it while sounding (700 to
// 2500 Hz).
INSTANTIATE_TEST_SUITE_P (
    Oscillator, OscillatorBlockForm,
    ::testing::Values (
        BlockFormCase { "low saws", saw, 16, warpOff, 110.0, 400.0 },
        BlockFormCase { "five low saws in pieces", saw, 5, warpOff, 200.0, 260.0, false, true },
        BlockFormCase { "held low saws", saw, 16, warpOff, 220.0, 220.0 },
        BlockFormCase { "held high squares in pieces", square, 9, warpOff, 2500.0, 2500.0, false, true },
        BlockFormCase { "saws through the table fade", saw, 7, warpOff, 700.0, 2500.0 },
        BlockFormCase { "high saws", saw, 16, warpOff, 2000.0, 6000.0 },
        BlockFormCase { "sines", sine, 9, warpOff, 300.0, 3000.0 },
        BlockFormCase { "triangles", triangle, 6, warpOff, 150.0, 2000.0 },
        BlockFormCase { "squares", square, 16, warpOff, 80.0, 1800.0 },
        BlockFormCase { "pulses in pieces", pulse, 11, warpOff, 90.0, 1700.0, false, true },
        BlockFormCase { "modulated saws", saw, 16, warpOff, 200.0, 900.0, true },
        BlockFormCase { "hard sync", saw, 16, hardSync, 100.0, 1500.0 },
        BlockFormCase { "hard sync modulated in pieces", square, 13, hardSync, 300.0, 2500.0, true, true },
        BlockFormCase { "window sync", square, 16, windowSync, 120.0, 1400.0 },
        BlockFormCase { "bend", triangle, 8, bend, 200.0, 900.0 },
        BlockFormCase { "knee", saw, 10, knee, 150.0, 3000.0 },
        BlockFormCase { "width", pulse, 16, width, 100.0, 2000.0, true },
        BlockFormCase { "steps", saw, 12, steps, 100.0, 1200.0 },
        BlockFormCase { "steps on sines in pieces", sine, 3, steps, 400.0, 800.0, false, true },
        BlockFormCase { "one voice", saw, 1, warpOff, 50.0, 5000.0 }));

// Zero, negative, NaN and infinite rates must give bit for bit the output of 48000, hence the
// exact comparison.
TEST (Oscillator, UnusableSampleRateIsTakenAsFortyEightKilohertz)
{
    const auto settings = singleVoice (saw, 1234.0);
    const auto reference = renderStack (saw, settings, 2048, 48000.0);

    for (double rate : { 0.0, -44100.0, std::nan (""), HUGE_VAL })
    {
        // Made with 48000 and not with the bad rate, because makeOscillator divides by it for the
        // blocker coefficient. The bad value thus reaches setupStack alone.
        auto osc = makeOscillator (saw, 48000.0);
        const auto out = renderStack (*osc, settings, 2048, rate);
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_EQ (out.left[i], reference.left[i]) << "rate " << rate << ", sample " << i;
    }
}

//==============================================================================
TEST (Oscillator, ModulatorAtLevelZeroStillFeedsItsMonoOutput)
{
    auto osc = makeOscillator (sine, 48000.0);
    osc->modulator = true;
    const auto out = renderStack (*osc, singleVoice (sine, 500.0), 4800, 48000.0, {}, 0.0f, 0.0f);

    // The centre voice has gain 1 in each channel, so the sum is 2 and the expected RMS is 0.25 *
    // 2 * 1.414 = 0.707. Left and right must still be exactly zero at this level.
    EXPECT_NEAR (rmsOf (out.mono, 0), 0.25 * 2.0 * std::sqrt (2.0), 0.01)
        << "both channels' sum times the square root of two";
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], 0.0f);
}

TEST (Oscillator, PhaseModulationShiftsTheReadPhase)
{
    auto s = singleVoice (sine, 1000.0);
    s.fmActive = true;
    // The blocker is off in both, so its settling, which differs with the starting phase, can't
    // upset the comparison. The offset is in cycles, and a positive one reads ahead: sample i of
    // the shifted render equals sample i + 12 of the plain one.
    auto plainOsc = makeOscillator (sine, 48000.0, false);
    auto shiftedOsc = makeOscillator (sine, 48000.0, false);
    const auto plain = renderStack (*plainOsc, s, 4096);
    const auto shifted = renderStack (*shiftedOsc, s, 4096, 48000.0, {}, 0.25f);

    // A quarter cycle is 12 samples at 1 kHz.
    for (size_t i = 2048; i < 2148; ++i)
        ASSERT_NEAR (shifted.left[i], plain.left[i + 12], 1.0e-3f) << i;
}

TEST (Oscillator, ModulatorWhoseStackIsNoLongerSetUpHoldsItsPitch)
{
    // A modulating oscillator at level 0 that turns to Shepard keeps running its stack without a
    // setup; a glide left from the last block must not keep compounding.
    auto osc = makeOscillator (saw, 48000.0);
    osc->modulator = true;
    // Eight blocks, each a tenth of an octave above the last. The final setup, at start 224, asks
    // for 200 * 2^0.7 = 324.9 Hz, so a rising glide is in progress when the setups stop.
    const auto rising = renderStack (*osc, singleVoice (saw, 200.0), 256, 48000.0, [] (int start, OscillatorSettings& s) {
        s.frequency = 200.0 * std::pow (2.0, start / 32.0 * 0.1);
    }, 0.0f, 0.0f);
    (void) rising;
    // Cycles per sample of voice 0, taken right after the last set-up block: 324.9 / 48000 =
    // 0.00677.
    const float heldIncrement = osc->increments[0];

    osc->stackLevel.setTarget (0.0f, true);
    osc->shepardLevel.setTarget (0.0f, true);
    // One second without setupStack, which is 1500 block lengths. A glide that kept multiplying
    // would climb 150 octaves and overflow a float, so the finite and size checks would fail well
    // before the end.
    for (int i = 0; i < 48000; ++i)
    {
        float l = 0.0f, r = 0.0f, m = 0.0f;
        osc->process (l, r, 0.0f, m);
        ASSERT_TRUE (std::isfinite (m)) << i;
        ASSERT_LT (std::abs (m), 1.5f) << i;
    }
    EXPECT_NEAR (osc->increments[0], heldIncrement, heldIncrement * 1.0e-5f);
    // Confirms that the glide had reached its target when the value was taken; holding a pitch
    // short of it would otherwise pass.
    EXPECT_NEAR (heldIncrement, 200.0 * std::pow (2.0, 0.7) / 48000.0, 1.0e-6);
}

//==============================================================================
struct ShepardRender
{
    std::vector<float> left, right;
};

// Counterpart of renderStack for the Shepard layer: the stack is held at level 0 and setupShepard
// is called on the oscillator's own state, without setupStack. octavesAt is asked once per block
// with its first sample. numSamples must be a multiple of 32, because the inner loop always writes
// a full block.
ShepardRender renderShepardLayer (double baseHz, const std::function<double (int)>& octavesAt, float spread, int numSamples)
{
    auto osc = makeOscillator (shepard, 48000.0);
    ShepardRender out;
    out.left.resize ((size_t) numSamples);
    out.right.resize ((size_t) numSamples);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const bool jump = start == 0;
        osc->stackLevel.setTarget (0.0f, jump);
        osc->shepardLevel.setTarget (1.0f, jump);
        hoven::setupShepard (osc->shepard, baseHz, octavesAt (start), spread, 1.0f, 48000.0, jump);

        for (int i = start; i < start + blockSize; ++i)
        {
            float l = 0.0f, r = 0.0f, m = 0.0f;
            osc->process (l, r, 0.0f, m);
            out.left[(size_t) i] = l;
            out.right[(size_t) i] = r;
        }
    }

    return out;
}

// A shift by one octave moves each partial into its neighbour's place while the weights stay put,
// so the two spectra must agree within 0.1 dB.
TEST (Oscillator, ShepardOctaveUpSoundsTheSameSpectrum)
{
    const auto atZero = renderShepardLayer (440.0, [] (int) { return 0.0; }, 0.0f, 4096 + 65536);
    const auto octaveUp = renderShepardLayer (440.0, [] (int) { return 1.0; }, 0.0f, 4096 + 65536);
    const Spectrum a (atZero.left, 4096, 16, 48000.0), b (octaveUp.left, 4096, 16, 48000.0);

    for (double hz : { 110.0, 220.0, 440.0, 880.0, 1760.0 })
    {
        const double pa = a.bandPower (hz), pb = b.bandPower (hz);
        // The tiny addend keeps the ratio and its logarithm finite should a band be empty.
        EXPECT_NEAR (10.0 * std::log10 ((pa + 1.0e-30) / (pb + 1.0e-30)), 0.0, 0.1) << hz;
    }

    // The weights: zero at the window's edge (55 Hz), full in its middle (440 Hz).
    EXPECT_LT (a.bandPower (55.0), 1.0e-8 * a.bandPower (440.0));
    // 0.75 is what a raised cosine that reaches zero three octaves from its centre gives one
    // octave away: 0.5 + 0.5 * cos 60 degrees.
    EXPECT_NEAR (std::sqrt (a.bandPower (220.0) / a.bandPower (440.0)), 0.75, 0.01);
    for (size_t i = 0; i < atZero.left.size(); i += 101)
        ASSERT_EQ (atZero.left[i], atZero.right[i]) << "no spread, no stereo offset";
}

TEST (Oscillator, ShepardRiseIsSmoothAndEndless)
{
    // Two octaves of rise in two seconds: partials wrap at the window's edges at zero weight.
    const auto out = renderShepardLayer (440.0, [] (int sample) { return sample / 48000.0; }, 100.0f, 96000);

    // A partial that wrapped with any real weight would show up here as a jump in one channel.
    float largestStep = 0.0f;
    for (size_t i = 1; i < out.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i]));
        largestStep = std::max ({ largestStep, std::abs (out.left[i] - out.left[i - 1]), std::abs (out.right[i] - out.right[i - 1]) });
    }
    EXPECT_LT (largestStep, 0.1f);

    // Compares 0.1 to 0.5 s with 1.5 to 2 s, more than an octave of rise apart.
    const double early = rmsOf (std::vector<float> (out.left.begin() + 4800, out.left.begin() + 24000));
    const double late = rmsOf (std::vector<float> (out.left.begin() + 72000, out.left.end()));
    EXPECT_NEAR (late / early, 1.0, 0.1) << "the loudness does not move with the rise";

    double difference = 0.0;
    for (size_t i = 4800; i < out.left.size(); ++i)
        difference += std::abs (out.left[i] - out.right[i]);
    EXPECT_GT (difference, 100.0) << "spread offsets the right channel's phases";
}

//==============================================================================
TEST (Oscillator, DirectWavesMatchTheBankLevelsAndShapes)
{
    // One full cycle of 4800 samples per shape, so mean and RMS are those of the wave itself.
    // Shape 17 is out of range and must pass as well.
    for (int shape : { 0, 1, 2, 3, 4, 17 })
    {
        const float increment = 1.0f / 4800.0f;
        double sum = 0.0, squares = 0.0;
        for (int i = 0; i < 4800; ++i)
        {
            const float v = hoven::subOscSample (shape, (float) i * increment, increment);
            sum += v;
            squares += (double) v * v;
        }
        EXPECT_NEAR (sum / 4800.0, 0.0, 2.0e-4) << shape;
        EXPECT_NEAR (std::sqrt (squares / 4800.0), 0.25, 2.0e-3) << shape;
    }

    const auto& bank = hoven::WavetableBank::instance();
    const hoven::MipPosition full { 66, 66, 0.0f };
    // Compares one phase with the table's value. The tolerance is wider than rounding, because a
    // table built from a limited set of harmonics ripples around the ideal shape.
    for (int shape : { triangle, saw, square, pulse })
        EXPECT_NEAR (hoven::subOscSample (shape, 0.3f, 1.0e-4f), bank.read (shape, full, 0.3f), 6.0e-3f) << shape;

    // An unknown shape must be the saw exactly, not merely something with the same level.
    EXPECT_EQ (hoven::subOscSample (17, 0.3f, 1.0e-3f), hoven::subOscSample (saw, 0.3f, 1.0e-3f));
}

TEST (Oscillator, StepPhaseQuantisesWithASmoothedRise)
{
    // The arguments are phase, number of steps, smoothing and amount. 0.3 * 4 = 1.2 rounds down to
    // step 1, or 0.25; amount 0 returns the phase untouched, and 0.5 lands midway at 0.275.
    EXPECT_FLOAT_EQ (hoven::stepPhase (0.3f, 4, 0.0f, 1.0f), 0.25f);
    EXPECT_FLOAT_EQ (hoven::stepPhase (0.3f, 4, 0.0f, 0.0f), 0.3f);
    EXPECT_FLOAT_EQ (hoven::stepPhase (0.3f, 4, 0.0f, 0.5f), 0.275f);
    // Smoothing 0.5: the last half of each step rises linearly to the next.
    EXPECT_NEAR (hoven::stepPhase (0.4375f, 4, 0.5f, 1.0f), 0.375f, 1.0e-6f);
    // 0.99 * 4 = 3.96 is 0.92 of the way up the last rise, giving 3.92 / 4 = 0.98. The last step
    // rises towards 1 and doesn't drop back to 0.
    EXPECT_NEAR (hoven::stepPhase (0.99f, 4, 0.5f, 1.0f), 0.98f, 1.0e-5f);
    // Even with smoothing over the whole step the result must stay below 1, so it remains a valid
    // phase within the cycle.
    EXPECT_LT (hoven::stepPhase (0.999f, 2, 1.0f, 1.0f), 1.0f);
}
} // namespace
