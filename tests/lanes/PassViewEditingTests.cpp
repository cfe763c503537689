/*
 * Tests editing lane curves with the mouse: what a press, drag, click or double-click does to the
 * stored points, and that a gesture ends as one undo step. A table of gestures runs through one
 * shared test body, which checks the points after the gesture and again after an undo. The single
 * tests cover limits between neighbouring points, fixed end points, the motion panel's curves, the
 * tabs and gestures whose release is lost. Results are read from the model, and the view is synced
 * again after the model changes behind it.
 */
#include "PassViewTestFixture.h"

#include <functional>

namespace hoven::passviewtest
{
namespace
{
    const LanePoints rampUp { { 0.0f, 0.0f, 0.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } };
    const LanePoints threePoints { { 0.0f, 0.2f, 0.0f, 0 }, { 0.5f, 0.5f, 0.0f, 0 }, { 1.0f, 0.8f, 0.0f, 0 } };

    // The default pass spans 884.8 px over 4 bars; the default 1/16-bar snap is a 64th of the lane.
    constexpr float laneWidthPx = 884.8f;
    // Rounds to the nearest step: 0.5 + 100 / 884.8 = 0.613 is 39.2 steps and lands on 39 / 64 =
    // 0.609.
    float snapped (float t) { return std::round (t * 64.0f) / 64.0f; }
} // namespace

struct GestureCase
{
    const char* name;
    LanePoints before;
    bool reversed;
    std::function<void (PassViewTest&, PassView&)> gesture;
    LanePoints after;
    bool recordsOneStep; // false: the gesture must change nothing at all
};

class PassViewGestures : public PassViewTest, public ::testing::WithParamInterface<GestureCase>
{
};

TEST_P (PassViewGestures, EachGestureIsOneUndoStep)
{
    const auto& c = GetParam();
    // Setting up the lane must leave the undo history empty, or the checks below for exactly one
    // step, or for none, would count it too.
    addLane ("cutoff", c.before);
    auto& v = makeView (c.reversed);
    show ("cutoff");

    if (c.reversed)
        showReversedPass();

    int changes = 0;
    v.onLanesChanged = [&] { ++changes; };

    c.gesture (*this, v);

    expectPoints (pointsOf ("cutoff"), c.after);
    EXPECT_FALSE (model.suppressUndo);
    EXPECT_EQ (v.dragMode, 0);

    if (! c.recordsOneStep)
    {
        EXPECT_FALSE (undo.canUndo());
        return;
    }

    EXPECT_GT (changes, 0);
    ASSERT_TRUE (undo.canUndo());
    undo.undo();
    expectPoints (pointsOf ("cutoff"), c.before);
    EXPECT_FALSE (undo.canUndo()) << "the gesture left more than one undo step";
}

INSTANTIATE_TEST_SUITE_P (
    PassView,
    PassViewGestures,
    ::testing::Values (
        GestureCase { "long drag of a point",
                      threePoints,
                      false,
                      [] (PassViewTest& test, PassView& v)
                      {
                          // Ten moves in one drag, each measured from the press and not from the
                          // move before. The curve area is 272 px high, so 54.4 px up adds 0.2 and
                          // takes the value from 0.5 to 0.7.
                          const auto start = v.pointToScreen (0, 0.5f, 0.5f);
                          test.press (start);
                          for (int i = 1; i <= 10; ++i)
                              test.dragTo (start.translated (10.0f * (float) i, -5.44f * (float) i), start);
                          test.release (start.translated (100.0f, -54.4f), start);
                      },
                      { { 0.0f, 0.2f, 0.0f, 0 }, { snapped (0.5f + 100.0f / laneWidthPx), 0.7f, 0.0f, 0 }, { 1.0f, 0.8f, 0.0f, 0 } },
                      true },

        GestureCase { "click on a segment adds a point under the press",
                      rampUp,
                      false,
                      [] (PassViewTest& test, PassView&) { test.click ({ plotX + 0.25f * laneWidthPx, curveTop + curveHeight * 0.75f }); },
                      { { 0.0f, 0.0f, 0.0f, 0 }, { 0.25f, 0.25f, 0.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } },
                      true },

        GestureCase { "bend 70 px up",
                      rampUp,
                      false,
                      [] (PassViewTest& test, PassView&)
                      {
                          // The press is on the ramp itself, half-way along. 140 px of travel is a
                          // bend of 1, so 70 px gives 0.5, stored on the point where the segment
                          // starts.
                          const juce::Point<float> start { plotX + 0.5f * laneWidthPx, curveTop + curveHeight * 0.5f };
                          test.press (start);
                          test.dragTo (start.translated (0.0f, -70.0f), start);
                          test.release (start.translated (0.0f, -70.0f), start);
                      },
                      { { 0.0f, 0.0f, 0.5f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } },
                      true },

        GestureCase { "bend 70 px up with Shift is ten times finer",
                      rampUp,
                      false,
                      [] (PassViewTest& test, PassView&)
                      {
                          // Shift divides the bend by ten, 70 / 140 / 10 = 0.05, and is held from
                          // press to release.
                          const juce::Point<float> start { plotX + 0.5f * laneWidthPx, curveTop + curveHeight * 0.5f };
                          test.press (start, shiftDrag);
                          test.dragTo (start.translated (0.0f, -70.0f), start, shiftDrag);
                          test.release (start.translated (0.0f, -70.0f), start, shiftDrag);
                      },
                      { { 0.0f, 0.0f, 0.05f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } },
                      true },

        GestureCase { "a 2 px move on a segment still adds a point",
                      rampUp,
                      false,
                      [] (PassViewTest& test, PassView&)
                      {
                          // A press on a segment can become a new point or a bend, and the
                          // distance travelled decides: 2 px still counts as a click, while the 3
                          // px of the next case give a bend of 3 / 140 = 0.021.
                          const juce::Point<float> start { plotX + 0.5f * laneWidthPx, curveTop + curveHeight * 0.5f };
                          test.press (start);
                          test.dragTo (start.translated (0.0f, -2.0f), start);
                          test.release (start.translated (0.0f, -2.0f), start);
                      },
                      { { 0.0f, 0.0f, 0.0f, 0 }, { 0.5f, 0.5f, 0.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } },
                      true },

        GestureCase { "a 3 px move bends instead (Alt keeps the small bend)",
                      rampUp,
                      false,
                      [] (PassViewTest& test, PassView&)
                      {
                          const juce::Point<float> start { plotX + 0.5f * laneWidthPx, curveTop + curveHeight * 0.5f };
                          test.press (start, altDrag);
                          test.dragTo (start.translated (0.0f, -3.0f), start, altDrag);
                          test.release (start.translated (0.0f, -3.0f), start, altDrag);
                      },
                      { { 0.0f, 0.0f, 3.0f / 140.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } },
                      true },

        GestureCase { "double-click on an inner point removes it",
                      threePoints,
                      false,
                      [] (PassViewTest& test, PassView& v)
                      {
                          // Two full clicks come before the double-click callback, because JUCE
                          // calls it after the second mouse-up. Clicks on an existing point must
                          // record nothing, or the removal would not be the only undo step.
                          const auto p = v.pointToScreen (0, 0.5f, 0.5f);
                          test.click (p);
                          test.click (p);
                          v.mouseDoubleClick (kittest::mouseAt (v, p));
                      },
                      { { 0.0f, 0.2f, 0.0f, 0 }, { 1.0f, 0.8f, 0.0f, 0 } },
                      true },

        GestureCase { "double-click on the last point does nothing",
                      threePoints,
                      false,
                      [] (PassViewTest& test, PassView& v)
                      {
                          const auto p = v.pointToScreen (0, 1.0f, 0.8f);
                          test.click (p);
                          test.click (p);
                          v.mouseDoubleClick (kittest::mouseAt (v, p));
                      },
                      threePoints,
                      false },

        GestureCase { "on a reversed pass dragging right moves a point earlier",
                      threePoints,
                      true,
                      [] (PassViewTest& test, PassView& v)
                      {
                          // On a reversed pass time runs from right to left: 50 / (0.75 * 995.4) =
                          // 0.067 and 0.5 - 0.067 = 0.433, which is 10.4 steps of 1/24 and rounds
                          // to 10 / 24.
                          const auto start = v.pointToScreen (0, 0.5f, 0.5f);
                          test.press (start);
                          test.dragTo (start.translated (25.0f, 0.0f), start);
                          test.dragTo (start.translated (50.0f, 0.0f), start);
                          test.release (start.translated (50.0f, 0.0f), start);
                      },
                      // 0.75 of a 995.4 px main part, leftwards; the 1.5-bar lane snaps to 1/24.
                      { { 0.0f, 0.2f, 0.0f, 0 }, { 10.0f / 24.0f, 0.5f, 0.0f, 0 }, { 1.0f, 0.8f, 0.0f, 0 } },
                      true }),
    [] (const ::testing::TestParamInfo<GestureCase>& paramInfo)
    {
        // GoogleTest takes letters, digits and underscores in these names and needs them to be
        // unique. Spaces become underscores and the rest is dropped, capitals included, so
        // "double-click on" turns into doubleclick_on, and two names must differ in more than the
        // dropped characters.
        return juce::String (paramInfo.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ").replaceCharacter (' ', '_').toStdString();
    });

TEST_F (PassViewTest, PointsNeverPassTheirNeighbours)
{
    addLane ("cutoff", pts ({ { 0.0f, 0.0f, 0.0f, 0 }, { 0.5f, 0.5f, 0.0f, 0 }, { 0.5015f, 0.5f, 0.0f, 0 }, { 0.503f, 0.5f, 0.0f, 0 },
                              { 1.0f, 1.0f, 0.0f, 0 } }));
    auto& v = makeView();
    show ("cutoff");

    // The three sit within 1.4 px of each other; the press lands exactly on the middle one.
    const auto start = v.pointToScreen (0, 0.5015f, 0.5f);
    press (start);
    ASSERT_EQ (v.dragIndex, 2);

    // Both directions end at the same place, because the lower limit, 0.5 + 0.002, wins over the
    // upper one, 0.503 - 0.002. Limits that cross like this must not go to std::clamp, where they
    // are undefined.
    for (const auto dx : { 40.0f, -80.0f })
    {
        dragTo (start.translated (dx, 0.0f), start, altDrag);
        // Its room 0.502..0.501 is empty, so it keeps 0.002 after the earlier neighbour.
        const auto x = v.curveOf (0)->at (2).x;
        EXPECT_NEAR (x, 0.502f, 1.0e-5f);
        EXPECT_LT (v.curveOf (0)->at (1).x, x);
        EXPECT_GT (v.curveOf (0)->at (3).x, x);
    }

    release (start, start);
}

TEST_F (PassViewTest, EndPointsMoveOnlyInValueAndAClickNearAPointRevaluesIt)
{
    addLane ("cutoff", rampUp);
    auto& v = makeView();
    show ("cutoff");

    const auto end = v.pointToScreen (0, 1.0f, 1.0f);
    press (end);
    // 136 px down is half the height of the curve area, so the value falls from 1 to 0.5, while
    // the 200 px to the left have no effect.
    dragTo (end.translated (-200.0f, 136.0f), end);
    release (end.translated (-200.0f, 136.0f), end);
    expectPoints (pointsOf ("cutoff"), { { 0.0f, 0.0f, 0.0f, 0 }, { 1.0f, 0.5f, 0.0f, 0 } });

    // A click in empty space on the curve's column, within 0.002 of an existing point's place.
    addLane ("cutoff", pts ({ { 0.0f, 0.0f, 0.0f, 0 }, { 0.25f, 0.25f, 0.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } }));
    v.syncFromModel();
    // Snapping takes 0.2505 to 16 / 64 = 0.25, where a point already is. The click is at value
    // 0.9, far above that point, yet it sets the point's value instead of putting a second one in
    // the same place.
    const juce::Point<float> nearPoint { plotX + 0.2505f * laneWidthPx, curveTop + curveHeight * 0.1f };
    click (nearPoint);
    expectPoints (pointsOf ("cutoff"), { { 0.0f, 0.0f, 0.0f, 0 }, { 0.25f, 0.9f, 0.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } });
}

TEST_F (PassViewTest, MotionCurvesAreEditableOnlyInTheirPanel)
{
    addLane ("cutoff", rampUp);
    addMotion ("cutoff");
    auto& v = makeView();
    show ("cutoff");

    EXPECT_FALSE (v.isEditable (1));
    v.setPanelMode (1);
    EXPECT_TRUE (v.isEditable (1));
    EXPECT_TRUE (v.isEditable (2));
    EXPECT_FALSE (v.isEditable (3)); // DRAW only for the Drawn shape
    EXPECT_FALSE (v.isEditable (4));

    // Drag the DEPTH curve's first point (0.25) up by a quarter of its strip.
    const auto depthBefore = model.getMotionSettings ("cutoff").depth;
    const auto p = v.pointToScreen (2, 0.0f, depthBefore.front().y);
    EXPECT_EQ (v.areaAt (p), 2);
    press (p);
    dragTo (p.translated (0.0f, -0.25f * v.depthArea.getHeight()), p);
    release (p.translated (0.0f, -0.25f * v.depthArea.getHeight()), p);

    const auto depthAfter = model.getMotionSettings ("cutoff").depth;
    EXPECT_NEAR (depthAfter.front().y, depthBefore.front().y + 0.25f, 1.0e-4);
    expectPoints (pointsOf ("cutoff"), rampUp);

    undo.undo();
    expectPoints (model.getMotionSettings ("cutoff").depth, depthBefore);
}

TEST_F (PassViewTest, TabsToggleThePanels)
{
    addLane ("cutoff", rampUp);
    auto& v = makeView();
    show ("cutoff");

    const auto motionTab = v.motionTab.getCentre();
    EXPECT_EQ (v.tabAt (motionTab), 0);
    EXPECT_EQ (v.tabAt (v.motionTab.getTopLeft()), 0);
    // A JUCE rectangle contains its top-left corner but not its right and bottom edges, so the
    // bottom-right corner is already outside the tab.
    EXPECT_EQ (v.tabAt (v.motionTab.getBottomRight()), -1);

    // The tab acts on the press, with no release needed. One undo then has to take away the whole
    // MOTION node.
    press (motionTab); // no motion yet: the tab adds one and opens its panel
    EXPECT_TRUE (model.isMotionEnabled ("cutoff"));
    EXPECT_EQ (v.panelMode, 1);
    EXPECT_TRUE (v.isPanelShown());
    undo.undo();
    EXPECT_FALSE (model.findLane ("cutoff").getChildWithName (laneIds::MOTION).isValid());

    // Undo changed the tree, so the view has to read it again and redo its layout before it stops
    // showing the panel of a motion that no longer exists.
    v.syncFromModel();
    v.layoutPanels();
    EXPECT_FALSE (v.isPanelShown());
}

TEST_F (PassViewTest, APressWithoutReleaseIsCommittedByTheNextPress)
{
    addLane ("cutoff", threePoints);
    auto& v = makeView();
    show ("cutoff");

    const auto start = v.pointToScreen (0, 0.5f, 0.5f);
    press (start);
    dragTo (start.translated (0.0f, -27.2f), start);
    // Undo recording is held back during the drag so that the moves do not become steps of their
    // own. If a lost release left it held back, later edits could not be undone.
    EXPECT_TRUE (model.suppressUndo);

    click ({ 10.0f, 10.0f }); // the release was lost; the next press closes the old gesture
    EXPECT_FALSE (model.suppressUndo);
    EXPECT_FALSE (v.pendingEdit.active);
    ASSERT_TRUE (undo.canUndo());
    undo.undo();
    expectPoints (pointsOf ("cutoff"), threePoints);
    EXPECT_FALSE (undo.canUndo());
    v.syncFromModel();

    // The same for a view destroyed mid-drag.
    press (start);
    dragTo (start.translated (0.0f, -27.2f), start);
    // Destroying the view has to commit the drag as well, since the model outlives it. v dangles
    // from here on, so the checks use the model and the undo manager.
    view.reset();
    EXPECT_FALSE (model.suppressUndo);
    ASSERT_TRUE (undo.canUndo());
    undo.undo();
    expectPoints (pointsOf ("cutoff"), threePoints);
}
} // namespace hoven::passviewtest
