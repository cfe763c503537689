/*
 * Checks the editing model for lanes from the value tree through to the sound. Edits go through
 * LaneModel into a LANES tree, with an undo manager recording them; readLane, getLaneRuntime and
 * LaneSnapshot::build turn that tree into runtime data, which HovenSettings resolves once the
 * snapshot is prepared. The tests pin which edits are undoable, what imports accept or drop, and
 * when an edit must produce new motion tables. The last ones use the table cache directly,
 * including from several threads at once.
 */
#include "model/Curves.h"
#include "model/HovenSettings.h"
#include "model/LaneModel.h"
#include "model/LaneMotion.h"
#include "model/ParamSpecTable.h"

#include "engine/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace hoven
{
namespace
{
    namespace ids = laneIds;

    // Two points with the same value hold that value at every position, so tests can ignore where
    // they sample.
    LanePoints flat (float y)
    {
        return { { 0.0f, y, 0.0f, 0 }, { 1.0f, y, 0.0f, 0 } };
    }

    LanePoints ramp()
    {
        return { { 0.0f, 0.0f, 0.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } };
    }

    // EXPECT_FLOAT_EQ allows a few units in the last place, enough for values that went through
    // the tree. The size is asserted first because the loop indexes both lists by the length of
    // one; a failed ASSERT leaves only this helper, not the calling test.
    void expectPoints (const LanePoints& actual, const LanePoints& expected)
    {
        ASSERT_EQ (actual.size(), expected.size());

        for (size_t i = 0; i < actual.size(); ++i)
        {
            EXPECT_FLOAT_EQ (actual[i].x, expected[i].x) << "point " << i;
            EXPECT_FLOAT_EQ (actual[i].y, expected[i].y) << "point " << i;
            EXPECT_FLOAT_EQ (actual[i].curve, expected[i].curve) << "point " << i;
            EXPECT_EQ (actual[i].mode, expected[i].mode) << "point " << i;
        }
    }

    // Order is kept and repeats are not merged, so a test can see both where the children sit and
    // how many there are.
    juce::StringArray childTypes (const juce::ValueTree& tree)
    {
        juce::StringArray types;

        for (const auto& child : tree)
            types.add (child.getType().toString());

        return types;
    }

    struct LaneModelTest : public ::testing::Test
    {
        // Declared before the model, which holds on to both the tree and the undo manager and so
        // has to be destroyed first.
        juce::ValueTree state { "PARAMETERS" };
        juce::UndoManager undo;
        LaneModel model { state, &undo };

        // Looked up on each call, because the container does not exist until the first lane is
        // made.
        juce::ValueTree lanes() const { return state.getChildWithName (ids::LANES); }

        /** Runs an edit in a transaction of its own and says whether it recorded anything. */
        template <typename Edit>
        bool records (Edit&& edit)
        {
            // An open transaction may already hold actions, so a new one is started for the count
            // to begin at zero. The second call closes it again, so that the test's next edit does
            // not join this one and a following undo reverts just this edit.
            undo.beginNewTransaction();
            edit();
            const auto recorded = undo.getNumActionsInCurrentTransaction() > 0;
            undo.beginNewTransaction();
            return recorded;
        }
    };

    TEST_F (LaneModelTest, SetCurveCreatesALaneThatOneUndoRemoves)
    {
        model.setCurve ("cutoff", ramp(), 0.5f);
        // Without this boundary both lanes would share one transaction, and a single undo would
        // remove them together.
        undo.beginNewTransaction();
        // An empty list is no curve, so the lane is drawn flat at the fallback value in the last
        // argument.
        model.setCurve ("reso", {}, 0.3f);

        EXPECT_EQ (model.getLaneIds(), juce::StringArray ({ "cutoff", "reso" }));
        const auto lane = model.findLane ("reso");
        EXPECT_EQ (lane[ids::param].toString(), "reso");
        EXPECT_TRUE ((bool) lane[ids::on]);
        expectPoints (readPoints (lane), flat (0.3f));

        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (model.getLaneIds(), juce::StringArray ({ "cutoff" }));
        EXPECT_TRUE (lanes().isValid()); // LANES itself is never recorded
    }

    TEST_F (LaneModelTest, SetCurveWithOnePointWritesTheFlatValue)
    {
        // One point is treated like none: its own 0.9 is dropped and the fallback 0.2 is written.
        model.setCurve ("cutoff", { { 0.5f, 0.9f, 0.0f, 0 } }, 0.2f);
        expectPoints (readPoints (model.findLane ("cutoff")), flat (0.2f));
    }

    TEST_F (LaneModelTest, SetCurveRewritesInPlaceOrAppendsAfterOtherChildren)
    {
        model.setCurve ("buildA", ramp(), 0.5f);
        model.setMotion ("buildA", MotionSettings());
        model.setRoutes ("buildA", { { "cutoff", 0.5f, 0.0f, false, -1 } });
        const auto lane = model.findLane ("buildA");
        // A ValueTree is a handle to shared data, so this keeps referring to the same node and
        // shows later whether that node was reused.
        const auto firstPoint = lane.getChild (0);

        model.setCurve ("buildA", flat (0.4f), 0.5f);
        EXPECT_EQ (childTypes (lane), juce::StringArray ({ "PT", "PT", "MOTION", "ROUTE" }));
        // Comparing trees compares node identity, not content. With an unchanged number of points
        // the nodes are kept and only their properties change.
        EXPECT_EQ (lane.getChild (0), firstPoint);
        EXPECT_FLOAT_EQ ((float) firstPoint[ids::y], 0.4f);

        model.setCurve ("buildA", { { 0.0f, 0.0f, 0.0f, 0 }, { 0.5f, 1.0f, 0.0f, 2 }, { 1.0f, 0.0f, 0.0f, 0 } }, 0.5f);
        // A different number of points replaces the nodes, and the new ones go to the end. Code
        // that reads points must therefore pick the PT children by type and not assume they come
        // first.
        EXPECT_EQ (childTypes (lane), juce::StringArray ({ "MOTION", "ROUTE", "PT", "PT", "PT" }));
        EXPECT_EQ (readPoints (lane)[1].mode, 2);
    }

    TEST_F (LaneModelTest, WhatEachEditRecords)
    {
        model.setCurve ("cutoff", ramp(), 0.5f);
        model.setCurve ("buildA", ramp(), 0.5f);
        model.setMotion ("cutoff", MotionSettings());

        // The flag covers only the writing of points into curves that already exist. Switches,
        // routes and the making or removing of lanes are still recorded.
        model.suppressUndo = true;
        EXPECT_FALSE (records ([&] { model.setCurve ("cutoff", flat (0.7f), 0.5f); }));
        EXPECT_FALSE (records ([&] { model.setMotionCurve ("cutoff", 1, flat (0.6f)); }));
        EXPECT_FALSE (records ([&] { model.mirrorLane ("cutoff"); }));
        EXPECT_TRUE (records ([&] { model.setLaneEnabled ("cutoff", false); }));
        EXPECT_TRUE (records ([&] { model.setMotionEnabled ("cutoff", false); }));
        EXPECT_TRUE (records ([&] { model.setRoutes ("buildA", { { "reso", 0.5f, 0.0f, false, -1 } }); }));
        EXPECT_TRUE (records ([&] { model.setCurve ("pitch", ramp(), 0.5f); })); // a new lane always records
        EXPECT_TRUE (records ([&] { model.removeLane ("pitch"); }));
        EXPECT_TRUE (lanes().isValid());

        // a new MOTION is recorded with its curves inside it, even while points are not
        EXPECT_TRUE (records ([&] { model.setMotionProperties ("buildA", MotionSettings()); }));
        // The edit was closed as a transaction of its own by records, so this undo takes back only
        // the new MOTION. If its curves had been left unrecorded, the redo below would bring it
        // back without them.
        ASSERT_TRUE (undo.undo());
        EXPECT_FALSE (model.findLane ("buildA").getChildWithName (ids::MOTION).isValid());
        ASSERT_TRUE (undo.redo());
        EXPECT_EQ (childTypes (model.findLane ("buildA").getChildWithName (ids::MOTION)), juce::StringArray ({ "RATE", "DEPTH", "DRAW" }));

        model.suppressUndo = false;
        EXPECT_TRUE (records ([&] { model.setCurve ("cutoff", flat (0.1f), 0.5f); }));
        // Writing an equal property value to a tree creates no undo action, so repeating an edit
        // leaves no empty step behind.
        EXPECT_FALSE (records ([&] { model.setCurve ("cutoff", flat (0.1f), 0.5f); })); // same values record nothing
    }

    TEST_F (LaneModelTest, CommitDragIsOneStepFromBeforeToAfter)
    {
        const LanePoints before { { 0.0f, 0.2f, 0.0f, 0 }, { 1.0f, 0.8f, 0.0f, 0 } };
        const LanePoints after { { 0.0f, 0.5f, 0.3f, 0 }, { 0.4f, 0.9f, 0.0f, 1 }, { 1.0f, 0.1f, 0.0f, 0 } };
        model.setCurve ("cutoff", before, 0.5f);

        undo.beginNewTransaction();
        // While a drag is live its intermediate curves go unrecorded. The undo manager therefore
        // knows nothing of flat(0.6) or of after, and commitDrag needs the curve from before the
        // drag to build a proper step.
        model.suppressUndo = true;
        model.setCurve ("cutoff", flat (0.6f), 0.5f);
        model.setCurve ("cutoff", after, 0.5f);
        // The flag true selects the lane's own points. The numbers of points differ, two before
        // and three after, so the undo has to restore nodes as well as values.
        model.commitDrag ("cutoff", before, true, 0);

        EXPECT_FALSE (model.suppressUndo);
        expectPoints (readPoints (model.findLane ("cutoff")), after);
        ASSERT_TRUE (undo.undo());
        expectPoints (readPoints (model.findLane ("cutoff")), before);
        ASSERT_TRUE (undo.redo());
        expectPoints (readPoints (model.findLane ("cutoff")), after);

        // one undo more goes past the drag to the lane's creation
        ASSERT_TRUE (undo.undo());
        ASSERT_TRUE (undo.undo());
        EXPECT_FALSE (model.hasLane ("cutoff"));
    }

    TEST_F (LaneModelTest, CommitDragOfAMotionCurveAndOfTooShortAList)
    {
        model.setCurve ("cutoff", ramp(), 0.5f);
        model.setMotion ("cutoff", MotionSettings());
        undo.beginNewTransaction();

        model.suppressUndo = true;
        model.setMotionCurve ("cutoff", 0, flat (0.2f));
        // With false, the last argument picks the motion curve, using the same number as
        // setMotionCurve: 0 is the rate.
        model.commitDrag ("cutoff", MotionSettings::defaultRate(), false, 0);
        ASSERT_TRUE (undo.undo());
        expectPoints (model.getMotionSettings ("cutoff").rate, MotionSettings::defaultRate());

        undo.beginNewTransaction();
        model.suppressUndo = true;
        model.setCurve ("cutoff", flat (0.9f), 0.5f);
        // A single point cannot be restored as a curve, so no step is recorded. The drag still has
        // to end: the flag is cleared and the live curve stays.
        EXPECT_FALSE (records ([&] { model.commitDrag ("cutoff", { { 0.0f, 0.1f, 0.0f, 0 } }, true, 0); }));
        EXPECT_FALSE (model.suppressUndo);
        expectPoints (readPoints (model.findLane ("cutoff")), flat (0.9f));
    }

    TEST_F (LaneModelTest, SetRoutesReplacesUpToEightOnBuildLanesOnly)
    {
        model.setCurve ("buildB", ramp(), 0.5f);
        model.setCurve ("cutoff", ramp(), 0.5f);

        std::vector<LaneRoute> ten;
        // Ten routes exceed the limit of eight, and amount 2 and curve -3 exceed theirs; the first
        // eight are stored with 1 and -1.
        for (int i = 0; i < 10; ++i)
            ten.push_back ({ "target" + juce::String (i), 2.0f, -3.0f, i % 2 == 0, -1 });

        model.setRoutes ("buildB", ten);
        const auto routes = model.getRoutes ("buildB");
        ASSERT_EQ (routes.size(), 8u);
        EXPECT_EQ (routes[7].to, "target7");
        EXPECT_EQ (routes[0].amount, 1.0f);
        EXPECT_EQ (routes[0].curve, -1.0f);

        model.setRoutes ("buildB", { { "reso", 0.25f, 0.0f, false, -1 } });
        // The new list replaces the old one: a single ROUTE is left of the eight, and the points
        // are untouched.
        EXPECT_EQ (childTypes (model.findLane ("buildB")), juce::StringArray ({ "PT", "PT", "ROUTE" }));

        model.setRoutes ("cutoff", ten);
        EXPECT_TRUE (model.getRoutes ("cutoff").empty());

        // The one remaining route has index 0, so 1 and -1 are both outside the list and change
        // nothing.
        model.removeRoute ("buildB", 1);
        model.removeRoute ("buildB", -1);
        EXPECT_EQ (model.getRoutes ("buildB").size(), 1u);
        EXPECT_FALSE (model.getRouteTree ("buildB", 1).isValid());
        model.removeRoute ("buildB", 0);
        EXPECT_TRUE (model.getRoutes ("buildB").empty());
    }

    TEST_F (LaneModelTest, AddBuildLaneReusesFreedIds)
    {
        EXPECT_EQ (model.addBuildLane(), "buildA");
        expectPoints (readPoints (model.findLane ("buildA")), ramp());
        EXPECT_TRUE (model.isLaneEnabled ("buildA"));

        EXPECT_EQ (model.addBuildLane(), "buildB");
        EXPECT_EQ (model.addBuildLane(), "buildC");
        model.removeLane ("buildB");
        // The lowest free letter is taken, not the one after the latest: with A and C in use, B
        // comes back before D is handed out.
        EXPECT_EQ (model.addBuildLane(), "buildB");
        EXPECT_EQ (model.addBuildLane(), "buildD");
        // All four ids are in use, so the result is an empty string and no lane is added. Callers
        // have to check for that.
        EXPECT_EQ (model.addBuildLane(), "");
        EXPECT_EQ (model.getLaneIds().size(), 4);
    }

    struct MirrorCase
    {
        const char* name;
        // Both lists are complete, since the mirrored one can hold more points than the source.
        LanePoints source, expected;
    };

    class MirrorPointsTest : public ::testing::TestWithParam<MirrorCase>
    {
    };

    TEST_P (MirrorPointsTest, PlaysTheCurveBackwards)
    {
        expectPoints (mirrorPoints (GetParam().source), GetParam().expected);
    }

    // Curve and mode describe the segment to the right of a point, so in a mirror they move to the
    // segment's other end. In "mixed" the 0.3 bend at 0 becomes -0.3 at 0.6. A mirrored step must
    // jump at its start, which takes an extra point: "step" begins with 0.8 and 0.2 both at 0.
    // "flatStep" has no jump and needs none.
    INSTANTIATE_TEST_SUITE_P (LaneModel,
                              MirrorPointsTest,
                              ::testing::Values (MirrorCase { "bent", { { 0, 0, 0.5f, 0 }, { 1, 1, 0, 0 } }, { { 0, 1, -0.5f, 0 }, { 1, 0, 0, 0 } } },
                                                 MirrorCase { "step", { { 0, 0.2f, 0, 1 }, { 1, 0.8f, 0, 0 } }, { { 0, 0.8f, 0, 0 }, { 0, 0.2f, 0, 1 }, { 1, 0.2f, 0, 0 } } },
                                                 MirrorCase { "flatStep", { { 0, 0.2f, 0, 1 }, { 1, 0.2f, 0, 0 } }, { { 0, 0.2f, 0, 1 }, { 1, 0.2f, 0, 0 } } },
                                                 MirrorCase { "mixed",
                                                              { { 0, 0.5f, 0.3f, 2 }, { 0.4f, 1, -0.2f, 0 }, { 1, 0, 0, 0 } },
                                                              { { 0, 0, 0.2f, 0 }, { 0.6f, 1, -0.3f, 2 }, { 1, 0.5f, 0, 0 } } },
                                                 MirrorCase { "single", { { 0.3f, 0.4f, 0.5f, 1 } }, { { 0.3f, 0.4f, 0.5f, 1 } } }),
                              [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

    TEST (LaneModel, MirroredCurveSoundsBackwards)
    {
        const LanePoints source { { 0.0f, 0.1f, 0.6f, 0 }, { 0.3f, 0.9f, 0.0f, 1 }, { 0.7f, 0.4f, -0.4f, 2 }, { 1.0f, 0.0f, 0.0f, 0 } };
        const auto mirrored = mirrorPoints (source);

        // None of these positions falls on a point, where rounding in 1 - x could land on the
        // other side of the jump at 0.7.
        for (float x : { 0.05f, 0.2f, 0.45f, 0.6f, 0.85f, 0.95f })
            EXPECT_NEAR (evaluateCurve (mirrored, 1.0f - x), evaluateCurve (source, x), 1e-5f) << x;
    }

    TEST_F (LaneModelTest, MirrorLaneLeavesDrawAndMotionPropertiesAlone)
    {
        MotionSettings m;
        m.shape = 5;
        m.rate = ramp();
        m.depth = { { 0.0f, 0.3f, 0.0f, 0 }, { 1.0f, 0.6f, 0.0f, 0 } };
        // The drawn curve is deliberately lopsided, 0 to 0.7, so that mirroring it by mistake
        // would show.
        m.draw = { { 0.0f, 0.0f, 0.0f, 0 }, { 1.0f, 0.7f, 0.0f, 0 } };
        model.setCurve ("cutoff", ramp(), 0.5f);
        model.setMotion ("cutoff", m);

        model.mirrorLane ("cutoff");
        const auto after = model.getMotionSettings ("cutoff");
        expectPoints (readPoints (model.findLane ("cutoff")), { { 0.0f, 1.0f, 0.0f, 0 }, { 1.0f, 0.0f, 0.0f, 0 } });
        expectPoints (after.rate, { { 0.0f, 1.0f, 0.0f, 0 }, { 1.0f, 0.0f, 0.0f, 0 } });
        // Turning the curve swaps its end values, 0.3 and 0.6; it does not invert them to 0.7 and
        // 0.4.
        expectPoints (after.depth, { { 0.0f, 0.6f, 0.0f, 0 }, { 1.0f, 0.3f, 0.0f, 0 } });
        expectPoints (after.draw, m.draw);
        EXPECT_EQ (after.shape, 5);
    }

    TEST_F (LaneModelTest, ImportTreePrecedenceAndDefaults)
    {
        // oscAPitch is replaced by the import, while cutoff is absent from the source and has to
        // survive, which shows that importing merges and does not clear.
        model.setCurve ("oscAPitch", flat (0.1f), 0.5f);
        model.setCurve ("cutoff", flat (0.2f), 0.5f);

        // The first entry names no parameter and the second has a single point, so both are
        // skipped. oscAPitch appears twice and the later entry wins, even though its element is
        // not called LANE.
        const auto source = juce::ValueTree::fromXml (R"(
            <LANES>
              <LANE on="1"><PT x="0" y="0.5"/><PT x="1" y="0.5"/></LANE>
              <LANE param="reso" on="1"><PT x="0" y="0.5"/></LANE>
              <LANE param="oscAPitch" on="1"><PT x="0" y="0.3"/><PT x="1" y="0.3"/></LANE>
              <LANE param="fmAmount"><PT x="0" y="0.1"/><PT x="1" y="0.9"/>
                <MOTION shape="gate" duty="0.3"/>
                <ROUTE to="cutoff" amt="0.5"/>
              </LANE>
              <WHATEVER param="oscAPitch" on="1"><PT x="0" y="0.7"/><PT x="1" y="0.7"/><EXTRA/></WHATEVER>
              <LANE param="buildC" on="1"><PT x="0" y="0"/><PT x="1" y="1"/><ROUTE to="cutoff" amt="0.5"/></LANE>
            </LANES>)");

        model.importTree (source);

        // oscAPitch existed before fmAmount but is listed after it: an imported lane is added at
        // the end and does not take over the old one's place.
        EXPECT_EQ (model.getLaneIds(), juce::StringArray ({ "cutoff", "fmAmount", "oscAPitch", "buildC" }));
        EXPECT_FLOAT_EQ (readPoints (model.findLane ("oscAPitch"))[0].y, 0.7f);
        // Unknown children such as EXTRA are not carried over.
        EXPECT_EQ (childTypes (model.findLane ("oscAPitch")), juce::StringArray ({ "PT", "PT" }));
        // A missing "on" means off for a lane but on for a MOTION, so the two checks differ
        // although neither attribute was given.
        EXPECT_FALSE (model.isLaneEnabled ("fmAmount"));
        EXPECT_TRUE (model.isMotionEnabled ("fmAmount"));
        EXPECT_EQ (model.getMotionSettings ("fmAmount").shape, 5);
        EXPECT_FLOAT_EQ (model.getMotionSettings ("fmAmount").duty, 0.3f);
        EXPECT_TRUE (model.getRoutes ("fmAmount").empty());
        EXPECT_EQ (model.getRoutes ("buildC").size(), 1u);
    }

    TEST_F (LaneModelTest, ImportTreeOfTheModelsOwnLanes)
    {
        model.setCurve ("cutoff", ramp(), 0.5f);
        model.setCurve ("reso", flat (0.4f), 0.5f);
        model.setMotion ("reso", MotionSettings());
        model.setMotionEnabled ("reso", false);

        // Source and destination are the same tree here. Importing replaces lanes, so the children
        // being read change during the work; no lane may be skipped, doubled or emptied by that.
        model.importTree (lanes());

        EXPECT_EQ (model.getLaneIds(), juce::StringArray ({ "cutoff", "reso" }));
        expectPoints (readPoints (model.findLane ("cutoff")), ramp());
        EXPECT_FALSE (model.isMotionEnabled ("reso"));
        EXPECT_TRUE (model.findLane ("reso").getChildWithName (ids::MOTION).isValid());
    }

    TEST_F (LaneModelTest, ClearAllAndLookupsWithoutLanes)
    {
        model.clearAll();
        // Neither clearing nor any of the lookups below may create the container, which is checked
        // again after them.
        EXPECT_FALSE (lanes().isValid());
        EXPECT_FALSE (model.hasLane ("cutoff"));
        EXPECT_TRUE (model.getLaneIds().isEmpty());
        // An unknown lane gives an empty runtime, and below the default motion settings, so
        // callers test for an empty id and not for an error.
        EXPECT_TRUE (model.getLaneRuntime ("cutoff").paramId.isEmpty());
        EXPECT_EQ (model.getMotionSettings ("cutoff").duty, 0.5f);
        EXPECT_TRUE (LaneSnapshot::build (model)->lanes.empty());
        EXPECT_FALSE (lanes().isValid());

        model.setCurve ("cutoff", ramp(), 0.5f);
        model.setCurve ("reso", ramp(), 0.5f);
        undo.beginNewTransaction();
        model.clearAll();
        // Once it exists, the container itself stays and only its children go, in one transaction,
        // so a single undo brings both lanes back.
        EXPECT_TRUE (lanes().isValid());
        EXPECT_EQ (lanes().getNumChildren(), 0);
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (model.getLaneIds(), juce::StringArray ({ "cutoff", "reso" }));

        // A lane without a param property is listed with an empty id rather than hidden.
        lanes().appendChild (juce::ValueTree (ids::LANE), nullptr);
        EXPECT_EQ (model.getLaneIds(), juce::StringArray ({ "cutoff", "reso", "" }));
    }

    TEST_F (LaneModelTest, MotionEnableNeverCreatesAMotion)
    {
        model.setCurve ("cutoff", ramp(), 0.5f);
        // Switching on needs a MOTION to switch; without one the call has no effect, so a lane
        // never gains a motion by this route.
        model.setMotionEnabled ("cutoff", true);
        EXPECT_FALSE (model.findLane ("cutoff").getChildWithName (ids::MOTION).isValid());
        EXPECT_FALSE (model.isMotionEnabled ("cutoff"));

        // The list is too short and there is no MOTION to hold it, so nothing may be written.
        model.setMotionCurve ("cutoff", 1, { { 0.0f, 0.5f, 0.0f, 0 } });
        EXPECT_FALSE (model.findLane ("cutoff").getChildWithName (ids::MOTION).isValid());

        // This is the call that does create a MOTION, switched on and with its default curves
        // inside it.
        model.setMotionProperties ("cutoff", MotionSettings());
        const auto motionTree = model.findLane ("cutoff").getChildWithName (ids::MOTION);
        ASSERT_TRUE (motionTree.isValid());
        EXPECT_TRUE (model.isMotionEnabled ("cutoff"));
        EXPECT_EQ (motionTree.getPropertyName (0).toString(), "on");
        expectPoints (readPoints (motionTree.getChildWithName (ids::DRAW)), MotionSettings::defaultDraw());
    }

    TEST (LaneModel, ReadLane)
    {
        const auto lane = juce::ValueTree::fromXml (R"(
            <LANE param="cutoff" on="1"><PT x="0" y="0.2"/><PT x="1" y="0.6"/>
              <MOTION on="0"/><ROUTE to="reso"/></LANE>)");
        const auto runtime = readLane (lane);
        EXPECT_EQ (runtime.paramId, "cutoff");
        // Reading a lane does not look up its parameter; the index stays -1.
        EXPECT_EQ (runtime.paramIndex, -1);
        EXPECT_FALSE (runtime.isBuild);
        // A motion that is switched off is read as no motion at all, so evaluation has just the
        // null check to make.
        EXPECT_EQ (runtime.motion, nullptr);
        EXPECT_TRUE (runtime.routes.empty());
        EXPECT_EQ (runtime.points.size(), 2u);

        juce::ValueTree build (ids::LANE);
        build.setProperty (ids::param, "buildD", nullptr);
        build.appendChild (juce::ValueTree (ids::MOTION), nullptr);
        for (int i = 0; i < 12; ++i)
            build.appendChild (juce::ValueTree (ids::ROUTE), nullptr);

        const auto buildRuntime = readLane (build);
        EXPECT_TRUE (buildRuntime.isBuild);
        // The limit of eight applies when routes are written through the model. Reading a tree
        // keeps all twelve.
        EXPECT_EQ (buildRuntime.routes.size(), 12u);
        // This MOTION carries no properties, and a missing "on" counts as switched on.
        EXPECT_NE (buildRuntime.motion, nullptr);

        const auto empty = readLane ({});
        EXPECT_TRUE (empty.paramId.isEmpty());
        EXPECT_TRUE (empty.points.empty());
    }

    TEST_F (LaneModelTest, SnapshotFromTheModelResolvesIntoSound)
    {
        model.setCurve ("blend", ramp(), 0.5f);
        model.setCurve ("reso", ramp(), 0.5f);
        // The lane is switched off but buildA still routes to reso, so the parameter has to be
        // resolved from its knob and not from the lane.
        model.setLaneEnabled ("reso", false);
        model.setCurve ("pitch", flat (0.5f), 0.5f);
        MotionSettings m;
        m.sync = false;
        m.rate = flat (0.4f); // 1 Hz
        m.depth = flat (0.5f);
        model.setMotion ("pitch", m);
        EXPECT_EQ (model.addBuildLane(), "buildA");
        model.setRoutes ("buildA", { { "reso", 0.5f, 0.0f, false, -1 } });

        auto snapshot = LaneSnapshot::build (model);
        EXPECT_EQ (snapshot->lanes.size(), 3u); // the reso lane is off
        snapshot->prepare();
        // A target reached only by routes would be missed by a loop over the lanes, so it is
        // listed separately.
        EXPECT_EQ (snapshot->routedOnlyTargets, std::vector<int> { pid::reso });

        HovenSettings settings;
        settings.values = ParamSpecTable::get().defaults;
        settings.values[pid::reso] = 20.0f;
        settings.lanes = snapshot;

        float out[numParams];
        settings.resolveValues ({ 0.5f, 0.25, 4.0, 120.0 }, out);
        EXPECT_NEAR (out[pid::blend], 50.0f, 1e-3f);
        // The build lane is a ramp, 0.5 at the midpoint, and the route amount is 0.5, so 0.25 of
        // the 0..100 range is added to the knob's 20.
        EXPECT_NEAR (out[pid::reso], 20.0f + 25.0f, 1e-3f);
        // Lane value 0.5 plus half the depth of 0.5 is 0.75, which is 24 on the pitch range.
        EXPECT_NEAR (out[pid::pitch], 24.0f, 0.05f); // the sine's peak a quarter second in: half the depth up
    }

    TEST_F (LaneModelTest, ResolvingOnTheAudioThreadAllocatesNothing)
    {
        // One parameter per shape, so that the evaluation of each motion shape runs inside the
        // counted loop.
        const int targets[motion::numShapes] = { pid::oscALevel, pid::oscBLevel, pid::subLevel, pid::noiseLevel, pid::blend,
                                                 pid::pitch, pid::fmAmount, pid::rmAmount, pid::reso, pid::volume };

        for (int shape = 0; shape < motion::numShapes; ++shape)
        {
            const juce::String id = paramIdTable[targets[shape]];
            model.setCurve (id, ramp(), 0.5f);
            MotionSettings m;
            m.shape = shape;
            // A stereo offset makes the second channel differ, so the separate right value asked
            // for below involves real work.
            m.stereo = 0.3f;
            model.setMotion (id, m);
        }

        model.addBuildLane();
        model.setRoutes ("buildA", { { "cutoff", 0.5f, 0.3f, false, -1 }, { "oscALevel", -0.2f, 0.0f, false, -1 } });
        model.setMotion ("buildA", MotionSettings());

        HovenSettings settings;
        settings.values = ParamSpecTable::get().defaults;
        settings.lanes = LaneSnapshot::build (model);
        settings.lanes->prepare();
        // Ten shape lanes plus buildA. A lane missing here would quietly shrink what the count
        // covers.
        ASSERT_EQ (settings.lanes->lanes.size(), 11u);

        float out[numParams];
        float right = 0.0f;
        // Created last, since building lanes, tables and the snapshot all allocate. Nothing placed
        // between here and the checks may touch the heap, or it would be counted too.
        test::AllocationCounter counter;

        for (int block = 0; block < 200; ++block)
        {
            // Positions run from 0 to 199 / 150, about 1.33, so the time beyond the end of the
            // lane is covered as well.
            const LaneTime time { (float) block / 150.0f, block * 0.01, 1.5, 140.0 };
            settings.resolveValues (time, out);

            for (const auto& lane : settings.lanes->lanes)
                lane.evaluate (time, out[0], &right);
        }

        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.deallocations(), 0);
    }

    //==============================================================================
    void expectExactPoints (const LanePoints& actual, const LanePoints& expected)
    {
        // Unlike expectPoints this allows no rounding at all: tables made twice from equal
        // settings must agree to the last digit.
        ASSERT_EQ (actual.size(), expected.size());

        for (size_t i = 0; i < actual.size(); ++i)
        {
            EXPECT_EQ (actual[i].x, expected[i].x) << "point " << i;
            EXPECT_EQ (actual[i].y, expected[i].y) << "point " << i;
            EXPECT_EQ (actual[i].curve, expected[i].curve) << "point " << i;
            EXPECT_EQ (actual[i].mode, expected[i].mode) << "point " << i;
        }
    }

    /** Every part of two motion evaluators, compared exactly. */
    void expectSameTables (const motion::Tables& actual, const motion::Tables& expected)
    {
        EXPECT_EQ (actual.kind, expected.kind);
        EXPECT_EQ (actual.polarity, expected.polarity);
        EXPECT_EQ (actual.sync, expected.sync);
        EXPECT_EQ (actual.stereo, expected.stereo);
        EXPECT_EQ (actual.seed, expected.seed);
        expectExactPoints (actual.depth, expected.depth);
        // The tables are compared inside EXPECT_TRUE so that a mismatch does not print their
        // entire contents.
        EXPECT_TRUE (actual.shapeTable == expected.shapeTable);
        EXPECT_TRUE (actual.rateRamp.integral == expected.rateRamp.integral);
        EXPECT_TRUE (actual.rateRamp.rate == expected.rateRamp.rate);
        EXPECT_TRUE (actual.chaos == expected.chaos);
    }

    LanePoints rising (float from, float to, float bend = 0.0f)
    {
        return { { 0.0f, from, bend, 0 }, { 1.0f, to, 0.0f, 0 } };
    }

    TEST_F (LaneModelTest, KeptMotionTablesFollowEveryChangeOfTheMotion)
    {
        model.setCurve ("cutoff", ramp(), 0.5f);
        model.setMotion ("cutoff", MotionSettings());

        // Wraps a change of one setting into an edit that reads the current settings, changes them
        // and writes them back. The changes add up from one edit to the next, so each starts from
        // what the previous one left. The change is captured by value because the returned
        // function outlives this call.
        const auto withProperty = [this] (auto change)
        {
            return [this, change]
            {
                auto settings = model.getMotionSettings ("cutoff");
                change (settings);
                model.setMotionProperties ("cutoff", settings);
            };
        };

        // Fetched when it is called, so the edit reaches the nodes that exist at that moment.
        const auto rateCurve = [this] { return model.findLane ("cutoff").getChildWithName (ids::MOTION).getChildWithName (ids::RATE); };

        struct Edit
        {
            const char* what;
            std::function<void()> apply;
        };

        // The order matters. Each edit has to differ from the state before it, and the undo at the
        // end takes back the DRAW point directly before it. The RATE point is written without the
        // model being told, so kept tables must be checked against the settings and not against
        // calls to the model. The bend that follows keeps the end values 0.75 and 0.2, so a
        // comparison of values alone would miss it.
        const Edit edits[] {
            { "shape", withProperty ([] (MotionSettings& m) { m.shape = motion::driftChaos; }) },
            { "seed", withProperty ([] (MotionSettings& m) { m.seed = 7; }) },
            { "gate shape", withProperty ([] (MotionSettings& m) { m.shape = motion::gate; }) },
            { "duty", withProperty ([] (MotionSettings& m) { m.duty = 0.3f; }) },
            { "polarity", withProperty ([] (MotionSettings& m) { m.polarity = motion::below; }) },
            { "sync", withProperty ([] (MotionSettings& m) { m.sync = false; }) },
            { "stereo", withProperty ([] (MotionSettings& m) { m.stereo = 0.25f; }) },
            { "a RATE point written straight into the tree", [&] { rateCurve().getChild (1).setProperty (ids::y, 0.2f, nullptr); } },
            { "a RATE point's bend", [this] { model.setMotionCurve ("cutoff", 0, rising (0.75f, 0.2f, 0.5f)); } },
            { "a DEPTH point", [this] { model.setMotionCurve ("cutoff", 1, rising (0.1f, 0.9f)); } },
            { "drawn shape", withProperty ([] (MotionSettings& m) { m.shape = motion::drawn; }) },
            { "a DRAW point", [this] { model.setMotionCurve ("cutoff", 2, rising (0.0f, 1.0f)); } },
            { "undo of the DRAW point", [this] { ASSERT_TRUE (undo.undo()); } },
        };

        for (const auto& edit : edits)
        {
            SCOPED_TRACE (edit.what);
            // Holding the old tables keeps them alive, so new ones cannot land at the same address
            // and pass for them.
            const auto before = model.getLaneRuntime ("cutoff").motion;
            ASSERT_NE (before, nullptr);

            // Gives the edit its own transaction. For the undo entry this one is still empty, so
            // undo reverts the transaction of the DRAW edit.
            undo.beginNewTransaction();
            edit.apply();

            const auto after = model.getLaneRuntime ("cutoff").motion;
            ASSERT_NE (after, nullptr);
            EXPECT_NE (after, before) << "an edit of the motion must make new tables";
            // New tables alone prove little; they must also equal tables made afresh from the
            // settings now in the tree.
            expectSameTables (*after, *motion::makeTables (model.getMotionSettings ("cutoff")));

            // Unchanged, the lane's tables are the very ones made for it, for the views and the snapshot alike.
            EXPECT_EQ (model.getLaneRuntime ("cutoff").motion, after);
            EXPECT_EQ (LaneSnapshot::build (model)->lanes.front().motion, after);
        }

        model.setMotionEnabled ("cutoff", false);
        EXPECT_EQ (model.getLaneRuntime ("cutoff").motion, nullptr);
        EXPECT_EQ (LaneSnapshot::build (model)->lanes.front().motion, nullptr);

        model.setMotionEnabled ("cutoff", true);
        ASSERT_NE (model.getLaneRuntime ("cutoff").motion, nullptr);
        // Switching back on needs tables that match the settings again, whether kept or newly
        // made, so only their content is compared.
        expectSameTables (*model.getLaneRuntime ("cutoff").motion, *motion::makeTables (model.getMotionSettings ("cutoff")));
    }

    TEST_F (LaneModelTest, LanesWithTheSameMotionStillGetTheirOwnTables)
    {
        MotionSettings shared;
        shared.shape = motion::triangle;

        for (const auto* id : { "cutoff", "reso" })
        {
            model.setCurve (id, ramp(), 0.5f);
            model.setMotion (id, shared);
        }

        const auto cutoffTables = model.getLaneRuntime ("cutoff").motion;
        // Both lanes had equal settings until now. Had they shared one entry, this edit could have
        // replaced or changed what cutoff uses.
        model.setMotionProperties ("reso", [] { MotionSettings m; m.shape = motion::sawDown; return m; }());

        EXPECT_EQ (model.getLaneRuntime ("reso").motion->kind, motion::sawDown);
        EXPECT_EQ (model.getLaneRuntime ("cutoff").motion, cutoffTables) << "an edit of one lane leaves the other's tables alone";

        const auto copy = model;
        // Only the content is compared: a copied model starts with an empty cache and makes its
        // own tables.
        expectSameTables (*copy.getLaneRuntime ("cutoff").motion, *cutoffTables);
    }

    TEST (MotionTablesCache, OneEntryPerLaneUntilTheLaneIsLetGo)
    {
        MotionSettings first;
        auto second = first;
        // The settings are compared more strictly than with ==, under which 0 and -0 are equal, so
        // that tables are reused only for exactly the same input.
        second.stereo = -0.0f; // equal to 0 as a number, but not the same input

        ASSERT_TRUE (motion::sameSettings (first, MotionSettings()));
        ASSERT_FALSE (motion::sameSettings (first, second));

        motion::TablesCache cache;
        const auto a = cache.tablesFor ("a", first);
        EXPECT_EQ (cache.tablesFor ("a", first), a);
        EXPECT_EQ (cache.size(), 1u);

        // The id is the key and the settings decide whether the entry still fits. The old tables
        // stay valid for whoever holds them, as a does here.
        const auto replaced = cache.tablesFor ("a", second);
        EXPECT_NE (replaced, a);
        EXPECT_EQ (cache.size(), 1u) << "new settings replace the lane's old tables";

        const auto b = cache.tablesFor ("b", first);
        EXPECT_NE (b, a);
        EXPECT_EQ (cache.size(), 2u);

        // Entries not named are dropped and names without an entry add nothing, so a goes, b stays
        // and c is not created.
        cache.keepOnly ({ "b", "c" });
        EXPECT_EQ (cache.size(), 1u);
        EXPECT_EQ (cache.tablesFor ("b", first), b);

        motion::TablesCache copy (cache);
        // Copying a cache carries no entries over, and assigning such an empty copy leaves the
        // target empty as well.
        EXPECT_EQ (copy.size(), 0u);
        cache = copy;
        EXPECT_EQ (cache.size(), 0u);
    }

    TEST (MotionTablesCacheThreads, ManyThreadsGetTablesOfTheSettingsTheyAsked)
    {
        MotionSettings slow;
        slow.shape = motion::sine;
        slow.rate = rising (0.2f, 0.6f);

        MotionSettings chaos;
        chaos.shape = motion::driftChaos;
        chaos.seed = 11;

        // Reference tables, made before the threads start and only read afterwards, so they need
        // no lock.
        const auto slowTables = motion::makeTables (slow);
        const auto chaosTables = motion::makeTables (chaos);

        motion::TablesCache cache;
        // Atomic because all four threads add to it; the result is checked once, after they have
        // ended.
        std::atomic<int> mismatches { 0 };
        std::vector<std::thread> threads;

        for (int t = 0; t < 4; ++t)
        {
            // t is copied because the loop goes on changing it while the thread runs. The rest is
            // captured by reference, which holds only because the threads are joined before this
            // function returns.
            threads.emplace_back ([&, t]
            {
                for (int i = 0; i < 60; ++i)
                {
                    // The settings switch after every three requests, and neighbouring threads
                    // start out of step: at i = 0 thread 0 asks for chaos and thread 1 for slow,
                    // both under "lane0". Threads thus keep replacing each other's entries, yet
                    // each must receive tables for what it asked.
                    const auto useChaos = ((i / 3 + t) % 2) == 0;
                    const auto tables = cache.tablesFor ("lane" + juce::String (i % 3), useChaos ? chaos : slow);
                    const auto& expected = useChaos ? *chaosTables : *slowTables;

                    if (tables == nullptr || tables->kind != expected.kind || tables->chaos != expected.chaos
                        || tables->rateRamp.integral != expected.rateRamp.integral)
                        ++mismatches;

                    // At i = 19, 39 and 59 the other two lanes are dropped, possibly while another
                    // thread is still reading their tables. Those have to stay alive for as long
                    // as that thread holds them.
                    if (i % 20 == 19)
                        cache.keepOnly ({ "lane0" });
                }
            });
        }

        for (auto& thread : threads)
            thread.join();

        EXPECT_EQ (mismatches.load(), 0);
        // The order in which threads finish decides which lanes are left, so only the upper bound
        // is fixed: three ids, with one entry each.
        EXPECT_LE (cache.size(), 3u);
    }
} // namespace
} // namespace hoven
