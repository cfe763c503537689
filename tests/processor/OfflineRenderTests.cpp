/*
 * Checks offline rendering by comparing its results with simpler references computed here. The raw
 * engine stream is the reference for the forward render, and the forward render in turn is the
 * reference for the reversed clip and the folded loop, so a fault in an early suite can show up in
 * later ones too. Further tests cover the output guard on hand-made buffers, stopping a render
 * part-way, and the floating-point mode around the render loop. Most comparisons with a reference
 * are exact, with a tolerance where a fade, a sum or a limiter curve is recomputed.
 */
#include "engine/EngineTestSounds.h"
#include "processor/OfflineRender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

#if JUCE_INTEL
 #include <xmmintrin.h>
#endif

namespace
{
using namespace hoven;
using namespace hoven::test;

// Samples at the head of the raw stream that the forward render drops: forward sample i is raw
// sample i + 32.
constexpr int latency = 32;
// Choices are stored as floats among the other parameter values, hence these named constants.
constexpr float lengthModeTime = 1.0f;
constexpr float lengthModeBars = 0.0f;
constexpr float tailRing = 0.0f;
constexpr float tailLoop = 2.0f;

/** A plain sine of lengthMs in "Time" mode: short, deterministic and easy to measure. */
HovenSettings shortSine (float lengthMs, float releaseMs)
{
    auto s = sineSound();
    s.values[pid::lengthMode] = lengthModeTime;
    s.values[pid::lengthMs] = lengthMs;
    s.values[pid::release] = releaseMs;
    return s;
}

/** The settings the reversed clip is rendered from: what the caller asked for, played forward at full level. */
HovenSettings asForwardForClip (HovenSettings s)
{
    s.values[pid::reverse] = 0.0f;
    // A looped tail becomes a ringing one, while other tail modes pass through unchanged.
    if ((int) s.values[pid::tailMode] == 2)
        s.values[pid::tailMode] = tailRing;
    s.velocity = 1.0f;
    s.reverseClip = nullptr;
    return s;
}

/** The raw engine stream for the settings' note, rendered the way a host would. */
juce::AudioBuffer<float> rawStream (const HovenSettings& s, double sampleRate, int numSamples)
{
    auto engine = std::make_unique<SoundEngine>();
    engine->prepare (sampleRate);
    engine->noteOn (s.note, s.velocity, s);
    return renderStream (*engine, s, numSamples, offlineBlockSize);
}

// Scans backwards and stops at the first sample where either channel is above the threshold.
// Returns -1 if the buffer has no such sample, and needs two channels.
int lastLoudIndex (const juce::AudioBuffer<float>& b)
{
    for (int i = b.getNumSamples() - 1; i >= 0; --i)
        if (std::abs (b.getSample (0, i)) > renderLoudThreshold || std::abs (b.getSample (1, i)) > renderLoudThreshold)
            return i;
    return -1;
}

// Compares shape first, then exact values without a tolerance. A NaN never equals itself, so a
// buffer holding one fails even against its own copy.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;

    return true;
}

// A stopped render returns no channels and no samples. That differs from a silent sound, which
// still gives two channels of one sample.
bool isEmpty (const juce::AudioBuffer<float>& b)
{
    return b.getNumChannels() == 0 && b.getNumSamples() == 0;
}

juce::AudioBuffer<float> constantStereo (int numSamples, float left, float right)
{
    juce::AudioBuffer<float> b (2, numSamples);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), left, numSamples);
    juce::FloatVectorOperations::fill (b.getWritePointer (1), right, numSamples);
    return b;
}

// In the tests below, mode 0 clips samples at full scale and mode 1 limits by turning the gain
// down.
HovenSettings guardSettings (bool on, float mode)
{
    auto s = defaultSound();
    s.values[pid::outClipOn] = on ? 1.0f : 0.0f;
    s.values[pid::outClipMode] = mode;
    return s;
}

//==============================================================================
struct ForwardCase
{
    double sampleRate;
    float lengthMs;
    float releaseMs;
};

class ForwardRender : public ::testing::TestWithParam<ForwardCase>
{
};

TEST_P (ForwardRender, EndsAtTheLastLoudSampleWithoutTheLatencyAndFadesOut)
{
    const auto c = GetParam();
    const auto s = shortSine (c.lengthMs, c.releaseMs);
    // Note length plus release in samples, and 24000 more to show the silence that follows. At
    // 48000 Hz, 120 ms and 80 ms give 9600 + 24000 = 33600.
    const auto raw = rawStream (s, c.sampleRate, (int) (c.sampleRate * (c.lengthMs + c.releaseMs) * 0.001) + 24000);
    const int lastLoud = lastLoudIndex (raw);
    ASSERT_GT (lastLoud, latency);
    // If loud samples came close to the end of the raw stream, the last one found might just be
    // where the buffer stops, not where the sound ends.
    ASSERT_LT (lastLoud, raw.getNumSamples() - 12000) << "the raw stream must reach well into the silence";

    const auto forward = renderForward (s, c.sampleRate);
    // Adding 1 turns the last index into a count, and the latency then comes off the front. A last
    // loud index of 1031 gives 1031 + 1 - 32 = 1000 samples.
    const int n = lastLoud + 1 - latency;

    ASSERT_EQ (forward.getNumChannels(), 2);
    ASSERT_EQ (forward.getNumSamples(), n);

    // The fade lasts 3 ms, truncated to whole samples: 144 at 48000 Hz, 132 at 44100 Hz and 288 at
    // 96000 Hz.
    const int fade = (int) (c.sampleRate * 0.003);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < n - fade; ++i)
            ASSERT_EQ (forward.getSample (ch, i), raw.getSample (ch, i + latency)) << "channel " << ch << " sample " << i;

        for (int k = 0; k < fade; ++k)
        {
            // The gain starts at 1 and falls in equal steps, but does not reach 0: with 144 fade
            // samples the last one is still scaled by 1/144.
            const float expected = raw.getSample (ch, n - fade + k + latency) * (1.0f - (float) k / (float) fade);
            ASSERT_NEAR (forward.getSample (ch, n - fade + k), expected, 1.0e-5f) << "fade sample " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndLengths, ForwardRender,
                          ::testing::Values (ForwardCase { 48000.0, 20.0f, 0.0f },
                                             ForwardCase { 48000.0, 120.0f, 80.0f },
                                             ForwardCase { 44100.0, 50.0f, 30.0f },
                                             ForwardCase { 96000.0, 30.0f, 0.0f }));

TEST (ForwardRender, ASilentSoundStillGivesOneSilentSampleAndAClipOfOneUnit)
{
    auto s = shortSine (20.0f, 0.0f);
    // With the oscillator off there is no loud sample to end at, so the length comes from the
    // minimum of one sample.
    s.values[pid::oscAOn] = 0.0f;

    const auto forward = renderForward (s, 48000.0);
    ASSERT_EQ (forward.getNumChannels(), 2);
    ASSERT_EQ (forward.getNumSamples(), 1);
    EXPECT_EQ (forward.getSample (0, 0), 0.0f);
    EXPECT_EQ (forward.getSample (1, 0), 0.0f);

    // "Time" pads to whole beats (0.5 s at 120 BPM in 4/4), "Bars" to whole bars (2 s).
    const auto beatClip = renderReverseClipNow (s, 48000.0);
    ASSERT_NE (beatClip, nullptr);
    EXPECT_EQ (beatClip->buffer.getNumSamples(), 24000);

    s.values[pid::lengthMode] = lengthModeBars;
    s.values[pid::lengthBars] = 0.0f; // a quarter bar
    const auto barClip = renderReverseClipNow (s, 48000.0);
    ASSERT_NE (barClip, nullptr);
    EXPECT_EQ (barClip->buffer.getNumSamples(), 96000);
    EXPECT_EQ (barClip->buffer.getMagnitude (0, 96000), 0.0f);
}

TEST (ForwardRender, AFaultyRateFallsBackToFortyEightKilohertz)
{
    const auto s = shortSine (30.0f, 0.0f);
    const auto reference = renderForward (s, 48000.0);

    // Zero, negative, NaN and infinite rates must each give the same samples as an explicit 48000
    // Hz.
    for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        EXPECT_TRUE (sameSamples (renderForward (s, rate), reference)) << rate;

        const auto clip = renderReverseClipNow (s, rate);
        ASSERT_NE (clip, nullptr);
        // The clip must report the rate it was really rendered at, not the one passed in.
        EXPECT_EQ (clip->sampleRate, 48000.0);
    }
}

//==============================================================================
struct PaddingCase
{
    const char* name;
    float lengthMode;
    float lengthBarsOrMs; // a "lengthBars" choice in "Bars" mode, milliseconds in "Time" mode
    float releaseMs;
    double bpm;
    int numerator;
    int denominator;
    int expectedClipSamples; // at 48000 Hz
};

class ReversedClipPadding : public ::testing::TestWithParam<PaddingCase>
{
};

TEST_P (ReversedClipPadding, PadsTheFrontToWholeUnitsAndEndsWithTheNotesFirstSample)
{
    const auto c = GetParam();
    // In "Time" mode the zero length is replaced just below; in "Bars" mode it stays and the bar
    // choice sets the length.
    auto s = shortSine (0.0f, c.releaseMs);
    s.values[pid::lengthMode] = c.lengthMode;
    s.values[c.lengthMode == lengthModeTime ? pid::lengthMs : pid::lengthBars] = c.lengthBarsOrMs;
    s.bpm = c.bpm;
    s.timeSigNumerator = c.numerator;
    s.timeSigDenominator = c.denominator;

    // The caller's reverse flag and velocity must not reach the clip.
    s.values[pid::reverse] = 1.0f;
    s.velocity = 0.3f;

    // The reference is rendered forward at full velocity, whatever the settings handed to the clip
    // render say.
    const auto forward = renderForward (asForwardForClip (s), 48000.0);
    const int n = forward.getNumSamples();
    const auto clip = renderReverseClipNow (s, 48000.0);

    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->sampleRate, 48000.0);
    EXPECT_EQ (clip->stamp, 0);
    ASSERT_EQ (clip->buffer.getNumChannels(), 2);
    ASSERT_EQ (clip->buffer.getNumSamples(), c.expectedClipSamples) << "forward render of " << n << " samples";
    // Strictly shorter, so that every case has some padding to check.
    ASSERT_LT (n, c.expectedClipSamples);

    const int silence = c.expectedClipSamples - n;

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (clip->buffer.getMagnitude (ch, 0, silence), 0.0f);

        // Sample j of the note sits j places before the clip's end, so the note's attack finishes
        // the clip and the silence comes first.
        for (int j = 0; j < n; ++j)
            ASSERT_EQ (clip->buffer.getSample (ch, c.expectedClipSamples - 1 - j), forward.getSample (ch, j)) << j;
    }
}

// Expected sizes are the unit count times the unit length at 48000 Hz. In 6/8, 0.6 s needs three
// units of 0.25 s, so 0.75 s or 36000 samples. In 3/4 at 90 BPM, a bar lasts 3 * 60 / 90 = 2 s, so
// 96000.
INSTANTIATE_TEST_SUITE_P (
    BarsAndBeats, ReversedClipPadding,
    ::testing::Values (
        // One bar (2 s) and a short release: a little over 2 s, padded to two whole bars.
        PaddingCase { "barsAtOneTwenty", lengthModeBars, 2.0f, 300.0f, 120.0, 4, 4, 192000 },
        // 2.3 s in "Time" mode: five beats of 0.5 s, 0.2 s of silence.
        PaddingCase { "timeAtOneTwenty", lengthModeTime, 2300.0f, 0.0f, 120.0, 4, 4, 120000 },
        // In 6/8 a beat is an eighth: a bar of 1.5 s over six, 0.25 s.
        PaddingCase { "timeInSixEight", lengthModeTime, 600.0f, 0.0f, 120.0, 6, 8, 36000 },
        // A quarter bar at 90 BPM in 3/4: one bar of 2 s.
        PaddingCase { "barsInThreeFour", lengthModeBars, 0.0f, 0.0f, 90.0, 3, 4, 96000 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (ReversedClipPadding, ARenderOfWholeUnitsWithinTheToleranceGetsNoPadding)
{
    auto s = shortSine (400.0f, 0.0f);
    const int n = renderForward (s, 48000.0).getNumSamples();
    ASSERT_GT (n, 1000);

    // A tempo at which four beats (one bar of 4/4) last exactly n samples, give or take a rounding error
    // far inside the tolerance; then one just outside it.
    const double wholeBpm = 240.0 * 48000.0 / n;

    // A positive error shortens the beats, so the render covers slightly more than four. Rounding
    // up without a tolerance would then add a whole beat of silence.
    for (const double relativeError : { 0.0, 1.0e-13, -1.0e-13, 1.0e-10 })
    {
        s.bpm = wholeBpm * (1.0 + relativeError);
        // Both the expected length and the tempo were derived from n, so the test means nothing if
        // the tempo alters it.
        ASSERT_EQ (renderForward (s, 48000.0).getNumSamples(), n) << "the tempo must not change the render";

        const auto clip = renderReverseClipNow (s, 48000.0);
        ASSERT_NE (clip, nullptr);
        EXPECT_EQ (clip->buffer.getNumSamples(), n) << relativeError;
    }

    // Beyond the tolerance the render spills into a fifth beat.
    s.bpm = wholeBpm * (1.0 + 1.0e-8);
    const auto clip = renderReverseClipNow (s, 48000.0);
    ASSERT_NE (clip, nullptr);
    // Each beat is about n / 4 samples, so five make 1.25 n. The tolerance of 1 allows for
    // rounding to whole samples.
    EXPECT_NEAR (clip->buffer.getNumSamples(), n * 1.25, 1.0);
}

TEST (ReversedClip, ALoopedTailIsReversedAsARingingOne)
{
    auto s = shortSine (100.0f, 60.0f);
    s.values[pid::tailMode] = tailLoop;
    const auto looped = renderReverseClipNow (s, 48000.0);

    s.values[pid::tailMode] = tailRing;
    const auto ringing = renderReverseClipNow (s, 48000.0);

    ASSERT_NE (looped, nullptr);
    ASSERT_NE (ringing, nullptr);
    EXPECT_TRUE (sameSamples (looped->buffer, ringing->buffer));
}

//==============================================================================
struct LoopCase
{
    double sampleRate;
    float lengthMs;
    float releaseMs;
};

class LoopTailExport : public ::testing::TestWithParam<LoopCase>
{
};

TEST_P (LoopTailExport, IsExactlyOneCycleWithTheReleaseWrappedOntoItsStart)
{
    const auto c = GetParam();
    auto s = shortSine (c.lengthMs, c.releaseMs);
    s.values[pid::tailMode] = tailLoop;
    s.values[pid::outClipOn] = 0.0f; // so the fold can be compared sample by sample

    // One cycle is the note length rounded to the nearest sample, at least 1: 333 ms at 44100 Hz
    // is 14685.3, so 14685. The release is not counted.
    const auto period = std::max (1L, std::lround (c.lengthMs * 0.001 * c.sampleRate));
    const auto loop = renderForExport (s, c.sampleRate);

    ASSERT_EQ (loop.getNumChannels(), 2);
    ASSERT_EQ (loop.getNumSamples(), period);

    // The same sound with a ringing tail gives the unfolded note, from which the expected loop is
    // summed.
    auto ring = s;
    ring.values[pid::tailMode] = tailRing;
    const auto forward = renderForward (ring, c.sampleRate);
    // This holds without a release as well, so in each case something wraps round to the start.
    ASSERT_GT (forward.getNumSamples(), period);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < period; ++i)
        {
            float sum = 0.0f;
            // Adds up the forward samples that land on the same place in the cycle. With a period
            // of 12000, loop sample 5 is forward 5 + 12005 + 24005, as far as the render reaches.
            for (int j = i; j < forward.getNumSamples(); j += (int) period)
                sum += forward.getSample (ch, j);

            ASSERT_NEAR (loop.getSample (ch, i), sum, 1.0e-6f) << "sample " << i;
        }
    }

    // Without a release there is no such tail to look for. The 256 samples compared fit in the
    // shortest loop of the suite, 441 samples.
    if (c.releaseMs > 0.0f)
    {
        // The release is really there to be heard at the start: the loop's opening differs from the note's.
        juce::AudioBuffer<float> difference (2, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                difference.setSample (ch, i, loop.getSample (ch, i) - forward.getSample (ch, i));

        EXPECT_GT (rms (difference, 0, 0, 256), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndReleases, LoopTailExport,
                          ::testing::Values (LoopCase { 48000.0, 250.0f, 0.0f },
                                             LoopCase { 48000.0, 250.0f, 300.0f },
                                             LoopCase { 44100.0, 333.0f, 700.0f },
                                             LoopCase { 22050.0, 20.0f, 150.0f }));

TEST (LoopTailExport, TheGuardLimitsTheFoldedCycleAlreadySettled)
{
    // The release is four times the 100 ms cycle, so several passes of the note can overlap in the
    // fold and add to its level.
    auto s = shortSine (100.0f, 400.0f);
    s.values[pid::tailMode] = tailLoop;
    s.values[pid::oscALevel] = 100.0f;
    s.values[pid::outClipOn] = 1.0f;
    s.values[pid::outClipMode] = 1.0f;

    const auto loop = renderForExport (s, 48000.0);
    ASSERT_EQ (loop.getNumSamples(), 4800);
    // The check starts at sample 0, so the limiter may not let a peak through while it settles.
    EXPECT_LE (loop.getMagnitude (0, 0, 4800), 1.0f);
    EXPECT_LE (loop.getMagnitude (1, 0, 4800), 1.0f);
}

//==============================================================================
TEST (ReversedExport, ALoopedTailExportsAsTheRingingReversedClip)
{
    auto s = shortSine (150.0f, 80.0f);
    s.values[pid::reverse] = 1.0f;
    s.values[pid::tailMode] = tailLoop;
    const auto looped = renderForExport (s, 48000.0);

    s.values[pid::tailMode] = tailRing;
    const auto ringing = renderForExport (s, 48000.0);

    ASSERT_EQ (looped.getNumChannels(), 2);
    // The 230 ms of note and release fit in one beat of 0.5 s, which is 24000 samples; a loop
    // cycle of 150 ms would be 7200.
    EXPECT_EQ (looped.getNumSamples(), 24000) << "the padded clip, not one loop cycle";
    EXPECT_TRUE (sameSamples (looped, ringing));
}

// Pairs a velocity with the gain the export should apply. Finite values are held to the range 0 to
// 1, and NaN or infinity counts as full velocity.
struct VelocityCase
{
    float velocity;
    float gain;
};

class ReversedExportVelocity : public ::testing::TestWithParam<VelocityCase>
{
};

TEST_P (ReversedExportVelocity, ScalesTheClipBeforeTheGuard)
{
    const auto c = GetParam();
    auto s = shortSine (120.0f, 40.0f);
    s.values[pid::reverse] = 1.0f;
    // With the guard off, the export should be the clip times the gain and nothing else, which
    // allows an exact comparison.
    s.values[pid::outClipOn] = 0.0f;
    s.velocity = c.velocity;

    const auto clip = renderReverseForExport (s, 48000.0);
    ASSERT_NE (clip, nullptr);
    const auto out = renderForExport (s, 48000.0);
    ASSERT_EQ (out.getNumSamples(), clip->buffer.getNumSamples());
    // A near-silent clip would match at almost any gain, so it must have a real level first.
    ASSERT_GT (clip->buffer.getMagnitude (0, 0, out.getNumSamples()), 0.1f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), clip->buffer.getSample (ch, i) * c.gain) << i;
}

INSTANTIATE_TEST_SUITE_P (Velocities, ReversedExportVelocity,
                          ::testing::Values (VelocityCase { 0.5f, 0.5f },
                                             VelocityCase { 1.0f, 1.0f },
                                             VelocityCase { std::numeric_limits<float>::quiet_NaN(), 1.0f },
                                             VelocityCase { std::numeric_limits<float>::infinity(), 1.0f },
                                             VelocityCase { 3.0f, 1.0f },
                                             VelocityCase { -0.5f, 0.0f }));

TEST (ReversedExport, TheGuardRunsAfterTheVelocity)
{
    // +12 dB takes the clip past full scale; at half velocity it is back under it.
    auto s = shortSine (120.0f, 40.0f);
    s.values[pid::reverse] = 1.0f;
    s.values[pid::output] = 12.0f;
    s.values[pid::outClipOn] = 1.0f;
    s.values[pid::outClipMode] = 0.0f;

    const auto clip = renderReverseForExport (s, 48000.0);
    ASSERT_NE (clip, nullptr);
    const float clipPeak = clip->buffer.getMagnitude (0, 0, clip->buffer.getNumSamples());
    // The peak must be above 1 for the guard to act at full velocity, and below 2 so that half of
    // it needs no guarding.
    ASSERT_GT (clipPeak, 1.2f);
    ASSERT_LT (clipPeak, 2.0f);

    const auto full = renderForExport (s, 48000.0);
    EXPECT_EQ (full.getMagnitude (0, 0, full.getNumSamples()), 1.0f);

    s.velocity = 0.5f;
    const auto half = renderForExport (s, 48000.0);
    // This tells the two orders apart: with the guard first, the peak would be cut to 1 and then
    // halved to 0.5, instead of half the unguarded peak.
    EXPECT_EQ (half.getMagnitude (0, 0, half.getNumSamples()), clipPeak * 0.5f);
}

TEST (ForwardExport, IsTheForwardRenderWithTheEnginesGuardOnEachBlock)
{
    auto s = shortSine (300.0f, 40.0f);
    s.velocity = 0.5f;
    const auto exported = renderForExport (s, 48000.0);
    // The empty braces pass no stop predicate, and the final true turns on the guard inside the
    // render.
    EXPECT_TRUE (sameSamples (exported, renderForward (s, 48000.0, {}, true)));
    // The measured window runs from 100 to 200 ms, well inside the 300 ms note, so neither the
    // release nor the closing fade affects it.
    EXPECT_NEAR (rms (exported, 0, 4800, 4800), 0.125, 0.003) << "the note's velocity plays in the forward export";
}

//==============================================================================
TEST (OfflineOutputGuard, LimitSettlesAtOnceAndRecoversWithSixtyMilliseconds)
{
    constexpr double sr = 48000.0;
    constexpr int drop = 1000;
    auto b = constantStereo (20000, 2.0f, 2.0f);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch) + drop, 0.5f, 20000 - drop);

    applyOutputGuard (b, guardSettings (true, 1.0f), sr);

    // An input of 2 needs a gain of 0.5, and it must be in force from the first sample, without an
    // attack ramp.
    for (int i = 0; i < drop; ++i)
        ASSERT_EQ (b.getSample (0, i), 1.0f) << i;

    // After the drop the gain climbs back from 0.5 towards 1: 1 - e^-1 of the way after 60 ms, across
    // many 512-sample chunks.
    const auto after = [&] (double seconds) { return b.getSample (1, drop + (int) std::lround (seconds * sr)); };
    // The gain has taken one step of its recovery by the first quiet sample; 2880 is 60 ms in
    // samples at 48000 Hz.
    EXPECT_NEAR (after (0.0), 0.5f * (1.0f - 0.5f * std::exp (-1.0f / 2880.0f)), 1.0e-6f);
    // One time constant after the drop the gain is 1 - 0.5 * 0.368 = 0.816, so the 0.5 input comes
    // out near 0.408.
    EXPECT_NEAR (after (0.06), 0.5 * (1.0 - 0.5 * std::exp (-1.0)), 2.0e-4);
    EXPECT_NEAR (after (0.18), 0.5 * (1.0 - 0.5 * std::exp (-3.0)), 2.0e-4);
    EXPECT_NEAR (after (0.36), 0.5 * (1.0 - 0.5 * std::exp (-6.0)), 2.0e-4);
}

TEST (OfflineOutputGuard, LimitIsLinkedAcrossChannelsAndStartsAtUnityOnEveryCall)
{
    auto loud = constantStereo (600, 4.0f, 0.5f);
    applyOutputGuard (loud, guardSettings (true, 1.0f), 48000.0);
    EXPECT_EQ (loud.getSample (0, 599), 1.0f);
    // The left peak of 4 sets a gain of 0.25 for both channels, so the right goes from 0.5 to
    // 0.125 although it was never too loud itself.
    EXPECT_EQ (loud.getSample (1, 599), 0.125f);

    // A call of its own never inherits the last call's reduction.
    auto quiet = constantStereo (600, 0.5f, -0.5f);
    applyOutputGuard (quiet, guardSettings (true, 1.0f), 48000.0);
    EXPECT_EQ (quiet.getSample (0, 0), 0.5f);
    EXPECT_EQ (quiet.getSample (1, 599), -0.5f);
}

TEST (OfflineOutputGuard, ClipAndOffAndTheNonFinitePass)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        bool on;
        float mode;
        float expected[6];
    };

    // The right channel gets these values in reverse order, so at each position a non-finite
    // sample on one side meets a finite one on the other. The finite one must still come out as
    // its own expected value.
    const float input[6] = { 1.5f, -3.0f, 0.25f, nan, inf, -inf };
    const Case cases[] = {
        { true, 0.0f, { 1.0f, -1.0f, 0.25f, 0.0f, 0.0f, 0.0f } },
        { false, 0.0f, { 1.5f, -3.0f, 0.25f, 0.0f, 0.0f, 0.0f } },
        { false, 1.0f, { 1.5f, -3.0f, 0.25f, 0.0f, 0.0f, 0.0f } },
        { true, nan, { 1.0f, -1.0f, 0.25f, 0.0f, 0.0f, 0.0f } }, // an unreadable mode clips
    };

    for (const auto& c : cases)
    {
        // The bad samples sit in the second chunk as well as the first.
        juce::AudioBuffer<float> b (2, 1030);
        b.clear();
        for (int i = 0; i < 6; ++i)
            for (int at : { i, 1020 + i })
            {
                b.setSample (0, at, input[i]);
                b.setSample (1, at, input[5 - i]);
            }

        applyOutputGuard (b, guardSettings (c.on, c.mode), 48000.0);

        for (int i = 0; i < 6; ++i)
            for (int at : { i, 1020 + i })
            {
                EXPECT_EQ (b.getSample (0, at), c.expected[i]) << "on " << c.on << " mode " << c.mode << " at " << at;
                EXPECT_EQ (b.getSample (1, at), c.expected[5 - i]) << "on " << c.on << " mode " << c.mode << " at " << at;
            }
    }
}

TEST (OfflineOutputGuard, ANonFiniteSampleDoesNotDisturbTheLimiter)
{
    auto b = constantStereo (1000, 0.5f, 0.5f);
    b.setSample (0, 300, std::numeric_limits<float>::quiet_NaN());
    b.setSample (1, 301, std::numeric_limits<float>::infinity());
    applyOutputGuard (b, guardSettings (true, 1.0f), 48000.0);

    EXPECT_EQ (b.getSample (0, 300), 0.0f);
    EXPECT_EQ (b.getSample (1, 301), 0.0f);
    // The other channel at the same instant and the samples just after must be untouched. Had the
    // infinity counted as a peak, the gain would have collapsed and taken many milliseconds to
    // recover.
    EXPECT_EQ (b.getSample (1, 300), 0.5f);
    EXPECT_EQ (b.getSample (0, 302), 0.5f);
}

//==============================================================================
TEST (RenderStop, IsAskedOnceBeforeEachBlock)
{
    const auto s = shortSine (60.0f, 0.0f);
    auto engine = std::make_unique<SoundEngine>();
    engine->prepare (48000.0);

    int asked = 0;
    std::vector<float> left, right;
    const auto stopNever = [&] { ++asked; return false; };
    const auto end = renderNote (*engine, s, left, right, stopNever, false);

    // The 60 ms note alone is 2880 samples, so the reported end must lie beyond it.
    EXPECT_GT (end, 2880);
    ASSERT_EQ (left.size(), right.size());

    // Once nothing plays, 0.2 s of quiet after the last loud sample ends it at the next block boundary.
    EXPECT_GE ((std::int64_t) left.size(), end + 9600);
    EXPECT_LT ((std::int64_t) left.size(), end + 9600 + offlineBlockSize);
    // Rounds the division up, since a partly filled block would also cost one question: 250
    // samples in blocks of 100 would mean 3.
    EXPECT_EQ (asked, (int) ((left.size() + offlineBlockSize - 1) / offlineBlockSize));

    asked = 0;
    left.clear();
    right.clear();
    const auto stopAtOnce = [&] { ++asked; return true; };
    // A stopped render returns -1 rather than an end position. The question comes before the first
    // block, so nothing has been written to the cleared vectors.
    EXPECT_EQ (renderNote (*engine, s, left, right, stopAtOnce, false), -1);
    EXPECT_EQ (asked, 1);
    EXPECT_TRUE (left.empty());
}

TEST (RenderStop, AStopBetweenBlocksLeavesNoPartialResult)
{
    auto s = shortSine (200.0f, 100.0f);
    int asked = 0;
    // Holds a reference to the counter, so the counter has to be reset before each render for the
    // stop to fall on the third block again.
    const auto stopOnThirdBlock = [&] { return ++asked >= 3; };

    EXPECT_TRUE (isEmpty (renderForward (s, 48000.0, stopOnThirdBlock)));
    EXPECT_EQ (asked, 3);

    asked = 0;
    auto loop = s;
    loop.values[pid::tailMode] = tailLoop;
    EXPECT_TRUE (isEmpty (renderLoopTail (loop, 48000.0, stopOnThirdBlock)));

    // The preview's stop predicate, for each kind of export.
    auto reversed = s;
    reversed.values[pid::reverse] = 1.0f;

    for (const auto* settings : { &s, &loop, &reversed })
    {
        asked = 0;
        // The std::function holds a copy of the lambda, but that copy still refers to the same
        // counter, so the count can be read afterwards.
        const std::function<bool()> predicate = stopOnThirdBlock;
        EXPECT_TRUE (isEmpty (renderForExport (*settings, 48000.0, predicate)));
        // Exactly 3 also shows that the predicate is not asked again once it has said stop.
        EXPECT_EQ (asked, 3);
    }

    // An empty predicate never stops.
    EXPECT_EQ (renderForExport (s, 48000.0, std::function<bool()>()).getNumChannels(), 2);
}

TEST (RenderStop, TheCancelFlagAbandonsTheDragOutRender)
{
    auto s = shortSine (100.0f, 0.0f);
    // Set before the render starts, so the outcome does not depend on timing between threads.
    std::atomic<bool> cancel { true };

    EXPECT_TRUE (isEmpty (renderForExport (s, 48000.0, &cancel)));
    s.values[pid::reverse] = 1.0f;
    EXPECT_TRUE (isEmpty (renderForExport (s, 48000.0, &cancel)));
    EXPECT_EQ (renderReverseForExport (s, 48000.0, &cancel), nullptr);

    cancel = false;
    EXPECT_NE (renderReverseForExport (s, 48000.0, &cancel), nullptr);
    EXPECT_NE (renderReverseForExport (s, 48000.0, nullptr), nullptr);
    // The settings are still reversed at this point, so the 100 ms note is padded to one beat of
    // 0.5 s.
    EXPECT_EQ (renderForExport (s, 48000.0, nullptr).getNumSamples(), 24000);
}

TEST (RenderStop, TheReverseClipStopsWhenItsThreadIsAskedToExit)
{
    struct RenderThread : juce::Thread
    {
        explicit RenderThread (bool shouldExitFirst) : juce::Thread ("offline render test"), exitFirst (shouldExitFirst) {}

        void run() override
        {
            // The thread signals itself, so the request is in place before the render begins,
            // however the threads are scheduled.
            if (exitFirst)
                signalThreadShouldExit();

            clip = renderReverseClip (shortSine (80.0f, 0.0f), 48000.0);
        }

        bool exitFirst;
        ReverseClip::Ptr clip;
    };

    for (const bool exitFirst : { true, false })
    {
        RenderThread thread (exitFirst);
        ASSERT_TRUE (thread.startThread());
        ASSERT_TRUE (thread.waitForThreadToExit (20000));
        // The clip is read after the thread has ended, so no lock is needed. It must be null
        // exactly when the exit was requested first.
        EXPECT_EQ (thread.clip == nullptr, exitFirst);
    }

    // Off a juce::Thread nothing can ask it to exit: it always finishes.
    EXPECT_NE (renderReverseClip (shortSine (80.0f, 0.0f), 48000.0), nullptr);
}

//==============================================================================
#if JUCE_INTEL
TEST (RenderFloatingPointMode, FlushesDenormalsInsideTheLoopAndRestoresTheCallersMode)
{
    // The two control bits of the SSE status register: 0x8000 flushes denormal results to zero and
    // 0x0040 treats denormal inputs as zero.
    constexpr intptr_t ftzAndDaz = 0x8040;
    constexpr intptr_t stickyExceptionFlags = 0x3f; // set by any inexact result, so not part of the mode
    const auto mode = [] { return (intptr_t) _mm_getcsr() & ~stickyExceptionFlags; };
    const auto original = (intptr_t) _mm_getcsr();
    const auto s = shortSine (40.0f, 0.0f);

    // Starts once with both bits clear and once with both set. A render that merely cleared or set
    // them on the way out would fail one of the two.
    for (const intptr_t callerMode : { original & ~ftzAndDaz & ~stickyExceptionFlags, (original | ftzAndDaz) & ~stickyExceptionFlags })
    {
        _mm_setcsr ((unsigned int) callerMode);

        intptr_t insideLoop = 0;
        // The stop predicate is called from within the render loop, so it can read the mode in
        // force there; returning false lets the render go on.
        const auto peek = [&] { insideLoop = (intptr_t) _mm_getcsr(); return false; };
        const auto forward = renderForward (s, 48000.0, peek);

        EXPECT_EQ (mode(), callerMode);
        EXPECT_EQ (insideLoop & ftzAndDaz, ftzAndDaz);
        EXPECT_GT (forward.getNumSamples(), 1);

        // Also when the render is abandoned half-way.
        const auto stop = [] { return true; };
        EXPECT_TRUE (isEmpty (renderForward (s, 48000.0, stop)));
        EXPECT_EQ (mode(), callerMode);
    }

    // The register belongs to the whole thread, so later tests would otherwise inherit the last
    // mode tried. The loop uses EXPECT checks, which do not leave the function on failure, so this
    // line is still reached.
    _mm_setcsr ((unsigned int) original);
}
#endif
} // namespace
