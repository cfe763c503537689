#include "engine/fx/PressStage.h"
#include "engine/fx/RelayStage.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace hoven;

constexpr double sampleRate = 48000.0;
constexpr int controlBlock = 32;
constexpr int blocksPerSecond = (int) sampleRate / controlBlock;

/** One second of two-channel noise, cut into the control blocks the chain hands each stage. */
juce::AudioBuffer<float> noiseSecond()
{
    juce::AudioBuffer<float> audio (2, (int) sampleRate);
    juce::Random random (1);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.8f);

    return audio;
}

template <typename Process>
void runSeconds (benchmark::State& state, Process&& process)
{
    const auto audio = noiseSecond();
    juce::AudioBuffer<float> block (2, controlBlock);
    double audioSeconds = 0.0;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, audio, ch, b * controlBlock, controlBlock);

            process (block);
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
        audioSeconds += 1.0;
    }

    // A rate counter divides by the CPU time of the runs: seconds of audio per second of CPU.
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

/** PRESS as the chain sets it up, at 60 % amount, in the mode given by the argument. */
void BM_Press (benchmark::State& state)
{
    PressStage stage;
    stage.prepare (sampleRate);
    PressParams p;
    p.mode = (int) state.range (0);
    p.thresholdDb = p.mode == 3 ? 0.0f : -24.0f;
    p.multiAmount = p.mode == 3 ? 0.6f : 0.0f;
    runSeconds (state, [&] (juce::AudioBuffer<float>& block) { stage.process (block, p); });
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
    runSeconds (state, [&] (juce::AudioBuffer<float>& block) { stage.process (block, p, 128.0); });
}
} // namespace

BENCHMARK (BM_Press)->ArgName ("mode")->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Relay)->ArgName ("pingPong")->DenseRange (0, 1)->Unit (benchmark::kMillisecond);
