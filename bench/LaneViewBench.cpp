#include "model/LaneMotion.h"
#include "ui/lanes/LaneHelpers.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace hoven;

// The editor's timer asks for the marks of every knob that a lane or route moves, 30 times a second,
// so everything here is paid per knob per 33 ms tick. The worst knob: its own lane with a motion
// (sampled 513 times; its motion tables are made once and kept while the motion stays the same) and a
// route from each of the four BUILD lanes, which also carry routes to other knobs.
struct MarksFixture
{
    juce::ValueTree state { "PARAMETERS" };
    LaneModel model { state, nullptr };

    /** motionShape below 0: the knob's lane has no motion. */
    explicit MarksFixture (int motionShape)
    {
        model.setCurve ("cutoff", { { 0.0f, 0.2f, 0.3f, 0 }, { 0.4f, 0.7f, -0.2f, 2 }, { 1.0f, 0.5f, 0.0f, 0 } }, 0.0f);

        if (motionShape >= 0)
        {
            MotionSettings motion;
            motion.shape = motionShape;
            motion.depth = { { 0.0f, 0.1f, 0.0f, 0 }, { 1.0f, 0.6f, 0.0f, 0 } };
            model.setMotion ("cutoff", motion);
        }

        for (int b = 0; b < numBuildLanes; ++b)
        {
            const auto id = model.addBuildLane();
            std::vector<LaneRoute> routes;

            for (const auto* to : { "reso", "cutoff", "pitch", "volume", "pan", "blend" })
            {
                LaneRoute r;
                r.to = to;
                r.amount = 0.3f - 0.2f * (float) b;
                r.curve = 0.25f * (float) (b - 1);
                routes.push_back (r);
            }

            model.setRoutes (id, routes);
        }
    }
};

void knobMarks (benchmark::State& state)
{
    const auto shape = (int) state.range (0);
    MarksFixture fixture (shape);

    for (auto _ : state)
        benchmark::DoNotOptimize (knobModulationMarks (fixture.model, "cutoff", 0.5f, 1.25, 4.0, 128.0));

    state.SetLabel (shape < 0 ? "own lane + 4 routes"
                              : (shape == motion::driftChaos ? "own lane with chaos motion + 4 routes" : "own lane with sine motion + 4 routes"));
}
BENCHMARK (knobMarks)->Arg (-1)->Arg (motion::sine)->Arg (motion::driftChaos)->Unit (benchmark::kMicrosecond);

void knobMarksUntouchedKnob (benchmark::State& state)
{
    MarksFixture fixture (motion::driftChaos);

    for (auto _ : state)
        benchmark::DoNotOptimize (knobModulationMarks (fixture.model, "fxSpaceMix", 0.5f, 1.25, 4.0, 128.0));

    state.SetLabel ("no lane, no route, four BUILD lanes in the tree");
}
BENCHMARK (knobMarksUntouchedKnob)->Unit (benchmark::kMicrosecond);

// Every drag event on the lane canvas writes the tree, and the processor answers with a new snapshot of
// all lanes that are on; a dozen of them carry a motion, whose tables stay the same through the drag.
void laneSnapshotDuringADrag (benchmark::State& state)
{
    juce::ValueTree tree { "PARAMETERS" };
    LaneModel model { tree, nullptr };
    const char* const ids[] { "cutoff", "reso", "pitch", "volume", "pan", "blend",
                              "oscALevel", "oscBLevel", "subLevel", "noiseLevel", "fmAmount", "rmAmount" };

    for (int i = 0; i < (int) std::size (ids); ++i)
    {
        model.setCurve (ids[i], { { 0.0f, 0.2f, 0.0f, 0 }, { 1.0f, 0.8f, 0.0f, 0 } }, 0.0f);
        MotionSettings motion;
        motion.shape = i % motion::numShapes;
        motion.seed = (juce::uint32) i + 1;
        model.setMotion (ids[i], motion);
    }

    auto dragged = model.findLane ("cutoff").getChildWithName (laneIds::PT);
    int step = 0;

    for (auto _ : state)
    {
        dragged.setProperty (laneIds::y, 0.2f + 0.001f * (float) (++step % 100), nullptr);
        auto snapshot = LaneSnapshot::build (model);
        snapshot->prepare();
        benchmark::DoNotOptimize (snapshot.get());
    }

    state.SetLabel ("12 motion lanes, one main-curve point moved per snapshot");
}
BENCHMARK (laneSnapshotDuringADrag)->Unit (benchmark::kMicrosecond);
} // namespace
