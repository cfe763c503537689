/*
 * Drives a PassView through the fixture and reads its fields back to check layout, mapping,
 * snapping, choice of timing, selection and repainting. Tests that change the timing or panel
 * fields directly must call updateTiming and then layoutPanels before they read positions. The
 * repaint tests update an old image only inside pendingRepaint and compare it with a full paint,
 * so a changed pixel outside that area shows up as a difference. In calls that take a target
 * number, 0 is the lane's curve, 1 its rate curve and 3 the DRAW box.
 */
#include "PassViewTestFixture.h"

#include "model/Curves.h"

namespace hoven::passviewtest
{
namespace
{
    const LanePoints rampUp { { 0.0f, 0.0f, 0.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } };

    // Sets only the three fields the tests vary; the rest of PassTiming keeps its defaults.
    PassTiming timingOf (double lengthSeconds, double releaseSeconds, float bars)
    {
        PassTiming t;
        t.lengthSeconds = lengthSeconds;
        t.releaseSeconds = releaseSeconds;
        t.lengthBars = bars;
        return t;
    }
} // namespace

TEST_F (PassViewTest, LayoutSplitsPanelsAndBuildsPathsOnlyWithRoom)
{
    addLane ("cutoff", rampUp);
    auto& v = makeView();
    show ("cutoff");

    struct Case
    {
        const char* name;
        int width, height;
        double lengthSeconds, releaseSeconds;
        int panelMode;
        float split;       // tail start as a fraction of the plot width
        float panelHeight; // 0: no panel
        bool paths;
    };

    // The split is length / (length + release), held between 0.72 and 0.9: 3 / 10 = 0.3 rises to
    // 0.72, 10 / 10 = 1 drops to 0.9, and 8 / 10 stays 0.8. The plot is 64 px lower than the view,
    // so heights of 264 and 664 leave 200 and 600 px, and a 60 px view leaves nothing.
    const Case cases[] {
        { "a 60 px high view has no plot", viewWidth, 60, 8.0, 2.0, 0, 0.8f, 0.0f, false },
        { "a 60 px wide view is all label column", 60, viewHeight, 8.0, 2.0, 0, 0.8f, 0.0f, false },
        { "a long tail is held to 0.72", viewWidth, viewHeight, 3.0, 7.0, 0, 0.72f, 0.0f, true },
        { "no tail is held to 0.9", viewWidth, viewHeight, 10.0, 0.0, 0, 0.9f, 0.0f, true },
        { "a 200 px plot gets the smallest panel", viewWidth, 264, 8.0, 2.0, 1, 0.8f, 92.0f, true },
        { "a 600 px plot gets the largest panel", viewWidth, 664, 8.0, 2.0, 1, 0.8f, 176.0f, true },
    };

    // The view was synced before this motion existed, so it needs a second sync before the panel
    // cases can lay out its rate, depth and DRAW areas.
    addMotion ("cutoff");
    v.syncFromModel();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One view serves all the cases, so each pass sets timing, panel mode and size afresh and
        // inherits nothing from the case before.
        v.paramTiming = timingOf (c.lengthSeconds, c.releaseSeconds, 4.0f);
        v.hasParamTiming = true;
        v.updateTiming();
        v.panelMode = c.panelMode;
        v.setSize (c.width, c.height);
        // Needed besides setSize, which does not trigger a resize when the size stays the same, as
        // between the third and fourth cases.
        v.layoutPanels();

        // The label column is 72 px wide but never wider than the view; at 60 px it takes
        // everything and the plot begins at the right edge.
        const auto L = (float) juce::jmin (c.width, 72);
        EXPECT_FLOAT_EQ (v.labelArea.getWidth(), L);
        EXPECT_FLOAT_EQ (v.plotArea.getX(), L);
        EXPECT_NEAR (v.tailStartX, v.plotArea.getX() + v.plotArea.getWidth() * c.split, 1.0e-3);
        EXPECT_FLOAT_EQ (v.panelArea.getHeight(), c.panelHeight);
        EXPECT_EQ (! v.selectedLane()->curvePath.isEmpty(), c.paths);
        EXPECT_EQ (! v.selectedLane()->fillPath.isEmpty(), c.paths);

        if (c.panelHeight > 0.0f)
        {
            // The panel is cut from the bottom of the plot, with a 4 px gap between it and the
            // curves above.
            EXPECT_FLOAT_EQ (v.panelArea.getBottom(), v.plotArea.getBottom());
            EXPECT_FLOAT_EQ (v.upperArea.getBottom(), v.panelArea.getY() - 4.0f);
            EXPECT_GT (v.rateArea.getHeight(), 0.0f);
            EXPECT_LT (v.rateArea.getBottom(), v.depthArea.getY());
            EXPECT_GE (v.drawArea.getX(), v.tailStartX + 10.0f); // the DRAW box sits over the tail
        }
    }
}

TEST_F (PassViewTest, MappingAndSnapping)
{
    addLane ("threeWay", rampUp);
    addLane ("manySteps", rampUp);
    // The lookup is needed here because value snapping depends on the step count of the lane's
    // parameter.
    auto& v = makeView (true);
    show ("threeWay");

    // The default pass: the lane's 0..1 spans the main part left to right, and the cursor runs on past it.
    EXPECT_FLOAT_EQ (v.xForPosition (0.0f), plotX);
    EXPECT_NEAR (v.xForPosition (1.0f), defaultTailStart, 1.0e-3);
    EXPECT_NEAR (v.positionForX (0, v.xForPosition (0.3f)), 0.3f, 1.0e-5);
    // Screen y grows downwards, so value 0 is at the bottom, 320, and value 1 at the top, 48.
    EXPECT_FLOAT_EQ (v.yForValue (0, 0.0f), curveTop + curveHeight);
    EXPECT_FLOAT_EQ (v.yForValue (0, 1.0f), curveTop);
    // 4 s is half of the 8 s main part, which gives x = 72 + 442.4 = 514.4. The next check uses 11
    // s, past the 10 s total, and shows that the result is not clamped to the plot.
    EXPECT_NEAR (v.timeToX (4.0), plotX + 0.5f * (defaultTailStart - plotX), 1.0e-3);
    EXPECT_GT (v.timeToX (11.0), v.plotArea.getRight());

    // Snapping on a 2-bar pass at a quarter bar: steps of 1/8 of the lane; Alt leaves the time alone.
    v.paramTiming = timingOf (4.0, 1.0, 2.0f);
    v.hasParamTiming = true;
    v.updateTiming();
    v.layoutPanels();
    v.snapBars = 0.25f;
    // A quarter of a bar in 2 bars is a step of 0.125: 0.2 is 1.6 steps and rounds up to 0.25,
    // while 0.18 is 1.44 steps and rounds down to 0.125.
    EXPECT_FLOAT_EQ (v.snapTime (0, 0.2f, false), 0.25f);
    EXPECT_FLOAT_EQ (v.snapTime (0, 0.18f, false), 0.125f);
    EXPECT_FLOAT_EQ (v.snapTime (0, 0.2f, true), 0.2f);
    // The step here is 1/16 whatever snapBars says: 0.2 is 3.2 steps, so it lands on 3/16.
    EXPECT_FLOAT_EQ (v.snapTime (3, 0.2f, false), 0.1875f); // DRAW is one cycle in sixteenths
    // A grid of zero turns time snapping off, so there is no division by it to worry about in the
    // result.
    v.snapBars = 0.0f;
    EXPECT_FLOAT_EQ (v.snapTime (0, 0.2f, false), 0.2f);

    // A 3-step parameter snaps its curve to its steps, even with Alt; a 5000-step one does not.
    struct ValueCase
    {
        const char* lane;
        float in;
        bool alt;
        float out;
    };

    // With steps of 0.5, 0.3 is nearer to 0.5 and 0.2 nearer to 0, and 1.4 is held to the top of
    // the range. Snapped to manySteps, 0.3 would become 1500 / 4999, about 0.30006, which the
    // float comparison would reject.
    for (const auto& c : { ValueCase { "threeWay", 0.3f, false, 0.5f }, ValueCase { "threeWay", 0.2f, false, 0.0f },
                           ValueCase { "threeWay", 0.3f, true, 0.5f }, ValueCase { "threeWay", 1.4f, false, 1.0f },
                           ValueCase { "manySteps", 0.3f, false, 0.3f } })
    {
        // Target 0 means the selected lane's curve, so the lane has to be selected before its
        // steps apply.
        v.selectLane (c.lane);
        EXPECT_FLOAT_EQ (v.snapValue (0, c.in, c.alt), c.out) << c.lane << " " << c.in;
    }
}

TEST_F (PassViewTest, ReversedPassRunsTheLaneLeftwardsOverItsOwnLength)
{
    addLane ("cutoff", rampUp);
    auto& v = makeView (true);
    show ("cutoff");
    showReversedPass();

    // The positions below only make sense for a reversed lane, so the test stops here if the
    // timing is not reversed.
    ASSERT_TRUE (v.viewTiming.lanesReversed);
    EXPECT_DOUBLE_EQ (v.viewTiming.laneSeconds, 3.0);

    // No tail in a reversed picture: the split is held at 0.9 and the lane starts there.
    const auto tailStart = plotX + plotWidth * 0.9f;
    EXPECT_NEAR (v.tailStartX, tailStart, 1.0e-3);
    EXPECT_NEAR (v.xForPosition (0.0f), tailStart, 1.0e-3);
    // The lane's 3 s cover three quarters of the 4 s picture. Position 1 is therefore at 1067.4 -
    // 746.55 = 320.85, well short of the plot's left edge.
    EXPECT_NEAR (v.xForPosition (1.0f), tailStart - 0.75f * (tailStart - plotX), 1.0e-3);
    EXPECT_NEAR (v.positionForX (0, v.xForPosition (0.4f)), 0.4f, 1.0e-5);

    // The snap grid comes from the lane's 3 s (1.5 bars), not the 4 s picture: quarter bars are sixths.
    v.snapBars = 0.25f;
    // A quarter bar in 1.5 bars is 1/6, and 0.2 is 1.2 of those steps, so it rounds to one. On the
    // picture's 2 bars the answer would have been 0.25.
    EXPECT_NEAR (v.snapTime (0, 0.2f, false), 1.0f / 6.0f, 1.0e-6);

    // Without the reverse switch the same picture is an ordinary pass.
    parameters.set ("reverse", 0.0f);
    // The picture is still in place and only the switch has changed, so the timing must be worked
    // out again to notice it.
    v.updateTiming();
    EXPECT_FALSE (v.viewTiming.lanesReversed);
}

TEST_F (PassViewTest, PictureTimingDecidesTheDrawnTimingOnlyWhenItMatches)
{
    auto& v = makeView();

    PassPicture p;
    p.valid = true;
    p.lengthSeconds = 6.0;
    p.totalSeconds = 7.5;
    p.releaseSeconds = 1.5;
    p.lengthBars = 3.0f;
    p.bpm = 120.0;
    p.beatsPerBar = 1;
    // The picture carries the settings it was made with. Comparing these with paramTiming tells
    // whether it still matches.
    p.timing = timingOf (6.0, 1.5, 3.0f);
    v.picture = p;

    v.paramTiming = p.timing;
    v.hasParamTiming = true;
    v.updateTiming();
    EXPECT_DOUBLE_EQ (v.viewTiming.lengthSeconds, 6.0);
    EXPECT_DOUBLE_EQ (v.viewTiming.tailSeconds, 1.5);
    // One beat per bar differs from the default 4/4, so this value can only have come from the
    // picture.
    EXPECT_EQ (v.viewTiming.beatsPerBar, 1);

    // The settings changed since: their own timing is drawn, its release as the tail.
    v.paramTiming = timingOf (2.0, 0.5, 1.0f);
    v.updateTiming();
    EXPECT_DOUBLE_EQ (v.viewTiming.lengthSeconds, 2.0);
    EXPECT_DOUBLE_EQ (v.viewTiming.tailSeconds, 0.5);
    EXPECT_FLOAT_EQ (v.viewTiming.lengthBars, 1.0f);
}

TEST_F (PassViewTest, LosingTheSelectedLaneSelectsTheLastAndTellsTheEditor)
{
    addLane ("cutoff", rampUp);
    addLane ("threeWay", rampUp);
    addLane ("manySteps", rampUp);
    auto& v = makeView();
    show ("cutoff");

    juce::StringArray told;
    // Attached after show, so the first selection is not counted among the calls.
    v.onLaneSelected = [&] (const juce::String& id) { told.add (id); };

    model.removeLane ("threeWay"); // another lane: the selection stays
    v.syncFromModel();
    EXPECT_EQ (v.selectedLaneId, "cutoff");
    EXPECT_TRUE (told.isEmpty());

    model.removeLane ("cutoff");
    v.syncFromModel();
    // By now manySteps is the one lane left, and the callback receives the id of the new
    // selection.
    EXPECT_EQ (v.selectedLaneId, "manySteps");
    EXPECT_EQ (told, juce::StringArray ("manySteps"));

    model.removeLane ("manySteps");
    v.syncFromModel();
    EXPECT_TRUE (v.selectedLaneId.isEmpty());
    // Ending up with no selection is reported too, which makes this the second call.
    EXPECT_EQ (told.size(), 2);
    EXPECT_EQ (v.curveOf (0), nullptr);
}

TEST_F (PassViewTest, WritesWithoutASelectedLaneChangeNothing)
{
    auto& v = makeView();
    int changes = 0;
    v.onLanesChanged = [&] { ++changes; };

    // Three ways of writing are tried with nothing selected: a curve, a motion and a menu shape.
    // None may create a lane, leave an undo step or report a change.
    v.writeCurve (0, rampUp);
    v.addMotion();
    v.handleMenuResult (PassView::shapeRampUp, 0, -1);

    EXPECT_TRUE (model.getLaneIds().isEmpty());
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (changes, 0);
}

TEST_F (PassViewTest, RoutesPanelShowsTheRouteListOnlyForBuildLanes)
{
    addLane ("cutoff", rampUp);
    const auto build = model.addBuildLane();
    // The route list needs something to show, so the new lane gets one route, aimed at the cutoff
    // lane.
    model.setRoutes (build, { LaneRoute { "cutoff", 0.5f, 0.0f, false, -1 } });
    undo.clearUndoHistory();
    auto& v = makeView();
    show (build);

    v.setPanelMode (2);
    EXPECT_TRUE (v.routeList.isVisible());
    EXPECT_EQ (v.routeList.laneId, build);
    EXPECT_EQ (v.routeList.getRoutes().size(), 1u);
    EXPECT_TRUE (v.getLocalBounds().contains (v.routeList.getBounds()));
    EXPECT_GT (v.routesTab.getWidth(), 0.0f);

    // Selecting is enough to take the panel away; the test calls neither setPanelMode nor
    // layoutPanels after it.
    v.selectLane ("cutoff");
    EXPECT_FALSE (v.routeList.isVisible());
    EXPECT_EQ (v.panelArea.getHeight(), 0.0f); // panelMode stays 2 but the panel is not shown
    EXPECT_EQ (v.routesTab.getWidth(), 0.0f);
}

TEST_F (PassViewTest, ADragRepaintsOnlyAroundTheLane)
{
    addLane ("cutoff", pts ({ { 0.0f, 0.5f, 0.0f, 0 }, { 0.4f, 0.5f, 0.0f, 0 }, { 0.5f, 0.5f, 0.0f, 0 }, { 0.6f, 0.5f, 0.0f, 0 },
                              { 1.0f, 0.5f, 0.0f, 0 } }));
    auto& v = makeView();
    show ("cutoff");

    // The press lands exactly on the middle point, index 2, so the drag moves that point.
    const auto start = v.pointToScreen (0, 0.5f, 0.5f);
    press (start);
    v.stale = true;
    // Emptied after the press so that the area measured below comes from the drag alone.
    v.pendingRepaint = {};
    dragTo (start.translated (0.0f, -20.0f), start);

    ASSERT_FALSE (v.pendingRepaint.isEmpty());
    // The new height is read back from the curve, so the check follows the point to where the drag
    // really put it.
    const auto moved = v.pointToScreen (0, 0.5f, v.curveOf (0)->at (2).y);
    EXPECT_TRUE (v.pendingRepaint.contains (moved.toInt()));
    // Moving a point reshapes the segments on both sides of it, so the area has to reach both
    // neighbours.
    EXPECT_TRUE (v.pendingRepaint.contains (v.pointToScreen (0, 0.4f, 0.5f).toInt()));
    EXPECT_TRUE (v.pendingRepaint.contains (v.pointToScreen (0, 0.6f, 0.5f).toInt()));

    // The neighbours are 177 px apart; the rest of the lane and the value axis are left alone.
    EXPECT_LT (v.pendingRepaint.getRight(), (int) v.pointToScreen (0, 0.8f, 0.5f).x);
    EXPECT_GT (v.pendingRepaint.getX(), (int) v.pointToScreen (0, 0.2f, 0.5f).x);

    release (start.translated (0.0f, -20.0f), start);
}

TEST_F (PassViewTest, WhatADragRepaintsMatchesAFullPaint)
{
    struct Case
    {
        const char* name;
        bool motion;
        float pointAt; // the point pressed, or -1 to press the middle of the first segment
        juce::Point<float> move;
    };

    for (const auto& c : { Case { "a point of a plain lane", false, 3.0f / 7.0f, { 7.0f, -15.0f } },
                           Case { "a point of a lane with motion", true, 3.0f / 7.0f, { -9.0f, 12.0f } },
                           Case { "the last point, which holds the tail", false, 1.0f, { 0.0f, -30.0f } },
                           Case { "a bend", true, -1.0f, { 0.0f, -40.0f } } })
    {
        SCOPED_TRACE (c.name);
        LanePoints points;
        // Eight points lie about 126 px apart, with heights that cycle through 0.3, 0.35 and 0.4,
        // so neighbouring segments differ in slope.
        for (int i = 0; i < 8; ++i)
            points.push_back ({ (float) i / 7.0f, 0.3f + 0.05f * (float) (i % 3), 0.0f, 0 });

        addLane ("cutoff", points);
        // A second, unselected lane crosses the plot, so a partial repaint has to restore it as
        // well as the dragged lane.
        addLane ("threeWay", pts ({ { 0.0f, 0.9f, 0.0f, 0 }, { 1.0f, 0.1f, 0.0f, 0 } }));
        if (c.motion)
            addMotion ("cutoff");

        auto& v = makeView();
        show ("cutoff");

        // The press height comes from the curve itself, so it hits the point or, for the bend, the
        // line between the first two points.
        const auto start = c.pointAt >= 0.0f ? v.pointToScreen (0, c.pointAt, evaluateCurve (points, c.pointAt))
                                             : v.pointToScreen (0, 0.5f / 7.0f, evaluateCurve (points, 0.5f / 7.0f));
        press (start);
        // The drag goes halfway first, so the image below already shows a moved curve. The second
        // half must then repaint both where that curve was and where it goes.
        dragTo (start.translated (c.move.x * 0.5f, c.move.y * 0.5f), start);

        auto incremental = kittest::paintOf (v);
        v.pendingRepaint = {};
        dragTo (start + c.move, start);
        const auto dirty = v.pendingRepaint;
        // Without this limit a repaint of the whole canvas would pass the comparison. The widest
        // case is the last point: about 126 px of segment plus 221 px of tail, against a limit of
        // 596.
        EXPECT_LT (dirty.getWidth(), viewWidth / 2);

        {
            // The canvas is not opaque: what lies under a repainted area is cleared first.
            incremental.clear (dirty);
            juce::Graphics g (incremental);
            // The clip confines the paint to the dirty area, as a real partial repaint would, and
            // leaves the old pixels around it.
            g.reduceClipRegion (dirty);
            v.paint (g);
        }

        const auto full = kittest::paintOf (v);
        // Inside the repainted area the two paints are the same drawing (the rasteriser may shade its
        // edge columns a little differently); outside it, nothing may have changed.
        int worst = 0;
        juce::Point<int> where;
        for (int y = 0; y < viewHeight; ++y)
            for (int x = 0; x < viewWidth; ++x)
            {
                if (dirty.expanded (1).contains (x, y))
                    continue;

                const auto a = incremental.getPixelAt (x, y);
                const auto b = full.getPixelAt (x, y);
                const auto d = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                           std::abs (a.getBlue() - b.getBlue()));
                // Keeps the largest channel difference and its position, so a failure reports one
                // useful pixel instead of thousands.
                if (d > worst)
                {
                    worst = d;
                    where = { x, y };
                }
            }

        EXPECT_LE (worst, 2) << "stale pixels at " << where.toString() << " outside " << dirty.toString();
        release (start + c.move, start);
        // The next case adds its lanes to the same model, so these are cleared to keep one case's
        // motion out of the next.
        model.clearAll();
    }
}
} // namespace hoven::passviewtest

namespace hoven::passviewtest
{
TEST_F (PassViewTest, WhatAHoverRepaintsMatchesAFullPaint)
{
    addLane ("cutoff", pts ({ { 0.0f, 0.2f, 0.0f, 0 }, { 0.5f, 0.7f, 0.3f, 0 }, { 1.0f, 0.4f, 0.0f, 0 } }));
    MotionSettings drawn;
    drawn.shape = 6;
    addMotion ("cutoff", drawn);
    auto& v = makeView();
    show ("cutoff");
    // The rate point and DRAW box used as targets below belong to this panel, so it must be open
    // before their positions are read.
    v.setPanelMode (1);

    const auto onPoint = v.pointToScreen (0, 0.5f, 0.7f);
    // The height is evaluated because a segment may be bent, and a straight average of its end
    // points could miss the line.
    const auto onSegment = v.pointToScreen (0, 0.75f, evaluateCurve (v.selectedLane()->points, 0.75f));
    const auto onRatePoint = v.pointToScreen (1, 1.0f, v.selectedLane()->rate.back().y);

    auto image = kittest::paintOf (v);

    // The order matters: each move must draw the new highlight and also wipe the one left by the
    // target before. The last target, near the corner, is over nothing and only wipes.
    for (const auto& target : { onPoint, onSegment, onRatePoint, v.drawArea.getCentre(), v.motionTab.getCentre(), juce::Point<float> (5.0f, 5.0f) })
    {
        SCOPED_TRACE (target.toString());
        v.pendingRepaint = {};
        v.mouseMove (kittest::mouseAt (v, target, {}));
        const auto dirty = v.pendingRepaint;

        {
            image.clear (dirty);
            juce::Graphics g (image);
            g.reduceClipRegion (dirty);
            v.paint (g);
        }

        const auto full = kittest::paintOf (v);
        int worst = 0;
        for (int y = 0; y < viewHeight; ++y)
            for (int x = 0; x < viewWidth; ++x)
            {
                if (dirty.expanded (1).contains (x, y))
                    continue;

                const auto a = image.getPixelAt (x, y);
                const auto b = full.getPixelAt (x, y);
                worst = juce::jmax (worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                    std::abs (a.getBlue() - b.getBlue()));
            }

        EXPECT_LE (worst, 2);
        // The next move starts from the full paint, so small shading differences cannot build up
        // from one target to the next.
        image = full;
    }

    // Leaving everything resets both hover fields to -1.
    EXPECT_EQ (v.hoverTab, -1);
    EXPECT_EQ (v.hoverPoint, -1);
}
} // namespace hoven::passviewtest

namespace hoven::passviewtest
{
TEST_F (PassViewTest, TheEditorsResyncDuringADragKeepsTheDragAndTheCaches)
{
    const LanePoints before { { 0.0f, 0.2f, 0.0f, 0 }, { 0.5f, 0.5f, 0.0f, 0 }, { 1.0f, 0.8f, 0.0f, 0 } };
    addLane ("cutoff", before);
    auto& v = makeView();
    show ("cutoff");
    // The image is thrown away; painting once is what fills the cached picture and clears
    // imageDirty.
    kittest::paintOf (v);
    ASSERT_FALSE (v.imageDirty);

    const auto start = v.pointToScreen (0, 0.5f, 0.5f);
    press (start);
    // 27.2 px is a tenth of the 272 px curve height, so the point goes from 0.5 to 0.6.
    dragTo (start.translated (0.0f, -27.2f), start);

    // Every write of the drag marks the lanes for a resync at the editor's next tick.
    v.syncFromModel();
    v.layoutPanels();
    EXPECT_FALSE (v.imageDirty) << "an unchanged layout redraws the picture";
    // The drag begun by the press is still active after the resync, so the next dragTo carries on
    // with the same point.
    EXPECT_EQ (v.dragMode, 1);

    // The offset counts from the press, not from the last drag: 54.4 / 272 = 0.2 gives 0.7. Adding
    // the two drags up would give 0.8.
    dragTo (start.translated (0.0f, -54.4f), start);
    release (start.translated (0.0f, -54.4f), start);
    EXPECT_NEAR (pointsOf ("cutoff")[1].y, 0.7f, 1.0e-4);
    // One undo takes back the whole gesture, both drag steps included, and nothing is left to undo
    // after it.
    undo.undo();
    expectPoints (pointsOf ("cutoff"), before);
    EXPECT_FALSE (undo.canUndo());

    // A real change of size must still mark the cached picture for redrawing, unlike the repeated
    // layout above.
    v.setSize (viewWidth - 100, viewHeight);
    EXPECT_TRUE (v.imageDirty);
}
} // namespace hoven::passviewtest
