/*
 * Checks how the settings turn raw knob values, tempo and time signature into lengths and times,
 * and how lanes change the values that reach the sound. The first half feeds numbers that are out
 * of range, NaN or infinite and pins the limit or default each one falls back to. The second half
 * runs resolveValues, first without lanes, where knobs pass through untouched, then with a
 * prepared LaneSnapshot, where lanes replace knobs and routes add to them. Each test starts from
 * the table defaults and changes just what it needs.
 */
#include "model/HovenSettings.h"
#include "model/ParamSpecTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hoven
{
namespace
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    // Only the knob values are filled in; tempo and time signature keep the struct's own initial
    // values, which give the 2 second bar that TimingFallbacks expects.
    HovenSettings defaults()
    {
        HovenSettings s;
        s.values = ParamSpecTable::get().defaults;
        return s;
    }

    struct LengthCase
    {
        const char* name;
        // lengthBars is the index of a choice, not a number of bars: index 2 means 1 bar and index
        // 4 means 4 bars. lengthMs counts only when the mode comes out as 1.
        float lengthMode, lengthBars, lengthMs;
        double bpm;
        int numerator, denominator;
        float expectedBars;
        double expectedSeconds;
    };

    class HovenLengthTest : public ::testing::TestWithParam<LengthCase>
    {
    };

    TEST_P (HovenLengthTest, LengthInBarsAndSeconds)
    {
        const auto& c = GetParam();
        auto s = defaults();
        s.values[pid::lengthMode] = c.lengthMode;
        s.values[pid::lengthBars] = c.lengthBars;
        s.values[pid::lengthMs] = c.lengthMs;
        s.bpm = c.bpm;
        s.timeSigNumerator = c.numerator;
        s.timeSigDenominator = c.denominator;

        EXPECT_NEAR (s.lengthInBars(), c.expectedBars, 1e-6f);
        EXPECT_NEAR (s.lengthSeconds(), c.expectedSeconds, 1e-9);
    }

    // At 120 bpm in 4/4 a bar lasts 2 seconds, so 500 ms is 0.25 bars. Choices beyond either end
    // stop at 0.25 and 32 bars, while times stop at 0.02 and 4 seconds. An unusable mode falls
    // back to bars: modeHuge ignores its 500 ms and gives the 1 bar of index 2. In slowTempo, 12
    // seconds for 4 beats shows that 5 bpm is raised to 20.
    INSTANTIATE_TEST_SUITE_P (HovenSettings,
                              HovenLengthTest,
                              ::testing::Values (LengthCase { "fourBars", 0, 4, 1000, 120, 4, 4, 4.0f, 8.0 },
                                                 LengthCase { "choiceAbove", 0, 9, 1000, 120, 4, 4, 32.0f, 64.0 },
                                                 LengthCase { "choiceBelow", 0, -1, 1000, 120, 4, 4, 0.25f, 0.5 },
                                                 LengthCase { "choiceNaN", 0, nan, 1000, 120, 4, 4, 4.0f, 8.0 },
                                                 LengthCase { "choiceHuge", 0, 1e30f, 1000, 120, 4, 4, 32.0f, 64.0 },
                                                 LengthCase { "modeNaN", nan, 2, 500, 120, 4, 4, 1.0f, 2.0 },
                                                 LengthCase { "modeHuge", 1e30f, 2, 500, 120, 4, 4, 1.0f, 2.0 },
                                                 LengthCase { "time", 1, 4, 500, 120, 4, 4, 0.25f, 0.5 },
                                                 LengthCase { "timeTruncates", 1.7f, 4, 500, 120, 4, 4, 0.25f, 0.5 },
                                                 LengthCase { "timeShort", 1, 4, 5, 120, 4, 4, 0.01f, 0.02 },
                                                 LengthCase { "timeLong", 1, 4, 10000, 120, 4, 4, 2.0f, 4.0 },
                                                 LengthCase { "timeNaN", 1, 4, nan, 120, 4, 4, 0.5f, 1.0 },
                                                 LengthCase { "sevenEight", 0, 4, 0, 120, 7, 8, 4.0f, 7.0 },
                                                 LengthCase { "slowTempo", 0, 2, 0, 5, 4, 4, 1.0f, 12.0 },
                                                 LengthCase { "tempoNaN", 0, 2, 0, (double) nan, 4, 4, 1.0f, 2.0 }),
                              [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

    TEST (HovenSettings, TimingFallbacks)
    {
        auto s = defaults();
        EXPECT_EQ (s.barSeconds(), 2.0);

        s.timeSigNumerator = 0;
        s.timeSigDenominator = 0;
        // A zero denominator must not reach the division, so 0/0 counts as four beats.
        EXPECT_EQ (s.beatsPerBar(), 4.0);

        s.timeSigNumerator = 7;
        s.timeSigDenominator = 8;
        // Beats are quarter notes: 7 * 4 / 8 = 3.5.
        EXPECT_EQ (s.beatsPerBar(), 3.5);

        s.timeSigNumerator = 500;
        s.timeSigDenominator = 1;
        // Unlimited, 500/1 would be 2000 quarter notes; the result is held at 256.
        EXPECT_EQ (s.beatsPerBar(), 256.0);

        s.timeSigNumerator = 4;
        s.timeSigDenominator = 4;
        s.bpm = 5000.0;
        EXPECT_DOUBLE_EQ (s.barSeconds(), 240.0 / 999.0);

        s.bpm = std::numeric_limits<double>::infinity();
        // Infinity is not clamped to the 999 bpm ceiling as 5000 is; it falls back to 120 bpm,
        // hence 2 seconds.
        EXPECT_EQ (s.barSeconds(), 2.0);
    }

    TEST (HovenSettings, ReleaseSeconds)
    {
        auto s = defaults();
        EXPECT_DOUBLE_EQ (s.releaseSeconds(), 2.0);

        // The knob is in milliseconds and the result in seconds, limited to 0..10. NaN gives the
        // default of 2 seconds, not either limit.
        for (auto [ms, seconds] : { std::pair { nan, 2.0 }, { -5.0f, 0.0 }, { 20000.0f, 10.0 }, { 250.0f, 0.25 } })
        {
            s.values[pid::release] = ms;
            EXPECT_DOUBLE_EQ (s.releaseSeconds(), seconds) << ms;
        }
    }

    TEST (HovenSettings, WithoutLanesTheKnobsSoundAsTheyAre)
    {
        auto s = defaults();
        s.values[pid::cutoff] = 50000.0f; // out of range, passes unchanged
        s.values[pid::reso] = nan;

        float out[numParams];
        s.resolveValues ({ 0.7f, 3.0, 8.0, 120.0 }, out);

        for (size_t i = 0; i < (size_t) numParams; ++i)
        {
            // NaN never equals itself, so a NaN knob needs a check of its own.
            if (std::isnan (s.values[i]))
                EXPECT_TRUE (std::isnan (out[i]));
            else
                EXPECT_EQ (out[i], s.values[i]) << i;
        }
    }

    // Sets only what a lane needs before prepare; isBuild is derived from the id, so the two
    // cannot disagree.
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

    TEST (HovenSettings, LanesAndRoutesResolveToRealUnits)
    {
        auto snapshot = new LaneSnapshot();
        snapshot->lanes.push_back (lane ("pitch", flat (0.75f)));
        snapshot->lanes.push_back (lane ("subOct", flat (0.5f)));
        snapshot->lanes.push_back (lane ("buildA", flat (1.0f), { { "blend", 0.25f, 0.0f, false, -1 }, { "volume", -0.5f, 0.0f, false, -1 } }));
        // The lanes and routes above name their targets by id, and the route indices are still -1,
        // so the snapshot is prepared before anything is resolved.
        snapshot->prepare();

        auto s = defaults();
        s.lanes = snapshot;
        s.values[pid::blend] = 150.0f;   // outside 0..100: the route starts from the clamped 100
        s.values[pid::volume] = nan;      // no usable knob: the route starts from the default

        float out[numParams];
        s.resolveValues ({ 0.5f, 1.0, 8.0, 120.0 }, out);

        EXPECT_NEAR (out[pid::pitch], 24.0f, 1e-4f);
        EXPECT_EQ (out[pid::subOct], 0.0f); // halfway between two choices rounds to even
        // The clamped knob is already at the top, so adding 0.25 * 1.0 must not push it past 100.
        EXPECT_NEAR (out[pid::blend], 100.0f, 1e-4f);
        const auto& range = ParamSpecTable::get().ranges[pid::volume];
        // Routes add in the 0..1 domain of the target: the default is converted to 0..1, lowered
        // by 0.5 * 1.0, and converted back to real units.
        EXPECT_NEAR (out[pid::volume], range.convertFrom0to1 (range.convertTo0to1 (ParamSpecTable::get().defaults[pid::volume]) - 0.5f), 1e-3f);
        // No lane or route touches cutoff, so its knob value comes through exactly, without a trip
        // through 0..1.
        EXPECT_EQ (out[pid::cutoff], s.values[pid::cutoff]);

        // copies share the snapshot; the knob values stay untouched
        const auto copy = s;
        EXPECT_EQ (copy.lanes.get(), snapshot);
        EXPECT_EQ (copy.values[pid::blend], 150.0f);
    }
} // namespace
} // namespace hoven
