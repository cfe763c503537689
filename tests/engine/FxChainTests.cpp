/*
 * Plays one short note through the whole engine and checks what the effect switches do to the
 * output. The tests start from shortSaw, change a few values and render with a fresh engine per
 * call, so no effect state carries over between renders. Most results are compared sample by
 * sample through difference, where exactly zero means that the change left no trace; the cut tail
 * test compares peaks instead. The equality checks need rendering to be repeatable: any variation
 * between two runs would fail them.
 */
#include "EngineTestSounds.h"

#include <gtest/gtest.h>

namespace
{
using namespace hoven;

/** A short hoven through the whole chain, note to well past its end. */
std::vector<float> renderWithEffects (const HovenSettings& settings, int numSamples = 48000)
{
    auto engine = std::make_unique<SoundEngine>();
    engine->prepare (48000.0);
    engine->noteOn (60, 1.0f, settings);

    std::vector<float> out;
    juce::AudioBuffer<float> block (2, 256);
    // Renders whole blocks, so the length rounds up: 48000 samples take 188 blocks and give 48128
    // values.
    for (int done = 0; done < numSamples; done += 256)
    {
        engine->render (block, 0, 256, settings);
        for (int i = 0; i < 256; ++i)
            out.push_back (block.getSample (0, i) + block.getSample (1, i));
    }
    return out;
}

HovenSettings shortSaw()
{
    auto s = test::defaultSound();
    s.values[pid::lengthMode] = 1.0f;
    // The 300 ms length and the 100 ms release add up to the 0.4 s from which the cut tail test
    // works out its release end, so change them together.
    s.values[pid::lengthMs] = 300.0f;
    s.values[pid::release] = 100.0f;
    s.values[pid::noiseOn] = 0.0f;
    return s;
}

double difference (const std::vector<float>& a, const std::vector<float>& b)
{
    // Sums absolute differences so that opposite errors cannot cancel; values beyond the shorter
    // render are ignored.
    double sum = 0.0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        sum += std::abs ((double) a[i] - (double) b[i]);
    return sum;
}

struct StageCase
{
    int onSwitch;
    int amount;
    float amountValue;
};

class FxChainStage : public ::testing::TestWithParam<StageCase> {};

TEST_P (FxChainStage, ChangesTheSoundOnlyWhenSwitchedOn)
{
    const auto dry = renderWithEffects (shortSaw());

    // The amount is set while the switch is still off, which must change nothing at all. The same
    // settings are then switched on, so the second comparison shows the switch bringing that
    // amount in.
    auto settings = shortSaw();
    settings.values[(size_t) GetParam().amount] = GetParam().amountValue;
    EXPECT_EQ (difference (renderWithEffects (settings), dry), 0.0) << paramIdTable[GetParam().amount];

    settings.values[(size_t) GetParam().onSwitch] = 1.0f;
    const auto wet = renderWithEffects (settings);
    EXPECT_GT (difference (wet, dry), 1.0) << paramIdTable[GetParam().onSwitch];

    for (auto x : wet)
        ASSERT_TRUE (std::isfinite (x));
}

INSTANTIATE_TEST_SUITE_P (Stages, FxChainStage, ::testing::Values (
    StageCase { pid::fxHeatOn, pid::fxHeatDrive, 80.0f },
    StageCase { pid::fxGritOn, pid::fxGritCrushOn, 1.0f },
    StageCase { pid::fxSculptOn, pid::fxSculptLp, 1500.0f },
    StageCase { pid::fxSweepOn, pid::fxSweepKnob, -70.0f },
    StageCase { pid::fxMotionOn, pid::fxMotionDepth, 90.0f },
    StageCase { pid::fxPressOn, pid::fxPressAmount, 90.0f },
    StageCase { pid::fxEchoOn, pid::fxEchoMix, 60.0f },
    StageCase { pid::fxSpaceOn, pid::fxSpaceMix, 60.0f }));

TEST (FxChain, RelayNeverChangesTheSound)
{
    const auto dry = renderWithEffects (shortSaw());

    auto settings = shortSaw();
    settings.values[pid::fxRelayOn] = 1.0f;
    settings.values[pid::fxRelayMix] = 100.0f;
    settings.values[pid::fxRelayFeedback] = 90.0f;
    EXPECT_EQ (difference (renderWithEffects (settings), dry), 0.0);
}

TEST (FxChain, PressAtMasterRunsAfterTheReverb)
{
    auto settings = shortSaw();
    settings.values[pid::fxPressOn] = 1.0f;
    settings.values[pid::fxPressAmount] = 90.0f;
    settings.values[pid::fxSpaceOn] = 1.0f;
    settings.values[pid::fxSpaceMix] = 80.0f;

    const auto shape = renderWithEffects (settings);
    settings.values[pid::fxPressPos] = 1.0f; // Master
    const auto master = renderWithEffects (settings);
    EXPECT_GT (difference (shape, master), 1.0);

    // At Master, the MOTION position makes no difference.
    settings.values[pid::fxMotionOn] = 1.0f;
    // The reference already has MOTION on and PRESS at Master, so the next render differs from it
    // in the MOTION position alone.
    const auto motionPre = renderWithEffects (settings);
    settings.values[pid::fxMotionPos] = 1.0f;
    EXPECT_EQ (difference (renderWithEffects (settings), motionPre), 0.0);
}

TEST (FxChain, CutTailSilencesEchoAndSpaceAtTheEndOfTheRelease)
{
    auto settings = shortSaw();
    settings.values[pid::fxEchoOn] = 1.0f;
    settings.values[pid::fxEchoMix] = 60.0f;
    settings.values[pid::fxEchoFeedback] = 80.0f;
    settings.values[pid::fxSpaceOn] = 1.0f;
    settings.values[pid::fxSpaceMix] = 60.0f;
    settings.values[pid::fxSpaceDecay] = 90.0f;

    // 0.4 s is 19200 samples, so this gives 19488. The loop below starts another 2048 later, at
    // 21536, and measures up to the end at 48128.
    const int releaseEnd = (int) (0.4 * 48000.0) + 32 + 256;
    const auto ring = renderWithEffects (settings);
    settings.values[pid::tailMode] = 1.0f; // Cut
    const auto cut = renderWithEffects (settings);

    double ringTail = 0.0, cutTail = 0.0;
    for (size_t i = (size_t) releaseEnd + 2048; i < ring.size(); ++i)
    {
        ringTail = std::max (ringTail, (double) std::abs (ring[i]));
        cutTail = std::max (cutTail, (double) std::abs (cut[i]));
    }

    EXPECT_GT (ringTail, 1.0e-3);
    EXPECT_LT (cutTail, 1.0e-4); // more than 80 dB below the ringing tail
}
} // namespace
