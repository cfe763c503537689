/*
 * Drives a delay effect with impulses, tone bursts, sines and noise, and checks what comes back:
 * when the repeats land, how loud they are, on which side, in what band, and how the stage copes
 * with bad settings. Most tests fill a left and a right vector and let RelayRun push them through
 * the stage in 32-sample blocks, which overwrites the vectors with the output. A test therefore
 * measures its input level, or keeps a copy, before running. The stage keeps its delay line and
 * ramps from one run to the next, so the usual order is settle first, then signal, with a new
 * RelayRun wherever old state would spoil the result.
 */
#include "engine/fx/RelayStage.h"
#include "engine/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace hoven;

namespace
{
constexpr double pi = 3.141592653589793;
constexpr int blockSize = 32;

// For amplitude ratios, so half the level is about -6.02 dB. A ratio of zero gives minus infinity,
// which fails a tolerance check instead of slipping through.
double decibels (double ratio) { return 20.0 * std::log10 (ratio); }
// Rounds instead of truncating, because a product such as seconds times 48000 can come out a hair
// under the whole number and would lose a sample.
size_t samplesOf (double seconds, double rate) { return (size_t) std::llround (seconds * rate); }

// Root mean square over [from, to). The sum stops at the end of x but the divisor stays to - from,
// so a window that overruns the vector reads too low; keep windows inside the signal and from
// below to.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to && i < x.size(); ++i)
        sum += (double) x[i] * x[i];

    return std::sqrt (sum / (double) (to - from));
}

// The strict comparison keeps the first of equal peaks. With all samples at zero the answer is
// from itself, so a repeat that never arrives shows up as index 0.
size_t loudestIndex (const std::vector<float>& x, size_t from = 0)
{
    size_t best = from;

    for (size_t i = from; i < x.size(); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;

    return best;
}

/** Repeats alone, with the band limits opened so an impulse comes back as a sharp click. */
RelayParams wetOnly (float timeMs, float feedback = 0.0f)
{
    // Fields not set here keep their RelayParams defaults, so a change to those defaults reaches
    // the tests that build on this helper.
    RelayParams p;
    p.timeMs = timeMs;
    p.feedback = feedback;
    p.mix = 1.0f;
    p.highCutHz = 20000.0f;
    p.lowCutHz = 20.0f;
    return p;
}

/** A stage as the rack drives it, in 32-sample blocks, with a settling run of silence so the delay, offset
    and mix ramps stand at their targets before the signal arrives. */
struct RelayRun
{
    RelayStage stage;
    double rate;
    // Its channel count, fixed in the constructor, decides whether run() feeds one side or two.
    juce::AudioBuffer<float> block;

    explicit RelayRun (double sampleRate, int channels = 2) : rate (sampleRate), block (channels, blockSize)
    {
        stage.prepare (sampleRate);
    }

    // Works in place: on return the vectors hold the output. Both must be equally long in stereo,
    // since the length of left sets the loop for both. With one channel, right is neither read nor
    // written.
    void run (std::vector<float>& left, std::vector<float>& right, const RelayParams& params, double bpm = 120.0)
    {
        const bool stereo = block.getNumChannels() > 1;

        for (size_t start = 0; start < left.size(); start += blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, left.size() - start);
            // The last block may be short: 8820 samples at 44.1 kHz make 275 full blocks and one
            // of 20. The final argument lets the buffer shrink and grow back within the memory it
            // already has.
            block.setSize (block.getNumChannels(), n, false, false, true);
            std::copy_n (left.data() + start, n, block.getWritePointer (0));

            if (stereo)
                std::copy_n (right.data() + start, n, block.getWritePointer (1));

            stage.process (block, params, bpm);
            std::copy_n (block.getReadPointer (0), n, left.data() + start);

            if (stereo)
                std::copy_n (block.getReadPointer (1), n, right.data() + start);
        }
    }

    void settle (const RelayParams& params, double bpm = 120.0)
    {
        // 0.2 s is also long enough to push old signal out of any line set shorter than that,
        // provided there is no feedback to keep it going.
        std::vector<float> l (samplesOf (0.2, rate), 0.0f), r = l;
        run (l, r, params, bpm);
    }
};

std::vector<float> impulse (size_t length)
{
    // The length must be at least one, as the first sample is written unchecked.
    std::vector<float> x (length, 0.0f);
    x[0] = 1.0f;
    return x;
}

/** Where the first repeat of an impulse lands, in samples after the impulse, on the left channel. */
size_t firstRepeatAt (double rate, const RelayParams& p, double bpm, double expectedMs)
{
    // Relies on a fully wet mix. Were the dry impulse still in the output, it would be the loudest
    // sample and the answer would be 0.
    RelayRun run (rate);
    run.settle (p, bpm);
    // The 64 extra samples leave room for a peak that lands a little late, and give the
    // zero-length case something to search.
    auto l = impulse (samplesOf (expectedMs * 0.001, rate) + 64), r = l;
    run.run (l, r, p, bpm);
    return loudestIndex (l);
}

//==============================================================================
struct FreeTimeCase
{
    // The expected time differs from the set one where the stage holds the value to its range.
    double rate;
    float timeMs;
    double expectedMs;
};

class RelayFreeTime : public ::testing::TestWithParam<FreeTimeCase> {};

TEST_P (RelayFreeTime, ImpulseComesBackAfterTheSetTime)
{
    const auto c = GetParam();
    const auto at = firstRepeatAt (c.rate, wetOnly (c.timeMs), 120.0, c.expectedMs);
    // A delay cannot be shorter than one sample here: 0.0001 ms at 48 kHz would be 0.0048 samples,
    // and the test expects 1.
    const double expected = std::max (1.0, c.expectedMs * 0.001 * c.rate);

    // The 20 kHz low-pass on the repeats moves the click's peak by its own group delay, about 20 us.
    EXPECT_GE ((double) at, expected - 1.0) << c.timeMs << " ms at " << c.rate;
    // The upper slack grows with the rate. For 10 ms at 192 kHz the peak may fall from 1919 to
    // 1924.84 samples; at 48 kHz the slack above is only 1.96 samples.
    EXPECT_LE ((double) at, expected + 1.0 + 2.0e-5 * c.rate) << c.timeMs << " ms at " << c.rate;
}

INSTANTIATE_TEST_SUITE_P (Relay, RelayFreeTime,
                          ::testing::Values (FreeTimeCase { 48000.0, 250.0f, 250.0 },
                                             FreeTimeCase { 48000.0, 1.0f, 1.0 },
                                             FreeTimeCase { 48000.0, 0.0001f, 0.0 },       // never under one sample
                                             FreeTimeCase { 44100.0, 2000.0f, 2000.0 },
                                             FreeTimeCase { 192000.0, 10.0f, 10.0 },
                                             FreeTimeCase { 96000.0, 4000.0f, 4000.0 },
                                             FreeTimeCase { 22050.0, 6000.0f, 4000.0 }));  // the line holds 4 s

struct SyncCase
{
    // A quarter note lasts 60000 / bpm ms; a dotted value is 1.5 times and a triplet two thirds of
    // its plain one. At 90 BPM "1/4T" is 666.67 * 2 / 3 = 444.44 ms, written below as 2000 / 4.5.
    double bpm;
    int division;
    double expectedMs;
};

class RelaySyncedTime : public ::testing::TestWithParam<SyncCase> {};

TEST_P (RelaySyncedTime, NoteValueAtTheTempoSetsTheTime)
{
    const auto c = GetParam();
    // The free time of 100 ms differs from the result of each case with a usable tempo, so a stage
    // that ignored sync would fail those. The cases without a tempo expect exactly this value.
    auto p = wetOnly (100.0f);
    p.sync = true;
    p.division = c.division;
    const double rate = 48000.0;
    const auto at = firstRepeatAt (rate, p, c.bpm, c.expectedMs);
    // One sample of tolerance is needed because a note value may fall between samples: "1/8D" at
    // 140 BPM is 15428.57 samples, while the peak has a whole index.
    EXPECT_NEAR ((double) at, c.expectedMs * 0.001 * rate, 1.0) << c.division << " at " << c.bpm << " BPM";
}

INSTANTIATE_TEST_SUITE_P (Relay, RelaySyncedTime,
                          ::testing::Values (SyncCase { 120.0, 10, 250.0 },          // "1/8"
                                             SyncCase { 120.0, 13, 500.0 },          // "1/4"
                                             SyncCase { 90.0, 11, 2000.0 / 4.5 },    // "1/4T"
                                             SyncCase { 140.0, 12, 45000.0 / 140.0 }, // "1/8D"
                                             SyncCase { 120.0, 0, 125.0 / 6.0 },     // "1/64T"
                                             SyncCase { 120.0, -4, 125.0 / 6.0 },    // held to the first
                                             SyncCase { 120.0, 99, 1500.0 },         // held to "1/2D"
                                             SyncCase { 20.0, 17, 4000.0 },          // 9 s, held at 4 s
                                             SyncCase { 0.0, 10, 100.0 },            // no tempo: the free time
                                             SyncCase { std::numeric_limits<double>::quiet_NaN(), 10, 100.0 }));

TEST (RelayStage, OffsetSplitsTheTimeHalfToEachSide)
{
    const double rate = 48000.0;
    struct Case { float offsetMs; double leftMs, rightMs; };
    // An offset of 50 ms moves the left side to 200 - 25 = 175 ms and the right to 200 + 25 = 225
    // ms. The 80 ms case expects the same pair, which pins the limit at 50 ms; a negative offset
    // makes the right side the earlier one.
    const Case cases[] { { 50.0f, 175.0, 225.0 }, { -20.0f, 210.0, 190.0 }, { 80.0f, 175.0, 225.0 }, { 0.0f, 200.0, 200.0 } };

    for (const auto& c : cases)
    {
        auto p = wetOnly (200.0f);
        p.offsetMs = c.offsetMs;
        RelayRun run (rate);
        run.settle (p);
        auto l = impulse (samplesOf (0.3, rate)), r = l;
        run.run (l, r, p);

        // 48 samples make a millisecond at this rate, so 175 ms is index 8400.
        EXPECT_NEAR ((double) loudestIndex (l), c.leftMs * 48.0, 1.0) << c.offsetMs;
        EXPECT_NEAR ((double) loudestIndex (r), c.rightMs * 48.0, 1.0) << c.offsetMs;
    }
}

//==============================================================================
/** A 1 kHz burst of 40 ms at the start, then silence: its repeats are measured in windows. */
std::vector<float> toneBurst (double rate, size_t length, double seconds = 0.04)
{
    std::vector<float> x (length, 0.0f);

    // Writes without checking the length, so the vector must hold the whole burst: 1920 samples
    // for 40 ms at 48 kHz. That is 40 full cycles, so the tone stops at a zero crossing and not
    // with a step.
    for (size_t i = 0; i < samplesOf (seconds, rate); ++i)
        x[i] = 0.5f * (float) std::sin (2.0 * pi * 1000.0 * (double) i / rate);

    return x;
}

// Level of the burst, or of a repeat of it, that begins at startMs. The window skips the first and
// last 5 ms of the 40 ms, where the filters are still swinging in or out, and so covers 30 whole
// cycles; an untouched burst reads 0.5 / sqrt(2), about 0.354.
double burstLevelAt (const std::vector<float>& x, double rate, double startMs)
{
    const auto from = samplesOf (startMs * 0.001, rate);
    return rms (x, from + samplesOf (0.005, rate), from + samplesOf (0.035, rate));
}

TEST (RelayStage, EachRepeatIsTheFeedbackShareOfTheOneBefore)
{
    const double rate = 48000.0;
    RelayParams defaults;

    // The last value lies above the limit: 4.0 has to behave like 0.95, or the repeats would grow.
    for (const float feedback : { 0.3f, 0.6f, 0.95f, 4.0f })
    {
        auto p = defaults; // 8 kHz and 120 Hz limits barely touch a 1 kHz tone
        p.mix = 1.0f;
        p.timeMs = 200.0f;
        p.feedback = feedback;
        RelayRun run (rate);
        run.settle (p);
        // The fifth repeat starts at 1000 ms and ends at 1040 ms, just inside this length.
        auto l = toneBurst (rate, samplesOf (1.05, rate)), r = l;
        // Must be taken before the run, which overwrites l with the repeats.
        const double input = burstLevelAt (l, rate, 0.0);
        run.run (l, r, p);

        // Feedback 0.3 gives steps of about -10.46 dB, and 4.0, held at 0.95, about -0.45 dB. The
        // first repeat is checked against the input at 0 dB, since feedback only acts from the
        // second one on.
        const double expectedStepDb = decibels (std::min (feedback, 0.95f));
        EXPECT_NEAR (decibels (burstLevelAt (l, rate, 200.0) / input), 0.0, 0.1) << feedback;

        for (int n = 2; n <= 5; ++n)
            EXPECT_NEAR (decibels (burstLevelAt (l, rate, 200.0 * n) / burstLevelAt (l, rate, 200.0 * (n - 1))),
                         expectedStepDb, 0.1)
                << "feedback " << feedback << " repeat " << n;
    }

    // Without feedback there is one repeat and then nothing.
    auto p = wetOnly (200.0f, 0.0f);
    RelayRun run (rate);
    run.settle (p);
    auto l = toneBurst (rate, samplesOf (0.65, rate)), r = l;
    run.run (l, r, p);
    EXPECT_LT (burstLevelAt (l, rate, 400.0), 1.0e-6);
}

TEST (RelayStage, PingPongCrossesTheRepeatsFromSideToSide)
{
    const double rate = 48000.0;
    auto p = wetOnly (100.0f, 0.5f);
    p.pingPong = true;

    // The same table serves both directions, because the side a burst enters on must not matter
    // once the inputs are summed.
    for (const bool fromLeft : { true, false })
    {
        RelayRun run (rate);
        run.settle (p);
        const auto burst = toneBurst (rate, samplesOf (0.45, rate));
        const std::vector<float> silence (burst.size(), 0.0f);
        auto l = fromLeft ? burst : silence, r = fromLeft ? silence : burst;
        const double input = burstLevelAt (burst, rate, 0.0);
        run.run (l, r, p);

        // Both inputs feed the line as their mono sum: half level, always starting on the left.
        const double expected[4][2] { { 0.5, 0.0 }, { 0.0, 0.5 }, { 0.25, 0.0 }, { 0.0, 0.25 } };

        // The feedback of 0.5 is taken once per round trip, not at each crossing: left 0.5, right
        // 0.5, then left 0.25, right 0.25. The fourth repeat ends at 440 ms, within the 450 ms
        // signal.
        for (int n = 0; n < 4; ++n)
        {
            const double at = 100.0 * (n + 1);
            EXPECT_NEAR (burstLevelAt (l, rate, at) / input, expected[n][0], 0.01) << "repeat " << n + 1;
            EXPECT_NEAR (burstLevelAt (r, rate, at) / input, expected[n][1], 0.01) << "repeat " << n + 1;
        }
    }
}

TEST (RelayStage, MonoBlocksRepeatFromTheirOneChannelAndPingPongFallsBackToPlainFeedback)
{
    const double rate = 48000.0;
    auto p = wetOnly (100.0f, 0.5f);
    p.pingPong = true;
    RelayRun run (rate, 1);
    run.settle (p);
    auto l = toneBurst (rate, samplesOf (0.25, rate)), unused = l;
    const double input = burstLevelAt (l, rate, 0.0);
    run.run (l, unused, p);

    // Crossing feedback would leave 0.5 here and nothing at 200 ms. Plain feedback gives the full
    // level first and half of it next, both on the single channel.
    EXPECT_NEAR (burstLevelAt (l, rate, 100.0) / input, 1.0, 0.01);
    EXPECT_NEAR (burstLevelAt (l, rate, 200.0) / input, 0.5, 0.01);
}

//==============================================================================
struct FilterCase
{
    float highCutHz, lowCutHz;
    double toneHz;
    // Bounds on the gain of the repeats relative to the input, at the frequency of the tone.
    double minDb, maxDb;
};

class RelayRepeatFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P (RelayRepeatFilters, RepeatsAreBandLimited)
{
    const auto c = GetParam();
    const double rate = 48000.0;
    RelayParams p;
    p.mix = 1.0f;
    // With no feedback the output is a single delayed copy of the tone, so its level shows the
    // filters' gain directly and repeats cannot add up or cancel.
    p.feedback = 0.0f;
    p.timeMs = 20.0f;
    p.highCutHz = c.highCutHz;
    p.lowCutHz = c.lowCutHz;

    const auto n = samplesOf (0.5, rate);
    std::vector<float> in (n);
    for (size_t i = 0; i < n; ++i)
        in[i] = 0.5f * (float) std::sin (2.0 * pi * c.toneHz * (double) i / rate);

    RelayRun run (rate);
    run.settle (p);
    auto l = in, r = in;
    run.run (l, r, p);

    // Only the second half counts, from 250 ms on, when the 20 ms delay has filled and the filters
    // have settled. That half holds whole cycles of each listed tone, 10 of them at 40 Hz, so the
    // phase shift from the delay does not alter the level.
    const double gainDb = decibels (rms (l, n / 2, n) / rms (in, n / 2, n));
    EXPECT_GT (gainDb, c.minDb) << c.toneHz << " Hz";
    EXPECT_LT (gainDb, c.maxDb) << c.toneHz << " Hz";
    EXPECT_NEAR (rms (r, n / 2, n), rms (l, n / 2, n), 1.0e-6);
}

// The last two cases put the tone on the limit itself: about -3 dB at 200 Hz for a high cut of 50
// Hz shows that the corner really moved up to 200 Hz, and likewise down to 2 kHz for the low cut
// of 5 kHz.
INSTANTIATE_TEST_SUITE_P (Relay, RelayRepeatFilters,
                          ::testing::Values (FilterCase { 8000.0f, 120.0f, 1000.0, -0.1, 0.1 },
                                             FilterCase { 8000.0f, 120.0f, 8000.0, -3.3, -2.7 },   // Butterworth corner
                                             FilterCase { 8000.0f, 120.0f, 120.0, -3.3, -2.7 },
                                             FilterCase { 8000.0f, 120.0f, 16000.0, -60.0, -12.0 },
                                             FilterCase { 8000.0f, 120.0f, 40.0, -60.0, -18.0 },
                                             FilterCase { 2000.0f, 500.0f, 1000.0, -2.0, 0.0 },
                                             FilterCase { 2000.0f, 500.0f, 6000.0, -60.0, -18.0 },
                                             FilterCase { 50.0f, 20.0f, 200.0, -3.3, -2.7 },       // held at 200 Hz
                                             FilterCase { 20000.0f, 5000.0f, 2000.0, -3.3, -2.7 })); // held at 2 kHz

//==============================================================================
TEST (RelayStage, MixEndsAreTheDrySignalAndTheRepeatsAlone)
{
    const double rate = 48000.0;
    const auto n = samplesOf (0.5, rate);
    juce::Random random (3);
    std::vector<float> in (n);
    for (auto& s : in)
        s = random.nextFloat() - 0.5f;

    RelayParams p;
    p.mix = 0.0f;
    p.feedback = 0.8f;
    RelayRun dryRun (rate);
    auto l = in, r = in;
    // There is no settling here: a dry mix has to be exact from the first sample on. The
    // comparison below is bit for bit, so even a rounding error in the dry path fails it.
    dryRun.run (l, r, p);

    for (size_t i = 0; i < n; ++i)
        ASSERT_TRUE (l[i] == in[i] && r[i] == in[i]) << i;

    p.mix = 1.0f;
    p.timeMs = 100.0f;
    RelayRun wetRun (rate);
    // The mix has to reach 1 and the time 100 ms before the noise starts; otherwise dry signal or
    // an early repeat would break the exact zeros checked below.
    wetRun.settle (p);
    l = in;
    r = in;
    wetRun.run (l, r, p);

    for (size_t i = 0; i < samplesOf (0.1, rate); ++i)
        ASSERT_TRUE (l[i] == 0.0f && r[i] == 0.0f) << i;

    // Keeps a stage that puts out nothing at all from passing on the strength of the zeros above.
    EXPECT_GT (rms (l, n / 2, n), 0.1);
}

TEST (RelayStage, ResetClearsTheTail)
{
    const double rate = 48000.0;
    const auto p = wetOnly (50.0f, 0.9f);
    RelayRun run (rate);
    run.settle (p);
    auto l = toneBurst (rate, samplesOf (0.3, rate)), r = l;
    run.run (l, r, p);
    // Makes sure there is a tail to clear: the last 100 ms must still sound before the reset.
    ASSERT_GT (rms (l, l.size() - 4800, l.size()), 0.01);

    run.stage.reset();
    // One second is 20 times the delay, so anything left in the line or the filters would have
    // come out. Exact zeros are required, not just a low level.
    std::vector<float> quietL (samplesOf (1.0, rate), 0.0f), quietR = quietL;
    run.run (quietL, quietR, p);

    for (size_t i = 0; i < quietL.size(); ++i)
        ASSERT_TRUE (quietL[i] == 0.0f && quietR[i] == 0.0f) << i;
}

TEST (RelayStage, TimeChangesGlideInsteadOfJumping)
{
    const double rate = 48000.0;
    const auto n = samplesOf (0.6, rate);
    std::vector<float> in (n);
    for (size_t i = 0; i < n; ++i)
        in[i] = 0.5f * (float) std::sin (2.0 * pi * 200.0 * (double) i / rate);

    RelayRun run (rate);
    auto p = wetOnly (250.0f);
    p.highCutHz = 8000.0f;
    run.settle (p);
    auto l = in, r = in;
    run.run (l, r, p);

    p.timeMs = 100.0f;
    // The input holds 120 whole cycles of 200 Hz, so starting it again continues the sine already
    // in the line without a step. The only thing that can steepen the output is the change of time
    // from 250 to 100 ms.
    auto l2 = in, r2 = in;
    run.run (l2, r2, p);

    // A jump would tear the waveform; the glide reads faster for a while and bends the pitch instead.
    float steepest = 0.0f;
    for (size_t i = 1; i < n; ++i)
        steepest = std::max (steepest, std::abs (l2[i] - l2[i - 1]));

    // Largest step between neighbouring samples of the plain sine, about 0.0131. Reading faster
    // scales it by the reading speed, so the limit of 2.5 allows the glide, while a jump between
    // distant points of the wave could be as large as 1.
    const float sineSlope = 0.5f * (float) (2.0 * pi * 200.0 / rate);
    EXPECT_LT (steepest, 2.5f * sineSlope);

    // Once the glide is over, the new time holds.
    run.settle (p);
    // The silence just played outlasts the 100 ms line, so the sine is gone and the click's repeat
    // is the loudest thing left.
    auto click = impulse (samplesOf (0.2, rate)), clickR = click;
    run.run (click, clickR, p);
    EXPECT_NEAR ((double) loudestIndex (click), 100.0 * 48.0, 1.0);
}

TEST (RelayStage, WidthDuckAndDiffusionShapeTheRepeatsOnlyWhenMovedFromTheirRackValues)
{
    const double rate = 48000.0;
    const auto n = samplesOf (0.4, rate);
    const auto burst = toneBurst (rate, n);
    const std::vector<float> silence (n, 0.0f);

    // Plays the burst into the left side only, on a fresh stage, and returns the left output with
    // the right one in r. Whatever appears in r has therefore been moved across by the stage.
    auto repeats = [&] (const RelayParams& p, std::vector<float>& r)
    {
        RelayRun run (rate);
        run.settle (p);
        auto l = burst;
        r = silence;
        run.run (l, r, p);
        return l;
    };

    auto p = wetOnly (100.0f);
    std::vector<float> r;
    const auto plain = repeats (p, r);
    EXPECT_LT (rms (r, 0, n), 1.0e-9); // the rack's values: the right side stays silent

    p.width = 0.0f;
    auto narrow = repeats (p, r);
    // At zero width both sides carry the mean of left and right. With the right silent that is
    // half of the plain left level, the same on each side.
    EXPECT_NEAR (burstLevelAt (narrow, rate, 100.0), 0.5 * burstLevelAt (plain, rate, 100.0), 1.0e-4);
    EXPECT_NEAR (burstLevelAt (r, rate, 100.0), burstLevelAt (narrow, rate, 100.0), 1.0e-4);

    // A loud input pushes the repeats down while it lasts.
    p = wetOnly (10.0f);
    const auto undisturbed = repeats (p, r);
    // The 10 ms delay makes the repeat overlap the burst that caused it, so the input is still
    // loud during most of the measured 15 to 45 ms. With the 100 ms used above, the input would be
    // over before the repeat came.
    p.duck = 1.0f;
    const auto ducked = repeats (p, r);
    EXPECT_LT (burstLevelAt (ducked, rate, 10.0), 0.8 * burstLevelAt (undisturbed, rate, 10.0));

    // Diffusion smears a click's repeat into a spread of smaller ones.
    p = wetOnly (100.0f);
    p.diffusion = 1.0f;
    RelayRun run (rate);
    run.settle (p);
    auto click = impulse (samplesOf (0.2, rate)), clickR = click;
    run.run (click, clickR, p);
    // The input click has a height of 1, so this asks that no single sample of the smeared repeat
    // keeps 0.7 of it.
    EXPECT_LT (std::abs (click[loudestIndex (click)]), 0.7f);
}

//==============================================================================
TEST (RelayStage, NonFiniteSettingsPlayAsTheirDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const double rate = 48000.0;
    const auto n = samplesOf (0.6, rate);
    juce::Random random (11);
    std::vector<float> in (n);
    for (auto& s : in)
        s = random.nextFloat() - 0.5f;

    RelayParams base;
    base.mix = 0.5f;
    base.offsetMs = 0.0f;
    // Neither this stage nor those it is compared with are settled. They start from the same state
    // and run through the same ramps, which is what makes an exact comparison possible.
    RelayRun reference (rate);
    auto expectedL = in, expectedR = in;
    reference.run (expectedL, expectedR, base);

    // Each entry spoils one field, so a failure names the setting by its index. Mix is left out
    // because base sets it to 0.5, which is not its default; it is tested on its own below.
    const std::function<void (RelayParams&)> spoilers[] {
        [&] (RelayParams& p) { p.timeMs = nan; },     [&] (RelayParams& p) { p.feedback = inf; },
        [&] (RelayParams& p) { p.highCutHz = nan; },  [&] (RelayParams& p) { p.lowCutHz = -inf; },
        [&] (RelayParams& p) { p.duck = nan; },       [&] (RelayParams& p) { p.width = inf; },
        [&] (RelayParams& p) { p.offsetMs = nan; },   [&] (RelayParams& p) { p.diffusion = nan; },
    };

    for (size_t k = 0; k < std::size (spoilers); ++k)
    {
        auto p = base;
        spoilers[k] (p);
        RelayRun run (rate);
        auto l = in, r = in;
        run.run (l, r, p);

        for (size_t i = 0; i < n; ++i)
            ASSERT_TRUE (l[i] == expectedL[i] && r[i] == expectedR[i]) << "spoiler " << k << " sample " << i;
    }

    // A spoiled mix falls back to the rack's default, which is dry.
    auto p = base;
    p.mix = nan;
    RelayRun run (rate);
    auto l = in, r = in;
    run.run (l, r, p);

    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ (l[i], in[i]) << i;
}

TEST (RelayStage, ExtremeSettingsTemposAndRatesStayFiniteAndBounded)
{
    // Finite on purpose: unlike NaN or infinity it exercises the range limits and not the fallback
    // to defaults.
    const float big = 1.0e30f;
    const std::function<void (RelayParams&)> extremes[] {
        [&] (RelayParams& p) { p.timeMs = big; p.feedback = big; },
        [&] (RelayParams& p) { p.timeMs = -big; p.feedback = -big; p.mix = -big; },
        [&] (RelayParams& p) { p.highCutHz = big; p.lowCutHz = -big; p.feedback = 0.95f; p.pingPong = true; },
        [&] (RelayParams& p) { p.highCutHz = 0.0f; p.lowCutHz = big; },
        [&] (RelayParams& p) { p.duck = big; p.width = big; p.diffusion = big; p.feedback = 0.95f; },
        [&] (RelayParams& p) { p.duck = -big; p.width = -big; p.diffusion = -big; p.mix = big; },
        [&] (RelayParams& p) { p.offsetMs = big; p.timeMs = 1.0f; },
        [&] (RelayParams& p) { p.offsetMs = -big; p.sync = true; p.division = std::numeric_limits<int>::min(); },
        [&] (RelayParams& p) { p.sync = true; p.division = std::numeric_limits<int>::max(); p.feedback = 0.95f; },
    };
    // The tempo matters to the synced cases. At 1e-30 BPM a note would last longer than any line
    // can hold, and at 1e30 BPM far less than a sample.
    const double tempos[] { 120.0, 1.0e-30, 1.0e30, -5.0, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN() };

    for (const double rate : { 22050.0, 44100.0, 192000.0 })
        for (size_t k = 0; k < std::size (extremes); ++k)
            for (const double bpm : tempos)
            {
                RelayParams p;
                // Set before the extreme is applied, so that the entries which change the mix
                // themselves still win.
                p.mix = 1.0f;
                extremes[k] (p);
                RelayRun run (rate);
                const auto n = samplesOf (0.05, rate);
                std::vector<float> l (n), r (n);
                juce::Random random (5);

                for (size_t i = 0; i < n; ++i)
                {
                    l[i] = random.nextFloat() * 2.0f - 1.0f;
                    r[i] = random.nextFloat() * 2.0f - 1.0f;
                }

                // Starts without settling, so the ramps from the initial state towards the extreme
                // targets are covered as well.
                run.run (l, r, p, bpm);

                for (size_t i = 0; i < n; ++i)
                    ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i]) && std::abs (l[i]) < 100.0f
                                 && std::abs (r[i]) < 100.0f)
                        << "case " << k << " at " << rate << " Hz, " << bpm << " BPM, sample " << i;
            }
}

TEST (RelayStage, FullFeedbackAtTheTopOfTheBandStaysBoundedAtTheLowestRate)
{
    // At 22.05 kHz a 20 kHz corner lies past Nyquist, where the filter's warp would turn unstable.
    const double rate = 22050.0;
    RelayParams p;
    p.mix = 1.0f;
    p.feedback = 0.95f;
    p.timeMs = 5.0f;
    p.highCutHz = 20000.0f;
    RelayRun run (rate);
    juce::Random random (9);
    std::vector<float> l (samplesOf (2.0, rate)), r (l.size());

    // Noise fills only the first 0.5 s. The remaining 1.5 s is 300 trips round the 5 ms loop, time
    // enough for an unstable one to blow up.
    for (size_t i = 0; i < l.size() / 4; ++i)
        l[i] = r[i] = random.nextFloat() * 2.0f - 1.0f;

    run.run (l, r, p);
    float peak = 0.0f;

    for (size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (l[i])) << i;
        peak = std::max (peak, std::abs (l[i]));
    }

    // With input up to 1 and feedback 0.95, repeats stacking in phase add up to at most 1 / (1 -
    // 0.95) = 20. The lower bound below shows that the stage did play.
    EXPECT_LT (peak, 20.0f);
    EXPECT_GT (peak, 0.1f);
}

TEST (RelayStage, UnpreparedOrEmptyBlocksPassUnchanged)
{
    RelayStage stage;
    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    block.setSample (0, 3, 0.5f);
    // Called before any prepare(), so both reset() and process() have to cope with a stage that
    // has no rate or line yet.
    stage.reset();
    stage.process (block, RelayParams(), 120.0);
    EXPECT_EQ (block.getSample (0, 3), 0.5f);

    // An unusable rate falls back to 48 kHz. The stage counts as prepared from here on, so the
    // empty buffers below are not simply turned away as in the unprepared case.
    stage.prepare (-1.0);
    EXPECT_EQ (stage.sampleRate, 48000.0);
    juce::AudioBuffer<float> none (2, 0);
    juce::AudioBuffer<float> noChannels (0, blockSize);
    stage.process (none, RelayParams(), 120.0);
    stage.process (noChannels, RelayParams(), 120.0);
}

TEST (RelayStage, ProcessResetAndRepreparingAtTheSameRateAllocateNothing)
{
    RelayStage stage;
    stage.prepare (48000.0);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (7);
    RelayParams p;
    p.mix = 0.5f;

    // Stands after the first prepare() and the creation of the block, which are free to allocate.
    test::AllocationCounter counter;

    for (int k = 0; k < 400; ++k)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, random.nextFloat() - 0.5f);

        // The settings change with every block in cycles of different lengths, so the loop meets
        // many combinations of time, offset, crossing, sync and diffusion, including the switches
        // between them.
        p.timeMs = 10.0f + (float) (k % 7) * 30.0f;
        p.offsetMs = (float) (k % 5) * 10.0f - 20.0f;
        p.highCutHz = 3000.0f + (float) k;
        p.pingPong = k % 3 == 0;
        p.sync = k % 4 == 0;
        p.diffusion = (float) (k % 2);
        stage.process (block, p, 100.0 + k);

        // Happens after blocks 99, 199, 299 and 399. Since the rate is unchanged, prepare() has to
        // reuse the memory it holds.
        if (k % 100 == 99)
        {
            stage.reset();
            stage.prepare (48000.0);
        }
    }

    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}
} // namespace
