/*
 * Checks that the readings and prepared snapshots a LaneModel keeps agree with a fresh read of its
 * tree. The fixture fills one tree with three lanes, and a shared table of changes then alters it
 * through the model, through undo and redo, or directly. The tests take a reading or snapshot
 * first, apply the change and ask again. A different pointer shows that the old result was
 * dropped, the same pointer that it was reused, and a comparison of contents that the result is
 * right.
 */
#include "model/LaneModel.h"
#include "model/LaneMotion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace hoven
{
namespace
{
    namespace ids = laneIds;

    // The first point carries curve 0.2 and the middle one mode 1, so comparing two readings
    // covers those fields with values other than zero.
    LanePoints points3 (float a, float b, float c)
    {
        return { { 0.0f, a, 0.2f, 0 }, { 0.5f, b, 0.0f, 1 }, { 1.0f, c, 0.0f, 0 } };
    }

    /** The reading the model hands out is what reading the tree afresh gives now. */
    void expectFresh (const LaneModel& model, const juce::String& id)
    {
        // actual below refers into this reading, so it has to stay in scope until the last
        // comparison.
        const auto reading = model.getLaneReading (id);
        const auto lane = model.findLane (id);
        const auto expected = readLane (lane);
        const auto& actual = reading->runtime;

        EXPECT_EQ (actual.paramId, expected.paramId);
        EXPECT_EQ (actual.isBuild, expected.isBuild);
        // The loop indexes expected by actual's size, so a mismatch must end this function first.
        // ASSERT leaves this helper only; the calling test goes on.
        ASSERT_EQ (actual.points.size(), expected.points.size()) << id;

        for (size_t i = 0; i < actual.points.size(); ++i)
        {
            // Compared without tolerance: a kept reading has to hold the same floats as a new
            // read, not merely close ones.
            EXPECT_EQ (actual.points[i].x, expected.points[i].x) << id << " point " << i;
            EXPECT_EQ (actual.points[i].y, expected.points[i].y) << id << " point " << i;
            EXPECT_EQ (actual.points[i].curve, expected.points[i].curve) << id << " point " << i;
            EXPECT_EQ (actual.points[i].mode, expected.points[i].mode) << id << " point " << i;
        }

        ASSERT_EQ (actual.routes.size(), expected.routes.size()) << id;
        for (size_t i = 0; i < actual.routes.size(); ++i)
        {
            EXPECT_EQ (actual.routes[i].to, expected.routes[i].to);
            EXPECT_EQ (actual.routes[i].amount, expected.routes[i].amount);
            EXPECT_EQ (actual.routes[i].curve, expected.routes[i].curve);
            EXPECT_EQ (actual.routes[i].flip, expected.routes[i].flip);
        }

        // The runtime's motion is compared for presence alone; the settings follow below. For a
        // lane without a MOTION child, getChildWithName gives an invalid tree, which readMotion
        // turns into default settings, so this also works for reso and buildA.
        EXPECT_EQ (actual.motion != nullptr, expected.motion != nullptr) << id;
        EXPECT_TRUE (motion::sameSettings (reading->motion, readMotion (lane.getChildWithName (ids::MOTION)))) << id;
        EXPECT_TRUE (motion::sameSettings (model.getMotionSettings (id), reading->motion)) << id;
    }

    // The three lanes differ in kind: cutoff has points and motion, reso has points alone, and
    // buildA has two routes. The table of changes needs all three, since it alters motion, routes
    // and plain points.
    struct LaneReadings : public ::testing::Test
    {
        // Besides the call gtest makes before each test, the loops over laneChanges() call this
        // again for every case, so it has to rebuild all lanes from an empty tree.
        void SetUp() override
        {
            model.setCurve ("cutoff", points3 (0.1f, 0.5f, 0.9f), 0.5f);
            MotionSettings wobble;
            wobble.shape = motion::triangle;
            model.setMotion ("cutoff", wobble);
            model.setCurve ("reso", points3 (0.9f, 0.2f, 0.4f), 0.5f);
            model.setCurve ("buildA", points3 (0.0f, 0.5f, 1.0f), 0.5f);
            model.setRoutes ("buildA", { { "reso", 0.5f, 0.0f, false, -1 }, { "pitch", -0.3f, 0.4f, true, -1 } });
            // The edits above went through the model and so into this history. Clearing it means
            // that an undo in a test takes back that test's own edit and not part of the setup.
            undo.clearUndoHistory();
        }

        // A ValueTree is a handle to shared data, so writing through the returned value changes
        // the tree the model reads.
        juce::ValueTree lane (const juce::String& id) const { return model.findLane (id); }

        // state and undo are declared before model because members are initialised in that order
        // and the model is built from both. The model reaches the tree through a pointer, so
        // assigning another tree to state changes what it reads.
        juce::ValueTree state { "PARAMETERS" };
        juce::UndoManager undo;
        LaneModel model { state, &undo };
    };

    TEST_F (LaneReadings, AnUnchangedLaneIsReadOnceAndHandedOutAgain)
    {
        // The comparisons below are between the returned pointers: equal means that the same
        // reading was handed out, not just one with equal contents.
        const auto first = model.getLaneReading ("cutoff");
        EXPECT_EQ (model.getLaneReading ("cutoff"), first);
        EXPECT_EQ (model.getLaneReading ("cutoff"), first) << "asked again, as the window does on every tick";
        expectFresh (model, "cutoff");

        // The value form of the model's lookups is the reading's.
        EXPECT_EQ (model.getLaneRuntime ("cutoff").points.size(), first->runtime.points.size());
        EXPECT_EQ (model.getRoutes ("buildA").size(), 2u);
        EXPECT_EQ (model.getLaneReading ("buildA")->runtime.routes.size(), 2u);

        // Without a lane: an empty reading, and a lane that appears later is read when it does.
        EXPECT_TRUE (model.getLaneReading ("pitch")->runtime.points.empty());
        // SetUp makes no pitch lane, although buildA routes to that name. If the empty reading
        // from the line above were still handed out after this call, expectFresh would compare 0
        // points with 3.
        model.setCurve ("pitch", points3 (0.3f, 0.3f, 0.6f), 0.5f);
        expectFresh (model, "pitch");
    }

    // Every way the tree can change: what changed, the lane it changed, and whether the other lanes stay.
    struct LaneChange
    {
        const char* what;
        // The lane whose reading must be a different object after the change.
        juce::String changedLane;
        // False where the whole tree, the LANES element or the full set of lanes is replaced. The
        // other lane's reading is then checked for its contents, not for being the same object.
        bool othersStay;
        // Gets the fixture as an argument instead of capturing it, because the table is built once
        // and then serves two tests, each with a fixture of its own.
        std::function<void (LaneReadings&)> change;
    };

    const std::vector<LaneChange>& laneChanges()
    {
        static const std::vector<LaneChange> cases {
            { "an edit through the model", "cutoff", true, [] (LaneReadings& t) { t.model.setCurve ("cutoff", points3 (0.7f, 0.7f, 0.1f), 0.5f); } },
            { "an undo of an edit", "cutoff", true,
              [] (LaneReadings& t) {
                  // Starts a transaction, so that undo() takes back the whole setCurve below as
                  // one step.
                  t.undo.beginNewTransaction();
                  t.model.setCurve ("cutoff", points3 (0.7f, 0.7f, 0.1f), 0.5f);
                  // This read makes the model hold the edited points, 0.7, 0.7, 0.1. The undo
                  // brings back 0.1, 0.5, 0.9, the same contents as the first reading, so without
                  // a read in between a missed undo would not show in the contents.
                  expectFresh (t.model, "cutoff");
                  t.undo.undo();
              } },
            { "a redo", "cutoff", true,
              [] (LaneReadings& t) {
                  t.undo.beginNewTransaction();
                  t.model.setCurve ("cutoff", points3 (0.7f, 0.7f, 0.1f), 0.5f);
                  t.undo.undo();
                  // Reads the undone state, so that the redo has a newer reading to replace than
                  // the one taken before the edit.
                  expectFresh (t.model, "cutoff");
                  t.undo.redo();
              } },
            { "a point's value written straight into the tree", "cutoff", true,
              [] (LaneReadings& t) { t.lane ("cutoff").getChild (1).setProperty (ids::y, 0.95, nullptr); } },
            { "a point added straight to the tree", "cutoff", true,
              [] (LaneReadings& t) {
                  // The point becomes the last child of the lane, though its x of 0.25 places it
                  // second once the points are sorted.
                  juce::ValueTree pt (ids::PT);
                  pt.setProperty (ids::x, 0.25, nullptr);
                  pt.setProperty (ids::y, 0.75, nullptr);
                  t.lane ("cutoff").appendChild (pt, nullptr);
              } },
            { "a point removed from the tree", "cutoff", true, [] (LaneReadings& t) { t.lane ("cutoff").removeChild (1, nullptr); } },
            { "points reordered in the tree", "cutoff", true, [] (LaneReadings& t) { t.lane ("cutoff").moveChild (0, 2, nullptr); } },
            { "the lane's motion reshaped", "cutoff", true,
              [] (LaneReadings& t) {
                  // Starts from the settings already stored, so that the shape, triangle until
                  // now, is the one thing that differs.
                  auto settings = t.model.getMotionSettings ("cutoff");
                  settings.shape = motion::square;
                  t.model.setMotionProperties ("cutoff", settings);
              } },
            { "the lane's motion bypassed", "cutoff", true, [] (LaneReadings& t) { t.model.setMotionEnabled ("cutoff", false); } },
            { "a motion curve's point written straight into the tree", "cutoff", true,
              [] (LaneReadings& t) {
                  // This point lies three levels below the lane, under MOTION and RATE, so the
                  // change has to be traced up to cutoff and not just noticed on a direct child.
                  t.lane ("cutoff").getChildWithName (ids::MOTION).getChildWithName (ids::RATE).getChild (0).setProperty (ids::y, 0.1, nullptr);
              } },
            { "a route rewritten in place", "buildA", true,
              [] (LaneReadings& t) { writeRoute (t.model.getRouteTree ("buildA", 1), { "cutoff", 0.9f, 0.0f, false, -1 }, nullptr); } },
            { "the lane switched off", "reso", true, [] (LaneReadings& t) { t.model.setLaneEnabled ("reso", false); } },
            { "the lane removed and made anew", "reso", true,
              [] (LaneReadings& t) {
                  // The same id stands for other points afterwards, 0.2 throughout in place of
                  // 0.9, 0.2, 0.4, so a reading found by id must not survive the removal.
                  t.model.removeLane ("reso");
                  t.model.setCurve ("reso", points3 (0.2f, 0.2f, 0.2f), 0.5f);
              } },
            { "a preset load", "cutoff", false,
              [] (LaneReadings& t) {
                  // The preset is written by a second model into its own tree, without undo. It
                  // holds a cutoff lane and no reso, which is why othersStay is false for this
                  // case.
                  juce::ValueTree preset { "PRESET" };
                  LaneModel source (preset, nullptr);
                  source.setCurve ("cutoff", points3 (0.4f, 0.6f, 0.4f), 0.5f);
                  t.undo.beginNewTransaction ("Load preset");
                  t.model.clearAll();
                  t.model.importTree (preset.getChildWithName (ids::LANES));
              } },
            { "a restored state in place of the tree", "cutoff", false,
              [] (LaneReadings& t) {
                  juce::ValueTree restored { "PARAMETERS" };
                  LaneModel source (restored, nullptr);
                  source.setCurve ("cutoff", points3 (0.3f, 0.8f, 0.3f), 0.5f);
                  // Points the fixture's handle at another tree. No property or child changes
                  // inside the old tree, so watching its nodes would not reveal this.
                  t.state = restored;
              } },
            { "the LANES element replaced", "cutoff", false,
              [] (LaneReadings& t) {
                  // The copy is altered before it enters state, so the swap itself is what the
                  // model has to notice. The first lane is cutoff, whose first y goes from 0.1 to
                  // 0.05.
                  auto replacement = t.state.getChildWithName (ids::LANES).createCopy();
                  replacement.getChild (0).getChild (0).setProperty (ids::y, 0.05, nullptr);
                  t.state.removeChild (t.state.getChildWithName (ids::LANES), nullptr);
                  t.state.appendChild (replacement, nullptr);
              } },
        };

        return cases;
    }

    // Every way the tree can change is seen: the lane that changed is read again, and a lane that did
    // not change keeps its reading (the work of a tick stays with what changed).
    TEST_F (LaneReadings, EveryChangeOfALaneIsSeenAndOnlyThatLaneIsReadAgain)
    {
        for (const auto& c : laneChanges())
        {
            SCOPED_TRACE (c.what);
            // Each case starts from an empty tree, but the model is the same one throughout, so
            // readings it kept during the previous case must not show up in the next.
            state = juce::ValueTree ("PARAMETERS");
            undo.clearUndoHistory();
            SetUp();

            const auto before = model.getLaneReading (c.changedLane);
            // Picks a lane that the case does not alter: reso for cutoff and buildA, cutoff for
            // the cases that alter reso.
            const juce::String other = c.changedLane == "reso" ? "cutoff" : "reso";
            const auto otherBefore = model.getLaneReading (other);
            expectFresh (model, c.changedLane);

            c.change (*this);

            // Expected even where the contents end up as they were, as after an undo. before is
            // still held here, so both objects exist while they are compared.
            EXPECT_NE (model.getLaneReading (c.changedLane), before);
            expectFresh (model, c.changedLane);
            expectFresh (model, other);

            if (c.othersStay)
            {
                EXPECT_EQ (model.getLaneReading (other), otherBefore) << "a lane that did not change is not read again";
            }
        }
    }

    TEST_F (LaneReadings, SnapshotsFromKeptReadingsMatchSnapshotsReadAfresh)
    {
        model.setLaneEnabled ("reso", false);
        model.getLaneReading ("cutoff"); // the model now keeps its readings
        // Made after the reading above, so the snapshot has to take in a lane that changed while
        // readings were being kept.
        model.setCurve ("buildA", points3 (0.6f, 0.1f, 0.6f), 0.5f);

        const auto kept = LaneSnapshot::build (model);
        // A second model on the same tree that has not been asked for any reading, so it serves as
        // the reference.
        LaneModel fresh (state, nullptr);
        const auto read = LaneSnapshot::build (fresh);

        ASSERT_EQ (kept->lanes.size(), read->lanes.size());
        // SetUp made three lanes and reso is off, which leaves cutoff and buildA.
        ASSERT_EQ (kept->lanes.size(), 2u) << "the lane that is off is left out";

        for (size_t i = 0; i < kept->lanes.size(); ++i)
        {
            EXPECT_EQ (kept->lanes[i].paramId, read->lanes[i].paramId);
            EXPECT_EQ (kept->lanes[i].points.size(), read->lanes[i].points.size());
            EXPECT_EQ (kept->lanes[i].routes.size(), read->lanes[i].routes.size());
            EXPECT_EQ (kept->lanes[i].motion != nullptr, read->lanes[i].motion != nullptr);

            // 0, 0.5 and 1 fall on the lanes' points; 0.3 and 0.77 fall between them, where curve
            // and mode matter as well.
            for (float x : { 0.0f, 0.3f, 0.5f, 0.77f, 1.0f })
            {
                float a = 0.0f, b = 0.0f;
                kept->lanes[i].evaluate ({ x, x * 2.0, 2.0, 120.0 }, a, nullptr);
                read->lanes[i].evaluate ({ x, x * 2.0, 2.0, 120.0 }, b, nullptr);
                EXPECT_EQ (a, b) << kept->lanes[i].paramId << " at " << x;
            }
        }
    }

    /** The prepared snapshot plays as one prepared from the tree read afresh now. */
    void expectFreshSnapshot (const LaneModel& model, const LaneSnapshot& actual)
    {
        // Goes through model.state, so the reference follows whatever tree the model points at
        // now, even after the tree was replaced.
        LaneModel fresh (*model.state, nullptr);
        auto expected = LaneSnapshot::build (fresh);
        expected->prepare();

        ASSERT_EQ (actual.lanes.size(), expected->lanes.size());
        EXPECT_EQ (actual.ownLanes, expected->ownLanes);
        EXPECT_EQ (actual.routedOnlyTargets, expected->routedOnlyTargets);

        for (float x : { 0.0f, 0.3f, 0.5f, 0.77f, 1.0f })
        {
            // evaluate works on the values already in the array, so both sides start from the same
            // zeros.
            float a[numParams] {}, b[numParams] {};
            juce::uint64 touchedA[LaneSnapshot::touchedWords], touchedB[LaneSnapshot::touchedWords];
            actual.evaluate ({ x, x * 2.0, 2.0, 120.0 }, a, touchedA);
            expected->evaluate ({ x, x * 2.0, 2.0, 120.0 }, b, touchedB);

            EXPECT_TRUE (std::equal (touchedA, touchedA + LaneSnapshot::touchedWords, touchedB)) << "at " << x;
            // Goes over every parameter, not just those with a lane or route, so a value written
            // to the wrong index shows too.
            for (int i = 0; i < numParams; ++i)
                EXPECT_EQ (a[i], b[i]) << paramIdTable[i] << " at " << x;
        }
    }

    // The processor's update and the window's preview ask for a snapshot one after the other: the
    // second gets the first's while nothing changed, and a fresh one after any change of a lane.
    TEST_F (LaneReadings, APreparedSnapshotServesAgainUntilALaneChanges)
    {
        for (const auto& c : laneChanges())
        {
            SCOPED_TRACE (c.what);
            state = juce::ValueTree ("PARAMETERS");
            undo.clearUndoHistory();
            SetUp();
            model.getLaneReading ("cutoff"); // the window reads the lanes, so the model keeps its readings

            const auto before = LaneSnapshot::buildPrepared (model);
            EXPECT_EQ (LaneSnapshot::buildPrepared (model), before);

            // Nothing inside a lane: the same snapshot still holds.
            state.getChildWithName (ids::LANES).setProperty ("note", "x", nullptr);
            EXPECT_EQ (LaneSnapshot::buildPrepared (model), before);

            c.change (*this);
            model.getLaneReading ("cutoff"); // and follows a tree that replaced the watched one

            const auto after = LaneSnapshot::buildPrepared (model);
            EXPECT_NE (after, before);
            expectFreshSnapshot (model, *after);
            // The rebuilt snapshot is kept in its turn: with nothing changed since, the next
            // request returns the same object.
            EXPECT_EQ (LaneSnapshot::buildPrepared (model), after);
        }
    }

    TEST_F (LaneReadings, ACopyOfTheModelKeepsItsOwnReadings)
    {
        const auto original = model.getLaneReading ("cutoff");
        juce::ValueTree other { "PARAMETERS" };
        // The copied tree has the same contents, so a reading shared between the two models would
        // go unnoticed by a comparison of values; the pointers are compared instead.
        other.appendChild (state.getChildWithName (ids::LANES).createCopy(), nullptr);

        auto copy = model;
        // Until this line the copy still points at the fixture's tree, so it has to come before
        // the copy's first reading.
        copy.state = &other;
        EXPECT_NE (copy.getLaneReading ("cutoff"), original);

        // Each follows its own tree.
        other.getChildWithName (ids::LANES).getChild (0).getChild (0).setProperty (ids::y, 0.6, nullptr);
        expectFresh (copy, "cutoff");
        EXPECT_EQ (model.getLaneReading ("cutoff"), original);
        // 0.6 was written to the copy's tree alone; the original keeps the 0.1 from SetUp.
        EXPECT_FLOAT_EQ (copy.getLaneReading ("cutoff")->runtime.points[0].y, 0.6f);
        EXPECT_FLOAT_EQ (model.getLaneReading ("cutoff")->runtime.points[0].y, 0.1f);
    }
} // namespace
} // namespace hoven
