/*
 * Checks how lane curves turn a position into a value, working outwards from the smallest piece.
 * curveShape bends a single fraction from 0 to 1, segmentValue applies that bend, a step or a
 * cosine between two points, and evaluateCurve picks the segment in a whole list and passes on the
 * fraction travelled. The last test rebuilds evaluateCurve as a plain walk over segmentValue and
 * demands equal results. Exact comparison is used where a stored value must come back untouched,
 * mostly with a tolerance where arithmetic lies between.
 */
#include "model/Curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace hoven
{
namespace
{
    struct ShapeCase
    {
        float t, curve, expected;
    };

    class CurveShapeTest : public ::testing::TestWithParam<ShapeCase>
    {
    };

    TEST_P (CurveShapeTest, BendsAsDrawn)
    {
        const auto c = GetParam();
        EXPECT_NEAR (curveShape (c.t, c.curve), c.expected, 1e-5f);
    }

    // The bend is (exp(-6ct) - 1) / (exp(-6c) - 1). For t 0.5 and curve 1 that is (0.0498 - 1) /
    // (0.0025 - 1) = 0.952574, and curve -1 gives the complement, 0.047426. At t 0 and t 1 the
    // curve has no influence, so segments still meet at their points.
    INSTANTIATE_TEST_SUITE_P (Curves,
                              CurveShapeTest,
                              ::testing::Values (ShapeCase { 0.3f, 0.0f, 0.3f },
                                                 ShapeCase { 0.5f, 1.0f, 0.952574f },
                                                 ShapeCase { 0.5f, -1.0f, 0.047426f },
                                                 ShapeCase { 0.0f, 0.7f, 0.0f },
                                                 ShapeCase { 1.0f, -0.7f, 1.0f },
                                                 // just below the straight limit the value is t itself
                                                 ShapeCase { 0.25f, 0.000099f, 0.25f }));

    TEST (Curves, BendAtTheStraightLimitUsesTheExponential)
    {
        const float t = 0.25f;
        // Subtracting 1 from an exponential this close to 1 loses float digits, so the test
        // repeats the same float arithmetic instead of expecting 0.25.
        const float expected = (std::exp (-6.0f * 0.0001f * t) - 1.0f) / (std::exp (-6.0f * 0.0001f) - 1.0f);
        EXPECT_EQ (curveShape (t, 0.0001f), expected);
    }

    // This identity is what allows a bent segment to be played backwards by negating its curve.
    TEST (Curves, MirroredBendIsTheNegatedCurve)
    {
        for (float t : { 0.1f, 0.4f, 0.8f })
            EXPECT_NEAR (1.0f - curveShape (1.0f - t, 0.6f), curveShape (t, -0.6f), 1e-5f);
    }

    TEST (Curves, SegmentValueForEachMode)
    {
        // The left point decides the bend and the mode of a segment; the right one supplies the
        // value to arrive at.
        const LanePoint right { 1.0f, 1.0f, 0.0f, 0 };

        const LanePoint step { 0.0f, 0.2f, 0.0f, LanePoint::stepMode };
        EXPECT_EQ (segmentValue (step, right, 0.0f), 0.2f);
        EXPECT_EQ (segmentValue (step, right, 0.999f), 0.2f);
        EXPECT_EQ (segmentValue (step, right, 1.0f), 1.0f);

        const LanePoint linear { 0.0f, 0.2f, 0.0f, LanePoint::curveMode };
        EXPECT_NEAR (segmentValue (linear, right, 0.5f), 0.6f, 1e-6f);

        const LanePoint bent { 0.0f, 0.0f, 1.0f, LanePoint::curveMode };
        EXPECT_NEAR (segmentValue (bent, right, 0.5f), 0.952574f, 1e-5f);

        const LanePoint smooth { 0.0f, 0.0f, 0.0f, LanePoint::smoothMode };
        EXPECT_NEAR (segmentValue (smooth, right, 0.5f), 0.5f, 1e-6f);
        // This is about 0.146, clearly below the 0.25 of a straight line, so it tells smooth from
        // linear. The midpoint cannot, because both give 0.5 there.
        EXPECT_NEAR (segmentValue (smooth, right, 0.25f), 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * 0.25f), 1e-6f);

        // modes outside 0..2 evaluate as a plain curve
        const LanePoint odd { 0.0f, 0.0f, 0.0f, 5 };
        EXPECT_NEAR (segmentValue (odd, right, 0.3f), 0.3f, 1e-6f);
    }

    TEST (Curves, EvaluateCurveEmptyAndSinglePoint)
    {
        EXPECT_EQ (evaluateCurve ({}, 0.5f), 0.0f);

        const LanePoints one { { 0.4f, 0.7f, 0.0f, 0 } };
        for (float x : { -1.0f, 0.0f, 0.4f, 0.9f, 2.0f })
            EXPECT_EQ (evaluateCurve (one, x), 0.7f);
    }

    TEST (Curves, EvaluateCurveClampsPositionAndSurvivesNaN)
    {
        const LanePoints ramp { { 0.0f, 0.1f, 0.0f, 0 }, { 1.0f, 0.9f, 0.0f, 0 } };
        EXPECT_EQ (evaluateCurve (ramp, -3.0f), 0.1f);
        EXPECT_EQ (evaluateCurve (ramp, 7.0f), 0.9f);
        // Comparisons with NaN are false, so it can slip through a clamp built from them; here it
        // must end at the start value.
        EXPECT_EQ (evaluateCurve (ramp, std::nanf ("")), 0.1f);
    }

    TEST (Curves, VerticalJumpTakesTheStoredEarlierSideAtItsPlace)
    {
        const LanePoints jump { { 0.0f, 0.0f, 0.0f, 0 }, { 0.5f, 0.2f, 0.0f, 0 }, { 0.5f, 0.8f, 0.0f, 0 }, { 1.0f, 0.8f, 0.0f, 0 } };
        EXPECT_NEAR (evaluateCurve (jump, 0.25f), 0.1f, 1e-6f);
        // 0.5 belongs to the segment that ends at the first point stored there, at fraction 1, so
        // 0.2 wins. The 0.8 applies from just after it.
        EXPECT_EQ (evaluateCurve (jump, 0.5f), 0.2f);
        EXPECT_NEAR (evaluateCurve (jump, 0.5001f), 0.8f, 1e-6f);
    }

    TEST (Curves, StepHoldsUntilTheNextPoint)
    {
        const LanePoints steps { { 0.0f, 0.3f, 0.0f, LanePoint::stepMode }, { 0.6f, 0.9f, 0.0f, LanePoint::stepMode }, { 1.0f, 0.1f, 0.0f, 0 } };
        EXPECT_EQ (evaluateCurve (steps, 0.5999f), 0.3f);
        // At 0.6 the first segment has reached fraction 1, where even a step gives its right
        // value.
        EXPECT_EQ (evaluateCurve (steps, 0.6f), 0.9f);
        EXPECT_EQ (evaluateCurve (steps, 0.99f), 0.9f);
        EXPECT_EQ (evaluateCurve (steps, 1.0f), 0.1f);
    }
    // The first later point at or past a position is found by bisection; it is the one a walk from the
    // start finds, at every tie that jumps and runs of points at one place make.
    TEST (Curves, EvaluateCurveFindsThePointAWalkFromTheStartFinds)
    {
        const auto walked = [] (const LanePoints& points, float p)
        {
            if (p <= points.front().x)
                return points.front().y;

            // The first point with p <= x ends the segment, so among several points at one place
            // the earliest stored one is taken.
            for (size_t i = 1; i < points.size(); ++i)
                if (p <= points[i].x)
                {
                    const auto span = points[i].x - points[i - 1].x;
                    return segmentValue (points[i - 1], points[i], span > 1e-7f ? (p - points[i - 1].x) / span : 1.0f);
                }

            return points.back().y;
        };

        juce::Random random (3);

        for (int list = 0; list < 40; ++list)
        {
            // Few places to land on, so that many points share one.
            LanePoints points;
            // This makes 2 to 61 points on nine places, 0 to 1 in eighths, so lists of ten or more
            // must contain ties.
            for (int i = 2 + random.nextInt (60); --i >= 0;)
                points.push_back ({ (float) random.nextInt (9) / 8.0f, random.nextFloat(), random.nextFloat() * 2.0f - 1.0f, random.nextInt (3) });
            normalisePoints (points);

            std::vector<float> positions { -0.5f, 1.5f };
            for (const auto& point : points)
                positions.push_back (point.x);
            for (int k = 0; k <= 200; ++k)
                positions.push_back ((float) k / 200.0f);

            // evaluateCurve gets the raw position and the walk a clamped one, so -0.5 and 1.5 also
            // exercise the clamping inside evaluateCurve.
            for (const auto x : positions)
                ASSERT_EQ (evaluateCurve (points, x), walked (points, juce::jlimit (0.0f, 1.0f, x))) << "list " << list << " at " << x;
        }
    }
} // namespace
} // namespace hoven
