/*
 * Tests the helpers that turn lane data into what an editor shows: rate texts, lane names and
 * colours, preset curves, value ranges and the modulation marks of a knob. The first tests run
 * plain functions over tables of cases. The later ones share LanesFixture, which edits a tree
 * through a model and reads the outcome back through the helpers. The mark tests combine a knob's
 * own lane with routes from BUILD lanes, and the last one compares a long-lived model with fresh
 * ones on the same tree.
 */
#include "ui/lanes/LaneHelpers.h"

#include "model/LaneMotion.h"
#include "ui/kit/Tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace hoven
{
namespace
{
    namespace ids = laneIds;

    const juce::Colour accent (0xffa98bff);

    // Builds a straight two-point curve over the whole lane; equal arguments give a constant, so
    // line (0.4f, 0.4f) reads 0.4 everywhere.
    LanePoints line (float from, float to)
    {
        return { { 0.0f, from, 0.0f, LanePoint::curveMode }, { 1.0f, to, 0.0f, LanePoint::curveMode } };
    }

    /** A LANES tree the way the editor would hold it, edited through the model. */
    struct LanesFixture : public ::testing::Test
    {
        // Declared before the model because members are built in this order and the model is
        // constructed from the tree.
        juce::ValueTree state { "PARAMETERS" };
        LaneModel model { state, nullptr };

        // Reads the lane's route list, appends to it and writes the whole list back, so earlier
        // routes stay and keep their order. Two routes to the same knob are not merged, which the
        // mark tests rely on.
        void route (const juce::String& buildId, const juce::String& to, float amount, float curve = 0.0f)
        {
            auto routes = model.getRoutes (buildId);
            LaneRoute r;
            r.to = to;
            r.amount = amount;
            r.curve = curve;
            routes.push_back (r);
            model.setRoutes (buildId, routes);
        }
    };

    //==============================================================================
    TEST (NoteDivisions, TwentyThreeValuesSlowestFirst)
    {
        struct Row
        {
            const char* name;
            double cyclesPerBeat;
        };

        // The figures follow from the note length in quarter-note beats: 1/1 is four beats, so
        // 0.25 cycles a beat. A dotted note lasts 1.5 times as long, 0.25 / 1.5 = 0.166667, and a
        // triplet runs 1.5 times as fast, 0.375. The ends, 0.0625 and 16, are 2^-4 and 2^4, the
        // limits of a synced rate.
        const Row expected[] {
            { "4/1", 0.0625 },   { "2/1.", 0.083333 }, { "2/1", 0.125 },  { "1/1.", 0.166667 }, { "2/1T", 0.1875 },
            { "1/1", 0.25 },     { "1/2.", 0.333333 }, { "1/1T", 0.375 }, { "1/2", 0.5 },       { "1/4.", 0.666667 },
            { "1/2T", 0.75 },    { "1/4", 1.0 },       { "1/8.", 1.333333 }, { "1/4T", 1.5 },   { "1/8", 2.0 },
            { "1/16.", 2.666667 }, { "1/8T", 3.0 },    { "1/16", 4.0 },   { "1/32.", 5.333333 }, { "1/16T", 6.0 },
            { "1/32", 8.0 },     { "1/32T", 12.0 },    { "1/64", 16.0 },
        };

        const auto& table = noteDivisions();
        ASSERT_EQ (table.size(), std::size (expected));

        for (size_t i = 0; i < table.size(); ++i)
        {
            EXPECT_EQ (table[i].name, expected[i].name) << "row " << i;
            EXPECT_NEAR (table[i].cyclesPerBeat, expected[i].cyclesPerBeat, 1.0e-6) << "row " << i;
        }

        EXPECT_EQ (&noteDivisions(), &table) << "the table is built once and shared";
    }

    TEST (RateLabel, SyncedAndFreeTexts)
    {
        // A synced point v sits at 2^(8v - 4) cycles per beat, so an offset of d octaves is d / 8 in v.
        const float quarter = 0.5f;

        struct Case
        {
            float value;
            bool synced;
            const char* text;
        };

        // Synced texts take the nearest division in octaves and put a tilde before it when it is
        // not close enough: 0.52 is 0.16 octaves above 1/4, while 1/8. is 0.415 above, so 1/4
        // wins. Free values read as 2^(10v - 4) Hz: 0.1 gives 0.125, 0.4 gives 1 and 0.75 gives
        // 11.31. The text has fewer decimals as the rate grows, and 7 clamps to the top, 64 Hz.
        const Case cases[] {
            { quarter, true, "1/4" },
            { quarter + 0.01f / 8.0f, true, "1/4" },  // within the 0.02-octave snap
            { quarter + 0.03f / 8.0f, true, "~1/4" }, // just outside it
            { 0.52f, true, "~1/4" },                  // between 1/4 and 1/8., nearer 1/4
            { 0.0f, true, "4/1" },
            { 1.0f, true, "1/64" },
            { -3.0f, true, "4/1" },                   // clamped into the range
            { 1.0f, false, "64.0 Hz" },
            { 0.1f, false, "0.125 Hz" },
            { (std::log2 (2.5f) + 4.0f) / 10.0f, false, "2.50 Hz" },
            { 0.4f, false, "1.00 Hz" },
            { 0.75f, false, "11.3 Hz" },
            { 7.0f, false, "64.0 Hz" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (rateLabel (c.value, c.synced), c.text) << "value " << c.value << (c.synced ? " synced" : " free");
    }

    TEST (RateLabel, NotANumberStillReadsAsARate)
    {
        const auto nan = std::numeric_limits<float>::quiet_NaN();
        // Ordered comparisons with NaN are false, so a plain clamp can let it through; the synced
        // label must still land on a table row, here the slowest.
        EXPECT_EQ (rateLabel (nan, true), "4/1");
        EXPECT_TRUE (rateLabel (nan, false).endsWith (" Hz"));
        EXPECT_FALSE (rateLabel (nan, false).containsIgnoreCase ("nan"));
    }

    TEST (LaneDisplayName, LastCharacterOfTheId)
    {
        EXPECT_EQ (laneDisplayName ("buildC"), "BUILD C");
        EXPECT_EQ (laneDisplayName ("buildA"), "BUILD A");
        EXPECT_EQ (laneDisplayName ("x"), "BUILD x");
        EXPECT_EQ (laneDisplayName (""), "BUILD ");
    }

    TEST (ShapePoints, PresetTable)
    {
        const float a = 0.2f, b = 0.8f;

        struct Case
        {
            int shape;
            LanePoints points;
        };

        // Shape 1 swaps the two levels, and shapes 5 and 6 reach the far level at 0.6 and come
        // back. A point's curve bends the segment that starts at it, so the last point's curve
        // stays 0. Numbers with no preset, such as 9 and -1, give the straight rise of shape 0.
        const Case cases[] {
            { 0, { { 0, a, 0, 0 }, { 1, b, 0, 0 } } },
            { 1, { { 0, b, 0, 0 }, { 1, a, 0, 0 } } },
            { 2, { { 0, a, -0.6f, 0 }, { 1, b, 0, 0 } } },
            { 3, { { 0, a, 0.6f, 0 }, { 1, b, 0, 0 } } },
            { 4, { { 0, a, -0.6f, 0 }, { 0.5f, 0.5f, 0.6f, 0 }, { 1, b, 0, 0 } } },
            { 5, { { 0, a, 0.4f, 0 }, { 0.6f, b, -0.4f, 0 }, { 1, a, 0, 0 } } },
            { 6, { { 0, b, 0.4f, 0 }, { 0.6f, a, -0.4f, 0 }, { 1, b, 0, 0 } } },
            { 7, { { 0, b, 0, 0 }, { 1, b, 0, 0 } } },
            { 9, { { 0, a, 0, 0 }, { 1, b, 0, 0 } } },
            { -1, { { 0, a, 0, 0 }, { 1, b, 0, 0 } } },
        };

        for (const auto& c : cases)
        {
            const auto actual = shapePoints (c.shape, a, b);
            ASSERT_EQ (actual.size(), c.points.size()) << "shape " << c.shape;

            for (size_t i = 0; i < actual.size(); ++i)
            {
                EXPECT_FLOAT_EQ (actual[i].x, c.points[i].x) << "shape " << c.shape << " point " << i;
                EXPECT_FLOAT_EQ (actual[i].y, c.points[i].y) << "shape " << c.shape << " point " << i;
                EXPECT_FLOAT_EQ (actual[i].curve, c.points[i].curve) << "shape " << c.shape << " point " << i;
                EXPECT_EQ (actual[i].mode, LanePoint::curveMode) << "shape " << c.shape << " point " << i;
            }
        }
    }

    TEST (FindKnobInfo, FirstEntryWithTheIdOrNull)
    {
        const std::vector<KnobInfo> catalogue { { "filterDrive", "Drive", "Sound", 1 },
                                                { "filterMorph", "Morph", "Sound", 2 },
                                                { "filterDrive", "Drive again", "FX", 3 } };

        ASSERT_NE (findKnobInfo (catalogue, "filterDrive"), nullptr);
        // The result points into the caller's catalogue, so it is compared by address: the id is
        // in there twice, and entry 0 must win over entry 2.
        EXPECT_EQ (findKnobInfo (catalogue, "filterDrive"), &catalogue[0]);
        EXPECT_EQ (findKnobInfo (catalogue, "filterMorph")->label, "Morph");
        EXPECT_EQ (findKnobInfo (catalogue, "filterdrive"), nullptr);
        EXPECT_EQ (findKnobInfo ({}, "filterDrive"), nullptr);
    }

    //==============================================================================
    TEST_F (LanesFixture, LaneColoursFollowTreeOrder)
    {
        EXPECT_EQ (laneColour (model, "filterDrive"), accent) << "no lanes at all";

        const char* const laneIdList[] { "filterDrive", "filterMorph", "filterTrack", "oscALevel", "oscBLevel", "subLevel", "noiseLevel" };

        for (const auto* id : laneIdList)
            model.setCurve (id, line (0.0f, 1.0f), 0.0f);

        EXPECT_EQ (laneColour (model, "filterDrive"), accent);

        // Place 0 has the accent, so place i takes entry i - 1 of laneColours. Place 6 then wraps
        // after five entries, (6 - 1) % 5 = 0, and does not come back to the accent.
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ (laneColour (model, laneIdList[i]), juce::Colour (laneColours[i - 1])) << laneIdList[i];

        EXPECT_EQ (laneColour (model, "noiseLevel"), laneColour (model, "filterMorph")) << "the seventh lane wraps to the second's colour";
        EXPECT_EQ (laneColour (model, "release"), accent) << "a lane that is not there";

        model.removeLane ("filterDrive");
        EXPECT_EQ (laneColour (model, "filterMorph"), accent) << "the colour follows the place, not the lane";
    }

    TEST_F (LanesFixture, RangeAndLiveValueOfAPlainLane)
    {
        // The pass length maps time onto the lane: 0.5 s of 2 s is 0.25, half-way along the first
        // segment, so the value is (0.3 + 0.9) / 2 = 0.6. The peak of 0.9 is an inner point, so a
        // range taken from the two ends would miss it.
        model.setCurve ("filterDrive", { { 0.0f, 0.3f, 0.0f, 0 }, { 0.5f, 0.9f, 0.0f, 0 }, { 1.0f, 0.6f, 0.0f, 0 } }, 0.0f);
        const auto lane = model.getLaneRuntime ("filterDrive");

        const auto range = laneRange (lane, 2.0, 120.0);
        EXPECT_FLOAT_EQ (range.min, 0.3f);
        EXPECT_FLOAT_EQ (range.max, 0.9f);

        EXPECT_NEAR (laneValueAt (lane, 0.5, 2.0, 120.0), 0.6f, 1.0e-5f);
        EXPECT_NEAR (laneValueAt (lane, 5.0, 2.0, 120.0), 0.6f, 1.0e-5f) << "past the end the curve holds";
        EXPECT_NEAR (laneValueAt (lane, -1.0, 2.0, 120.0), 0.3f, 1.0e-5f);
        EXPECT_TRUE (std::isfinite (laneValueAt (lane, 0.0, 0.0, 120.0))) << "a zero length still gives a value";
    }

    TEST_F (LanesFixture, MotionWidensTheRangeAndKeepsMovingPastTheEnd)
    {
        model.setCurve ("filterDrive", line (0.5f, 0.5f), 0.0f);
        MotionSettings motion;
        motion.shape = motion::square;
        motion.polarity = motion::around;
        // Depth is the whole swing, not the reach to one side: 0.4 around a curve at 0.5 gives 0.3
        // to 0.7.
        motion.depth = line (0.4f, 0.4f);
        model.setMotion ("filterDrive", motion);
        model.setMotionEnabled ("filterDrive", true);

        const auto lane = model.getLaneRuntime ("filterDrive");
        ASSERT_NE (lane.motion, nullptr);

        const auto range = laneRange (lane, 2.0, 120.0);
        EXPECT_NEAR (range.min, 0.3f, 0.02f);
        EXPECT_NEAR (range.max, 0.7f, 0.02f);

        // The default synced rate runs at 4 cycles a beat: 8 Hz at 120 BPM, so 1/16 s apart is half a cycle.
        const auto later = laneValueAt (lane, 2.5 + 1.0 / 32.0, 2.0, 120.0);
        // At 8 Hz, 2.5 s is exactly 20 cycles, so the two times fall at 0.25 and 0.75 of a cycle,
        // away from a square's jumps. Both lie past the 2 s lane end, where a curve without motion
        // would read the same value twice.
        const auto halfCycleOn = laneValueAt (lane, 2.5 + 3.0 / 32.0, 2.0, 120.0);
        EXPECT_GT (std::abs (later - halfCycleOn), 0.2f) << later << " vs " << halfCycleOn;
    }

    //==============================================================================
    TEST_F (LanesFixture, NoLaneAndNoRouteGivesNoMarks)
    {
        model.setCurve ("filterMorph", line (0.0f, 1.0f), 0.0f);
        EXPECT_TRUE (knobModulationMarks (model, "filterDrive", 0.5f, -1.0, 2.0, 120.0).empty());
    }

    // The marks have a fixed order: the knob's own lane first, then one for each route that
    // targets the knob, in route order. The route to filterMorph gives no mark here, which leaves
    // three.
    TEST_F (LanesFixture, OwnLaneThenBuildRoutes)
    {
        model.setCurve ("filterDrive", line (0.2f, 0.6f), 0.0f);
        ASSERT_EQ (model.addBuildLane(), "buildA"); // ramp 0 -> 1
        route ("buildA", "filterDrive", -1.0f);
        route ("buildA", "filterMorph", 0.5f);
        route ("buildA", "filterDrive", 0.5f, 0.8f);

        const auto idle = knobModulationMarks (model, "filterDrive", 0.9f, -1.0, 2.0, 120.0);
        ASSERT_EQ (idle.size(), 3u);

        EXPECT_EQ (idle[0].colour, laneColour (model, "filterDrive"));
        EXPECT_FLOAT_EQ (idle[0].lo, 0.2f);
        EXPECT_FLOAT_EQ (idle[0].hi, 0.6f);
        EXPECT_FLOAT_EQ (idle[0].live, -1.0f);

        // Amount -1 over a BUILD lane spanning 0..1 reaches a whole range below the own lane.
        EXPECT_EQ (idle[1].colour, laneColour (model, "buildA"));
        EXPECT_NE (idle[1].colour, idle[0].colour);
        // The low end is 0.2 - 1, clamped to 0, and the high end is 0.6 with the BUILD lane at 0,
        // so the ends pair the extremes of the two lanes.
        EXPECT_FLOAT_EQ (idle[1].lo, 0.0f);
        EXPECT_FLOAT_EQ (idle[1].hi, 0.6f);
        EXPECT_FLOAT_EQ (idle[1].live, -1.0f);

        EXPECT_FLOAT_EQ (idle[2].lo, 0.2f);
        EXPECT_FLOAT_EQ (idle[2].hi, 1.0f) << "0.6 + 0.5 clamps to 1";

        // Half-way through: the own lane reads 0.4, the BUILD lane 0.5.
        const auto playing = knobModulationMarks (model, "filterDrive", 0.9f, 1.0, 2.0, 120.0);
        ASSERT_EQ (playing.size(), 3u);
        EXPECT_NEAR (playing[0].live, 0.4f, 1.0e-5f);
        EXPECT_NEAR (playing[1].live, 0.0f, 1.0e-5f) << "0.4 - 0.5, clamped";
        // 0.917 times the amount 0.5 is added to the own lane's 0.4, giving about 0.858. The first
        // route's -0.5 is not in that sum: a route's mark shows that route's effect on the base
        // value alone.
        EXPECT_NEAR (playing[2].live, 0.8584f, 1.0e-3f) << "the route's curve bends the BUILD value 0.5 up to 0.917 before the amount";
    }

    // In both halves a route starts from the knob value 0.7 in place of the own lane, and the own
    // mark is gone.
    TEST_F (LanesFixture, RoutesStartFromTheKnobWhenItsLaneIsOffOrTooShort)
    {
        model.setCurve ("filterDrive", line (0.2f, 0.6f), 0.0f);
        model.setLaneEnabled ("filterDrive", false);
        model.addBuildLane();
        route ("buildA", "filterDrive", -1.0f);

        const auto offLane = knobModulationMarks (model, "filterDrive", 0.7f, 0.5, 2.0, 120.0);
        ASSERT_EQ (offLane.size(), 1u);
        EXPECT_FLOAT_EQ (offLane[0].lo, 0.0f);
        EXPECT_FLOAT_EQ (offLane[0].hi, 0.7f);
        // 0.5 s of 2 s puts the BUILD ramp at 0.25, which amount -1 takes off the knob value.
        EXPECT_NEAR (offLane[0].live, 0.7f - 0.25f, 1.0e-5f);

        // One point left: the lane exists and is on, but cannot drive the knob.
        model.setLaneEnabled ("filterDrive", true);
        auto lane = model.findLane ("filterDrive");
        lane.removeChild (lane.getChildWithName (ids::PT), nullptr);
        ASSERT_EQ (model.getLaneRuntime ("filterDrive").points.size(), 1u);

        const auto shortLane = knobModulationMarks (model, "filterDrive", 0.7f, -1.0, 2.0, 120.0);
        ASSERT_EQ (shortLane.size(), 1u);
        EXPECT_FLOAT_EQ (shortLane[0].hi, 0.7f);
    }

    TEST_F (LanesFixture, BuildLaneThatIsOffSendsNothingAndUnknownLengthCountsAsTwoSeconds)
    {
        model.addBuildLane();
        route ("buildA", "filterDrive", 1.0f);
        model.setLaneEnabled ("buildA", false);
        EXPECT_TRUE (knobModulationMarks (model, "filterDrive", 0.1f, -1.0, 2.0, 120.0).empty());

        model.setLaneEnabled ("buildA", true);

        // A position cannot be scaled by any of these lengths, so 2 s stands in: 1 s in, the ramp
        // is at 0.5 and the mark at 0.6. NaN needs its own case because length <= 0 is false for
        // it.
        for (const auto length : { 0.0, -3.0, std::numeric_limits<double>::quiet_NaN() })
        {
            const auto marks = knobModulationMarks (model, "filterDrive", 0.1f, 1.0, length, 120.0);
            ASSERT_EQ (marks.size(), 1u) << length;
            EXPECT_NEAR (marks[0].live, 0.1f + 0.5f, 1.0e-5f) << "1 s into a 2 s ramp, length " << length;
        }
    }

    TEST_F (LanesFixture, ABuildLaneKnobHasNoOwnMark)
    {
        model.addBuildLane();
        EXPECT_TRUE (knobModulationMarks (model, "buildA", 0.5f, -1.0, 2.0, 120.0).empty());
    }

    // A model that keeps motion tables between calls must drop the stale ones after an edit. So
    // each edit is followed by a comparison with a model that has none to reuse.
    TEST_F (LanesFixture, MarksFromKeptMotionTablesMatchFreshOnesAcrossMotionEdits)
    {
        model.setCurve ("filterDrive", line (0.3f, 0.7f), 0.0f);
        MotionSettings wobble;
        wobble.depth = line (0.5f, 0.5f);
        model.setMotion ("filterDrive", wobble);

        model.addBuildLane();
        model.setMotion ("buildA", wobble);
        route ("buildA", "filterDrive", 0.4f);

        // The editor's model keeps its tables from tick to tick; a model made for one call starts empty.
        const auto kept = [this] { return knobModulationMarks (model, "filterDrive", 0.5f, 0.7, 2.0, 120.0); };
        const auto fresh = [this]
        {
            const LaneModel once { state, nullptr };
            return knobModulationMarks (once, "filterDrive", 0.5f, 0.7, 2.0, 120.0);
        };

        // Uses exact equality, since both sides work from the same tree and a tolerance could hide
        // a table that is only slightly stale.
        const auto differ = [] (const std::vector<trovan::ModMark>& a, const std::vector<trovan::ModMark>& b)
        {
            if (a.size() != b.size())
                return true;

            for (size_t i = 0; i < a.size(); ++i)
                if (a[i].lo != b[i].lo || a[i].hi != b[i].hi || a[i].live != b[i].live || a[i].colour != b[i].colour)
                    return true;

            return false;
        };

        const auto editMotion = [this] (const juce::String& id, auto change)
        {
            auto settings = model.getMotionSettings (id);
            change (settings);
            model.setMotionProperties (id, settings);
        };

        struct Edit
        {
            const char* what;
            std::function<void()> apply;
        };

        // The edits build on each other, so their order matters: switching the motion on again
        // shows a change because the edit before switched it off. They cover the model's setters
        // as well as a property written straight into the tree, and both lanes that feed the
        // marks.
        const Edit edits[] {
            { "the knob's shape", [&] { editMotion ("filterDrive", [] (MotionSettings& m) { m.shape = motion::square; }); } },
            { "a RATE point, written into the tree the way undo writes it",
              [this] { model.findLane ("filterDrive").getChildWithName (ids::MOTION).getChildWithName (ids::RATE).getChild (0).setProperty (ids::y, 0.35f, nullptr); } },
            { "the BUILD lane's shape", [&] { editMotion ("buildA", [] (MotionSettings& m) { m.shape = motion::driftChaos; }); } },
            { "the knob's motion off", [this] { model.setMotionEnabled ("filterDrive", false); } },
            { "and on again", [this] { model.setMotionEnabled ("filterDrive", true); } },
        };

        auto previous = kept();
        ASSERT_EQ (previous.size(), 2u);

        for (const auto& edit : edits)
        {
            SCOPED_TRACE (edit.what);
            edit.apply();

            const auto now = kept();
            EXPECT_FALSE (differ (now, fresh()));
            EXPECT_TRUE (differ (now, previous)) << "the edit must move the marks, or this case shows nothing";
            previous = now;
        }
    }
} // namespace
} // namespace hoven
