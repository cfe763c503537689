/*
 * Tests that check a sound engine sample by sample, mostly by calling prepare, then noteOn, then
 * rendering a stretch and comparing output positions, levels and internal fields with numbers
 * worked out by hand. The sound settings go to both noteOn and render, so a test can change knobs,
 * tempo or clip between two calls. Output positions are counted from the note plus a fixed
 * latency. Several tests read or write engine fields directly, so they depend on the engine's
 * inner layout as well as on its output. Parameterised cases cover pitch, length, release,
 * crossfade, echo time and tail rules; the last tests cover extreme settings and heap use.
 */
#include "engine/AllocationCounter.h"
#include "engine/EngineTestSounds.h"
#include "engine/SoundEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace hoven;
using namespace hoven::test;

// Samples between a note and its first output at the sample rates tested here. Expected positions
// below add it, so a change in the engine's delay shifts nearly all of them together.
constexpr int latency = 32;

// Converts an amplitude ratio, not a power ratio, to decibels: 0.1 gives -20 and 0.5 about -6. A
// ratio of zero gives minus infinity, which a tolerance check then fails.
double toDb (double gain) { return 20.0 * std::log10 (gain); }

// Builds a stereo clip that holds one level per channel, so a change in the output can only come
// from gain, fade or timing in the engine. The default rate matches the 48 kHz engines; passing a
// different one makes a clip that such an engine does not play.
ReverseClip::Ptr constantClip (int length, float left, float right, double sampleRate = 48000.0)
{
    ReverseClip::Ptr clip = new ReverseClip();
    clip->buffer.setSize (2, length);
    clip->buffer.clear();
    for (int i = 0; i < length; ++i)
    {
        clip->buffer.setSample (0, i, left);
        clip->buffer.setSample (1, i, right);
    }
    clip->sampleRate = sampleRate;
    return clip;
}

//==============================================================================
struct SineCase
{
    int note;
    // An index, not semitones: 24 means no shift and one step is one semitone. Note 57 with index
    // 36 is 220 Hz raised by 12 semitones, so 440 Hz.
    float keyIndex;
    float velocity;
    // Follows 440 * 2^((note - 69 + keyIndex - 24) / 12). For note 69 and index 0 that is 440 *
    // 2^(-2) = 110.
    double expectedHz;
};

class SineVoice : public ::testing::TestWithParam<SineCase>
{
};

TEST_P (SineVoice, PlaysTheNoteShiftedByTheKeyAtTheLevelOfVelocity)
{
    const auto c = GetParam();
    auto s = sineSound();
    s.values[pid::key] = c.keyIndex;

    SoundEngine engine;
    engine.prepare (48000.0);
    engine.noteOn (c.note, c.velocity, s);
    // The measurements below read samples 4800 to 52800, so the onset stays out of the window and
    // 60000 samples leave room behind it.
    const auto out = renderStream (engine, s, 60000);

    // The tolerance is relative, so it is equally strict in pitch for low and high notes: at 440
    // Hz it allows 0.0088 Hz, about 0.03 cents.
    EXPECT_NEAR (measureFrequency (out, 0, 4800, 48000, 48000.0), c.expectedHz, c.expectedHz * 2.0e-5);

    // Every wave carries an RMS of 0.25 at full level; volume 100 % leaves velocity as the gain.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (rms (out, ch, 4800, 48000), 0.25 * c.velocity, 0.0015 * c.velocity);
}

INSTANTIATE_TEST_SUITE_P (NotesAndKeys, SineVoice,
                          ::testing::Values (SineCase { 69, 24, 1.0f, 440.0 },
                                             SineCase { 60, 24, 1.0f, 261.6255653 },
                                             SineCase { 57, 36, 0.5f, 440.0 },
                                             SineCase { 81, 12, 1.0f, 440.0 },
                                             SineCase { 69, 0, 1.0f, 110.0 },
                                             SineCase { 69, 48, 0.25f, 1760.0 }));

//==============================================================================
TEST (SoundEngine, DelaysEverythingByOneControlBlockWhateverTheHostBlocks)
{
    // Noise makes a shift of a single sample visible, and the exact comparison below also needs
    // two engines to produce the same noise for the same note.
    const auto s = noiseSound();

    SoundEngine reference;
    reference.prepare (48000.0);
    reference.noteOn (60, 1.0f, s);
    const auto direct = renderStream (reference, s, 4000, 512);

    EXPECT_EQ (firstNonZero (direct, 0), latency);

    // The same note at stream sample 100, in odd host blocks, is the same sound 100 samples later.
    SoundEngine engine;
    engine.prepare (48000.0);
    const int noteAt = 100;
    juce::AudioBuffer<float> out (2, 4100);
    int pos = 0;

    while (pos < out.getNumSamples())
    {
        int n = std::min (37, out.getNumSamples() - pos);
        // Cuts the block before the note so that one block starts exactly on it: 37, 37, then 26
        // samples reach 100. Without this the loop would step from 74 to 111 and the noteOn below
        // would not run.
        if (pos < noteAt)
            n = std::min (n, noteAt - pos);
        if (pos == noteAt)
            engine.noteOn (60, 1.0f, s);
        engine.render (out, pos, n, s);
        pos += n;
    }

    EXPECT_EQ (firstNonZero (out, 0), noteAt + latency);

    // Compares exact floats, not a tolerance. Work done per host block, such as restarting a ramp
    // at a block edge, would show up here even when the sound hardly changes.
    for (int i = 0; i < 4000; ++i)
    {
        ASSERT_EQ (out.getSample (0, noteAt + i), direct.getSample (0, i)) << i;
        ASSERT_EQ (out.getSample (1, noteAt + i), direct.getSample (1, i)) << i;
    }
}

//==============================================================================
struct LengthCase
{
    double sampleRate;
    bool timeMode;
    float lengthChoice; // "lengthBars" index, or "lengthMs"
    double bpm;
    int numerator, denominator;
    // Samples from the start of the note to the start of its release. In bar mode it is bars *
    // numerator * 4 / denominator * 60 / bpm * sampleRate: half a bar of 7/8 at 140 BPM is 1.75
    // quarter notes, 0.75 s, so 36000 at 48 kHz.
    std::int64_t expectedBuild;
};

class HovenLength : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P (HovenLength, EndsOnTheExactSampleOfBuildReleaseAndEndFade)
{
    const auto c = GetParam();
    auto s = noiseSound();
    s.bpm = c.bpm;
    s.timeSigNumerator = c.numerator;
    s.timeSigDenominator = c.denominator;
    s.values[pid::lengthMode] = c.timeMode ? 1.0f : 0.0f;
    s.values[c.timeMode ? pid::lengthMs : pid::lengthBars] = c.lengthChoice;
    s.values[pid::release] = 0; // the release becomes its 5 ms minimum

    SoundEngine engine;
    engine.prepare (c.sampleRate);
    engine.noteOn (60, 1.0f, s);

    // The reported play length covers the build alone; release and end fade come on top of it in
    // the sample count below.
    EXPECT_DOUBLE_EQ (engine.playLengthSeconds(), (double) c.expectedBuild / c.sampleRate);

    // Rounds to the nearest sample, which matters at 44.1 kHz: 220.5 becomes 221. With 441 for the
    // end fade, the quarter-bar case totals 22050 + 221 + 441 = 22712 samples.
    const auto release = std::llround (c.sampleRate * 0.005);
    const auto endFade = std::lround (c.sampleRate * 0.01);
    const auto total = c.expectedBuild + release + endFade;
    // Renders 1000 samples past the computed end, so a voice that runs on too long is caught by
    // the last non-zero position instead of being cut off by the end of the buffer.
    const auto out = renderStream (engine, s, (int) total + 1000);

    // The end fade's last sample renders at 0 and ends the voice.
    EXPECT_EQ (lastNonZero (out, 0), latency + total - 2);
    EXPECT_EQ (firstNonZero (out, 0), latency);
    EXPECT_FALSE (engine.isSounding());
}

// The time cases sit around the 20 ms minimum: 250 ms is well above, 20 ms at 96 kHz lies right on
// it with 1920 samples, and 5 ms falls below and is raised to 20 ms, 882 samples at 44.1 kHz.
INSTANTIATE_TEST_SUITE_P (BarsAndTime, HovenLength,
                          ::testing::Values (LengthCase { 48000.0, false, 2, 120.0, 4, 4, 96000 },     // 1 bar
                                             LengthCase { 44100.0, false, 0, 120.0, 4, 4, 22050 },     // 1/4 bar
                                             LengthCase { 48000.0, false, 1, 140.0, 7, 8, 36000 },     // 1/2 bar of 7/8
                                             LengthCase { 48000.0, true, 250, 120.0, 4, 4, 12000 },
                                             LengthCase { 96000.0, true, 20, 90.0, 3, 4, 1920 },
                                             LengthCase { 44100.0, true, 5, 120.0, 4, 4, 882 })); // held at 20 ms

TEST (SoundEngine, LengthsBeyondTheIntRangeCountIn64Bits)
{
    // 32 bars of 64/1 at 20 BPM at 192 kHz: 24576 s, about 4.7e9 samples.
    auto s = noiseSound();
    s.bpm = 20.0;
    // A 64/1 bar holds 256 quarter notes of 3 s each at 20 BPM, so 768 s; 32 bars make 24576 s.
    // The resulting sample count is more than twice what a 32-bit int can hold.
    s.timeSigNumerator = 64;
    s.timeSigDenominator = 1;
    s.values[pid::lengthBars] = 7;

    const double sr = 192000.0;
    const std::int64_t build = 4718592000LL;
    SoundEngine engine;
    engine.prepare (sr);
    engine.noteOn (60, 1.0f, s);

    EXPECT_EQ (engine.voices[engine.leadVoice].buildLength, build);
    EXPECT_DOUBLE_EQ (engine.playLengthSeconds(), 24576.0);

    // Jump to just before the release: release, end fade and the engine's timing work at these counts.
    renderStream (engine, s, 64);
    const std::int64_t jumpTo = build - 64;
    // The voice position and the engine's sample count are separate fields and both have to jump.
    // Moving just one would leave the voice's envelope and the engine's play position in
    // disagreement about the time.
    engine.voices[engine.leadVoice].position = jumpTo;
    engine.samplePos = jumpTo;

    const auto release = std::llround (sr * 0.005);
    const auto endFade = std::lround (sr * 0.01);
    const auto out = renderStream (engine, s, 8000);

    // 64 samples of build remain after the jump, then 960 of release and 1920 of end fade. The
    // last fade sample is zero, so the last audible index is 32 + 64 + 960 + 1920 - 2 = 2974, well
    // inside the 8000 rendered.
    EXPECT_EQ (lastNonZero (out, 0), (int) (latency + 64 + release + endFade - 2));
    EXPECT_FALSE (engine.isSounding());
    // The play position stops at the end of the voice and does not run on through the silence
    // rendered after it.
    EXPECT_NEAR (engine.playPositionSeconds(), (double) (build + release + endFade) / sr, 1.0e-9);
}

//==============================================================================
class Release : public ::testing::TestWithParam<float>
{
};

TEST_P (Release, FallsBySixtyDecibelsOverItsLength)
{
    auto s = sineSound();
    s.values[pid::release] = 500;
    s.values[pid::releaseCurve] = GetParam();

    SoundEngine engine;
    engine.prepare (48000.0);
    engine.noteOn (69, 1.0f, s);
    // The release starts after a build of 96000 samples, 2 s at 48 kHz, and its 500 ms add 24000
    // more. Both marks include the latency because they index the output.
    const int buildEnd = latency + 96000;
    const int releaseEnd = buildEnd + 24000;
    const auto out = renderStream (engine, s, releaseEnd + 2000);

    // A cycle lasts 48000 / 440 = 109.09 samples, so a window of 110 holds a whole one and its
    // peak is the true level rather than a point on the slope of the wave.
    const int period = 110; // one cycle of 440 Hz
    const double before = peak (out, 0, buildEnd - period, period);
    const double atEnd = peak (out, 0, releaseEnd - period, period);

    // The peak is taken over the last cycle, slightly before the fall is complete. On the straight
    // curve that cycle spans 60 * 110 / 24000 = 0.275 dB; bent curves can be steeper there, hence
    // the wider 2 dB tolerance.
    EXPECT_NEAR (toDb (atEnd / before), -60.0, 2.0);

    if (GetParam() == 0.0f)
    {
        // The straight release is exponential: halfway is -30 dB.
        const double halfway = peak (out, 0, buildEnd + 12000 - period / 2, period);
        EXPECT_NEAR (toDb (halfway / before), -30.0, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P (Curves, Release, ::testing::Values (0.0f, 0.6f, -0.6f, 1.0f, -1.0f));

//==============================================================================
TEST (SoundEngine, StealingTakesTheQuietestFadingVoiceAndNeverTheLead)
{
    auto s = sineSound();
    // Choice 4 is a long build, so no voice ends by itself within the 24 * 64 = 1536 samples
    // rendered here. Slots are then freed by the kill fade or by stealing alone.
    s.values[pid::lengthBars] = 4;
    SoundEngine engine;
    engine.prepare (48000.0);
    // A killed voice takes 8 ms, 384 samples, to fade. With a note every 64 samples the four slots
    // fill up and later notes have to steal.
    juce::AudioBuffer<float> block (2, 64);

    for (int n = 0; n < 24; ++n)
    {
        const int previousLead = engine.leadVoice;
        // Before the first note there is no sounding lead, and a lead still at position 0 would be
        // restarted in place. Only a voice that has rendered something is expected to go into its
        // kill fade.
        const bool previousSounded = engine.voices[previousLead].active && engine.voices[previousLead].position > 0;

        // The victim is worked out before noteOn, because that call changes the lead, the kill
        // states and the stolen slot. It stays -1 while a slot is free, and the victim check is
        // then skipped.
        int expectedVictim = -1;
        bool allActive = true;
        for (auto& v : engine.voices)
            allActive = allActive && v.active;

        if (allActive)
        {
            // The quietest fading voice other than the lead; the round robin's next slot on ties.
            expectedVictim = (previousLead + 1) & 3;
            // The strict comparison keeps the round robin's slot when gains are equal. The mask
            // wraps over four slots, so after lead 3 the search starts from slot 0.
            for (int j = 0; j < 4; ++j)
                if (j != previousLead && engine.voices[j].killGain < engine.voices[expectedVictim].killGain)
                    expectedVictim = j;
        }

        engine.noteOn (60 + n % 12, 1.0f, s);

        ASSERT_NE (engine.leadVoice, previousLead) << n;
        if (previousSounded)
        {
            EXPECT_TRUE (engine.voices[previousLead].active) << n;
            EXPECT_TRUE (engine.voices[previousLead].killing) << n;
        }
        if (expectedVictim >= 0)
        {
            EXPECT_EQ (engine.leadVoice, expectedVictim) << n;
        }

        EXPECT_FALSE (engine.voices[engine.leadVoice].killing);
        engine.render (block, 0, 64, s);
    }
}

TEST (SoundEngine, AStolenVoiceLeavesADecayingOffsetInsteadOfAJump)
{
    auto s = noiseSound();
    SoundEngine engine;
    engine.prepare (48000.0);
    juce::AudioBuffer<float> block (2, 64);

    // Four notes 64 samples apart fill the four slots: the earliest has faded for 192 of its 384
    // samples by the end and still sounds, so the next note has to steal.
    for (int n = 0; n < 4; ++n)
    {
        engine.noteOn (60, 1.0f, s);
        engine.render (block, 0, 64, s);
    }

    // The slot after the lead was filled first, has been fading longest and is the quietest. Its
    // last output is read now because the steal reuses the voice.
    const int victim = (engine.leadVoice + 1) & 3;
    const float lastLeft = engine.voices[victim].lastOut[0];
    ASSERT_TRUE (engine.voices[victim].active);
    ASSERT_NE (lastLeft, 0.0f);

    engine.noteOn (60, 1.0f, s);
    EXPECT_EQ (engine.leadVoice, victim);
    // Exact equality holds because no steal came before this one, so nothing else is left in the
    // offset. Carrying on from the victim's last sample is what prevents the step to the new
    // voice's start.
    EXPECT_EQ (engine.stealOffsetL, lastLeft);

    // 0.5 ms time constant: after 24 samples the offset is down to 1/e.
    engine.render (block, 0, 24, s);
    EXPECT_NEAR (engine.stealOffsetL / lastLeft, std::exp (-1.0f), 1.0e-3f);

    renderStream (engine, s, 2000);
    // About 84 time constants leave some 2e-37 of the start value in plain exponential decay,
    // which is not zero. The exact 0 asked for here means the remainder is cleared rather than
    // left to shrink.
    EXPECT_EQ (engine.stealOffsetL, 0.0f);
    EXPECT_EQ (engine.stealOffsetR, 0.0f);
}

TEST (SoundEngine, TwoNotesAtOnePositionRestartTheSameVoice)
{
    auto s = sineSound();
    SoundEngine engine;
    engine.prepare (48000.0);
    engine.noteOn (60, 1.0f, s);
    const int slot = engine.leadVoice;
    // Nothing is rendered between the two notes, so the first voice is still at position 0. It can
    // be replaced without a kill fade, and there is no earlier sound for the engine values to
    // blend from.
    engine.noteOn (67, 1.0f, s);

    EXPECT_EQ (engine.leadVoice, slot);
    EXPECT_EQ (engine.voices[slot].note, 67);
    EXPECT_FALSE (engine.voices[slot].killing);
    EXPECT_EQ (std::count_if (std::begin (engine.voices), std::end (engine.voices), [] (const Voice& v) { return v.active; }), 1);
    EXPECT_EQ (engine.crossfadeRemaining, 0);
}

//==============================================================================
struct CrossfadeCase
{
    double sampleRate;
    // 8 ms in blocks of 32 samples, rounded up: 48 kHz gives 384 / 32 = 12 exactly, 44.1 kHz gives
    // 352.8 / 32 = 11.03 and so 12, and 88.2 kHz gives 22.05 and so 23.
    int blocks;
};

class NoteCrossfade : public ::testing::TestWithParam<CrossfadeCase>
{
};

TEST_P (NoteCrossfade, BlendsTheEngineValuesOverEightMillisecondsOfBlocks)
{
    const auto c = GetParam();
    auto first = sineSound();
    first.values[pid::lengthBars] = 4;
    auto second = first;
    second.values[pid::output] = -20.0f;
    // The two changed values behave differently: output is continuous and glides over the whole
    // blend, while this one is a choice that switches once, halfway through.
    second.values[pid::fxPressPos] = 1.0f;

    SoundEngine engine;
    engine.prepare (c.sampleRate);
    EXPECT_EQ (engine.crossfadeBlocks, c.blocks);

    engine.noteOn (69, 1.0f, first);
    // Twenty full blocks make the first note count as sounded and put the second on a block
    // boundary, so the loop below can count blend steps and rendered blocks as the same thing.
    renderStream (engine, first, 32 * 20, 32);
    engine.noteOn (69, 1.0f, second);

    int outputLandedAt = -1, switchedAt = -1;
    juce::AudioBuffer<float> block (2, 32);

    // Counts from 1 so that b is the number of blocks rendered. The four extra blocks let a late
    // landing be reported as a wrong number instead of as -1.
    for (int b = 1; b <= c.blocks + 4; ++b)
    {
        engine.render (block, 0, 32, second);
        if (outputLandedAt < 0 && engine.values[pid::output] == -20.0f)
            outputLandedAt = b;
        if (switchedAt < 0 && engine.values[pid::fxPressPos] == 1.0f)
            switchedAt = b;
        if (b < c.blocks)
        {
            EXPECT_GT (engine.values[pid::output], -20.0f) << b;
        }
    }

    EXPECT_EQ (outputLandedAt, c.blocks);
    // Rounds the halfway point up for odd counts: 12 blocks switch at the 6th, 23 at the 12th.
    EXPECT_EQ (switchedAt, (c.blocks + 1) / 2);

    // Once the blend has landed, the new note sounds 20 dB down.
    const auto out = renderStream (engine, second, (int) c.sampleRate / 4);
    EXPECT_NEAR (toDb (rms (out, 0, 0, out.getNumSamples()) / 0.25), -20.0, 0.2);
}

INSTANTIATE_TEST_SUITE_P (SampleRates, NoteCrossfade,
                          ::testing::Values (CrossfadeCase { 44100.0, 12 }, CrossfadeCase { 48000.0, 12 },
                                             CrossfadeCase { 88200.0, 23 }, CrossfadeCase { 96000.0, 24 },
                                             CrossfadeCase { 192000.0, 48 }));

TEST (SoundEngine, ANoteAfterLongSilenceResetsTheTailsAndTakesItsValuesAtOnce)
{
    auto first = sineSound();
    first.values[pid::lengthBars] = 0;
    auto second = first;
    second.values[pid::output] = -20.0f;

    SoundEngine engine;
    engine.prepare (48000.0);
    engine.noteOn (69, 1.0f, first);
    renderStream (engine, first, 24000 + 1000 + 9600 + 480); // sound, then 200 ms of silence
    ASSERT_FALSE (engine.isSounding());

    engine.noteOn (69, 1.0f, second);
    EXPECT_EQ (engine.crossfadeRemaining, 0);
    juce::AudioBuffer<float> block (2, 32);
    engine.render (block, 0, 32, second);
    EXPECT_EQ (engine.values[pid::output], -20.0f);
    EXPECT_FLOAT_EQ (engine.outputGain.value, 0.1f);
    // No ramp is left running, so the gain was set directly. The value alone could also match at
    // the end of a very short glide.
    EXPECT_EQ (engine.outputGain.stepsLeft, 0);
}

TEST (SoundEngine, AfterTheSoundTheEngineValuesHoldTheLanesAtTheirEnd)
{
    auto s = sineSound();
    s.values[pid::lengthBars] = 0;
    // The lane moves output from 0.5 to 1.0 of its range over the sound. After 12000 of the 24000
    // build samples it stands at 0.75, which is -24 + 0.75 * 36 = 3 dB.
    s.lanes = straightLanes ({ { pid::output, 0.5f, 1.0f } });

    SoundEngine engine;
    engine.prepare (48000.0);
    engine.noteOn (69, 1.0f, s);
    renderStream (engine, s, 12000);
    const float halfway = engine.values[pid::output];
    renderStream (engine, s, 48000);

    ASSERT_FALSE (engine.isSounding());
    EXPECT_NEAR (halfway, 3.0f, 0.2f); // -24..12 dB: 0.75 of the range
    // The value stays at the lane's end after the voice has stopped. Falling back to the knob here
    // would change the output gain under effect tails that are still ringing.
    EXPECT_EQ (engine.values[pid::output], 12.0f);
}

TEST (SoundEngine, EffectParametersFollowTheirKnobsTheTempoAndTheTimeMidSound)
{
    // While only the voice's lanes move, the effect parameters are kept from block to block; a knob or
    // tempo change must still reach them at the next block, and what the time decides moves on anyway.
    auto s = sineSound();
    s.values[pid::fxEchoOn] = 1.0f;
    s.values[pid::fxEchoSync] = 1.0f;
    s.values[pid::fxEchoDivision] = 3.0f; // 1/4
    s.values[pid::fxMotionShape] = 3.0f;  // "Rise" follows the position in the sound
    // A moving volume lane keeps the voice busy without touching an effect parameter, which is the
    // situation in which those parameters are carried over from block to block.
    s.lanes = straightLanes ({ { pid::volume, 0.2f, 1.0f } });

    SoundEngine engine;
    engine.prepare (48000.0);
    engine.noteOn (60, 1.0f, s);
    renderStream (engine, s, 4800);
    EXPECT_FLOAT_EQ (engine.echoParams.delayMs(), 500.0f);

    const double rise = engine.motionParams.riseProgress;
    renderStream (engine, s, 4800);
    // No knob or tempo changed between the two readings, so the increase can come from the
    // position in the sound alone.
    EXPECT_GT (engine.motionParams.riseProgress, rise);

    s.bpm = 60.0;
    // One control block is enough for a new tempo: a quarter note goes from 500 ms at 120 BPM to
    // 1000 ms at 60 BPM.
    renderStream (engine, s, controlBlockSize);
    EXPECT_FLOAT_EQ (engine.echoParams.delayMs(), 1000.0f);

    s.values[pid::fxEchoSync] = 0.0f;
    s.values[pid::fxSculptOn] = 1.0f;
    renderStream (engine, s, controlBlockSize);
    EXPECT_TRUE (engine.fxParams.sculptOn);
    EXPECT_EQ (engine.fxParams.bpm, 60.0);

    // A continuous knob glides in over the voice's de-click time.
    s.values[pid::fxEchoTime] = 123.0f;
    renderStream (engine, s, 4800);
    EXPECT_NEAR (engine.echoParams.delayMs(), 123.0f, 0.5f);
}

struct EchoTimeCase
{
    bool sync;
    float timeMs;
    int division;
    double bpm;
    // Free times are held between 1 and 4000 ms. Synced times take the note value at the tempo
    // first and are then held: a whole note at 20 BPM is 12000 ms and becomes 4000.
    float expectedMs;
};

class EchoDelayTime : public ::testing::TestWithParam<EchoTimeCase>
{
};

TEST_P (EchoDelayTime, IsSyncedOrFreeAndHeldWithinOneToFourThousandMs)
{
    const auto c = GetParam();
    EchoParams p;
    p.sync = c.sync;
    p.timeMs = c.timeMs;
    p.division = c.division;
    p.bpm = c.bpm;
    EXPECT_NEAR (p.delayMs(), c.expectedMs, c.expectedMs * 1.0e-6f);
}

// The NaN case has to give the lower limit. NaN fails ordinary comparisons, so a clamp written in
// the wrong order would pass it on as a delay time. Tempo has its own floor: 5 BPM counts as 20,
// giving a 3000 ms quarter note.
INSTANTIATE_TEST_SUITE_P (Times, EchoDelayTime,
                          ::testing::Values (EchoTimeCase { false, 250.0f, 0, 120.0, 250.0f },
                                             EchoTimeCase { false, 0.0f, 0, 120.0, 1.0f },
                                             EchoTimeCase { false, 9000.0f, 0, 120.0, 4000.0f },
                                             EchoTimeCase { false, std::numeric_limits<float>::quiet_NaN(), 0, 120.0, 1.0f },
                                             EchoTimeCase { true, 0.0f, 3, 120.0, 500.0f },     // 1/4
                                             EchoTimeCase { true, 0.0f, 2, 120.0, 750.0f },     // 1/4 dotted
                                             EchoTimeCase { true, 0.0f, 13, 120.0, 31.25f },    // 1/64
                                             EchoTimeCase { true, 0.0f, 40, 120.0, 31.25f },    // past the end: 1/64
                                             EchoTimeCase { true, 0.0f, 0, 20.0, 4000.0f },     // 1/1 at 20 BPM: 12 s, held
                                             EchoTimeCase { true, 0.0f, 3, 5.0, 3000.0f }));    // tempo floor 20

TEST (SoundEngine, SpacePreDelayIsANoteValueAtTheBlockTempo)
{
    FxParams p;
    p.bpm = 120.0;
    p.spacePreDelay = 9; // 1/8
    EXPECT_DOUBLE_EQ (p.spacePreDelayMs(), 250.0);
    p.spacePreDelay = 3; // 1/64
    EXPECT_DOUBLE_EQ (p.spacePreDelayMs(), 31.25);
    p.spacePreDelay = 0;
    EXPECT_DOUBLE_EQ (p.spacePreDelayMs(), 0.0);
    // An eighth at the 20 BPM floor is 3000 / 2 = 1500 ms, so a choice past the end of the list
    // gives the same length as choice 9 and does not turn the pre-delay off.
    p.spacePreDelay = 99;
    p.bpm = 10.0; // below the 20 BPM floor
    EXPECT_DOUBLE_EQ (p.spacePreDelayMs(), 1500.0);
}

struct TailCase
{
    bool echoOn;
    float echoMs;
    bool spaceOn;
    float preDelayChoice;
    int silenceMs;
    bool expectReset;
};

class TailReset : public ::testing::TestWithParam<TailCase>
{
};

TEST_P (TailReset, WaitsForTheEchoAndReverbTailsToDieAway)
{
    const auto c = GetParam();
    auto s = sineSound();
    s.values[pid::lengthBars] = 0;
    s.values[pid::fxEchoOn] = c.echoOn ? 1.0f : 0.0f;
    s.values[pid::fxEchoTime] = c.echoMs;
    s.values[pid::fxSpaceOn] = c.spaceOn ? 1.0f : 0.0f;
    s.values[pid::fxSpacePreDelay] = c.preDelayChoice;

    SoundEngine engine;
    engine.prepare (48000.0);
    engine.noteOn (69, 1.0f, s);
    juce::AudioBuffer<float> block (2, 32);
    // Runs to the end of the voice without having to know its length. It overshoots by less than
    // one block of 32 samples, under 1 ms, which is small against the 15 ms margins of the cases.
    while (engine.isSounding())
        engine.render (block, 0, 32, s);
    renderStream (engine, s, c.silenceMs * 48, 32);

    engine.noteOn (69, 1.0f, s);

    // Tails that were reset start the note without a crossfade of the engine values.
    EXPECT_EQ (engine.crossfadeRemaining == 0, c.expectReset);
}

// Cases come in pairs around each limit. Without tails the reset falls between 185 and 215 ms of
// silence; a 500 ms echo moves it to between 700 and 730, and a 250 ms pre-delay to between 215
// and 315. Reverb without pre-delay does not lengthen the wait.
INSTANTIATE_TEST_SUITE_P (Silences, TailReset,
                          ::testing::Values (TailCase { false, 0, false, 0, 185, false },
                                             TailCase { false, 0, false, 0, 215, true },
                                             TailCase { true, 500, false, 0, 700, false },
                                             TailCase { true, 500, false, 0, 730, true },
                                             TailCase { false, 0, true, 0, 215, true },
                                             TailCase { false, 0, true, 9, 215, false }, // pre-delay 1/8: 250 ms
                                             TailCase { false, 0, true, 9, 315, true }));

//==============================================================================
TEST (SoundEngine, ReverseNotePlaysTheClipUnprocessedThenFadesItForANormalNote)
{
    auto s = sineSound();
    s.values[pid::output] = -12.0f; // the clip is a finished render: no output gain
    s.values[pid::reverse] = 1.0f;
    s.reverseClip = constantClip (1000, 0.5f, -0.25f);

    SoundEngine engine;
    engine.prepare (48000.0);
    engine.noteOn (60, 0.8f, s);
    EXPECT_TRUE (engine.isSounding());
    EXPECT_DOUBLE_EQ (engine.playLengthSeconds(), 1000.0 / 48000.0);

    // The 0.4 and -0.2 expected below are the clip levels times the velocity of 0.8. The output
    // knob at -12 dB would bring 0.4 down to about 0.1 if it were applied. Blocks of 100 samples
    // also keep host and control blocks out of step.
    const auto out = renderStream (engine, s, 1200, 100);
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_FLOAT_EQ (out.getSample (0, latency + i), 0.4f) << i;
        ASSERT_FLOAT_EQ (out.getSample (1, latency + i), -0.2f) << i;
    }
    EXPECT_EQ (out.getSample (0, latency + 1000), 0.0f);
    EXPECT_FALSE (engine.isSounding());

    // A clip cut short by a normal note fades out linearly over 8 ms.
    auto normal = s;
    normal.values[pid::reverse] = 0.0f;
    // With its oscillator off the normal note adds nothing, so what remains in the output is the
    // clip's own fade.
    normal.values[pid::oscAOn] = 0.0f;
    s.reverseClip = constantClip (48000, 0.5f, 0.5f);
    engine.noteOn (60, 1.0f, s);
    renderStream (engine, s, 512, 64);
    engine.noteOn (60, 1.0f, normal);
    EXPECT_TRUE (engine.isSounding());
    const auto faded = renderStream (engine, normal, 1000, 64);
    const int fadeSamples = 384;
    // Halfway through the 384 samples the clip's 0.5 has fallen to 0.25. One fade step is 0.5 /
    // 384 = 0.0013, so the tolerance allows a few samples of offset but not a fade of another
    // length.
    EXPECT_NEAR (faded.getSample (0, latency + fadeSamples / 2), 0.25f, 0.01f);
    EXPECT_EQ (faded.getSample (0, latency + fadeSamples + 1), 0.0f);
}

TEST (SoundEngine, ReverseNoteWithoutAUsableClipIsSilentAndFadesTheVoices)
{
    auto s = noiseSound();
    SoundEngine engine;
    engine.prepare (48000.0);
    engine.noteOn (60, 1.0f, s);
    renderStream (engine, s, 4800);

    auto reverse = s;
    reverse.values[pid::reverse] = 1.0f;
    reverse.reverseClip = constantClip (1000, 0.5f, 0.5f, 44100.0); // another rate

    engine.noteOn (60, 1.0f, reverse);
    // Voices in their kill fade do not count as sounding, so this is already false although the
    // old note remains audible for another 8 ms.
    EXPECT_FALSE (engine.isSounding());
    const auto out = renderStream (engine, reverse, 2000);
    EXPECT_NEAR (lastNonZero (out, 0), latency + 384 - 2, 1);
}

TEST (SoundEngine, FadeOutFallsLinearlyInFifteenMillisecondsThenStops)
{
    auto s = sineSound();
    s.values[pid::reverse] = 1.0f;
    s.reverseClip = constantClip (48000, 0.5f, 0.5f);

    SoundEngine engine;
    engine.prepare (48000.0);
    engine.noteOn (60, 1.0f, s);
    renderStream (engine, s, 256, 64); // the ring is now full of clip samples

    engine.requestFadeOut();
    const auto out = renderStream (engine, s, 2000, 64);
    // 15 ms at 48 kHz. The expected gain uses (i + 1) / fade, so the first faded sample is already
    // one step down and the last one is exactly 0.
    const int fade = 720;

    // The 32 samples in flight were processed before the request.
    for (int i = 0; i < latency; ++i)
        ASSERT_FLOAT_EQ (out.getSample (0, i), 0.5f);
    for (int i = 0; i < fade; ++i)
        ASSERT_NEAR (out.getSample (0, latency + i), 0.5f * (1.0f - (float) (i + 1) / fade), 1.0e-4f) << i;
    for (int i = latency + fade; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;

    EXPECT_FALSE (engine.isSounding());
    EXPECT_FALSE (engine.fadeOutRequested);

    // A note while a fade runs stops everything first and starts cleanly.
    engine.noteOn (60, 1.0f, s);
    renderStream (engine, s, 128, 64);
    engine.requestFadeOut();
    // Leaves the fade 64 of 720 samples in, at a gain of about 0.91. If the next note inherited
    // that gain, the restarted clip would read about 0.46 instead of 0.5.
    renderStream (engine, s, 64, 64);
    engine.noteOn (60, 1.0f, s);
    EXPECT_FALSE (engine.fadeOutRequested);
    EXPECT_EQ (engine.fadeGain, 1.0f);
    const auto restarted = renderStream (engine, s, 256, 64);
    EXPECT_FLOAT_EQ (restarted.getSample (0, latency + 100), 0.5f);
}

TEST (SoundEngine, ANonFiniteBlockIsSilencedStopsEverythingAndTheNextNoteSounds)
{
    auto s = noiseSound();
    s.values[pid::reverse] = 1.0f;
    auto clip = constantClip (4000, 0.5f, 0.5f);
    // Sample 200 lies inside control block 6, which starts at 6 * 32 = 192. The whole block is
    // dropped, so the last good clip sample is 191.
    clip->buffer.setSample (0, 200, std::numeric_limits<float>::quiet_NaN());
    s.reverseClip = clip;

    SoundEngine engine;
    engine.prepare (48000.0);
    engine.noteOn (60, 1.0f, s);
    const auto out = renderStream (engine, s, 1000);

    // The block holding sample 200 (192..223) leaves as silence and nothing follows it.
    EXPECT_EQ (lastNonZero (out, 0), latency + 191);
    EXPECT_FALSE (engine.isSounding());
    EXPECT_EQ (engine.currentClip, nullptr);

    auto normal = s;
    normal.values[pid::reverse] = 0.0f;
    engine.noteOn (60, 1.0f, normal);
    const auto after = renderStream (engine, normal, 4800);
    EXPECT_EQ (firstNonZero (after, 0), latency);
    // Shows that the bad value did not stay behind in the engine: a NaN kept in a filter or delay
    // would spoil later blocks too, and this note would be silenced again.
    EXPECT_GT (rms (after, 0, 2400, 2400), 0.05);
}

//==============================================================================
TEST (SoundEngine, TwoRendersOfOneSoundAreIdentical)
{
    auto s = defaultSound();
    s.values[pid::lengthBars] = 1;
    s.values[pid::release] = 200;

    SoundEngine a, b;
    a.prepare (48000.0);
    b.prepare (48000.0);
    a.noteOn (60, 0.9f, s);
    b.noteOn (60, 0.9f, s);
    // Three block sizes, 512, 160 and 333, cover both multiples of the control block and one that
    // is not. Random sources must start from the same state after prepare and after reset for the
    // samples to match exactly.
    const auto first = renderStream (a, s, 60000, 512);
    const auto second = renderStream (b, s, 60000, 160);

    // The same engine again after a reset.
    a.reset();
    a.noteOn (60, 0.9f, s);
    const auto third = renderStream (a, s, 60000, 333);

    // Guards the comparison below, since two silent buffers would also be equal.
    ASSERT_GT (rms (first, 0, 0, 48000), 0.05);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 60000; ++i)
        {
            ASSERT_EQ (first.getSample (c, i), second.getSample (c, i)) << i;
            ASSERT_EQ (first.getSample (c, i), third.getSample (c, i)) << i;
        }
}

TEST (SoundEngine, SyncedTremoloFallsBackToOneHundredTwentyBpmOnABrokenTempo)
{
    auto s = sineSound();
    s.values[pid::tremDepth] = 100;
    s.values[pid::tremSync] = 1;
    s.values[pid::tremDiv] = 2; // 1/4: 2 Hz at 120 BPM

    const auto renderAt = [&] (double bpm)
    {
        // Works on a copy and a fresh engine per tempo, so no tremolo phase or earlier tempo
        // carries over from one render to the next.
        auto t = s;
        t.bpm = bpm;
        SoundEngine engine;
        engine.prepare (48000.0);
        engine.noteOn (69, 1.0f, t);
        return renderStream (engine, t, 48000);
    };

    const auto reference = renderAt (120.0);

    // The tremolo really moves: 2 Hz, so the quietest quarter cycle sits at 0.25 s, loudest at 0.5 s.
    EXPECT_LT (peak (reference, 0, 12000 - 200, 400), 0.05f);
    // A sine with an RMS of 0.25 peaks at 0.354, so 0.3 asks for nearly full level at the top of
    // the tremolo.
    EXPECT_GT (peak (reference, 0, 24000 - 200, 400), 0.3f);

    for (double broken : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        const auto out = renderAt (broken);
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (0, i), reference.getSample (0, i)) << i;
    }
}

//==============================================================================
TEST (SoundEngine, RenderHoldsTheStretchInsideTheBuffer)
{
    auto s = noiseSound();
    SoundEngine engine;
    engine.prepare (48000.0);
    engine.noteOn (60, 1.0f, s);
    juce::AudioBuffer<float> buffer (2, 64);

    // The request runs past the end of the buffer: from 60, only 4 of the 100 samples fit. The
    // next call starts 5 samples before the buffer and keeps the 5 that lie inside, making 9.
    engine.render (buffer, 60, 100, s);
    EXPECT_EQ (engine.samplePos, 4);
    engine.render (buffer, -5, 10, s);
    EXPECT_EQ (engine.samplePos, 9);
    engine.render (buffer, 100, 10, s);
    engine.render (buffer, 0, -3, s);
    // Adding start and length here overflows an int, so the end of the stretch has to be limited
    // without forming that sum.
    engine.render (buffer, std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), s);
    EXPECT_EQ (engine.samplePos, 9);
}

TEST (SoundEngine, AMonoBufferIsClearedAndTheEngineStandsStill)
{
    auto s = noiseSound();
    SoundEngine engine;
    engine.prepare (48000.0);
    engine.noteOn (60, 1.0f, s);
    juce::AudioBuffer<float> mono (1, 256);
    // Filled with ones first, so that a buffer left untouched cannot pass for a cleared one.
    for (int i = 0; i < 256; ++i)
        mono.setSample (0, i, 1.0f);

    engine.render (mono, 0, 256, s);

    EXPECT_EQ (mono.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_EQ (engine.samplePos, 0);
    EXPECT_EQ (engine.voices[engine.leadVoice].position, 0);
}

TEST (SoundEngine, OutputGuardFollowsTheSettingsSwitchAndMode)
{
    auto s = defaultSound();
    SoundEngine engine;
    engine.prepare (48000.0);
    juce::AudioBuffer<float> buffer (2, 4);

    const auto guard = [&] (float on, float mode)
    {
        // Refilled for each call because the guard works in place; otherwise the second call would
        // see samples the first had already changed.
        for (int c = 0; c < 2; ++c)
        {
            buffer.setSample (c, 0, 2.0f);
            buffer.setSample (c, 1, 0.5f);
            buffer.setSample (c, 2, std::numeric_limits<float>::infinity());
            buffer.setSample (c, 3, -1.5f);
        }
        s.values[pid::outClipOn] = on;
        s.values[pid::outClipMode] = mode;
        engine.applyOutputGuard (buffer, 4, s);
    };

    guard (0.0f, 0.0f);
    EXPECT_EQ (buffer.getSample (0, 0), 2.0f);
    // Infinity is replaced by 0 even with the switch off, while the finite 2.0 above passes
    // unchanged. The switch controls limiting, not the removal of non-finite samples.
    EXPECT_EQ (buffer.getSample (0, 2), 0.0f);

    guard (1.0f, 0.0f);
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
    EXPECT_EQ (buffer.getSample (0, 1), 0.5f);
    EXPECT_EQ (buffer.getSample (1, 3), -1.0f);

    guard (1.0f, 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 1.0f);
    // The 2.0 before it pulls the gain to about 0.5, and one sample of recovery hardly raises it,
    // so 0.5 leaves as roughly 0.25. A plain clipper would have left it at 0.5.
    EXPECT_LT (buffer.getSample (0, 1), 0.26f); // still held down by the limiter's 60 ms recovery
    EXPECT_LT (engine.limiterGain, 1.0f);
}

TEST (SoundEngine, SilenceCountersCountQuietSamplesAndTreatNonFiniteAsLoud)
{
    juce::AudioBuffer<float> block (2, 32);
    const float threshold = 3.1622774e-5f;
    const auto counted = [&] (std::int64_t start, float sample)
    {
        block.clear();
        // A single sample, in the second channel and in the middle of the block, so a check of
        // just the first channel or the block's edges would miss it.
        block.setSample (1, 17, sample);
        std::int64_t counter = start;
        updateSilenceCounter (counter, block, threshold);
        return counter;
    };

    EXPECT_EQ (counted (100, 3.0e-5f), 132);
    // One loud sample sets the counter to 0 for the whole block, even though 14 quiet samples
    // follow it. A quiet block adds its full length, as in 100 + 32 = 132 above.
    EXPECT_EQ (counted (100, -3.2e-5f), 0);
    EXPECT_EQ (counted (100, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ (counted (100, -std::numeric_limits<float>::infinity()), 0);
    // Stops at the limit instead of adding all 32 samples, so a long silence cannot overflow the
    // counter.
    EXPECT_EQ (counted (SoundEngine::silenceSaturation - 5, 0.0f), SoundEngine::silenceSaturation);

    juce::AudioBuffer<float> cleared (2, 32);
    // A JUCE buffer remembers that it was cleared until something is written to it. The helper
    // above writes a sample even when it is zero, so this is the one case with that mark still
    // set.
    cleared.clear();
    std::int64_t counter = 0;
    updateSilenceCounter (counter, cleared, threshold);
    EXPECT_EQ (counter, 32);
}

TEST (SoundEngine, ExtremeAndRandomSettingsGiveFiniteBoundedOutput)
{
    const auto& spec = ParamSpecTable::get();
    // The fixed seed makes a failing run repeatable. One engine serves all runs, so state left by
    // one extreme setting is carried into the next.
    juce::Random random (20261221);
    SoundEngine engine;
    engine.prepare (44100.0);

    for (int run = 0; run < 12; ++run)
    {
        auto s = defaultSound();

        // Runs 0 and 1 put every knob at its minimum and its maximum; the rest pick per knob.
        for (int i = 0; i < numParams; ++i)
        {
            const auto& range = spec.ranges[(size_t) i];
            // From run 2 on, each knob lands on its minimum, its maximum or a random point with
            // equal chance, which mixes limits of different knobs that the first two runs do not
            // combine.
            const int pick = run < 2 ? run : random.nextInt (3);
            float v = pick == 0 ? range.start : (pick == 1 ? range.end : range.convertFrom0to1 (random.nextFloat()));
            if (spec.isDiscrete[(size_t) i])
                v = std::round (v);
            s.values[(size_t) i] = v;
        }

        // Set after the loop, which would otherwise overwrite them. 150 ms of build, 50 ms of
        // release and the 10 ms end fade fit into the 250 ms rendered per run, and reverse stays
        // off because no clip is given.
        s.values[pid::lengthMode] = 1;
        s.values[pid::lengthMs] = 150;
        s.values[pid::release] = 50;
        s.values[pid::reverse] = 0;
        s.bpm = random.nextBool() ? 20.0 : 999.0;

        engine.noteOn (40 + run * 5, random.nextFloat(), s);
        const auto out = renderStream (engine, s, 44100 / 4, 128);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i)) && std::abs (out.getSample (c, i)) < 100.0f)
                    << "run " << run << " sample " << i << " value " << out.getSample (c, i);
    }

    // Knob values that are not numbers sound as their defaults.
    auto broken = defaultSound();
    std::fill (broken.values.begin(), broken.values.end(), std::numeric_limits<float>::quiet_NaN());
    engine.reset();
    engine.noteOn (60, 1.0f, broken);
    const auto out = renderStream (engine, broken, 44100 / 2, 128);
    EXPECT_TRUE (std::isfinite (out.getMagnitude (0, out.getNumSamples())));
    EXPECT_GT (rms (out, 0, 4410, 17640), 0.05);
}

//==============================================================================
TEST (SoundEngineRealTime, RenderingNotesStealsAndFadesAllocatesNothing)
{
    {
        // The counter itself counts on this thread (explicit calls, which the compiler may not elide).
        AllocationCounter counter;
        void* p = ::operator new (16);
        ::operator delete (p);
        // Both counts are copied before the checks run, since the test framework may allocate
        // memory itself and would change them.
        const auto allocations = counter.allocations();
        const auto deallocations = counter.deallocations();
        EXPECT_EQ (allocations, 1);
        EXPECT_EQ (deallocations, 1);
    }

    auto s = defaultSound();
    s.values[pid::lengthBars] = 0;
    s.values[pid::noiseMode] = 1;
    s.values[pid::oscBOn] = 1;
    s.values[pid::fmAmount] = 30;
    auto reverse = s;
    reverse.values[pid::reverse] = 1.0f;
    // The clip is made before counting starts, and this sound keeps it alive past the last
    // reading, so neither its creation nor its destruction falls into the counted stretch.
    reverse.reverseClip = constantClip (2000, 0.1f, 0.1f);

    SoundEngine engine;
    engine.prepare (48000.0);
    juce::AudioBuffer<float> buffer (2, 512);

    AllocationCounter counter;
    bool stole = false;

    // Notes closer than the kill fade: all four slots fill and later notes steal.
    for (int n = 0; n < 7; ++n)
    {
        engine.noteOn (48 + n, 1.0f, s);
        // Read right after noteOn, because the offset decays during rendering. It confirms that
        // the stealing path really ran; without it the zero counts would say nothing about steals.
        stole = stole || engine.stealOffsetL != 0.0f;
        engine.render (buffer, 0, 40, s);
    }

    engine.noteOn (60, 1.0f, reverse);
    engine.render (buffer, 0, 512, reverse);
    engine.noteOn (60, 1.0f, s);
    engine.render (buffer, 0, 512, s);
    engine.requestFadeOut();
    // The fade-out takes 720 samples, so it needs this block and the next one to finish. The note
    // after them then starts from a stopped engine.
    engine.render (buffer, 0, 512, s);
    engine.render (buffer, 0, 512, s);
    engine.noteOn (64, 0.5f, s);

    for (int i = 0; i < 200; ++i)
    {
        engine.render (buffer, 0, 512, s);
        // Covers the output guard as well, since it is a separate call and not part of render.
        engine.applyOutputGuard (buffer, 512, s);
    }

    const auto allocations = counter.allocations();
    const auto deallocations = counter.deallocations();
    EXPECT_TRUE (stole);
    EXPECT_EQ (allocations, 0);
    // Frees are counted too, because giving memory back on the audio thread can block it just as
    // taking memory can.
    EXPECT_EQ (deallocations, 0);
}
} // namespace
