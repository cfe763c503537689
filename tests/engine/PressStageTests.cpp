/*
 * Feeds test signals through PressStage and compares levels, time constants and single samples
 * with values worked out by hand. chainParams builds a settings record, PressRun prepares a stage
 * and passes the signal through it in short blocks, and the rms and decibels helpers turn input
 * and output into a gain. The stage keeps its detector and ramps between calls, so most tests use
 * a fresh PressRun per measurement, while the switching and reset tests reuse one on purpose.
 * Automatic make-up is turned off where the reduction itself is measured.
 */
#include "engine/fx/PressStage.h"
#include "engine/AllocationCounter.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace hoven;

namespace
{
constexpr double pi = 3.141592653589793;
constexpr int blockSize = 32;
// 24 dB is an amplitude of about 15.85, far above the levels used here except in the clipper and
// extreme-settings tests.
constexpr float guardOffCeilingDb = 24.0f;

// Left unscoped so that the values convert to the int mode field; the allocation test also relies
// on them running from 0 to 3.
enum Mode { drum = 0, glue = 1, vocal = 2, multi = 3 };

// The ratio must be above zero; a silent output would give minus infinity.
double decibels (double ratio) { return 20.0 * std::log10 (ratio); }
float amplitudeOf (double dB) { return (float) std::pow (10.0, dB / 20.0); }

// Covers from up to but not including to; an empty range would divide zero by zero.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];

    return std::sqrt (sum / (double) (to - from));
}

// The RMS of the result is peak / sqrt(2), so callers that want a given RMS multiply the peak by
// sqrt(2).
std::vector<float> sine (double hz, float peak, size_t n, double rate)
{
    std::vector<float> x (n);

    for (size_t i = 0; i < n; ++i)
        x[i] = peak * (float) std::sin (2.0 * pi * hz * (double) i / rate);

    return x;
}

/** The chain's record for a mode and amount, the ceiling open so that only the compressor shapes level. */
PressParams chainParams (int mode, float amount, float mix = 1.0f, bool guardOn = false)
{
    PressParams p;
    p.mode = mode;
    // Amount 0.5 gives a threshold of -20 dB and 1.0 gives -40 dB. Multi is driven by multiAmount
    // instead, so its threshold stays at 0.
    p.thresholdDb = mode == multi ? 0.0f : amount * -40.0f;
    p.multiAmount = mode == multi ? amount : 0.0f;
    p.mix = mix;
    p.ceilingDb = guardOn ? -0.3f : guardOffCeilingDb;
    return p;
}

/** A stage as the chain drives it: prepared, then fed in 32-sample blocks; the record may change per block. */
struct PressRun
{
    // Lives as long as the PressRun, so a second run() continues with the detector and ramps the
    // first one left behind.
    PressStage stage;
    double rate;
    juce::AudioBuffer<float> block;

    explicit PressRun (double sampleRate, int channels = 2) : rate (sampleRate), block (channels, blockSize)
    {
        stage.prepare (sampleRate);
    }

    // Overwrites both vectors with the output. With two channels, right must be at least as long
    // as left; with one channel it is neither read nor written.
    void run (std::vector<float>& left, std::vector<float>& right, const std::function<PressParams (size_t)>& paramsAt)
    {
        const bool stereo = block.getNumChannels() > 1;

        for (size_t start = 0; start < left.size(); start += blockSize)
        {
            // The last block is shorter when the length is not a multiple of 32.
            const int n = (int) std::min ((size_t) blockSize, left.size() - start);
            // The final true keeps the existing allocation when the block shrinks; old content
            // need not survive because it is overwritten next.
            block.setSize (block.getNumChannels(), n, false, false, true);
            std::copy_n (left.data() + start, n, block.getWritePointer (0));

            if (stereo)
                std::copy_n (right.data() + start, n, block.getWritePointer (1));

            // The record is asked for by the index of the block's first sample, so a change inside
            // a block only takes effect at the next one.
            stage.process (block, paramsAt (start));
            std::copy_n (block.getReadPointer (0), n, left.data() + start);

            if (stereo)
                std::copy_n (block.getReadPointer (1), n, right.data() + start);
        }
    }

    /** Both channels carry the same signal; returns the left output. */
    std::vector<float> run (std::vector<float> x, const PressParams& params)
    {
        // The copy is taken before processing, since x is overwritten with the output.
        auto r = x;
        run (x, r, [&] (size_t) { return params; });
        return x;
    }
};

// Truncates, so 0.05 s at 22050 Hz gives 1102 samples rather than 1102.5.
size_t samplesOf (double seconds, double rate) { return (size_t) (seconds * rate); }

//==============================================================================
struct CurvePoint
{
    int mode;
    float amount;
    double inputDb;         // RMS of the steady tone
    // Inside a knee of width W the gain is (1/ratio - 1) * (over + W/2)^2 / (2W). For drum at the
    // threshold that is -0.75 * 1 / 4 = -0.1875; for glue, -0.75 * 25 / 20 = -0.9375. Above the
    // knee it is (1/ratio - 1) * over, so 10 dB over at 4:1 gives -7.5.
    double expectedGainDb;  // output level minus input level, make-up off
};

class PressStaticCurve : public ::testing::TestWithParam<CurvePoint> {};

TEST_P (PressStaticCurve, SteadyToneSettlesOnTheCurve)
{
    const auto c = GetParam();
    const double rate = 48000.0;
    PressRun run (rate);
    auto p = chainParams (c.mode, c.amount);
    p.autoMakeup = false;

    const auto n = samplesOf (3.0, rate);
    // The sqrt(2) puts the tone's RMS, not its peak, at inputDb, because the curve is stated
    // against RMS.
    const auto in = sine (1000.0, amplitudeOf (c.inputDb) * (float) std::sqrt (2.0), n, rate);
    const auto out = run.run (in, p);

    // Only the last 100 ms count, once attack and detector have settled. They hold 100 whole
    // periods of the 1 kHz tone, so the RMS does not depend on phase.
    const double gainDb = decibels (rms (out, n - 4800, n) / rms (in, n - 4800, n));
    EXPECT_NEAR (gainDb, c.expectedGainDb, 0.1) << "mode " << c.mode << " at " << c.inputDb << " dB";
}

// Threshold -20 dB (amount 50 %). "Drum" 4:1 with a 2 dB knee, "Glue" 4:1 with 10 dB, "Vocal" 3:1 with 16 dB.
INSTANTIATE_TEST_SUITE_P (
    Press, PressStaticCurve,
    ::testing::Values (CurvePoint { drum, 0.5f, -40.0, 0.0 },       // well below
                       CurvePoint { drum, 0.5f, -21.5, 0.0 },       // just under the knee
                       CurvePoint { drum, 0.5f, -20.0, -0.1875 },   // middle of the knee
                       CurvePoint { drum, 0.5f, -10.0, -7.5 },      // 10 dB over at 4:1
                       CurvePoint { drum, 0.5f, -4.0, -12.0 },
                       CurvePoint { glue, 0.5f, -26.0, 0.0 },
                       CurvePoint { glue, 0.5f, -20.0, -0.9375 },
                       CurvePoint { glue, 0.5f, -10.0, -7.5 },
                       CurvePoint { vocal, 0.5f, -30.0, 0.0 },
                       CurvePoint { vocal, 0.5f, -20.0, -4.0 / 3.0 },
                       CurvePoint { vocal, 0.5f, -6.0, -28.0 / 3.0 },
                       CurvePoint { drum, 1.0f, -20.0, -15.0 }));   // threshold -40 dB

TEST (PressStage, DrumTakesItsRatioAndKneeFromTheRecordAndGlueItsRatioChoice)
{
    const double rate = 48000.0;
    const auto n = samplesOf (2.0, rate);
    const auto in = sine (1000.0, amplitudeOf (-10.0) * (float) std::sqrt (2.0), n, rate);

    // Takes the record by value and builds a new stage each time, so no reduction is carried from
    // one setting to the next.
    auto gainOf = [&] (PressParams p)
    {
        p.autoMakeup = false;
        PressRun run (rate);
        const auto out = run.run (in, p);
        return decibels (rms (out, n - 4800, n) / rms (in, n - 4800, n));
    };

    auto drumParams = chainParams (drum, 0.5f);
    drumParams.ratio = 2.0f;
    // The tone is 10 dB over the threshold, so 2:1 leaves 5 dB of it: 10 * (1/2 - 1) = -5.
    EXPECT_NEAR (gainOf (drumParams), -5.0, 0.1);
    drumParams.ratio = 0.25f; // below 1 counts as 1: no compression at all
    EXPECT_NEAR (gainOf (drumParams), 0.0, 0.01);

    auto glueParams = chainParams (glue, 0.5f);
    // The expected gains correspond to 2:1, 4:1 and 10:1 for choices 0, 1 and 2. The choices -3
    // and 7 show that values outside that range are held at the nearest end.
    for (const auto& [choice, expected] : { std::pair { -3, -5.0 }, { 0, -5.0 }, { 1, -7.5 }, { 2, -9.0 }, { 7, -9.0 } })
    {
        glueParams.glueRatio = choice;
        EXPECT_NEAR (gainOf (glueParams), expected, 0.1) << "glue ratio choice " << choice;
    }
}

TEST (PressStage, AtAmountZeroDrumAndGlueLeaveASignalUnderTheirKneeUntouched)
{
    // A square wave has its RMS at its peak, so the level sits exactly where the knee begins to matter.
    const double rate = 48000.0;
    const auto n = samplesOf (0.5, rate);

    // With the threshold at 0 dB the knee begins half its width below: 1 dB for drum's 2 dB knee
    // and 5 dB for glue's 10 dB knee. The casts let both pairs deduce the same type.
    for (const auto& [mode, kneeStartDb] : { std::pair { (int) drum, -1.0 }, { (int) glue, -5.0 } })
    {
        auto squareAt = [&] (double dB)
        {
            std::vector<float> x (n);
            // 24 samples per half period make a 1 kHz square at 48 kHz.
            for (size_t i = 0; i < n; ++i)
                x[i] = ((i / 24) % 2 == 0 ? 1.0f : -1.0f) * amplitudeOf (dB);
            return x;
        };

        const auto quiet = squareAt (kneeStartDb - 0.1);
        PressRun run (rate);
        // Make-up is left on here. The exact comparison below therefore also requires the
        // automatic make-up to be nothing at amount 0.
        const auto out = run.run (quiet, chainParams (mode, 0.0f));

        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ (out[i], quiet[i]) << "mode " << mode << " sample " << i;

        // The counterpart, to prove that the compressor is active at all: drum now sits 2 dB over
        // its threshold and loses about 1.5 dB, glue sits inside its knee and loses about 0.34 dB.
        // Both exceed the 1 % asked for below.
        const auto loud = squareAt (kneeStartDb + 3.0);
        PressRun loudRun (rate);
        const auto squashed = loudRun.run (loud, chainParams (mode, 0.0f));
        EXPECT_LT (rms (squashed, n / 2, n), rms (loud, n / 2, n) * 0.99) << "mode " << mode;
    }
}

//==============================================================================
struct MakeupCase
{
    int mode;
    float amount;
    // The reduction the static curve would give a -6 dB level, with its sign turned. Drum at 0.5
    // is 14 dB over -20, so 14 * 0.75 = 10.5. Glue at 0.2 is 2 dB over -8 and still inside its
    // knee: 0.75 * 7^2 / 20 = 1.8375.
    double expectedDb;
};

class PressMakeup : public ::testing::TestWithParam<MakeupCase> {};

TEST_P (PressMakeup, QuietToneIsLiftedByTheMakeupOfTheMinusSixReference)
{
    const auto c = GetParam();
    const double rate = 48000.0;
    const auto n = samplesOf (0.5, rate);

    // Far under every knee, so the only gain is the make-up.
    const auto in = sine (1000.0, amplitudeOf (-70.0), n, rate);
    PressRun run (rate);
    // The default record leaves automatic make-up on. Measuring the last 100 ms leaves out any
    // ramp towards the target gain.
    const auto out = run.run (in, chainParams (c.mode, c.amount));

    EXPECT_NEAR (decibels (rms (out, n - 4800, n) / rms (in, n - 4800, n)), c.expectedDb, 0.01)
        << "mode " << c.mode << " amount " << c.amount;
}

// Vocal has a small make-up even at amount 0, because its 16 dB knee reaches down to -8 dB, below
// the reference: 2/3 * 2^2 / 32 = 1/12. Drum and glue knees begin at -1 and -5 dB, above the
// reference, so they get none.
INSTANTIATE_TEST_SUITE_P (Press, PressMakeup,
                          ::testing::Values (MakeupCase { drum, 0.0f, 0.0 },
                                             MakeupCase { glue, 0.0f, 0.0 },
                                             MakeupCase { vocal, 0.0f, 1.0 / 12.0 },
                                             MakeupCase { drum, 0.2f, 1.5 },
                                             MakeupCase { glue, 0.2f, 1.8375 },
                                             MakeupCase { drum, 0.5f, 10.5 },
                                             MakeupCase { glue, 0.5f, 10.5 },
                                             MakeupCase { vocal, 0.5f, 28.0 / 3.0 },
                                             MakeupCase { drum, 1.0f, 24.0 },   // 25.5 on the curve, held at 24
                                             MakeupCase { glue, 1.0f, 24.0 },
                                             MakeupCase { vocal, 1.0f, 68.0 / 3.0 },
                                             MakeupCase { multi, 1.0f, 0.0 })); // boost there is the bands' own

TEST (PressStage, MakeupTrimAndOutputGainAddToTheAutomaticMakeup)
{
    const double rate = 48000.0;
    const auto n = samplesOf (0.5, rate);
    const auto in = sine (1000.0, amplitudeOf (-70.0), n, rate);

    auto p = chainParams (drum, 0.5f);
    p.makeupTrimDb = -4.0f;
    p.outputGainDb = 2.5f;
    PressRun run (rate);
    auto out = run.run (in, p);
    EXPECT_NEAR (decibels (rms (out, n - 4800, n) / rms (in, n - 4800, n)), 10.5 - 4.0 + 2.5, 0.01);

    // Removes only the 10.5 dB the stage works out for itself; the trim and output gain must still
    // apply, giving -1.5 dB.
    p.autoMakeup = false;
    PressRun manual (rate);
    out = manual.run (in, p);
    EXPECT_NEAR (decibels (rms (out, n - 4800, n) / rms (in, n - 4800, n)), -4.0 + 2.5, 0.01);
}

//==============================================================================
/** Gain reduction in dB, per sample, of a DC level that steps from quiet to loud and back. */
struct StepResponse
{
    std::vector<double> reductionDb;
    // Index of the first loud sample, and of the first quiet sample after the loud stretch.
    size_t upAt, downAt;
};

// A DC level is used because dividing output by input then gives the gain at every single sample;
// a sine would pass through zero. Drum and glue at amount 0.5 settle at 12 dB of reduction for the
// loud level, which is 16 dB over, and vocal at about 10.7.
StepResponse stepResponse (const PressParams& p, double rate, double loudSeconds, double quietSeconds)
{
    const float quiet = amplitudeOf (-40.0), loud = amplitudeOf (-4.0);
    // The 50 ms quiet lead-in lets the detector see the low level before the step.
    const auto pre = samplesOf (0.05, rate), up = samplesOf (loudSeconds, rate), down = samplesOf (quietSeconds, rate);
    std::vector<float> in (pre + up + down, quiet);
    std::fill (in.begin() + (long) pre, in.begin() + (long) (pre + up), loud);

    PressRun run (rate);
    auto q = p;
    // Make-up would be added to every sample and shift the reduction; the caller's record is left
    // unchanged.
    q.autoMakeup = false;
    const auto out = run.run (in, q);

    StepResponse s { {}, pre, pre + up };
    s.reductionDb.resize (in.size());

    for (size_t i = 0; i < in.size(); ++i)
        s.reductionDb[i] = -decibels (out[i] / in[i]);

    return s;
}

/** The time constant of an exponential approach, from how much of the distance is left at two moments. */
double timeConstantSeconds (double leftAtA, double leftAtB, double secondsBetween)
{
    // Only the ratio of the distances matters, so the height of the step drops out.
    return secondsBetween / std::log (leftAtA / leftAtB);
}

struct TimingCase
{
    int mode;
    float attackMs;
    // Varied to show that the attack is a time, not a fixed number of samples.
    double rate;
    double expectedAttackMs;
};

class PressAttack : public ::testing::TestWithParam<TimingCase> {};

TEST_P (PressAttack, ReductionClosesInWithTheAttackTime)
{
    const auto c = GetParam();
    auto p = chainParams (c.mode, 0.5f);
    p.attackMs = c.attackMs;
    const auto s = stepResponse (p, c.rate, 1.0, 0.01);
    // The last loud sample stands for the settled value. One second is more than twelve of the
    // longest attack tested, so what is still missing is negligible.
    const double final = s.reductionDb[s.downAt - 1];
    ASSERT_GT (final, 10.0);

    // Past the level detector's own lag the envelope is a plain one-pole approach.
    const auto a = s.upAt + samplesOf (c.expectedAttackMs * 0.001, c.rate);
    // The second moment lies at three attack times, where about 5 % of the distance is left:
    // small, but still well clear of rounding.
    const auto b = s.upAt + samplesOf (c.expectedAttackMs * 0.003, c.rate);
    const double tau = timeConstantSeconds (final - s.reductionDb[a], final - s.reductionDb[b],
                                            (double) (b - a) / c.rate);
    EXPECT_NEAR (tau * 1000.0, c.expectedAttackMs, c.expectedAttackMs * 0.05) << "mode " << c.mode << " at " << c.rate;
}

INSTANTIATE_TEST_SUITE_P (Press, PressAttack,
                          ::testing::Values (TimingCase { drum, 30.0f, 48000.0, 30.0 },
                                             TimingCase { drum, 80.0f, 48000.0, 80.0 },
                                             TimingCase { drum, 30.0f, 22050.0, 30.0 },
                                             TimingCase { drum, 30.0f, 192000.0, 30.0 },
                                             TimingCase { glue, 60.0f, 96000.0, 60.0 }));

TEST (PressStage, VocalKeepsItsOwnQuickAttackWhateverTheRecordSays)
{
    const double rate = 48000.0;
    auto p = chainParams (vocal, 0.5f);
    p.attackMs = 30.0f;
    // Both runs differ only in attackMs, 30 against 300 ms, so any use of the record's attack in
    // vocal mode would pull the two curves apart.
    const auto a = stepResponse (p, rate, 0.3, 0.01);
    p.attackMs = 300.0f;
    const auto b = stepResponse (p, rate, 0.3, 0.01);

    // Comparing every 97th sample of the loud stretch is enough to follow the smooth curve.
    for (size_t i = a.upAt; i < a.downAt; i += 97)
        ASSERT_NEAR (a.reductionDb[i], b.reductionDb[i], 1.0e-4);

    // 10 ms attack behind a 20 ms detector: most of the way there in 60 ms.
    const double final = a.reductionDb[a.downAt - 1];
    EXPECT_GT (a.reductionDb[a.upAt + samplesOf (0.06, rate)], 0.9 * final);
}

struct ReleaseCase
{
    int mode;
    // Bears on glue only as far as the rows show: drum sets it and is still expected to release in
    // a single stage.
    bool dualRelease;
    float releaseMs;
    double fastMs;   // equal to slowMs for a single-stage release
    double slowMs;
};

class PressRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P (PressRelease, ReductionFallsAwayWithTheReleaseTimes)
{
    const auto c = GetParam();
    const double rate = 48000.0;
    auto p = chainParams (c.mode, 0.5f);
    p.glueDualRelease = c.dualRelease;
    p.releaseMs = c.releaseMs;

    // The quiet part lasts five slow time constants, so the later measuring point at three lies
    // well inside it. For vocal that is 12.5 seconds.
    const auto s = stepResponse (p, rate, 1.5, c.slowMs * 0.005);
    const double start = s.reductionDb[s.downAt];
    ASSERT_GT (start, 10.0);

    // The late tail is the slow stage alone.
    const auto a = s.downAt + samplesOf (c.slowMs * 0.001, rate);
    const auto b = s.downAt + samplesOf (c.slowMs * 0.003, rate);
    // The quiet level lies below every knee used here, so the target is zero reduction and the
    // reduction itself is the distance left.
    const double tau = timeConstantSeconds (s.reductionDb[a], s.reductionDb[b], (double) (b - a) / rate);
    EXPECT_NEAR (tau * 1000.0, c.slowMs, c.slowMs * 0.03) << "mode " << c.mode;

    // Four fast time constants in, a two-stage release has let go of its fast half and still holds most of
    // its slow half (the level detector's own lag is small against that span).
    const double fastGone = std::exp (-4.0);
    // A single stage has exp(-4), about 2 %, left. Glue with 100 and 1200 ms has 0.5 * (0.018 +
    // exp(-1/3)), about 37 %, and vocal with 60 and 2500 ms about 46 %.
    const double expectedShare = c.fastMs == c.slowMs ? fastGone : 0.5 * (fastGone + std::exp (-4.0 * c.fastMs / c.slowMs));
    const double share = s.reductionDb[s.downAt + samplesOf (c.fastMs * 0.004, rate)] / start;
    EXPECT_NEAR (share, expectedShare, 0.03) << "mode " << c.mode;
}

// Glue with its dual release and vocal are given 300 ms in the record but expected to follow their
// own two times; releaseMs counts for drum and for glue with the dual release off.
INSTANTIATE_TEST_SUITE_P (Press, PressRelease,
                          ::testing::Values (ReleaseCase { drum, true, 300.0f, 300.0, 300.0 },
                                             ReleaseCase { drum, true, 120.0f, 120.0, 120.0 },
                                             ReleaseCase { glue, true, 300.0f, 100.0, 1200.0 },
                                             ReleaseCase { glue, false, 500.0f, 500.0, 500.0 },
                                             ReleaseCase { vocal, true, 300.0f, 60.0, 2500.0 }));

//==============================================================================
TEST (PressStage, CeilingBendsPeaksBelowMinusPointThreeDecibels)
{
    // Ratio 1 and no make-up: the stage is its output clipper alone.
    struct Case { float in; bool guardOn; float expected; };
    // -0.3 dB is an amplitude of 0.9661. Inputs up to 0.62 pass unchanged, 1.0 is already bent to
    // 0.8986, and huge inputs flatten out at the ceiling itself. With the guard off the same
    // happens at 24 dB, or 15.849.
    const Case cases[] { { 0.5f, true, 0.5f },       { 0.62f, true, 0.62f },    { 1.0f, true, 0.8986f },
                         { -1.0f, true, -0.8986f },  { 10.0f, true, 0.9661f },  { 1.0e6f, true, 0.9661f },
                         { 10.0f, false, 10.0f },    { 1.0e6f, false, 15.849f } };

    for (const auto& c : cases)
    {
        PressStage stage;
        stage.prepare (48000.0);
        auto p = chainParams (drum, 0.0f, 1.0f, c.guardOn);
        p.ratio = 1.0f;
        juce::AudioBuffer<float> block (2, blockSize);

        // The block is refilled each time because process overwrites it. Only the last sample of
        // the fourth block is read, which leaves ramps 128 samples to settle.
        for (int k = 0; k < 4; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), c.in, blockSize);

            stage.process (block, p);
        }

        EXPECT_NEAR (block.getSample (0, blockSize - 1), c.expected, 2.0e-4) << c.in << " guard " << c.guardOn;
    }
}

TEST (PressStage, WithTheGuardOnNoPeakPassesTheCeilingEvenAtFullMakeup)
{
    const double rate = 48000.0;
    const auto n = samplesOf (1.0, rate);
    const float ceiling = amplitudeOf (-0.3);

    for (const int mode : { (int) drum, (int) glue, (int) vocal, (int) multi })
    {
        // Each burst's attack overshoots by the full 24 dB of make-up before the detector reacts.
        std::vector<float> in (n);
        // Alternates 100 ms of near silence, during which the reduction is released, with 100 ms
        // above full scale.
        for (size_t i = 0; i < n; ++i)
            in[i] = ((i / 4800) % 2 == 0 ? 0.01f : 1.5f) * (float) std::sin (2.0 * pi * 220.0 * (double) i / rate);

        PressRun run (rate);
        const auto out = run.run (in, chainParams (mode, 1.0f, 1.0f, true));
        float peak = 0.0f;

        for (const float s : out)
            peak = std::max (peak, std::abs (s));

        EXPECT_LE (peak, ceiling) << "mode " << mode;
        // The upper limit alone would also hold for a quiet output; this shows that the signal
        // really was pushed against the ceiling.
        EXPECT_GT (peak, 0.9f * ceiling) << "mode " << mode;
    }
}

//==============================================================================
TEST (PressStage, MultiAtZeroAmountSumsItsBandsFlat)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        constexpr int order = 14;
        constexpr int size = 1 << order;
        std::vector<float> in ((size_t) size, 0.0f);
        // A unit impulse has magnitude 1 at every frequency, so the spectrum of the output is the
        // stage's own response. Its position only changes the phase, which is not looked at.
        in[64] = 1.0f;

        PressRun run (rate);
        const auto out = run.run (in, chainParams (multi, 0.0f));

        // The frequency-only transform works in place and needs twice the transform size.
        std::vector<float> spectrum (2 * (size_t) size, 0.0f);
        std::copy (out.begin(), out.end(), spectrum.begin());
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (spectrum.data());

        for (int bin = 1; bin < size / 2; ++bin)
        {
            // At 48 kHz the bins lie about 2.93 Hz apart, so the first one tested is bin 4 at 11.7
            // Hz.
            const double hz = bin * rate / size;

            if (hz < 10.0 || hz > 20000.0)
                continue;

            ASSERT_NEAR (decibels (spectrum[(size_t) bin]), 0.0, 0.02) << hz << " Hz at " << rate;
        }

        // An all-pass, not a wire: the crossovers turn the phase.
        EXPECT_LT (out[64], 0.9f);
    }
}

TEST (PressStage, MovedCrossoversGlideAndKeepTheSumFlat)
{
    const double rate = 48000.0;
    const auto half = samplesOf (0.5, rate);
    const auto in = sine (300.0, 0.5f, 2 * half, rate);
    PressRun run (rate);
    auto l = in, r = in;
    run.run (l, r, [&] (size_t at) {
        auto p = chainParams (multi, 0.0f);
        // Half a second is exactly 750 blocks at 48 kHz, so the switch falls on a block boundary.
        p.crossoverLowHz = at < half ? 120.0f : 2000.0f;  // held at 600
        p.crossoverHighHz = at < half ? 2500.0f : 700.0f; // pushed up to twice the low one
        return p;
    });

    // Reads the crossovers the stage is actually using, which must have finished gliding to the
    // held values: 600, and twice that for the upper one.
    EXPECT_NEAR (run.stage.appliedLowHz, 600.0f, 0.01f);
    EXPECT_NEAR (run.stage.appliedHighHz, 1200.0f, 0.02f);

    // The tone sits in the middle band first and in the low band after. While the crossover sweeps past
    // it the phase turns quickly; the waveform bends but never tears, and either side of it the sum is flat.
    const auto window = samplesOf (0.01, rate);
    const auto settle = samplesOf (0.03, rate);
    float steepest = 0.0f;

    // Each 10 ms window holds three whole periods of 300 Hz. The first 30 ms are skipped, as are
    // windows that touch the 30 ms after the switch, where the turning phase shifts the level.
    for (size_t from = 0; from + window <= l.size(); from += window)
        if (from >= settle && (from + window <= half || from >= half + settle))
        {
            ASSERT_NEAR (decibels (rms (l, from, from + window) / rms (in, from, from + window)), 0.0, 0.05) << from;
        }

    for (size_t i = 1; i < l.size(); ++i)
        steepest = std::max (steepest, std::abs (l[i] - l[i - 1]));

    // The steepest step of the clean sine is 0.5 * 2 * pi * 300 / 48000, about 0.0196. Half as
    // much again is allowed for the phase sweep; a click would exceed it.
    EXPECT_LT (steepest, 1.5f * 0.5f * (float) (2.0 * pi * 300.0 / rate));
}

TEST (PressStage, MultiPullsLoudBandsDownAndLiftsQuietOnesButNotNearSilence)
{
    const double rate = 48000.0;
    const auto n = samplesOf (2.0, rate);

    struct Case { double hz; double peakDb; double lowDb; double highDb; };
    // A sine's mean log magnitude sits 6 dB under its peak; the bands hold that between their two edges.
    const Case cases[] { { 60.0, -6.0, -9.5, -5.5 },      // low band 10 dB over -22: pulled down by 7.5
                         { 1000.0, -40.0, 5.5, 9.5 },     // mid band 10 dB under -36: lifted by 7.5
                         { 8000.0, -25.0, -0.5, 0.5 },    // high band between -39 and -27: left alone
                         { 1000.0, -60.0, -0.2, 0.2 } };  // under -62 once smoothed: no lift

    for (const auto& c : cases)
    {
        const auto in = sine (c.hz, amplitudeOf (c.peakDb), n, rate);
        PressRun run (rate);
        const auto out = run.run (in, chainParams (multi, 1.0f));
        // Automatic make-up is left on, since it adds nothing in multi mode, so this gain comes
        // from the bands. The first second is left out while they settle.
        const double gainDb = decibels (rms (out, n / 2, n) / rms (in, n / 2, n));

        EXPECT_GT (gainDb, c.lowDb) << c.hz << " Hz at " << c.peakDb << " dB";
        EXPECT_LT (gainDb, c.highDb) << c.hz << " Hz at " << c.peakDb << " dB";
    }
}

//==============================================================================
TEST (PressStage, MixEndsAreDryAndWetAndTheMiddleIsTheirAverage)
{
    const double rate = 48000.0;
    const auto n = samplesOf (0.3, rate);
    auto in = sine (150.0, 0.7f, n, rate);

    for (size_t i = 0; i < n; ++i)
        in[i] += 0.3f * (float) std::sin (2.0 * pi * 3100.0 * (double) i / rate);

    for (const int mode : { (int) drum, (int) glue, (int) vocal, (int) multi })
    {
        // Each mix gets its own stage with the same history, so the three outputs can be compared
        // sample by sample.
        auto outAt = [&] (float mix)
        {
            PressRun run (rate);
            // Silence gives the mix ramp time to arrive without building up any reduction.
            run.run (std::vector<float> (samplesOf (0.05, rate), 0.0f), chainParams (mode, 0.8f, mix, true)); // mix settles
            // Clears the detector but not the ramps; without the settled mix the first samples
            // would still be gliding and the exact dry comparison would fail.
            run.stage.reset();
            return run.run (in, chainParams (mode, 0.8f, mix, true));
        };

        const auto dry = outAt (0.0f);
        const auto wet = outAt (1.0f);
        const auto half = outAt (0.5f);
        double wetDifference = 0.0;

        for (size_t i = 0; i < n; ++i)
        {
            // Exact although the guard is on: at mix 0 the input must come through without passing
            // the clipper or any band filter.
            ASSERT_EQ (dry[i], in[i]) << "mode " << mode << " sample " << i;
            ASSERT_NEAR (half[i], 0.5f * (in[i] + wet[i]), 1.0e-5f) << "mode " << mode << " sample " << i;
            wetDifference = std::max (wetDifference, (double) std::abs (wet[i] - in[i]));
        }

        // If wet equalled dry, the averaging check above would hold without proving anything.
        EXPECT_GT (wetDifference, 0.05) << "mode " << mode;
    }
}

TEST (PressStage, StereoIsLinkedAndMonoListensToItsOneChannel)
{
    const double rate = 48000.0;
    const auto n = samplesOf (1.0, rate);
    const auto loud = sine (500.0, 0.7f, n, rate);
    // At a peak of -40 dB this tone lies far below the -20 dB threshold, so any reduction it
    // receives comes from the left channel.
    const auto quiet = sine (700.0, 0.01f, n, rate);
    auto p = chainParams (drum, 0.5f);
    p.autoMakeup = false;

    // One gain for both sides: the quiet right channel is pressed as hard as the loud left one.
    PressRun linked (rate);
    auto l = loud, r = quiet;
    linked.run (l, r, [&] (size_t) { return p; });
    const double leftGain = rms (l, n / 2, n) / rms (loud, n / 2, n);
    const double rightGain = rms (r, n / 2, n) / rms (quiet, n / 2, n);
    EXPECT_LT (decibels (leftGain), -3.0);
    // Both gains are ratios to their own inputs, so the 37 dB between the tones does not matter.
    EXPECT_NEAR (decibels (leftGain), decibels (rightGain), 0.05);

    // A mono block hears its own channel at full level, as a stereo pair of two equal channels does.
    PressRun mono (rate, 1);
    // The second vector only fills the parameter list; with a one-channel block run() leaves it
    // alone.
    auto m = loud, unused = loud;
    mono.run (m, unused, [&] (size_t) { return p; });
    PressRun pair (rate);
    const auto both = pair.run (loud, p);

    for (size_t i = 0; i < n; i += 13)
        ASSERT_NEAR (m[i], both[i], 1.0e-5f) << i;
}

//==============================================================================
/** Gain reduction in dB over the first block after a settings change, on a steady tone. */
double reductionAfterSwitch (int from, int to, double rate, double holdSeconds = 1.0)
{
    // One second at 48 kHz is 1500 whole blocks, so the change lands exactly on sample n. A hold
    // time that does not fill whole blocks would delay it past the start of the measured block.
    const auto n = samplesOf (holdSeconds, rate);
    const size_t total = n + blockSize;
    const auto in = sine (1000.0, 0.7f, total, rate);
    PressRun run (rate);
    auto l = in, r = in;
    run.run (l, r, [&] (size_t at) {
        auto p = chainParams (at < n ? from : to, 0.5f);
        p.autoMakeup = false;
        return p;
    });
    // One block covers only two thirds of a period, but input and output are taken over the same
    // samples, so the phase largely cancels in the ratio.
    return -decibels (rms (l, n, total) / rms (in, n, total));
}

TEST (PressStage, ModeChangesKeepOrClearTheDetectorAsTheModesDemand)
{
    const double rate = 48000.0;
    // Staying in drum gives the yardstick: what the same block shows when nothing changes.
    const double settled = reductionAfterSwitch (drum, drum, rate);
    ASSERT_GT (settled, 8.0);

    // Between single-band modes the held reduction carries over: no jump.
    EXPECT_NEAR (reductionAfterSwitch (drum, vocal, rate), settled, 1.0);

    // Out of "Multi" the detector starts from nothing, so the first block is barely touched.
    EXPECT_LT (reductionAfterSwitch (multi, drum, rate), 0.5 * settled);
}

TEST (PressStage, ReturningToMultiStartsEveryBandFromUnityGain)
{
    const double rate = 48000.0;
    const auto hold = samplesOf (1.0, rate);
    const auto in = sine (60.0, 0.5f, 3 * hold + blockSize, rate);
    PressRun run (rate);
    auto l = in, r = in;
    // One second each of multi, drum and multi again. The extra block at the end of the input
    // belongs to the second multi run.
    run.run (l, r, [&] (size_t at) { return chainParams (at < hold || at >= 2 * hold ? multi : drum, 1.0f); });

    auto bandGainDb = [&] (size_t from, size_t to) { return decibels (rms (l, from, to) / rms (in, from, to)); };
    // Without this the last check would also pass if the band had never been reduced at all.
    ASSERT_LT (bandGainDb (hold - 4800, hold), -3.0); // the loud low band was held down

    // A whole period at the start of the second "Multi" run: the band gain has not yet fallen back.
    EXPECT_GT (bandGainDb (2 * hold, 2 * hold + 800), -3.0);
}

TEST (PressStage, ResetForgetsTheReductionButKeepsTheRamps)
{
    const double rate = 48000.0;
    const auto n = samplesOf (1.0, rate);
    const auto loud = sine (1000.0, 0.7f, n, rate);
    auto p = chainParams (drum, 0.5f);
    PressRun run (rate);
    // The output is dropped; this run is only there to build up reduction and let the make-up ramp
    // arrive.
    run.run (loud, p);
    run.stage.reset();

    // The make-up ramp stays where it was (10.5 dB), the detector starts from zero.
    const auto quiet = sine (1000.0, 0.001f, 480, rate);
    const auto out = run.run (quiet, p);
    // Fails if either half of the rule breaks: the loud tone's reduction of about 10.4 dB would
    // nearly cancel the make-up if it survived, and a restarted ramp would begin too low.
    EXPECT_NEAR (decibels (rms (out, 0, 480) / rms (quiet, 0, 480)), 10.5, 0.05);
}

//==============================================================================
PressParams withField (const std::function<void (PressParams&)>& set)
{
    PressParams p;
    set (p);
    return p;
}

TEST (PressStage, NonFiniteSettingsPlayAsTheirDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const double rate = 48000.0;
    const auto n = samplesOf (0.2, rate);
    auto in = sine (90.0, 0.9f, n, rate);

    // Both modes are needed because the ratio has no part in the multi bands, while the crossovers
    // and band weights have none in drum.
    for (int mode : { (int) drum, (int) multi })
    {
        auto base = chainParams (mode, 0.6f, 1.0f, true);
        PressRun reference (rate);
        const auto expected = reference.run (in, base);

        // The callbacks hold nan and inf by reference and must not outlive this scope. Each spoils
        // one field that base leaves at its default, so the untouched run is the expected result.
        const std::function<void (PressParams&)> spoilers[] {
            [&] (PressParams& p) { p.ratio = nan; },           [&] (PressParams& p) { p.attackMs = inf; },
            [&] (PressParams& p) { p.releaseMs = -inf; },       [&] (PressParams& p) { p.kneeDb = nan; },
            [&] (PressParams& p) { p.makeupTrimDb = inf; },     [&] (PressParams& p) { p.outputGainDb = nan; },
            [&] (PressParams& p) { p.clipKnee = nan; },         [&] (PressParams& p) { p.crossoverLowHz = nan; },
            [&] (PressParams& p) { p.crossoverHighHz = inf; },  [&] (PressParams& p) { p.bandUpWeight[1] = nan; },
            [&] (PressParams& p) { p.bandDownWeight[0] = inf; },
        };

        for (size_t k = 0; k < std::size (spoilers); ++k)
        {
            auto p = base;
            spoilers[k] (p);
            PressRun run (rate);
            const auto out = run.run (in, p);

            // Exact equality requires the bad value to be replaced before it enters any
            // calculation or ramp; a NaN in the output would also fail, since it equals nothing.
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ (out[i], expected[i]) << "mode " << mode << " spoiler " << k << " sample " << i;
        }
    }

    // The fields the chain sets per block fall back to the chain's own values.
    auto p = chainParams (drum, 0.5f, 1.0f, true);
    auto spoiled = p;
    spoiled.thresholdDb = nan;
    spoiled.mix = nan;
    spoiled.ceilingDb = nan;
    PressRun a (rate), b (rate);
    // The reference is a default record with the threshold at 0. It matches only as long as that
    // record's mode plays as drum and its mix and ceiling equal the fallbacks.
    const auto fromDefaults = a.run (in, withField ([] (PressParams& q) { q.thresholdDb = 0.0f; }));
    const auto fromSpoiled = b.run (in, spoiled);

    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ (fromSpoiled[i], fromDefaults[i]) << i;
}

TEST (PressStage, ExtremeSettingsAndRatesStayFiniteAndBounded)
{
    const float big = 1.0e30f;
    // Covers modes outside the enum, zero and negative times, huge gains of both signs, crossovers
    // in the wrong order, and the lowest int as a ratio choice.
    const std::function<void (PressParams&)> extremes[] {
        [] (PressParams& p) { p.mode = -7; },
        [] (PressParams& p) { p.mode = 1000; p.thresholdDb = -1.0e6f; },
        [&] (PressParams& p) { p.ratio = big; p.thresholdDb = -big; p.kneeDb = big; },
        [] (PressParams& p) { p.attackMs = 0.0f; p.releaseMs = -5.0f; },
        [&] (PressParams& p) { p.attackMs = big; p.releaseMs = big; },
        [&] (PressParams& p) { p.makeupTrimDb = big; p.outputGainDb = big; p.ceilingDb = big; p.clipKnee = 1.0f; },
        [&] (PressParams& p) { p.makeupTrimDb = -big; p.ceilingDb = -big; },
        [] (PressParams& p) { p.clipKnee = -3.0f; p.ceilingDb = 0.0f; },
        [&] (PressParams& p) { p.mode = 3; p.multiAmount = big; p.crossoverLowHz = big; p.crossoverHighHz = -big; },
        [&] (PressParams& p) { p.mode = 3; p.multiAmount = 1.0f; p.bandUpWeight[0] = big; p.bandDownWeight[2] = big; },
        [] (PressParams& p) { p.mode = 3; p.multiAmount = 1.0f; p.bandUpWeight[1] = -4.0f; p.crossoverLowHz = 0.0f; },
        [&] (PressParams& p) { p.mix = big; p.glueRatio = std::numeric_limits<int>::min(); p.mode = 1; },
        [&] (PressParams& p) { p.mix = -big; },
    };

    for (const double rate : { 22050.0, 44100.0, 192000.0 })
        for (size_t k = 0; k < std::size (extremes); ++k)
        {
            const auto n = samplesOf (0.1, rate);
            std::vector<float> in (n);
            // Seeded afresh for each case, so every setting meets the same noise at a given rate.
            juce::Random random (42);

            // Noise up to eight times full scale, then silence, so the release is exercised with
            // the extreme times as well as the attack.
            for (size_t i = 0; i < n; ++i)
                in[i] = (i < n / 2 ? 8.0f : 0.0f) * (random.nextFloat() * 2.0f - 1.0f);

            PressRun run (rate);
            const auto out = run.run (in, withField (extremes[k]));

            // A very loose bound, about 242 dB above the input peak: it catches runaway values and
            // says nothing about sensible levels.
            for (size_t i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (out[i]) && std::abs (out[i]) < 1.0e13f)
                    << "case " << k << " at " << rate << " sample " << i << ": " << out[i];
        }
}

TEST (PressStage, UnusableSampleRatesCountAsFortyEightKilohertz)
{
    const auto in = sine (1000.0, 0.8f, 9600, 48000.0);
    PressRun reference (48000.0);
    const auto expected = reference.run (in, chainParams (glue, 0.7f));

    // NaN is listed separately because it compares false with everything, so a plain check for
    // rates at or below zero would let it through.
    for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        PressRun run (rate);
        EXPECT_EQ (run.stage.sampleRate, 48000.0);
        // The exact match shows that every coefficient was derived from 48000, not just that the
        // stored rate reads so.
        const auto out = run.run (in, chainParams (glue, 0.7f));

        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ (out[i], expected[i]) << rate;
    }
}

TEST (PressStage, EmptyBlocksAreLeftAlone)
{
    PressStage stage;
    stage.prepare (48000.0);
    // The two ways a block can be empty: channels without samples, and samples without channels.
    juce::AudioBuffer<float> none (2, 0);
    juce::AudioBuffer<float> noChannels (0, 32);
    stage.process (none, chainParams (drum, 1.0f));
    stage.process (noChannels, chainParams (drum, 1.0f));
    // Both are still zero from prepare, so the empty blocks never reached the detector, where
    // averaging over no samples would divide by zero.
    EXPECT_EQ (stage.envelopeDb, 0.0f);
    EXPECT_EQ (stage.meanSquare, 0.0f);
}

TEST (PressStage, ProcessResetAndRepreparingAllocateNothing)
{
    PressStage stage;
    stage.prepare (48000.0);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (7);

    // Created after the stage, the buffer and the generator, so that their own allocations stay
    // out of the count.
    test::AllocationCounter counter;

    for (int k = 0; k < 400; ++k)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, random.nextFloat() - 0.5f);

        // Steps through all four modes and amounts from 0 to 0.9, so mode changes are covered as
        // well as steady running.
        auto p = chainParams (k % 4, (float) (k % 10) * 0.1f, 0.7f, k % 2 == 0);
        // Moves a crossover on every block, so that updating the band filters is part of what is
        // counted.
        p.crossoverLowHz = 100.0f + (float) k;
        stage.process (block, p);

        if (k % 100 == 99)
        {
            stage.reset();
            // Runs at k = 99, 199, 299 and 399: twice at the old rate and twice at 96 kHz, so a
            // rate change must not allocate either.
            stage.prepare (k < 200 ? 48000.0 : 96000.0);
        }
    }

    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}
} // namespace
