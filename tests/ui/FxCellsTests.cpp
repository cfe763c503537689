/*
 * Checks the cells of an effects page: a toggle lamp, a choice chip with a menu, and a knob. Each
 * is built on a shared parameter state and tested for its size, its drawing and the way it writes
 * its parameter. Drawing is judged by counting or measuring pixels in a fixed area, comparing the
 * lit and inactive states. Cells built with an unknown parameter id must still work as plain
 * controls. Button clicks are delivered through the message queue, so those tests pump messages
 * before they look at the result.
 */
#include "KitMouse.h"
#include "KitProcessor.h"
#include "support/MessagePump.h"

#include "ui/kit/FxCells.h"
#include "ui/kit/HovenLookAndFeel.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace trovan;

const juce::Colour lampAccent (0xff54d6ff);

// Listens to one parameter and records its normalised values together with the begin and end of
// each gesture.
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    std::vector<float> values;
    int begins = 0, ends = 0;
    bool insideGesture = false;
    // Latches to false at the first value that arrives outside a gesture. It starts true, so it
    // proves something only when values were received too.
    bool everySetInsideGesture = true;

    void parameterValueChanged (int, float value) override
    {
        values.push_back (value);
        everySetInsideGesture = everySetInsideGesture && insideGesture;
    }

    void parameterGestureChanged (int, bool starting) override
    {
        insideGesture = starting;
        ++(starting ? begins : ends);
    }
};

/** A choice cell that records the menus it would show instead of opening a window. */
struct RecordingChoice : FxChoice
{
    using FxChoice::FxChoice;
    // One entry per menu requested, so an empty list means that no menu would have opened.
    std::vector<juce::PopupMenu> shown;
    void showMenu (juce::PopupMenu menu) override { shown.push_back (std::move (menu)); }
};

// A plain copy of the menu fields the tests compare.
struct MenuItem
{
    int id;
    juce::String text;
    bool ticked;
};

std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    // The iterator is not told to search recursively, so it lists the top-level items and does not
    // enter submenus.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isTicked });
    return items;
}

/** The brightest channel average inside an area: text drawn in a colour reaches about that colour. */
int brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    // Stays 0 when the area holds no nearly opaque pixel, which is how a test can tell that
    // nothing was drawn.
    int best = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Pixels with an alpha of 200 or less are skipped, so faint edges do not decide the
            // result.
            if (c.getAlpha() > 200)
                best = juce::jmax (best, (c.getRed() + c.getGreen() + c.getBlue()) / 3);
        }
    return best;
}

// Uses the same whole-number average as brightest, so the two can be compared directly. For
// lampAccent it is (84 + 214 + 255) / 3 = 184.
int brightnessOf (juce::Colour c)
{
    return (c.getRed() + c.getGreen() + c.getBlue()) / 3;
}

// Compares red, green and blue but not alpha, each channel within the tolerance.
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += kittest::near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
    return count;
}

// Rounds up to whole pixels, so a fractional text width is not cut short when a chip is sized from
// it.
int textWidth (const tokens::TypeRole& role, const juce::String& text)
{
    return (int) std::ceil (tokens::fontFor (role).getStringWidthFloat (text));
}

// Makes the kit's look-and-feel the default for the length of one test. The destructor clears it
// again, because the default is held as a plain pointer and lookAndFeel dies with the fixture.
struct FxCellsFixture : ::testing::Test
{
    kittest::ParamsProcessor processor {
        kittest::boolParam ("stageOn", true),
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                      juce::StringArray { "SVF", "Ladder", "MS-20" }, 1),
        // A code in capitals (set in the mono face) and a narrow word (set in the text face): measuring both in
        // one face gets the widest one wrong.
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "faces", 1 }, "Faces",
                                                      juce::StringArray { "MMMMMMMMMM", "iiiiiiiiiiiiiiii" }, 0),
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "drive", 1 }, "Drive",
                                                     juce::NormalisableRange<float> (-12.0f, 12.0f), 3.0f,
                                                     juce::AudioParameterFloatAttributes().withLabel ("dB"))
    };
    HovenLookAndFeel lookAndFeel;

    FxCellsFixture() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~FxCellsFixture() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    juce::RangedAudioParameter& param (const juce::String& id) { return *processor.state.getParameter (id); }
};

TEST_F (FxCellsFixture, StageLampPrefersItsChipPlusMarginAndShrinksTheChipInANarrowCell)
{
    struct Case
    {
        const char* caption;
        int width;
    };

    for (const auto& c : { Case { "On", 60 }, Case { "Freeze tail", 60 }, Case { "Freeze tail", 200 } })
    {
        SCOPED_TRACE (c.caption);
        StageLamp lamp (processor.state, "stageOn", c.caption, lampAccent);
        // The drawn label is in capitals, while the tooltip keeps the caption as it was given.
        EXPECT_EQ (lamp.label, juce::String (c.caption).toUpperCase());
        EXPECT_EQ (lamp.getButton().getTooltip(), c.caption);

        // The chip is the label plus 32 px, and the cell wants 8 px more with a floor of 56. For
        // "On" the floor wins, which holds while its label measures 16 px or less.
        const auto chip = textWidth (tokens::type::toggleLabel, lamp.label) + 32;
        EXPECT_EQ (lamp.getPreferredWidth(), juce::jmax (56, chip + 8));

        lamp.setSize (c.width, 78);
        // The chip gives way to the cell and keeps 2 px free on each side, so a 60 px cell allows
        // at most 56.
        const auto expected = (float) juce::jmin (chip, c.width - 4);
        EXPECT_FLOAT_EQ (lamp.getChip().getWidth(), expected);
        EXPECT_FLOAT_EQ (lamp.getChip().getCentreX(), (float) c.width / 2.0f);
        EXPECT_EQ (lamp.getChip().getY(), 11.0f);
        // The clickable button covers the chip, rounded to whole pixels, and not the whole cell.
        EXPECT_EQ (lamp.getButton().getBounds(), lamp.getChip().toNearestInt());
    }

    // A short caption keeps the 56 px floor; a long one in a 60 px cell is held to 56 px of chip.
    StageLamp small (processor.state, "stageOn", "On", lampAccent);
    EXPECT_EQ (small.getPreferredWidth(), 56);
    StageLamp wide (processor.state, "stageOn", "Freeze tail", lampAccent);
    wide.setSize (60, 78);
    EXPECT_FLOAT_EQ (wide.getChip().getWidth(), 56.0f);
}

TEST_F (FxCellsFixture, StageLampTogglesItsParameterAndWithoutOneOnlyItself)
{
    StageLamp lamp (processor.state, "stageOn", "Stage", lampAccent);
    lamp.setSize (80, 78);
    lamp.inactive = true; // an inactive lamp still toggles

    auto& button = lamp.getButton();
    // The parameter defaults to on, so the button must have picked that up before the first click.
    ASSERT_TRUE (button.getToggleState());
    button.triggerClick();
    // triggerClick posts a message instead of clicking at once, so the parameter changes only when
    // the queue runs.
    hoven::test::pumpMessages (20);
    EXPECT_LT (param ("stageOn").getValue(), 0.5f);

    // With no parameter to follow, one click turns the button itself on. The last check shows that
    // stageOn, switched off above, was left alone.
    StageLamp orphan (processor.state, "noSuchStage", "Ghost", lampAccent);
    orphan.setSize (80, 78);
    orphan.getButton().triggerClick();
    hoven::test::pumpMessages (20);
    EXPECT_TRUE (orphan.getButton().getToggleState());
    EXPECT_LT (param ("stageOn").getValue(), 0.5f);
}

TEST_F (FxCellsFixture, InactiveLampAndChoiceRepaintDimmed)
{
    StageLamp lamp (processor.state, "stageOn", "Stage", lampAccent);
    lamp.setSize (90, 78);
    // A small box at the left end of the chip, where the lamp's dot is drawn. It is placed from
    // the chip because the chip's left edge moves with the label width.
    const auto dotArea = juce::Rectangle<int> ((int) lamp.getChip().getX() + 6, 16, 14, 16);
    EXPECT_GT (countNear (kittest::paintOf (lamp), dotArea, lampAccent, 10), 4);
    lamp.inactive = true;
    // Not one pixel may stay within 10 of the accent, so the dot has to change colour and not just
    // shrink.
    EXPECT_EQ (countNear (kittest::paintOf (lamp), dotArea, lampAccent, 10), 0);

    FxChoice choice (processor.state, "mode", "Filter");
    choice.setSize (100, 78);
    // The boxes hold the choice's text and, in the bottom 14 px of the cell, its caption.
    const juce::Rectangle<int> chipText (10, 14, 60, 20);
    const juce::Rectangle<int> caption (0, 64, 100, 14);
    const auto lit = kittest::paintOf (choice);
    choice.inactive = true;
    const auto dim = kittest::paintOf (choice);
    EXPECT_GT (brightest (lit, chipText), brightnessOf (tokens::text));
    // The margin of 4 leaves room for rounding and blending, while the lit caption must stand out
    // from the muted colour by more than 10.
    EXPECT_LE (brightest (dim, chipText), brightnessOf (tokens::textMuted) + 4);
    EXPECT_GT (brightest (lit, caption), brightnessOf (tokens::textMuted) + 10);
    EXPECT_LE (brightest (dim, caption), brightnessOf (tokens::textMuted) + 4);
}

TEST_F (FxCellsFixture, ChoiceMeasuresEveryNameInItsOwnFace)
{
    FxChoice faces (processor.state, "faces", "F");
    const auto code = textWidth (tokens::type::choiceCode, "MMMMMMMMMM");
    const auto word = textWidth (tokens::type::choiceWord, "iiiiiiiiiiiiiiii");
    // These two checks guard the setup. The ten capitals must be the widest name when each is
    // measured in its own face, and the sixteen narrow letters must be wider when set in the mono
    // face. A cell measuring both in mono would therefore ask for a different width.
    ASSERT_GT (code, word);
    ASSERT_GT (textWidth (tokens::type::choiceCode, "iiiiiiiiiiiiiiii"), code); // the fault this fixture shows
    EXPECT_EQ (faces.getPreferredWidth(), code + 32);

    // The caption wins when it is wider than every choice; nothing at all keeps the floor.
    const juce::String longCaption ("A caption much wider than any of the filter names");
    FxChoice captioned (processor.state, "mode", longCaption);
    EXPECT_EQ (captioned.getPreferredWidth(), FxCell::labelWidth (longCaption));
    FxChoice missing (processor.state, "drive", "X"); // a float is not a choice
    EXPECT_EQ (missing.getParameter(), nullptr);
    EXPECT_EQ (missing.getPreferredWidth(), 56);

    // The drawn chip follows the current text and never leaves 2 px of the cell's edge.
    faces.setSize (50, 78);
    // The 50 px cell leaves 46 px after 2 px on each side, so a 500 px text is held there. A 10 px
    // text gets a chip 28 px wider than itself.
    EXPECT_FLOAT_EQ (faces.chipFor (500.0f).getWidth(), 46.0f);
    EXPECT_FLOAT_EQ (faces.chipFor (10.0f).getWidth(), 38.0f);
}

TEST_F (FxCellsFixture, ChoiceMenuTicksTheCurrentItemAndRightClickOpensNothing)
{
    RecordingChoice choice (processor.state, "mode", "Filter");
    choice.setSize (100, 78);

    // The choice acts on the press, so mouseDown is sent. The right button must not request a
    // menu.
    choice.mouseDown (kittest::mouseAt (choice, { 50.0f, 24.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (choice.shown.empty());

    choice.mouseDown (kittest::mouseAt (choice, { 50.0f, 24.0f }));
    // Asserted rather than expected, since front() and the indexing below need the entries to
    // exist.
    ASSERT_EQ (choice.shown.size(), 1u);
    const auto items = itemsOf (choice.shown.front());
    ASSERT_EQ (items.size(), 3u);
    // Item ids are the choice index plus one, because a popup menu returns 0 when it is dismissed.
    // The parameter's default index 1 is therefore the item with id 2, and that one is ticked.
    EXPECT_EQ (items[0].id, 1);
    EXPECT_EQ (items[2].text, "MS-20");
    EXPECT_FALSE (items[0].ticked);
    EXPECT_TRUE (items[1].ticked);

    RecordingChoice orphan (processor.state, "noSuchChoice", "Ghost");
    orphan.setSize (100, 78);
    orphan.mouseDown (kittest::mouseAt (orphan, { 50.0f, 24.0f }));
    EXPECT_TRUE (orphan.shown.empty());
    orphan.onMenuResult (2); // inert, no crash
    kittest::paintOf (orphan);
}

TEST_F (FxCellsFixture, ChoosingAnItemSetsItInsideAGestureEvenWhenAlreadyCurrent)
{
    FxChoice choice (processor.state, "mode", "Filter");
    auto* mode = choice.getParameter();
    GestureRecorder recorder;
    // Listening starts after the cell is built, so the counts cover only what the menu results
    // cause.
    mode->addListener (&recorder);

    choice.onMenuResult (0); // dismissed
    EXPECT_EQ (recorder.begins, 0);
    EXPECT_TRUE (recorder.values.empty());

    // Choosing the current item still sends one value in a complete gesture. Index 1 of three
    // choices is 1 / 2 = 0.5 when normalised.
    choice.onMenuResult (2); // the ticked item, "Ladder", again
    EXPECT_EQ (recorder.begins, 1);
    EXPECT_EQ (recorder.ends, 1);
    ASSERT_EQ (recorder.values.size(), 1u);
    EXPECT_FLOAT_EQ (recorder.values[0], 0.5f);

    choice.onMenuResult (3);
    // With three choices the highest index is 2, and an id of 99 ends up there too.
    choice.onMenuResult (99); // past the end snaps to the last choice
    EXPECT_EQ (mode->getIndex(), 2);
    choice.onMenuResult (1);
    EXPECT_EQ (mode->getIndex(), 0);
    EXPECT_TRUE (recorder.everySetInsideGesture);
    EXPECT_EQ (recorder.begins, recorder.ends);
    // The recorder is a local and dies before the fixture's processor, so it has to be taken off
    // the parameter first.
    mode->removeListener (&recorder);
}

TEST_F (FxCellsFixture, FxKnobPlacesItsDialAndResetsToTheDefault)
{
    FxKnob knob (processor.state, "drive", "Drive", lampAccent);
    knob.setSize (71, 78);
    // The 42 px dial is centred in 71 px: (71 - 42) / 2 gives 14 after rounding down. The slider
    // reaches 6 px beyond it on each side, hence 8, -3 and 54.
    EXPECT_EQ (knob.getSlider().getBounds(), juce::Rectangle<int> (8, -3, 54, 54)); // dial square (14, 3, 42, 42)
    EXPECT_EQ (knob.getSlider().dialSize, 42);
    // The range runs from -12 to 12, so zero lies halfway and the arc starts there.
    EXPECT_FLOAT_EQ (knob.getSlider().origin, 0.5f);
    EXPECT_EQ (knob.getPreferredWidth(), 56);

    const juce::String longCaption ("Drive into the saturation stage");
    FxKnob captioned (processor.state, "drive", longCaption, lampAccent);
    EXPECT_EQ (captioned.getPreferredWidth(), FxCell::labelWidth (longCaption));
    EXPECT_GT (captioned.getPreferredWidth(), 56);

    auto& slider = knob.getSlider();
    // The synchronous notification makes the parameter follow before the next line reads it.
    slider.setValue (-6.0, juce::sendNotificationSync);
    EXPECT_NEAR (param ("drive").convertFrom0to1 (param ("drive").getValue()), -6.0f, 1.0e-4f);
    EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
    // A double click returns to the parameter's default of 3 dB, not to the zero at the middle of
    // the range.
    EXPECT_DOUBLE_EQ (slider.getDoubleClickReturnValue(), 3.0);
    // Only the end of the text is compared, which leaves the form of the minus sign open.
    EXPECT_TRUE (slider.getTextFromValue (-6.0).endsWith ("6.0 dB"));

    FxKnob orphan (processor.state, "noSuchKnob", "Ghost", lampAccent);
    orphan.setSize (60, 78);
    EXPECT_EQ (orphan.getParameter(), nullptr);
    EXPECT_GT (brightest (kittest::paintOf (orphan), { 0, 64, 60, 14 }), 0); // the caption is still drawn
}

TEST_F (FxCellsFixture, InactiveFxKnobDimsDialAndCaption)
{
    FxKnob knob (processor.state, "drive", "Drive", lampAccent);
    knob.setSize (60, 78);
    // A snapshot includes child components, whereas paintOf calls only the cell's own paint. The
    // dial is a child slider, so it needs the snapshot.
    const auto lit = knob.createComponentSnapshot (knob.getLocalBounds());

    knob.inactive = true;
    // The slider carries its own inactive flag. The test calls inactiveChanged after setting the
    // cell's field and then checks that the slider has the flag too.
    knob.inactiveChanged();
    EXPECT_TRUE (knob.getSlider().inactive);
    const auto dim = knob.createComponentSnapshot (knob.getLocalBounds());

    const juce::Rectangle<int> dial (9, 3, 42, 42);
    EXPECT_GT (countNear (lit, dial, lampAccent, 40), countNear (dim, dial, lampAccent, 40));
    EXPECT_LT (brightest (dim, { 0, 64, 60, 14 }), brightest (lit, { 0, 64, 60, 14 }));
    // The strip from y 48 to 63 lies between the dial, which ends at 45, and the caption, which
    // starts at 64.
    EXPECT_LT (brightest (dim, { 0, 48, 60, 15 }), brightest (lit, { 0, 48, 60, 15 }));
}
} // namespace
