/*
 * Checks how lane motion is computed, from seeded noise up to the final output of a lane. Most
 * tests put a MotionSettings through makeTables, then ask the resulting tables for a phase in
 * cycles from elapsed time, or for a value between 0 and 1 from a phase. Later tests attach such
 * tables to a lane and check how evaluate adds that value to the lane's own curve by depth and
 * polarity, and for the left and right channels. Value tables drive the shape, phase and polarity
 * cases, while loops sweep non-finite input across the shapes.
 */
#include "model/LaneMotion.h"
#include "model/LaneSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hoven::motion
{
namespace
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // NaN compares unequal even to itself, so results are tested with isfinite or a range check,
    // not by comparing with this constant.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    // Curve with the same height at both ends. Used for rate, depth or a lane's own line, it makes
    // the result independent of the position along the lane.
    LanePoints flat (float y)
    {
        return { { 0.0f, y, 0.0f, 0 }, { 1.0f, y, 0.0f, 0 } };
    }

    std::shared_ptr<const Tables> tablesFor (int shape, float duty = 0.5f, juce::uint32 seed = 1)
    {
        MotionSettings s;
        s.shape = shape;
        s.duty = duty;
        s.seed = seed;
        return makeTables (s);
    }

    TEST (LaneMotion, HashIsSplitMixTopBits)
    {
        // The first two SplitMix64 outputs from state 0 are 0xE220A8397B1DCDAF and 0x6E789E6AA1B965F4.
        EXPECT_EQ (hashUnit (0), (float) 0xE220A8 / 16777216.0f);
        // The generator adds this constant to its state before mixing, so hashing the constant
        // itself gives the second output of a run from state 0. Only the top 24 bits are kept;
        // they fit a float exactly, which is why exact equality is possible.
        EXPECT_EQ (hashUnit (0x9E3779B97F4A7C15ull), (float) 0x6E789E / 16777216.0f);
        EXPECT_EQ (hashUnit ((juce::uint64) 7 << 32), 12376646.0f / 16777216.0f);
    }

    TEST (LaneMotion, ValueNoiseHitsItsLatticeAndStaysSmooth)
    {
        const juce::uint32 seed = 7;
        // The seed fills the upper 32 bits of the hash key and the cell number is XORed in below
        // it, so small cell numbers under different seeds give different keys.
        const auto s = (juce::uint64) seed << 32;
        // At whole positions the noise equals its lattice value, a hash squeezed into 0.2 to 0.8.
        // That leaves room for the curve between lattice points, which the loop below requires to
        // stay strictly inside 0 and 1.
        EXPECT_EQ (valueNoise (seed, 0.0), 0.2f + 0.6f * hashUnit (s));
        EXPECT_EQ (valueNoise (seed, 3.0), 0.2f + 0.6f * 0.9890472888946533f);
        // A negative cell is sign-extended to 64 bits before the XOR, so it flips the seed half of
        // the key too. Casting through a 32-bit unsigned type would give another key and another
        // value.
        EXPECT_EQ (valueNoise (seed, -2.0), 0.2f + 0.6f * hashUnit ((juce::uint64) (juce::int64) -2 ^ s));

        float previous = valueNoise (seed, 0.0);

        // Walks positions 0 to 4 in steps of 0.001, crossing cell borders at 1, 2 and 3. A change
        // under 0.01 per step rules out a visible jump at a border.
        for (int i = 1; i <= 4000; ++i)
        {
            const auto v = valueNoise (seed, i * 0.001);
            EXPECT_LT (std::abs (v - previous), 0.01f);
            EXPECT_GT (v, 0.0f);
            EXPECT_LT (v, 1.0f);
            previous = v;
        }

        EXPECT_NE (valueNoise (1, 0.5), valueNoise (2, 0.5));
        EXPECT_TRUE (std::isfinite (valueNoise (seed, nan)));
        // 1e300 is far outside the range of a 64-bit integer, so the cell number cannot come from
        // a plain cast of the position.
        EXPECT_TRUE (std::isfinite (valueNoise (seed, 1e300)));
    }

    TEST (LaneMotion, ChaosTableProperties)
    {
        std::vector<float> a, b, c;
        buildChaos (5, a);
        buildChaos (5, b);
        buildChaos (6, c);

        ASSERT_EQ (a.size(), (size_t) chaosTableSize);
        EXPECT_EQ (a, b);
        EXPECT_NE (a, c);
        // Exact 0 and 1 mean the table is normalised to use the full range, whatever the seed's
        // raw curve spans.
        EXPECT_EQ (*std::min_element (a.begin(), a.end()), 0.0f);
        EXPECT_EQ (*std::max_element (a.begin(), a.end()), 1.0f);

        float largestStep = 0.0f;
        for (size_t i = 1; i < a.size(); ++i)
            largestStep = std::max (largestStep, std::abs (a[i] - a[i - 1]));

        // The table is read as a loop, so the step from the last entry back to the first may be no
        // larger than the largest step inside it. Otherwise each wrap would be heard or seen as a
        // jump.
        EXPECT_LE (std::abs (a.front() - a.back()), largestStep);

        // reading across the seam stays between its neighbours' values
        const auto acrossSeam = readCyclic (a.data(), chaosTableSize, chaosTableSize - 0.5);
        EXPECT_LE (std::abs (acrossSeam - a.back()), largestStep);
    }

    TEST (LaneMotion, ReadCyclicWrapsBothWays)
    {
        const float table[4] = { 0.0f, 0.25f, 0.5f, 1.0f };
        // With four entries, positions 6 and -2 both wrap to entry 2, value 0.5. Likewise -2.5
        // wraps to 1.5, halfway between entries 1 and 2. NaN must give 0 instead of an invalid
        // index, and 3.9 reads across the seam between the last entry and the first.
        EXPECT_EQ (readCyclic (table, 4, 2.0), 0.5f);
        EXPECT_EQ (readCyclic (table, 4, 6.0), 0.5f);
        EXPECT_EQ (readCyclic (table, 4, -2.0), 0.5f);
        EXPECT_NEAR (readCyclic (table, 4, 1.5), readCyclic (table, 4, -2.5), 1e-6f);
        EXPECT_EQ (readCyclic (table, 4, nan), 0.0f);
        EXPECT_GE (readCyclic (table, 4, 3.9), 0.0f);

        // Tables so short that a neighbour lies more than one length away.
        const float one[1] = { 0.3f };
        const float two[2] = { 0.2f, 0.8f };

        for (const auto x : { 0.0, 0.5, 2.25, -1.7 })
            EXPECT_NEAR (readCyclic (one, 1, x), 0.3f, 1e-6f) << x;

        // Position -3 wraps to entry 1, value 0.8. Both 0.5 and 1.5 lie midway between the two
        // entries, the latter across the seam, so each gives (0.2 + 0.8) / 2 = 0.5.
        EXPECT_NEAR (readCyclic (two, 2, 1.0), 0.8f, 1e-6f);
        EXPECT_NEAR (readCyclic (two, 2, 0.5), 0.5f, 1e-6f);
        EXPECT_NEAR (readCyclic (two, 2, 1.5), 0.5f, 1e-6f);
        EXPECT_NEAR (readCyclic (two, 2, -3.0), 0.8f, 1e-6f);
    }

    // One row of the shape test. The name becomes the test's suffix, so GoogleTest needs it to be
    // unique within the suite and made of letters, digits or underscores.
    struct SampleCase
    {
        const char* name;
        int shape;
        float duty;
        double phase;
        float expected;
    };

    class MotionSampleTest : public ::testing::TestWithParam<SampleCase>
    {
    };

    TEST_P (MotionSampleTest, ShapeValueAtPhase)
    {
        const auto& c = GetParam();
        EXPECT_NEAR (tablesFor (c.shape, c.duty)->sample (c.phase), c.expected, 1e-5f);
    }

    // Phase counts cycles and these shapes repeat: 1.75 reads as 0.75, the sine's trough, and
    // -0.75 as 0.25, its peak. Sine and triangle start at the middle and peak at a quarter cycle.
    // The gate is open from 0 up to its duty, and an unknown shape number yields a constant 0.5.
    INSTANTIATE_TEST_SUITE_P (LaneMotion,
                              MotionSampleTest,
                              ::testing::Values (SampleCase { "sinePeak", sine, 0.5f, 0.25, 1.0f },
                                                 SampleCase { "sineNextCycle", sine, 0.5f, 1.75, 0.0f },
                                                 SampleCase { "sineNegativePhase", sine, 0.5f, -0.75, 1.0f },
                                                 SampleCase { "triangleMid", triangle, 0.5f, 0.5, 0.5f },
                                                 SampleCase { "triangleLow", triangle, 0.5f, 0.75, 0.0f },
                                                 SampleCase { "sawUp", sawUp, 0.5f, 0.5, 0.5f },
                                                 SampleCase { "sawDown", sawDown, 0.5f, 0.25, 0.75f },
                                                 SampleCase { "squareHigh", square, 0.5f, 0.25, 1.0f },
                                                 SampleCase { "squareLow", square, 0.5f, 0.75, 0.0f },
                                                 SampleCase { "gateOpen", gate, 0.25f, 0.125, 1.0f },
                                                 SampleCase { "gateShut", gate, 0.25f, 0.5, 0.0f },
                                                 SampleCase { "gateDutyFloor", gate, 0.01f, 0.0, 1.0f },
                                                 SampleCase { "unknownShapeFlat", 42, 0.5f, 0.3, 0.5f }),
                              [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

    TEST (LaneMotion, GateDutyIsClampedToItsRange)
    {
        // Point 1 marks where the open part ends. Duty is held to 0.02 to 0.98, so the gate keeps
        // both an open and a shut part, and NaN falls back to 0.5.
        EXPECT_EQ (shapePoints (gate, 0.01f)[1].x, 0.02f);
        EXPECT_EQ (shapePoints (gate, 0.99f)[1].x, 0.98f);
        EXPECT_EQ (shapePoints (gate, std::nanf (""))[1].x, 0.5f);
    }

    TEST (LaneMotion, DrawnShapeFollowsTheDrawCurve)
    {
        MotionSettings s;
        s.shape = drawn;
        s.draw = { { 0.0f, 0.0f, 0.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } };
        EXPECT_NEAR (makeTables (s)->sample (0.5), 0.5f, 1e-5f);
        EXPECT_NEAR (makeTables (s)->sample (0.25), 0.25f, 1e-5f);

        // A single point does not make a usable curve: the result is the neutral 0.5, not the
        // point's own 0.9.
        s.draw = { { 0.3f, 0.9f, 0.0f, 0 } };
        for (double p : { 0.0, 0.3, 0.8 })
            EXPECT_EQ (makeTables (s)->sample (p), 0.5f);
    }

    TEST (LaneMotion, DriftShapes)
    {
        const auto step = tablesFor (driftStep, 0.5f, 9);
        // Drift shapes use the whole part of the phase as well as the fraction. The stepped one
        // holds a value for a full cycle, so 3.0 and 3.999 agree and 4.0 picks a new one.
        EXPECT_EQ (step->sample (3.0), step->sample (3.999));
        EXPECT_NE (step->sample (3.0), step->sample (4.0));

        const auto smooth = tablesFor (driftSmooth, 0.5f, 9);
        EXPECT_EQ (smooth->sample (2.5), valueNoise (9, 2.5));

        const auto chaosA = tablesFor (driftChaos, 0.5f, 3);
        const auto chaosB = tablesFor (driftChaos, 0.5f, 3);
        const auto chaosC = tablesFor (driftChaos, 0.5f, 4);
        EXPECT_EQ (chaosA->chaos.size(), (size_t) chaosTableSize);
        // The smooth drift comes straight from valueNoise, so its tables carry no chaos data.
        EXPECT_TRUE (smooth->chaos.empty());
        EXPECT_EQ (chaosA->sample (1.37), chaosB->sample (1.37));
        // Compares whole tables, since two seeds could happen to agree at a single phase.
        EXPECT_NE (chaosA->chaos, chaosC->chaos);
    }

    // One row of the phase test. Elapsed time and length are in seconds, and the two rates are the
    // ends of a straight rate curve on a 0 to 1 scale.
    struct PhaseCase
    {
        const char* name;
        bool sync;
        float rateStart, rateEnd;
        double elapsed, length, bpm, expected;
    };

    class MotionPhaseTest : public ::testing::TestWithParam<PhaseCase>
    {
    };

    TEST_P (MotionPhaseTest, CyclesRun)
    {
        const auto& c = GetParam();
        MotionSettings s;
        s.sync = c.sync;
        s.rate = { { 0.0f, c.rateStart, 0.0f, 0 }, { 1.0f, c.rateEnd, 0.0f, 0 } };
        // The tolerance grows with the expected count, about 0.008 for 82 cycles. The small
        // constant keeps it above zero for the row that expects 0.
        EXPECT_NEAR (makeTables (s)->phaseAt (c.elapsed, c.length, c.bpm), c.expected, std::abs (c.expected) * 1e-4 + 1e-9);
    }

    // An exponential sweep from 1/16 Hz to 64 Hz over 2 s runs 2 (64 - 1/16) / (10 ln 2) cycles.
    const double freeSweepCycles = 2.0 * (64.0 - 0.0625) / (10.0 * std::log (2.0));

    // Synced, rate 0.75 gives four cycles per beat: 120 bpm for 1 s is 2 beats, so 8 cycles. Tempo
    // is held to 20 to 999, and NaN counts as 120. Unsynced, rate r means 2^(10r - 4) Hz, so 0.4
    // is 1 Hz. Past the lane's end the last rate continues, adding 64 cycles for the extra second,
    // and an infinite length stays at the starting rate.
    INSTANTIATE_TEST_SUITE_P (LaneMotion,
                              MotionPhaseTest,
                              ::testing::Values (PhaseCase { "defaultSynced", true, 0.75f, 0.75f, 1.0, 4.0, 120.0, 8.0 },
                                                 PhaseCase { "slowTempoClamped", true, 0.75f, 0.75f, 1.0, 4.0, 5.0, 4.0 * 20.0 / 60.0 },
                                                 PhaseCase { "fastTempoClamped", true, 0.75f, 0.75f, 1.0, 4.0, 5000.0, 4.0 * 999.0 / 60.0 },
                                                 PhaseCase { "tempoNaN", true, 0.75f, 0.75f, 1.0, 4.0, nan, 8.0 },
                                                 PhaseCase { "freeIgnoresTempo", false, 0.4f, 0.4f, 1.5, 4.0, 60.0, 1.5 },
                                                 PhaseCase { "freeSweep", false, 0.0f, 1.0f, 2.0, 2.0, 120.0, freeSweepCycles },
                                                 PhaseCase { "afterTheEnd", false, 0.0f, 1.0f, 3.0, 2.0, 120.0, freeSweepCycles + 64.0 },
                                                 PhaseCase { "start", true, 0.2f, 0.9f, 0.0, 2.0, 120.0, 0.0 },
                                                 PhaseCase { "infiniteLength", false, 0.4f, 0.9f, 2.0, inf, 120.0, 2.0 },
                                                 PhaseCase { "zeroLength", false, 0.4f, 0.4f, 2.0, 0.0, 120.0, 2.0 }),
                              [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

    TEST (LaneMotion, NonFiniteTimesGiveFiniteValues)
    {
        for (int shape = 0; shape < numShapes; ++shape)
        {
            const auto t = tablesFor (shape);

            for (double e : { nan, inf, -inf, 1e300 })
                for (double length : { nan, inf, 0.0, -1.0, 1e300 })
                    for (double bpm : { nan, inf, 0.0 })
                    {
                        const auto phase = t->phaseAt (e, length, bpm);
                        ASSERT_TRUE (std::isfinite (phase)) << shape;
                        // The phase is checked before it is used here, so a failure points to the
                        // right step. A NaN value fails the range check as well, because both
                        // comparisons are then false.
                        const auto v = t->sample (phase);
                        ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << shape;
                    }

            // phaseAt returned finite phases above, so bad phases have to be passed to sample
            // directly.
            for (double p : { nan, inf, -inf, 1e300, -1e300 })
            {
                const auto v = t->sample (p);
                ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << shape << " " << p;
            }
        }

        MotionSettings s;
        s.stereo = std::nanf ("");
        // A NaN stereo setting is replaced when the tables are built, so evaluate does not have to
        // deal with it.
        EXPECT_EQ (makeTables (s)->stereo, 0.0f);
    }

    //==============================================================================
    LaneRuntime laneWithMotion (const MotionSettings& s, float base)
    {
        // The lane's own line is flat at base, so a departure from base in the output comes from
        // the motion. Each call builds its own tables.
        LaneRuntime lane;
        lane.paramId = "cutoff";
        lane.points = flat (base);
        lane.motion = makeTables (s);
        return lane;
    }

    struct PolarityCase
    {
        const char* name;
        int shape, polarity;
        double elapsed;
        float base, expected;
    };

    class MotionPolarityTest : public ::testing::TestWithParam<PolarityCase>
    {
    };

    TEST_P (MotionPolarityTest, MovesTheLine)
    {
        const auto& c = GetParam();
        MotionSettings s;
        s.shape = c.shape;
        s.polarity = c.polarity;
        // At an unsynced 1 Hz, elapsed seconds equal cycles, so a row's elapsed time is also its
        // phase.
        s.sync = false;
        s.rate = flat (0.4f); // 2^(10 * 0.4 - 4) = 1 Hz
        s.depth = flat (0.5f);

        // Starts outside the 0 to 1 range, so an evaluate that wrote nothing would fail the check.
        float out = -1.0f;
        // The position 0.5 need not match elapsed over length, because the line, rate and depth
        // are flat. Null for the right output asks for the left channel alone.
        laneWithMotion (s, c.base).evaluate ({ 0.5f, c.elapsed, 4.0, 120.0 }, out, nullptr);
        EXPECT_NEAR (out, c.expected, 1e-4f);
    }

    // With shape value v and depth 0.5, around adds 0.5 * (v - 0.5), below adds 0.5 * (v - 1) and
    // above adds 0.5 * v. At the sine's peak, around gives 0.5 + 0.25 = 0.75, while above from 0.8
    // reaches 1.3 and is clamped to 1. An unknown polarity behaves as around.
    INSTANTIATE_TEST_SUITE_P (LaneMotion,
                              MotionPolarityTest,
                              ::testing::Values (PolarityCase { "aroundPeak", sine, around, 0.25, 0.5f, 0.75f },
                                                 PolarityCase { "aroundMidAddsNothing", sine, around, 0.5, 0.5f, 0.5f },
                                                 PolarityCase { "belowAtOneAddsNothing", sine, below, 0.25, 0.5f, 0.5f },
                                                 PolarityCase { "belowTrough", sine, below, 0.75, 0.5f, 0.0f },
                                                 PolarityCase { "aboveAtZeroAddsNothing", sine, above, 0.75, 0.5f, 0.5f },
                                                 PolarityCase { "abovePeakClamped", sine, above, 0.25, 0.8f, 1.0f },
                                                 PolarityCase { "unknownPolarityIsAround", sine, 7, 0.25, 0.5f, 0.75f }),
                              [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

    TEST (LaneMotion, ZeroDepthLeavesTheCurve)
    {
        for (int shape = 0; shape < numShapes; ++shape)
        {
            MotionSettings s;
            s.shape = shape;
            s.depth = flat (0.0f);
            float out = -1.0f;
            laneWithMotion (s, 0.3f).evaluate ({ 0.4f, 0.77, 4.0, 120.0 }, out, nullptr);
            // Exact equality: with no depth the motion must not add even a rounding error to the
            // line.
            EXPECT_EQ (out, 0.3f) << shape;
        }
    }

    TEST (LaneMotion, StereoOffsetsTheRightChannelPhase)
    {
        MotionSettings s;
        s.shape = sawUp;
        s.sync = false;
        s.rate = flat (0.4f); // 1 Hz
        // Full depth around a line at 0.5 makes the output equal the saw value itself.
        s.depth = flat (1.0f);
        // The offset is split between the channels, half forward on the left and half back on the
        // right. After 0.5 s the phase is 0.5, so left reads 0.75 and right 0.25.
        s.stereo = 0.5f;
        const auto lane = laneWithMotion (s, 0.5f);

        float left = -1.0f, right = -1.0f;
        lane.evaluate ({ 0.5f, 0.5, 4.0, 120.0 }, left, &right);
        // the saw read a quarter cycle ahead on the left and behind on the right
        EXPECT_NEAR (left, 0.5f + (0.75f - 0.5f), 1e-3f);
        EXPECT_NEAR (right, 0.5f + (0.25f - 0.5f), 1e-3f);

        float leftOnly = -1.0f;
        lane.evaluate ({ 0.5f, 0.5, 4.0, 120.0 }, leftOnly, nullptr);
        // Leaving out the right output must not change the left one, which keeps its own offset.
        EXPECT_EQ (leftOnly, left);
    }

    TEST (LaneMotion, SameSeedMovesTwoLanesIdentically)
    {
        MotionSettings s;
        s.shape = driftChaos;
        s.seed = 77;
        const auto a = laneWithMotion (s, 0.5f);
        const auto b = laneWithMotion (s, 0.5f);
        // Changed after the first two lanes were built, so it must affect just the third. Their
        // tables keep seed 77.
        s.seed = 78;
        const auto c = laneWithMotion (s, 0.5f);

        int differences = 0;

        for (int i = 0; i < 64; ++i)
        {
            // Position and elapsed time advance together along a 4 s lane: step 16 is position
            // 0.25 at 1 s.
            const LaneTime time { i / 64.0f, i * 0.0625, 4.0, 120.0 };
            float va, vb, vc;
            a.evaluate (time, va, nullptr);
            b.evaluate (time, vb, nullptr);
            c.evaluate (time, vc, nullptr);
            EXPECT_EQ (va, vb);
            differences += va != vc ? 1 : 0;
        }

        // More than half of the 64 steps must differ, which leaves room for values that coincide
        // under both seeds.
        EXPECT_GT (differences, 32);
    }
} // namespace
} // namespace hoven::motion
