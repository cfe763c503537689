/*
 * Drives a single voice from start to the end of its fades, and checks the release curve on its
 * own. The rig hands the settings to the voice at the head of a control block and then renders
 * that block, so start has to come before render, and internal state such as lengths, gains and
 * increments is read afterwards. Several cases render two voices whose settings differ in one
 * respect and compare the samples exactly. That relies on a newly started voice giving the same
 * output for the same settings, noise included.
 */
#include "engine/EngineTestSounds.h"
#include "engine/ReleaseCurve.h"
#include "engine/Voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using namespace hoven;
using namespace hoven::test;

constexpr double sampleRate = 48000.0;

/** A prepared voice with the control-block loop the engine runs around it. */
struct VoiceRig
{
    std::unique_ptr<Voice> voice = std::make_unique<Voice>();

    VoiceRig() { voice->prepare (sampleRate); }

    std::vector<float> left, right;

    /** Renders numSamples in control blocks; returns how many samples the voice stayed active for. */
    int render (const HovenSettings& s, int numSamples)
    {
        // Both buffers are refilled on each call, so a sample index in a test counts from the
        // latest render. Blocks after the voice has gone inactive are not rendered and stay at 0.
        left.assign ((size_t) numSamples, 0.0f);
        right.assign ((size_t) numSamples, 0.0f);
        int activeFor = 0;

        for (int pos = 0; pos < numSamples && voice->active; pos += controlBlockSize)
        {
            const int n = std::min (controlBlockSize, numSamples - pos);
            // The settings must reach the voice before it renders the samples they govern. A
            // shorter last block still gets one full control update.
            voice->updateControls (s);
            const auto before = voice->position;
            voice->render (left.data() + pos, right.data() + pos, n);
            // The advance of position, not n, is added, so a voice that stops inside a block is
            // counted to the sample.
            activeFor += (int) (voice->position - before);
        }

        return activeFor;
    }
};

//==============================================================================
struct ReleaseGainCase
{
    float t, curve, expected;
};

class ReleaseCurveGain : public ::testing::TestWithParam<ReleaseGainCase>
{
};

TEST_P (ReleaseCurveGain, FallsSixtyDecibelsAlongTheCurve)
{
    const auto c = GetParam();
    // The tolerance is relative, one part in ten thousand, because the expected gains span 1 down
    // to 0.001.
    EXPECT_NEAR (releaseCurveGain (c.t, c.curve), c.expected, c.expected * 1.0e-4f);
}

const float nan = std::numeric_limits<float>::quiet_NaN();

// The halfway gains for curves 1 and -1 are about -57.15 dB and -2.85 dB, mirror images that add
// up to -60 dB. Out-of-range input is clamped: t = 2 reads as 1, t = -1 as 0 and curve 7 as 1. A
// NaN t gives full gain, and a NaN curve acts as the straight one.
INSTANTIATE_TEST_SUITE_P (Points, ReleaseCurveGain,
                          ::testing::Values (ReleaseGainCase { 0.0f, 0.0f, 1.0f },
                                             ReleaseGainCase { 1.0f, 0.0f, 0.001f },
                                             ReleaseGainCase { 1.0f, 1.0f, 0.001f },
                                             ReleaseGainCase { 1.0f, -1.0f, 0.001f },
                                             ReleaseGainCase { 0.5f, 0.0f, 0.031622777f },
                                             // A positive curve falls early: at halfway it is deeper than -30 dB.
                                             ReleaseGainCase { 0.5f, 1.0f, 0.0013876426f },
                                             ReleaseGainCase { 0.5f, -1.0f, 0.72064666f },
                                             ReleaseGainCase { 2.0f, 0.5f, 0.001f },
                                             ReleaseGainCase { -1.0f, 0.5f, 1.0f },
                                             ReleaseGainCase { 0.5f, 7.0f, 0.0013876426f },
                                             ReleaseGainCase { nan, 0.5f, 1.0f },
                                             ReleaseGainCase { 0.5f, nan, 0.031622777f }));

//==============================================================================
TEST (Voice, AKillFadeEndsTheVoiceWithinEightMilliseconds)
{
    auto s = noiseSound();
    // A release of 1000 ms is 48000 samples, so the 2000 samples rendered after the steal cannot
    // reach its natural end: the voice stops because of the fade.
    s.values[pid::release] = 1000;
    VoiceRig rig;
    rig.voice->start (60, 1.0f, s);
    rig.render (s, 24000 + 4800); // into the release

    rig.voice->beginStealFade();
    rig.voice->beginStealFade(); // a second call does not restart the fade
    const int lasted = rig.render (s, 2000);

    // 384 samples are 8 ms at 48 kHz. The fade lands on exactly zero at its last sample, index
    // 383, while index 380 is still audible.
    EXPECT_EQ (lasted, 384);
    EXPECT_FALSE (rig.voice->active);
    EXPECT_EQ (rig.voice->killGain, 0.0f);
    EXPECT_EQ (rig.left[383], 0.0f);
    EXPECT_NE (rig.left[380], 0.0f);
}

TEST (Voice, NonFiniteStartInputsFallBack)
{
    auto s = sineSound();
    s.values[pid::key] = nan;
    s.values[pid::releaseCurve] = nan;
    s.values[pid::noiseColour] = nan;
    s.bpm = std::numeric_limits<double>::infinity();
    VoiceRig rig;

    // The note number is valid here, and a NaN key must not disturb it. The NaN velocity falls
    // back to full, the infinite tempo to 120.
    rig.voice->start (64, nan, s);

    EXPECT_EQ (rig.voice->note, 64);
    EXPECT_EQ (rig.voice->velocity, 1.0f);
    EXPECT_EQ (rig.voice->releaseCurveValue, 0.0f);
    EXPECT_EQ (rig.voice->bpm, 120.0);
    EXPECT_EQ (rig.voice->releaseLength, 240); // release 0 ms lasts 5 ms
    // At 48 kHz, 96 samples are 2 ms and the 480 of the end fade are 10 ms.
    EXPECT_EQ (rig.voice->attackLength, 96);
    EXPECT_EQ (rig.voice->endFadeLength, 480);
}

TEST (Voice, PanFoldsOneSideIntoTheOtherAndZeroLeavesTheImageAlone)
{
    auto s = noiseSound(); // width 100: independent noise per side
    const auto renderPanned = [&] (float pan)
    {
        auto t = s;
        t.values[pid::pan] = pan;
        VoiceRig rig;
        rig.voice->start (60, 1.0f, t);
        rig.render (t, 4800);
        return std::make_pair (rig.left, rig.right);
    };

    const auto centre = renderPanned (0.0f);
    const auto right = renderPanned (100.0f);
    const auto left = renderPanned (-100.0f);

    // If both sides carried the same noise, the sums below could not tell a fold from a doubled
    // channel.
    ASSERT_NE (centre.first[1000], centre.second[1000]);
    for (size_t i = 0; i < 4800; ++i)
    {
        ASSERT_EQ (right.first[i], 0.0f);
        // The silent side must be exactly zero, but the folded side is a float sum, so it gets a
        // few units of rounding.
        ASSERT_FLOAT_EQ (right.second[i], centre.first[i] + centre.second[i]);
        ASSERT_FLOAT_EQ (left.first[i], centre.first[i] + centre.second[i]);
        ASSERT_EQ (left.second[i], 0.0f);
    }
}

TEST (Voice, NoiseWidthZeroPutsTheSameNoiseOnBothSides)
{
    auto s = noiseSound();
    s.values[pid::noiseWidth] = 0;
    VoiceRig rig;
    rig.voice->start (60, 1.0f, s);
    rig.render (s, 4800);

    EXPECT_EQ (rig.left, rig.right);
    // Two silent channels would also be equal, so one sample has to be non-zero.
    EXPECT_GT (std::abs (rig.left[2000]), 0.0f);
}

TEST (Voice, TremoloAtZeroDepthIsExactlyUnityWhateverTheShape)
{
    auto plain = sineSound();
    auto shaped = plain;
    shaped.values[pid::tremShape] = 2;
    shaped.values[pid::tremHit] = 100;
    shaped.values[pid::tremPhase] = 30;
    shaped.values[pid::tremSync] = 0;
    shaped.values[pid::tremRate] = 13;

    VoiceRig a, b;
    a.voice->start (69, 1.0f, plain);
    b.voice->start (69, 1.0f, shaped);
    a.render (plain, 9600);
    b.render (shaped, 9600);

    // Exact equality means the gain is 1.0f itself: a value a rounding step away would already
    // change samples.
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (b.voice->tremoloGain, 1.0f);
}

TEST (Voice, BlendAtItsEndsSilencesOneOscillatorAndAtHalfKeepsBothAtFullLevel)
{
    auto aOnly = sineSound();
    auto both = aOnly;
    both.values[pid::oscBOn] = 1;
    both.values[pid::oscBWave] = 0;
    both.values[pid::oscBVoices] = 1;
    both.values[pid::oscBLevel] = 100;
    both.values[pid::oscBOct] = 1;

    auto blendA = both;
    blendA.values[pid::blend] = 0;
    auto blendB = both;
    blendB.values[pid::blend] = 100;

    VoiceRig ra, rb, rAll, rBoth;
    ra.voice->start (57, 1.0f, aOnly);
    rb.voice->start (57, 1.0f, blendA);
    rAll.voice->start (57, 1.0f, blendB);
    rBoth.voice->start (57, 1.0f, both);
    ra.render (aOnly, 9600);
    rb.render (blendA, 9600);
    rAll.render (blendB, 9600);
    rBoth.render (both, 9600);

    EXPECT_EQ (ra.left, rb.left);

    juce::AudioBuffer<float> b (1, 9600);
    std::copy (rAll.left.begin(), rAll.left.end(), b.getWritePointer (0));
    // Note 57 is 220 Hz, so 440 Hz shows that only the oscillator set an octave higher is left.
    EXPECT_NEAR (measureFrequency (b, 0, 2400, 7200, sampleRate), 440.0, 0.01); // B alone, an octave up

    // Two uncorrelated sines at full level each: RMS 0.25 * sqrt (2).
    juce::AudioBuffer<float> sum (1, 9600);
    std::copy (rBoth.left.begin(), rBoth.left.end(), sum.getWritePointer (0));
    // The window of 7200 samples is 150 ms, which holds 33 whole cycles of 220 Hz and 66 of 440
    // Hz. The product of the two sines therefore averages to zero and their powers simply add.
    EXPECT_NEAR (rms (sum, 0, 2400, 7200), 0.25 * std::sqrt (2.0), 0.005);
}

struct LockCase
{
    float bSemitones, bFineCents;
    float expectedRatio;
};

class FmRatioLock : public ::testing::TestWithParam<LockCase>
{
};

TEST_P (FmRatioLock, PutsOscillatorBOnTheNearestWholeRatio)
{
    const auto c = GetParam();
    auto s = sineSound();
    s.values[pid::oscBOn] = 1;
    s.values[pid::oscBWave] = 0;
    s.values[pid::oscBVoices] = 1;
    s.values[pid::oscBOct] = 0;
    s.values[pid::oscBSemi] = c.bSemitones;
    s.values[pid::oscBFine] = c.bFineCents;
    s.values[pid::fmAmount] = 40;
    s.values[pid::fmLock] = 1;

    VoiceRig rig;
    rig.voice->start (57, 1.0f, s);
    // Two control blocks are enough, since only the increments are compared and not the sound.
    rig.render (s, 64);

    EXPECT_FLOAT_EQ (rig.voice->oscB.increments[0] / rig.voice->oscA.increments[0], c.expectedRatio);
}

// Nearness is judged in pitch, not in plain numbers. Seven semitones are a ratio of about 1.498,
// which is numerically closer to 1, yet 2 is only five semitones away and 1 is seven. The last
// case shows that ratios below one lock as well: about 0.494 becomes 0.5.
INSTANTIATE_TEST_SUITE_P (Ratios, FmRatioLock,
                          ::testing::Values (LockCase { 0, 7, 1.0f }, LockCase { 12, 30, 2.0f },
                                             LockCase { 19, 0, 3.0f }, LockCase { 7, 0, 2.0f }, LockCase { -12, -20, 0.5f }));

TEST (Voice, ModulationRunsASwitchedOffOscillatorBSilently)
{
    auto plain = sineSound();
    plain.values[pid::oscBWave] = 0;
    plain.values[pid::oscBOn] = 0;
    auto modulated = plain;
    modulated.values[pid::rmAmount] = 100;

    VoiceRig a, b;
    a.voice->start (57, 1.0f, plain);
    b.voice->start (57, 1.0f, modulated);
    a.render (plain, 4800);
    b.render (modulated, 4800);

    EXPECT_TRUE (b.voice->oscB.modulator);
    EXPECT_NE (a.left[2000], b.left[2000]);
}

TEST (Voice, KnobsGlideOverFifteenMillisecondsAndChoicesSwitchAtOnce)
{
    auto s = sineSound();
    VoiceRig rig;
    rig.voice->start (69, 1.0f, s);
    // Ten blocks go by first, because the first block after a start takes its settings without
    // gliding.
    rig.render (s, 320);

    auto turned = s;
    turned.values[pid::volume] = 50;
    turned.values[pid::oscAVoices] = 3;

    const auto& range = ParamSpecTable::get().ranges[pid::volume];
    const float from = range.convertTo0to1 (100.0f), to = range.convertTo0to1 (50.0f);
    std::vector<float> remaining;

    for (int block = 0; block < 45; ++block)
    {
        rig.render (turned, 32);
        // The distance still to go, as a fraction of the whole move: 1 at the old volume and 0 at
        // the new one.
        remaining.push_back ((range.convertTo0to1 (rig.voice->values[pid::volume]) - to) / (from - to));
        ASSERT_EQ (rig.voice->values[pid::oscAVoices], 3.0f);
    }

    // A one-pole in the normalised range: 1/e of the distance left after 15 ms (22.5 blocks).
    EXPECT_NEAR (0.5f * (remaining[21] + remaining[22]), std::exp (-1.0f), 0.01f);
    // 45 blocks are 30 ms, two time constants, which leaves about 0.135.
    EXPECT_LT (remaining[44], 0.14f);
}

TEST (Voice, TheFirstBlockAfterAStartTakesEverySettingAtOnce)
{
    auto quiet = noiseSound();
    quiet.values[pid::volume] = 0;
    quiet.values[pid::pan] = -60;
    quiet.values[pid::noiseFilter] = 1;
    auto loud = noiseSound();
    loud.values[pid::oscAOn] = 1;

    VoiceRig reused, fresh;
    reused.voice->start (60, 1.0f, quiet);
    reused.render (quiet, 4800);
    // The voice is started again without a steal fade. It must match a fresh one, so no smoothed
    // value, filter state or noise position may survive from the quiet sound.
    reused.voice->start (60, 1.0f, loud);
    fresh.voice->start (60, 1.0f, loud);

    reused.render (loud, 2400);
    fresh.render (loud, 2400);

    EXPECT_EQ (reused.left, fresh.left);
    EXPECT_EQ (reused.right, fresh.right);
}

TEST (Voice, LanesMoveItAtItsOwnTimeAndOutrankTheKnob)
{
    auto s = sineSound();
    s.lanes = straightLanes ({ { pid::volume, 0.0f, 1.0f } });
    auto turned = s;
    turned.values[pid::volume] = 20; // the knob moves, the lane holds the value

    VoiceRig a, b;
    a.voice->start (69, 1.0f, s);
    b.voice->start (69, 1.0f, turned);
    a.render (s, 96000);
    b.render (turned, 96000);

    EXPECT_EQ (a.left, b.left);

    // The volume is squared: a quarter of the way in it sounds at 1/16, three quarters in at 9/16.
    juce::AudioBuffer<float> out (1, 96000);
    std::copy (a.left.begin(), a.left.end(), out.getWritePointer (0));
    // The windows of 2400 samples are centred on 24000 and 72000, so the rising gain averages out
    // close to its value at the centre.
    EXPECT_NEAR (rms (out, 0, 24000 - 1200, 2400), 0.25 * 0.0625, 0.001);
    EXPECT_NEAR (rms (out, 0, 72000 - 1200, 2400), 0.25 * 0.5625, 0.003);
}
} // namespace
