/*
 * Measures how much faster than real time the MOTION and ECHO effect stages run. Each benchmark
 * prepares one stage, sets its parameters from the benchmark arguments and hands both to runStage,
 * which feeds it the same noise block again and again. The stage is not reset between iterations,
 * so its delay and feedback state carries on from one to the next.
 */
#include "engine/BlockRamp.h"
#include "engine/fx/EchoStage.h"
#include "engine/fx/MotionStage.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace
{
using namespace hoven;

constexpr double sampleRate = 48000.0;
constexpr int blocksPerRun = 1500; // one second of audio in control blocks

juce::AudioBuffer<float> noiseBlock()
{
    // The fixed seed gives each benchmark the same noise, so their figures can be compared.
    juce::AudioBuffer<float> b (2, controlBlockSize);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < controlBlockSize; ++i)
            b.setSample (ch, i, d (rng));

    return b;
}

/** Runs a stage over one second of noise per iteration; reports audio seconds per CPU second. */
template <typename Stage, typename Params>
void runStage (benchmark::State& state, Stage& stage, const Params& params)
{
    const auto source = noiseBlock();
    juce::AudioBuffer<float> block (2, controlBlockSize);
    double audioSeconds = 0.0;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerRun; ++b)
        {
            // The stage writes its result into the block, so the noise is copied in afresh;
            // otherwise each pass would process the output of the one before.
            block.makeCopyOf (source, true);
            stage.process (block, params);
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
        // 1500 blocks of 32 samples are 48000 samples, which adds 1.0 second per iteration.
        audioSeconds += blocksPerRun * controlBlockSize / sampleRate;
    }

    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

void BM_Motion (benchmark::State& state)
{
    auto stage = std::make_unique<MotionStage>();
    stage->prepare (sampleRate);
    MotionParams p;
    p.on = true;
    p.mode = (int) state.range (0);
    p.stages = 12;
    p.spread = 0.5f;
    p.feedback = 0.6f;
    p.throughZero = state.range (1) != 0;
    p.leadHz = 220.0f;
    runStage (state, *stage, p);
}

void BM_Echo (benchmark::State& state)
{
    auto stage = std::make_unique<EchoStage>();
    stage->prepare (sampleRate);
    EchoParams p;
    p.on = true;
    p.mix = 0.4f;
    p.feedback = 0.6f;
    p.wowMs = 1.0f;
    p.tape = state.range (0) != 0;
    p.pingPong = true;
    runStage (state, *stage, p);
}
} // namespace

// Modes: 0 Jet, 1 Phase (12 stages, spread), 2 Ensemble; second argument through-zero.
BENCHMARK (BM_Motion)->Args ({ 0, 0 })->Args ({ 0, 1 })->Args ({ 1, 0 })->Args ({ 2, 0 })->Unit (benchmark::kMillisecond);
// Argument 0 runs with tape off, 1 with tape on.
BENCHMARK (BM_Echo)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
