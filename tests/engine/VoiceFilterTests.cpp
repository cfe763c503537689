/*
 * Tests the voice filter by feeding it sines, noise and impulses and comparing what comes out with
 * computed gains, tuned frequencies or a second render. Most renders go through FilterRun, which
 * hands the filter fresh settings at the start of each control block and then processes sample by
 * sample. The gain tests compare input and output levels, the comb tests read peaks from an FFT of
 * the impulse response, and the path tests drive three filters side by side and demand identical
 * samples. In all of them the filter is prepared, started and updated before its first sample. The
 * last test counts heap use once preparation is done.
 */
#include "engine/VoiceFilter.h"
#include "engine/NoiseSource.h"
#include "engine/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace hoven;

namespace
{
constexpr double pi = 3.141592653589793;

// Needs n above 0, since an empty range divides zero by zero and yields NaN. The sum is kept in
// double so that thousands of small squares don't lose precision.
double rms (const float* x, size_t n)
{
    double sum = 0.0;

    for (size_t i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];

    return std::sqrt (sum / (double) n);
}

// Takes an amplitude ratio, not a power ratio: 0.5 gives -6.02 dB. A ratio of 0 gives minus
// infinity, which still passes an upper-bound check.
double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

// Leaves on, polarity and combHz at the defaults of the struct, so tests that depend on those set
// them on the returned value. The default resonance is 10 %, not 0.
VoiceFilterSettings makeSettings (int type, float cutoffHz, float resonance = 10.0f, float morph = 0.0f, float driveDb = 0.0f)
{
    VoiceFilterSettings s;
    s.type = type;
    s.cutoffHz = cutoffHz;
    s.resonance = resonance;
    s.morph = morph;
    s.driveDb = driveDb;
    return s;
}

/** A voice filter as a voice runs it: prepared, started, updated at every 32-sample block. The
    settings callback may change them per block (index of the block). */
struct FilterRun
{
    VoiceFilter filter;
    double sampleRate;

    // Prepares once and starts once. State then carries over from one run call to the next, so a
    // test that wants a clean filter builds a new FilterRun.
    FilterRun (double rate, int startType) : sampleRate (rate)
    {
        filter.prepare (rate);
        filter.start (startType);
    }

    /** Runs input through both channels; returns the left output. */
    std::vector<float> run (const std::vector<float>& input, const std::function<VoiceFilterSettings (int)>& settingsForBlock,
                            std::vector<float>* rightOut = nullptr)
    {
        // The right output, if asked for, is appended to rightOut, so that vector has to arrive
        // empty for its indices to match the input.
        std::vector<float> out (input.size());

        for (size_t i = 0; i < input.size(); ++i)
        {
            if (i % controlBlockSize == 0)
            {
                // The block index counts from 0 again in every run call, because it comes from the
                // position within this input.
                const int block = (int) (i / controlBlockSize);
                // Only the very first block of the filter's life makes its settings take effect at
                // once. Every later block, including block 0 of a second run call, glides from
                // where the filter stands.
                filter.update (settingsForBlock (block), block == 0 && firstRun);
            }

            float l = input[i], r = input[i];
            filter.process (l, r);
            out[i] = l;

            if (rightOut != nullptr)
                rightOut->push_back (r);
        }

        firstRun = false;
        return out;
    }

    // Cleared at the end of the first run call, not after its first block, which is why the update
    // above also tests the block index.
    bool firstRun = true;
};

// The phase is computed afresh from the index for each sample, so no rounding error builds up over
// a long signal.
std::vector<float> sine (double hz, double sampleRate, int n, float amplitude = 1.0f)
{
    std::vector<float> x ((size_t) n);

    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * hz * i / sampleRate);

    return x;
}

/** Steady-state gain in dB for a sine at hz through fixed settings. */
double gainDb (const VoiceFilterSettings& settings, double hz, double sampleRate = 48000.0, float amplitude = 1.0f)
{
    // 16384 samples are 512 blocks. Only the second half is measured, which leaves the first 8192
    // samples, about 171 ms at 48 kHz, for the filter's transient to die away.
    const int n = 16384;
    const auto in = sine (hz, sampleRate, n, amplitude);
    // Starting with the type that the settings ask for keeps a type change out of the measurement.
    FilterRun run (sampleRate, settings.type);
    const auto out = run.run (in, [&] (int) { return settings; });
    // Input and output are measured over the same window, so a window that doesn't hold whole
    // periods largely cancels out of the ratio.
    return decibels (rms (out.data() + n / 2, (size_t) n / 2) / rms (in.data() + n / 2, (size_t) n / 2));
}

std::vector<float> whiteNoise (int n, float amplitude = 1.0f)
{
    // A local copy of a constant seed: every call begins at the same point of the sequence, so a
    // failing sample index can be reproduced.
    std::uint32_t seed = whiteNoiseSeedLeft;
    std::vector<float> x ((size_t) n);

    for (auto& v : x)
        v = amplitude * nextWhiteNoise (seed);

    return x;
}

// Largest jump between neighbouring samples with both indices in [from, to). Starting at from + 1
// keeps x[i - 1] inside the range even when from is 0.
double largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    double largest = 0.0;

    for (size_t i = from + 1; i < to; ++i)
        largest = std::max (largest, (double) std::abs (x[i] - x[i - 1]));

    return largest;
}
} // namespace

//==============================================================================
struct ResponseCase
{
    const char* name;
    // As the rows show, 0 is LP 12, 1 is LP 24, 2 is HP 12 and 3 is BP. The comb, 4, has no row
    // here because it is tested by its spectrum.
    int type;
    // The order differs from makeSettings, which takes cutoff, resonance, morph. A row starting 0,
    // 1, 50, 1000 means type 0, morph 1, resonance 50 %, cutoff 1000 Hz.
    float morph, resonance, cutoffHz;
    // Worked example for "LP 12 morph 1 below": a band-pass of Q 12 four octaves under its centre
    // has a gain of 1 / (12 * (16 - 1/16)), about 1/191 or -45.6 dB. The 10 Hz floor row asks for
    // a 1 Hz cutoff and expects -80 dB at 1000 Hz, which is (1000 / 10) squared; a true 1 Hz
    // cutoff would give -120 dB.
    double hz, expectedDb, toleranceDb;
};

// The LP 24 rows sit 3.01 dB under their LP 12 counterparts at the cutoff, -9.03 against -6.02 and
// 1.31 against 4.32. That is a second stage with a gain of 0.707 there, and it doesn't change with
// resonance.
class VoiceFilterResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P (VoiceFilterResponse, GainAtFrequency)
{
    const auto c = GetParam();
    EXPECT_NEAR (gainDb (makeSettings (c.type, c.cutoffHz, c.resonance, c.morph), c.hz), c.expectedDb, c.toleranceDb) << c.name;
}

// Resonance 0 % is Q 0.5 (-6 dB at the cutoff for one stage), 100 % is Q 12, where low- and
// high-pass outputs give way by 12^-0.8 (-17.27 dB) and the peak stands at 12^0.2 (+4.32 dB).
INSTANTIATE_TEST_SUITE_P (Types, VoiceFilterResponse,
                          ::testing::Values (ResponseCase { "LP 12 at cutoff", 0, 0, 0, 1000, 1000, -6.02, 0.2 },
                                             ResponseCase { "LP 12 passband", 0, 0, 0, 1000, 62.5, 0.0, 0.2 },
                                             ResponseCase { "LP 12 two octaves up", 0, 0, 0, 1000, 4000, -25.0, 0.3 },
                                             ResponseCase { "LP 12 resonant passband", 0, 0, 100, 1000, 62.5, -17.27, 0.2 },
                                             ResponseCase { "LP 12 resonant peak", 0, 0, 100, 1000, 1000, 4.32, 0.2 },
                                             ResponseCase { "LP 24 at cutoff", 1, 0, 0, 1000, 1000, -9.03, 0.2 },
                                             ResponseCase { "LP 24 passband", 1, 0, 0, 1000, 62.5, 0.0, 0.2 },
                                             ResponseCase { "LP 24 resonant peak", 1, 0, 100, 1000, 1000, 1.31, 0.3 },
                                             ResponseCase { "HP 12 at cutoff", 2, 0, 0, 1000, 1000, -6.02, 0.2 },
                                             ResponseCase { "HP 12 passband", 2, 0, 0, 500, 8000, 0.0, 0.2 },
                                             ResponseCase { "HP 12 resonant passband", 2, 0, 100, 500, 8000, -17.27, 0.2 },
                                             ResponseCase { "BP peak", 3, 0, 0, 1000, 1000, 0.0, 0.1 },
                                             ResponseCase { "BP resonant peak", 3, 0, 100, 1000, 1000, 0.0, 0.1 },
                                             ResponseCase { "LP 12 morph 1 is a band-pass", 0, 1, 50, 1000, 1000, 0.0, 0.1 },
                                             ResponseCase { "LP 12 morph 1 below", 0, 1, 100, 1000, 62.5, -45.6, 0.3 },
                                             ResponseCase { "LP 12 morph 2 is a high-pass", 0, 2, 0, 500, 8000, 0.0, 0.2 },
                                             ResponseCase { "LP 12 morph 2 below", 0, 2, 0, 1000, 250, -24.6, 0.5 },
                                             ResponseCase { "LP 12 morph 3 below", 0, 3, 50, 1000, 62.5, 0.0, 0.2 },
                                             ResponseCase { "LP 12 morph 3 above", 0, 3, 50, 1000, 16000, 0.0, 0.3 },
                                             ResponseCase { "HP 12 morph -2 is a low-pass", 2, -2, 0, 1000, 1000, -6.02, 0.2 },
                                             ResponseCase { "LP 24 morph 1 is a band-pass", 1, 1, 0, 1000, 1000, 0.0, 0.1 },
                                             ResponseCase { "LP 24 morph 1 below", 1, 1, 0, 1000, 125, -27.25, 0.3 },
                                             ResponseCase { "LP 12 at 10 Hz floor", 0, 0, 0, 1, 1000, -80.0, 0.5 }));

TEST (VoiceFilterSlope, TwelveDecibelsPerOctaveForOneStageTwentyFourForTwo)
{
    struct Case { int type; float cutoffHz; double lowHz; double slopeDb; };

    // Both probe frequencies lie well into the stop band, where the slope has straightened out:
    // three and four octaves above a 250 Hz low-pass, five and four octaves below an 8 kHz
    // high-pass.
    for (const auto& c : { Case { 0, 250.0f, 2000.0, -12.0 }, Case { 1, 250.0f, 2000.0, -24.0 }, Case { 2, 8000.0f, 250.0, 12.0 } })
    {
        const auto s = makeSettings (c.type, c.cutoffHz, 10.0f);
        // The difference between the gains one octave apart is the slope itself, so the level of
        // the passband and its resonance compensation drop out.
        EXPECT_NEAR (gainDb (s, 2.0 * c.lowHz) - gainDb (s, c.lowHz), c.slopeDb, 1.0) << "type " << c.type;
    }
}

TEST (VoiceFilterMorph, EquivalentPositionsGiveIdenticalOutput)
{
    const auto noise = whiteNoise (4096);

    const auto render = [&] (int type, float morph)
    {
        // A new filter per render, so no state from an earlier render can colour the comparison,
        // which is exact to the bit.
        FilterRun run (48000.0, type);
        return run.run (noise, [&] (int) { return makeSettings (type, 1500.0f, 60.0f, morph); });
    };

    // Every type morphs along the same path; the types only differ in where morph 0 sits on it.
    EXPECT_EQ (render (2, -2.0f), render (0, 0.0f));
    // BP starts at position 1 of the path, so morph -1 lands on the low-pass at 0 and morph 1 on
    // the high-pass at 2. HP 12 starts at 2, hence its morph of -2 above.
    EXPECT_EQ (render (3, -1.0f), render (0, 0.0f));
    EXPECT_EQ (render (3, 1.0f), render (0, 2.0f));
    // Positions outside 0 to 3 are held at the nearest end: 5 acts as 3, and -1 acts as 0.
    EXPECT_EQ (render (0, 5.0f), render (0, 3.0f));
    EXPECT_EQ (render (0, -1.0f), render (0, 0.0f));
}

TEST (VoiceFilterMorph, ThreeNotchesOutTheCutoff)
{
    // The notch has to hold whatever the resonance, which only changes its width. An ideal notch
    // has no finite level, so the test sets a ceiling instead of an expected value.
    for (float resonance : { 0.0f, 50.0f, 100.0f })
        EXPECT_LT (gainDb (makeSettings (0, 1000.0f, resonance, 3.0f), 1000.0), -30.0) << "reso " << resonance;
}

//==============================================================================
struct DriveCase
{
    int type;
    float resonance, driveDb;
    // The drive row of 40 dB expects 21.04 + 16, so the net change is 40 - 37.04 = 2.96 dB, the
    // same as for 24 dB. Drive past 24 dB therefore has no further effect.
    double loudnessDb; // what the compensation takes back
    // Except for the comb, the tone sits where its filter passes it: far below a low-pass cutoff,
    // far above a high-pass one, or on the centre of the band-pass.
    double hz, cutoffHz;
};

class VoiceFilterDrive : public ::testing::TestWithParam<DriveCase> {};

TEST_P (VoiceFilterDrive, SmallSignalsGainTheDriveLessItsCompensation)
{
    // Well below the saturation, the drive is a plain gain, so what remains is drive minus compensation.
    const auto c = GetParam();
    const auto s0 = makeSettings (c.type, (float) c.cutoffHz, c.resonance, 0.0f, 0.0f);
    const auto sd = makeSettings (c.type, (float) c.cutoffHz, c.resonance, 0.0f, c.driveDb);
    // Subtracting the gain without drive removes the filter's own response at this frequency. At
    // an amplitude of 1.0e-5, even 24 dB of drive only reaches about 1.6e-4.
    const double change = gainDb (sd, c.hz, 48000.0, 1.0e-5f) - gainDb (s0, c.hz, 48000.0, 1.0e-5f);
    EXPECT_NEAR (change, c.driveDb - c.loudnessDb, 0.05) << "type " << c.type << " reso " << c.resonance << " drive " << c.driveDb;
}

INSTANTIATE_TEST_SUITE_P (Tables, VoiceFilterDrive,
                          ::testing::Values (DriveCase { 1, 0, 24, 13.19, 200, 4000 },
                                             DriveCase { 0, 0, 24, 21.04, 200, 4000 },
                                             DriveCase { 2, 50, 12, 10.28, 4000, 200 },
                                             DriveCase { 3, 100, 24, 14.92, 1000, 1000 },
                                             DriveCase { 4, 0, 24, 21.04, 200, 4000 },
                                             DriveCase { 1, 100, 6, 3.39, 200, 4000 },
                                             DriveCase { 0, 12.5, 4.5, 4.4075, 200, 4000 },
                                             DriveCase { 1, 87.5, 19.5, 9.43, 200, 4000 },
                                             DriveCase { 0, 0, 0, 0.0, 200, 4000 },
                                             DriveCase { 0, 0, 40, 21.04 + 16.0, 200, 4000 }));

TEST (VoiceFilterDrive, SoftSaturationIsTransparentAtZeroAndBounded)
{
    // An amount of 0 has to return the input exactly, even at 100, so the comparison allows no
    // tolerance.
    for (float x : { -3.0f, -0.5f, 0.0f, 0.25f, 100.0f })
        EXPECT_EQ (softSaturate (x, 0.0f), x);

    // Small inputs keep a slope of one even at a high amount. The next two checks cover the far
    // end, where the output stays within 2 at an amount of 0.5 and keeps the sign of its input.
    EXPECT_NEAR (softSaturate (1.0e-4f, 0.9f), 1.0e-4f, 1.0e-9f);
    EXPECT_LE (std::abs (softSaturate (1.0e6f, 0.5f)), 2.0f);
    EXPECT_LT (softSaturate (-1.0e6f, 0.5f), 0.0f);
}

//==============================================================================
TEST (VoiceFilterSwitch, OffPassesBitExactAfterOneBlock)
{
    const auto noise = whiteNoise (4096);
    FilterRun run (48000.0, 1);
    const int offFrom = 40;
    std::vector<float> right;
    const auto out = run.run (noise, [&] (int block)
    {
        auto s = makeSettings (1, 800.0f, 70.0f, 0.4f, 12.0f);
        s.on = block < offFrom;
        return s;
    }, &right);

    // 40 * 32 + 32 = 1312. Samples 1280 to 1311 are the fade from filtered to dry and are left
    // unchecked; from 1312 on the output must equal the input bit for bit.
    const size_t settled = (size_t) (offFrom * controlBlockSize + controlBlockSize);

    for (size_t i = settled; i < noise.size(); ++i)
    {
        ASSERT_EQ (out[i], noise[i]) << "sample " << i;
        ASSERT_EQ (right[i], noise[i]) << "sample " << i;
    }

    // A filter that starts switched off never touches the signal.
    FilterRun off (48000.0, 4);
    const auto bypassed = off.run (noise, [&] (int)
    {
        auto s = makeSettings (4, 800.0f);
        s.on = false;
        return s;
    });
    // Compared from sample 0, unlike the case above: a filter that is off from its first update
    // has nothing to fade from.
    EXPECT_EQ (bypassed, noise);
}

TEST (VoiceFilterSwitch, TypeAndOnChangesFadeWithoutAClick)
{
    // A 200 Hz sine of unit level steps at most 0.026 per sample; a switch without its 32-sample fade
    // would jump by nearly the whole difference between low-pass and high-pass output.
    const auto in = sine (200.0, 48000.0, 8192);
    FilterRun run (48000.0, 0);
    const auto out = run.run (in, [&] (int block)
    {
        // Low-pass until block 64, high-pass until 128, the comb for block 128 alone, then LP 24.
        // The single comb block makes one fade start as soon as the one before it has had its 32
        // samples.
        auto s = makeSettings (block < 64 ? 0 : (block < 128 ? 2 : (block < 129 ? 4 : 1)), 1000.0f, 0.0f);
        // Off for blocks 192 to 199, so one fade leads into the dry signal and another one back
        // out of it.
        s.on = block < 192 || block >= 200;
        return s;
    });

    // The first 1024 samples are skipped so that the filter's start isn't judged. The limit of
    // 0.06 is a little over twice the steepest step of the sine itself.
    EXPECT_LT (largestStep (out, 1024, out.size()), 0.06);
}

TEST (VoiceFilterSwitch, CutoffGlidesOverOneBlockAndTheFirstBlockJumps)
{
    VoiceFilter filter;
    filter.prepare (48000.0);
    filter.start (0);
    filter.update (makeSettings (0, 4000.0f), true);
    // With the second argument true, the cutoff is at its target before any sample has run.
    EXPECT_EQ (filter.cutoff, 4000.0f);

    filter.update (makeSettings (0, 1000.0f), false);
    float l = 0.0f, r = 0.0f;

    for (int i = 0; i < controlBlockSize / 2; ++i)
        filter.process (l, r);

    // Halfway through the block the cutoff stands at the geometric mean, sqrt (4000 * 1000) = 2000
    // Hz. The glide is even in pitch; one that was linear in Hz would stand at 2500 here.
    EXPECT_NEAR (filter.cutoff, 2000.0f, 1.0f);

    for (int i = 0; i < controlBlockSize / 2; ++i)
        filter.process (l, r);

    EXPECT_NEAR (filter.cutoff, 1000.0f, 0.5f);
}

//==============================================================================
namespace
{
/** Magnitude spectrum in dB of the comb's impulse response. */
std::vector<double> combSpectrumDb (double combHz, int polarity, double sampleRate, float cutoffHz = 20000.0f)
{
    // 65536 points give bins 0.73 Hz apart at 48 kHz, fine enough to place the narrow peaks of a
    // ringing comb, and leave the ringing time to decay inside the window.
    constexpr int order = 16;
    const int n = 1 << order;
    std::vector<float> impulse ((size_t) n, 0.0f);
    impulse[0] = 1.0f;

    FilterRun run (sampleRate, 4);
    const auto out = run.run (impulse, [&] (int)
    {
        // Full resonance makes the comb ring longest, so its peaks stand out clearly from the
        // gaps.
        auto s = makeSettings (4, cutoffHz, 100.0f);
        s.combHz = combHz;
        s.polarity = polarity;
        return s;
    });

    // JUCE's frequency-only transform works in place and needs room for twice the FFT size,
    // although only the first half holds input.
    std::vector<float> work ((size_t) (2 * n), 0.0f);
    std::copy (out.begin(), out.end(), work.begin());
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (work.data());

    // Only the bins below Nyquist are kept. The functions below rely on that when they work out
    // the bin width from twice the size of this vector.
    std::vector<double> db ((size_t) (n / 2));

    // The small constant keeps the logarithm finite for an empty bin, which then reads -240 dB.
    for (int k = 0; k < n / 2; ++k)
        db[(size_t) k] = 20.0 * std::log10 ((double) work[(size_t) k] + 1.0e-12);

    return db;
}

double levelAt (const std::vector<double>& db, double hz, double sampleRate)
{
    // The strongest bin within a quarter-tone either side of the frequency.
    const double binHz = sampleRate / (double) (2 * db.size());
    // For 300 Hz at 48 kHz this covers bins 403 to 416. The extra bin on top makes up for the
    // truncation of the upper edge.
    const int lo = (int) (hz * 0.985 / binHz), hi = (int) (hz * 1.015 / binHz) + 1;
    double best = -1.0e9;

    // Starts at bin 1 to leave out DC. If the window lies wholly above the spectrum, the loop
    // doesn't run and -1.0e9 comes back.
    for (int k = std::max (lo, 1); k <= hi && k < (int) db.size(); ++k)
        best = std::max (best, db[(size_t) k]);

    return best;
}

double peakHz (const std::vector<double>& db, double nearHz, double sampleRate)
{
    const double binHz = sampleRate / (double) (2 * db.size());
    // Ten percent of the fifth harmonic is half the fundamental, so up to harmonic 5 the window
    // reaches no further than midway to a neighbouring peak. There is no bounds check: callers
    // must keep nearHz well inside the spectrum and above the lowest bins.
    const int lo = (int) (nearHz * 0.9 / binHz), hi = (int) (nearHz * 1.1 / binHz);
    int best = lo;

    for (int k = lo; k <= hi; ++k)
        if (db[(size_t) k] > db[(size_t) best])
            best = k;

    // Parabolic interpolation between the bins around the peak.
    const double a = db[(size_t) best - 1], b = db[(size_t) best], c = db[(size_t) best + 1];
    // Gives the shift of the true peak from the strongest bin, in bins. With -3, 0 and -1 dB it is
    // 0.5 * -2 / -4 = 0.25, a quarter bin towards the louder neighbour.
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return ((double) best + offset) * binHz;
}
} // namespace

struct CombCase
{
    double hz, sampleRate;
    // 0 is positive feedback, 1 negative.
    int polarity;
};

class VoiceFilterComb : public ::testing::TestWithParam<CombCase> {};

TEST_P (VoiceFilterComb, RingsAtTheTunedHarmonicSeries)
{
    const auto c = GetParam();
    const auto db = combSpectrumDb (c.hz, c.polarity, c.sampleRate);

    // A tolerance of 0.3 % is about 5 cents. Both polarities must ring at the frequency that was
    // asked for, so negative feedback may not drop the pitch by an octave.
    EXPECT_NEAR (peakHz (db, c.hz, c.sampleRate) / c.hz, 1.0, 0.003) << "fundamental";

    // Positive: every multiple rings. Negative: odd multiples ring, even ones are notched out.
    for (int k = 2; k <= 5 && k * c.hz < 0.25 * c.sampleRate; ++k)
    {
        const double at = levelAt (db, k * c.hz, c.sampleRate);
        // Halfway between two multiples, where a positive comb has its dips.
        const double between = levelAt (db, (k - 0.5) * c.hz, c.sampleRate);
        const bool rings = c.polarity == 0 || k % 2 == 1;

        if (rings)
        {
            EXPECT_GT (at - between, 20.0) << "harmonic " << k;
            // The loop's filters are tuned out at the fundamental only; the overtones may spread a little.
            EXPECT_NEAR (peakHz (db, k * c.hz, c.sampleRate) / (k * c.hz), 1.0, 0.03) << "harmonic " << k;
        }
        else
        {
            // For an even k, the multiple below it is odd and rings, so it serves as the reference
            // that the notch must undercut by 20 dB.
            EXPECT_LT (at - levelAt (db, (k - 1) * c.hz, c.sampleRate), -20.0) << "harmonic " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Tunings, VoiceFilterComb,
                          ::testing::Values (CombCase { 220.0, 48000.0, 0 }, CombCase { 220.0, 48000.0, 1 },
                                             CombCase { 1500.0, 44100.0, 0 }, CombCase { 1500.0, 44100.0, 1 },
                                             CombCase { 55.0, 96000.0, 0 }, CombCase { 1200.0, 22050.0, 1 },
                                             CombCase { 440.0, 192000.0, 1 }));

TEST (VoiceFilterComb, DampingNeverFallsBelowFourTimesTheCombFrequency)
{
    // With the cutoff knob at its floor the loop still passes the first harmonics.
    const auto db = combSpectrumDb (300.0, 0, 48000.0, 10.0f);
    // Four times 300 Hz puts the damping no lower than 1200 Hz, above the third harmonic at 900
    // Hz. Each harmonic is measured against a gap, 450 or 1050 Hz, and the third may stand out
    // less since it lies nearer to the damping.
    EXPECT_GT (levelAt (db, 300.0, 48000.0) - levelAt (db, 450.0, 48000.0), 20.0);
    EXPECT_GT (levelAt (db, 900.0, 48000.0) - levelAt (db, 1050.0, 48000.0), 10.0);
}

//==============================================================================
class VoiceFilterStability : public ::testing::TestWithParam<double> {};

TEST_P (VoiceFilterStability, ExtremeSettingsStayFiniteAndBounded)
{
    const double sampleRate = GetParam();
    const auto noise = whiteNoise (2048, 4.0f);

    for (int type = 0; type < 5; ++type)
        for (float resonance : { 0.0f, 100.0f, 1.0e6f })
            for (float drive : { 0.0f, 24.0f })
                for (float cutoff : { 0.0f, 10.0f, (float) sampleRate * 0.5f, 1.0e9f })
                    for (float morph : { -3.0f, 1.5f, 3.0f })
                    {
                        FilterRun run (sampleRate, type);
                        const auto out = run.run (noise, [&] (int)
                        {
                            auto s = makeSettings (type, cutoff, resonance, morph, drive);
                            // The comb is tuned to the same extremes, from 0 Hz to 1.0e9 Hz, so
                            // the filter has to bound its own delay length.
                            s.combHz = cutoff;
                            s.polarity = (int) morph & 1;
                            return s;
                        });

                        for (auto v : out)
                            ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 100.0f)
                                << "type " << type << " reso " << resonance << " drive " << drive << " cutoff " << cutoff << " morph " << morph;
                    }

    // A cutoff swept from the floor to past Nyquist within single blocks, resonance full.
    FilterRun sweep (sampleRate, 1);
    const auto out = sweep.run (noise, [&] (int block)
    {
        return makeSettings (block % 2 == 0 ? 10.0f * (float) (block + 1) : (float) sampleRate, 0.0f, 100.0f, 0.0f, 24.0f);
    });

    for (auto v : out)
        ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 100.0f);
}

TEST_P (VoiceFilterStability, CutoffAtOrAboveNyquistActsAsTheTopOfTheRange)
{
    const double sampleRate = GetParam();
    const auto noise = whiteNoise (2048);

    const auto render = [&] (float cutoff)
    {
        FilterRun run (sampleRate, 0);
        return run.run (noise, [&] (int) { return makeSettings (0, cutoff, 100.0f); });
    };

    // The reference is the filter's own upper limit. Half the sample rate, four times the rate and
    // infinity must then all render exactly this output.
    const auto top = render (VoiceFilter::maximumCutoffRatio * (float) sampleRate);
    EXPECT_EQ (render ((float) sampleRate * 0.5f), top);
    EXPECT_EQ (render ((float) sampleRate * 4.0f), top);
    EXPECT_EQ (render (std::numeric_limits<float>::infinity()), top);
    // NaN fails every comparison, so an ordinary clamp would let it through. It has to act as 20
    // kHz instead, which at a rate of 22050 Hz is itself past Nyquist.
    EXPECT_EQ (render (std::nanf ("")), render (20000.0f));
}

INSTANTIATE_TEST_SUITE_P (SampleRates, VoiceFilterStability, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 192000.0));

//==============================================================================
TEST (VoiceFilterPaths, VectorAndPortableFormsGiveIdenticalSamples)
{
    // Every type, with drive, morph, resonance and cutoff moving, types fading into each other and the
    // filter switching off and on; per sample, per block and portable.
    const auto noise = whiteNoise (96 * controlBlockSize, 2.0f);
    VoiceFilter perSample, perBlock, portable;

    for (auto* f : { &perSample, &perBlock, &portable })
    {
        f->prepare (44100.0);
        f->start (0);
    }

    // The block form works in place on these copies, while noise stays untouched as the input for
    // the other two filters.
    std::vector<float> bl (noise), br (noise);

    for (auto& v : br)
        v = -v;

    for (int block = 0; block < 96; ++block)
    {
        // The parameters repeat at different periods, so their combinations keep changing. Block
        // 10, for example, runs type 1 at 1100 Hz, 70 % resonance and 11 dB of drive while
        // switched off.
        auto s = makeSettings ((block / 6) % 5, 100.0f * (float) (block % 17 + 1), 7.0f * (float) (block % 15),
                               -3.0f + 0.07f * (float) block, (float) (block % 3) * 11.0f);
        s.polarity = block % 2;
        s.combHz = 50.0 + 13.0 * block;
        s.on = block % 11 != 10;

        for (auto* f : { &perSample, &perBlock, &portable })
            f->update (s, block == 0);

        const auto start = (size_t) (block * controlBlockSize);
        perBlock.process (bl.data() + start, br.data() + start, controlBlockSize);

        for (size_t i = start; i < start + (size_t) controlBlockSize; ++i)
        {
            // The right channel carries the negated left, so swapped or mixed-up channels would
            // show.
            float l1 = noise[i], r1 = -noise[i], l2 = noise[i], r2 = -noise[i];
            perSample.process (l1, r1);
            portable.processScalar (l2, r2);
            // The comparison is exact, so both forms must do the same arithmetic in the same
            // order; a different rounding in a single step would fail here.
            ASSERT_EQ (l1, l2) << "sample " << i;
            ASSERT_EQ (r1, r2) << "sample " << i;
            ASSERT_EQ (bl[i], l1) << "sample " << i;
            ASSERT_EQ (br[i], r1) << "sample " << i;
        }
    }
}

// A sweep moves the cutoff and nothing else, which the block form runs as a path of its own.
struct SweepCase
{
    const char* name;
    int type;
    float driveDb;
    // A filter that is switched off must still move its cutoff the same way in every form, as the
    // check after each block shows.
    bool on;
    int firstPiece; // the voice asks for each block in two pieces, this long and the rest
};

class VoiceFilterSweep : public ::testing::TestWithParam<SweepCase>
{
};

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "LP 24 driven"
// becomes "LP24driven". Case names must still differ from each other once stripped.
std::string sweepCaseName (const ::testing::TestParamInfo<SweepCase>& caseInfo)
{
    std::string name;

    for (const char* c = caseInfo.param.name; *c != 0; ++c)
        if (std::isalnum ((unsigned char) *c))
            name += *c;

    return name;
}

TEST_P (VoiceFilterSweep, BlockFormMatchesOneSampleAtATime)
{
    const auto& c = GetParam();
    constexpr int numBlocks = 64;
    const auto noise = whiteNoise (numBlocks * controlBlockSize, 2.0f);
    VoiceFilter perSample, perBlock, portable;

    for (auto* f : { &perSample, &perBlock, &portable })
    {
        f->prepare (48000.0);
        f->start (c.type);
    }

    std::vector<float> bl (noise), br (noise);

    for (auto& v : br)
        v = -v;

    for (int block = 0; block < numBlocks; ++block)
    {
        // Up and down again, with a block that stands still in the middle; the knobs stay where they are.
        const int step = block < numBlocks / 2 ? block : numBlocks - block;
        // The cutoff climbs 12 % per block from 60 Hz to about 2255 Hz at block 32, then comes
        // back down. Block 20 repeats the value of block 19, so its glide has no distance to
        // cover.
        auto s = makeSettings (c.type, block == 20 ? 60.0f * std::pow (1.12f, 19.0f) : 60.0f * std::pow (1.12f, (float) step),
                               35.0f, 0.4f, c.driveDb);
        s.combHz = 110.0;
        s.on = c.on;

        for (auto* f : { &perSample, &perBlock, &portable })
            f->update (s, block == 0);

        const auto start = (size_t) (block * controlBlockSize);
        perBlock.process (bl.data() + start, br.data() + start, c.firstPiece);
        // With firstPiece at the full block size this call has length 0 and must change nothing.
        // With 13 it takes the remaining 19 samples, so the glide has to carry on from the middle
        // of the block.
        perBlock.process (bl.data() + start + (size_t) c.firstPiece, br.data() + start + (size_t) c.firstPiece,
                          controlBlockSize - c.firstPiece);

        for (size_t i = start; i < start + (size_t) controlBlockSize; ++i)
        {
            float l1 = noise[i], r1 = -noise[i], l2 = noise[i], r2 = -noise[i];
            perSample.process (l1, r1);
            portable.processScalar (l2, r2);
            ASSERT_EQ (l1, l2) << c.name << ", sample " << i;
            ASSERT_EQ (r1, r2) << c.name << ", sample " << i;
            ASSERT_EQ (bl[i], l1) << c.name << ", sample " << i;
            ASSERT_EQ (br[i], r1) << c.name << ", sample " << i;
        }

        // The next glide starts from here, so even a last-bit difference in cutoff would spread
        // into the following blocks.
        ASSERT_EQ (perBlock.cutoff, perSample.cutoff) << c.name << ", block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Types, VoiceFilterSweep,
    ::testing::Values (SweepCase { "LP 24", VoiceFilter::lowPass24, 0.0f, true, controlBlockSize },
                       SweepCase { "LP 24 in uneven pieces", VoiceFilter::lowPass24, 0.0f, true, 13 },
                       SweepCase { "LP 24 driven", VoiceFilter::lowPass24, 9.0f, true, 6 },
                       SweepCase { "LP 12", VoiceFilter::lowPass12, 0.0f, true, 21 },
                       SweepCase { "HP 12 driven", VoiceFilter::highPass12, 12.0f, true, controlBlockSize },
                       SweepCase { "BP", VoiceFilter::bandPass, 0.0f, true, 3 },
                       SweepCase { "Comb", VoiceFilter::comb, 3.0f, true, 17 },
                       SweepCase { "LP 24 switched off", VoiceFilter::lowPass24, 0.0f, false, 9 }),
    sweepCaseName);

//==============================================================================
TEST (NoiseAndFilterRealTime, NothingIsAllocatedAfterPreparation)
{
    NoiseSource noise;
    noise.prepare (48000.0);
    VoiceFilter filter;
    filter.prepare (48000.0);

    // Built after both prepare calls, so the memory they claim isn't counted.
    test::AllocationCounter counter;

    // Every path a voice can take: all colours and modes, all filter types including the comb and
    // its reset, each noise filter mode, restarts.
    for (int run = 0; run < 5; ++run)
    {
        noise.start ((float) run);
        filter.start (run);

        for (int i = 0; i < 64 * controlBlockSize; ++i)
        {
            const int block = i / controlBlockSize;

            if (i % controlBlockSize == 0)
            {
                noise.updateColour ((float) (block % 5), block == 0);
                noise.updatePitchedRate (40 + block, 0.0, 100.0f, block == 0);
                noise.filter.update ((float) (block % 4), 50.0f, 200.0f * (float) (block + 1), block == 0);

                // Block 0 of each run asks for the type that start was just given, and later
                // blocks step through the other four.
                auto s = makeSettings ((block + run) % 5, 300.0f * (float) (block + 1), 80.0f, 0.1f * (float) block, 12.0f);
                s.on = block % 7 != 6;
                filter.update (s, block == 0);
            }

            float l, r;
            // Writes both l and r, which are left unset until here. The first argument steps
            // through 0, 0.5 and 1.
            noise.next ((float) (block % 3) * 0.5f, l, r);

            if (noise.filter.active)
                noise.filter.process (l, r);

            filter.process (l, r);
        }
    }

    // Checked only after the loops, because a failing assertion builds its message on the heap and
    // the counter would see that.
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}
