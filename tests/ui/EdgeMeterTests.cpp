#include "KitMouse.h"

#include "ui/kit/EdgeMeter.h"
#include "ui/kit/Tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using trovan::EdgeMeter;
namespace tokens = trovan::tokens;

struct EdgeMeterFixture : ::testing::Test
{
    hoven::LevelMeter level;
    EdgeMeter meter { &level, "Out" };

    EdgeMeterFixture() { meter.setSize (40, 200); }

    void set (float peak, float rms)
    {
        level.peakLeft = level.peakRight = peak;
        level.rmsLeft = level.rmsRight = rms;
    }
};

TEST_F (EdgeMeterFixture, ClipLatchesAboveFullScaleUntilClicked)
{
    set (1.0f, 0.5f);
    meter.updateAt (0);
    EXPECT_FALSE (meter.isClipped());

    set (1.0001f, 0.5f);
    meter.updateAt (10);
    EXPECT_TRUE (meter.isClipped());

    set (0.1f, 0.05f);
    meter.updateAt (5000);
    EXPECT_TRUE (meter.isClipped());

    meter.mouseDown (kittest::mouseAt (meter, { 20.0f, 50.0f }));
    EXPECT_FALSE (meter.isClipped());
    EXPECT_FLOAT_EQ (meter.getHeldDb(), -60.0f);
}

TEST_F (EdgeMeterFixture, HeldPeakStaysOneAndAHalfSecondsThenFollowsDown)
{
    set (0.5f, 0.1f);
    meter.updateAt (1000);
    EXPECT_NEAR (meter.getHeldDb(), -6.02f, 0.01f);

    set (0.1f, 0.1f);
    meter.updateAt (2400);
    EXPECT_NEAR (meter.getHeldDb(), -6.02f, 0.01f);
    meter.updateAt (2501);
    EXPECT_NEAR (meter.getHeldDb(), -20.0f, 0.01f);

    // A hold started just before the counter wraps still ends 1.5 s later.
    set (0.5f, 0.1f);
    meter.updateAt (0xffffff00u);
    set (0.1f, 0.1f);
    meter.updateAt (1000);
    EXPECT_NEAR (meter.getHeldDb(), -6.02f, 0.01f);
    meter.updateAt (1400);
    EXPECT_NEAR (meter.getHeldDb(), -20.0f, 0.01f);
}

TEST (EdgeMeter, HeldTextAndColour)
{
    struct Case { float db; const char* text; juce::Colour colour; };
    const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
    const Case cases[] = {
        { -60.0f, "-inf", tokens::textMuted },
        { -0.04f, "", tokens::danger },
        { 0.3f, "+0.3", tokens::danger },
        { -5.9f, "", tokens::warning },
        { -6.0f, "", tokens::text },
    };
    for (const auto& c : cases)
    {
        if (*c.text != 0)
        {
            EXPECT_EQ (EdgeMeter::heldText (c.db), juce::String (c.text)) << c.db;
        }
        EXPECT_EQ (EdgeMeter::heldColour (c.db), c.colour) << c.db;
    }
    EXPECT_EQ (EdgeMeter::heldText (-12.5f), minus + "12.5");
    EXPECT_EQ (EdgeMeter::proportionOf (0.0f), 0.0f);
    EXPECT_EQ (EdgeMeter::proportionOf (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_FLOAT_EQ (EdgeMeter::proportionOf (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (EdgeMeter::proportionOf (4.0f), 1.0f);
}

// Geometry for 40 x 200: left bar x 11..19, from y 10 to 163.
TEST_F (EdgeMeterFixture, PaintsBarsPeakTickAndClipCap)
{
    meter.updateAt (0);
    auto silent = kittest::paintOf (meter);
    EXPECT_TRUE (kittest::near (silent.getPixelAt (15, 160), tokens::well, 4));
    EXPECT_TRUE (kittest::near (silent.getPixelAt (15, 11), tokens::well, 4));

    set (0.5f, 0.5f);
    meter.updateAt (10);
    auto playing = kittest::paintOf (meter);
    const auto low = playing.getPixelAt (15, 160);
    EXPECT_GT (low.getGreen(), low.getRed() + 60);
    EXPECT_TRUE (kittest::near (silent.getPixelAt (15, 11), tokens::well, 4));

    set (1.5f, 0.5f);
    meter.updateAt (20);
    auto clipped = kittest::paintOf (meter);
    EXPECT_TRUE (kittest::near (clipped.getPixelAt (15, 11), tokens::danger));
    EXPECT_TRUE (kittest::near (clipped.getPixelAt (20, 4), tokens::danger)); // the lamp
}

TEST_F (EdgeMeterFixture, ShortMeterPaintsOnlyText)
{
    meter.setSize (40, 30);
    set (1.5f, 0.9f);
    meter.updateAt (0);
    auto image = kittest::paintOf (meter);
    for (int x = 8; x < 32; ++x)
        EXPECT_EQ (image.getPixelAt (x, 1).getAlpha(), 0) << x;
}

/** Stands in for the window's repaint queue: counts what the meter asks to have repainted. */
struct RepaintCounter : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}

    int count = 0;
};

/** A meter driven by the editor's 33 ms tick, painted whenever it asks to be, as a window would. */
struct TickedMeter : EdgeMeterFixture
{
    static constexpr juce::uint32 tickMs = 33;
    static constexpr float barHeight = 153.0f; // of a 40 x 200 meter

    TickedMeter()
    {
        meter.setVisible (true);
        meter.setCachedComponentImage (counter); // the meter owns it from here on
    }

    /** One tick; true when the meter asked to be repainted (and so was painted). */
    bool tick()
    {
        const auto before = counter->count;
        meter.updateAt (now += tickMs);
        if (counter->count == before)
            return false;

        shown = kittest::paintOf (meter);
        return true;
    }

    RepaintCounter* counter = new RepaintCounter();
    juce::uint32 now = 0;
    juce::Image shown;
};

TEST_F (TickedMeter, AMeterThatFallsSilentEndsEmptyAndThenCostsNoRepaints)
{
    // The real level meter, as the audio thread runs it: a tone, then silence, block by block.
    constexpr double rate = 48000.0;
    constexpr int blockPerTick = (int) (rate * tickMs / 1000);
    level.prepare (rate);

    std::vector<float> tone ((size_t) rate), silence ((size_t) blockPerTick, 0.0f);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double) i / rate);

    level.process (tone.data(), tone.data(), (int) tone.size());
    ASSERT_TRUE (tick());
    const auto bottomLeft = shown.getPixelAt (15, 160);
    ASSERT_GT (bottomLeft.getGreen(), bottomLeft.getRed() + 60) << "the tone shows as a bar";

    // Six seconds of silence take the RMS some 40 dB under the meter's floor.
    for (int i = 0; i < 6000 / (int) tickMs; ++i)
    {
        level.process (silence.data(), silence.data(), blockPerTick);
        tick();
    }
    ASSERT_LT (level.rms (0), 1.0e-4f);
    EXPECT_LE (meter.getHeldDb(), -59.5f);

    // The last picture painted is the empty well: no RMS bar, no peak tick, in either channel.
    for (int x : { 12, 15, 18, 22, 25, 28 })
    {
        int barLeft = 0; // rows above the bar's bottom that are not the bare well
        for (int y = 140; y < 163; ++y)
            if (! kittest::near (shown.getPixelAt (x, y), tokens::well, 4))
                barLeft = std::max (barLeft, 163 - y);
        EXPECT_EQ (barLeft, 0) << "column " << x;
    }

    // And a silent meter stays still.
    const auto repaints = counter->count;
    for (int i = 0; i < 300; ++i)
    {
        level.process (silence.data(), silence.data(), blockPerTick);
        meter.updateAt (now += tickMs);
    }
    EXPECT_EQ (counter->count, repaints);
}

TEST_F (TickedMeter, ALevelTooSlowForTheThresholdsStillRepaintsEachPixelAndEachReadout)
{
    // 0.01 dB a tick: far below 0.0001 linear at these levels, and below the held value's 0.05 dB.
    const auto gainOf = [] (float db) { return std::pow (10.0f, db / 20.0f); };
    float rmsDb = -30.0f, peakDb = -26.0f;
    set (gainOf (peakDb), gainOf (rmsDb));
    ASSERT_TRUE (tick());

    float paintedRms = level.rms (0);
    float paintedPeak = level.peak (0);
    auto paintedText = EdgeMeter::heldText (meter.getHeldDb());
    int textChanges = 0;

    for (int i = 0; i < 2000; ++i)
    {
        rmsDb -= 0.01f;
        peakDb -= 0.01f;
        set (gainOf (peakDb), gainOf (rmsDb));

        if (tick())
        {
            paintedRms = level.rms (0);
            paintedPeak = level.peak (0);
            textChanges += EdgeMeter::heldText (meter.getHeldDb()) != paintedText ? 1 : 0;
            paintedText = EdgeMeter::heldText (meter.getHeldDb());
        }

        // What is on screen is never a pixel away from the level, nor a different readout.
        ASSERT_LT (std::abs (EdgeMeter::proportionOf (level.rms (0)) - EdgeMeter::proportionOf (paintedRms)) * barHeight, 1.0f) << i;
        ASSERT_LT (std::abs (EdgeMeter::proportionOf (level.peak (0)) - EdgeMeter::proportionOf (paintedPeak)) * barHeight, 1.0f) << i;
        ASSERT_EQ (EdgeMeter::heldText (meter.getHeldDb()), paintedText) << i;
    }

    EXPECT_GT (textChanges, 150); // the held value followed the peak down, a tenth of a dB at a time
}
} // namespace
