#include "KitMouse.h"

#include "ui/kit/EdgeMeter.h"
#include "ui/kit/Tokens.h"

#include <gtest/gtest.h>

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
} // namespace
