/*
 * Drives a DialSlider by calling its mouse methods directly with made-up events, so no window or
 * message loop takes part. The fixture holds a dial from 0 to 1 resting at 0.5, and its drag
 * helper plays a press, one move and a release. Changes in value then show the drag scale, and the
 * listener shows whether a drag began at all. The last tests cover the free functions that place
 * the arc's origin and split the value text.
 */
#include "ui/kit/DialSlider.h"
#include "ui/kit/ValueParsing.h"
#include "KitMouse.h"

#include <gtest/gtest.h>

namespace
{
using namespace trovan::pelor;
using kittest::mouseAt;

const juce::ModifierKeys left = juce::ModifierKeys::leftButtonModifier;
const juce::ModifierKeys right = juce::ModifierKeys::rightButtonModifier;
const juce::ModifierKeys leftCtrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

// Counts only the starts of drags, since a gesture that is ignored must not announce one either.
struct DragCounter : juce::Slider::Listener
{
    int starts = 0;
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override { ++starts; }
};

struct DialFixture : ::testing::Test
{
    DialFixture()
    {
        dial.setRange (0.0, 1.0);
        dial.setValue (0.5, juce::dontSendNotification);
        dial.setBounds (0, 0, 80, 100);
        dial.addListener (&counter);
    }

    // The counter is declared after the dial and so destroyed before it; removing it here keeps
    // the dial from holding a dead listener.
    ~DialFixture() override { dial.removeListener (&counter); }

    // A vertical drag of dy pixels (up is negative) from the dial's centre.
    void drag (float dy, juce::ModifierKeys downMods, juce::ModifierKeys dragMods)
    {
        const juce::Point<float> start { 40.0f, 50.0f };
        dial.mouseDown (mouseAt (dial, start, downMods));
        dial.mouseDrag (mouseAt (dial, start.translated (0.0f, dy), dragMods, start, true));
        dial.mouseUp (mouseAt (dial, start.translated (0.0f, dy), dragMods, start, true));
    }

    DialSlider dial;
    DragCounter counter;
};

TEST_F (DialFixture, ConstructionFixesTheKitsRotaryBehaviour)
{
    EXPECT_EQ (dial.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (dial.getTextBoxPosition(), juce::Slider::NoTextBox);
    const auto rotary = dial.getRotaryParameters();
    // 225 to 495 degrees, a sweep of 270 that starts at lower left and ends at lower right, past
    // twelve o'clock at 360.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.25f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.75f);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (dial.getMouseDragSensitivity(), 280);
}

TEST_F (DialFixture, DragsCoverTheRangeIn280PixelsAndFiveTimesFinerWithCtrl)
{
    // 140 of 280 pixels is half the range, so 0.5 rises to 1.0. With Ctrl the range takes 1400
    // pixels, and the same move adds only 0.1.
    drag (-140.0f, left, left);
    EXPECT_NEAR (dial.getValue(), 1.0, 1.0e-6);
    EXPECT_FALSE (dial.fine);

    dial.setValue (0.5, juce::dontSendNotification);
    drag (-140.0f, leftCtrl, leftCtrl);
    EXPECT_NEAR (dial.getValue(), 0.6, 1.0e-6);
    EXPECT_FALSE (dial.fine); // cleared at release

    // Ctrl pressed only after the press leaves the drag coarse.
    dial.setValue (0.5, juce::dontSendNotification);
    // 28 pixels down is a tenth of the range at the coarse scale, giving 0.4; the fine scale would
    // give 0.48.
    drag (28.0f, left, leftCtrl);
    EXPECT_NEAR (dial.getValue(), 0.4, 1.0e-6);
}

TEST_F (DialFixture, RightButtonGesturesAreIgnored)
{
    drag (-100.0f, right, right);
    EXPECT_DOUBLE_EQ (dial.getValue(), 0.5);
    EXPECT_EQ (counter.starts, 0);
    // The flag must not outlast the right-button gesture, or the left drag that follows would be
    // ignored too.
    EXPECT_FALSE (dial.ignoreDrag);

    drag (-28.0f, left, left);
    EXPECT_NEAR (dial.getValue(), 0.6, 1.0e-6);
    EXPECT_EQ (counter.starts, 1);
}

TEST_F (DialFixture, FineIsSetWhileTheCtrlDragLasts)
{
    dial.mouseDown (mouseAt (dial, { 40.0f, 50.0f }, leftCtrl));
    EXPECT_TRUE (dial.fine);
    // Five times 280 pixels for the whole range.
    EXPECT_EQ (dial.getMouseDragSensitivity(), 1400);
    dial.mouseUp (mouseAt (dial, { 40.0f, 50.0f }, leftCtrl));
    EXPECT_FALSE (dial.fine);
}

TEST_F (DialFixture, DisabledDialsIgnoreDrags)
{
    const juce::Point<float> start { 40.0f, 50.0f };
    dial.mouseDown (mouseAt (dial, start));
    // Disabled between press and move, so the drag is already under way when the dial has to stop
    // following it.
    dial.setEnabled (false);
    dial.mouseDrag (mouseAt (dial, start.translated (0.0f, -100.0f), left, start, true));
    EXPECT_DOUBLE_EQ (dial.getValue(), 0.5);
    dial.mouseUp (mouseAt (dial, start.translated (0.0f, -100.0f), left, start, true));
}

TEST_F (DialFixture, HitsOnlyTheDialSquare)
{
    // The square is centred in the 80 by 100 component. Its right and bottom edges are exclusive:
    // 69 and 79 hit, 70 misses.
    dial.dialSize = 60; // square from (10, 20) to (70, 80)
    EXPECT_TRUE (dial.hitTest (10, 20));
    EXPECT_TRUE (dial.hitTest (69, 79));
    EXPECT_FALSE (dial.hitTest (70, 50));
    EXPECT_FALSE (dial.hitTest (40, 19));
    EXPECT_FALSE (dial.hitTest (2, 2));

    // Zero means no square is set, and the whole component takes the mouse again.
    dial.dialSize = 0;
    EXPECT_TRUE (dial.hitTest (2, 2));
}

TEST (KitDialSlider, OriginSitsAtZeroOnlyForSymmetricRanges)
{
    EXPECT_FLOAT_EQ (dialOriginFor ({ -24.0, 24.0 }), 0.5f);
    // Zero lies inside this range but off its middle, so the arc still starts at the left end.
    EXPECT_FLOAT_EQ (dialOriginFor ({ -1.0, 2.0 }), 0.0f);
    EXPECT_FLOAT_EQ (dialOriginFor ({ 0.0, 10.0 }), 0.0f);
    // Slightly uneven limits still count as symmetric, and the origin is then where zero really
    // falls, about 0.4975 rather than 0.5.
    EXPECT_NEAR (dialOriginFor ({ -10.0, 10.1 }), 10.0f / 20.1f, 1.0e-6f);
}

TEST (KitDialSlider, PartsFromSliderUsesTheDialsFormatter)
{
    DialSlider dial;
    dial.setRange (0.0, 100.0);
    dial.setValue (42.0, juce::dontSendNotification);
    dial.textFromValueFunction = [] (double) { return juce::String ("7 ms"); };
    EXPECT_EQ (partsFromSlider (dial).unit, "ms");

    // Once set, this function wins over the text function: 42 doubled gives 84 and Hz, and the 7
    // ms no longer shows.
    dial.partsFromValue = [] (double v) { return Parts { juce::String (v * 2.0), "Hz" }; };
    const auto parts = partsFromSlider (dial);
    EXPECT_EQ (parts.number, "84");
    EXPECT_EQ (parts.unit, "Hz");
}
} // namespace
