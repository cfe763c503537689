#include "PassViewTestFixture.h"

#include "model/LaneMotion.h"

namespace hoven::passviewtest
{
namespace
{
    const LanePoints rampUp { { 0.0f, 0.0f, 0.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } };

    LanePoints line (float from, float to)
    {
        return { { 0.0f, from, 0.0f, 0 }, { 1.0f, to, 0.0f, 0 } };
    }

    MotionSettings motionWithShape (int shape)
    {
        MotionSettings settings;
        settings.shape = shape;
        return settings;
    }

    struct MenuItemState
    {
        bool found = false;
        bool ticked = false;
    };

    MenuItemState itemIn (const juce::PopupMenu& menu, int id)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == id)
                return { true, it.getItem().isTicked };

        return {};
    }
} // namespace

struct MenuCase
{
    const char* name;
    LanePoints before;
    int motionShape; // -1: the lane has no motion
    double bpm;
    int item;
    std::function<void (PassViewTest&)> check;
};

class PassViewMenuResults : public PassViewTest, public ::testing::WithParamInterface<MenuCase>
{
};

TEST_P (PassViewMenuResults, ItemsApplyAsOneUndoStep)
{
    const auto& c = GetParam();
    addLane ("cutoff", c.before);
    if (c.motionShape >= 0)
        addMotion ("cutoff", motionWithShape (c.motionShape));

    addLane ("threeWay", line (0.1f, 0.4f));
    auto& v = makeView();
    show ("cutoff");

    PassTiming timing;
    timing.lengthSeconds = 8.0;
    timing.bpm = c.bpm;
    v.paramTiming = timing;
    v.hasParamTiming = true;
    v.updateTiming();

    int changes = 0;
    v.onLanesChanged = [&] { ++changes; };

    const auto treeBefore = state.createCopy();
    v.handleMenuResult (c.item, 0, -1);
    c.check (*this);
    EXPECT_GT (changes, 0);

    ASSERT_TRUE (undo.canUndo());
    undo.undo();
    EXPECT_TRUE (state.isEquivalentTo (treeBefore)) << "one undo does not restore the lanes";
    EXPECT_FALSE (undo.canUndo());
}

INSTANTIATE_TEST_SUITE_P (
    PassView,
    PassViewMenuResults,
    ::testing::Values (
        MenuCase { "ramp_up_keeps_the_lanes_range", { { 0.0f, 0.2f, 0.0f, 0 }, { 0.5f, 0.8f, 0.0f, 0 }, { 1.0f, 0.5f, 0.0f, 0 } }, -1, 120.0,
                   PassView::shapeRampUp, [] (PassViewTest& test) { expectPoints (test.pointsOf ("cutoff"), line (0.2f, 0.8f)); } },
        MenuCase { "ramp_up_on_a_flat_lane_spans_everything", line (0.5f, 0.5f), -1, 120.0, PassView::shapeRampUp,
                   [] (PassViewTest& test) { expectPoints (test.pointsOf ("cutoff"), line (0.0f, 1.0f)); } },
        MenuCase { "flat_holds_the_first_value", { { 0.0f, 0.3f, 0.0f, 0 }, { 0.4f, 0.9f, 0.0f, 0 }, { 1.0f, 0.1f, 0.0f, 0 } }, -1, 120.0,
                   PassView::shapeFlat, [] (PassViewTest& test) { expectPoints (test.pointsOf ("cutoff"), line (0.3f, 0.3f)); } },
        MenuCase { "synced_to_free_at_60_bpm_keeps_the_speed", rampUp, motion::sine, 60.0, PassView::rateFree,
                   [] (PassViewTest& test)
                   {
                       // The default RATE is flat at 0.75: 2^2 = 4 cycles per beat, at 60 BPM 4 Hz = (2 + 4) / 10.
                       const auto settings = test.model.getMotionSettings ("cutoff");
                       EXPECT_FALSE (settings.sync);
                       ASSERT_FALSE (settings.rate.empty());
                       for (const auto& p : settings.rate)
                           EXPECT_NEAR (p.y, 0.6f, 1.0e-5);
                   } },
        MenuCase { "drift_step_to_drawn_starts_from_a_triangle", rampUp, motion::driftStep, 120.0,
                   PassView::motionShapeFirst + static_cast<int> (motion::drawn),
                   [] (PassViewTest& test)
                   {
                       const auto settings = test.model.getMotionSettings ("cutoff");
                       EXPECT_EQ (settings.shape, motion::drawn);
                       auto triangle = motion::shapePoints (motion::triangle, settings.duty);
                       normalisePoints (triangle);
                       expectPoints (settings.draw, triangle);
                   } },
        MenuCase { "mirror_all_lanes", { { 0.0f, 0.1f, 0.0f, 0 }, { 0.25f, 0.9f, 0.0f, 0 }, { 1.0f, 0.6f, 0.0f, 0 } }, -1, 120.0,
                   PassView::mirrorAllLanes,
                   [] (PassViewTest& test)
                   {
                       expectPoints (test.pointsOf ("cutoff"), { { 0.0f, 0.6f, 0.0f, 0 }, { 0.75f, 0.9f, 0.0f, 0 }, { 1.0f, 0.1f, 0.0f, 0 } });
                       expectPoints (test.pointsOf ("threeWay"), line (0.4f, 0.1f));
                   } }),
    [] (const ::testing::TestParamInfo<MenuCase>& paramInfo) { return std::string (paramInfo.param.name); });

TEST_F (PassViewTest, MenuResultsForALaneThatIsNoLongerSelectedAreDropped)
{
    addLane ("cutoff", rampUp);
    addLane ("threeWay", line (0.1f, 0.4f));
    auto& v = makeView();
    show ("cutoff");

    // The menu opened on "cutoff"; before its result came, the user picked another lane.
    v.selectLane ("threeWay");
    v.handleMenuResultFor ("cutoff", PassView::laneRemove, 0, -1);
    v.handleMenuResultFor ("cutoff", PassView::shapeRampDown, 0, -1);
    EXPECT_TRUE (model.hasLane ("threeWay"));
    expectPoints (pointsOf ("threeWay"), line (0.1f, 0.4f));

    // Or an undo removed the lane while it stayed the selected id.
    v.selectLane ("cutoff");
    model.removeLane ("cutoff");
    v.handleMenuResultFor ("cutoff", PassView::shapeFlat, 0, -1);
    EXPECT_FALSE (model.hasLane ("cutoff")); // a curve write would have created it again

    // Snapping is the view's own and applies regardless; a dismissed menu does nothing.
    v.handleMenuResultFor ("cutoff", PassView::snapOff, 0, -1);
    EXPECT_EQ (v.snapBars, 0.0f);
    v.handleMenuResultFor ("cutoff", 0, 0, -1);

    // The lane it was opened for, still selected: the result applies.
    v.syncFromModel();
    ASSERT_EQ (v.selectedLaneId, "threeWay");
    v.handleMenuResultFor ("threeWay", PassView::laneRemove, 0, -1);
    EXPECT_FALSE (model.hasLane ("threeWay"));
}

TEST_F (PassViewTest, ALateSegmentTypeForAMotionCurveDoesNotBringBackARemovedMotion)
{
    addLane ("cutoff", rampUp);
    addMotion ("cutoff");
    auto& v = makeView();
    show ("cutoff");
    v.setPanelMode (1);

    // The menu opened on the RATE strip's first segment; before its answer came, an undo took the motion
    // away and the editor resynced. The lane is still the selected one.
    auto lane = model.findLane ("cutoff");
    lane.removeChild (lane.getChildWithName (laneIds::MOTION), nullptr);
    v.syncFromModel();
    ASSERT_FALSE (v.selectedLane()->hasMotion);

    for (const auto kind : { 1, 2, 3 })
    {
        SCOPED_TRACE (kind);
        v.handleMenuResultFor ("cutoff", PassView::segmentStep, kind, 0);
        EXPECT_FALSE (model.findLane ("cutoff").getChildWithName (laneIds::MOTION).isValid());
    }

    EXPECT_FALSE (undo.canUndo());

    // On the main curve the same answer still applies.
    v.handleMenuResultFor ("cutoff", PassView::segmentStep, 0, 0);
    EXPECT_EQ (pointsOf ("cutoff").front().mode, 1);
}

TEST_F (PassViewTest, FlatOnALaneWithoutPointsIsAFlatLineAtTheMiddle)
{
    // A stored LANE with no PT children at all.
    juce::ValueTree lane (laneIds::LANE);
    lane.setProperty (laneIds::param, "cutoff", nullptr).setProperty (laneIds::on, true, nullptr);
    model.getOrCreateLanesTree().appendChild (lane, nullptr);
    auto& v = makeView();
    show ("cutoff");
    ASSERT_TRUE (v.selectedLane()->points.empty());

    // A click cannot start a drag that could not be undone as one step: nothing changes.
    click (v.pointToScreen (0, 0.5f, 0.5f));
    EXPECT_TRUE (pointsOf ("cutoff").empty());
    EXPECT_FALSE (model.suppressUndo);

    v.handleMenuResult (PassView::shapeFlat, 0, -1);
    expectPoints (pointsOf ("cutoff"), line (0.5f, 0.5f));
    ASSERT_TRUE (undo.canUndo());

    v.handleMenuResult (PassView::shapeRampUp, 0, -1);
    expectPoints (pointsOf ("cutoff"), line (0.0f, 1.0f));
}

TEST_F (PassViewTest, SegmentTypesSnapAndMotionItems)
{
    addLane ("cutoff", rampUp);
    addMotion ("cutoff", motionWithShape (motion::gate));
    auto& v = makeView();
    show ("cutoff");

    // A fresh view ticks the 1/16 bar snap; a right-click on the ramp offers its segment type.
    int segment = -1;
    const auto onRamp = v.pointToScreen (0, 0.5f, 0.5f);
    auto menu = v.buildLaneMenu (0, onRamp, segment);
    EXPECT_EQ (segment, 0);
    EXPECT_TRUE (itemIn (menu, PassView::snapSixteenthBar).ticked);
    EXPECT_FALSE (itemIn (menu, PassView::snapOff).ticked);
    EXPECT_TRUE (itemIn (menu, PassView::segmentCurve).ticked);
    EXPECT_TRUE (itemIn (menu, PassView::motionShow).found);
    EXPECT_FALSE (itemIn (menu, PassView::routesShow).found);

    // On the last point the menu offers the last segment; in empty space there is no segment section.
    v.buildLaneMenu (0, v.pointToScreen (0, 1.0f, 1.0f), segment);
    EXPECT_EQ (segment, 0);
    menu = v.buildLaneMenu (0, { onRamp.x, onRamp.y - 60.0f }, segment);
    EXPECT_EQ (segment, -1);
    EXPECT_FALSE (itemIn (menu, PassView::segmentCurve).found);

    v.handleMenuResult (PassView::segmentStep, 0, 0);
    EXPECT_EQ (pointsOf ("cutoff").front().mode, 1);
    v.handleMenuResult (PassView::segmentSmooth, 0, 5); // a segment that no longer exists
    EXPECT_EQ (pointsOf ("cutoff").front().mode, 1);

    v.handleMenuResult (PassView::snapOff, 0, -1);
    EXPECT_TRUE (itemIn (v.buildLaneMenu (0, onRamp, segment), PassView::snapOff).ticked);

    // The gate width, the stereo offset and two new seeds.
    auto motionMenu = v.buildMotionMenu();
    EXPECT_TRUE (itemIn (motionMenu, PassView::gateDutyFirst + 1).ticked);
    EXPECT_FALSE (itemIn (motionMenu, PassView::newSeed).found);

    v.handleMenuResult (PassView::gateDutyFirst + 2, 3, -1);
    v.handleMenuResult (PassView::stereoOffsetFirst + 2, 3, -1);
    auto settings = model.getMotionSettings ("cutoff");
    EXPECT_FLOAT_EQ (settings.duty, 0.75f);
    EXPECT_FLOAT_EQ (settings.stereo, 0.25f);

    MotionSettings drift;
    PassView::applyMotionItemTo (PassView::newSeed, 120.0, drift);
    const auto first = drift.seed;
    PassView::applyMotionItemTo (PassView::newSeed, 120.0, drift);
    EXPECT_GE (first, 1u);
    EXPECT_GE (drift.seed, 1u);
    EXPECT_LE (drift.seed, 1u << 30);
    EXPECT_NE (drift.seed, first);

    // Removing the motion with its panel open leaves the mode but shows no panel.
    v.setPanelMode (1);
    v.handleMenuResult (PassView::motionRemove, 3, -1);
    EXPECT_EQ (v.panelMode, 1);
    EXPECT_FALSE (v.isPanelShown());
    EXPECT_FALSE (model.findLane ("cutoff").getChildWithName (laneIds::MOTION).isValid());
}

TEST_F (PassViewTest, RateConversionFollowsTheTempo)
{
    MotionSettings settings;
    settings.rate = line (0.5f, 0.5f); // one cycle per beat
    PassView::applyMotionItemTo (PassView::rateFree, 120.0, settings);
    EXPECT_NEAR (settings.rate.front().y, 0.5f, 1.0e-6); // 2 Hz
    PassView::applyMotionItemTo (PassView::rateSynced, 60.0, settings);
    EXPECT_NEAR (settings.rate.front().y, (std::log2 (2.0f) + 4.0f) / 8.0f, 1.0e-6); // 2 Hz at 60 BPM: 2 per beat
    EXPECT_TRUE (settings.sync);
}
} // namespace hoven::passviewtest

namespace hoven::passviewtest
{
namespace
{
    /** The canvas with its menus caught instead of shown, so a test can answer them later. */
    struct MenuCatchingView : public PassView
    {
        using PassView::PassView;

        void presentMenu (juce::PopupMenu m, juce::Point<float>, std::function<void (int)> onResult) override
        {
            menu = std::move (m);
            answer = std::move (onResult);
            ++shown;
        }

        juce::PopupMenu menu;
        std::function<void (int)> answer;
        int shown = 0;
    };
} // namespace

struct PassViewMenuWindows : public PassViewTest
{
    MenuCatchingView& makeCatchingView()
    {
        auto owned = std::make_unique<MenuCatchingView> (&model, &undo, ParameterLookup(), std::vector<KnobInfo>());
        auto& v = *owned;
        view = std::move (owned);
        view->setSize (viewWidth, viewHeight);
        undo.clearUndoHistory();
        return v;
    }
};

TEST_F (PassViewMenuWindows, WhichClickOpensWhichMenu)
{
    struct Case
    {
        const char* name;
        int shape;
        bool inDrawBox;
        juce::ModifierKeys button;
        int expectedItem; // an item only that menu has; 0: no menu opens
    };

    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    for (const auto& c : { Case { "right click on the curve: lane menu", motion::sine, false, right, PassView::laneRemove },
                           Case { "right click in the DRAW box: motion menu", motion::drawn, true, right, PassView::motionRemove },
                           Case { "left click in the DRAW box of a Sine: motion menu", motion::sine, true, leftButton, PassView::motionRemove },
                           Case { "left click in the DRAW box of a Drawn motion: edits", motion::drawn, true, leftButton, 0 } })
    {
        SCOPED_TRACE (c.name);
        addLane ("cutoff", rampUp);
        addMotion ("cutoff", motionWithShape (c.shape));
        auto& v = makeCatchingView();
        show ("cutoff");
        v.setPanelMode (1);

        const auto drawBefore = model.getMotionSettings ("cutoff").draw;
        const auto p = c.inDrawBox ? v.drawArea.getCentre().translated (0.0f, v.drawArea.getHeight() * 0.3f) : v.pointToScreen (0, 0.5f, 0.5f);
        press (p, c.button);
        release (p, p, c.button);

        if (c.expectedItem == 0)
        {
            EXPECT_EQ (v.shown, 0);
            EXPECT_NE (model.getMotionSettings ("cutoff").draw.size(), drawBefore.size()); // a point was added
        }
        else
        {
            ASSERT_EQ (v.shown, 1);
            EXPECT_TRUE (itemIn (v.menu, c.expectedItem).found);
        }

        view.reset();
        model.clearAll();
        undo.clearUndoHistory();
    }
}

TEST_F (PassViewMenuWindows, AnAnswerArrivingLateChangesOnlyWhatItWasAskedFor)
{
    addLane ("cutoff", rampUp);
    addLane ("threeWay", line (0.1f, 0.4f));
    auto& v = makeCatchingView();
    show ("cutoff");

    const auto onRamp = v.pointToScreen (0, 0.5f, 0.5f);
    press (onRamp, juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (v.answer != nullptr);

    // While the menu is open the lane bar selects the other lane; "Remove lane" then must not hit it.
    v.selectLane ("threeWay");
    v.answer (PassView::laneRemove);
    EXPECT_TRUE (model.hasLane ("cutoff"));
    EXPECT_TRUE (model.hasLane ("threeWay"));

    // Opened on the lane that is still selected, the same answer removes it.
    press (v.pointToScreen (0, 0.5f, 0.25f), juce::ModifierKeys::rightButtonModifier);
    v.answer (PassView::laneRemove);
    EXPECT_FALSE (model.hasLane ("threeWay"));
    EXPECT_EQ (v.selectedLaneId, "cutoff");

    // A canvas closed before its menu answers takes the answer as nothing.
    press (onRamp, juce::ModifierKeys::rightButtonModifier);
    auto late = v.answer;
    view.reset();
    late (PassView::laneRemove);
    EXPECT_TRUE (model.hasLane ("cutoff"));
}
} // namespace hoven::passviewtest
