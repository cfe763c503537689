#include "model/Curves.h"

#include <gtest/gtest.h>

#include <cmath>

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
        const float expected = (std::exp (-6.0f * 0.0001f * t) - 1.0f) / (std::exp (-6.0f * 0.0001f) - 1.0f);
        EXPECT_EQ (curveShape (t, 0.0001f), expected);
    }

    TEST (Curves, MirroredBendIsTheNegatedCurve)
    {
        for (float t : { 0.1f, 0.4f, 0.8f })
            EXPECT_NEAR (1.0f - curveShape (1.0f - t, 0.6f), curveShape (t, -0.6f), 1e-5f);
    }

    TEST (Curves, SegmentValueForEachMode)
    {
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
        EXPECT_EQ (evaluateCurve (ramp, std::nanf ("")), 0.1f);
    }

    TEST (Curves, VerticalJumpTakesTheStoredEarlierSideAtItsPlace)
    {
        const LanePoints jump { { 0.0f, 0.0f, 0.0f, 0 }, { 0.5f, 0.2f, 0.0f, 0 }, { 0.5f, 0.8f, 0.0f, 0 }, { 1.0f, 0.8f, 0.0f, 0 } };
        EXPECT_NEAR (evaluateCurve (jump, 0.25f), 0.1f, 1e-6f);
        EXPECT_EQ (evaluateCurve (jump, 0.5f), 0.2f);
        EXPECT_NEAR (evaluateCurve (jump, 0.5001f), 0.8f, 1e-6f);
    }

    TEST (Curves, StepHoldsUntilTheNextPoint)
    {
        const LanePoints steps { { 0.0f, 0.3f, 0.0f, LanePoint::stepMode }, { 0.6f, 0.9f, 0.0f, LanePoint::stepMode }, { 1.0f, 0.1f, 0.0f, 0 } };
        EXPECT_EQ (evaluateCurve (steps, 0.5999f), 0.3f);
        EXPECT_EQ (evaluateCurve (steps, 0.6f), 0.9f);
        EXPECT_EQ (evaluateCurve (steps, 0.99f), 0.9f);
        EXPECT_EQ (evaluateCurve (steps, 1.0f), 0.1f);
    }
} // namespace
} // namespace hoven
