#include "engine/fx/HeatStage.h"
#include "engine/AllocationCounter.h"
#include "engine/StageMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace hoven;
using namespace hoven::test::measure;

namespace
{
constexpr double rate = 48000.0;
constexpr int fftSize = 8192;
constexpr int settle = 48000; // the detector, gain computer and 5 Hz splits settle within a second

const char* const modeNames[] = { "Tape", "Tube", "Drive", "Fuzz", "Air", "Console", "Transformer", "Soft", "Hard" };

HeatParams heat (int mode, float drive, float mix = 1.0f)
{
    HeatParams p;
    p.mode = mode;
    p.drive = drive;
    p.mix = mix;
    return p;
}

/** A freshly prepared stage run over the buffer in chain-sized blocks with fixed settings. */
void render (juce::AudioBuffer<float>& buffer, const HeatParams& params, double sampleRate = rate)
{
    HeatStage stage;
    stage.prepare (sampleRate);
    inBlocks (buffer, [&] (juce::AudioBuffer<float>& block, int) { stage.process (block, params); });
}

/** The steady-state response of the left channel to a bin-centred sine: the last fftSize samples
    after the stage has settled. */
HarmonicSplit toneResponse (const HeatParams& params, int bin, double amplitude, double sampleRate = rate,
                            double* halfPeakToPeak = nullptr)
{
    auto buffer = stereo (sine (binHz (bin, sampleRate, fftSize), amplitude, sampleRate, settle + fftSize));
    render (buffer, params, sampleRate);
    const auto out = channel (buffer, 0, settle);

    if (halfPeakToPeak != nullptr)
        *halfPeakToPeak = 0.5 * (*std::max_element (out.begin(), out.end()) - *std::min_element (out.begin(), out.end()));

    return splitHarmonics (out, bin);
}

/** The amplitude a mode's curve is referenced to at drive a. */
double referenceAmplitude (double a) { return 0.5 + 0.5 * std::pow (1.0 - a, 4.0); }

// A bin near 1 kHz at 48 kHz with an odd index, so no alias lands on a harmonic.
constexpr int bin1k = 171;
} // namespace

//==============================================================================
TEST (HeatStage, MixZeroIsTheDryInputExactlyOnceItsRampEnds)
{
    const auto input = noise (0.9, 8192);

    for (int mode = 0; mode < heatMode::count; ++mode)
    {
        auto buffer = stereo (input, sine (440.0, 0.7, rate, 8192));
        const auto dry = buffer;
        render (buffer, heat (mode, 1.0f, 0.0f));

        const int rampEnd = (int) (0.02 * rate);

        for (int c = 0; c < 2; ++c)
            for (int i = rampEnd; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (c, i), dry.getSample (c, i)) << modeNames[mode] << " channel " << c << " at " << i;

        // Before the ramp ends the wet sound still shows: the mix glides, it does not jump.
        double early = 0.0;

        for (int i = 0; i < rampEnd / 2; ++i)
            early = std::max (early, (double) std::abs (buffer.getSample (0, i) - dry.getSample (0, i)));

        EXPECT_GT (early, 1e-4) << modeNames[mode];
    }
}

TEST (HeatStage, MixGlidesLinearlyOverTwentyMillisecondsAfterAReset)
{
    // Hard at drive 0 is a plain clip at +-1, and the wet and dry differ wherever the input passes 1,
    // so (out - dry) / (wet - dry) reads the mix of every such sample.
    for (double sampleRate : { 48000.0, 96000.0 })
    {
        const int n = (int) (0.05 * sampleRate);
        const auto input = sine (300.0, 2.0, sampleRate, n);

        auto wet = stereo (input);
        render (wet, heat (heatMode::hard, 0.0f, 1.0f), sampleRate);
        auto mixed = stereo (input);
        render (mixed, heat (heatMode::hard, 0.0f, 0.0f), sampleRate);

        const int rampLength = (int) std::floor (0.02 * sampleRate);
        int measured = 0;

        for (int i = 0; i < n; ++i)
        {
            const double difference = wet.getSample (0, i) - input[(size_t) i];

            if (std::abs (difference) < 0.1)
                continue;

            const double w = (mixed.getSample (0, i) - input[(size_t) i]) / difference;
            const double expected = i < rampLength ? 1.0 - (i + 1.0) / rampLength : 0.0;
            ASSERT_NEAR (w, expected, 1e-4) << "at " << i << " of " << sampleRate;
            ++measured;
        }

        EXPECT_GT (measured, n / 4);
    }
}

//==============================================================================
TEST (HeatStage, AtDriveZeroTheSmoothModesArePracticallyLinear)
{
    for (int mode : { heatMode::tape, heatMode::tube, heatMode::fuzz, heatMode::air, heatMode::console,
                      heatMode::transformer, heatMode::soft })
    {
        const auto r = toneResponse (heat (mode, 0.0f), bin1k, 0.5);
        EXPECT_NEAR (dB (r.fundamental / 0.5), 0.0, 0.05) << modeNames[mode];
        EXPECT_LT (r.thdDb(), -60.0) << modeNames[mode];
    }
}

TEST (HeatStage, AtDriveZeroDriveIsUnityBelowOneAndSaturatesTowardsOneAndAHalf)
{
    const int n = 4096;

    auto quiet = stereo (sine (100.0, 0.95, rate, n));
    const auto dry = quiet;
    render (quiet, heat (heatMode::drive, 0.0f));

    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (quiet.getSample (0, i), dry.getSample (0, i), 1e-5) << i;

    // High enough that next to nothing takes the low band's way round the curve.
    auto loud = stereo (sine (12000.0, 3.0, rate, n));
    render (loud, heat (heatMode::drive, 0.0f));
    EXPECT_NEAR (peak (channel (loud, 0, n / 2)), 1.5, 0.1);
}

TEST (HeatStage, AtDriveZeroHardClipsAtOne)
{
    const int n = 4096;
    const auto input = sine (100.0, 2.0, rate, n);
    auto buffer = stereo (input);
    render (buffer, heat (heatMode::hard, 0.0f));

    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), std::clamp (input[(size_t) i], -1.0f, 1.0f), 1e-6) << i;
}

//==============================================================================
struct ModeCase
{
    int mode;
    int bin;                 // test tone
    double minThdAtFullDb;   // distortion the mode must reach at full drive
    bool evenHarmonics;      // biased curves make even harmonics, the others only odd ones
    double swingDb;          // how far the output's peak swing may stray from the reference (tone filters included)
};

class HeatModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P (HeatModeTest, DistortionGrowsWithDriveWhileTheSwingHoldsNearTheReference)
{
    const auto m = GetParam();
    const char* name = modeNames[m.mode];
    double previousThd = 0.0;

    for (float drive : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        // At the curve's reference amplitude (always above -6 dB, so the detector gives full drive).
        const double amplitude = referenceAmplitude (drive);
        double swing = 0.0;
        const auto r = toneResponse (heat (m.mode, drive), m.bin, amplitude, rate, &swing);
        const double thd = r.thdDb();

        if (drive == 0.0f)
            EXPECT_LT (thd, -60.0) << name;
        else if (drive == 0.25f)
            EXPECT_GT (thd, previousThd + 20.0) << name;
        else
            EXPECT_GT (thd, previousThd - 1.0) << name << " at drive " << drive;

        previousThd = thd;

        // Drive and Hard are referenced to amplitude 0.5, the rest to the reference amplitude itself.
        const bool halfReferenced = m.mode == heatMode::drive || m.mode == heatMode::hard;
        const double reference = halfReferenced && drive > 0.0f ? 0.5 : amplitude;
        EXPECT_NEAR (dB (swing / reference), 0.0, m.swingDb) << name << " at drive " << drive;

        if (drive == 1.0f)
        {
            EXPECT_GT (thd, m.minThdAtFullDb) << name;

            if (m.evenHarmonics)
                EXPECT_GT (r.harmonicDb (2), -50.0) << name;
            else
                EXPECT_LT (r.harmonicDb (2), -100.0) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (HeatStage, HeatModeTest,
                          ::testing::Values (ModeCase { heatMode::tape, bin1k, -20.0, false, 0.6 },
                                             ModeCase { heatMode::tube, bin1k, -20.0, true, 0.3 },
                                             ModeCase { heatMode::drive, bin1k, -20.0, false, 2.0 },
                                             ModeCase { heatMode::fuzz, bin1k, -10.0, true, 3.0 }, // +2 dB peak at 1.2 kHz
                                             ModeCase { heatMode::air, 1023, -20.0, true, 1.5 },
                                             ModeCase { heatMode::console, bin1k, -40.0, false, 0.3 },
                                             ModeCase { heatMode::transformer, 11, -20.0, false, 3.0 }, // +1.6 dB peak at 80 Hz
                                             ModeCase { heatMode::soft, bin1k, -20.0, false, 0.3 },
                                             ModeCase { heatMode::hard, bin1k, -10.0, false, 0.6 }),
                          [] (const auto& testInfo) { return std::string (modeNames[testInfo.param.mode]); });

//==============================================================================
namespace
{
/** The curve's own gain for small signals, read off the shaper with a tiny step. */
double smallSignalSlope (int mode, float effectiveDrive)
{
    const auto s = HeatShaper::forMode (mode, effectiveDrive);
    return (s.shape (1e-4) - s.shape (-1e-4)) / 2e-4;
}

/** The residual beside the best-fitting sine of period samples, relative to that sine's amplitude:
    the distortion of one window of whole periods. */
double windowDistortion (const std::vector<float>& x, int start, int length, int period)
{
    double s = 0.0, c = 0.0, m = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double phase = 2.0 * pi * (start + i) / period;
        s += x[(size_t) (start + i)] * std::sin (phase);
        c += x[(size_t) (start + i)] * std::cos (phase);
        m += x[(size_t) (start + i)];
    }

    s *= 2.0 / length;
    c *= 2.0 / length;
    m /= length;

    double residual = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double phase = 2.0 * pi * (start + i) / period;
        const double e = x[(size_t) (start + i)] - m - s * std::sin (phase) - c * std::cos (phase);
        residual += e * e;
    }

    return std::sqrt (residual / length) / std::hypot (s, c);
}
} // namespace

TEST (HeatStage, TapeAndTransformerLiftQuietInputAndTheOtherModesDoNot)
{
    // Below -30 dB the detector holds the effective drive at drive * (1 - depth), and below the
    // threshold the gain computer gives its whole lift, so -40 and -50 dB come out alike.
    struct Case
    {
        int mode;
        int bin;
        double liftDb;
        double toleranceDb;
    };

    // Tape is measured where its curve acts on everything; Transformer's curve only takes the lows, so
    // it is measured high up, where the lows are a small part and the tone shelf has barely begun.
    for (const auto& c : { Case { heatMode::tape, bin1k, 8.0, 0.3 }, Case { heatMode::transformer, 511, 5.25, 0.6 },
                           Case { heatMode::tube, bin1k, 0.0, 0.3 }, Case { heatMode::console, bin1k, 0.0, 0.3 } })
    {
        const double depth = c.mode == heatMode::console ? 0.3 : (c.mode == heatMode::transformer ? 0.35 : 0.4);
        const double curveDb = c.mode == heatMode::transformer ? 0.0 : dB (smallSignalSlope (c.mode, (float) (1.0 - depth)));

        for (double levelDb : { -40.0, -50.0 })
        {
            const double amplitude = std::pow (10.0, levelDb / 20.0);
            const auto r = toneResponse (heat (c.mode, 1.0f), c.bin, amplitude);
            EXPECT_NEAR (dB (r.fundamental / amplitude) - curveDb, c.liftDb, c.toleranceDb)
                << modeNames[c.mode] << " at " << levelDb << " dB";
        }
    }
}

TEST (HeatStage, TapeGivesBackItsLiftAsTheInputNearsMinusSixDecibels)
{
    // The gain computer alone: from +8 dB when quiet to 0 dB at -6 dB and a cut above; the curve's
    // normalisation holds the reference amplitude itself near unity.
    const auto quiet = toneResponse (heat (heatMode::tape, 1.0f), bin1k, 0.01);
    const auto atMinusSix = toneResponse (heat (heatMode::tape, 1.0f), bin1k, 0.5);
    const auto loud = toneResponse (heat (heatMode::tape, 1.0f), bin1k, 0.9);

    const double quietGain = dB (quiet.fundamental / 0.01);
    const double minusSixGain = dB (atMinusSix.fundamental / 0.5);
    const double loudGain = dB (loud.fundamental / 0.9);

    EXPECT_GT (quietGain, minusSixGain + 8.0);
    EXPECT_LT (std::abs (minusSixGain), 2.0);
    EXPECT_LT (loudGain, minusSixGain - 2.0);
}

TEST (HeatStage, AntialiasingFoldsLessBackThanThePlainCurve)
{
    // A high tone into Hard at full drive: harmonics far above Nyquist. Everything in the spectrum that
    // is not a harmonic of the tone is aliasing.
    const int bin = 1195; // about 7 kHz
    const double hz = binHz (bin, rate, fftSize);
    const auto r = toneResponse (heat (heatMode::hard, 1.0f), bin, 0.5);

    // The same curve applied plainly, sample by sample, with nothing faded in.
    const auto shaper = HeatShaper::forMode (heatMode::hard, 1.0f);
    const auto input = sine (hz, 0.5, rate, fftSize);
    std::vector<float> plain (input.size());

    for (size_t i = 0; i < input.size(); ++i)
        plain[i] = (float) shaper.shape (input[i]);

    const auto naive = splitHarmonics (plain, bin);

    EXPECT_LT (r.otherDb(), naive.otherDb() - 6.0);
    EXPECT_GT (r.harmonicDb (3), -20.0); // still a hard clip
}

TEST (HeatStage, TheBiasedModesLeaveNoDcBehind)
{
    for (int mode : { heatMode::tube, heatMode::fuzz, heatMode::air })
    {
        const int bin = mode == heatMode::air ? 1023 : bin1k;
        auto buffer = stereo (sine (binHz (bin, rate, fftSize), 0.7, rate, settle + fftSize));
        render (buffer, heat (mode, 1.0f));
        const auto out = channel (buffer, 0, settle);
        const auto r = splitHarmonics (out, bin);

        EXPECT_GT (r.harmonicDb (2), -40.0) << modeNames[mode]; // strongly asymmetric...
        EXPECT_LT (std::abs (mean (out)), 1e-4) << modeNames[mode]; // ...and still centred
    }
}

TEST (HeatStage, BandModesShapeOnlyTheirBand)
{
    struct Case
    {
        int mode;
        int shapedBin, sparedBin;
    };

    // Air saturates above about 3.5 kHz, Transformer below about 200 Hz.
    for (const auto& c : { Case { heatMode::air, 1023, 35 }, Case { heatMode::transformer, 11, 511 } })
    {
        const auto shaped = toneResponse (heat (c.mode, 1.0f), c.shapedBin, 0.5);
        const auto spared = toneResponse (heat (c.mode, 1.0f), c.sparedBin, 0.5);
        EXPECT_GT (shaped.thdDb(), spared.thdDb() + 15.0) << modeNames[c.mode];
    }
}

TEST (HeatStage, DriveRisesOverTwentyMillisecondsAfterAReset)
{
    // 1 kHz at 48 kHz: 48 samples per period, one window per millisecond.
    const int period = 48;
    auto buffer = stereo (sine (1000.0, 0.5, rate, 48 * 60));
    render (buffer, heat (heatMode::soft, 1.0f));
    const auto out = channel (buffer, 0);

    std::vector<double> distortion;

    for (int w = 0; w < 60; ++w)
        distortion.push_back (windowDistortion (out, w * period, period, period));

    const double settled = distortion[40];

    EXPECT_LT (distortion[0], 0.1 * settled);
    EXPECT_GT (distortion[10], 0.1 * settled);
    EXPECT_LT (distortion[10], 0.8 * settled);

    for (int w = 1; w < 20; ++w)
        EXPECT_GT (distortion[(size_t) w], distortion[(size_t) w - 1]) << "window " << w;

    for (int w = 25; w < 60; ++w)
        EXPECT_NEAR (distortion[(size_t) w], settled, 0.05 * settled) << "window " << w;
}

TEST (HeatStage, AfterAModeSwitchTheStageSoundsLikeOneStartedInTheNewMode)
{
    // Same drive before and after, so only the switch itself can bring in the new tone filters.
    const int n = settle + fftSize;
    const auto input = sine (binHz (bin1k, rate, fftSize), 0.7, rate, n);

    for (const auto& [from, to] : { std::pair { heatMode::hard, heatMode::fuzz }, std::pair { heatMode::tape, heatMode::tube },
                                    std::pair { heatMode::fuzz, heatMode::transformer }, std::pair { heatMode::air, heatMode::drive } })
    {
        auto switched = stereo (input);
        HeatStage stage;
        stage.prepare (rate);
        inBlocks (switched, [&] (juce::AudioBuffer<float>& block, int index)
                  { stage.process (block, heat (index < 200 ? from : to, 0.8f)); });
        ASSERT_TRUE (allFinite (switched));

        auto fresh = stereo (input);
        render (fresh, heat (to, 0.8f));

        double worst = 0.0;

        for (int i = n - fftSize; i < n; ++i)
            worst = std::max (worst, (double) std::abs (switched.getSample (0, i) - fresh.getSample (0, i)));

        // The held level keeps a step's worth of history (it moves only in steps above 0.004), so
        // the two may differ by a whisker; stale filters or tone settings would differ by far more.
        EXPECT_LT (worst, 0.01) << modeNames[from] << " to " << modeNames[to];
    }
}

//==============================================================================
TEST (HeatStage, OutputStaysFiniteAndBoundedAtEveryExtremeAndRate)
{
    const auto loud = noise (4.0, 4096, 7);

    for (double sampleRate : { 22050.0, 44100.0, 192000.0 })
        for (int mode = 0; mode < heatMode::count; ++mode)
            for (float drive : { 0.0f, 1.0f })
                for (float mix : { 0.0f, 1.0f })
                {
                    auto buffer = stereo (loud, sine (9000.0, 4.0, sampleRate, 4096));
                    render (buffer, heat (mode, drive, mix), sampleRate);
                    ASSERT_TRUE (allFinite (buffer)) << modeNames[mode] << " at " << sampleRate;
                    EXPECT_LT (buffer.getMagnitude (0, buffer.getNumSamples()), 16.0f) << modeNames[mode] << " at " << sampleRate;
                }
}

TEST (HeatStage, ARepeatedInputNeverDividesByZero)
{
    // A held value gives the anti-aliased form no step to divide by; the curve at the midpoint is used.
    for (int mode = 0; mode < heatMode::count; ++mode)
        for (float level : { 0.0f, 0.3f, -0.9f, 2.5f })
        {
            auto buffer = stereo (std::vector<float> (4096, level));
            render (buffer, heat (mode, 1.0f));
            ASSERT_TRUE (allFinite (buffer)) << modeNames[mode] << " at " << level;

            // The DC blocker takes the curve's offset back out of a held level.
            EXPECT_NEAR (buffer.getSample (0, 4095), level, 0.01 + 0.05 * std::abs (level)) << modeNames[mode] << " at " << level;
        }
}

TEST (HeatStage, UnusableSettingsFallBackInsteadOfPoisoningTheState)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    const HeatParams broken[] = { heat (-5, nan, nan), heat (99, inf, -inf), heat (heatMode::fuzz, -inf, inf) };

    for (const auto& p : broken)
    {
        HeatStage stage;
        stage.prepare (std::numeric_limits<double>::quiet_NaN());
        auto buffer = stereo (noise (0.8, 2048));
        inBlocks (buffer, [&] (juce::AudioBuffer<float>& block, int) { stage.process (block, p); });
        ASSERT_TRUE (allFinite (buffer));

        // Sane settings afterwards play normally.
        auto next = stereo (sine (1000.0, 0.5, 48000.0, 4096));
        inBlocks (next, [&] (juce::AudioBuffer<float>& block, int) { stage.process (block, heat (heatMode::tape, 0.5f)); });
        ASSERT_TRUE (allFinite (next));
        EXPECT_GT (rms (channel (next, 0, 2048)), 0.25);
    }
}

TEST (HeatStage, MonoUsesItsOneChannelAndExtraChannelsAreLeftAlone)
{
    const auto input = sine (700.0, 0.8, rate, 4096);

    auto pair = stereo (input);
    render (pair, heat (heatMode::fuzz, 0.7f));

    juce::AudioBuffer<float> mono (1, 4096);
    mono.copyFrom (0, 0, input.data(), 4096);
    render (mono, heat (heatMode::fuzz, 0.7f));

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (mono.getSample (0, i), pair.getSample (0, i)) << i;

    juce::AudioBuffer<float> three (3, 4096);

    for (int c = 0; c < 3; ++c)
        three.copyFrom (c, 0, input.data(), 4096);

    render (three, heat (heatMode::fuzz, 0.7f));

    for (int i = 0; i < 4096; ++i)
    {
        ASSERT_EQ (three.getSample (1, i), pair.getSample (1, i)) << i;
        ASSERT_EQ (three.getSample (2, i), input[(size_t) i]) << i;
    }

    juce::AudioBuffer<float> empty (2, 0);
    HeatStage stage;
    stage.prepare (rate);
    stage.process (empty, heat (heatMode::tape, 1.0f));
}

TEST (HeatStage, ResetForgetsEverythingTheStageHeard)
{
    const auto input = sine (1500.0, 0.6, rate, 8192);

    auto fresh = stereo (input);
    render (fresh, heat (heatMode::transformer, 0.9f, 0.7f));

    HeatStage stage;
    stage.prepare (rate);
    auto before = stereo (noise (1.0, 8192));
    inBlocks (before, [&] (juce::AudioBuffer<float>& block, int) { stage.process (block, heat (heatMode::transformer, 0.3f, 0.2f)); });

    stage.reset();
    auto after = stereo (input);
    inBlocks (after, [&] (juce::AudioBuffer<float>& block, int) { stage.process (block, heat (heatMode::transformer, 0.9f, 0.7f)); });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8192; ++i)
            ASSERT_EQ (after.getSample (c, i), fresh.getSample (c, i)) << c << " " << i;
}

TEST (HeatStage, ProcessingAllocatesNothing)
{
    HeatStage stage;
    stage.prepare (rate);

    juce::AudioBuffer<float> block (2, 32);
    const auto input = noise (0.9, 32);

    hoven::test::AllocationCounter counter;

    for (int b = 0; b < 200; ++b)
    {
        block.copyFrom (0, 0, input.data(), 32);
        block.copyFrom (1, 0, input.data(), 32);
        stage.process (block, heat (b % heatMode::count, (float) (b % 10) / 9.0f, 0.5f));
    }

    stage.reset();

    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}
