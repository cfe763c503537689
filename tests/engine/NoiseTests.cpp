/*
 * Checks a noise generator by measurement rather than by listening: signals are rendered sample by
 * sample, reduced to one figure such as level, correlation, band power or crossing rate, and
 * compared with the value that theory gives. Where the result must be reproducible the comparisons
 * are exact, which works because a start always puts the source in the same state. The parts under
 * test take new settings at the start of a control block and glide or fade to them over that
 * block, so the loops call an update before the first sample of the block. An update that jumps
 * takes its values at once and belongs at the start of a signal.
 */
#include "engine/NoiseSource.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace hoven;

namespace
{
constexpr double pi = 3.141592653589793;

// Sums in double so that many small squares are not lost to float rounding. The input must not be
// empty, since 0 / 0 gives NaN.
double rms (const std::vector<float>& x)
{
    double sum = 0.0;

    for (auto v : x)
        sum += (double) v * v;

    return std::sqrt (sum / (double) x.size());
}

// Cosine similarity of the two signals: the means are not removed, so it equals a correlation only
// for signals centred on zero. Scaling either side changes nothing. b must be at least as long as
// a, and a silent side gives NaN.
double correlation (const std::vector<float>& a, const std::vector<float>& b)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;

    for (size_t i = 0; i < a.size(); ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }

    return ab / std::sqrt (aa * bb);
}

// Takes a ratio of amplitudes. Ratios of energy or power need a factor of 10 instead, which the
// tests that use them write out.
double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

struct Render
{
    std::vector<float> left, right;
};

/** A noise source as a voice runs it: prepared, started, updated at every 32-sample block. */
struct NoiseFixture
{
    NoiseSource source;
    double sampleRate;

    // The sample rate has to be known before the start, so prepare comes first. The default colour
    // 0 is white.
    explicit NoiseFixture (double rate = 48000.0, float colour = 0.0f) : sampleRate (rate)
    {
        source.prepare (rate);
        source.start (colour);
    }

    // Each call begins with a jump, so a second render after a restart does not glide in from
    // settings that the first one left behind.
    Render render (int numSamples, float pitchedMix, int note = 60, float trackPercent = 100.0f)
    {
        Render out;
        out.left.resize ((size_t) numSamples);
        out.right.resize ((size_t) numSamples);
        bool jump = true;

        for (int i = 0; i < numSamples; ++i)
        {
            if (i % controlBlockSize == 0)
            {
                // Hands the source its own current colour back, which holds the colour given at
                // the start for the whole render.
                source.updateColour ((float) source.currentColour, jump);
                source.updatePitchedRate (note, 0.0, trackPercent, jump);
                jump = false;
            }

            source.next (pitchedMix, out.left[(size_t) i], out.right[(size_t) i]);
        }

        return out;
    }
};

/** Averaged power spectrum in segments of 2^order samples, Hann-windowed. */
std::vector<double> powerSpectrum (const std::vector<float>& x, int order)
{
    // A segment has n samples and gives n / 2 + 1 bins, from 0 Hz up to and including half the
    // sample rate.
    const int n = 1 << order;
    juce::dsp::FFT fft (order);
    // The JUCE transform works in place and needs room for twice its size, although n samples go
    // in.
    std::vector<float> work ((size_t) (2 * n));
    std::vector<double> power ((size_t) (n / 2 + 1), 0.0);

    // Segments overlap by half, and a tail shorter than n is dropped. With order 12 and 262144
    // samples the starts run from 0 to 258048 in steps of 2048, which makes 127 segments. A signal
    // shorter than one segment gives all zeros.
    for (size_t start = 0; start + (size_t) n <= x.size(); start += (size_t) n / 2)
    {
        // The previous transform left its results in the buffer, and the loop below overwrites
        // just the first half.
        std::fill (work.begin(), work.end(), 0.0f);

        for (int i = 0; i < n; ++i)
            work[(size_t) i] = x[start + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / n));

        fft.performFrequencyOnlyForwardTransform (work.data());

        for (int k = 0; k <= n / 2; ++k)
            power[(size_t) k] += (double) work[(size_t) k] * work[(size_t) k];
    }

    // The powers are summed over the segments, so compare levels within one result or between
    // signals of equal length.
    return power;
}

double bandPower (const std::vector<double>& power, double sampleRate, double lowHz, double highHz)
{
    // Recovers the transform length from the number of bins: 2049 bins mean 4096 samples, or 11.72
    // Hz per bin at 48 kHz.
    const double binHz = sampleRate / (double) (2 * (power.size() - 1));
    double sum = 0.0;

    // The range includes lowHz and excludes highHz, so neighbouring octaves never count a bin
    // twice. From 125 to 250 Hz at 11.72 Hz per bin these are bins 11 to 21.
    for (size_t k = 0; k < power.size(); ++k)
        if ((double) k * binHz >= lowHz && (double) k * binHz < highHz)
            sum += power[k];

    return sum;
}

/** Energy of a signal through a band-pass of Q 1 at centreHz, after it has settled. */
double bandEnergy (const std::vector<float>& x, double sampleRate, double centreHz)
{
    juce::IIRFilter band;
    band.setCoefficients (juce::IIRCoefficients::makeBandPass (sampleRate, centreHz, 1.0));
    double sum = 0.0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        const float y = band.processSingleSampleRaw (x[i]);

        // Leaves out the first 4096 samples, in which the filter still rings in from its empty
        // state. The sum is not divided by the length, so compare signals of equal length; one of
        // 4096 samples or fewer gives 0.
        if (i >= 4096)
            sum += (double) y * y;
    }

    return sum;
}

/** Expected zero crossings per sample of flat noise up to bandEdge cycles per sample (the
    discrete-time form of Rice's formula: arccos of the lag-one correlation, over pi). */
double expectedCrossingsPerSample (double bandEdge)
{
    // The lag-one correlation of a flat band is sin (x) / x. For 5400 Hz at 48 kHz the edge is
    // 0.1125, x is 0.707, the correlation 0.919 and the result about 0.129 crossings per sample.
    // The edge must be above 0, where the quotient would be 0 / 0.
    const double x = 2.0 * pi * bandEdge;
    return std::acos (std::sin (x) / x) / pi;
}

// Zero counts as positive, so a passage from below zero through an exact zero to above it is one
// crossing, not two. Needs at least two samples.
double crossingsPerSample (const std::vector<float>& x)
{
    int crossings = 0;

    for (size_t i = 1; i < x.size(); ++i)
        if ((x[i - 1] < 0.0f) != (x[i] < 0.0f))
            ++crossings;

    return (double) crossings / (double) (x.size() - 1);
}
} // namespace

//==============================================================================
TEST (NoiseWhite, UniformAtTheLevelOfWhiteNoiseAndIndependentPerSide)
{
    std::uint32_t left = whiteNoiseSeedLeft, right = whiteNoiseSeedRight;
    std::vector<float> l (65536), r (65536);

    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = nextWhiteNoise (left);
        r[i] = nextWhiteNoise (right);
        ASSERT_GE (l[i], -1.0f);
        ASSERT_LE (l[i], 1.0f);
    }

    // A uniform value between -1 and 1 has a mean square of 1/3, hence an RMS of 0.577.
    EXPECT_NEAR (rms (l), 1.0 / std::sqrt (3.0), 0.005);
    EXPECT_NEAR (std::accumulate (l.begin(), l.end(), 0.0) / (double) l.size(), 0.0, 0.01);
    // For independent noise of 65536 samples the correlation scatters by about 1 / 256, or 0.004,
    // so 0.02 leaves a margin of five times that.
    EXPECT_LT (std::abs (correlation (l, r)), 0.02);
}

TEST (NoiseSourceDeterminism, EveryStartGivesTheSameNoise)
{
    for (float mix : { 0.0f, 0.5f, 1.0f })
    {
        for (float colour : { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f })
        {
            // Two separate objects show that the noise does not depend on the instance; the
            // restart below shows that it does not depend on what one instance played before.
            NoiseFixture a (48000.0, colour), b (48000.0, colour);
            const auto first = a.render (4096, mix);
            EXPECT_EQ (first.left, b.render (4096, mix).left) << "mix " << mix << " colour " << colour;

            // A restart after the source has run must not carry anything over.
            a.source.start (colour);
            const auto again = a.render (4096, mix);
            EXPECT_EQ (first.left, again.left) << "mix " << mix << " colour " << colour;
            EXPECT_EQ (first.right, again.right) << "mix " << mix << " colour " << colour;
        }
    }
}

//==============================================================================
struct ColourSlopeCase
{
    int colour;
    double dbPerOctave;
};

class NoiseColourSlope : public ::testing::TestWithParam<ColourSlopeCase> {};

TEST_P (NoiseColourSlope, OctaveBandsFallOrRiseAtTheColoursSlope)
{
    const auto c = GetParam();
    NoiseFixture fixture (48000.0, (float) c.colour);
    // The long render gives the lowest octave, which holds just 11 bins, enough segments to settle
    // within the 1 dB tolerance.
    const auto out = fixture.render (1 << 18, 0.0f);
    const auto power = powerSpectrum (out.left, 12);

    // Octave bands from 125 Hz to 8 kHz, where the colour filters follow their slopes.
    double previous = 0.0;

    // Six bands start at 125, 250, 500, 1000, 2000 and 4000 Hz. The first one only supplies the
    // level that the second is compared with.
    for (double low = 125.0; low < 8000.0; low *= 2.0)
    {
        const double level = 10.0 * std::log10 (bandPower (power, 48000.0, low, 2.0 * low));

        // An octave band of 1/f^n noise has n * 3 dB less per octave than its power density at both ends.
        if (low > 125.0)
        {
            // Each band is twice as wide as the one before, which alone adds 3 dB. Colour 2 falls
            // by 6 dB in density and so by 3 dB in band level, white rises by 3 dB and colour 4 by
            // 9 dB.
            EXPECT_NEAR (level - previous, c.dbPerOctave + 3.0, 1.0) << "colour " << c.colour << " band from " << low << " Hz";
        }

        previous = level;
    }
}

INSTANTIATE_TEST_SUITE_P (Colours, NoiseColourSlope,
                          ::testing::Values (ColourSlopeCase { 0, 0.0 }, ColourSlopeCase { 1, -3.0 }, ColourSlopeCase { 2, -6.0 },
                                             ColourSlopeCase { 3, 3.0 }, ColourSlopeCase { 4, 6.0 }));

//==============================================================================
class NoiseColourCalibration : public ::testing::TestWithParam<double> {};

TEST_P (NoiseColourCalibration, EveryColourMatchesWhiteInTheCalibrationBand)
{
    const double sampleRate = GetParam();
    // The band has to stay below half the sample rate. At 4000 Hz the usual 2000 Hz would sit
    // right on that limit, so the centre moves to 1600 Hz; the other rates listed below keep 2000
    // Hz.
    const double centre = std::min (2000.0, 0.4 * sampleRate);
    double whiteEnergy = 0.0;

    // White has to come first, because its energy is the reference for the colours after it.
    for (int colour = 0; colour < NoiseColourFilter::numColours; ++colour)
    {
        NoiseFixture fixture (sampleRate, (float) colour);
        const double energy = bandEnergy (fixture.render (65536, 0.0f).left, sampleRate, centre);

        if (colour == 0)
        {
            whiteEnergy = energy;
            continue;
        }

        // These are energies, hence the factor of 10. A tolerance of 0.3 dB allows a difference of
        // about 7 percent in energy.
        EXPECT_NEAR (10.0 * std::log10 (energy / whiteEnergy), 0.0, 0.3) << "colour " << colour << " at " << sampleRate;
    }
}

INSTANTIATE_TEST_SUITE_P (SampleRates, NoiseColourCalibration, ::testing::Values (4000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0));

TEST (NoiseColour, PreparationAtAnyRateGivesThatRatesCalibration)
{
    // Measured results are remembered by rate; going back and forth must never hand over another rate's.
    for (double sampleRate : { 44100.0, 48000.0, 44100.0, 22050.0, 48000.0 })
    {
        // Calibrates a lone filter as the reference for what prepare hands to the filters of the
        // source.
        NoiseColourFilter direct;
        direct.calibrate (sampleRate, NoiseSource::calibrationBandHz, NoiseSource::calibrationQ);
        NoiseSource source;
        source.prepare (sampleRate);

        for (int k = 0; k < NoiseColourFilter::numColours; ++k)
        {
            // Filter k on either side is fixed to colour k, yet carries the gains of all colours,
            // so the whole gain table is compared for each one.
            for (const auto* f : { &source.colourFiltersLeft[k], &source.colourFiltersRight[k] })
            {
                EXPECT_EQ (f->colour, k);
                EXPECT_EQ (f->brownLeak, direct.brownLeak) << sampleRate;

                for (int c = 0; c < NoiseColourFilter::numColours; ++c)
                    EXPECT_EQ (f->gains[c], direct.gains[c]) << sampleRate << " colour " << c;
            }
        }
    }
}

TEST (NoiseColour, WhitePassesUnchanged)
{
    NoiseSource source;
    source.prepare (48000.0);
    source.start (0.0f);
    source.updateColour (0.0f, true);

    for (float x : { -1.0f, -0.3f, 0.0f, 0.123f, 0.999f })
    {
        float l = 0.0f, r = 0.0f;
        // The sides get opposite signs, so a mix-up of left and right would show.
        source.colourNoise (x, -x, l, r);
        EXPECT_EQ (l, x);
        EXPECT_EQ (r, -x);
    }
}

TEST (NoiseColour, ChangeCrossfadesOverOneBlockIntoAWarmFilter)
{
    // All ten filters run all the time, so 32 samples after a change the output is exactly what a
    // start in the new colour gives.
    NoiseFixture switched (48000.0, 0.0f), direct (48000.0, 1.0f);
    // The change falls on a block boundary, well after the start, so the filters of both sources
    // have a history by then.
    const int changeAt = 64 * controlBlockSize;
    std::vector<float> a, b;

    for (int i = 0; i < changeAt + 4 * controlBlockSize; ++i)
    {
        if (i % controlBlockSize == 0)
        {
            // Only the very first update jumps. The one at changeAt must not, or there would be no
            // fade to observe.
            switched.source.updateColour (i >= changeAt ? 1.0f : 0.0f, i == 0);
            direct.source.updateColour (1.0f, i == 0);
        }

        float l, r;
        switched.source.next (0.0f, l, r);
        a.push_back (l);
        direct.source.next (0.0f, l, r);
        b.push_back (l);
    }

    // Inside the fade the output lies between the two colours' outputs.
    EXPECT_NE (a[(size_t) changeAt + 15], b[(size_t) changeAt + 15]);

    // Begins at the last sample of the fade block, where the new colour must already have its full
    // weight.
    for (size_t i = (size_t) changeAt + controlBlockSize - 1; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << "sample " << i - (size_t) changeAt << " after the change";
}

//==============================================================================
struct PitchedRateCase
{
    double sampleRate;
    // The rate stops at both ends. Note 12 is four octaves below 60 and gives 0.25 / 16 = 1/64,
    // and note 0 shares its 337.5 Hz. Note 127 would ask for a rate of about 12 but is expected at
    // 4.4, where row 2 reaches 0.1125 * 4.4 = 0.495 cycles per sample, still below one half.
    int note;
    // Scales the distance from note 60. At 200 note 54 lies 12 semitones down instead of 6, so the
    // rate halves to 0.125 and the edge is 0.45 * 0.125 * 48000 = 2700 Hz; at 0 note 96 plays like
    // note 60.
    float trackPercent;
    double bandEdgeHz; // the band edge that the rate and the row give, in Hz at the output
};

class PitchedNoiseRate : public ::testing::TestWithParam<PitchedRateCase> {};

TEST_P (PitchedNoiseRate, BandFollowsTheNoteAndNeverFoldsOver)
{
    const auto c = GetParam();
    NoiseFixture fixture (c.sampleRate);
    const auto out = fixture.render (1 << 17, 1.0f, c.note, c.trackPercent);
    // The four-point read rolls the top of the band off a little, which lowers the crossing rate.
    constexpr double interpolationFactor = 0.92;
    // The crossing rate stands in for the bandwidth. An edge of 5400 Hz at 48 kHz gives 0.92 *
    // 0.129, or about 0.119 crossings per sample, and a band that folded over would miss the
    // expected value.
    const double expected = interpolationFactor * expectedCrossingsPerSample (c.bandEdgeHz / c.sampleRate);

    EXPECT_NEAR (crossingsPerSample (out.left) / expected, 1.0, 0.05) << "note " << c.note;
    EXPECT_NEAR (crossingsPerSample (out.right) / expected, 1.0, 0.05) << "note " << c.note;
    // Both sides read the same loop, so their independence rests on the distance between their
    // read positions.
    EXPECT_LT (std::abs (correlation (out.left, out.right)), 0.05);
}

// Row 0 spans 0.45 cycles per table sample: at a rate of 0.25 (note 60, 48 kHz) that is 5400 Hz.
// Above a rate of 1.11 the player reads row 1 (half the band), above 2.22 row 2 (a quarter).
INSTANTIATE_TEST_SUITE_P (Notes, PitchedNoiseRate,
                          ::testing::Values (PitchedRateCase { 48000.0, 60, 100.0f, 5400.0 },
                                             PitchedRateCase { 48000.0, 72, 100.0f, 10800.0 },
                                             PitchedRateCase { 48000.0, 36, 100.0f, 1350.0 },
                                             PitchedRateCase { 48000.0, 96, 0.0f, 5400.0 },
                                             PitchedRateCase { 48000.0, 60, 200.0f, 5400.0 },
                                             PitchedRateCase { 48000.0, 54, 200.0f, 2700.0 },
                                             PitchedRateCase { 48000.0, 12, 100.0f, 337.5 },
                                             PitchedRateCase { 48000.0, 0, 100.0f, 337.5 },
                                             PitchedRateCase { 48000.0, 90, 100.0f, 0.225 * 48000.0 * 1.4142135 },
                                             PitchedRateCase { 48000.0, 107, 100.0f, 0.1125 * 48000.0 * 3.7758347 },
                                             PitchedRateCase { 48000.0, 127, 100.0f, 0.1125 * 48000.0 * 4.4 },
                                             PitchedRateCase { 96000.0, 72, 100.0f, 10800.0 },
                                             PitchedRateCase { 44100.0, 48, 100.0f, 2700.0 }));

TEST (PitchedNoise, MatchesTheLevelOfWhiteNoise)
{
    NoiseFixture fixture;
    const auto out = fixture.render (1 << 17, 1.0f);
    // Multiplying by the square root of 3 maps the RMS of uniform white noise to 1, which is 0 dB.
    EXPECT_NEAR (decibels (rms (out.left) * std::sqrt (3.0)), 0.0, 1.0);
}

TEST (PitchedNoise, SidesPlayTheLoopHalfAPeriodApart)
{
    // At a rate of exactly 4 the left side reaches the right side's start after 65536 / 4 samples.
    NoiseFixture fixture;
    const int offset = PitchedNoiseTable::periodLength / 2 / 4;
    const auto out = fixture.render (offset + 4096, 1.0f, 108, 100.0f);
    // The offset above holds for this rate alone: note 108 is four octaves above 60, so 0.25 * 16
    // = 4. Any deviation would add up over the render and break the exact comparison.
    ASSERT_EQ (fixture.source.pitchedPlayers[0].rate, 4.0f);

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (out.left[(size_t) (offset + i)], out.right[(size_t) i]) << "sample " << i;
}

TEST (PitchedNoise, TableRowsAreOneLoopAtFallingBandwidth)
{
    const auto& table = PitchedNoiseTable::instance();
    // The table is shared: repeated calls must return the same object.
    EXPECT_EQ (&table, &PitchedNoiseTable::instance());

    for (int r = 0; r < PitchedNoiseTable::numRows; ++r)
    {
        // The loop body sits at indices 1 to n, with one guard sample before it and two after it,
        // so a four-point read needs no wrapping inside the read.
        const auto& row = table.rows[(size_t) r];
        const int n = PitchedNoiseTable::rowLength (r);
        ASSERT_EQ ((int) row.size(), n + PitchedNoiseTable::guardSamples);

        // Guard samples make a read at the end of the loop wrap to its start.
        EXPECT_EQ (row[0], row[(size_t) n]);
        EXPECT_EQ (row[(size_t) n + 1], row[1]);
        EXPECT_EQ (row[(size_t) n + 2], row[2]);

        const std::vector<float> body (row.begin() + 1, row.begin() + 1 + n);
        // Each row has half the bandwidth of the one above at the same density, hence half the
        // power: the RMS is 0.577, 0.408 and 0.289 for rows 0, 1 and 2.
        EXPECT_NEAR (rms (body), std::sqrt (std::pow (2.0, -r) / 3.0), 1.0e-4) << "row " << r;

        // Every other sample of a row is the next row, band-limited: they correlate strongly.
        if (r > 0)
        {
            const auto& wider = table.rows[(size_t) r - 1];
            std::vector<float> decimated ((size_t) n), narrow (body);

            for (int i = 0; i < n; ++i)
                decimated[(size_t) i] = wider[(size_t) (1 + 2 * i)];

            // The narrow row holds half of the wider row's power and the rest is unrelated to it,
            // so the correlation is the square root of 0.5, not 1.
            EXPECT_NEAR (correlation (decimated, narrow), std::sqrt (0.5), 0.02) << "row " << r;
        }
    }
}

TEST (PitchedNoise, RateGlidesOverOneBlockAndRowsFollowTheFasterRate)
{
    PitchedNoisePlayer player;
    // A jump sets the rate at once. At 0.5 the widest row does not alias, so nothing of a second
    // row is mixed in.
    player.setRate (0.5f, true);
    EXPECT_EQ (player.rowA, 0);
    EXPECT_EQ (player.rowMix, 0.0f);

    player.setRate (2.1f, false);

    // Chosen for the faster of the two rates, so nothing aliases on the way up.
    EXPECT_EQ (player.rowA, 1);
    EXPECT_GT (player.rowMix, 0.0f);

    // The glide advances inside next, so one full block of calls is needed to reach the target.
    // The check after it allows for rounding in the accumulated steps.
    for (int i = 0; i < controlBlockSize; ++i)
        (void) player.next();

    EXPECT_NEAR (player.rate, 2.1f, 1.0e-4f);

    // Far above the last switching point there is no narrower row to blend towards, so both
    // indices name the last one.
    player.setRate (100.0f, true);
    EXPECT_EQ (player.rowA, 2);
    EXPECT_EQ (player.rowB, 2);

    EXPECT_EQ (pitchedNoiseRate (200, 48.0, 200.0f, 48000.0), PitchedNoisePlayer::maximumRate);
    EXPECT_EQ (pitchedNoiseRate (-100, -48.0, 200.0f, 48000.0), PitchedNoisePlayer::minimumRate);
    // A NaN offset counts as 0, which leaves the rate of note 60 at 0.25 instead of sending NaN
    // into the read position.
    EXPECT_EQ (pitchedNoiseRate (60, std::nan (""), 100.0f, 48000.0), 0.25f);
    // Half the sample rate needs twice the step through the table to keep the same band in Hz.
    EXPECT_EQ (pitchedNoiseRate (60, 0.0, 100.0f, 24000.0), 0.5f);
}

//==============================================================================
struct WidthCase
{
    float widthPercent;
    // With equal-power gains this equals the share of left noise in the right side. At 25 percent
    // it is 0.949, whose square leaves 0.1 of the power to the independent noise. Widths outside 0
    // to 100 behave like the nearer end.
    double correlation;
};

class NoiseWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P (NoiseWidth, SidesCorrelateByWidthAtEqualPower)
{
    const auto c = GetParam();
    NoiseFixture fixture;
    auto out = fixture.render (65536, 0.0f);
    const auto gains = noiseWidthGains (c.widthPercent);

    // As the voice mixes: the left noise on both sides at width 0, independent sides at 100 %.
    for (size_t i = 0; i < out.left.size(); ++i)
        out.right[i] = out.left[i] * gains.narrow + out.right[i] * gains.wide;

    EXPECT_NEAR (correlation (out.left, out.right), c.correlation, 0.02);
    // The sides are independent, so their powers add, and the level stays put only if the squares
    // of the two gains sum to 1.
    EXPECT_NEAR (decibels (rms (out.right) / rms (out.left)), 0.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Widths, NoiseWidth,
                          ::testing::Values (WidthCase { 0.0f, 1.0 }, WidthCase { 25.0f, 0.9486833 }, WidthCase { 50.0f, 0.7071068 },
                                             WidthCase { 100.0f, 0.0 }, WidthCase { 250.0f, 0.0 }, WidthCase { -5.0f, 1.0 }));

//==============================================================================
namespace
{
/** Steady-state gain in dB of the noise filter for a sine at hz. */
double noiseFilterGainDb (float mode, float resonancePercent, float cutoffHz, double hz, double sampleRate = 48000.0)
{
    NoiseFilter filter;
    filter.prepare (sampleRate);
    filter.reset();
    // The first half lets the filter settle and the second half is measured.
    const int n = 16384;
    std::vector<float> in ((size_t) n / 2), out ((size_t) n / 2);

    for (int i = 0; i < n; ++i)
    {
        if (i % controlBlockSize == 0)
            filter.update (mode, resonancePercent, cutoffHz, i == 0);

        float l = (float) std::sin (2.0 * pi * hz * i / sampleRate), r = l;

        // Processing is skipped while the filter sleeps, so mode 0 returns the input itself and a
        // gain of exactly 0 dB.
        if (filter.active)
            filter.process (l, r);

        if (i >= n / 2)
        {
            in[(size_t) (i - n / 2)] = (float) std::sin (2.0 * pi * hz * i / sampleRate);
            out[(size_t) (i - n / 2)] = l;
        }
    }

    return decibels (rms (out) / rms (in));
}
} // namespace

struct NoiseFilterCase
{
    // Modes 1, 2 and 3 are low-, high- and band-pass, and 0 is off. A cutoff of 5 is held at 10
    // Hz, so a sine at 1000 Hz lies two decades above it and the low-pass takes off 2 * 40 = 80
    // dB.
    float mode, resonancePercent, cutoffHz;
    // At the cutoff the gain is Q times the level correction: Q 0.5 gives -6.02 dB, and Q 12 gives
    // 21.58 - 17.27, about 4.32 dB.
    double hz, expectedDb;
};

class NoiseFilterResponse : public ::testing::TestWithParam<NoiseFilterCase> {};

TEST_P (NoiseFilterResponse, GainAtFrequency)
{
    const auto c = GetParam();
    EXPECT_NEAR (noiseFilterGainDb (c.mode, c.resonancePercent, c.cutoffHz, c.hz), c.expectedDb, 0.3)
        << "mode " << c.mode << " reso " << c.resonancePercent << " at " << c.hz << " Hz";
}

// Q runs from 0.5 (0 %) to 12 (100 %); low- and high-pass give way by 1 / Q^0.8 above Q 1
// (12^-0.8 is -17.27 dB), the band-pass peaks at unity at every resonance.
INSTANTIATE_TEST_SUITE_P (Modes, NoiseFilterResponse,
                          ::testing::Values (NoiseFilterCase { 1, 0, 1000, 1000, -6.02 },
                                             NoiseFilterCase { 1, 0, 1000, 62.5, -0.02 },
                                             NoiseFilterCase { 1, 100, 1000, 62.5, -17.27 },
                                             NoiseFilterCase { 1, 100, 1000, 1000, 4.32 },
                                             NoiseFilterCase { 2, 100, 1000, 16000, -17.3 },
                                             NoiseFilterCase { 2, 0, 1000, 1000, -6.02 },
                                             NoiseFilterCase { 3, 0, 1000, 1000, 0.0 },
                                             NoiseFilterCase { 3, 50, 1000, 1000, 0.0 },
                                             NoiseFilterCase { 3, 100, 1000, 1000, 0.0 },
                                             NoiseFilterCase { 3, 100, 1000, 4000, -33.3 },
                                             NoiseFilterCase { 0, 100, 1000, 1000, 0.0 },
                                             NoiseFilterCase { 1, 0, 5, 1000, -80.0 }));

TEST (NoiseFilter, CutoffIsHeldBetweenTenHertzAndBelowNyquist)
{
    for (double sampleRate : { 22050.0, 48000.0, 192000.0 })
    {
        // Every run uses a new filter and the same seed, so two outputs can differ only through
        // the cutoff, and equal outputs mean that both cutoffs were held at the same value.
        const auto render = [sampleRate] (float cutoffHz)
        {
            NoiseFilter filter;
            filter.prepare (sampleRate);
            filter.reset();
            std::uint32_t seed = whiteNoiseSeedLeft;
            std::vector<float> out;

            for (int i = 0; i < 8192; ++i)
            {
                if (i % controlBlockSize == 0)
                    filter.update (1.0f, 100.0f, cutoffHz, i == 0);

                float l = nextWhiteNoise (seed), r = l;
                filter.process (l, r);
                out.push_back (l);
            }

            return out;
        };

        const float top = 0.45f * (float) sampleRate;
        const auto atTop = render (top);
        EXPECT_EQ (render ((float) sampleRate * 0.5f), atTop) << sampleRate;
        EXPECT_EQ (render (1.0e9f), atTop) << sampleRate;
        EXPECT_EQ (render (1.0f), render (10.0f)) << sampleRate;

        // Full resonance at the highest cutoff is the hardest setting tried here, so the output is
        // also checked for staying finite and bounded.
        for (auto v : atTop)
            ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 10.0f) << sampleRate;
    }
}

TEST (NoiseFilter, SwitchingOffFadesOverOneBlockThenSleepsWithClearedState)
{
    NoiseFilter filter;
    filter.prepare (48000.0);
    filter.reset();
    filter.update (1.0f, 50.0f, 500.0f, true);
    EXPECT_TRUE (filter.active);

    std::uint32_t seed = whiteNoiseSeedLeft;

    // Fills the filter state with signal, so that the zeros found at the end prove a reset and not
    // an idle filter.
    for (int i = 0; i < 256; ++i)
    {
        float l = nextWhiteNoise (seed), r = l;
        filter.process (l, r);
    }

    filter.update (0.0f, 50.0f, 500.0f, false);
    // The filter has to stay active for one more block, since the fade to the dry signal runs
    // inside process.
    EXPECT_TRUE (filter.active);
    float lastIn = 0.0f, lastOut = 0.0f;

    for (int i = 0; i < controlBlockSize; ++i)
    {
        lastIn = nextWhiteNoise (seed);
        float r = lastIn;
        // process overwrites its arguments, so the dry sample is kept in lastIn for the
        // comparison.
        lastOut = lastIn;
        filter.process (lastOut, r);
    }

    EXPECT_EQ (lastOut, lastIn);

    // The fade is over, and this next update is what puts the filter to sleep. State left in place
    // would sound as an old tail when the filter is switched on again.
    filter.update (0.0f, 50.0f, 500.0f, false);
    EXPECT_FALSE (filter.active);

    for (auto s : filter.state)
        EXPECT_EQ (s, 0.0f);

    // A start in "Off" sleeps from the first block.
    NoiseFilter fresh;
    fresh.prepare (48000.0);
    fresh.reset();
    fresh.update (0.0f, 10.0f, 2000.0f, true);
    EXPECT_FALSE (fresh.active);
}

TEST (NoiseFilter, CutoffGlidesGeometricallyOverOneBlock)
{
    NoiseFilter filter;
    filter.prepare (48000.0);
    filter.reset();
    filter.update (1.0f, 10.0f, 1000.0f, true);
    EXPECT_EQ (filter.cutoff, 1000.0f);

    filter.update (1.0f, 10.0f, 4000.0f, false);
    // Silence is enough here, because the glide advances with every processed sample whatever the
    // input is.
    float l = 0.0f, r = 0.0f;

    for (int i = 0; i < controlBlockSize / 2; ++i)
        filter.process (l, r);

    // Halfway through a rise by a factor of 4 a geometric glide has covered a factor of 2, which
    // gives 2000 Hz; a linear one would stand at 2500 Hz.
    EXPECT_NEAR (filter.cutoff, 2000.0f, 1.0f);

    for (int i = 0; i < controlBlockSize / 2; ++i)
        filter.process (l, r);

    EXPECT_NEAR (filter.cutoff, 4000.0f, 1.0f);
}
