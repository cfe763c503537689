/*
 * Calls hoven::applyOutputGuard in place on JUCE buffers filled with known samples, then reads
 * back the samples and, where it matters, the gain variable passed by the caller. That gain is the
 * limiter's state between calls, so each test sets it before the call. Guard off, clip and limit
 * are covered in turn, followed by mono, oversized counts and empty buffers. Values that must pass
 * through or become a constant are compared exactly; values the limiter has scaled get a
 * tolerance.
 */
#include "engine/OutputGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using hoven::OutputGuardMode;

constexpr double sampleRate = 48000.0;
// Factor by which the gain's distance from 1 shrinks per sample: exp(-1/2880), so 2880 samples
// leave 1/e of it.
const float release60ms = (float) std::exp (-1.0 / (sampleRate * 0.06));

// The buffer is sized from the left list, so both lists must have the same length.
juce::AudioBuffer<float> stereo (std::initializer_list<float> left, std::initializer_list<float> right)
{
    juce::AudioBuffer<float> buffer (2, (int) left.size());
    int i = 0;
    for (float v : left)
        buffer.setSample (0, i++, v);
    i = 0;
    for (float v : right)
        buffer.setSample (1, i++, v);
    return buffer;
}

TEST (OutputGuard, OffPassesOverRangeButZeroesNonFiniteAndResetsTheLimiter)
{
    const float inf = std::numeric_limits<float>::infinity();
    auto buffer = stereo ({ 1.5f, std::nanf (""), -inf }, { inf, -3.0f, 0.25f });
    // Starts below 1 so that a reset can be told from a gain left alone.
    float gain = 0.3f;

    // Limit mode is passed with the guard off, which shows that the off flag wins over the mode.
    hoven::applyOutputGuard (buffer, 3, false, OutputGuardMode::limit, gain, release60ms);

    EXPECT_EQ (buffer.getSample (0, 0), 1.5f);
    EXPECT_EQ (buffer.getSample (0, 1), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 2), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 0), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 1), -3.0f);
    EXPECT_EQ (buffer.getSample (1, 2), 0.25f);
    EXPECT_EQ (gain, 1.0f);
}

TEST (OutputGuard, ClipHoldsFullScaleAndLeavesTheLimiterAlone)
{
    auto buffer = stereo ({ 1.5f, -2.0f, 0.5f }, { std::nanf (""), 0.99f, -1.0f });
    // If clip mode applied this gain, the 0.5 sample would come out as 0.35; if it reset it, the
    // last check would fail.
    float gain = 0.7f;

    hoven::applyOutputGuard (buffer, 3, true, OutputGuardMode::clip, gain, release60ms);

    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
    EXPECT_EQ (buffer.getSample (0, 1), -1.0f);
    EXPECT_EQ (buffer.getSample (0, 2), 0.5f);
    EXPECT_EQ (buffer.getSample (1, 0), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 1), 0.99f);
    EXPECT_EQ (buffer.getSample (1, 2), -1.0f);
    EXPECT_EQ (gain, 0.7f);
}

TEST (OutputGuard, LimitReducesAtOnceLinkedAcrossChannelsThenRecoversWithSixtyMilliseconds)
{
    const int n = 4800;
    juce::AudioBuffer<float> buffer (2, n);
    buffer.clear();
    // The louder channel asks for a gain of 0.5, and the right channel's 0.5 must fall to 0.25
    // with it.
    buffer.setSample (0, 0, 2.0f);
    buffer.setSample (1, 0, 0.5f);
    for (int i = 1; i < n; ++i)
    {
        // 0.9 needs no reduction of its own, so everything after the first sample is pure
        // recovery.
        buffer.setSample (0, i, 0.9f);
        buffer.setSample (1, i, -0.9f);
    }
    float gain = 1.0f;

    hoven::applyOutputGuard (buffer, n, true, OutputGuardMode::limit, gain, release60ms);

    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 0), 0.25f);

    // After one time constant the remaining distance from 0.5 to 1 has shrunk to 1/e.
    const int tau = (int) std::lround (sampleRate * 0.06);
    // 1 - 0.5 * 0.368 gives about 0.816.
    const float expectedGain = 1.0f - 0.5f * (float) std::exp (-1.0);
    EXPECT_NEAR (buffer.getSample (0, tau) / 0.9f, expectedGain, 1.0e-3f);
    EXPECT_NEAR (-buffer.getSample (1, tau) / 0.9f, expectedGain, 1.0e-3f);

    for (int i = 0; i < n; ++i)
    {
        ASSERT_LE (std::abs (buffer.getSample (0, i)), 1.0f + 1.0e-6f);
        ASSERT_LE (std::abs (buffer.getSample (1, i)), 1.0f + 1.0e-6f);
    }
}

TEST (OutputGuard, LimitWithinFullScaleAtUnityGainIsTransparent)
{
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, 256), original (2, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    // The guard works in place, so the input has to be copied first.
    original.makeCopyOf (buffer);
    float gain = 1.0f;

    hoven::applyOutputGuard (buffer, 256, true, OutputGuardMode::limit, gain, release60ms);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));
    EXPECT_EQ (gain, 1.0f);
}

TEST (OutputGuard, MonoBufferIsLimitedOnItsOneChannel)
{
    juce::AudioBuffer<float> buffer (1, 2);
    buffer.setSample (0, 0, 4.0f);
    buffer.setSample (0, 1, std::nanf (""));
    float gain = 1.0f;

    hoven::applyOutputGuard (buffer, 2, true, OutputGuardMode::limit, gain, release60ms);

    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 1.0f);
    EXPECT_EQ (buffer.getSample (0, 1), 0.0f);
}

TEST (OutputGuard, CountBeyondTheBufferIsClampedAndNothingIsTouchedForZeroOrNegativeCounts)
{
    juce::AudioBuffer<float> buffer (2, 8);
    buffer.clear();
    // The peak sits on the last valid index, so a clamp that stopped one sample short would miss
    // it.
    buffer.setSample (0, 7, 3.0f);
    float gain = 1.0f;

    hoven::applyOutputGuard (buffer, 0, true, OutputGuardMode::clip, gain, release60ms);
    hoven::applyOutputGuard (buffer, -5, true, OutputGuardMode::clip, gain, release60ms);
    EXPECT_EQ (buffer.getSample (0, 7), 3.0f);

    // A count past the end would write beyond the channel; it guards the whole buffer instead.
    hoven::applyOutputGuard (buffer, 1 << 20, true, OutputGuardMode::clip, gain, release60ms);
    EXPECT_EQ (buffer.getSample (0, 7), 1.0f);

    // No channels and no samples: the call only has to return.
    juce::AudioBuffer<float> empty;
    hoven::applyOutputGuard (empty, 16, true, OutputGuardMode::limit, gain, release60ms);
}
} // namespace
