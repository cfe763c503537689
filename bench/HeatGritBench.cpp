#include "engine/fx/GritStage.h"
#include "engine/fx/HeatStage.h"

#include "StageBench.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace hoven;

using namespace hoven::bench;

/** HEAT in the mode given by the argument, its drive swept by a lane once a second. */
void BM_Heat (benchmark::State& state)
{
    HeatStage stage;
    stage.prepare (sampleRate);
    HeatParams p;
    p.mode = (int) state.range (0);
    p.mix = 0.8f;

    runSeconds (state, [&] (juce::AudioBuffer<float>& block, int b)
                {
                    p.drive = (float) b / (float) blocksPerSecond;
                    stage.process (block, p);
                });
}

/** GRIT with the sections of the argument's bits on (1 fold, 2 crush with dither, 4 rate with smoothing). */
void BM_Grit (benchmark::State& state)
{
    GritStage stage;
    stage.prepare (sampleRate);
    const int sections = (int) state.range (0);

    GritParams p;
    p.on = true;
    p.foldOn = (sections & 1) != 0;
    p.crushOn = (sections & 2) != 0;
    p.dither = true;
    p.bits = 6.0f;
    p.rateOn = (sections & 4) != 0;
    p.smooth = true;
    p.rateHz = 3000.0f;

    runSeconds (state, [&] (juce::AudioBuffer<float>& block, int b)
                {
                    p.drive = (float) b / (float) blocksPerSecond;
                    stage.process (block, p);
                });
}
} // namespace

BENCHMARK (BM_Heat)->ArgName ("mode")->DenseRange (0, 8)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Grit)->ArgName ("sections")->Arg (0)->Arg (1)->Arg (2)->Arg (4)->Arg (7)->Unit (benchmark::kMillisecond);
