#include "engine/fx/PressStage.h"
#include "engine/fx/RelayStage.h"

#include "StageBench.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace hoven;

using namespace hoven::bench;

/** PRESS as the chain sets it up, at 60 % amount, in the mode given by the argument. */
void BM_Press (benchmark::State& state)
{
    PressStage stage;
    stage.prepare (sampleRate);
    PressParams p;
    p.mode = (int) state.range (0);
    p.thresholdDb = p.mode == 3 ? 0.0f : -24.0f;
    p.multiAmount = p.mode == 3 ? 0.6f : 0.0f;
    runSeconds (state, [&] (juce::AudioBuffer<float>& block, int) { stage.process (block, p); }, 1);
}

/** RELAY at its rack values with a synced time, offset, feedback and ping-pong. */
void BM_Relay (benchmark::State& state)
{
    RelayStage stage;
    stage.prepare (sampleRate);
    RelayParams p;
    p.mix = 0.4f;
    p.feedback = 0.6f;
    p.offsetMs = 12.0f;
    p.sync = true;
    p.pingPong = state.range (0) != 0;
    runSeconds (state, [&] (juce::AudioBuffer<float>& block, int) { stage.process (block, p, 128.0); }, 1);
}
} // namespace

BENCHMARK (BM_Press)->ArgName ("mode")->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Relay)->ArgName ("pingPong")->DenseRange (0, 1)->Unit (benchmark::kMillisecond);
