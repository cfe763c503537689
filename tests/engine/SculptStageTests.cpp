/*
 * Drives the filter stage from outside with known signals and judges it by what comes out.
 * Settings come from rackBands, whose defaults are neutral, so a test moves just the arguments it
 * is about, and run feeds the signal through in short blocks. Frequency behaviour is measured by
 * sending a unit impulse through a newly prepared stage, then reading levels and corner
 * frequencies off the recorded response. Behaviour over time is checked by comparing output sample
 * for sample, with the input or with a fresh stage given the same settings. A stage carries filter
 * memory from block to block, so each one is prepared before use and is not shared between tests.
 */
#include "engine/fx/SculptStage.h"
#include "engine/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace hoven;

namespace
{
constexpr double pi = 3.141592653589793;
// Settings can change only at a block edge, so this is also the step size of every glide below: 32
// samples are about 0.67 ms at 48 kHz.
constexpr int blockSize = 32;

using Bands = SculptStage::Bands;

/** The eight slots as the rack fills them from the SCULPT knobs. */
Bands rackBands (float hpHz = 20.0f, float lowDb = 0.0f, float midDb = 0.0f, float midHz = 1000.0f, float midQ = 1.0f,
                 float highDb = 0.0f, float lpHz = 20000.0f)
{
    // Slots 2, 4 and 5 are not written here and keep their default values, as do the fields left
    // unset in the other slots.
    Bands b {};
    b[0].frequency = hpHz;
    b[1].frequency = 120.0f;
    b[1].gainDb = lowDb;
    b[3].frequency = midHz;
    b[3].gainDb = midDb;
    b[3].q = midQ;
    b[6].frequency = 6000.0f;
    b[6].gainDb = highDb;
    b[7].frequency = lpHz;
    return b;
}

// The generator starts from a fixed seed, so two calls with the same arguments give the same
// samples and exact comparisons can be repeated. Pass another seed when two signals must differ.
std::vector<float> noise (int n, float amplitude, unsigned seed = 7)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x ((size_t) n);

    for (auto& v : x)
        v = dist (rng);

    return x;
}

/** Runs a signal through both channels of the stage in control blocks, as the chain does; returns the left
    output (and the right in rightOut). bandsForBlock may change the settings per block. */
std::vector<float> run (SculptStage& stage, const std::vector<float>& input, const std::function<Bands (int)>& bandsForBlock,
                        std::vector<float>* rightOut = nullptr)
{
    std::vector<float> out (input.size());
    // The stage works in place on this buffer: input is written into it, processed, and read back
    // before the next block overwrites it.
    juce::AudioBuffer<float> block (2, blockSize);

    for (size_t start = 0; start < input.size(); start += blockSize)
    {
        // The last block is shorter when the input is not a multiple of 32: 70 samples run as 32,
        // 32 and 6. The final argument of setSize keeps the existing memory when the block
        // shrinks.
        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        block.setSize (2, n, false, false, true);

        // Both channels get the same samples, so left and right outputs should be equal unless the
        // stage lets one channel affect the other.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                block.setSample (ch, i, input[start + (size_t) i]);

        // Called once per block, in order, with the block index counted from 0 in each run.
        // Callers rely on this when their function keeps state of its own.
        stage.process (block, bandsForBlock ((int) (start / blockSize)));

        for (int i = 0; i < n; ++i)
        {
            out[start + (size_t) i] = block.getSample (0, i);

            // Samples are appended, so the caller's vector has to start empty to line up with the
            // input.
            if (rightOut != nullptr)
                rightOut->push_back (block.getSample (1, i));
        }
    }

    return out;
}

// Uses a new stage each time, so no earlier sound leaks into the measurement. The length must be
// at least 1 and long enough for the filters to ring out: a tail cut short falsifies the levels
// read from it, most of all for low, narrow bands.
std::vector<float> impulseResponse (const Bands& bands, double rate, int length = 32768)
{
    SculptStage stage;
    stage.prepare (rate);
    std::vector<float> impulse ((size_t) length, 0.0f);
    impulse[0] = 1.0f;
    return run (stage, impulse, [&] (int) { return bands; });
}

/** The level in dB of the impulse response at one frequency (a DFT bin placed exactly on it). */
double responseDb (const std::vector<float>& h, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    // Radians per sample: 12 kHz at a 48 kHz rate gives pi / 2, a quarter turn for each sample.
    // The frequency need not be a whole number of cycles over the response length.
    const double w = 2.0 * pi * hz / rate;

    for (size_t n = 0; n < h.size(); ++n)
        sum += (double) h[n] * std::polar (1.0, -w * (double) n);

    // The impulse has height 1, so 0 dB means the frequency passes unchanged. A response of pure
    // zeros would give minus infinity.
    return 20.0 * std::log10 (std::abs (sum));
}

/** The frequency between lo and hi where the response crosses levelDb (the response monotonic there). */
double crossingHz (const std::vector<float>& h, double rate, double levelDb, double lo, double hi)
{
    // Taken once from the two ends, so the same search serves rising and falling slopes, boosts
    // and cuts alike.
    const bool risingWithFrequency = responseDb (h, hi, rate) > responseDb (h, lo, rate);

    for (int i = 0; i < 40; ++i)
    {
        // The geometric mean halves the interval in octaves rather than in hertz. For the 1 kHz,
        // 12 dB, Q 1 peak, the search from 25 to 1000 Hz first tries 158 Hz, finds less than 6 dB
        // on a rising slope, and moves lo up to it. If the level is never crossed, the result
        // merely settles at one end of the range.
        const double mid = std::sqrt (lo * hi);
        const bool above = responseDb (h, mid, rate) > levelDb;

        if (above == risingWithFrequency)
            hi = mid;
        else
            lo = mid;
    }

    return std::sqrt (lo * hi);
}

bool allFinite (const std::vector<float>& x)
{
    for (auto v : x)
        if (! std::isfinite (v))
            return false;

    return true;
}

// A NaN sample never wins the comparison in std::max and so leaves the peak as it was. Where NaN
// is possible, check allFinite first.
float peakOf (const std::vector<float>& x)
{
    float p = 0.0f;

    for (auto v : x)
        p = std::max (p, std::abs (v));

    return p;
}
} // namespace

//==============================================================================
TEST (SculptStage, RestingKnobsPassTheSoundUnchangedAtEveryRate)
{
    const auto input = noise (4096, 0.5f);

    // At 22.05 kHz the resting low-pass of 20 kHz lies above Nyquist. It must still be skipped,
    // because holding it below Nyquist and filtering would alter the samples.
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SculptStage stage;
        stage.prepare (rate);
        std::vector<float> right;
        const auto left = run (stage, input, [] (int) { return rackBands(); }, &right);
        // Compared without tolerance: a neutral filter that was run and only rounded the last bit
        // would fail here.
        EXPECT_EQ (left, input) << rate;
        EXPECT_EQ (right, input) << rate;
    }
}

TEST (SculptStage, NeutralThresholdsSkipOrFilter)
{
    const auto input = noise (2048, 0.5f);

    struct Case
    {
        const char* name;
        Bands bands;
        bool filters;
    };

    // The cases come in pairs on either side of each limit, with all other bands at rest. A gain
    // of 0.04 dB must leave every sample alone, while 0.05 dB must change at least one.
    const Case cases[] {
        { "high-pass 20.5 Hz", rackBands (20.5f), false },
        { "high-pass 20.6 Hz", rackBands (20.6f), true },
        { "low-pass 19999.5 Hz", rackBands (20.0f, 0, 0, 1000, 1, 0, 19999.5f), false },
        { "low-pass 19999 Hz", rackBands (20.0f, 0, 0, 1000, 1, 0, 19999.0f), true },
        { "low shelf 0.04 dB", rackBands (20.0f, 0.04f), false },
        { "low shelf 0.05 dB", rackBands (20.0f, 0.05f), true },
        { "peak -0.04 dB", rackBands (20.0f, 0, -0.04f), false },
        { "peak -0.05 dB", rackBands (20.0f, 0, -0.05f), true },
        { "high shelf 0.04 dB", rackBands (20.0f, 0, 0, 1000, 1, 0.04f), false },
        { "high shelf 0.05 dB", rackBands (20.0f, 0, 0, 1000, 1, 0.05f), true },
    };

    for (const auto& c : cases)
    {
        SculptStage stage;
        stage.prepare (48000.0);
        const auto out = run (stage, input, [&] (int) { return c.bands; });
        EXPECT_EQ (out != input, c.filters) << c.name;
    }
}

//==============================================================================
struct PeakCase
{
    // A new case needs a gain other than zero, since the width is read at half of it. Both
    // half-gain points must also fall inside the search range, from hz / 40 up to hz * 40 or 23
    // kHz, whichever is lower.
    float hz, gainDb, q;
};

class SculptPeak : public ::testing::TestWithParam<PeakCase> {};

TEST_P (SculptPeak, GainAtCentreAndBandwidthFollowQ)
{
    const auto c = GetParam();
    constexpr double rate = 48000.0;
    // Twice the usual length, because a narrow low peak such as 100 Hz at Q 18 rings for a long
    // time.
    const auto h = impulseResponse (rackBands (20.0f, 0, c.gainDb, c.hz, c.q), rate, 65536);

    EXPECT_NEAR (responseDb (h, c.hz, rate), c.gainDb, 0.02);
    EXPECT_NEAR (responseDb (h, c.hz / 40.0, rate), 0.0, 0.1);

    // The peak's width is read between its half-gain (in dB) points, where Q is defined.
    const double half = c.gainDb / 2.0;
    // The response is monotonic only on each side of the centre, so the two edges are searched
    // separately. The upper limit of 23 kHz stays below Nyquist, which is 24 kHz here.
    const double lower = crossingHz (h, rate, half, c.hz / 40.0, c.hz);
    const double upper = crossingHz (h, rate, half, c.hz, std::min (c.hz * 40.0, 23000.0));
    // The edges lie evenly about the centre in octaves, so their geometric mean is the centre. At
    // 1 kHz and Q 1 they fall near 618 and 1618 Hz: the mean is 1000 Hz and the width 1000 Hz,
    // which is hz / Q.
    EXPECT_NEAR (std::sqrt (lower * upper) / c.hz, 1.0, 0.03);
    EXPECT_NEAR ((upper - lower) / c.hz, 1.0 / c.q, 0.05 / c.q);
}

INSTANTIATE_TEST_SUITE_P (Table, SculptPeak,
                          ::testing::Values (PeakCase { 1000.0f, 12.0f, 1.0f }, PeakCase { 250.0f, -9.0f, 4.0f },
                                             PeakCase { 500.0f, 18.0f, 1.5f }, PeakCase { 100.0f, -18.0f, 18.0f },
                                             PeakCase { 1500.0f, -6.0f, 9.0f }));

TEST (SculptStage, PeakQIsHeldInsideItsRange)
{
    const auto at = [] (float q) { return impulseResponse (rackBands (20.0f, 0, 6.0f, 800.0f, q), 48000.0, 4096); };
    EXPECT_EQ (at (0.02f), at (0.1f));
    EXPECT_EQ (at (40.0f), at (18.0f));
    // Shows that 0.1 is itself the lower limit. With a higher limit, the first comparison would
    // pass as well, since both values would be raised to the same Q.
    EXPECT_NE (at (0.11f), at (0.1f));
}

//==============================================================================
TEST (SculptStage, ShelvesReachTheirGainAndCrossHalfwayAtTheirCorners)
{
    constexpr double rate = 48000.0;

    for (const float g : { 12.0f, -18.0f, 3.0f })
    {
        const auto low = impulseResponse (rackBands (20.0f, g), rate);
        // Each shelf is read well inside its raised side, at its corner, and far out on the side
        // it should leave alone. For 12 dB the low shelf should give 12, 6 and 0 dB.
        EXPECT_NEAR (responseDb (low, 5.0, rate), g, 0.15) << g;
        EXPECT_NEAR (responseDb (low, 120.0, rate), g / 2.0, 0.02) << g;
        EXPECT_NEAR (responseDb (low, 4000.0, rate), 0.0, 0.05) << g;

        const auto high = impulseResponse (rackBands (20.0f, 0, 0, 1000, 1, g), rate);
        EXPECT_NEAR (responseDb (high, 23000.0, rate), g, 0.15) << g;
        EXPECT_NEAR (responseDb (high, 6000.0, rate), g / 2.0, 0.02) << g;
        EXPECT_NEAR (responseDb (high, 150.0, rate), 0.0, 0.05) << g;
    }
}

//==============================================================================
struct PassCase
{
    bool highPass;
    float hz;
    double rate;
};

class SculptPass : public ::testing::TestWithParam<PassCase> {};

TEST_P (SculptPass, MinusThreeDbAtCornerAndFourthOrderSlope)
{
    const auto c = GetParam();
    const auto bands = c.highPass ? rackBands (c.hz) : rackBands (20.0f, 0, 0, 1000, 1, 0, c.hz);
    const auto h = impulseResponse (bands, c.rate);

    // The passband is read three octaves from the corner, but for a high-pass no higher than a
    // fifth of the rate: the 2 kHz case at 48 kHz is read at 9.6 kHz instead of 16 kHz.
    const double passbandHz = c.highPass ? std::min (c.hz * 8.0, c.rate * 0.2) : c.hz / 8.0;
    EXPECT_NEAR (responseDb (h, passbandHz, c.rate), 0.0, 0.05);

    // -3.0103 dB is half power, 10 * log10 (0.5), the level of a Butterworth filter at its corner
    // whatever its order.
    const double corner = c.highPass ? crossingHz (h, c.rate, -3.0103, c.hz / 4.0, c.hz * 4.0)
                                     : crossingHz (h, c.rate, -3.0103, c.hz / 4.0, std::min (c.hz * 4.0, c.rate * 0.499));
    EXPECT_NEAR (corner / c.hz, 1.0, 0.005);

    // Past the corner a fourth-order Butterworth loses 24 dB per octave (24.07 dB from one to two octaves out).
    const double f1 = c.highPass ? c.hz / 2.0 : c.hz * 2.0;
    const double f2 = c.highPass ? c.hz / 4.0 : c.hz * 4.0;

    // (Far below the rate the float biquad's own rounding and near Nyquist the bilinear warp bend the figure.)
    if (f2 > c.rate * 0.002 && f2 < c.rate * 0.11)
    {
        EXPECT_NEAR (responseDb (h, f1, c.rate) - responseDb (h, f2, c.rate), 24.07, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, SculptPass,
                          ::testing::Values (PassCase { true, 50.0f, 48000.0 }, PassCase { true, 216.0f, 48000.0 },
                                             PassCase { true, 2000.0f, 48000.0 }, PassCase { true, 400.0f, 22050.0 },
                                             PassCase { true, 400.0f, 192000.0 }, PassCase { false, 1000.0f, 48000.0 },
                                             PassCase { false, 5000.0f, 44100.0 }, PassCase { false, 12000.0f, 48000.0 },
                                             PassCase { false, 2500.0f, 96000.0 }, PassCase { false, 8000.0f, 192000.0 }));

TEST (SculptStage, LowPassAboveTheRateIsHeldBelowNyquist)
{
    // At 22.05 kHz a 15 kHz low-pass lies above Nyquist; the design holds it at 0.49 of the rate.
    constexpr double rate = 22050.0;
    const auto h = impulseResponse (rackBands (20.0f, 0, 0, 1000, 1, 0, 15000.0f), rate);
    ASSERT_TRUE (allFinite (h));
    EXPECT_NEAR (responseDb (h, 1000.0, rate), 0.0, 0.05);
    // The held corner is 0.49 * 22050 = 10804.5 Hz. The search stops just short of Nyquist at
    // 11025 Hz, where the response of a bilinear low-pass falls to zero.
    EXPECT_NEAR (crossingHz (h, rate, -3.0103, 2000.0, rate * 0.4999) / (0.49 * rate), 1.0, 0.005);
}

TEST (SculptStage, BandsTogetherMultiplyTheirResponses)
{
    // A chain of filters: in dB the response of all five bands is the sum of each band's alone.
    constexpr double rate = 48000.0;
    const auto all = impulseResponse (rackBands (40.0f, 6.0f, -12.0f, 1500.0f, 8.0f, 9.0f, 16000.0f), rate);
    // Each entry moves one band and leaves the rest neutral, so the others are skipped and add
    // nothing to the sum.
    const std::vector<float> alone[] {
        impulseResponse (rackBands (40.0f), rate),
        impulseResponse (rackBands (20.0f, 6.0f), rate),
        impulseResponse (rackBands (20.0f, 0, -12.0f, 1500.0f, 8.0f), rate),
        impulseResponse (rackBands (20.0f, 0, 0, 1000, 1, 9.0f), rate),
        impulseResponse (rackBands (20.0f, 0, 0, 1000, 1, 0, 16000.0f), rate),
    };

    for (const double hz : { 30.0, 100.0, 1400.0, 1500.0, 5000.0, 12000.0, 18000.0 })
    {
        double sum = 0.0;

        for (const auto& h : alone)
            sum += responseDb (h, hz, rate);

        EXPECT_NEAR (responseDb (all, hz, rate), sum, 0.01) << hz;
    }
}

//==============================================================================
TEST (SculptStage, BandComingBackInStartsFromSilence)
{
    const auto warmUp = noise (3200, 0.8f, 1);
    const auto probe = noise (blockSize, 0.8f, 2);
    const auto on = rackBands (300.0f, 6.0f, -8.0f, 700.0f, 2.0f, 4.0f, 5000.0f);

    SculptStage stage;
    stage.prepare (48000.0);
    run (stage, warmUp, [&] (int) { return on; });
    // The stage has to notice that a band was skipped and clear it on return. Otherwise the memory
    // left from the first run would sound in the probe and differ from the fresh stage.
    run (stage, warmUp, [&] (int) { return rackBands(); }); // every band neutral: skipped, its memory left as it was

    SculptStage fresh;
    fresh.prepare (48000.0);
    EXPECT_EQ (run (stage, probe, [&] (int) { return on; }), run (fresh, probe, [&] (int) { return on; }));
}

TEST (SculptStage, GlidingPeakKeepsItsMemoryAndDoesNotClick)
{
    constexpr double rate = 48000.0;
    const int n = 48000;
    std::vector<float> input ((size_t) n);

    for (int i = 0; i < n; ++i)
        input[(size_t) i] = 0.25f * (float) std::sin (2.0 * pi * 300.0 * i / rate);

    SculptStage stage;
    stage.prepare (rate);
    const int blocks = n / blockSize;
    const auto out = run (stage, input, [&] (int b) {
        // Rises by the same ratio each block, from 150 Hz to just under 4 kHz. Halfway, at block
        // 750, it stands at about 775 Hz, having passed the 300 Hz sine.
        const float hz = 150.0f * std::pow (4000.0f / 150.0f, (float) b / (float) blocks);
        return rackBands (20.0f, 0, 15.0f, hz, 3.0f);
    });

    // A 300 Hz sine, even raised by the peak's 15 dB, changes its slope by less than 0.006 per sample;
    // a section cleared mid-sound would step by a large part of the amplitude.
    double largestBend = 0.0;

    // The second difference is zero on a straight line and large at a jump. For the fully raised
    // sine it is about 1.41 * 0.0393 * 0.0393 = 0.0022, which leaves room under the limit for the
    // glide itself.
    for (size_t i = 2; i < out.size(); ++i)
        largestBend = std::max (largestBend, (double) std::abs (out[i] - 2.0f * out[i - 1] + out[i - 2]));

    EXPECT_LT (largestBend, 0.006);
    // The input peaks at 0.25, so passing 1.0 takes a boost of more than 12 dB. Without this, a
    // stage that did nothing would pass the smoothness check.
    EXPECT_GT (peakOf (out), 1.0f); // the peak did pass over the sine
}

TEST (SculptStage, PrepareAtANewRateRedesignsAndClearsEverySlot)
{
    const auto bands = rackBands (60.0f, -4.0f, 5.0f, 2500.0f, 1.5f, -3.0f, 9000.0f);
    std::vector<float> impulse (8192, 0.0f);
    impulse[0] = 1.0f;

    SculptStage stage;
    stage.prepare (48000.0);
    run (stage, noise (4096, 0.9f), [&] (int) { return bands; });
    // The settings stay the same across this call, so a stage that redesigned only when a setting
    // changed would keep its 48 kHz coefficients and differ from the fresh one.
    stage.prepare (96000.0);

    SculptStage fresh;
    fresh.prepare (96000.0);
    EXPECT_EQ (run (stage, impulse, [&] (int) { return bands; }), run (fresh, impulse, [&] (int) { return bands; }));
}

TEST (SculptStage, ResetClearsTheTail)
{
    const auto bands = rackBands (100.0f, 0, 12.0f, 400.0f, 18.0f, 0, 3000.0f);
    SculptStage stage;
    stage.prepare (48000.0);
    run (stage, noise (4096, 0.9f), [&] (int) { return bands; });
    stage.reset();
    // With silence going in, anything heard can come only from filter memory. The Q 18 peak would
    // ring clearly if it had not been cleared.
    const auto tail = run (stage, std::vector<float> (1024, 0.0f), [&] (int) { return bands; });
    EXPECT_EQ (peakOf (tail), 0.0f);
}

TEST (SculptStage, ChannelLayouts)
{
    const auto bands = rackBands (200.0f, 3.0f, -6.0f, 900.0f, 1.0f, 2.0f, 7000.0f);
    const auto input = noise (blockSize, 0.5f);

    SculptStage stereo;
    stereo.prepare (48000.0);
    const auto expected = run (stereo, input, [&] (int) { return bands; });

    SculptStage mono;
    mono.prepare (48000.0);
    juce::AudioBuffer<float> one (1, blockSize);
    one.copyFrom (0, 0, input.data(), blockSize);
    mono.process (one, bands);

    SculptStage wide;
    wide.prepare (48000.0);
    juce::AudioBuffer<float> three (3, blockSize);

    for (int ch = 0; ch < 3; ++ch)
        three.copyFrom (ch, 0, input.data(), blockSize);

    wide.process (three, bands);

    for (int i = 0; i < blockSize; ++i)
    {
        EXPECT_EQ (one.getSample (0, i), expected[(size_t) i]);
        EXPECT_EQ (three.getSample (1, i), expected[(size_t) i]);
        // Only the first two channels are filtered; a third comes back exactly as it went in.
        EXPECT_EQ (three.getSample (2, i), input[(size_t) i]);
    }

    juce::AudioBuffer<float> empty (2, 0);
    wide.process (empty, bands); // nothing to do, nothing touched
}

TEST (SculptStage, NonFiniteSettingsAndRateFallBackToRest)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const auto input = noise (2048, 0.5f);

    Bands broken {};

    for (auto& b : broken)
        b = { nan, nan, nan, 3 };

    SculptStage stage;
    stage.prepare (48000.0);
    EXPECT_EQ (run (stage, input, [&] (int) { return broken; }), input);

    // A NaN Q on a live peak is read as Q 1; an infinite frequency as the slot's rest.
    auto peak = rackBands (inf, 0, 9.0f, 1000.0f, nan, 0, -inf);
    const auto h = impulseResponse (peak, 48000.0);
    // Has to come before the exact comparison below, since NaN does not equal even itself.
    ASSERT_TRUE (allFinite (h));
    EXPECT_NEAR (responseDb (h, 1000.0, 48000.0), 9.0, 0.02);
    EXPECT_EQ (h, impulseResponse (rackBands (20.0f, 0, 9.0f, 1000.0f, 1.0f, 0, 20000.0f), 48000.0));

    for (const double rate : { 0.0, -1.0, (double) nan, (double) inf })
    {
        SculptStage odd;
        odd.prepare (rate);
        EXPECT_EQ (odd.sampleRate, 48000.0);
    }
}

TEST (SculptStage, ExtremeSettingsStayFiniteAndBounded)
{
    const auto input = noise (19200, 1.0f);

    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const float g : { -18.0f, 18.0f })
        {
            for (const float q : { 0.1f, 18.0f })
            {
                // Every knob thrown between its ends every 10 ms, reaching the stage through a 15 ms
                // one-pole glide per block, as the engine's de-click hands its values on.
                const double follow = 1.0 - std::exp (-(double) blockSize / (rate * 0.015));
                // The added 1 rounds up and keeps the divisor below from being zero. At 22.05 kHz,
                // 220.5 / 32 gives 6, plus 1 makes 7 blocks, or about 10.2 ms.
                const int blocksPerThrow = (int) (rate * 0.01 / blockSize) + 1;
                double hp = 20.0, mid = 100.0, lp = 20000.0;

                SculptStage stage;
                stage.prepare (rate);
                // hp, mid and lp are captured by reference and carry the glide from block to
                // block, so they are declared anew for each combination. The high-pass rises while
                // the low-pass falls, and the two corners cross.
                const auto out = run (stage, input, [&] (int b) {
                    const bool up = (b / blocksPerThrow) % 2 == 1;
                    hp += follow * ((up ? 2000.0 : 20.0) - hp);
                    mid += follow * ((up ? 8000.0 : 100.0) - mid);
                    lp += follow * ((up ? 1000.0 : 20000.0) - lp);
                    return rackBands ((float) hp, g, g, (float) mid, q, g, (float) lp);
                });
                ASSERT_TRUE (allFinite (out)) << rate << " " << g << " " << q;
                // A loose ceiling, about 46 dB above the full-scale input: it does not test the
                // gain, but a filter that diverged would pass it.
                EXPECT_LT (peakOf (out), 200.0f) << rate << " " << g << " " << q;
            }
        }
    }
}

TEST (SculptStage, ProcessAllocatesNothing)
{
    SculptStage stage;
    stage.prepare (48000.0);
    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    block.setSample (0, 0, 1.0f);

    // Created after the stage is prepared and the buffer allocated, so that this setup is not
    // counted. The loop covers reset as well as process.
    test::AllocationCounter counter;

    for (int b = 0; b < 200; ++b)
    {
        // A moving peak redesigns slot 3 every block.
        stage.process (block, rackBands (80.0f, 3.0f, 6.0f, 200.0f + 10.0f * (float) b, 2.0f, -3.0f, 9000.0f));
        stage.reset();
    }

    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}
