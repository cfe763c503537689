#include "engine/fx/SweepStage.h"
#include "engine/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace hoven;

namespace
{
constexpr double pi = 3.141592653589793;
constexpr int blockSize = 32;
constexpr const char* voicingNames[] { "Clean", "DJ", "Ladder", "SVF", "MS-20", "SEM", "Comb" };

SweepParams sweep (int voicing, float knob, float resonance = 0.0f, float drive = 0.0f)
{
    SweepParams p;
    p.voicing = voicing;
    p.knob = knob;
    p.resonance = resonance;
    p.drive = drive;
    return p;
}

std::vector<float> noise (int n, float amplitude, unsigned seed = 11)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x ((size_t) n);

    for (auto& v : x)
        v = dist (rng);

    return x;
}

std::vector<float> sine (double hz, double rate, int n, float amplitude)
{
    std::vector<float> x ((size_t) n);

    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * hz * i / rate);

    return x;
}

/** Runs a signal through both channels in 32-sample control blocks, as the chain does; returns the left
    output (the right in rightOut). paramsForBlock may change the settings per block. */
std::vector<float> run (SweepStage& stage, const std::vector<float>& input, const std::function<SweepParams (int)>& paramsForBlock,
                        std::vector<float>* rightOut = nullptr)
{
    std::vector<float> out (input.size());
    juce::AudioBuffer<float> block (2, blockSize);

    for (size_t start = 0; start < input.size(); start += blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        block.setSize (2, n, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                block.setSample (ch, i, input[start + (size_t) i]);

        stage.process (block, paramsForBlock ((int) (start / blockSize)));

        for (int i = 0; i < n; ++i)
        {
            out[start + (size_t) i] = block.getSample (0, i);

            if (rightOut != nullptr)
                rightOut->push_back (block.getSample (1, i));
        }
    }

    return out;
}

std::vector<float> run (SweepStage& stage, const std::vector<float>& input, const SweepParams& params, std::vector<float>* rightOut = nullptr)
{
    return run (stage, input, [&] (int) { return params; }, rightOut);
}

/** The response to a small impulse once every glide and the voicing crossfade have settled, scaled back
    to unit input. Small, so the saturating voicings stay in their linear range. */
std::vector<float> settledImpulseResponse (const SweepParams& params, double rate, int length = 32768)
{
    constexpr float size = 1.0e-3f;
    SweepStage stage;
    stage.prepare (rate);
    run (stage, std::vector<float> ((size_t) (rate * 0.3), 0.0f), params);

    std::vector<float> impulse ((size_t) length, 0.0f);
    impulse[0] = size;
    auto h = run (stage, impulse, params);

    for (auto& v : h)
        v /= size;

    return h;
}

double responseDb (const std::vector<float>& h, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * pi * hz / rate;

    for (size_t n = 0; n < h.size(); ++n)
        sum += (double) h[n] * std::polar (1.0, -w * (double) n);

    return 20.0 * std::log10 (std::abs (sum) + 1.0e-30);
}

/** Where between lo and hi the response crosses levelDb (the response monotonic there). */
double crossingHz (const std::vector<float>& h, double rate, double levelDb, double lo, double hi)
{
    const bool rising = responseDb (h, hi, rate) > responseDb (h, lo, rate);

    for (int i = 0; i < 40; ++i)
    {
        const double mid = std::sqrt (lo * hi);

        if ((responseDb (h, mid, rate) > levelDb) == rising)
            hi = mid;
        else
            lo = mid;
    }

    return std::sqrt (lo * hi);
}

/** The frequency of the response's largest level between lo and hi (a fine logarithmic scan). */
double peakHz (const std::vector<float>& h, double rate, double lo, double hi, double* levelDb = nullptr)
{
    double best = lo, bestDb = -1.0e9;

    constexpr int steps = 150;

    for (int i = 0; i <= steps; ++i)
    {
        const double hz = lo * std::pow (hi / lo, i / (double) steps);
        const double db = responseDb (h, hz, rate);

        if (db > bestDb)
        {
            bestDb = db;
            best = hz;
        }
    }

    if (levelDb != nullptr)
        *levelDb = bestDb;

    return best;
}

float peakOf (const std::vector<float>& x, size_t from = 0)
{
    float p = 0.0f;

    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));

    return p;
}

bool allFinite (const std::vector<float>& x)
{
    for (auto v : x)
        if (! std::isfinite (v))
            return false;

    return true;
}

/** The largest third difference: tiny for a low sine or a smooth ring, about the size of the step at a click. */
double largestJerk (const std::vector<float>& x, size_t from = 3)
{
    double largest = 0.0;

    for (size_t i = std::max<size_t> (from, 3); i < x.size(); ++i)
        largest = std::max (largest, (double) std::abs (x[i] - 3.0f * x[i - 1] + 3.0f * x[i - 2] - x[i - 3]));

    return largest;
}

} // namespace

//==============================================================================
class SweepEveryVoicing : public ::testing::TestWithParam<int> {};

TEST_P (SweepEveryVoicing, DeadZonePassesTheDrySignal)
{
    const int v = GetParam();
    const auto input = noise (9600, 0.7f);

    for (const float knob : { 0.0f, 0.0199f, -0.0199f })
    {
        SweepStage stage;
        stage.prepare (48000.0);
        std::vector<float> right;
        const auto out = run (stage, input, sweep (v, knob, 1.0f, 1.0f), &right);

        // Once the crossfade from the voicing the stage was prepared with has landed (20 ms), exactly dry.
        const size_t settled = 2400;
        const std::vector<float> dry (input.begin() + (long) settled, input.end());
        EXPECT_EQ (std::vector<float> (out.begin() + (long) settled, out.end()), dry) << voicingNames[v] << " " << knob;
        EXPECT_EQ (std::vector<float> (right.begin() + (long) settled, right.end()), dry) << voicingNames[v] << " " << knob;
    }
}

TEST_P (SweepEveryVoicing, StableAndBoundedAtEveryKnobResonanceDriveAndRate)
{
    const int v = GetParam();

    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const int n = (int) (rate * 0.12);
        auto input = noise (n, 1.0f, 3);
        const auto tone = sine (997.0, rate, n, 1.0f);

        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.5f * input[i] + tone[i];

        // Loud input, then silence: a stable filter rings down or holds a bounded oscillation.
        input.resize ((size_t) (2 * n), 0.0f);

        for (const float knob : { -1.0f, -0.6f, -0.1f, 0.3f, 1.0f })
            for (const float reso : { 0.0f, 0.5f, 1.0f })
                for (const float drive : { 0.0f, 1.0f })
                {
                    SweepStage stage;
                    stage.prepare (rate);
                    const auto out = run (stage, input, sweep (v, knob, reso, drive));
                    const auto where = std::string (voicingNames[v]) + " rate " + std::to_string (rate) + " knob " + std::to_string (knob)
                                       + " reso " + std::to_string (reso) + " drive " + std::to_string (drive);
                    ASSERT_TRUE (allFinite (out)) << where;
                    EXPECT_LT (peakOf (out), 40.0f) << where;

                    // Growth after the input has stopped would be an instability, not a ring.
                    const float loud = *std::max_element (out.begin(), out.begin() + n, [] (float a, float b) { return std::abs (a) < std::abs (b); });
                    EXPECT_LE (peakOf (out, out.size() - out.size() / 8), std::abs (loud) * 1.01f + 1.0e-6f) << where;
                }
    }
}

TEST_P (SweepEveryVoicing, RandomKnobsEveryBlockStayBounded)
{
    const int v = GetParam();
    std::mt19937 rng (1234u + (unsigned) v);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (const double rate : { 22050.0, 48000.0, 192000.0 })
    {
        SweepStage stage;
        stage.prepare (rate);
        const auto out = run (stage, noise ((int) (rate * 0.25), 1.0f, 5), [&] (int) {
            return sweep (v, 2.0f * unit (rng) - 1.0f, unit (rng), unit (rng));
        });
        ASSERT_TRUE (allFinite (out)) << voicingNames[v] << " " << rate;
        EXPECT_LT (peakOf (out), 40.0f) << voicingNames[v] << " " << rate;
    }
}

TEST_P (SweepEveryVoicing, KnobMovesDoNotClick)
{
    const int v = GetParam();
    constexpr double rate = 48000.0;
    const int blocksPerStep = 150; // a new knob every 100 ms
    constexpr float jumps[] { 0.0f, -0.7f, 0.0f, 0.6f, -0.5f, 0.9f, 0.01f, -0.95f, 0.5f, -0.3f, 0.0f };
    const int stepBlocks = blocksPerStep * 11;
    const auto input = sine (100.0, rate, (stepBlocks + 1500) * blockSize, 0.5f);

    const auto knobAt = [&] (int b) { return jumps[std::min (b / blocksPerStep, 10)]; };
    const auto jerkOf = [&] (const std::function<SweepParams (int)>& paramsForBlock)
    {
        SweepStage stage;
        stage.prepare (rate);
        return largestJerk (run (stage, input, paramsForBlock), 2400);
    };

    // A slow lane from the low-pass end to the high-pass end, a block-wise staircase as the chain gives it.
    EXPECT_LT (jerkOf ([&] (int b) { return sweep (v, -1.0f + 2.0f * (float) std::min (b, 1500) / 1500.0f, 0.3f); }), 0.002)
        << voicingNames[v] << " lane";

    // Knob jumps into, out of and across the dead zone, reaching the stage through the engine's 15 ms
    // de-click, as every knob and lane does.
    const float follow = 1.0f - std::exp (-(float) blockSize / (float) (rate * 0.015));
    float knob = 0.0f;
    EXPECT_LT (jerkOf ([&] (int b) { knob += follow * (knobAt (b) - knob); return sweep (v, knob, 0.3f); }), 0.002)
        << voicingNames[v] << " de-clicked jumps";

    // The same jumps landing in one block: the stage's own glides still keep them clean. (The comb's
    // tuning glides in Hz, so a raw jump from its lowest tunings sweeps its delay faster than the sound.)
    if (v != sweepVoicing::comb)
    {
        EXPECT_LT (jerkOf ([&] (int b) { return sweep (v, knobAt (b), 0.3f); }), 0.01) << voicingNames[v] << " raw jumps";
    }
}

TEST_P (SweepEveryVoicing, ResetClearsTheTail)
{
    const int v = GetParam();
    SweepStage stage;
    stage.prepare (48000.0);
    const auto params = sweep (v, -0.6f, 0.9f, 0.5f);
    run (stage, noise (4800, 1.0f), params);
    stage.reset();
    const auto tail = run (stage, std::vector<float> (4800, 0.0f), params);
    EXPECT_EQ (peakOf (tail), 0.0f) << voicingNames[v];
}

std::string voicingTestName (const ::testing::TestParamInfo<int>& voicing)
{
    return voicing.param == sweepVoicing::ms20 ? "MS20" : voicingNames[voicing.param];
}

INSTANTIATE_TEST_SUITE_P (Voicings, SweepEveryVoicing, ::testing::Range (0, (int) sweepVoicing::count), voicingTestName);

//==============================================================================
struct CutoffCase
{
    int voicing;
    float knob, resonance;
    double cutoffHz;     // where the knob puts the cutoff
    double levelDb;      // the response there: the resonance law's Q, a -3 dB Butterworth, or two in series
    bool findCrossing;   // also find that level by searching, and require it at the cutoff
};

class SweepCutoff : public ::testing::TestWithParam<CutoffCase> {};

TEST_P (SweepCutoff, KnobPutsTheCutoffWhereItsMapSays)
{
    const auto c = GetParam();
    constexpr double rate = 48000.0;
    const auto h = settledImpulseResponse (sweep (c.voicing, c.knob, c.resonance), rate);

    EXPECT_NEAR (responseDb (h, c.cutoffHz, rate), c.levelDb, 0.1) << voicingNames[c.voicing] << " " << c.knob;

    if (c.findCrossing)
    {
        const bool lowPass = c.knob < 0.0f;
        const double found = crossingHz (h, rate, c.levelDb, lowPass ? c.cutoffHz / 4.0 : c.cutoffHz / 2.5,
                                         lowPass ? c.cutoffHz * 2.5 : c.cutoffHz * 4.0);
        EXPECT_NEAR (found / c.cutoffHz, 1.0, 0.01) << voicingNames[c.voicing] << " " << c.knob;
    }
}

// Low-pass 20000 * (fmin / 20000)^amount, high-pass 12 * (fmax / 12)^amount; the state-variable voicings
// put the law's Q at the cutoff (0.707 is -3 dB; "Clean" runs a second 0.707 stage after it).
INSTANTIATE_TEST_SUITE_P (Table, SweepCutoff,
                          ::testing::Values (CutoffCase { sweepVoicing::svf, -0.25f, 0.0f, 3556.6, -3.01, true },
                                             CutoffCase { sweepVoicing::svf, -0.5f, 0.0f, 632.46, -3.01, true },
                                             CutoffCase { sweepVoicing::svf, -0.9f, 0.0f, 39.91, -3.01, true },
                                             CutoffCase { sweepVoicing::svf, 0.25f, 0.0f, 74.69, -3.01, true },
                                             CutoffCase { sweepVoicing::svf, 0.5f, 0.0f, 464.76, -3.01, true },
                                             CutoffCase { sweepVoicing::svf, 0.75f, 0.0f, 2892.4, -3.01, true },
                                             CutoffCase { sweepVoicing::sem, -0.5f, 0.0f, 632.46, -3.01, true },
                                             CutoffCase { sweepVoicing::sem, 0.5f, 0.0f, 464.76, -3.01, true },
                                             CutoffCase { sweepVoicing::clean, -0.5f, 0.0f, 632.46, -6.02, true },
                                             CutoffCase { sweepVoicing::clean, -0.25f, 0.0f, 3556.6, -6.02, true },
                                             CutoffCase { sweepVoicing::clean, 0.5f, 0.0f, 489.90, -6.02, true },
                                             CutoffCase { sweepVoicing::svf, -0.5f, 1.0f, 632.46, 24.08, false },
                                             CutoffCase { sweepVoicing::svf, 0.5f, 0.5f, 464.76, 18.44, false },
                                             CutoffCase { sweepVoicing::sem, -0.5f, 1.0f, 632.46, 10.10, false },
                                             CutoffCase { sweepVoicing::sem, -0.5f, 0.5f, 632.46, 3.69, false },
                                             CutoffCase { sweepVoicing::clean, -0.5f, 1.0f, 632.46, 9.03, false },
                                             CutoffCase { sweepVoicing::dj, -0.5f, 0.0f, 707.11, 5.92, false },
                                             CutoffCase { sweepVoicing::dj, 0.3f, 0.4f, 103.92, 15.09, false }));

TEST (SweepStage, LadderAndMs20CutoffsFollowTheKnobMap)
{
    // Their analogue-style cores do not sit exactly at -3 dB at the cutoff, but the corner must keep one
    // ratio to the mapped cutoff all along the knob (the ladder's own tuning drifts a little up high),
    // or the map is not the one the knob draws.
    constexpr double rate = 48000.0;

    struct Case
    {
        int voicing;
        float knob;
        double mappedHz;
    };

    const Case cases[] {
        { sweepVoicing::ladder, -0.2f, 20000.0 * std::pow (30.0 / 20000.0, 0.2) },
        { sweepVoicing::ladder, -0.4f, 20000.0 * std::pow (30.0 / 20000.0, 0.4) },
        { sweepVoicing::ladder, -0.6f, 20000.0 * std::pow (30.0 / 20000.0, 0.6) },
        { sweepVoicing::ms20, -0.2f, 20000.0 * std::pow (25.0 / 20000.0, 0.2) },
        { sweepVoicing::ms20, -0.4f, 20000.0 * std::pow (25.0 / 20000.0, 0.4) },
        { sweepVoicing::ms20, -0.6f, 20000.0 * std::pow (25.0 / 20000.0, 0.6) },
    };

    double firstRatio[sweepVoicing::count] {};

    for (const auto& c : cases)
    {
        const auto h = settledImpulseResponse (sweep (c.voicing, c.knob), rate);
        // The passband is read above the resting high-pass (12 Hz, 20 Hz in the ladder) and below the corner.
        const double passband = responseDb (h, std::max (c.mappedHz / 10.0, 80.0), rate);
        const double corner = crossingHz (h, rate, passband - 3.0, c.mappedHz / 4.0, std::min (c.mappedHz * 4.0, 23000.0));
        const double ratio = corner / c.mappedHz;

        EXPECT_GT (ratio, 0.6) << voicingNames[c.voicing] << " " << c.knob;
        EXPECT_LT (ratio, 1.6) << voicingNames[c.voicing] << " " << c.knob;

        if (firstRatio[c.voicing] == 0.0)
            firstRatio[c.voicing] = ratio;
        else
            EXPECT_NEAR (ratio / firstRatio[c.voicing], 1.0, c.voicing == sweepVoicing::ladder ? 0.15 : 0.04) << voicingNames[c.voicing] << " " << c.knob;

        // Two or more poles: well past the corner the level keeps falling steeply.
        EXPECT_LT (responseDb (h, c.mappedHz * 4.0, rate) - passband, -18.0) << voicingNames[c.voicing] << " " << c.knob;
    }
}

TEST (SweepStage, HighPassSideOfEveryFilterVoicingRises)
{
    constexpr double rate = 48000.0;

    for (const int v : { sweepVoicing::clean, sweepVoicing::dj, sweepVoicing::ladder, sweepVoicing::svf, sweepVoicing::ms20, sweepVoicing::sem })
    {
        const auto h = settledImpulseResponse (sweep (v, 0.5f), rate);
        EXPECT_LT (responseDb (h, 40.0, rate), -30.0) << voicingNames[v];
        EXPECT_NEAR (responseDb (h, 5000.0, rate), 0.0, 1.5) << voicingNames[v];
    }
}

TEST (SweepStage, LadderResonanceLowersItsCutoffAndPeaks)
{
    constexpr double rate = 48000.0;
    const double mapped = 20000.0 * std::pow (30.0 / 20000.0, 0.5);

    double flatPeakDb = 0.0, resonantPeakDb = 0.0;
    const auto flat = settledImpulseResponse (sweep (sweepVoicing::ladder, -0.5f, 0.0f), rate, 65536);
    const auto resonant = settledImpulseResponse (sweep (sweepVoicing::ladder, -0.5f, 1.0f), rate, 65536);
    peakHz (flat, rate, mapped / 4.0, mapped * 4.0, &flatPeakDb);
    const double resonantPeak = peakHz (resonant, rate, mapped / 4.0, mapped * 4.0, &resonantPeakDb);

    EXPECT_GT (resonantPeakDb - responseDb (resonant, mapped / 10.0, rate), 12.0);
    EXPECT_LT (flatPeakDb - responseDb (flat, mapped / 10.0, rate), 1.5);
    // The ladder's resonant peak sits near its own cutoff, 16 % below the mapped one.
    EXPECT_NEAR (resonantPeak / (0.84 * mapped), 1.0, 0.12);
}

TEST (SweepStage, DjAtTheTopHasItsResonantHighPassAt16k)
{
    constexpr double rate = 96000.0;
    const auto h = settledImpulseResponse (sweep (sweepVoicing::dj, 1.0f), rate);
    double level = 0.0;
    const double at = peakHz (h, rate, 4000.0, 30000.0, &level);

    // maxRes 12 with the extra 0.45 added to the resonance input: Q 5.8, about +15 dB.
    EXPECT_NEAR (at / 16000.0, 1.0, 0.05);
    EXPECT_GT (level, 13.0);
    EXPECT_LT (responseDb (h, 4000.0, rate), -20.0);
}

TEST (SweepStage, CombNotchFollowsTheKnobAndResonanceFeedsItsPeaks)
{
    constexpr double rate = 48000.0;

    for (const float knob : { -0.5f, 0.25f, 0.5f, 0.75f })
    {
        const double notchHz = 800.0 * std::pow (16.0, (double) knob);
        const auto h = settledImpulseResponse (sweep (sweepVoicing::comb, knob), rate, 8192);
        EXPECT_LT (responseDb (h, notchHz, rate), -40.0) << knob;
        EXPECT_GT (responseDb (h, 2.0 * notchHz, rate), -3.0) << knob;

        // Feedback raises the comb's peaks at twice the notch frequency.
        const auto resonant = settledImpulseResponse (sweep (sweepVoicing::comb, knob, 1.0f), rate, 8192);
        double flatPeak = 0.0, resonantPeak = 0.0;
        peakHz (h, rate, 1.7 * notchHz, 2.3 * notchHz, &flatPeak);
        peakHz (resonant, rate, 1.7 * notchHz, 2.3 * notchHz, &resonantPeak);
        EXPECT_LT (responseDb (resonant, notchHz, rate), -30.0) << knob;
        EXPECT_GT (resonantPeak - flatPeak, 6.0) << knob;
    }
}

TEST (SweepStage, CleanClosesToSilenceAtTheBottom)
{
    const auto input = noise (9600, 0.8f);
    double previous = 1.0e9;

    for (const float knob : { -0.9f, -0.96f, -0.98f, -0.99f })
    {
        SweepStage stage;
        stage.prepare (48000.0);
        const auto out = run (stage, input, sweep (sweepVoicing::clean, knob));
        double sum = 0.0;

        for (size_t i = 4800; i < out.size(); ++i)
            sum += (double) out[i] * out[i];

        EXPECT_LT (sum, previous) << knob;
        EXPECT_GT (sum, 0.0) << knob;
        previous = sum;
    }

    SweepStage stage;
    stage.prepare (48000.0);
    const auto closed = run (stage, input, sweep (sweepVoicing::clean, -1.0f));
    EXPECT_EQ (peakOf (closed, 2400), 0.0f);
}

TEST (SweepStage, VoicingSwitchCrossfadesWithoutAClick)
{
    constexpr double rate = 48000.0;
    const auto input = sine (100.0, rate, 48000, 0.5f);
    constexpr int order[] { sweepVoicing::svf, sweepVoicing::comb, sweepVoicing::ladder, sweepVoicing::ms20, sweepVoicing::dj,
                            sweepVoicing::sem, sweepVoicing::clean, sweepVoicing::comb };

    SweepStage stage;
    stage.prepare (rate);
    const auto out = run (stage, input, [&] (int b) { return sweep (order[(b / 150) % 8], -0.3f, 0.3f); });
    EXPECT_LT (largestJerk (out, 2400), 0.002);

    // The old voicing stops once its gain has reached 0: well after the switch the output is the new
    // voicing's alone, the same as from a stage that switched to it earlier.
    SweepStage alone;
    alone.prepare (rate);
    const auto reference = run (alone, input, [&] (int b) { return sweep (b < 150 ? sweepVoicing::comb : sweepVoicing::svf, -0.3f, 0.3f); });
    SweepStage switched;
    switched.prepare (rate);
    const auto later = run (switched, input, [&] (int b) { return sweep (b < 300 ? sweepVoicing::comb : sweepVoicing::svf, -0.3f, 0.3f); });
    double difference = 0.0;

    for (size_t i = 300 * blockSize + 24000; i < 300 * blockSize + 24032 && i < later.size(); ++i)
        difference = std::max (difference, (double) std::abs (later[i] - reference[i]));

    EXPECT_LT (difference, 1.0e-4);
}

TEST (SweepStage, ChannelLayoutsAndBlocksItDoesNotTake)
{
    const auto input = noise (blockSize, 0.5f);
    const auto params = sweep (sweepVoicing::svf, -0.4f, 0.5f);

    SweepStage stereo;
    stereo.prepare (48000.0);
    const auto expected = run (stereo, input, params);

    SweepStage mono;
    mono.prepare (48000.0);
    juce::AudioBuffer<float> one (1, blockSize);
    one.copyFrom (0, 0, input.data(), blockSize);
    mono.process (one, params);

    SweepStage wide;
    wide.prepare (48000.0);
    juce::AudioBuffer<float> three (3, blockSize);

    for (int ch = 0; ch < 3; ++ch)
        three.copyFrom (ch, 0, input.data(), blockSize);

    wide.process (three, params);

    for (int i = 0; i < blockSize; ++i)
    {
        EXPECT_EQ (one.getSample (0, i), expected[(size_t) i]);
        EXPECT_EQ (three.getSample (1, i), expected[(size_t) i]);
        EXPECT_EQ (three.getSample (2, i), input[(size_t) i]);
    }

    // Longer than a control block, or before any prepare: passed on untouched.
    const auto longInput = noise (64, 0.5f);
    juce::AudioBuffer<float> tooLong (2, 64);
    tooLong.copyFrom (0, 0, longInput.data(), 64);
    tooLong.copyFrom (1, 0, longInput.data(), 64);
    wide.process (tooLong, params);

    SweepStage unprepared;
    juce::AudioBuffer<float> early (2, blockSize);
    early.copyFrom (0, 0, input.data(), blockSize);
    early.copyFrom (1, 0, input.data(), blockSize);
    unprepared.process (early, params);

    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (tooLong.getSample (1, i), longInput[(size_t) i]);

    for (int i = 0; i < blockSize; ++i)
        EXPECT_EQ (early.getSample (0, i), input[(size_t) i]);
}

TEST (SweepStage, NonFiniteAndOutOfRangeSettings)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const auto input = noise (4800, 0.8f);

    const auto renderWith = [&] (const SweepParams& p) {
        SweepStage stage;
        stage.prepare (48000.0);
        return run (stage, input, p);
    };

    // Settings that are not finite fall back to their rest (the knob's dry centre); finite ones beyond
    // the range hold at its ends.
    for (int v = 0; v < sweepVoicing::count; ++v)
    {
        EXPECT_EQ (renderWith (sweep (v, nan, nan, nan)), renderWith (sweep (v, 0.0f))) << voicingNames[v];
        EXPECT_EQ (renderWith (sweep (v, -inf, inf, -inf)), renderWith (sweep (v, 0.0f))) << voicingNames[v];
        EXPECT_EQ (renderWith (sweep (v, -0.5f, inf, nan)), renderWith (sweep (v, -0.5f))) << voicingNames[v];
        EXPECT_EQ (renderWith (sweep (v, 7.0f, 3.0f, 9.0f)), renderWith (sweep (v, 1.0f, 1.0f, 1.0f))) << voicingNames[v];
    }

    EXPECT_EQ (renderWith (sweep (99, -0.5f, 0.4f)), renderWith (sweep (sweepVoicing::comb, -0.5f, 0.4f)));
    EXPECT_EQ (renderWith (sweep (-3, -0.5f, 0.4f)), renderWith (sweep (sweepVoicing::clean, -0.5f, 0.4f)));

    for (const double rate : { 0.0, -5.0, (double) nan, (double) inf })
    {
        SweepStage stage;
        stage.prepare (rate);
        EXPECT_EQ (stage.sampleRate, 48000.0);
        EXPECT_EQ (stage.combs[0].inputLine.size(), 1024u);
    }
}

TEST (SweepStage, CombLinesSizedForTheLowestTuning)
{
    const std::pair<double, size_t> sizes[] { { 22050.0, 512 }, { 44100.0, 512 }, { 48000.0, 1024 }, { 96000.0, 2048 }, { 192000.0, 4096 } };

    for (const auto& [rate, expected] : sizes)
    {
        SweepStage stage;
        stage.prepare (rate);
        EXPECT_EQ (stage.combs[1].inputLine.size(), expected) << rate;
        EXPECT_EQ (stage.combs[1].outputLine.size(), expected) << rate;
    }
}

TEST (SweepStage, ProcessAndRepeatedPrepareAllocateNothing)
{
    SweepStage stage;
    stage.prepare (48000.0);
    juce::AudioBuffer<float> block (2, blockSize);
    const auto input = noise (blockSize, 0.5f);

    test::AllocationCounter counter;

    for (int b = 0; b < 400; ++b)
    {
        block.copyFrom (0, 0, input.data(), blockSize);
        block.copyFrom (1, 0, input.data(), blockSize);
        stage.process (block, sweep ((b / 20) % sweepVoicing::count, std::sin ((float) b * 0.05f), 0.7f, 0.5f));

        if (b % 97 == 0)
            stage.reset();
    }

    stage.prepare (48000.0); // the engine's tail reset re-prepares at the same rate on the audio thread

    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}
