/*
 * Checks how JSON text becomes lanes in a LaneModel, and how much malformed input is tolerated on
 * the way. importJsonLane accepts either a bare array of points or an object with pts, motion and
 * routes; the tests then read the result back through the model or straight from its value tree.
 * Values that can be used are clamped, unusable ones get defaults, and input with fewer than two
 * usable points leaves the model untouched. motionFromJson is also called on its own, without a
 * model.
 */
#include "model/LaneJsonImport.h"
#include "model/LaneModel.h"

#include <gtest/gtest.h>

namespace hoven
{
namespace
{
    namespace ids = laneIds;

    juce::var json (const char* text)
    {
        return juce::JSON::parse (juce::String (text));
    }

    struct ImportJsonTest : public ::testing::Test
    {
        // The model works on this tree and this undo manager, so both are declared before it:
        // members are built in order and destroyed in reverse.
        juce::ValueTree state { "PARAMETERS" };
        juce::UndoManager undo;
        LaneModel model { state, &undo };

        LanePoints pointsOf (const juce::String& id) const { return readPoints (model.findLane (id)); }
    };

    TEST_F (ImportJsonTest, PointsArrayMakesALaneWithoutMotion)
    {
        model.importJsonLane ("cutoff", json ("[[0, 0], [1, 1]]"));
        const auto points = pointsOf ("cutoff");
        ASSERT_EQ (points.size(), 2u);
        EXPECT_EQ (points[1].y, 1.0f);
        EXPECT_EQ (points[0].mode, 0);
        EXPECT_TRUE (model.isLaneEnabled ("cutoff"));
        // A bare array has no place for a motion, so none may appear, not even a disabled one.
        EXPECT_FALSE (model.findLane ("cutoff").getChildWithName (ids::MOTION).isValid());
    }

    TEST_F (ImportJsonTest, PointsAreCleanedWhenWritten)
    {
        model.importJsonLane ("cutoff", json ("[[0.2, 0.5, 0.4, 2], [0.8, 0.9]]"));
        auto points = pointsOf ("cutoff");
        ASSERT_EQ (points.size(), 2u);
        // The ends are pulled to 0 and 1 so that the curve covers the whole lane; only x moves,
        // while value, curve and mode stay.
        EXPECT_EQ (points[0].x, 0.0f);
        EXPECT_EQ (points[0].y, 0.5f);
        EXPECT_EQ (points[0].curve, 0.4f);
        EXPECT_EQ (points[0].mode, 2);
        EXPECT_EQ (points[1].x, 1.0f);

        // The entry [0.5] has no value and 7 is no array, so both are dropped. In the last entry
        // curve 5 becomes 1, mode 99 becomes 2 and the fifth number is ignored.
        model.importJsonLane ("reso", json ("[[0, 0], [0.5], 7, [1, 1, 5, 99, 3]]"));
        points = pointsOf ("reso");
        ASSERT_EQ (points.size(), 2u);
        EXPECT_EQ (points[1].curve, 1.0f);
        EXPECT_EQ (points[1].mode, 2);

        // 1e300 fits neither a float nor an int, and casting it unchecked is undefined in C++, so
        // the limits matter before the cast. The text "nan" counts as 0.
        model.importJsonLane ("pitch", json (R"([[0, "nan"], [1, 1e300, -1e300, 1e300]])"));
        points = pointsOf ("pitch");
        ASSERT_EQ (points.size(), 2u);
        EXPECT_EQ (points[0].y, 0.0f);
        EXPECT_EQ (points[1].y, 1.0f);
        EXPECT_EQ (points[1].curve, -1.0f);
        EXPECT_EQ (points[1].mode, 2);
    }

    TEST_F (ImportJsonTest, TooFewPointsImportNothing)
    {
        for (auto text : { "[[0.5, 0.5]]", "[[0], [1], []]", R"({"motion": {}})", R"({"pts": [[0.5, 0.5]]})", "3", R"("text")" })
        {
            model.importJsonLane ("cutoff", json (text));
            EXPECT_FALSE (model.hasLane ("cutoff")) << text;
        }

        // A refused import must not even leave an empty LANES container behind.
        EXPECT_FALSE (state.getChildWithName (ids::LANES).isValid());
    }

    TEST_F (ImportJsonTest, EmptyMotionObjectGivesTheDefaultMotion)
    {
        model.importJsonLane ("cutoff", json (R"({"pts": [[0, 0], [1, 1]], "motion": {}})"));
        ASSERT_TRUE (model.isMotionEnabled ("cutoff"));

        // The defaults are written out as properties, so they are read from the tree itself here
        // and not through getMotionSettings, which could supply them for missing ones.
        const auto motionTree = model.findLane ("cutoff").getChildWithName (ids::MOTION);
        EXPECT_EQ (motionTree[ids::shape].toString(), "sine");
        EXPECT_EQ (motionTree[ids::pol].toString(), "around");
        EXPECT_TRUE ((bool) motionTree[ids::sync]);
        EXPECT_EQ ((double) motionTree[ids::stereo], 0.0);
        EXPECT_EQ ((double) motionTree[ids::duty], 0.5);
        EXPECT_EQ ((juce::int64) motionTree[ids::seed], 1);

        const auto m = model.getMotionSettings ("cutoff");
        EXPECT_EQ (m.rate[0].y, 0.75f);
        EXPECT_EQ (m.depth[0].y, 0.25f);
        EXPECT_EQ (m.draw.size(), 4u);
    }

    TEST_F (ImportJsonTest, MotionValuesAreClampedAndShortCurvesKeepTheirDefault)
    {
        // The single rate point is too short for a curve, so the default starting at 0.75 stays,
        // while the two depth points are taken. Shape names are case sensitive: "Triangle" is
        // unknown and becomes shape 0.
        model.importJsonLane ("cutoff", json (R"({"pts": [[0, 0], [1, 1]],
            "motion": {"on": false, "stereo": 0.9, "duty": 0, "rate": [[0, 0.1]], "depth": [[0, 0.5], [1, 0.6]],
                       "shape": "Triangle", "pol": "below", "seed": 4294967298}})"));

        EXPECT_FALSE (model.isMotionEnabled ("cutoff"));
        const auto m = model.getMotionSettings ("cutoff");
        EXPECT_EQ (m.stereo, 0.5f);
        EXPECT_EQ (m.duty, 0.02f);
        EXPECT_EQ (m.shape, 0);
        EXPECT_EQ (m.polarity, 1);
        // 4294967298 is 2^32 + 2, and keeping the low 32 bits leaves 2.
        EXPECT_EQ (m.seed, 2u);
        EXPECT_EQ (m.rate[0].y, 0.75f);
        EXPECT_EQ (m.depth[1].y, 0.6f);
    }

    TEST (LaneJsonImport, MotionFromJsonMapsUnusableNumbersToDefaults)
    {
        const auto m = motionFromJson (json (R"({"stereo": "nan", "duty": "inf", "seed": 1e40, "sync": false, "shape": "driftStep"})"));
        EXPECT_EQ (m.stereo, 0.0f);
        EXPECT_EQ (m.duty, 0.5f);
        EXPECT_FALSE (m.sync);
        EXPECT_EQ (m.shape, 8);
        EXPECT_EQ (motionFromJson (json (R"({"seed": "nan"})")).seed, 1u);
        // A value that is no object has no properties to read, so the result is the plain
        // defaults.
        EXPECT_EQ (motionFromJson (json ("[1, 2]")).shape, 0);
    }

    TEST_F (ImportJsonTest, RoutesOnlyOnBuildLanes)
    {
        model.importJsonLane ("buildA", json (R"({"pts": [[0, 0], [1, 1]], "routes": [{"to": "cutoff"}, {"to": "reso", "amt": 3, "curve": -0.5, "flip": true}, 5]})"));
        const auto routes = model.getRoutes ("buildA");
        ASSERT_EQ (routes.size(), 3u);
        EXPECT_EQ (routes[0].to, "cutoff");
        EXPECT_EQ (routes[0].amount, 0.5f);
        EXPECT_EQ (routes[0].curve, 0.0f);
        EXPECT_FALSE (routes[0].flip);
        EXPECT_EQ (routes[1].amount, 1.0f);
        EXPECT_EQ (routes[1].curve, -0.5f);
        EXPECT_TRUE (routes[1].flip);
        // The bare 5 is kept as a route without a target, so later entries would keep their
        // positions.
        EXPECT_EQ (routes[2].to, "");
        EXPECT_EQ (routes[2].amount, 0.5f);

        juce::String ten = R"({"pts": [[0, 0], [1, 1]], "routes": [)";
        // The separator goes before every entry but the first, because JSON allows no trailing
        // comma.
        for (int i = 0; i < 10; ++i)
            ten << (i > 0 ? ", " : "") << R"({"to": "t)" << i << R"("})";
        ten << "]}";

        model.importJsonLane ("buildB", juce::JSON::parse (ten));
        EXPECT_EQ (model.getRoutes ("buildB").size(), 8u);

        // The same text on an ordinary lane still makes the lane; only its routes are left out.
        model.importJsonLane ("cutoff", juce::JSON::parse (ten));
        EXPECT_TRUE (model.hasLane ("cutoff"));
        EXPECT_TRUE (model.getRoutes ("cutoff").empty());
    }
} // namespace
} // namespace hoven
