/*
 * Tests the ReadoutPill that the knobs of one host share: how long it lives, when it shows and
 * hides, and where it is placed. A pill made by findOrCreateFor cannot animate here, as there is
 * no window, so its changes are immediate. The timing tests put an AnimatingPill into the host
 * instead and call tick with chosen times in milliseconds. A pill serves one knob at a time, and
 * hide or text requests from another knob are ignored.
 */
#include "ui/kit/ReadoutPill.h"
#include "ui/kit/Typefaces.h"

#include <gtest/gtest.h>

namespace
{
using namespace trovan;
using namespace trovan::pelor;

juce::Font pillValueFont() { return tokens::fontFor (tokens::type::value); }
juce::Font pillUnitFont() { return tokens::fontFor (tokens::type::unit); }
juce::Font pillTagFont() { return tokens::fontFor (tokens::type::eyebrow); }

double clock() { return juce::Time::getMillisecondCounterHiRes(); }

// Headless tests have no native window; this pill behaves as if it had one and is ticked by hand.
struct AnimatingPill : ReadoutPill
{
    AnimatingPill() : ReadoutPill (pillValueFont(), pillUnitFont(), pillTagFont()) {}
    bool canAnimate() const override { return true; }
};

struct PillFixture : ::testing::Test
{
    PillFixture()
    {
        host.setBounds (0, 0, 400, 300);
        for (auto* k : { &knobA, &knobB })
            host.addAndMakeVisible (k);
        knobA.setBounds (100, 100, 60, 80);
        knobB.setBounds (250, 100, 60, 80);
    }

    juce::Component host, knobA, knobB;
    // In the knob's own coordinates: the dial starts 10 px below the knob's top.
    const juce::Rectangle<float> dial { 0.0f, 10.0f, 60.0f, 60.0f };
    const juce::Colour accent { 0xff54d6ff };
};

TEST_F (PillFixture, OnePillPerHostDeletedWithIt)
{
    auto* pill = ReadoutPill::findOrCreateFor (knobA, pillValueFont(), pillUnitFont(), pillTagFont());
    ASSERT_NE (pill, nullptr);
    EXPECT_EQ (pill->getParentComponent(), &host);
    EXPECT_FALSE (pill->isVisible());
    EXPECT_EQ (ReadoutPill::findOrCreateFor (knobB, pillValueFont(), pillUnitFont(), pillTagFont()), pill);

    juce::Component lonely;
    EXPECT_EQ (ReadoutPill::findOrCreateFor (lonely, pillValueFont(), pillUnitFont(), pillTagFont()), nullptr);

    auto owner = std::make_unique<juce::Component>();
    juce::Component knob;
    owner->addAndMakeVisible (knob);
    // SafePointer turns null when its component is deleted, so the last check can observe the
    // pill's end without touching freed memory.
    juce::Component::SafePointer<ReadoutPill> watched (ReadoutPill::findOrCreateFor (knob, pillValueFont(), pillUnitFont(), pillTagFont()));
    ASSERT_NE (watched.getComponent(), nullptr);
    owner->removeChildComponent (&knob);
    owner.reset();
    EXPECT_EQ (watched.getComponent(), nullptr);
}

TEST_F (PillFixture, WithoutAWindowShowingAndHidingAreImmediate)
{
    auto* pill = ReadoutPill::findOrCreateFor (knobA, pillValueFont(), pillUnitFont(), pillTagFont());
    // The last argument tells a press (true) from a hover (false). A hover has to wait out a
    // delay, so without animation it shows nothing; a press shows at once.
    pill->requestShow (knobA, dial, accent, false);
    EXPECT_EQ (pill->getState(), ReadoutPill::hidden);
    EXPECT_FALSE (pill->isVisible());

    pill->requestShow (knobA, dial, accent, true);
    EXPECT_EQ (pill->getState(), ReadoutPill::shown);
    EXPECT_FLOAT_EQ (pill->getAlpha(), 1.0f);
    EXPECT_TRUE (pill->isVisible());

    pill->requestHide (knobB); // not its knob
    EXPECT_TRUE (pill->isVisible());
    pill->requestHide (knobA);
    EXPECT_FALSE (pill->isVisible());
}

TEST_F (PillFixture, HoverDelayFadeHoldAndFadeOut)
{
    auto* pill = new AnimatingPill();
    host.addChildComponent (pill);
    // The pill dies with this local, before the fixture's host. A component leaves its parent as
    // it is destroyed, so the host is not left with a dead child.
    std::unique_ptr<ReadoutPill> owned (pill);
    ASSERT_EQ (ReadoutPill::findOrCreateFor (knobA, pillValueFont(), pillUnitFont(), pillTagFont()), pill);

    pill->requestShow (knobA, dial, accent, false);
    // Read just after the request, so it can be slightly later than the pill's own start; the
    // checks keep 10 ms either side of the 300 ms delay.
    const auto t0 = clock();
    EXPECT_EQ (pill->getState(), ReadoutPill::pending);
    EXPECT_TRUE (pill->isAnimating());
    pill->tick (t0 + 290.0);
    EXPECT_FALSE (pill->isVisible());

    pill->tick (t0 + 310.0);
    ASSERT_TRUE (pill->isVisible());
    const auto risingY = pill->getY();
    // The clock has to be read again: the fade counts from the real time at which the pill
    // appeared, not from the time given to tick. t1 + 45 is earlier than t0 + 310, yet half of the
    // 90 ms fade has passed.
    const auto t1 = clock();
    pill->tick (t1 + 45.0);
    EXPECT_NEAR (pill->getAlpha(), 0.5f, 0.1f);
    pill->tick (t1 + 100.0);
    EXPECT_FLOAT_EQ (pill->getAlpha(), 1.0f);
    EXPECT_EQ (pill->getY(), risingY - 4);
    pill->tick (t1 + 120.0);
    EXPECT_FALSE (pill->isAnimating());

    // Leaving and coming back inside the hold keeps it up.
    pill->requestHide (knobA);
    const auto t2 = clock();
    pill->tick (t2 + 500.0);
    EXPECT_FLOAT_EQ (pill->getAlpha(), 1.0f);
    pill->requestShow (knobA, dial, accent, false);
    pill->tick (t2 + 800.0);
    EXPECT_TRUE (pill->isVisible());

    pill->requestHide (knobA);
    const auto t3 = clock();
    // 600 ms of hold plus half of a 90 ms fade; by 700 both are over.
    pill->tick (t3 + 645.0);
    EXPECT_NEAR (pill->getAlpha(), 0.5f, 0.1f);
    pill->tick (t3 + 700.0);
    EXPECT_FALSE (pill->isVisible());
    EXPECT_EQ (pill->getState(), ReadoutPill::hidden);
}

TEST_F (PillFixture, AnotherKnobsHoverHidesAtOnceAndWaitsWhileAPressMovesAtOnce)
{
    auto* pill = new AnimatingPill();
    host.addChildComponent (pill);
    std::unique_ptr<ReadoutPill> owned (pill);

    pill->requestShow (knobA, dial, accent, true);
    ASSERT_TRUE (pill->isVisible());
    pill->requestShow (knobB, dial, accent, false);
    EXPECT_FALSE (pill->isVisible());
    EXPECT_EQ (pill->getState(), ReadoutPill::pending);
    EXPECT_EQ (pill->getKnob(), &knobB);

    pill->requestShow (knobA, dial, accent, true);
    EXPECT_TRUE (pill->isVisible());
    EXPECT_EQ (pill->getKnob(), &knobA);
}

TEST_F (PillFixture, PlacementGrowsWithUnitAndTagAndStaysInsideTheParent)
{
    auto* pill = ReadoutPill::findOrCreateFor (knobA, pillValueFont(), pillUnitFont(), pillTagFont());
    pill->requestShow (knobA, dial, accent, true);
    pill->updateText (knobA, { "440", {} }, false);
    const auto bare = pill->getWidth();
    EXPECT_NEAR (pill->getBounds().getCentreX(), 130, 1);
    // The pill's body starts 16 px below the component's top, and sits 30 px above the dial, whose
    // top in the host is 100 + 10.
    EXPECT_EQ (pill->getY() + 16, 100 + 10 - 30);

    pill->updateText (knobA, { "440", "Hz" }, false);
    const auto withUnit = pill->getWidth();
    pill->updateText (knobA, { "440", "Hz" }, true);
    EXPECT_GT (withUnit, bare + 6);
    EXPECT_GT (pill->getWidth(), withUnit + 6);
    EXPECT_TRUE (pill->isFine());

    pill->updateText (knobB, { "1", {} }, false); // not its knob
    EXPECT_EQ (pill->getParts().number, "440");

    // B's dial centre is now at x 410 and the body's top would be 0 + 10 - 30 = -20, both outside
    // the host, so the pill is pushed back to 2 px from the right and top edges.
    knobB.setBounds (380, 0, 60, 80);
    pill->requestShow (knobB, dial, accent, true);
    EXPECT_EQ (pill->getRight() - 16, 400 - 2);
    EXPECT_EQ (pill->getY() + 16, 2);

    const auto image = [&] {
        juce::Image im (juce::Image::ARGB, pill->getWidth(), pill->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (im);
        pill->paint (g);
        return im;
    }();
    EXPECT_GT (image.getPixelAt (pill->getWidth() / 2, 16).getGreen(), 100); // the accent outline
}
} // namespace
