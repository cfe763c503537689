/*
 * Draws kit controls into images and reads single pixels back: a knob whose modulation rings reach
 * outside its bounds, and the outline of an alert window's text field. Components hold a
 * look-and-feel without owning it, so both tests set it back to null before the local object goes.
 */
#include "EditorFixture.h"
#include "ui/kit/HovenLookAndFeel.h"
#include "ui/kit/Knob.h"

#include "ui/KitMouse.h"
#include "ui/KitProcessor.h"

#include <gtest/gtest.h>

namespace
{
// An opaque black ground, against which a pixel the knob did not paint is easy to tell.
struct BlackCard : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

std::unique_ptr<juce::AudioParameterFloat> floatParam (const juce::String& id)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id, 0.0f, 1.0f, 0.5f);
}
} // namespace

// A section card places its knobs 78 px high; the second mark ring and its live dot reach above that.
TEST (EditorKit, ModulationRingsAreDrawnWholeAboveACompactKnob)
{
    kittest::ParamsProcessor processor (floatParam ("depth"));
    trovan::HovenLookAndFeel lookAndFeel;

    BlackCard card;
    card.setLookAndFeel (&lookAndFeel);
    card.setSize (54, 120);
    trovan::Knob knob (processor.state, "depth", "Depth", juce::Colour (0xffa98bff));
    card.addAndMakeVisible (knob);
    // Leaves 40 px of card above the knob, where the rings have room to show.
    knob.setBounds (0, 40, 54, 78);

    const auto dialBefore = knob.getDialArea();
    const auto green = juce::Colour (0xff00ff00);
    // The live value 0.5 lies midway between 0.4 and 0.6, which puts the dot at the top centre,
    // where the pixels are sampled.
    knob.setModMarks ({ { juce::Colour (0xffff0000), 0.4f, 0.6f, -1.0f }, { green, 0.4f, 0.6f, 0.5f } });
    EXPECT_EQ (knob.getDialArea(), dialBefore) << "the dial stays where it was";
    EXPECT_EQ (dialBefore, juce::Rectangle<int> (6, 3, 42, 42));

    // The snapshot is taken of the card, since one of the knob alone would cut off what lies above
    // it.
    const auto image = card.createComponentSnapshot (card.getLocalBounds(), true, 1.0f);
    card.setLookAndFeel (nullptr);

    // The outer ring's top lies 2 px above the knob, its live dot further up; both are painted.
    const auto centreX = 27;
    // Knob top 40, plus dial inset 3, plus half the 42 px dial, minus the ring's radius 26, gives
    // row 38.
    const auto ringTop = 40 + 3 + 21 - 26;
    EXPECT_TRUE (kittest::near (image.getPixelAt (centreX, ringTop), green, 60)) << image.getPixelAt (centreX, ringTop).toString();
    EXPECT_TRUE (kittest::near (image.getPixelAt (centreX, ringTop - 2), green, 60)) << "live dot";
    EXPECT_TRUE (kittest::near (image.getPixelAt (centreX, 39), green, 60));

    // Far above the ring the card stays untouched.
    EXPECT_EQ (image.getPixelAt (centreX, 5), juce::Colours::black);
}

TEST (EditorKit, AlertTextFieldsTakeTheKitOutlineWhileUnfocused)
{
    // An alert window asks the window system about always-on-top windows.
    if (! editortest::hasDisplay())
        GTEST_SKIP() << "an alert window needs an X display (the test set-up starts Xvfb)";
    trovan::HovenLookAndFeel lookAndFeel;
    juce::AlertWindow window ("Save preset", "Name this hoven.", juce::MessageBoxIconType::NoIcon);
    window.setLookAndFeel (&lookAndFeel);
    window.addTextEditor ("name", "Riser", {});

    auto* field = window.getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    // White at alpha 0x1a, which is 26 of 255 and so under the limit of 40 checked on the drawn
    // edge.
    EXPECT_EQ (field->findColour (juce::TextEditor::outlineColourId), juce::Colour (0x1affffffu));

    juce::Image image (juce::Image::ARGB, 200, 30, true);
    {
        juce::Graphics g (image);
        lookAndFeel.drawTextEditorOutline (g, 200, 30, *field);
    }
    const auto edge = image.getPixelAt (100, 0);
    EXPECT_LT (edge.getAlpha(), 40) << "a faint white line, not the stock grey";
    window.setLookAndFeel (nullptr);
}
