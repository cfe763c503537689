/*
 * Sends pulses, sines and noise through a MotionStage and measures the delays, notches, echoes and
 * levels that come out. A typical test prepares a stage, starts from plainParams and changes the
 * few settings it is about. render and delayTrace both go through runInBlocks, which processes in
 * place and asks for settings before each control block, so a test can change them during the
 * signal or look at the crossfading flag. Impulse responses go on to magnitudes and notches, pulse
 * trains to DelayTrace. A stage keeps its state between runs, so independent measurements need a
 * fresh stage or a reset.
 */
#include "engine/AllocationCounter.h"
#include "engine/MotionEchoTestTools.h"
#include "engine/fx/MotionStage.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace
{
using namespace hoven;
using namespace hoven::test;

constexpr int jet = 0;
constexpr int phase = 1;
constexpr int ensembleMode = 2;

/** A stage kept on the heap: its slots hold six delay lines' worth of bookkeeping. */
std::unique_ptr<MotionStage> preparedStage (double sampleRate)
{
    auto stage = std::make_unique<MotionStage>();
    stage->prepare (sampleRate);
    return stage;
}

/** Settings that make each mode a plain, measurable delay or filter: no sweep, no feedback, wet only. */
MotionParams plainParams (int mode)
{
    // Fields not set here keep the defaults of MotionParams. With the centre at 500 Hz the Jet
    // delay is one period, 96 samples at 48 kHz.
    MotionParams p;
    p.on = true;
    p.mode = mode;
    p.track = false;
    p.centreHz = 500.0f;
    p.depth = 0.0f;
    p.feedback = 0.0f;
    p.mix = 1.0f;
    return p;
}

// The input is taken by value, so the caller keeps its own copy to compare with. The stage keeps
// its state, so a second render continues where the first ended.
Stereo render (MotionStage& stage, Stereo input, const MotionParams& p)
{
    runInBlocks (stage, input, [&] (int) { return p; });
    return input;
}

Stereo impulse (size_t length, size_t at = 0, float level = 1.0f)
{
    Stereo s (length);
    s.left[at] = level;
    s.right[at] = level;
    return s;
}

/** The delay a Jet or Ensemble stage applies over time, read from a train of single-sample pulses. */
struct DelayTrace
{
    // time is where each pulse comes out, not where it went in; delay is the distance between the
    // two, both in samples. The statistics below need at least one entry.
    std::vector<double> time, delay;

    double largest() const { return *std::max_element (delay.begin(), delay.end()); }
    double smallest() const { return *std::min_element (delay.begin(), delay.end()); }

    double median() const
    {
        auto d = delay;
        std::nth_element (d.begin(), d.begin() + (long) d.size() / 2, d.end());
        return d[d.size() / 2];
    }

    /** The mean spacing of the trace's upward passes through the middle of its range, in samples. */
    double period() const
    {
        const double mid = 0.5 * (largest() + smallest());
        std::vector<double> passes;

        // A pass is placed between two pulses by linear interpolation. With mid at 96 and delays
        // of 90 and 100 at times 1000 and 1400, it falls at 1000 + 0.6 * 400 = 1240.
        for (size_t i = 1; i < delay.size(); ++i)
            if (delay[i - 1] < mid && delay[i] >= mid)
                passes.push_back (time[i - 1] + (mid - delay[i - 1]) / (delay[i] - delay[i - 1]) * (time[i] - time[i - 1]));

        // Three passes span two periods, hence the count less one. Fewer than two give 0, which
        // fails a comparison with a real period.
        return passes.size() < 2 ? 0.0 : (passes.back() - passes.front()) / (double) (passes.size() - 1);
    }
};

// spacing must be longer than the largest delay plus the spread of an interpolated pulse. An
// output pulse is sought in the window that starts at its input pulse, so a later one would be
// credited to the next window with too small a delay.
DelayTrace delayTrace (MotionStage& stage, const std::function<MotionParams (int)>& paramsFor, size_t length,
                       size_t spacing, bool rightChannel = false)
{
    Stereo s (length);

    for (size_t i = 0; i < length; i += spacing)
        s.left[i] = s.right[i] = 1.0f;

    runInBlocks (stage, s, paramsFor);
    const auto& out = rightChannel ? s.right : s.left;
    DelayTrace t;

    for (size_t i = 0; i + spacing <= length; i += spacing)
    {
        const double at = pulsePosition (out, i, i + spacing);
        t.time.push_back (at);
        t.delay.push_back (at - (double) i);
    }

    return t;
}

/** Magnitude response of an impulse response, bins 0..size/2. */
std::vector<double> magnitudes (const std::vector<float>& response, int order)
{
    juce::dsp::FFT fft (order);
    const size_t size = (size_t) fft.getSize();
    // The transform works in place and needs room for twice its size. A shorter response is padded
    // with zeros and a longer one is cut. The result is not scaled, so a lone unit sample reads 1
    // in each bin.
    std::vector<float> data (2 * size, 0.0f);
    std::copy_n (response.begin(), std::min (size, response.size()), data.begin());
    fft.performFrequencyOnlyForwardTransform (data.data());
    return { data.begin(), data.begin() + (long) size / 2 + 1 };
}

/** Frequencies of the response's notches: local minima at least 20 dB down, between loHz and hiHz. */
std::vector<double> notches (const std::vector<double>& mag, double sampleRate, double loHz, double hiHz)
{
    // mag holds size / 2 + 1 bins, so twice the count less one restores the FFT size. For order 14
    // at 48 kHz a bin is 48000 / 16384, about 2.93 Hz, which limits how closely a notch can be
    // placed.
    const double binHz = sampleRate / (2.0 * (double) (mag.size() - 1));
    std::vector<double> found;

    // The scan starts at bin 1 or later and stops before the last, so both neighbours exist.
    // Asking for strictly below the left and at most equal to the right counts a flat two-bin
    // bottom once.
    for (size_t i = std::max<size_t> (1, (size_t) (loHz / binHz)); i + 1 < mag.size() && (double) i * binHz < hiHz; ++i)
        if (mag[i] < mag[i - 1] && mag[i] <= mag[i + 1] && mag[i] < 0.1)
            found.push_back ((double) i * binHz);

    return found;
}

//==============================================================================
TEST (MotionStageSync, DivisionsGiveTheirRatesAtTheTempo)
{
    // 120 beats a minute are 2 quarter notes a second. An eighth-note triplet has three notes per
    // beat, so 90 gives 1.5 * 3 = 4.5 Hz; 8/1 lasts 32 beats, 16 s at 120, which is 0.0625 Hz.
    EXPECT_FLOAT_EQ (MotionParams::syncedRateHz (120.0, 6), 2.0f);     // 1/4
    EXPECT_FLOAT_EQ (MotionParams::syncedRateHz (120.0, 0), 0.0625f);  // 8/1
    EXPECT_FLOAT_EQ (MotionParams::syncedRateHz (120.0, 11), 16.0f);   // 1/32
    EXPECT_FLOAT_EQ (MotionParams::syncedRateHz (90.0, 9), 4.5f);      // 1/8T
    EXPECT_FLOAT_EQ (MotionParams::syncedRateHz (120.0, 5), 1.5f);     // 1/2T
    EXPECT_FLOAT_EQ (MotionParams::syncedRateHz (120.0, -4), 0.0625f); // nearest end
    EXPECT_FLOAT_EQ (MotionParams::syncedRateHz (120.0, 40), 16.0f);
    EXPECT_FLOAT_EQ (MotionParams::syncedRateHz (std::numeric_limits<double>::quiet_NaN(), 6), 2.0f);
}

//==============================================================================
struct LfoCase
{
    double sampleRate;
    float rateHz;
    int shape;
    double expectedHz;
};

class MotionStageLfoRate : public ::testing::TestWithParam<LfoCase>
{
};

// The LFO is read off the Jet delay: a pulse train through the stage shows the delay sweeping at the LFO rate.
TEST_P (MotionStageLfoRate, DelaySweepsAtTheRate)
{
    const auto c = GetParam();
    auto stage = preparedStage (c.sampleRate);
    auto p = plainParams (jet);
    p.depth = 0.5f;
    p.shape = c.shape;
    p.rateHz = c.rateHz;

    const double periodSamples = c.sampleRate / c.expectedHz;
    // Pulses are as far apart as the longest delay demands or, for slow rates, 40 to a period. At
    // 48 kHz the first term is 144 + 16 = 160 samples: at 0.5 Hz the 2400 of the second term wins,
    // at 20 Hz the 160, which leaves 15 pulses in a period.
    const auto spacing = (size_t) std::max (std::ceil (c.sampleRate / 500.0 * 1.5) + 16.0, periodSamples / 40.0);
    const auto trace = delayTrace (*stage, [&] (int) { return p; }, (size_t) (periodSamples * 3.5), spacing);

    EXPECT_NEAR (trace.period(), periodSamples, periodSamples * 0.005);
}

INSTANTIATE_TEST_SUITE_P (FreeAndSynced, MotionStageLfoRate,
                          ::testing::Values (LfoCase { 48000.0, 0.5f, 0, 0.5 },
                                             LfoCase { 48000.0, 2.0f, 1, 2.0 },
                                             LfoCase { 48000.0, 7.3f, 0, 7.3 },
                                             LfoCase { 48000.0, 20.0f, 1, 20.0 },
                                             LfoCase { 48000.0, 55.0f, 0, 20.0 }, // held at the top
                                             LfoCase { 22050.0, 1.0f, 2, 1.0 },
                                             LfoCase { 192000.0, 3.0f, 0, 3.0 },
                                             LfoCase { 44100.0, MotionParams::syncedRateHz (120.0, 6), 0, 2.0 },
                                             LfoCase { 48000.0, MotionParams::syncedRateHz (90.0, 9), 1, 4.5 }));

TEST (MotionStageLfoShape, LinearShapesSweepInTimeAndExpTriangleInPitch)
{
    // Centre 500 Hz at 48 kHz: a 96-sample period, swept an octave either way at full depth.
    for (const int shape : { 0, 1, 2 })
    {
        auto stage = preparedStage (48000.0);
        auto p = plainParams (jet);
        p.depth = 1.0f;
        p.shape = shape;
        p.rateHz = 0.5f;
        const auto trace = delayTrace (*stage, [&] (int) { return p; }, 96000 * 2, 300);

        SCOPED_TRACE (shape);
        // An octave is a factor of two: 96 * 2 = 192 and 96 / 2 = 48. The arithmetic middle of
        // those is 120, the geometric one the root of 192 * 48, which is 96.
        EXPECT_NEAR (trace.largest(), 192.0, 1.0);
        EXPECT_NEAR (trace.smallest(), 48.0, 1.0);
        // Half the time is spent on either side of the LFO's middle: a linear law puts the delay
        // there at the arithmetic middle, a law in pitch at the geometric one (the centre period).
        EXPECT_NEAR (trace.median(), shape == 2 ? 96.0 : 120.0, 2.0);
    }
}

TEST (MotionStageLfoShape, RiseClimbsOnceOverTheSoundAndHolds)
{
    const double sr = 48000.0;
    const int soundBlocks = 1500; // one second of sound
    auto stage = preparedStage (sr);
    auto p = plainParams (jet);
    p.depth = 1.0f;
    p.shape = 3;
    p.width = 1.0f;
    p.rateHz = 9.0f; // must not matter while the sound's progress drives the LFO

    const auto paramsFor = [&] (int block)
    {
        auto q = p;
        // Progress is given for the end of the block: block 0 has 1/1500, block 749 has 0.5, and
        // from block 1499 on it stays at 1. The last half second of the signal therefore shows
        // whether the delay holds.
        q.riseProgress = std::min ((double) (block * controlBlockSize + controlBlockSize) / (soundBlocks * controlBlockSize), 1.0);
        return q;
    };

    const size_t length = (size_t) (1.5 * sr);
    const auto left = delayTrace (*stage, paramsFor, length, 400);
    auto stage2 = preparedStage (sr);
    const auto right = delayTrace (*stage2, paramsFor, length, 400, true);

    // In pitch, from an octave below the centre (192 samples) to an octave above (48).
    EXPECT_NEAR (left.delay.front(), 192.0, 2.0);

    for (size_t i = 1; i < left.delay.size(); ++i)
        EXPECT_LE (left.delay[i], left.delay[i - 1] + 0.01) << i;

    const auto atSeconds = [&] (const DelayTrace& t, double s) { return t.delay[(size_t) (s * sr / 400.0)]; };
    EXPECT_NEAR (atSeconds (left, 0.5), 96.0, 2.0);
    EXPECT_NEAR (atSeconds (left, 1.1), 48.0, 0.1);
    EXPECT_NEAR (left.delay.back(), 48.0, 0.1);

    // Offset by half the width, the right side starts half way and reaches the top at half the sound.
    EXPECT_NEAR (right.delay.front(), 96.0, 2.0);
    // At 0.6 s the offset progress would be 1.1, so this also shows that the right side stops at
    // the top and does not wrap round.
    EXPECT_NEAR (atSeconds (right, 0.6), 48.0, 0.1);
}

//==============================================================================
struct JetDelayCase
{
    double sampleRate;
    float centreHz;
    bool track;
    float leadHz;
    // In semitones from leadHz: 220 Hz with 12 and 1760 Hz with -24 both give 440 Hz. It counts
    // while track is on and there is a lead; otherwise centreHz sets the delay.
    float interval;
    double expectedDelay; // samples
};

class MotionStageJetDelay : public ::testing::TestWithParam<JetDelayCase>
{
};

TEST_P (MotionStageJetDelay, AtRestTheDelayIsOnePeriodOfTheCentre)
{
    const auto c = GetParam();
    auto stage = preparedStage (c.sampleRate);
    auto p = plainParams (jet);
    p.centreHz = c.centreHz;
    p.track = c.track;
    p.leadHz = c.leadHz;
    p.interval = c.interval;

    // Delays such as 44100 / 440 = 100.23 fall between samples, so the pulse's centroid is
    // compared and not its largest sample. The length leaves room for the longest case, 2400
    // samples.
    const auto out = render (*stage, impulse (8000, 1000), p);
    EXPECT_NEAR (pulsePosition (out.left, 1000, 8000) - 1000.0, c.expectedDelay, 0.02);
    EXPECT_NEAR (pulsePosition (out.right, 1000, 8000) - 1000.0, c.expectedDelay, 0.02);
}

INSTANTIATE_TEST_SUITE_P (CentreAndTracking, MotionStageJetDelay,
                          ::testing::Values (JetDelayCase { 48000.0, 1000.0f, false, 0.0f, 12.0f, 48.0 },
                                             JetDelayCase { 44100.0, 440.0f, false, 0.0f, 12.0f, 44100.0 / 440.0 },
                                             JetDelayCase { 192000.0, 100.0f, false, 0.0f, 12.0f, 1920.0 },
                                             JetDelayCase { 48000.0, 5.0f, false, 0.0f, 12.0f, 2400.0 },    // knob held at 20 Hz
                                             JetDelayCase { 48000.0, 20000.0f, false, 0.0f, 12.0f, 6.0 },   // and at 8 kHz
                                             JetDelayCase { 48000.0, 300.0f, true, 220.0f, 12.0f, 48000.0 / 440.0 },
                                             JetDelayCase { 48000.0, 300.0f, true, 1760.0f, -24.0f, 48000.0 / 440.0 },
                                             JetDelayCase { 48000.0, 300.0f, true, 0.0f, 12.0f, 160.0 },    // no lead: the knob
                                             JetDelayCase { 22050.0, 300.0f, true, 1000.0f, 0.0f, 22.05 }));

TEST (MotionStageJetComb, HalfMixNotchesSitAtOddHalvesOfTheCentre)
{
    for (const float centre : { 1000.0f, 2400.0f })
    {
        auto stage = preparedStage (48000.0);
        auto p = plainParams (jet);
        p.centreHz = centre;
        // Equal parts of dry and wet cancel where the delay is an odd number of half cycles. For a
        // 1000 Hz centre it is 48 samples, 1 ms, so the notches fall at 500, 1500, 2500 Hz and so
        // on.
        p.mix = 0.5f;
        const auto out = render (*stage, impulse (16384), p);
        const auto found = notches (magnitudes (out.left, 14), 48000.0, 20.0, 20000.0);

        SCOPED_TRACE (centre);
        ASSERT_GE (found.size(), 5u);
        EXPECT_NEAR (found.front(), centre * 0.5, 3.0);

        for (size_t i = 1; i < found.size(); ++i)
            EXPECT_NEAR (found[i] - found[i - 1], centre, 6.0);
    }
}

TEST (MotionStageJetThroughZero, TheSweepPassesTheDelayedDryReference)
{
    auto stage = preparedStage (48000.0);
    auto p = plainParams (jet);
    p.throughZero = true;
    p.mix = 0.0f;
    const auto dry = render (*stage, impulse (4000, 500), p);
    EXPECT_NEAR (pulsePosition (dry.left, 500, 4000) - 500.0, 288.0, 0.02); // the dry side runs 6 ms late

    auto stage2 = preparedStage (48000.0);
    p.mix = 1.0f;
    p.depth = 1.0f;
    p.centreHz = 1000.0f;
    p.rateHz = 0.5f;
    const auto trace = delayTrace (*stage2, [&] (int) { return p; }, 96000, 400);
    // Full depth around a 1 ms centre moves the wet pulse 48 samples to either side of the dry
    // one's 288, from 240 to 336. The spacing of 400 keeps each pulse in its own window.
    EXPECT_NEAR (trace.largest(), 288.0 + 48.0, 1.0);
    EXPECT_NEAR (trace.smallest(), 288.0 - 48.0, 1.0);
}

//==============================================================================
class MotionStagePhaseNotches : public ::testing::TestWithParam<std::pair<int, size_t>>
{
};

TEST_P (MotionStagePhaseNotches, EveryTwoStagesMakeOneNotch)
{
    const auto [stages, expected] = GetParam();
    auto stage = preparedStage (48000.0);
    auto p = plainParams (phase);
    p.stages = stages;
    p.centreHz = 1000.0f;
    // At half mix a notch appears where the all-pass chain turns the phase by an odd multiple of
    // 180 degrees. Each stage turns up to 180, so four stages approach 720 and pass 180 and 540:
    // two notches.
    p.mix = 0.5f;

    const auto out = render (*stage, impulse (16384), p);
    EXPECT_EQ (notches (magnitudes (out.left, 14), 48000.0, 20.0, 23000.0).size(), expected);
    EXPECT_EQ (notches (magnitudes (out.right, 14), 48000.0, 20.0, 23000.0).size(), expected);
}

// Counts between the available ones go to the next larger: 3 gives the notches of 4, 5 those of 6
// and 9 those of 12. Larger counts are held at 12, hence six notches for 99.
INSTANTIATE_TEST_SUITE_P (StageCounts, MotionStagePhaseNotches,
                          ::testing::Values (std::pair { 4, (size_t) 2 }, std::pair { 6, (size_t) 3 },
                                             std::pair { 8, (size_t) 4 }, std::pair { 12, (size_t) 6 },
                                             std::pair { 3, (size_t) 2 }, std::pair { 5, (size_t) 3 },
                                             std::pair { 9, (size_t) 6 }, std::pair { 99, (size_t) 6 }));

TEST (MotionStagePhaseSweep, TheLfoMovesTheNotchesTwoOctavesEitherWayAtFullDepth)
{
    // "Rise" holds the LFO where the sound's progress puts it, so each position is a still filter.
    const auto lowestNotch = [] (double progress, bool right)
    {
        auto stage = preparedStage (48000.0);
        auto p = plainParams (phase);
        p.stages = 4;
        p.centreHz = 1000.0f;
        p.mix = 0.5f;
        // Full depth is two octaves, so half depth moves the notches by one, which is the factor
        // of 2 expected below between bottom, middle and top.
        p.depth = 0.5f;
        p.shape = 3;
        p.width = 1.0f;
        p.riseProgress = progress;
        const auto out = render (*stage, impulse (32768), p);
        return notches (magnitudes (right ? out.right : out.left, 15), 48000.0, 20.0, 23000.0).front();
    };

    const double bottom = lowestNotch (0.0, false);
    const double middle = lowestNotch (0.5, false);
    const double top = lowestNotch (1.0, false);

    // The lowest notch of four equal stages needs 45 degrees from each. A first-order all-pass
    // turns by twice the arctangent of frequency over centre, so the ratio is the tangent of 22.5
    // degrees, 0.414.
    EXPECT_NEAR (middle, 414.2, 3.0); // tan (pi / 8) of the 1 kHz centre
    EXPECT_NEAR (middle / bottom, 2.0, 0.03);
    EXPECT_NEAR (top / middle, 2.0, 0.03);
    EXPECT_NEAR (lowestNotch (0.0, true), middle, 3.0); // the right side runs half the width ahead
}

TEST (MotionStagePhaseMix, FullyWetIsAnAllPass)
{
    auto stage = preparedStage (48000.0);
    auto p = plainParams (phase);
    p.stages = 12;
    p.spread = 1.0f;
    const auto out = render (*stage, impulse (16384), p);
    const auto mag = magnitudes (out.left, 14);

    for (size_t i = 8; i < mag.size(); i += 7)
        EXPECT_NEAR (toDb (mag[i]), 0.0, 0.05) << i;
}

//==============================================================================
TEST (MotionStageEnsemble, AtRestEveryVoiceSitsAtTheDelay)
{
    struct Case
    {
        double sampleRate;
        float delayMs;
        double expected;
    };

    // Delays are held between 5 and 25 ms: 2 ms reads as 5 ms, 240 samples at 48 kHz, and 40 ms as
    // 25 ms, 1200 samples.
    for (const auto c : { Case { 48000.0, 12.0f, 576.0 }, Case { 44100.0, 5.0f, 220.5 }, Case { 48000.0, 2.0f, 240.0 },
                          Case { 48000.0, 40.0f, 1200.0 }, Case { 192000.0, 25.0f, 4800.0 } })
    {
        auto stage = preparedStage (c.sampleRate);
        auto p = plainParams (ensembleMode);
        p.delayMs = c.delayMs;
        const auto out = render (*stage, impulse (8000, 100), p);

        SCOPED_TRACE (c.delayMs);
        EXPECT_NEAR (pulsePosition (out.left, 100, 8000) - 100.0, c.expected, 0.02);
        EXPECT_NEAR (out.left[100], 0.0f, 1.0e-7f); // fully wet: no dry
    }
}

TEST (MotionStageEnsemble, WidthDecorrelatesTheSides)
{
    const size_t length = 96000;
    const auto noise = whiteNoise (length, 7);
    const auto sideCorrelation = [&] (float width, float mix)
    {
        auto stage = preparedStage (48000.0);
        auto p = plainParams (ensembleMode);
        p.depth = 1.0f;
        p.width = width;
        p.mix = mix;
        p.rateHz = 0.8f;
        Stereo s (length);
        s.left = noise;
        s.right = noise;
        runInBlocks (*stage, s, [&] (int) { return p; });
        // Both sides were fed the same noise, so a drop in correlation comes from the stage. The
        // first 4800 samples, 100 ms, are left out because the delay lines are still filling then.
        return correlation (s.left, s.right, 4800, length);
    };

    const double fullWidth = sideCorrelation (1.0f, 1.0f);
    EXPECT_GT (sideCorrelation (0.0f, 1.0f), 0.9999);
    EXPECT_LT (fullWidth, 0.3);
    EXPECT_LT (sideCorrelation (0.5f, 1.0f), 0.6);
    // At half mix the shared dry signal holds the sides together, but the wet half still widens them.
    const double halfMix = sideCorrelation (1.0f, 0.5f);
    EXPECT_GT (halfMix, fullWidth);
    EXPECT_LT (halfMix, 0.9);
}

TEST (MotionStageEnsemble, HalfMixIsEqualPower)
{
    auto stage = preparedStage (48000.0);
    auto p = plainParams (ensembleMode);
    p.mix = 0.5f;
    const auto out = render (*stage, impulse (2000, 100), p);
    // Equal power gives dry and wet a gain of sqrt (0.5) each, so the squares of the gains sum to
    // 1. The wet pulse comes 576 samples later, which relies on the default delay of 12 ms at 48
    // kHz.
    EXPECT_NEAR (out.left[100], std::sqrt (0.5f), 1.0e-6f);
    EXPECT_NEAR (out.left[100 + 576], std::sqrt (0.5f), 1.0e-6f);
}

//==============================================================================
class MotionStageJetFeedback : public ::testing::TestWithParam<std::pair<float, float>>
{
};

TEST_P (MotionStageJetFeedback, EachPassThroughTheLineScalesByTheFeedback)
{
    const auto [setting, expected] = GetParam();
    auto stage = preparedStage (48000.0);
    auto p = plainParams (jet);
    p.centreHz = 1000.0f; // 48 samples
    p.feedback = setting;
    const float level = 1.0e-3f; // small, where the loop's saturation is still linear
    const auto out = render (*stage, impulse (400, 0, level), p);

    // The first echo has not been round the loop yet, so it comes out at the input's level
    // whatever the feedback.
    EXPECT_NEAR (out.left[48], level, level * 1.0e-4f);

    // The loop's 35 Hz high-pass takes a little more from each later, smaller pass.
    for (size_t pass = 2; pass <= 3; ++pass)
        EXPECT_NEAR (out.left[pass * 48] / out.left[(pass - 1) * 48], expected, 0.015) << pass;
}

// Settings beyond 0.95 either way are held there, as 3 and -7 show; a linear loop with a gain of 1
// or more would not die away.
INSTANTIATE_TEST_SUITE_P (PlusMinus95, MotionStageJetFeedback,
                          ::testing::Values (std::pair { 0.95f, 0.95f }, std::pair { -0.95f, -0.95f },
                                             std::pair { 0.5f, 0.5f }, std::pair { 3.0f, 0.95f },
                                             std::pair { -7.0f, -0.95f }));

TEST (MotionStageFeedback, FullFeedbackStaysBoundedWithLoudInput)
{
    for (const double sr : { 22050.0, 48000.0, 192000.0 })
        for (const int mode : { jet, phase })
            for (const float k : { -0.95f, 0.95f })
            {
                auto stage = preparedStage (sr);
                auto p = plainParams (mode);
                p.feedback = k;
                p.depth = 0.8f;
                p.rateHz = 0.3f;
                p.centreHz = 150.0f;
                p.mix = 0.5f;
                const auto length = (size_t) (sr * 1.5);
                Stereo s (length);
                // The sine sits at the centre frequency, where a Jet delay of one period returns
                // it in phase. A linear loop at 0.95 could build up towards 1 / (1 - 0.95) = 20
                // times its input there, so the limit of 8 relies on the saturation in the loop.
                s.left = sine (length, 150.0, sr);
                s.right = whiteNoise (length, 3);
                runInBlocks (*stage, s, [&] (int) { return p; });

                SCOPED_TRACE (testing::Message() << sr << " mode " << mode << " feedback " << k);
                ASSERT_TRUE (allFinite (s.left) && allFinite (s.right));
                EXPECT_LT (peakOf (s.left), 8.0f);
                EXPECT_LT (peakOf (s.right), 8.0f);
                EXPECT_LT (rms (s.left, length * 2 / 3, length), 1.5 * rms (s.left, length / 3, length * 2 / 3) + 0.1);
            }
}

//==============================================================================
TEST (MotionStageMix, NoMixGivesTheInputUntouchedInEveryMode)
{
    const size_t length = 9600;

    for (const int mode : { jet, phase, ensembleMode })
    {
        auto stage = preparedStage (48000.0);
        auto p = plainParams (mode);
        // A mix of 0 must return the input bit for bit although sweep and feedback are set. This
        // holds with throughZero off; with it on, the dry side itself runs late.
        p.mix = 0.0f;
        p.depth = 0.7f;
        p.rateHz = 3.0f;
        p.feedback = 0.6f;
        Stereo in (length);
        in.left = whiteNoise (length, 11);
        in.right = whiteNoise (length, 12);
        const auto out = render (*stage, in, p);

        SCOPED_TRACE (mode);
        EXPECT_EQ (out.left, in.left);
        EXPECT_EQ (out.right, in.right);
    }
}

TEST (MotionStageMix, OffOrMonoPassesUnchangedAndTheNextStartIsClean)
{
    for (const int mode : { jet, phase, ensembleMode })
    {
        auto stage = preparedStage (48000.0);
        auto p = plainParams (mode);
        // High feedback keeps the noise circulating, so lines that were not cleared would still
        // sound when silence follows.
        p.feedback = 0.9f;
        p.mix = 0.5f;
        p.depth = 0.5f;
        Stereo loud (4800);
        loud.left = whiteNoise (4800, 1);
        loud.right = whiteNoise (4800, 2);
        render (*stage, loud, p);

        // Off: the block goes through as it came.
        auto off = p;
        off.on = false;
        const auto passed = render (*stage, loud, off);
        EXPECT_EQ (passed.left, loud.left);

        // Back on: the lines were cleared, so silence in is silence out.
        const auto quiet = render (*stage, Stereo (4800), p);
        EXPECT_EQ (peakOf (quiet.left), 0.0f) << mode;
        EXPECT_EQ (peakOf (quiet.right), 0.0f) << mode;

        // A mono block, then stereo silence: again from a reset.
        render (*stage, loud, p);
        std::vector<float> mono = loud.left;
        float* channel[1] = { mono.data() };
        // The view covers the first 32 of the 4800 samples, and the comparison does the same. A
        // block with one channel must pass through and also leave the stage cleared for the next
        // stereo block.
        juce::AudioBuffer<float> monoBlock (channel, 1, 32);
        stage->process (monoBlock, p);
        EXPECT_TRUE (std::equal (mono.begin(), mono.begin() + 32, loud.left.begin()));
        EXPECT_EQ (peakOf (render (*stage, Stereo (4800), p).left), 0.0f) << mode;
    }
}

TEST (MotionStageReset, ClearsEveryLineAndState)
{
    for (const int mode : { jet, phase, ensembleMode })
    {
        auto stage = preparedStage (48000.0);
        auto p = plainParams (mode);
        p.feedback = -0.9f;
        p.mix = 0.7f;
        // In Jet mode this fills the delayed dry line as well, so reset has that one to clear too.
        p.throughZero = mode == jet;
        Stereo loud (4800);
        loud.left = whiteNoise (4800, 5);
        loud.right = whiteNoise (4800, 6);
        render (*stage, loud, p);

        stage->reset();
        const auto quiet = render (*stage, Stereo (9600), p);
        EXPECT_EQ (peakOf (quiet.left), 0.0f) << mode;
        EXPECT_EQ (peakOf (quiet.right), 0.0f) << mode;
    }
}

//==============================================================================
TEST (MotionStageCrossfade, ChangingModeGlidesOver20msWithoutAClick)
{
    const double sr = 48000.0;
    const size_t length = 48000;
    const size_t switchAt = 24000;
    auto stage = preparedStage (sr);
    auto p = plainParams (jet);
    p.depth = 0.3f;
    p.rateHz = 0.5f;
    p.mix = 0.5f;
    p.centreHz = 2000.0f;
    auto phaser = p;
    phaser.mode = phase;

    Stereo s (length);
    s.left = s.right = sine (length, 220.0, sr, 0.5f);
    int crossfadeSamples = 0;
    int blocks = 0;

    runInBlocks (*stage, s, [&] (int block)
    {
        // Settings are fetched before the stage processes a block, so the flag read here tells how
        // the previous block ended. The check after the run covers the last block.
        if (stage->crossfading)
            crossfadeSamples += controlBlockSize;

        ++blocks;
        return (size_t) block * controlBlockSize < switchAt ? p : phaser;
    });

    if (stage->crossfading)
        crossfadeSamples += controlBlockSize;

    // 20 ms are 960 samples, or 30 blocks of 32. The count moves in whole blocks, hence the
    // tolerance of one.
    EXPECT_NEAR (crossfadeSamples, 960, controlBlockSize);

    // The yardstick is taken 4800 samples clear of the start and of the switch, so neither the
    // filling lines nor the crossfade itself can raise it.
    const double steady = std::max (largestStep (s.left, 4800, switchAt), largestStep (s.left, switchAt + 4800, length));
    EXPECT_LT (largestStep (s.left, switchAt, switchAt + 4800), 1.2 * steady);
}

TEST (MotionStageCrossfade, ContinuousControlsNeverRestartTheStructure)
{
    auto stage = preparedStage (48000.0);
    std::mt19937 rng (4);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    Stereo s (48000);
    s.left = whiteNoise (48000, 9);
    s.right = s.left;
    bool everCrossfaded = false;

    for (const int mode : { jet, phase, ensembleMode })
    {
        // Changing the mode of a running stage starts a crossfade, so the reset between modes
        // keeps that out of a check meant for the continuous controls.
        stage->reset();
        runInBlocks (*stage, s, [&] (int)
        {
            everCrossfaded = everCrossfaded || stage->crossfading;
            auto p = plainParams (mode);
            p.depth = u (rng);
            p.rateHz = 0.01f + 19.0f * u (rng);
            p.mix = u (rng);
            p.centreHz = 20.0f + 7000.0f * u (rng);
            p.feedback = u (rng) * 1.9f - 0.95f;
            p.spread = u (rng);
            p.width = u (rng);
            p.delayMs = 5.0f + 20.0f * u (rng);
            p.interval = 48.0f * u (rng) - 24.0f;
            return p;
        });
    }

    EXPECT_FALSE (everCrossfaded);
}

TEST (MotionStageCrossfade, SettingsEnsembleIgnoresChangeNothing)
{
    const size_t length = 24000;
    Stereo in (length);
    in.left = whiteNoise (length, 21);
    in.right = whiteNoise (length, 22);
    auto p = plainParams (ensembleMode);
    p.depth = 0.8f;
    p.mix = 0.6f;
    p.rateHz = 1.3f;

    auto steady = preparedStage (48000.0);
    const auto expected = render (*steady, in, p);

    auto changing = preparedStage (48000.0);
    auto out = in;
    runInBlocks (*changing, out, [&] (int block)
    {
        // The settings change from block to block, so if one of them counted as structure in
        // Ensemble, a crossfade would start and the output could differ from the steady run.
        auto q = p;
        q.shape = block % 3;
        q.stages = (block % 2) != 0 ? 4 : 12;
        q.track = block % 5 != 0;
        q.leadHz = 330.0f;
        q.throughZero = block % 7 == 0;
        return q;
    });

    EXPECT_EQ (out.left, expected.left);
    EXPECT_EQ (out.right, expected.right);
}

TEST (MotionStageCrossfade, TheNewStructureStartsWithTheRecentInput)
{
    // At rest, without feedback, Triangle and Sine are the same delay: if the fresh slot began with
    // empty lines the crossfade would dip, but it starts from the input's history and is seamless.
    const size_t length = 24000;
    Stereo in (length);
    in.left = whiteNoise (length, 31);
    in.right = whiteNoise (length, 32);
    auto p = plainParams (jet);
    p.mix = 0.8f;
    p.centreHz = 200.0f;

    auto steady = preparedStage (48000.0);
    const auto expected = render (*steady, in, p);

    auto changing = preparedStage (48000.0);
    auto out = in;
    bool crossfaded = false;
    runInBlocks (*changing, out, [&] (int block)
    {
        crossfaded = crossfaded || changing->crossfading;
        auto q = p;
        q.shape = block < 300 ? 0 : 1;
        return q;
    });

    // This guards against an empty success, since without a crossfade the outputs would match
    // trivially. With one, mixing two equal signals has to give back exactly that signal.
    EXPECT_TRUE (crossfaded);
    EXPECT_EQ (out.left, expected.left);
    EXPECT_EQ (out.right, expected.right);
}

//==============================================================================
TEST (MotionStageRealTime, ProcessAllocatesNothing)
{
    auto stage = preparedStage (48000.0);
    juce::AudioBuffer<float> block (2, controlBlockSize);
    const auto noise = whiteNoise (controlBlockSize, 1);
    // The counter starts after the stage, the block and the noise have been allocated; declared
    // earlier, it would count their memory too.
    AllocationCounter counter;

    for (int i = 0; i < 600; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise.data(), controlBlockSize);

        MotionParams p;
        // The periods differ so that changes also arrive close together: the mode switches at
        // block 40 and the shape at 50, 320 samples later, while a crossfade takes 960. Blocks
        // 150, 350 and 550 are switched off.
        p.on = i % 200 != 150;
        p.mode = (i / 40) % 3;
        p.shape = (i / 25) % 4;
        p.throughZero = (i / 60) % 2 == 1;
        p.stages = (i / 30) % 2 == 0 ? 12 : 4;
        p.feedback = 0.9f;
        p.riseProgress = p.shape == 3 ? i / 600.0 : -1.0;
        stage->process (block, p);
    }

    stage->reset();
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}

TEST (MotionStageBounds, AnySettingsGiveFiniteBoundedOutput)
{
    for (const double sr : { 22050.0, 44100.0, 192000.0 })
    {
        auto stage = preparedStage (sr);
        WildSettings wild ((unsigned) sr);

        const size_t length = (size_t) sr;
        Stereo s (length);
        s.left = whiteNoise (length, 1);
        s.right = sine (length, 97.0, sr);

        runInBlocks (*stage, s, [&] (int block)
        {
            MotionParams p;
            p.on = true;
            // Picks of 0 to 9 give modes and shapes from -3 to 6 and stage counts from -5 to 22,
            // beyond both ends of the valid ranges. The values come from one generator in
            // statement order, so adding or moving a line changes the draws after it.
            p.mode = wild.pick() - 3;
            p.shape = wild.pick() - 3;
            p.stages = wild.pick() * 3 - 5;
            p.track = wild.pick() < 5;
            p.throughZero = wild.pick() < 5;
            p.rateHz = wild (10.0f);
            p.depth = wild (1.0f);
            p.width = wild (1.0f);
            p.riseProgress = block % 3 == 0 ? (double) wild (1.0f) : -1.0;
            p.leadHz = wild (5000.0f);
            p.interval = wild (24.0f);
            p.centreHz = wild (8000.0f);
            p.feedback = wild (1.0f);
            p.spread = wild (1.0f);
            p.delayMs = wild (25.0f);
            p.mix = wild (1.0f);
            return p;
        });

        SCOPED_TRACE (sr);
        ASSERT_TRUE (allFinite (s.left) && allFinite (s.right));
        EXPECT_LT (peakOf (s.left), 16.0f);
        EXPECT_LT (peakOf (s.right), 16.0f);
    }
}

TEST (MotionStageBounds, AnUnpreparedStagePassesTheSound)
{
    MotionStage stage;
    Stereo in (64);
    in.left = whiteNoise (64, 3);
    in.right = in.left;
    auto p = plainParams (jet);
    // At 48 kHz a prepared stage would answer these settings with silence, since its delay of 96
    // samples is longer than the 64 given. Equal output therefore shows that the sound was passed
    // and not processed.
    const auto out = render (stage, in, p);
    EXPECT_EQ (out.left, in.left);
}
} // namespace
