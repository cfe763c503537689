/*
 * Times HovenSettings::resolveValues, which turns a set of lanes and a place in the sound into one
 * value per parameter. The lane snapshot is built and prepared once before the timed loop, so only
 * the resolving is measured. Two benchmarks share that loop: one with plain drawn lanes, one where
 * each drawn lane also carries a motion. The BUILD lanes and their routes are the same in both.
 */
#include "model/HovenSettings.h"
#include "model/LaneMotion.h"
#include "model/ParamSpecTable.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace hoven;

// A busy but realistic sound: eight drawn lanes of eight points and four BUILD lanes fanned out to
// eight knobs each, about what a dense factory preset carries. Four voices resolve once per
// 32-sample block (667 us at 48 kHz), so 2 us a call keeps them all under 2 % of the block.
constexpr int drawnLanes = 8;
// Must stay at 2 or more, because drawnCurve divides by pointsPerLane - 1.
constexpr int pointsPerLane = 8;
constexpr int routesPerBuildLane = 8;

const int laneTargets[drawnLanes] = { pid::cutoff, pid::reso, pid::pitch, pid::blend,
                                      pid::volume, pid::fmAmount, pid::noiseLevel, pid::filterDrive };

// One row per BUILD lane, and no knob appears twice. The first knob of each row also has a drawn
// lane in laneTargets, so cutoff, reso, pitch and volume resolve a lane and a route together.
const int routeTargets[numBuildLanes][routesPerBuildLane] = {
    { pid::cutoff, pid::oscALevel, pid::oscBLevel, pid::subLevel, pid::noiseWidth, pid::fxHeatDrive, pid::fxHeatMix, pid::fxEchoMix },
    { pid::reso, pid::oscADetune, pid::oscBDetune, pid::oscASpread, pid::oscBSpread, pid::fxSpaceMix, pid::fxSpaceSize, pid::pan },
    { pid::pitch, pid::rmAmount, pid::tremDepth, pid::fxSweepKnob, pid::fxSweepReso, pid::fxGritDrive, pid::fxGritMix, pid::fxMotionMix },
    { pid::volume, pid::oscAWarp, pid::oscBWarp, pid::combTune, pid::fxEchoFeedback, pid::fxSpaceDecay, pid::fxSculptLow, pid::fxSculptHigh },
};

// The points spread evenly from x = 0 to x = 1, with y between 0.1 and 0.9. The bend steps through
// -0.3, 0 and 0.3 while the segment mode steps through 0, 1 and 2, so one curve uses all three
// modes. The seed shifts these patterns to make the lanes differ.
LanePoints drawnCurve (int seed)
{
    LanePoints points;

    for (int i = 0; i < pointsPerLane; ++i)
    {
        const auto x = (float) i / (float) (pointsPerLane - 1);
        const auto y = 0.5f + 0.4f * std::sin ((float) (i + seed));
        points.push_back ({ x, y, 0.3f * (float) ((i + seed) % 3 - 1), (i + seed) % 3 });
    }

    return points;
}

LaneSnapshot::Ptr buildSnapshot (bool withMotion)
{
    LaneSnapshot::Ptr snapshot (new LaneSnapshot());

    for (int i = 0; i < drawnLanes; ++i)
    {
        LaneRuntime lane;
        lane.paramId = paramIdTable[laneTargets[i]];
        lane.points = drawnCurve (i);

        if (withMotion)
        {
            // every shape family once, the costly chaos read among them
            MotionSettings motion;
            // With i = 0 taken by chaos, the others step by three and wrap below driftChaos.
            motion.shape = i == 0 ? motion::driftChaos : (i * 3) % motion::driftChaos;
            motion.polarity = i % motion::numPolarities;
            motion.sync = i % 2 == 0;
            motion.stereo = 0.1f * (float) (i % 4);
            motion.seed = (juce::uint32) (i + 1);
            motion.rate = drawnCurve (i + 3);
            motion.depth = drawnCurve (i + 5);
            lane.motion = motion::makeTables (motion);
        }
        snapshot->lanes.push_back (std::move (lane));
    }

    const char* buildIds[numBuildLanes] = { "buildA", "buildB", "buildC", "buildD" };

    for (int b = 0; b < numBuildLanes; ++b)
    {
        LaneRuntime lane;
        lane.paramId = buildIds[b];
        lane.isBuild = true;
        lane.points = { { 0.0f, 0.0f, 0.4f, 0 }, { 0.7f, 0.8f, -0.2f, 2 }, { 1.0f, 1.0f, 0.0f, 0 } };

        for (int r = 0; r < routesPerBuildLane; ++r)
            lane.routes.push_back ({ paramIdTable[routeTargets[b][r]], 0.1f * (float) (r - 3), 0.25f * (float) (r % 5 - 2), false, -1 });

        snapshot->lanes.push_back (std::move (lane));
    }

    snapshot->prepare();
    return snapshot;
}

void resolveValues (benchmark::State& state, bool withMotion)
{
    HovenSettings settings;
    settings.values = ParamSpecTable::get().defaults;
    settings.lanes = buildSnapshot (withMotion);

    float out[numParams];
    LaneTime time { 0.0f, 0.0, 8.0, 128.0 };
    int step = 0;

    for (auto _ : state)
    {
        // walk through the sound so the curve searches see every segment
        time.position = (float) (step & 1023) / 1023.0f;
        // Kept in line with the position, so both describe the same moment of the sound.
        time.elapsedSeconds = time.position * time.lengthSeconds;
        ++step;

        settings.resolveValues (time, out);
        benchmark::DoNotOptimize (out);
    }
}

void resolveValuesTwelveLanes (benchmark::State& state)
{
    resolveValues (state, false);
}

void resolveValuesTwelveLanesWithMotion (benchmark::State& state)
{
    resolveValues (state, true);
}
} // namespace

BENCHMARK (resolveValuesTwelveLanes)->Unit (benchmark::kMicrosecond);
BENCHMARK (resolveValuesTwelveLanesWithMotion)->Unit (benchmark::kMicrosecond);
