/*
 * Checks a knob bound to a parameter: where its arc starts, how it divides its height, typed
 * entry, modulation marks and the shared value readout. Each test builds knobs on the fixture's
 * parameter state and calls their handlers directly. Typed entry closes in two stages: applying or
 * cancelling marks it as closing, and the editor goes away once the message queue has run. Tests
 * therefore pump messages before they open the next entry.
 */
#include "ui/kit/Knob.h"
#include "ui/kit/ReadoutPill.h"
#include "KitMouse.h"
#include "KitProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using namespace trovan;

// The id doubles as the display name, and the range is linear.
std::unique_ptr<juce::AudioParameterFloat> floatParam (const juce::String& id, float lo, float hi, float def, const juce::String& unit = {})
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id, juce::NormalisableRange<float> (lo, hi), def,
                                                        juce::AudioParameterFloatAttributes().withLabel (unit));
}

// The limits of "wide" and "skew" are both off balance by 1, but over very different spans, which
// puts them on either side of the symmetry tolerance.
struct KnobFixture : ::testing::Test
{
    kittest::ParamsProcessor processor { floatParam ("gain", -24.0f, 24.0f, 0.0f, "dB"), floatParam ("wide", -100.0f, 101.0f, 0.0f),
                                         floatParam ("skew", -24.0f, 25.0f, 0.0f), floatParam ("cutoff", 20.0f, 20000.0f, 1000.0f, "Hz") };
};

// Lets deferred work run, above all the removal of a closed text editor.
void runAsync()
{
    hoven::test::pumpMessages (20);
}

TEST_F (KnobFixture, OriginSitsAtZeroForRangesSymmetricWithinOnePercent)
{
    Knob gain (processor.state, "gain", "Gain", juce::Colour (0xffa98bff));
    Knob wide (processor.state, "wide", "Wide", juce::Colour (0xffa98bff));
    Knob skew (processor.state, "skew", "Skew", juce::Colour (0xffa98bff));
    EXPECT_FLOAT_EQ (gain.getSlider().origin, 0.5f);
    // The limits -100 and 101 differ by 1 over a span of 201, about 0.5%, so the origin still sits
    // at zero, 100 / 201 of the way round. For -24 and 25 the same 1 is about 2% of 49, and the
    // arc starts at the minimum instead.
    EXPECT_NEAR (wide.getSlider().origin, 100.0f / 201.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (skew.getSlider().origin, 0.0f);

    Knob missing (processor.state, "nothing", "None", juce::Colour (0xffa98bff));
    EXPECT_EQ (missing.getParameter(), nullptr);
    // Without a parameter there is nothing to type into, so the request opens no editor.
    missing.beginTypedEntry();
    EXPECT_EQ (missing.getTypedEntry(), nullptr);
}

TEST_F (KnobFixture, LayoutKeepsContentAtTheBottomOfTallKnobs)
{
    Knob knob (processor.state, "gain", "Gain", juce::Colour (0xffa98bff));
    knob.setBounds (0, 0, 60, 120);
    // The content is 78 px tall, so at a height of 120 everything moves down by 42: the dial goes
    // from y 3 to 45, and the label row ends at 106 + 14 = 120.
    EXPECT_EQ (knob.getDialArea(), juce::Rectangle<int> (9, 45, 42, 42));
    EXPECT_FLOAT_EQ (knob.getValueRow().getY(), 90.0f);
    EXPECT_FLOAT_EQ (knob.getValueRow().getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (knob.getLabelRow().getY(), 106.0f);
    EXPECT_FLOAT_EQ (knob.getLabelRow().getHeight(), 14.0f);
    // The slider extends 6 px beyond the dial on each side: 9 - 6 = 3, 45 - 6 = 39 and 42 + 12 =
    // 54.
    EXPECT_EQ (knob.getSlider().getBounds(), juce::Rectangle<int> (3, 39, 54, 54));
    EXPECT_EQ (knob.getSlider().dialSize, 42);

    knob.setBounds (0, 0, 60, 78);
    EXPECT_EQ (knob.getDialArea(), juce::Rectangle<int> (9, 3, 42, 42));
    EXPECT_FLOAT_EQ (knob.getValueRow().getY(), 48.0f);
    EXPECT_FLOAT_EQ (knob.getLabelRow().getY(), 64.0f);

    knob.setBounds (0, 0, 60, 20); // the dial gets the height first
    // After the 3 px top margin, 17 of the 20 px remain. The dial takes them all and the value row
    // is left with none.
    EXPECT_EQ (knob.getDialArea().getHeight(), 17);
    EXPECT_FLOAT_EQ (knob.getValueRow().getHeight(), 0.0f);
}

TEST_F (KnobFixture, TypedEntryAppliesOnceAndEscapeAppliesNothing)
{
    Knob knob (processor.state, "cutoff", "Cutoff", juce::Colour (0xffa98bff));
    knob.setBounds (0, 0, 60, 78);
    auto* cutoff = knob.getParameter();

    knob.mouseDoubleClick (kittest::mouseAt (knob, knob.getValueRow().getCentre()));
    ASSERT_NE (knob.getTypedEntry(), nullptr);
    // The entry understands the k suffix, so "2k" becomes 2000 Hz.
    knob.getTypedEntry()->setText ("2k");
    knob.applyTypedEntry();
    EXPECT_NEAR (cutoff->convertFrom0to1 (cutoff->getValue()), 2000.0f, 0.5f);
    // The editor still exists at this point and is only marked as closing, which is why the next
    // lines can write to it.
    EXPECT_TRUE (knob.isClosing());

    knob.getTypedEntry()->setText ("50"); // focus lost after Return
    knob.applyTypedEntry();
    EXPECT_NEAR (cutoff->convertFrom0to1 (cutoff->getValue()), 2000.0f, 0.5f);
    runAsync();
    EXPECT_EQ (knob.getTypedEntry(), nullptr);
    EXPECT_FALSE (knob.isClosing());

    knob.beginTypedEntry();
    knob.getTypedEntry()->setText ("99999");
    knob.applyTypedEntry();
    // 99999 lies above the range and is clamped to 20000, the normalised value 1.
    EXPECT_FLOAT_EQ (cutoff->getValue(), 1.0f);
    runAsync();

    knob.beginTypedEntry();
    knob.getTypedEntry()->setText ("30");
    knob.cancelTypedEntry();
    // Applying after a cancel must change nothing, so the parameter keeps the 1.0 from the entry
    // before.
    knob.applyTypedEntry();
    EXPECT_FLOAT_EQ (cutoff->getValue(), 1.0f);
    runAsync();

    // A close that arrives after the knob is gone does nothing.
    auto doomed = std::make_unique<Knob> (processor.state, "gain", "Gain", juce::Colour (0xffa98bff));
    doomed->setBounds (0, 0, 60, 78);
    doomed->beginTypedEntry();
    doomed->cancelTypedEntry();
    // The knob is destroyed before messages are pumped, so the close is still pending when its
    // target disappears.
    doomed.reset();
    runAsync();
}

TEST_F (KnobFixture, SameMarksCauseNoRepaintAndManyMarksShowTheBadge)
{
    Knob knob (processor.state, "gain", "Gain", juce::Colour (0xffa98bff));
    knob.setBounds (0, 0, 60, 78);
    const ModMark mark { juce::Colour (0xffff0000), 0.2f, 0.6f, -1.0f };
    knob.setModMarks ({ mark, mark, mark });
    const auto* stored = knob.getModMarks().data();
    knob.setModMarks ({ mark, mark, mark });
    // Compares the address of the stored data. Taking over the second list would bring in that
    // list's own buffer.
    EXPECT_EQ (knob.getModMarks().data(), stored); // kept, not taken over
    knob.setModMarks ({ mark, mark });
    EXPECT_EQ (knob.getModMarks().size(), 2u);

    auto badgeOf = [&] {
        juce::Image image (juce::Image::ARGB, 60, 78, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        // The badge is painted above the child dial, so only paintOverChildren is called here. Two
        // marks leave the image empty and four do not.
        knob.paintOverChildren (g);
        int count = 0;
        for (int y = 0; y < 78; ++y)
            for (int x = 0; x < 60; ++x)
                count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return count;
    };
    EXPECT_EQ (badgeOf(), 0);
    knob.setModMarks ({ mark, mark, mark, mark });
    EXPECT_GT (badgeOf(), 0);
}

TEST_F (KnobFixture, ReadoutFollowsTheKnobUnderThePointer)
{
    juce::Component host;
    host.setBounds (0, 0, 300, 200);
    Knob a (processor.state, "gain", "Gain", juce::Colour (0xffa98bff));
    Knob b (processor.state, "cutoff", "Cutoff", juce::Colour (0xff54d6ff));
    host.addAndMakeVisible (a);
    host.addAndMakeVisible (b);
    a.setBounds (10, 60, 60, 78);
    b.setBounds (100, 60, 60, 78);

    auto& sliderA = a.getSlider();
    // The event names the slider as its component, which is how the knob recognises a press on its
    // dial. The point is the middle of the 54 px slider.
    a.mouseDown (kittest::mouseAt (sliderA, { 27.0f, 27.0f }).getEventRelativeTo (&sliderA));
    pelor::ReadoutPill* pill = nullptr;
    // The knob adds the pill to its parent, so the test searches the host's children for it.
    for (auto* child : host.getChildren())
        if (auto* p = dynamic_cast<pelor::ReadoutPill*> (child))
            pill = p;
    ASSERT_NE (pill, nullptr);
    EXPECT_TRUE (pill->isVisible());
    EXPECT_EQ (pill->getKnob(), &a);
    EXPECT_EQ (pill->getParts().unit, "dB");

    // Hovering the second knob hides the first's pill at once (no window here, so the delay cannot run).
    b.mouseEnter (kittest::mouseAt (b.getSlider(), { 27.0f, 27.0f }));
    EXPECT_FALSE (pill->isVisible());
    // The same pill object now belongs to the second knob, so the two knobs share one readout.
    EXPECT_EQ (pill->getKnob(), &b);

    // Events that come from the knob itself rather than its dial do not touch the readout.
    a.mouseDown (kittest::mouseAt (a, { 30.0f, 70.0f }));
    EXPECT_EQ (pill->getKnob(), &b);
}
} // namespace
