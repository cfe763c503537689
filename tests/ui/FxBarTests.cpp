/*
 * Drives an FxBar without a window and checks its layout, hit areas, tooltips, view switching and
 * key handling. The fixture binds the bar to a real parameter state, so a click can be followed
 * through to the parameter value. Tests take positions from computeLayout, feed synthetic events
 * straight into the handlers, then read the bar's public state or a painted image.
 */
#include "KitMouse.h"
#include "KitProcessor.h"

#include "ui/kit/FxBar.h"

#include <gtest/gtest.h>

namespace
{
using trovan::FxBar;

// The third switch id, "missingOn", matches none of the processor's parameters, so that stage
// covers the path with no parameter behind it.
struct FxBarFixture : ::testing::Test
{
    kittest::ParamsProcessor processor { kittest::boolParam ("heatOn", true), kittest::boolParam ("spaceOn", false),
                                         kittest::boolParam ("pressOn", true) };
    FxBar bar { processor.state, { "HEAT", "SPACE", "PRESS" }, { "heatOn", "spaceOn", "missingOn" } };

    FxBarFixture()
    {
        bar.details = { "Tape 40%", "Hall 2.4 s", "Glue" };
        bar.setSize (1400, 44);
    }

    juce::Point<float> dotOf (int i) const
    {
        // The layout is computed afresh on each call, so the point stays right after a resize or
        // view change. The dot is hit 12 px in from the cell's left edge and the name 30 px in.
        const auto cell = bar.computeLayout().stages[(size_t) i];
        return { cell.getX() + 12.0f, cell.getCentreY() };
    }

    juce::Point<float> nameOf (int i) const
    {
        const auto cell = bar.computeLayout().stages[(size_t) i];
        return { cell.getX() + 30.0f, cell.getCentreY() };
    }
};

TEST_F (FxBarFixture, NarrowingStepsThroughTheModesThenDropsStages)
{
    EXPECT_EQ (bar.onBits, 0b001); // the third stage's switch is missing and counts as off
    EXPECT_FALSE (bar.getMouseClickGrabsKeyboardFocus());
    EXPECT_TRUE (bar.getWantsKeyboardFocus());

    auto wide = bar.computeLayout();
    EXPECT_EQ (wide.mode, 1);
    EXPECT_FALSE (wide.hint.isEmpty());
    EXPECT_FLOAT_EQ (wide.stages[1].getX() - wide.stages[0].getRight(), 18.0f);
    EXPECT_FLOAT_EQ (wide.stages[0].getHeight(), 26.0f);

    std::vector<int> modes;
    bool hintVanishedWhileAllFit = false;
    bool droppedLast = false;
    // Shrinks in 2 px steps and stops at the first width where the last stage gets an empty cell.
    // Modes are recorded on change only, so a mode that came back later would show up as an extra
    // entry.
    for (int w = 1400; w >= 200; w -= 2)
    {
        bar.setSize (w, 44);
        const auto layout = bar.computeLayout();
        if (modes.empty() || modes.back() != layout.mode)
            modes.push_back (layout.mode);
        if (layout.mode == 1 && layout.hint.isEmpty())
            hintVanishedWhileAllFit = true;
        if (! layout.hint.isEmpty())
        {
            // The hint keeps 16 px of its own margin plus 6 px after the last stage, 22 px in all.
            // The 0.01 absorbs float rounding.
            EXPECT_GE (layout.hint.getX() - 16.0f, layout.stages.back().getRight() + 6.0f - 0.01f) << w;
        }
        if (layout.stages.back().isEmpty())
        {
            droppedLast = true;
            EXPECT_EQ (layout.mode, 0);
            EXPECT_FALSE (layout.stages.front().isEmpty());
            break;
        }
    }
    EXPECT_EQ (modes, (std::vector<int> { 1, 2, 0 }));
    EXPECT_TRUE (hintVanishedWhileAllFit);
    EXPECT_TRUE (droppedLast);

    // With two details for three stages the bar falls back to mode 0, even at 1400 px where mode 1
    // was chosen before.
    bar.details.remove (2);
    bar.setSize (1400, 44);
    EXPECT_EQ (bar.computeLayout().mode, 0);
}

TEST_F (FxBarFixture, DotClickBypassesAndTheTooltipFollowsWithoutAMove)
{
    bar.mouseMove (kittest::mouseAt (bar, dotOf (0)));
    EXPECT_EQ (bar.getTooltip(), "Bypass HEAT");
    EXPECT_EQ (bar.hoverKind, 2);

    const auto before = kittest::paintOf (bar);
    // The release alone triggers the bypass. No move follows it, so the new tooltip must come from
    // the click handling itself.
    bar.mouseUp (kittest::mouseAt (bar, dotOf (0)));
    EXPECT_EQ (processor.state.getParameter ("heatOn")->getValue(), 0.0f);
    EXPECT_EQ (bar.onBits, 0);
    EXPECT_EQ (bar.getTooltip(), "Turn on HEAT");
    // Samples one pixel right of the dot's centre; at least one colour channel must change by more
    // than 2.
    EXPECT_FALSE (kittest::near (before.getPixelAt ((int) dotOf (0).x + 1, (int) dotOf (0).y),
                                 kittest::paintOf (bar).getPixelAt ((int) dotOf (0).x + 1, (int) dotOf (0).y), 2));

    bar.mouseUp (kittest::mouseAt (bar, dotOf (2))); // no parameter: nothing happens
    EXPECT_EQ (bar.onBits, 0);

    bar.mouseMove (kittest::mouseAt (bar, nameOf (1)));
    // The detail "Hall 2.4 s" appears with a small first letter inside the brackets.
    EXPECT_EQ (bar.getTooltip(), "Open SPACE (hall 2.4 s)");
    bar.mouseExit (kittest::mouseAt (bar, { 0.0f, 0.0f }));
    EXPECT_EQ (bar.getTooltip(), "");
    EXPECT_EQ (bar.hoverKind, 0);
}

TEST_F (FxBarFixture, NameClickOpensTheStageOnTheFxPage)
{
    std::vector<FxBar::View> views;
    std::vector<int> opened;
    bar.onViewChange = [&] (FxBar::View v) { views.push_back (v); };
    bar.onStageOpen = [&] (int i) { opened.push_back (i); };

    bar.mouseUp (kittest::mouseAt (bar, nameOf (1), juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (views.empty());

    bar.mouseUp (kittest::mouseAt (bar, nameOf (1)));
    EXPECT_EQ (bar.view, FxBar::fx);
    EXPECT_EQ (bar.selectedStage, 1);
    EXPECT_EQ (views, (std::vector<FxBar::View> { FxBar::fx }));
    EXPECT_EQ (opened, (std::vector<int> { 1 }));

    // The tabs are measured again because the view has just changed. A point 10 px into them lands
    // on the sound tab.
    const auto tabs = bar.computeLayout().tabs;
    bar.mouseUp (kittest::mouseAt (bar, { tabs.getX() + 10.0f, tabs.getCentreY() }));
    EXPECT_EQ (bar.view, FxBar::sound);
    EXPECT_EQ (views.size(), 2u);
}

TEST_F (FxBarFixture, ArrowKeysSwitchViewsOnlyWithoutModifiers)
{
    EXPECT_TRUE (bar.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (bar.view, FxBar::fx);
    // Returning false marks the key as not handled, and the view must stay put as well.
    EXPECT_FALSE (bar.keyPressed (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (bar.view, FxBar::fx);
    EXPECT_TRUE (bar.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (bar.view, FxBar::sound);
    EXPECT_FALSE (bar.keyPressed (juce::KeyPress ('a')));
}
} // namespace
