/*
 * Checks the echo stage by sending known signals through it in control blocks and measuring what
 * returns: pulses for delay times, tone bursts for levels, long sines for pitch and clicks, and
 * noise for exact comparisons and bounds. Most tests prepare a stage, start from plainEcho, change
 * the settings under test and render. Settings are supplied block by block, which lets a test
 * change them in the middle of a signal. A stage keeps its delay lines between renders until it is
 * reset, so tests that compare settings mostly use a new stage for each run.
 */
#include "engine/AllocationCounter.h"
#include "engine/MotionEchoTestTools.h"
#include "engine/fx/EchoStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <random>

namespace
{
using namespace hoven;
using namespace hoven::test;

// Each call gives a new stage, so no sound from an earlier render is left in its lines.
std::unique_ptr<EchoStage> preparedEcho (double sampleRate)
{
    auto stage = std::make_unique<EchoStage>();
    stage->prepare (sampleRate);
    return stage;
}

/** One clean repeat, wet only, at a free time. */
EchoParams plainEcho (float timeMs)
{
    // Fields not set here keep their defaults, so a test states only what differs from one plain
    // repeat.
    EchoParams p;
    p.on = true;
    p.timeMs = timeMs;
    p.feedback = 0.0f;
    p.mix = 1.0f;
    return p;
}

// The input is taken by value and processed in place, so the caller's signal stays intact for
// comparison.
Stereo render (EchoStage& stage, Stereo input, const EchoParams& p)
{
    runInBlocks (stage, input, [&] (int) { return p; });
    return input;
}

// The position must be less than the length, as nothing checks it.
Stereo pulse (size_t length, size_t at, float left, float right)
{
    Stereo s (length);
    s.left[at] = left;
    s.right[at] = right;
    return s;
}

/** A short 1 kHz tone burst: well inside both cut filters, so a repeat's level is the loop's gain. */
Stereo burst (size_t length, double sampleRate, float left = 1.0f, float right = 1.0f)
{
    // 10 ms, which is 480 samples at 48 kHz; the length must be at least that.
    const auto samples = (size_t) (0.01 * sampleRate);
    Stereo s (length);
    const auto tone = sine (samples, 1000.0, sampleRate);

    for (size_t i = 0; i < samples; ++i)
    {
        s.left[i] = left * tone[i];
        s.right[i] = right * tone[i];
    }

    return s;
}

//==============================================================================
struct DelayCase
{
    // The free time is used when sync is false, and the division with the tempo when it is true.
    // The expected time is what should be heard after any limit has been applied.
    double sampleRate;
    float timeMs;
    bool sync;
    int division;
    double bpm;
    double expectedMs;
};

class EchoStageDelayTime : public ::testing::TestWithParam<DelayCase>
{
};

TEST_P (EchoStageDelayTime, TheRepeatArrivesAfterTheSetTime)
{
    const auto c = GetParam();
    auto stage = preparedEcho (c.sampleRate);
    auto p = plainEcho (c.timeMs);
    p.sync = c.sync;
    p.division = c.division;
    p.bpm = c.bpm;

    // Milliseconds to samples: 250 ms at 48 kHz is 0.25 * 48000 = 12000. The pulse goes in at
    // sample 100, so its repeat is due at 12100, and the 400 extra samples leave room for it.
    const double expected = c.expectedMs * 0.001 * c.sampleRate;
    const auto length = (size_t) expected + 400;
    const auto out = render (*stage, pulse (length, 100, 1.0f, 1.0f), p);

    // The 20 kHz high cut adds its own group delay: a tenth of a sample at 48 kHz, 1.5 at 192 kHz.
    const double tolerance = c.sampleRate > 50000.0 ? 1.6 : 0.4;
    EXPECT_NEAR (pulsePosition (out.left, 150, length) - 100.0, expected, tolerance);
    EXPECT_NEAR (pulsePosition (out.right, 150, length) - 100.0, expected, tolerance);
}

// At 120 bpm a beat lasts 500 ms, so a dotted eighth is 0.75 * 500 = 375 ms and a sixteenth
// triplet 500 / 6 = 83.33 ms. At 20 bpm a beat lasts 3 s, so a whole note would take 12 s and is
// held at 4 s. The free time of 250 ms in the synced rows must have no effect.
INSTANTIATE_TEST_SUITE_P (FreeAndSynced, EchoStageDelayTime,
                          ::testing::Values (DelayCase { 48000.0, 250.0f, false, 6, 120.0, 250.0 },
                                             DelayCase { 44100.0, 250.0f, false, 6, 120.0, 250.0 },
                                             DelayCase { 48000.0, 10.01f, false, 6, 120.0, 10.01 },
                                             DelayCase { 48000.0, 0.2f, false, 6, 120.0, 1.0 },     // held at 1 ms
                                             DelayCase { 22050.0, 5000.0f, false, 6, 120.0, 4000.0 }, // and at 4 s
                                             DelayCase { 192000.0, 1000.0f, false, 6, 120.0, 1000.0 },
                                             DelayCase { 48000.0, 250.0f, true, 3, 120.0, 500.0 },  // 1/4
                                             DelayCase { 48000.0, 250.0f, true, 5, 120.0, 375.0 },  // 1/8D
                                             DelayCase { 48000.0, 250.0f, true, 10, 120.0, 83.333336 }, // 1/16T
                                             DelayCase { 48000.0, 250.0f, true, 6, 90.0, 1000.0 / 3.0 }, // 1/8
                                             DelayCase { 44100.0, 250.0f, true, 9, 174.0, 15000.0 / 174.0 }, // 1/16
                                             DelayCase { 48000.0, 250.0f, true, 0, 20.0, 4000.0 },  // 12 s, held
                                             DelayCase { 48000.0, 250.0f, true, 99, 120.0, 31.25 })); // nearest end

//==============================================================================
class EchoStageFeedback : public ::testing::TestWithParam<std::pair<float, float>>
{
};

TEST_P (EchoStageFeedback, EachRepeatIsTheLastTimesTheFeedback)
{
    const auto [setting, expected] = GetParam();
    const double sr = 48000.0;
    const size_t t = 4800; // 100 ms
    auto stage = preparedEcho (sr);
    auto p = plainEcho (100.0f);
    p.feedback = setting;
    const auto out = render (*stage, burst (t * 6, sr), p);

    // Copies the n-th stretch of 100 ms. Stretch 0 is where the input went in, so the first repeat
    // is in stretch 1.
    const auto repeat = [&] (size_t n) { return std::vector<float> (out.left.begin() + (long) (n * t), out.left.begin() + (long) ((n + 1) * t)); };

    const auto input = burst (480, sr);
    EXPECT_NEAR (rms (out.left, t, t + 480) / rms (input.left, 0, 480), 1.0, 0.005) << "first repeat at full level";

    for (size_t n = 2; n <= 5; ++n)
    {
        const auto previous = repeat (n - 1);
        const auto current = repeat (n);
        // The levels cover whole stretches, so the filters' tail after each burst is included on
        // both sides of the ratio.
        const double ratio = rms (current, 0, t) / rms (previous, 0, t);
        // A ratio of levels is never negative, so the sign comes from comparing the shapes: with a
        // feedback of -0.5 the repeat is inverted, the product sum is negative and the result is
        // -1 * 0.5.
        const double sign = std::inner_product (current.begin(), current.end(), previous.begin(), 0.0) > 0.0 ? 1.0 : -1.0;
        EXPECT_NEAR (sign * ratio, expected, 0.01 * std::abs (expected)) << n;
    }
}

// The last pair asks for 2.0 and expects 0.95, the highest feedback the loop may use.
INSTANTIATE_TEST_SUITE_P (Settings, EchoStageFeedback,
                          ::testing::Values (std::pair { 0.35f, 0.35f }, std::pair { 0.7f, 0.7f },
                                             std::pair { -0.5f, -0.5f }, std::pair { 0.95f, 0.95f },
                                             std::pair { -0.95f, -0.95f }, std::pair { 2.0f, 0.95f }));

TEST (EchoStageLoop, FullFeedbackStaysBounded)
{
    for (const double sr : { 22050.0, 48000.0, 192000.0 })
        for (const bool pingPong : { false, true })
        {
            auto stage = preparedEcho (sr);
            auto p = plainEcho (1.0f);
            p.feedback = 0.95f;
            p.mix = 0.5f;
            p.pingPong = pingPong;
            const auto length = (size_t) sr;
            Stereo s (length);
            s.left = whiteNoise (length, 5);
            // The 1 kHz tone repeats every 1 ms, the same as the delay, so the passes add up in
            // phase, which is the loudest case for a loop without ping-pong.
            s.right = sine (length, 1000.0, sr);
            runInBlocks (*stage, s, [&] (int) { return p; });

            ASSERT_TRUE (allFinite (s.left) && allFinite (s.right));
            // In-phase repeats of a signal of level 1 add up to 1 / (1 - 0.95) = 20, so 40 leaves
            // a factor of two while still catching a loop that runs away.
            EXPECT_LT (peakOf (s.left), 40.0f);
            EXPECT_LT (peakOf (s.right), 40.0f);
        }
}

//==============================================================================
TEST (EchoStagePingPong, RepeatsAlternateSidesFromTheMonoSum)
{
    const double sr = 48000.0;
    const size_t t = 2400; // 50 ms
    auto stage = preparedEcho (sr);
    auto p = plainEcho (50.0f);
    p.feedback = 0.5f;
    p.pingPong = true;
    const auto out = render (*stage, burst (t * 7, sr, 1.0f, 0.0f), p); // the input on the left only

    const double input = rms (burst (t, sr).left, 0, 480);

    for (size_t n = 1; n <= 6; ++n)
    {
        // The mono sum of a burst on one side is half of it. Repeat 1 is therefore at 0.5 of the
        // input, repeat 2 at 0.25 and repeat 3 at 0.125, with odd repeats on the left.
        const double expected = input * 0.5 * std::pow (0.5, (double) (n - 1)); // mono sum, then the feedback
        const bool onLeft = n % 2 == 1;
        const double heard = rms (onLeft ? out.left : out.right, n * t, n * t + 480);
        // The quiet side is measured over the whole stretch, so a repeat that lands there late is
        // caught too.
        const double other = rms (onLeft ? out.right : out.left, n * t, (n + 1) * t);
        EXPECT_NEAR (heard / expected, 1.0, 0.01) << n;
        EXPECT_LT (other, expected * 0.01) << n; // only the low cut's faint settling is left there
    }
}

TEST (EchoStagePingPong, WithoutFeedbackTheOnlyRepeatIsTheMonoSumOnTheLeft)
{
    auto stage = preparedEcho (48000.0);
    auto p = plainEcho (20.0f);
    p.pingPong = true;
    const auto out = render (*stage, burst (4800, 48000.0, 0.0f, 1.0f), p); // the input on the right only
    const double input = rms (burst (480, 48000.0).left, 0, 480);

    // 20 ms is 960 samples and the burst lasts 480, hence the window. With no feedback nothing
    // crosses over, so the right side must stay silent although the input came in there.
    EXPECT_NEAR (rms (out.left, 960, 1440) / input, 0.5, 0.005);
    EXPECT_LT (peakOf (out.right), 1.0e-6f);
}

//==============================================================================
struct CutCase
{
    // The two decibel figures are the lowest and highest gain accepted for the tone.
    float lowCutHz, highCutHz;
    double toneHz;
    double lowestDb, highestDb;
};

class EchoStageCutFilters : public ::testing::TestWithParam<CutCase>
{
};

TEST_P (EchoStageCutFilters, RepeatsAreBandLimited)
{
    const auto c = GetParam();
    const double sr = 48000.0;
    const size_t length = 48000;
    auto stage = preparedEcho (sr);
    auto p = plainEcho (50.0f);
    p.lowCutHz = c.lowCutHz;
    p.highCutHz = c.highCutHz;
    Stereo s (length);
    s.left = s.right = sine (length, c.toneHz, sr);
    runInBlocks (*stage, s, [&] (int) { return p; });

    // Only the second half is measured, when the 50 ms delay has filled and the filters have
    // settled. A full-scale sine has an rms of sqrt (0.5), so dividing by it makes 0 dB mean
    // unchanged.
    const double gainDb = toDb (rms (s.left, 24000, length) / std::sqrt (0.5));
    EXPECT_GE (gainDb, c.lowestDb);
    EXPECT_LE (gainDb, c.highestDb);
}

// The windows fit first-order filters: 3 dB down at the corner and about 20 dB down a decade away.
// A tone at five times the high corner would be about 14.1 dB down in theory, and the window for
// 10 kHz reaches below that.
INSTANTIATE_TEST_SUITE_P (LowAndHighCut, EchoStageCutFilters,
                          ::testing::Values (CutCase { 500.0f, 20000.0f, 500.0, -3.3, -2.7 },   // at the low corner
                                             CutCase { 500.0f, 20000.0f, 50.0, -21.0, -19.0 },  // a decade below
                                             CutCase { 500.0f, 20000.0f, 5000.0, -0.3, 0.0 },
                                             CutCase { 20.0f, 2000.0f, 2000.0, -3.3, -2.7 },    // at the high corner
                                             CutCase { 20.0f, 2000.0f, 10000.0, -17.0, -14.0 },
                                             CutCase { 20.0f, 2000.0f, 200.0, -0.3, 0.0 },
                                             CutCase { 5.0f, 90000.0f, 1000.0, -0.1, 0.0 })); // held at 20 Hz..20 kHz

// The low cut's upper end is 2000 Hz and the high cut's lower end is 500 Hz. The comparison is
// exact, so a corner beyond its range must give the very same samples as the end itself.
TEST (EchoStageDarkening, CornersOutsideTheirRangesActAsTheirEnds)
{
    Stereo in (12000);
    in.left = whiteNoise (12000, 4);
    in.right = whiteNoise (12000, 5);
    auto p = plainEcho (20.0f);
    p.lowCutHz = 2000.0f;
    p.highCutHz = 500.0f;
    auto ends = preparedEcho (48000.0);
    const auto expected = render (*ends, in, p);

    p.lowCutHz = 4000.0f;
    p.highCutHz = 100.0f;
    auto beyond = preparedEcho (48000.0);
    EXPECT_EQ (render (*beyond, in, p).left, expected.left);
}

TEST (EchoStageDarkening, EachPassDarkensTheRepeats)
{
    const double sr = 48000.0;
    const size_t t = 4800;
    const auto perRepeat = [&] (double toneHz)
    {
        auto stage = preparedEcho (sr);
        auto p = plainEcho (100.0f);
        p.feedback = 0.8f;
        p.highCutHz = 2000.0f;
        Stereo s (t * 4);
        const auto tone = sine (960, toneHz, sr);
        std::copy (tone.begin(), tone.end(), s.left.begin());
        runInBlocks (*stage, s, [&] (int) { return p; });
        // Level of the third repeat over that of the second. Both have been through the filters,
        // so what is left is the feedback times the gain of one more pass.
        return rms (s.left, 3 * t, 4 * t) / rms (s.left, 2 * t, 3 * t);
    };

    EXPECT_NEAR (perRepeat (200.0), 0.8, 0.01);
    // At three times the corner a first-order cut passes about 1 / sqrt (10) = 0.32, so a repeat
    // keeps about 0.25 of the last one, under the limit of 0.32.
    EXPECT_LT (perRepeat (6000.0), 0.8 * 0.4);
}

//==============================================================================
/** The delay an echo applies over time, read from a pulse train, in samples. */
std::vector<double> echoDelays (EchoStage& stage, const EchoParams& p, size_t length, size_t spacing, size_t delayGuess)
{
    // The extra length leaves room for the echo of the last pulse.
    Stereo s (length + delayGuess + spacing);

    for (size_t i = 0; i < length; i += spacing)
        s.left[i] = s.right[i] = 1.0f;

    runInBlocks (stage, s, [&] (int) { return p; });
    std::vector<double> delays;

    // Each echo is sought within half a spacing of the guess. A delay further off than that would
    // pick up a neighbouring pulse, so the guess must lie near the middle of the swing.
    for (size_t i = 0; i < length; i += spacing)
        delays.push_back (pulsePosition (s.left, i + delayGuess - spacing / 2, i + delayGuess + spacing / 2) - (double) i);

    return delays;
}

TEST (EchoStageWow, DepthSwingsTheDelayAndDriftShiftsTheSwing)
{
    const double sr = 48000.0;
    const double t = 4800.0; // 100 ms
    // 2 ms at 48 samples per millisecond is 96 samples. Without drift the extra delay then runs
    // from 24 to 72 samples, with full drift up from 48 to 96, and with full drift down from 0 to
    // 48.
    const double w = 2.0 * 48.0; // 2 ms of wow

    struct Case
    {
        float drift;
        double low, high; // extra delay in samples
    };

    for (const auto c : { Case { 0.0f, 0.25 * w, 0.75 * w }, Case { 1.0f, 0.5 * w, w }, Case { -1.0f, 0.0, 0.5 * w } })
    {
        auto stage = preparedEcho (sr);
        auto p = plainEcho (100.0f);
        p.wowMs = 2.0f;
        p.wowRateHz = 1.0f;
        p.drift = c.drift;
        // A pulse every 480 samples reads the delay every 10 ms, so d[50], d[100] and d[150] lie
        // at 0.5, 1.0 and 1.5 seconds. The guess of 4850 with 240 samples either way covers the
        // whole range of 4800 to 4896.
        const auto d = echoDelays (*stage, p, 96000, 480, 4850);
        const auto [lo, hi] = std::minmax_element (d.begin(), d.end());

        SCOPED_TRACE (c.drift);
        EXPECT_NEAR (*lo - t, c.low, 0.6);
        EXPECT_NEAR (*hi - t, c.high, 0.6);

        // One wobble per second: the delay is back where it was a second later, and half a second
        // later it sits as far on the other side of the middle.
        EXPECT_NEAR (d[150], d[50], 0.3);
        EXPECT_NEAR (0.5 * (d[100] + d[50]), t + 0.5 * (c.low + c.high), 0.5);
        // The two checks above would also pass for a delay that never moves; this one demands more
        // than 19 samples between the two readings.
        EXPECT_GT (std::abs (d[100] - d[50]), 0.2 * w);
    }
}

// The rate and the drift are set but the wow depth is left alone. The comparison is exact, so
// drift may not shift the delay by even a fraction of a sample.
TEST (EchoStageWow, NoWowLeavesTheDelayStillWhateverTheDrift)
{
    Stereo in (30000);
    in.left = whiteNoise (30000, 8);
    in.right = whiteNoise (30000, 9);
    auto p = plainEcho (100.0f);
    p.wowRateHz = 3.0f;
    auto plain = preparedEcho (48000.0);
    const auto expected = render (*plain, in, p);

    for (const float drift : { -1.0f, 0.4f, 1.0f })
    {
        auto drifting = preparedEcho (48000.0);
        p.drift = drift;
        EXPECT_EQ (render (*drifting, in, p).left, expected.left) << drift;
    }
}

//==============================================================================
/** Instantaneous frequency of a tone from its zero crossings, at the middle of each period. */
struct PitchTrace
{
    std::vector<double> time, hz;
};

// Each pair of neighbouring crossings gives one period, so n crossings give n - 1 readings and
// fewer than two give none. Crossings 96 samples apart at 48 kHz read as 500 Hz.
PitchTrace pitchTrace (const std::vector<float>& y, size_t from, size_t to, double sampleRate)
{
    const auto c = upwardCrossings (y, from, to);
    PitchTrace p;

    for (size_t i = 1; i < c.size(); ++i)
    {
        p.time.push_back (0.5 * (c[i] + c[i - 1]));
        p.hz.push_back (sampleRate / (c[i] - c[i - 1]));
    }

    return p;
}

TEST (EchoStageTape, ATimeChangeBendsThePitchWithA120msGlide)
{
    const double sr = 48000.0;
    const double f0 = 500.0;
    const size_t length = 96000;
    const size_t changeAt = 48000;
    auto stage = preparedEcho (sr);
    auto p = plainEcho (100.0f);
    p.tape = true;
    auto later = p;
    later.timeMs = 150.0f;

    Stereo s (length);
    s.left = s.right = sine (length, f0, sr);
    // The settings are chosen once per control block, so the new time starts with the first block
    // that begins at or after changeAt.
    runInBlocks (*stage, s, [&] (int block) { return (size_t) block * controlBlockSize < changeAt ? p : later; });

    const auto trace = pitchTrace (s.left, 24000, length, sr);
    std::vector<double> x, logDeficit;

    for (size_t i = 0; i < trace.time.size(); ++i)
    {
        const double since = (trace.time[i] - (double) changeAt) / sr;

        if (since < -0.005)
            EXPECT_NEAR (trace.hz[i], f0, 0.01) << "steady before the change";
        else if (since > 0.01 && since < 0.4)
        {
            // The first 10 ms are left out because a period there may straddle the change. After
            // 0.4 s the pitch is so near its final value that the logarithm would mostly show
            // measuring error.
            x.push_back (since);
            // The pitch deficit is A * exp (-t / tau), so its logarithm, log (A) - t / tau, is a
            // straight line in time.
            logDeficit.push_back (std::log (1.0 - trace.hz[i] / f0));
        }
    }

    // The read point slides at (new - old) / tau at first, then eases in exponentially: the pitch
    // falls by that fraction and recovers with the glide's time constant.
    const double n = (double) x.size();
    // A least-squares line through these points: its slope is -1 / tau, and its value at time 0 is
    // log (A).
    const double mx = std::accumulate (x.begin(), x.end(), 0.0) / n;
    const double my = std::accumulate (logDeficit.begin(), logDeficit.end(), 0.0) / n;
    double sxy = 0.0, sxx = 0.0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        sxy += (x[i] - mx) * (logDeficit[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }

    const double slope = sxy / sxx;
    EXPECT_NEAR (-1.0 / slope, 0.12, 0.006);
    // The line carried back to the moment of the change gives the first drop in pitch: 50 ms of
    // travel over a glide of 120 ms, about 0.417.
    EXPECT_NEAR (std::exp (my - slope * mx), 50.0 / 120.0, 0.02);
}

TEST (EchoStageTape, WithoutTapeAJumpCrossfadesIn15msAndKeepsThePitch)
{
    const double sr = 48000.0;
    const size_t changeAt = 48000;
    const size_t length = 96000;
    auto stage = preparedEcho (sr);
    auto p = plainEcho (100.0f);
    auto later = p;
    later.timeMs = 150.0f;

    Stereo s (length);
    s.left = s.right = sine (length, 500.0, sr);
    int jumpingSamples = 0;
    runInBlocks (*stage, s, [&] (int block)
    {
        if (stage->jumping)
            jumpingSamples += controlBlockSize;

        return (size_t) block * controlBlockSize < changeAt ? p : later;
    });

    // 15 ms at 48 kHz is 720 samples. The state is seen once per block, so the count can be off by
    // one block.
    EXPECT_NEAR (jumpingSamples, 720, controlBlockSize);

    // Once the crossfade is over the output is what a stage set to 150 ms all along gives.
    auto reference = preparedEcho (sr);
    Stereo r (length);
    r.left = r.right = sine (length, 500.0, sr);
    runInBlocks (*reference, r, [&] (int) { return later; });

    // The comparison starts 100 ms after the change, well past the crossfade. A period of the tone
    // is 96 samples, so steps of 97 move through all its phases.
    for (size_t i = changeAt + 4800; i < length; i += 97)
        EXPECT_NEAR (s.left[i], r.left[i], 1.0e-3) << i;
}

TEST (EchoStageTimeChange, NoClickWithOrWithoutTape)
{
    const double sr = 48000.0;
    const size_t length = 72000;
    const size_t changeAt = 48000;

    for (const bool tape : { false, true })
        for (const float mix : { 1.0f, 0.5f })
        {
            auto stage = preparedEcho (sr);
            auto p = plainEcho (300.0f);
            p.tape = tape;
            p.mix = mix;
            p.feedback = 0.4f;
            auto later = p;
            // The 10 ms difference is 2.2 periods of the 220 Hz tone, so the old and new read
            // points are out of phase and a hard switch would show as a step.
            later.timeMs = 310.0f;

            Stereo s (length);
            s.left = s.right = sine (length, 220.0, sr, 0.5f);
            runInBlocks (*stage, s, [&] (int block) { return (size_t) block * controlBlockSize < changeAt ? p : later; });

            SCOPED_TRACE (testing::Message() << "tape " << tape << " mix " << mix);
            // The largest sample-to-sample step before the change is the tone's own slope. The
            // echo began at 300 ms, so by 750 ms this window holds the settled sound.
            const double steady = largestStep (s.left, 36000, changeAt);
            EXPECT_LT (largestStep (s.left, changeAt, changeAt + 4800), 1.3 * steady);
        }
}

TEST (EchoStageTimeChange, UnderHalfASampleIsIgnoredAndOneSampleMoves)
{
    const double sr = 48000.0;
    const size_t length = 25000;
    const float base = 500.0f;
    const auto run = [&] (float changeSamples)
    {
        auto stage = preparedEcho (sr);
        auto p = plainEcho (base);
        auto later = p;
        // 48 samples make a millisecond, so dividing by 48 turns the change into the parameter's
        // unit.
        later.timeMs = base + changeSamples / 48.0f;
        auto out = pulse (length, 640, 1.0f, 1.0f);
        runInBlocks (*stage, out, [&] (int block) { return block < 10 ? p : later; });
        return out;
    };

    const auto still = run (0.0f);
    // The match is exact: a change of 0.4 samples must leave the delay as it was, not move it
    // slightly. A whole sample must move the repeat from 24000 to 24001.
    EXPECT_EQ (run (0.4f).left, still.left);
    EXPECT_NEAR (pulsePosition (still.left, 24000, length) - 640.0, 24000.0, 0.4);
    EXPECT_NEAR (pulsePosition (run (1.0f).left, 24000, length) - 640.0, 24001.0, 0.4);
}

//==============================================================================
TEST (EchoStageMix, EndsAndMiddleOfTheMix)
{
    const size_t length = 6000;
    Stereo in (length);
    in.left = whiteNoise (length, 13);
    in.right = whiteNoise (length, 14);

    auto dryStage = preparedEcho (48000.0);
    auto p = plainEcho (50.0f);
    p.mix = 0.0f;
    p.feedback = 0.7f;
    const auto dry = render (*dryStage, in, p);
    // With the mix at 0 the input must come through bit for bit, even while the loop runs with
    // feedback.
    EXPECT_EQ (dry.left, in.left);
    EXPECT_EQ (dry.right, in.right);

    auto wetStage = preparedEcho (48000.0);
    const auto wet = render (*wetStage, pulse (6000, 0, 1.0f, 1.0f), plainEcho (50.0f));
    EXPECT_LT (std::abs (wet.left[0]), 1.0e-6f); // nothing of the dry signal
    EXPECT_GT (wet.left[2400], 0.7f);            // the echo, through the 20 kHz high cut

    auto halfStage = preparedEcho (48000.0);
    auto half = plainEcho (50.0f);
    half.mix = 0.5f;
    const auto both = render (*halfStage, pulse (6000, 0, 1.0f, 1.0f), half);
    // The middle of the mix keeps equal power: dry and wet each get sqrt (0.5), about 0.707, and
    // not 0.5.
    EXPECT_NEAR (both.left[0], std::sqrt (0.5f), 1.0e-6f);
    EXPECT_NEAR (both.left[2400], wet.left[2400] * std::sqrt (0.5f), 1.0e-6f);
}

TEST (EchoStageTail, TheTailGainScalesOnlyTheRepeats)
{
    const double sr = 48000.0;
    const size_t length = 9600;
    const auto run = [&] (float tailGain)
    {
        auto stage = preparedEcho (sr);
        auto p = plainEcho (100.0f);
        p.mix = 0.5f;
        // The gain is the same from the first block on, yet it is reached by a glide, so the
        // repeat is measured 100 ms in, when the glide has all but ended.
        p.tailGain = tailGain;
        auto out = pulse (length, 0, 1.0f, 1.0f);
        runInBlocks (*stage, out, [&] (int) { return p; });
        return out;
    };

    const auto full = run (1.0f);
    const auto halfTail = run (0.5f);
    const auto cut = run (0.0f);

    EXPECT_EQ (halfTail.left[0], full.left[0]); // the dry pulse is untouched
    EXPECT_NEAR (halfTail.left[4800] / full.left[4800], 0.5, 1.0e-4);
    EXPECT_LT (std::abs (cut.left[4800] / full.left[4800]), 1.0e-4f); // ten of the fade's time constants in
    EXPECT_EQ (run (std::numeric_limits<float>::quiet_NaN()).left, full.left); // counts as 1
    EXPECT_EQ (run (7.0f).left, full.left);                                     // held at 1
}

TEST (EchoStageTail, TheTailFadesWithATenMillisecondGlide)
{
    const double sr = 48000.0;
    const size_t length = 48000;
    auto stage = preparedEcho (sr);
    auto p = plainEcho (20.0f);
    auto cut = p;
    cut.tailGain = 0.0f;
    Stereo s (length);
    s.left = s.right = sine (length, 300.0, sr);
    // The windows below take this change to fall at sample 24000.
    runInBlocks (*stage, s, [&] (int block) { return block < 750 ? p : cut; });

    EXPECT_LT (largestStep (s.left, 24000, 26000), 1.05 * largestStep (s.left, 12000, 24000));
    // 480 samples are 10 ms, one time constant, after which the level should be exp (-1), about
    // 0.37 of the full one.
    EXPECT_NEAR (rms (s.left, 24000 + 480 - 48, 24000 + 480 + 48) / std::sqrt (0.5), std::exp (-1.0), 0.05);
    // 6000 samples after the change are 12.5 time constants, where exp (-12.5) is about 4e-6.
    EXPECT_LT (peakOf (std::vector<float> (s.left.begin() + 30000, s.left.end())), 1.0e-5f);
}

//==============================================================================
TEST (EchoStageReset, OffMonoAndResetAllStartFromEmptyLines)
{
    const size_t length = 9600;
    auto stage = preparedEcho (48000.0);
    auto p = plainEcho (30.0f);
    p.feedback = 0.9f;
    p.mix = 0.5f;
    Stereo loud (length);
    loud.left = whiteNoise (length, 1);
    loud.right = whiteNoise (length, 2);

    // The lines are filled with loud noise again before each of the three ways to clear them, so
    // any remains would be heard when silence is rendered.
    render (*stage, loud, p);
    stage->reset();
    EXPECT_EQ (peakOf (render (*stage, Stereo (length), p).left), 0.0f);

    render (*stage, loud, p);
    auto off = p;
    off.on = false;
    // A stage that is off must pass its input unchanged and also drop its stored sound: the check
    // that follows turns it on again and expects silence.
    EXPECT_EQ (render (*stage, loud, off).left, loud.left);
    EXPECT_EQ (peakOf (render (*stage, Stereo (length), p).right), 0.0f);

    render (*stage, loud, p);
    std::vector<float> mono = loud.left;
    float* channel[1] = { mono.data() };
    // The buffer refers to the samples in mono and copies nothing, so process() works on them
    // directly. The single channel must come out unchanged, and the lines must be empty
    // afterwards.
    juce::AudioBuffer<float> monoBlock (channel, 1, 32);
    stage->process (monoBlock, p);
    EXPECT_TRUE (std::equal (mono.begin(), mono.begin() + 32, loud.left.begin()));
    EXPECT_EQ (peakOf (render (*stage, Stereo (length), p).left), 0.0f);
}

TEST (EchoStageReset, TheFirstBlockAfterAResetTakesTheTimeAtOnce)
{
    auto stage = preparedEcho (48000.0);
    // Leaves the stage at 400 ms, so a glide or crossfade from there to 50 ms would show in the
    // position of the next pulse.
    render (*stage, Stereo (4800), plainEcho (400.0f));
    stage->reset();
    const auto out = render (*stage, pulse (6000, 0, 1.0f, 1.0f), plainEcho (50.0f));
    EXPECT_NEAR (pulsePosition (out.left, 1, 6000), 2400.0, 0.4);
}

//==============================================================================
TEST (EchoStageRealTime, ProcessAndRepreparingAtTheSameRateAllocateNothing)
{
    auto stage = preparedEcho (48000.0);
    juce::AudioBuffer<float> block (2, controlBlockSize);
    const auto noise = whiteNoise (controlBlockSize, 1);
    // Starts after the stage, the block and the noise have been made, so that their own
    // allocations are not counted.
    AllocationCounter counter;

    for (int i = 0; i < 3000; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise.data(), controlBlockSize);

        EchoParams p;
        // Settings change at different intervals so that they meet in many combinations: one block
        // in 500 is off, the time takes a new value between 20 and 98 ms every 40 blocks, tape
        // switches every 300 and ping-pong every 150.
        p.on = i % 500 != 400;
        p.timeMs = 20.0f + (float) ((i / 40) % 7) * 13.0f;
        p.tape = (i / 300) % 2 == 1;
        p.pingPong = (i / 150) % 2 == 1;
        p.wowMs = 1.5f;
        p.drift = 0.3f;
        p.feedback = 0.8f;
        p.mix = 0.5f;
        p.tailGain = i > 2500 ? 0.2f : 1.0f;
        stage->process (block, p);
    }

    stage->reset();
    // Preparing again at an unchanged rate must reuse the storage already there, for the counter
    // is still running.
    stage->prepare (48000.0);
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}

TEST (EchoStageBounds, AnySettingsGiveFiniteBoundedOutput)
{
    for (const double sr : { 22050.0, 44100.0, 192000.0 })
    {
        auto stage = preparedEcho (sr);
        // Seeded from the sample rate, so each rate gets its own settings and they are the same on
        // every run.
        WildSettings wild ((unsigned) sr);

        const size_t length = (size_t) sr;
        Stereo s (length);
        s.left = whiteNoise (length, 1);
        s.right = sine (length, 97.0, sr);

        runInBlocks (*stage, s, [&] (int)
        {
            EchoParams p;
            p.on = true;
            p.timeMs = wild (100.0f);
            p.sync = wild.pick() < 3;
            // Reaches outside the list of divisions on purpose: a pick of 0 gives -5.
            p.division = wild.pick() * 3 - 5;
            p.bpm = (double) wild (200.0f);
            p.feedback = wild (1.0f);
            p.mix = wild (1.0f);
            p.pingPong = wild.pick() < 5;
            p.tape = wild.pick() < 5;
            p.lowCutHz = wild (2000.0f);
            p.highCutHz = wild (20000.0f);
            p.wowMs = wild (3.0f);
            p.wowRateHz = wild (5.0f);
            p.drift = wild (1.0f);
            p.tailGain = wild (1.0f);
            return p;
        });

        SCOPED_TRACE (sr);
        // Checked before the peaks, because a NaN can slip through a search for the largest value.
        ASSERT_TRUE (allFinite (s.left) && allFinite (s.right));
        EXPECT_LT (peakOf (s.left), 64.0f);
        EXPECT_LT (peakOf (s.right), 64.0f);
    }
}

TEST (EchoStageBounds, AnUnpreparedStagePassesTheSound)
{
    EchoStage stage;
    Stereo in (64);
    in.left = whiteNoise (64, 3);
    in.right = in.left;
    // The settings ask for the wet signal only, but without prepare() the stage must hand the
    // input on unchanged and not mute it.
    EXPECT_EQ (render (stage, in, plainEcho (10.0f)).left, in.left);
}
} // namespace
