/*
 * Checks how a LaneSnapshot is prepared and evaluated, using lanes built by hand instead of read
 * from a tree. A test fills lanes, calls prepare(), which drops unusable lanes and routes and
 * resolves parameter indices, and then evaluates at a position. Evaluation starts from base values
 * in an array: a parameter's own lane replaces its value, routes from BUILD lanes add to it, and a
 * bit mask records what was written.
 */
#include "model/Curves.h"
#include "model/LaneSnapshot.h"
#include "model/ParamSpecTable.h"

#include <gtest/gtest.h>

namespace hoven
{
namespace
{
    // isBuild is worked out from the id, so the two cannot disagree. paramIndex is left for
    // prepare() to fill in.
    LaneRuntime lane (const juce::String& id, LanePoints points, std::vector<LaneRoute> routes = {})
    {
        LaneRuntime l;
        l.paramId = id;
        l.isBuild = isBuildLaneId (id);
        l.points = std::move (points);
        l.routes = std::move (routes);
        return l;
    }

    LanePoints flat (float y)
    {
        return { { 0.0f, y, 0.0f, 0 }, { 1.0f, y, 0.0f, 0 } };
    }

    // The value equals the position, so expected results can be read off directly: 0.25 at
    // position 0.25.
    LanePoints ramp()
    {
        return { { 0.0f, 0.0f, 0.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } };
    }

    // The trailing -1 is an unresolved target index, the same value readRoute gives.
    LaneRoute route (const juce::String& to, float amount, float curve = 0.0f, bool flip = false)
    {
        return { to, amount, curve, flip, -1 };
    }

    juce::StringArray laneIdsOf (const LaneSnapshot& s)
    {
        juce::StringArray ids;

        for (const auto& l : s.lanes)
            ids.add (l.paramId);

        return ids;
    }

    // One bit per parameter, 64 to a word: index 70 is bit 6 of word 1.
    bool isTouched (const juce::uint64* touched, int index)
    {
        return (touched[index / 64] >> (index % 64)) & 1u;
    }

    struct Evaluation
    {
        float norm[numParams] = {};
        juce::uint64 touched[LaneSnapshot::touchedWords] = {};
    };

    // The bases must be in place before evaluate runs, since routes add to them and untouched
    // parameters keep them. The snapshot has to be prepared already.
    Evaluation evaluateAt (const LaneSnapshot& s, float position, std::initializer_list<std::pair<int, float>> bases = {})
    {
        Evaluation e;

        for (auto [index, value] : bases)
            e.norm[index] = value;

        LaneTime time;
        time.position = position;
        s.evaluate (time, e.norm, e.touched);
        return e;
    }

    TEST (LaneSnapshot, PrepareDropsWhatCannotBeEvaluated)
    {
        LaneSnapshot s;
        s.lanes.push_back (lane ("cutoff", ramp()));
        s.lanes.push_back (lane ("lengthBars", ramp()));  // not laneable
        s.lanes.push_back (lane ("oscAOn", ramp()));      // a switch
        s.lanes.push_back (lane ("noSuchKnob", ramp()));
        s.lanes.push_back (lane ("", ramp()));
        s.lanes.push_back (lane ("reso", { { 0.0f, 0.5f, 0.0f, 0 } })); // one point
        // None of the three targets can be used: one is not laneable, one is a BUILD lane and one
        // is unknown. The lane itself stays, with no routes.
        s.lanes.push_back (lane ("buildA", ramp(), { route ("lengthBars", 1.0f), route ("buildB", 1.0f), route ("nothing", 1.0f) }));
        s.lanes.push_back (lane ("buildB", { { 0.0f, 0.5f, 0.0f, 0 } }, { route ("blend", 1.0f) }));
        s.lanes.push_back (lane ("pitch", flat (0.5f)));
        s.prepare();

        EXPECT_EQ (laneIdsOf (s), juce::StringArray ({ "cutoff", "buildA", "pitch" }));
        // These positions count the lanes that are left: pitch, pushed ninth, is now third.
        EXPECT_EQ (s.lanes[0].paramIndex, pid::cutoff);
        EXPECT_EQ (s.lanes[1].paramIndex, -1);
        EXPECT_TRUE (s.lanes[1].routes.empty());
        EXPECT_TRUE (s.routedOnlyTargets.empty());

        // a BUILD lane left without routes writes nothing
        const auto e = evaluateAt (s, 0.5f);
        EXPECT_FALSE (isTouched (e.touched, pid::blend));
        EXPECT_TRUE (isTouched (e.touched, pid::cutoff));
    }

    TEST (LaneSnapshot, RoutedOnlyTargetsAreThoseWithoutALaneOfTheirOwn)
    {
        LaneSnapshot s;
        s.lanes.push_back (lane ("cutoff", ramp()));
        s.lanes.push_back (lane ("buildA", ramp(), { route ("cutoff", 0.5f), route ("reso", 0.5f), route ("blend", 0.1f), route ("reso", 0.2f) }));
        s.lanes.push_back (lane ("buildB", ramp(), { route ("blend", 0.5f), route ("lengthMs", 0.5f), route ("volume", 0.5f) }));
        s.prepare();

        // cutoff is missing because it has its own lane. reso is routed to twice but listed once,
        // while both of its routes remain in buildA.
        EXPECT_EQ (s.routedOnlyTargets, (std::vector<int> { pid::reso, pid::blend, pid::volume }));
        EXPECT_EQ (s.lanes[1].routes.size(), 4u);
        EXPECT_EQ (s.lanes[2].routes.size(), 2u); // lengthMs is not laneable
        EXPECT_EQ (s.lanes[2].routes[1].to, "volume");
    }

    TEST (LaneSnapshot, LanesReplaceAndTheLaterLaneWins)
    {
        LaneSnapshot s;
        s.lanes.push_back (lane ("cutoff", flat (0.2f)));
        s.lanes.push_back (lane ("reso", ramp()));
        s.lanes.push_back (lane ("cutoff", flat (0.7f)));
        s.prepare();

        const auto e = evaluateAt (s, 0.25f, { { pid::cutoff, 0.9f }, { pid::blend, 0.4f } });
        // Both cutoff lanes are evaluated in order, so the 0.7 of the last one stands, over both
        // the 0.2 and the base of 0.9.
        EXPECT_EQ (e.norm[pid::cutoff], 0.7f);
        EXPECT_NEAR (e.norm[pid::reso], 0.25f, 1e-6f);
        EXPECT_EQ (e.norm[pid::blend], 0.4f);
        EXPECT_TRUE (isTouched (e.touched, pid::cutoff));
        EXPECT_TRUE (isTouched (e.touched, pid::reso));
        EXPECT_FALSE (isTouched (e.touched, pid::blend));
    }

    TEST (LaneSnapshot, RoutesAddShapedAndScaledThenClamp)
    {
        LaneSnapshot s;
        s.lanes.push_back (lane ("reso", flat (0.3f)));
        s.lanes.push_back (lane ("buildA", ramp(), { route ("reso", 0.5f, 0.4f), route ("blend", -1.0f), route ("volume", 1.0f) }));
        s.lanes.push_back (lane ("buildB", flat (1.0f), { route ("blend", 0.25f, 0.0f, true), route ("volume", 1.0f) }));
        s.prepare();

        const auto e = evaluateAt (s, 0.6f, { { pid::blend, 0.5f }, { pid::volume, 0.5f } });
        EXPECT_NEAR (e.norm[pid::reso], 0.3f + curveShape (0.6f, 0.4f) * 0.5f, 1e-6f);
        // This gives 0.15. Clamping after buildA alone would give 0 and then 0.25.
        EXPECT_NEAR (e.norm[pid::blend], 0.5f - 0.6f + 0.25f, 1e-6f); // both BUILD lanes add before the clamp
        EXPECT_EQ (e.norm[pid::volume], 1.0f);                       // pushed above 1

        const auto low = evaluateAt (s, 1.0f, { { pid::blend, 0.2f }, { pid::volume, 0.0f } });
        // 0.2 - 1 + 0.25 is -0.55, which clamps to 0. The parameter still counts as touched.
        EXPECT_EQ (low.norm[pid::blend], 0.0f);
        for (int i : { pid::reso, pid::blend, pid::volume })
            EXPECT_TRUE (isTouched (low.touched, i));
    }

    TEST (LaneSnapshot, FlipChangesNothingInEvaluation)
    {
        auto make = [] (bool flip)
        {
            LaneSnapshot s;
            s.lanes.push_back (lane ("buildA", ramp(), { route ("blend", 0.7f, -0.3f, flip) }));
            s.prepare();
            return evaluateAt (s, 0.35f, { { pid::blend, 0.1f } }).norm[pid::blend];
        };

        // Exact equality: flip must not alter even the last digit of the result.
        EXPECT_EQ (make (false), make (true));
    }

    TEST (LaneSnapshot, EmptySnapshotWritesNothing)
    {
        LaneSnapshot s;
        s.prepare();
        const auto e = evaluateAt (s, 0.5f, { { pid::cutoff, 0.3f } });
        EXPECT_EQ (e.norm[pid::cutoff], 0.3f);

        for (auto word : e.touched)
            EXPECT_EQ (word, 0u);
    }

    TEST (LaneSnapshot, LaneWithoutMotionGivesTheSameValueOnBothChannels)
    {
        const auto l = lane ("cutoff", ramp());
        // Starts outside the 0 to 1 range, so a channel that evaluate leaves unwritten fails the
        // checks below. The lane is evaluated on its own here, without prepare().
        float left = -1.0f, right = -1.0f;
        LaneTime time;
        time.position = 0.4f;
        l.evaluate (time, left, &right);
        EXPECT_NEAR (left, 0.4f, 1e-6f);
        EXPECT_EQ (left, right);
    }
} // namespace
} // namespace hoven
