/*
 * Checks the functions that turn lane trees into plain structs and back: points, motion settings
 * and routes. The readers are given missing, out-of-range, non-finite and textual values and have
 * to answer with clamped or default ones. The writers are checked for property names and order,
 * clamping and what they leave in the undo history. Many trees pass through XML first, since a
 * tree loaded that way holds its properties as text, and a final test takes a whole lane through
 * writing, XML and reading.
 */
#include "model/LaneTree.h"

#include <gtest/gtest.h>

namespace hoven
{
namespace
{
    namespace ids = laneIds;

    // x and y take any var, so tests can pass text or huge numbers. c and m are written only when
    // given, which leaves a point without those properties for the readers to handle.
    juce::ValueTree pt (const juce::var& x, const juce::var& y, const juce::var& c = {}, const juce::var& m = {})
    {
        juce::ValueTree p (ids::PT);
        p.setProperty (ids::x, x, nullptr);
        p.setProperty (ids::y, y, nullptr);

        if (! c.isVoid())
            p.setProperty (ids::c, c, nullptr);

        if (! m.isVoid())
            p.setProperty (ids::m, m, nullptr);

        return p;
    }

    // A ValueTree has one parent at a time, so the points passed in must not already belong to
    // another tree.
    juce::ValueTree withPoints (const juce::Identifier& type, std::initializer_list<juce::ValueTree> points)
    {
        juce::ValueTree tree (type);

        for (auto p : points)
            tree.appendChild (p, nullptr);

        return tree;
    }

    /** A tree as read back from a file: every property is text. */
    juce::ValueTree viaXml (const juce::ValueTree& tree)
    {
        return juce::ValueTree::fromXml (tree.toXmlString());
    }

    // Keeps the stored order, so a comparison checks the order of writing as well as the names.
    juce::StringArray propertyNames (const juce::ValueTree& tree)
    {
        juce::StringArray names;

        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.add (tree.getPropertyName (i).toString());

        return names;
    }

    TEST (LaneTree, BuildLaneIds)
    {
        for (auto id : { "buildA", "buildB", "buildC", "buildD" })
            EXPECT_TRUE (isBuildLaneId (id)) << id;

        // Near misses: a letter past D, wrong case, a letter too many or none, and the empty
        // string.
        for (auto id : { "buildE", "builda", "buildAB", "BuildA", "build", "", "cutoff" })
            EXPECT_FALSE (isBuildLaneId (id)) << id;
    }

    TEST (LaneTree, ShapeAndPolarityNames)
    {
        EXPECT_EQ (motion::shapeNames().size(), motion::numShapes);
        EXPECT_EQ (motion::shapeFromName ("gate"), 5);
        EXPECT_EQ (motion::shapeFromName ("driftChaos"), 9);
        // Names are matched with their case, and an unknown one gives shape 0, so "Gate" gives 0
        // where "gate" gives 5.
        EXPECT_EQ (motion::shapeFromName ("Gate"), 0);
        EXPECT_EQ (motion::shapeFromName (""), 0);
        EXPECT_EQ (motion::polarityNames(), juce::StringArray ({ "around", "below", "above" }));
    }

    // These values matter beyond the struct itself, because readMotion falls back on them when a
    // property or curve is absent or unusable.
    TEST (LaneTree, MotionDefaults)
    {
        const MotionSettings m;
        EXPECT_EQ (m.shape, 0);
        EXPECT_EQ (m.polarity, 0);
        EXPECT_TRUE (m.sync);
        EXPECT_EQ (m.stereo, 0.0f);
        EXPECT_EQ (m.duty, 0.5f);
        EXPECT_EQ (m.seed, 1u);
        ASSERT_EQ (m.rate.size(), 2u);
        EXPECT_EQ (m.rate[0].y, 0.75f);
        EXPECT_EQ (m.depth[1].y, 0.25f);
        ASSERT_EQ (m.draw.size(), 4u);
        EXPECT_EQ (m.draw[1].x, 0.25f);
        EXPECT_EQ (m.draw[2].y, 0.0f);
    }

    TEST (LaneTree, NormalisePointsCleansSortsAndPins)
    {
        // Sorted by x the order is 0.2, 0.5, 0.9; then the first x is pinned to 0 and the last to
        // 1, each point keeping its y. In the middle point, NaN and infinity become 0 and mode 9
        // is limited to 2.
        LanePoints points { { 0.9f, 0.8f, 0.0f, 0 }, { 0.2f, 0.3f, 0.0f, 0 }, { 0.5f, std::nanf (""), INFINITY, 9 } };
        normalisePoints (points);

        ASSERT_EQ (points.size(), 3u);
        EXPECT_EQ (points[0].x, 0.0f);
        EXPECT_EQ (points[0].y, 0.3f);
        EXPECT_EQ (points[1].x, 0.5f);
        EXPECT_EQ (points[1].y, 0.0f);
        EXPECT_EQ (points[1].curve, 0.0f);
        EXPECT_EQ (points[1].mode, 2);
        EXPECT_EQ (points[2].x, 1.0f);

        // A lone point is not pinned to either end: x stays 0.4, while y is still clamped from 1.5
        // to 1.
        LanePoints single { { 0.4f, 1.5f, 0.0f, 0 } };
        normalisePoints (single);
        EXPECT_EQ (single[0].x, 0.4f);
        EXPECT_EQ (single[0].y, 1.0f);
    }

    TEST (LaneTree, ReadPointsClampsAndKeepsEqualXOrder)
    {
        auto lane = withPoints (ids::LANE,
                                { pt (0.9, 0.8), pt (0.5, 0.1), pt (0.2, 0.3), pt (0.5, 0.9),
                                  pt (1.5, -2.0, 3.0, 7) });
        // A child of another type must be skipped, so the count below stays at 5.
        lane.appendChild (juce::ValueTree ("OTHER"), nullptr);

        const auto points = readPoints (viaXml (lane));
        ASSERT_EQ (points.size(), 5u);
        EXPECT_EQ (points[0].x, 0.0f);
        EXPECT_EQ (points[0].y, 0.3f);
        EXPECT_EQ (points[1].y, 0.1f); // equal x: stored order wins
        EXPECT_EQ (points[2].y, 0.9f);
        // The point stored with x 1.5 comes last and ends at 1, and its y of -2, curve of 3 and
        // mode of 7 are limited to 0, 1 and 2.
        EXPECT_EQ (points[4].x, 1.0f);
        EXPECT_EQ (points[4].y, 0.0f);
        EXPECT_EQ (points[4].curve, 1.0f);
        EXPECT_EQ (points[4].mode, 2);
    }

    // One stored y and mode with the values they must be read as. Both are vars, so a case can
    // hold a number or text.
    struct PointCase
    {
        const char* name;
        juce::var y, m;
        float expectedY;
        int expectedMode;
    };

    class ReadPointValueTest : public ::testing::TestWithParam<PointCase>
    {
    };

    TEST_P (ReadPointValueTest, MapsUnusableNumbers)
    {
        const auto& c = GetParam();
        // A single point keeps its x, so 0.4 can be checked unchanged. The trip through XML turns
        // the numbers into text, which the reader has to parse.
        const auto lane = viaXml (withPoints (ids::LANE, { pt (0.4, c.y, 0.0, c.m) }));
        const auto points = readPoints (lane);
        ASSERT_EQ (points.size(), 1u);
        EXPECT_EQ (points[0].x, 0.4f);
        EXPECT_EQ (points[0].y, c.expectedY);
        EXPECT_EQ (points[0].mode, c.expectedMode);
    }

    // Finite numbers out of range go to the nearest limit, so 1.0e300 gives y 1 and mode 2,
    // whereas "inf" counts as unusable and gives 0 for both.
    INSTANTIATE_TEST_SUITE_P (LaneTree,
                              ReadPointValueTest,
                              ::testing::Values (PointCase { "plain", 0.5, 1, 0.5f, 1 },
                                                 PointCase { "negativeMode", 0.5, -1, 0.5f, 0 },
                                                 PointCase { "nanText", "nan", "nan", 0.0f, 0 },
                                                 PointCase { "infText", "inf", "inf", 0.0f, 0 },
                                                 PointCase { "hugeNumbers", 1.0e300, 1.0e300, 1.0f, 2 },
                                                 PointCase { "notANumber", "abc", "abc", 0.0f, 0 }),
                              [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

    TEST (LaneTree, ReadPointsOfAnInvalidTreeIsEmpty)
    {
        // An invalid tree is what a lookup of an absent child returns, so the readers must answer
        // with empty lists or defaults.
        EXPECT_TRUE (readPoints ({}).empty());
        EXPECT_TRUE (readRoutes ({}).empty());
        EXPECT_EQ (readRoute ({}).amount, 0.0f);
        EXPECT_EQ (readMotion ({}).duty, 0.5f);
    }

    TEST (LaneTree, ReadMotionClampsAndDefaults)
    {
        juce::ValueTree m (ids::MOTION);
        // With a capital letter neither this name nor "Below" is recognised, so both settings read
        // as 0.
        m.setProperty (ids::shape, "Triangle", nullptr);
        m.setProperty (ids::pol, "Below", nullptr);
        m.setProperty (ids::stereo, 0.8, nullptr);
        m.setProperty (ids::duty, 0.0, nullptr);
        // This is 2 to the power 32 plus 1; the low 32 bits are kept, which gives seed 1.
        m.setProperty (ids::seed, (juce::int64) 4294967297LL, nullptr);
        m.appendChild (withPoints (ids::RATE, { pt (0.0, 0.1) }), nullptr);

        // The same expectations must hold for typed values and for their text form.
        for (auto tree : { m, viaXml (m) })
        {
            const auto s = readMotion (tree);
            EXPECT_EQ (s.shape, 0);
            EXPECT_EQ (s.polarity, 0);
            EXPECT_TRUE (s.sync);
            EXPECT_EQ (s.stereo, 0.5f);
            EXPECT_EQ (s.duty, 0.02f);
            EXPECT_EQ (s.seed, 1u);
            EXPECT_EQ (s.rate[0].y, 0.75f); // one point keeps the default
            EXPECT_EQ (s.draw.size(), 4u);
        }

        m.setProperty (ids::shape, "driftStep", nullptr);
        m.setProperty (ids::pol, "above", nullptr);
        m.setProperty (ids::sync, false, nullptr);
        // With a second point the RATE curve is long enough to be used, so its 0.3 replaces the
        // default.
        m.getChildWithName (ids::RATE).appendChild (pt (1.0, 0.3), nullptr);
        const auto s = readMotion (viaXml (m));
        EXPECT_EQ (s.shape, 8);
        EXPECT_EQ (s.polarity, 2);
        EXPECT_FALSE (s.sync);
        EXPECT_EQ (s.rate[1].y, 0.3f);
    }

    TEST (LaneTree, ReadMotionMapsNonFiniteAndHugeNumbersToDefaults)
    {
        juce::ValueTree m (ids::MOTION);
        m.setProperty (ids::stereo, "nan", nullptr);
        m.setProperty (ids::duty, "inf", nullptr);
        m.setProperty (ids::seed, "nan", nullptr);

        auto s = readMotion (m);
        EXPECT_EQ (s.stereo, 0.0f);
        // Infinity gives the default of 0.5, not the upper limit that a large finite duty would be
        // clamped to.
        EXPECT_EQ (s.duty, 0.5f);
        EXPECT_EQ (s.seed, 1u);

        m.setProperty (ids::seed, 1.0e30, nullptr);
        s = readMotion (m);
        // 1.0e30 does not fit a 64-bit integer, so it is limited to 9.2e18 before the conversion,
        // and the low 32 bits of that become the seed.
        EXPECT_EQ (s.seed, (juce::uint32) (juce::uint64) (juce::int64) 9.2e18);

        // A real NaN stored as a number, where the case above used text.
        m.setProperty (ids::seed, std::numeric_limits<double>::quiet_NaN(), nullptr);
        EXPECT_EQ (readMotion (m).seed, 1u);
    }

    TEST (LaneTree, ReadRouteDefaultsClampsAndNonFinite)
    {
        juce::ValueTree r (ids::ROUTE);
        r.setProperty (ids::to, "cutoff", nullptr);
        EXPECT_EQ (readRoute (r).to, "cutoff");
        EXPECT_EQ (readRoute (r).amount, 0.0f);
        EXPECT_FALSE (readRoute (r).flip);
        // The target index is not part of the tree, so a route that was just read has it
        // unresolved.
        EXPECT_EQ (readRoute (r).targetIndex, -1);

        r.setProperty (ids::amt, 2.0, nullptr);
        r.setProperty (ids::c, -5.0, nullptr);
        r.setProperty (ids::flip, true, nullptr);
        const auto route = readRoute (viaXml (r));
        EXPECT_EQ (route.amount, 1.0f);
        EXPECT_EQ (route.curve, -1.0f);
        EXPECT_TRUE (route.flip);

        r.setProperty (ids::amt, "nan", nullptr);
        EXPECT_EQ (readRoute (r).amount, 0.0f);
    }

    TEST (LaneTree, WritePointManagesTheModeProperty)
    {
        juce::ValueTree p (ids::PT);
        writePoint (p, { 0.25f, 0.5f, 0.1f, 0 }, nullptr);
        EXPECT_EQ (propertyNames (p), juce::StringArray ({ "x", "y", "c" }));
        EXPECT_EQ ((double) p[ids::c], (double) 0.1f); // the float widened exactly

        writePoint (p, { 0.25f, 0.5f, 0.1f, 2 }, nullptr);
        EXPECT_EQ (propertyNames (p), juce::StringArray ({ "x", "y", "c", "m" }));

        // Mode 0 is stored as the absence of m, so going back to it has to remove the property
        // that mode 2 left behind.
        writePoint (p, { 0.25f, 0.5f, 0.1f, 0 }, nullptr);
        EXPECT_FALSE (p.hasProperty (ids::m));
    }

    TEST (LaneTree, WritersRecordThroughTheUndoManagerOnlyRealChanges)
    {
        juce::UndoManager undo;
        juce::ValueTree p (ids::PT);
        // Written without the undo manager, so the history is still empty when the identical write
        // below is tested.
        writePoint (p, { 0.25f, 0.5f, 0.0f, 1 }, nullptr);

        undo.beginNewTransaction();
        writePoint (p, { 0.25f, 0.5f, 0.0f, 1 }, &undo);
        EXPECT_FALSE (undo.canUndo());

        // Changes y and, because the mode is 0, removes m. Both fall in one transaction, so a
        // single undo restores them together.
        writePoint (p, { 0.25f, 0.75f, 0.0f, 0 }, &undo);
        EXPECT_TRUE (undo.undo());
        EXPECT_EQ ((float) p[ids::y], 0.5f);
        EXPECT_EQ ((int) p[ids::m], 1);
    }

    TEST (LaneTree, WriteMotionPropertiesOrderAndClamps)
    {
        MotionSettings s;
        s.shape = 12;
        s.polarity = -1;
        s.stereo = std::nanf ("");
        s.duty = 5.0f;
        s.seed = 0xFFFFFFFFu;

        juce::ValueTree m (ids::MOTION);
        writeMotionProperties (m, s, nullptr);
        EXPECT_EQ (propertyNames (m), juce::StringArray ({ "shape", "pol", "sync", "stereo", "duty", "seed" }));
        // Shape 12 has no name, so an empty text is stored, which reads back as shape 0.
        EXPECT_EQ (m[ids::shape].toString(), "");
        EXPECT_EQ ((double) m[ids::stereo], 0.0);
        EXPECT_EQ ((double) m[ids::duty], (double) 0.98f);
        // Stored as a 64-bit integer, because the largest 32-bit seed would not fit a signed
        // 32-bit value.
        EXPECT_EQ ((juce::int64) m[ids::seed], 4294967295LL);

        const auto back = readMotion (viaXml (m));
        EXPECT_EQ (back.shape, 0);
        EXPECT_EQ (back.polarity, 0);
        EXPECT_EQ (back.seed, 0xFFFFFFFFu);
    }

    TEST (LaneTree, WriteReadRoundTripThroughXml)
    {
        MotionSettings s;
        s.shape = 9;
        s.polarity = 1;
        s.sync = false;
        s.stereo = 0.125f;
        s.duty = 0.3f;
        s.seed = 123456789u;

        juce::ValueTree lane (ids::LANE);
        lane.setProperty (ids::param, "buildA", nullptr);
        lane.setProperty (ids::on, true, nullptr);

        // Already sorted, with ends at 0 and 1, so reading has nothing to correct and each float
        // must come back exactly, even 0.3333333.
        const LanePoints points { { 0.0f, 0.1f, 0.3f, 1 }, { 0.3333333f, 0.7f, -0.2f, 2 }, { 1.0f, 0.9f, 0.0f, 0 } };
        for (const auto& p : points)
        {
            juce::ValueTree child (ids::PT);
            writePoint (child, p, nullptr);
            lane.appendChild (child, nullptr);
        }

        // The motion and the route become children of the lane beside its points, so each reader
        // has to pick out its own type.
        juce::ValueTree motionTree (ids::MOTION);
        writeMotionProperties (motionTree, s, nullptr);
        lane.appendChild (motionTree, nullptr);

        const LaneRoute route { "cutoff", -0.4f, 0.6f, true, -1 };
        juce::ValueTree routeTree (ids::ROUTE);
        writeRoute (routeTree, route, nullptr);
        lane.appendChild (routeTree, nullptr);
        // The target index of -1 is not among the names: the target is stored by its id alone.
        EXPECT_EQ (propertyNames (routeTree), juce::StringArray ({ "to", "amt", "c", "flip" }));

        const auto back = viaXml (lane);
        const auto readBack = readPoints (back);
        ASSERT_EQ (readBack.size(), points.size());

        for (size_t i = 0; i < points.size(); ++i)
        {
            EXPECT_EQ (readBack[i].x, points[i].x);
            EXPECT_EQ (readBack[i].y, points[i].y);
            EXPECT_EQ (readBack[i].curve, points[i].curve);
            EXPECT_EQ (readBack[i].mode, points[i].mode);
        }

        const auto m = readMotion (back.getChildWithName (ids::MOTION));
        EXPECT_EQ (m.shape, 9);
        EXPECT_EQ (m.polarity, 1);
        EXPECT_FALSE (m.sync);
        EXPECT_EQ (m.stereo, 0.125f);
        EXPECT_EQ (m.duty, 0.3f);
        EXPECT_EQ (m.seed, 123456789u);

        const auto routes = readRoutes (back);
        ASSERT_EQ (routes.size(), 1u);
        EXPECT_EQ (routes[0].to, "cutoff");
        EXPECT_EQ (routes[0].amount, -0.4f);
        EXPECT_EQ (routes[0].curve, 0.6f);
        EXPECT_TRUE (routes[0].flip);
    }
} // namespace
} // namespace hoven
