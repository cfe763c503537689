#include "engine/fx/GritStage.h"
#include "engine/fx/HeatStage.h"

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
    juce::Random random (2);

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

            process (block, b);
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
        audioSeconds += 1.0;
    }

    // A rate counter divides by the CPU time of the runs: seconds of audio per second of CPU.
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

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
