/*
 * Exercises the lane bar without a window: a fixture wires a real lane model, undo manager and
 * parameter processor to a bar whose popup menus are recorded instead of opened. Tests put lanes
 * in the model, rebuild the bar, then send it mouse events at points worked out from its current
 * chip layout. Results are read back from the model, the chips, the selection and change
 * callbacks, and the undo history. Lanes written straight to the model need a rebuild before their
 * chips can be asked for.
 */
#include "ui/KitMouse.h"
#include "ui/KitProcessor.h"

#include "model/LaneModel.h"
#include "ui/kit/Tokens.h"
#include "ui/lanes/LaneBar.h"
#include "ui/lanes/LaneHelpers.h"

#include "lanes/MenuRecording.h"

#include <gtest/gtest.h>

namespace
{
using hoven::KnobInfo;
using hoven::LaneBar;

const juce::ModifierKeys left = juce::ModifierKeys::leftButtonModifier;

using MenuRecordingBar = MenuRecording<LaneBar>;

// Order matters here: the AUTOMATE menu numbers its items by position in this list, starting at 1.
// The FX entry sits between the two Sound ones, so grouping the menu has to reorder the entries
// while their ids stay put.
std::vector<KnobInfo> catalogue()
{
    return { { "oscAPitch", "Pitch A", "Sound", 0 }, { "fxHeatDrive", "Heat drive", "FX", 0 }, { "filterCutoff", "Cutoff", "Sound", 0 } };
}

// The 0 to 1 range makes a parameter's plain value equal its normalised one, so tests can compare
// it directly with a lane point's y.
std::unique_ptr<juce::AudioParameterFloat> floatParam (const juce::String& id, const juce::String& name, float value)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (0.0f, 1.0f), value);
}

hoven::LanePoints flat (float y)
{
    return { { 0.0f, y, 0.0f, 0 }, { 1.0f, y, 0.0f, 0 } };
}

// Members are destroyed in reverse order, so the bar, which holds raw pointers to the model and
// the undo manager, goes before both of them.
struct LaneBarFixture : ::testing::Test
{
    // Only oscAPitch is both a parameter and in the catalogue. fxEchoMix and blank are parameters
    // the catalogue lacks, while fxHeatDrive and filterCutoff are catalogue entries for which the
    // lookup finds no parameter.
    kittest::ParamsProcessor processor { floatParam ("fxEchoMix", "Echo mix", 0.3f), floatParam ("blank", "", 0.5f),
                                         floatParam ("oscAPitch", "Oscillator A pitch", 0.7f) };
    juce::ValueTree state { "PARAMETERS" };
    juce::UndoManager undo;
    hoven::LaneModel model { state, &undo };
    std::unique_ptr<MenuRecordingBar> bar;
    std::vector<juce::String> selections;
    int changes = 0;

    LaneBarFixture() { makeBar (600); }

    // Replaces any earlier bar, and its recorded menus with it. The model, the recorded selections
    // and the change count belong to the fixture and carry over, so a new bar shows the lanes
    // already in the model.
    void makeBar (int width)
    {
        bar = std::make_unique<MenuRecordingBar> (&model, &undo,
                                                  [this] (const juce::String& id) { return processor.state.getParameter (id); },
                                                  catalogue());
        bar->onLaneSelected = [this] (const juce::String& id) { selections.push_back (id); };
        bar->onLanesChanged = [this] { ++changes; };
        bar->setSize (width, 40);
    }

    // A BUILD id only says that one more BUILD lane is wanted: the model picks the actual id. Ids
    // passed here must therefore come in the order the model hands them out, buildA first.
    void addLanes (juce::StringArray ids)
    {
        for (const auto& id : ids)
            if (hoven::isBuildLaneId (id))
                model.addBuildLane();
            else
                model.setCurve (id, flat (0.2f), 0.5f);
        // Forgets the setup edits, so the first undo in a test reverts what the bar did and not
        // the making of a lane.
        undo.clearUndoHistory();
        bar->rebuild();
    }

    const LaneBar::Chip& chip (int i) { return bar->getChips().at ((size_t) i); }

    /** A point of a chip in window coordinates, after scrolling. */
    juce::Point<float> onChip (int i, float dx)
    {
        // Chip bounds do not move when the row scrolls, so the scroll offset is taken off to get
        // the place where the pointer would meet the chip.
        const auto b = chip (i).bounds;
        return { b.getX() + dx - bar->getScrollX(), b.getCentreY() };
    }
    juce::Point<float> bodyOf (int i) { return onChip (i, chip (i).bounds.getWidth() * 0.5f); }
    juce::Point<float> dotOf (int i) { return onChip (i, 13.0f); }
    juce::Point<float> crossOf (int i) { return onChip (i, chip (i).bounds.getWidth() - 16.0f); }

    // Sends only the release. The press point travels inside that event, which is all the bar gets
    // to decide whether both ends fall on the same part.
    void pressAndRelease (juce::Point<float> down, juce::Point<float> up)
    {
        bar->mouseUp (kittest::mouseAt (*bar, up, left, down));
    }

    void click (juce::Point<float> p) { pressAndRelease (p, p); }
};

TEST_F (LaneBarFixture, ChipsNameTheirLaneAndCountItsKnobs)
{
    // Covers each source of a label: a BUILD lane's own name, the catalogue's name (which wins
    // over the parameter's "Oscillator A pitch"), the parameter's name when the catalogue has
    // none, and the bare id when neither knows it.
    addLanes ({ "buildA", "oscAPitch", "fxEchoMix", "mystery" });
    hoven::LaneRoute route;
    route.to = "fxHeatDrive";
    // Two routes, even to the same knob, count as 2. A lane that belongs to a single parameter
    // counts as 1.
    model.setRoutes ("buildA", { route, route });
    model.setLaneEnabled ("mystery", false);
    bar->rebuild();

    ASSERT_EQ (bar->getChips().size(), 4u);
    struct Expected
    {
        const char* label;
        const char* count;
        bool on;
    };
    const Expected expected[] { { "Build A", "2", true }, { "Pitch A", "1", true }, { "Echo mix", "1", true }, { "mystery", "1", false } };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (chip (i).label, expected[i].label);
        EXPECT_EQ (chip (i).countText, expected[i].count);
        EXPECT_EQ (chip (i).on, expected[i].on);
        EXPECT_EQ (chip (i).colour, hoven::laneColour (model, chip (i).laneId));
    }
    EXPECT_EQ (chip (0).colour, trovan::tokens::accent);
}

TEST_F (LaneBarFixture, ChipsShrinkToSeventyTwoAndTheRowScrollsWithFadesOnTheHiddenSide)
{
    addLanes ({ "buildA", "buildB", "buildC", "buildD", "oscAPitch", "fxEchoMix", "fxHeatDrive", "filterCutoff" });
    makeBar (400);
    const auto area = bar->getChipArea();
    EXPECT_FLOAT_EQ (area.getX(), 46.0f);
    EXPECT_FLOAT_EQ (area.getY(), 6.0f);
    EXPECT_FLOAT_EQ (bar->getAutomateButton().getRight(), 400.0f);
    EXPECT_FLOAT_EQ (area.getRight(), bar->getAutomateButton().getX() - 10.0f);

    for (const auto& c : bar->getChips())
        EXPECT_FLOAT_EQ (c.bounds.getWidth(), 72.0f) << c.laneId;
    const auto hidden = bar->getContentWidth() - area.getWidth();
    // One wheel step moves 120 px, so more than 240 px must be hidden for the first step to stop
    // short of the end and leave chips out of sight on both sides.
    ASSERT_GT (hidden, 240.0f);

    // Paints the bar over red and samples one pixel just below the top of the chip strip. Near the
    // background colour means that a fade covers that edge.
    const auto fadeAt = [&] (float x) {
        juce::Image image (juce::Image::ARGB, 400, 40, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (juce::Colours::red);
        bar->paint (g);
        const auto px = image.getPixelAt (juce::roundToInt (x), juce::roundToInt (area.getY() + 1.0f));
        return kittest::near (px, trovan::tokens::backgroundMid, 30);
    };
    EXPECT_FALSE (fadeAt (area.getX()));
    EXPECT_TRUE (fadeAt (std::floor (area.getRight()) - 1.0f));

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -1.0f;
    bar->mouseWheelMove (kittest::mouseAt (*bar, area.getCentre()), wheel);
    EXPECT_FLOAT_EQ (bar->getScrollX(), 120.0f);
    EXPECT_TRUE (fadeAt (area.getX()));
    EXPECT_TRUE (fadeAt (std::floor (area.getRight()) - 1.0f));

    // The small vertical delta would move the row back by a few pixels. The horizontal one asks
    // for far more than is left, so the scroll stops at exactly the hidden width.
    wheel.deltaY = 0.1f;
    wheel.deltaX = -5.0f; // the larger axis wins
    bar->mouseWheelMove (kittest::mouseAt (*bar, area.getCentre()), wheel);
    EXPECT_FLOAT_EQ (bar->getScrollX(), hidden);
    EXPECT_TRUE (fadeAt (area.getX()));
    EXPECT_FALSE (fadeAt (std::floor (area.getRight()) - 1.0f));

    wheel.deltaX = 50.0f;
    bar->mouseWheelMove (kittest::mouseAt (*bar, area.getCentre()), wheel);
    EXPECT_FLOAT_EQ (bar->getScrollX(), 0.0f);

    // Selecting a chip that is out of sight scrolls its right edge to the strip's edge.
    bar->selectLane ("filterCutoff");
    EXPECT_FLOAT_EQ (chip (7).bounds.getRight() - bar->getScrollX(), area.getRight());
    // Selecting from code scrolls the chip into view but does not call onLaneSelected; clicks do.
    EXPECT_TRUE (selections.empty());
    bar->selectLane ("buildA");
    EXPECT_FLOAT_EQ (bar->getScrollX(), 0.0f);

    // Parts are found on the scrolled chips.
    bar->setScroll (100.0f);
    const auto hit = bar->partAt (bodyOf (3));
    EXPECT_EQ (hit.part, LaneBar::chipBody);
    EXPECT_EQ (hit.index, 3);
}

TEST_F (LaneBarFixture, ClicksActOnReleaseOnlyOnThePartThatWasPressed)
{
    addLanes ({ "buildA", "oscAPitch" });

    // Three presses that end on another part: from one chip's body to another's, from a dot to the
    // body of the same chip, and from a button to a chip. None may select, toggle or open a menu.
    pressAndRelease (bodyOf (0), bodyOf (1));
    pressAndRelease (dotOf (1), bodyOf (1));
    pressAndRelease (bar->getAutomateButton().getCentre(), bodyOf (1));
    EXPECT_TRUE (selections.empty());
    EXPECT_EQ (changes, 0);
    EXPECT_TRUE (bar->shown.empty());
    EXPECT_TRUE (model.isLaneEnabled ("oscAPitch"));
    EXPECT_TRUE (bar->getSelectedLaneId().isEmpty());

    click (bodyOf (1));
    EXPECT_EQ (bar->getSelectedLaneId(), "oscAPitch");
    EXPECT_EQ (selections, std::vector<juce::String> { "oscAPitch" });

    click (dotOf (1));
    EXPECT_FALSE (model.isLaneEnabled ("oscAPitch"));
    // The chip already shows the new state without a rebuild from the test, so the bar refreshes
    // itself after its own edits.
    EXPECT_FALSE (chip (1).on);
    EXPECT_EQ (changes, 1);
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (model.isLaneEnabled ("oscAPitch"));
}

TEST_F (LaneBarFixture, RemovingTheSelectedChipSelectsTheLastOne)
{
    addLanes ({ "buildA", "oscAPitch", "fxEchoMix" });
    click (bodyOf (0));
    selections.clear();

    click (crossOf (0));
    EXPECT_FALSE (model.hasLane ("buildA"));
    // The last chip takes over the selection, not oscAPitch, which moved into the removed chip's
    // place.
    EXPECT_EQ (bar->getSelectedLaneId(), "fxEchoMix");
    EXPECT_EQ (selections, std::vector<juce::String> { "fxEchoMix" });
    EXPECT_EQ (changes, 1);

    // Removing an unselected lane keeps the selection and fires no selection.
    bar->mouseMove (kittest::mouseAt (*bar, crossOf (0)));
    // Chip 0 is now oscAPitch, as the row closed up after the first removal.
    click (crossOf (0));
    EXPECT_EQ (bar->getSelectedLaneId(), "fxEchoMix");
    EXPECT_EQ (selections.size(), 1u);

    // The only lane left is the selected one. Removing it reports an empty id, which tells
    // listeners that nothing is selected.
    click (crossOf (0));
    EXPECT_TRUE (bar->getChips().empty());
    EXPECT_EQ (selections.back(), juce::String());
    EXPECT_TRUE (bar->getSelectedLaneId().isEmpty());
}

TEST_F (LaneBarFixture, NarrowChipHasNoCrossAndAClickThereSelects)
{
    addLanes ({ "blank", "oscAPitch" }); // "blank" is a parameter with an empty name: its chip is only the dot and count
    // A cross needs a chip wider than 71 px, so a chip shrunk to the 72 px minimum is still wide
    // enough for one.
    ASSERT_LE (chip (0).bounds.getWidth(), 71.0f);
    EXPECT_GT (chip (1).bounds.getWidth(), 71.0f);

    bar->mouseMove (kittest::mouseAt (*bar, crossOf (0)));
    EXPECT_EQ (bar->getHover().part, LaneBar::chipBody);
    click (crossOf (0));
    EXPECT_TRUE (model.hasLane ("blank"));
    EXPECT_EQ (bar->getSelectedLaneId(), "blank");

    bar->mouseMove (kittest::mouseAt (*bar, crossOf (1)));
    EXPECT_EQ (bar->getHover().part, LaneBar::removeCross);
    EXPECT_EQ (bar->getTooltip(), "Remove this lane");
}

TEST_F (LaneBarFixture, TooltipsFollowThePartUnderThePointer)
{
    addLanes ({ "buildA" });
    struct Case
    {
        juce::Point<float> p;
        const char* tip;
    };
    // The last point lies left of the chip strip, which starts at x = 46, so it hits no part and
    // the tooltip is empty.
    for (const auto& c : { Case { bodyOf (0), "Edit this lane on the canvas (the number is how many knobs it moves)" },
                           Case { dotOf (0), "Turn this lane on or off (off = the knob's own value)" },
                           Case { bar->getAutomateButton().getCentre(), "Draw automation for any knob" },
                           Case { bar->getLaneButton().getCentre(), "New BUILD lane: one drawn curve that moves many knobs" },
                           Case { { 20.0f, 20.0f }, "" } })
    {
        bar->mouseMove (kittest::mouseAt (*bar, c.p));
        EXPECT_EQ (bar->getTooltip(), c.tip);
    }
    // The loop ended on empty space, so the pointer goes back onto a chip to give mouseExit a
    // hover to clear.
    bar->mouseMove (kittest::mouseAt (*bar, bodyOf (0)));
    bar->mouseExit (kittest::mouseAt (*bar, { 0.0f, 0.0f }));
    EXPECT_EQ (bar->getHover(), LaneBar::PartHit {});
}

TEST_F (LaneBarFixture, LaneButtonAddsBuildLanesUntilAllFourExist)
{
    for (int i = 0; i < 4; ++i)
        click (bar->getLaneButton().getCentre());
    EXPECT_EQ (bar->getChips().size(), 4u);
    EXPECT_EQ (bar->getSelectedLaneId(), "buildD");
    EXPECT_EQ (selections, (std::vector<juce::String> { "buildA", "buildB", "buildC", "buildD" }));
    EXPECT_EQ (changes, 4);

    // With all four BUILD lanes present a fifth click changes nothing and fires neither callback.
    click (bar->getLaneButton().getCentre());
    EXPECT_EQ (bar->getChips().size(), 4u);
    EXPECT_EQ (changes, 4);
    EXPECT_EQ (selections.size(), 4u);

    click (bar->getAutomateButton().getCentre());
    ASSERT_EQ (bar->shown.size(), 1u);
    juce::PopupMenu::MenuItemIterator it (bar->shown[0].menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().itemID, LaneBar::newBuildLaneItem);
    EXPECT_FALSE (it.getItem().isEnabled);
}

TEST_F (LaneBarFixture, AutomateMenuListsTheCatalogueByGroupAndAddsLanes)
{
    // This lane already exists, so its entry in the menu should come out ticked.
    addLanes ({ "filterCutoff" });
    click (bar->getAutomateButton().getCentre());
    ASSERT_EQ (bar->shown.size(), 1u);

    juce::StringArray top;
    std::vector<std::tuple<juce::String, int, bool>> sound;
    for (juce::PopupMenu::MenuItemIterator it (bar->shown[0].menu); it.next();)
    {
        const auto& item = it.getItem();
        top.add (item.text);
        if (item.itemID == LaneBar::newBuildLaneItem)
        {
            EXPECT_TRUE (item.isEnabled);
        }
        if (item.text == "Sound" && item.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                sound.emplace_back (sub.getItem().text, sub.getItem().itemID, sub.getItem().isTicked);
    }
    EXPECT_EQ (top, (juce::StringArray { "New BUILD lane (one curve, many knobs)", "Draw automation for", "Sound", "FX" }));
    // Cutoff is second in its group but third in the catalogue, hence item id 3.
    EXPECT_EQ (sound, (std::vector<std::tuple<juce::String, int, bool>> { { "Pitch A", 1, false }, { "Cutoff", 3, true } }));

    // A new lane starts flat at the knob's own value and is selected.
    auto callback = bar->shown[0].callback;
    callback (1);
    ASSERT_TRUE (model.hasLane ("oscAPitch"));
    EXPECT_NEAR (model.getLaneRuntime ("oscAPitch").points.front().y, 0.7f, 1.0e-6f);
    EXPECT_EQ (bar->getSelectedLaneId(), "oscAPitch");
    EXPECT_EQ (selections.back(), "oscAPitch");

    callback (LaneBar::newBuildLaneItem);
    EXPECT_TRUE (model.hasLane ("buildA"));
    EXPECT_EQ (bar->getSelectedLaneId(), "buildA");

    const auto before = bar->getChips().size();
    // JUCE reports 0 when a menu is dismissed without a choice.
    callback (0);
    callback (99); // past the catalogue
    EXPECT_EQ (bar->getChips().size(), before);

    // A parameter the lookup cannot find starts at the middle.
    bar->onAutomateMenuResult (2);
    // Item 2 is fxHeatDrive, which is in the catalogue but is not one of the processor's
    // parameters.
    EXPECT_NEAR (model.getLaneRuntime ("fxHeatDrive").points.front().y, 0.5f, 1.0e-6f);

    bar.reset();
    // A menu can outlive its bar, so a late result must leave the model alone. The four lanes are
    // filterCutoff, oscAPitch, buildA and fxHeatDrive.
    callback (3); // the bar is gone
    EXPECT_TRUE (model.hasLane ("filterCutoff"));
    EXPECT_EQ (model.getLaneIds().size(), 4);
}

TEST_F (LaneBarFixture, EveryEditOfTheBarIsItsOwnUndoStep)
{
    addLanes ({ "oscAPitch" });
    click (bar->getLaneButton().getCentre());
    click (bar->getLaneButton().getCentre());
    click (dotOf (0));
    bar->mouseMove (kittest::mouseAt (*bar, crossOf (1)));
    click (crossOf (1));
    // Four edits so far: buildA added, buildB added, oscAPitch switched off, buildA removed. The
    // undos below take them back one at a time, newest first.
    ASSERT_EQ (model.getLaneIds(), (juce::StringArray { "oscAPitch", "buildB" }));
    ASSERT_FALSE (model.isLaneEnabled ("oscAPitch"));

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (model.getLaneIds(), (juce::StringArray { "oscAPitch", "buildA", "buildB" }));
    EXPECT_FALSE (model.isLaneEnabled ("oscAPitch"));
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (model.isLaneEnabled ("oscAPitch"));
    EXPECT_EQ (model.getLaneIds().size(), 3);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (model.getLaneIds(), (juce::StringArray { "oscAPitch", "buildA" }));
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (model.getLaneIds(), (juce::StringArray { "oscAPitch" }));
    // Nothing is left after four undos, so selecting lanes along the way added no steps of its
    // own.
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (LaneBarFixture, AutomatingAnOffLaneTurnsItOnAndKeepsItsCurve)
{
    // Three uneven points, unlike the two-point flat curve a new lane gets, so the point count
    // shows whether the curve was kept or replaced.
    model.setCurve ("oscAPitch", { { 0.0f, 0.1f, 0.0f, 0 }, { 0.5f, 0.9f, 0.0f, 0 }, { 1.0f, 0.4f, 0.0f, 0 } }, 0.5f);
    model.setLaneEnabled ("oscAPitch", false);
    undo.clearUndoHistory();
    bar->rebuild();

    bar->automateParameter ("oscAPitch");
    EXPECT_TRUE (model.isLaneEnabled ("oscAPitch"));
    EXPECT_EQ (model.getLaneRuntime ("oscAPitch").points.size(), 3u);
    EXPECT_TRUE (chip (0).on);
    EXPECT_EQ (selections, std::vector<juce::String> { "oscAPitch" });
    EXPECT_EQ (changes, 1);

    ASSERT_TRUE (undo.undo());
    EXPECT_FALSE (model.isLaneEnabled ("oscAPitch"));
}
} // namespace
