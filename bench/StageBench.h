#pragma once

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

/** Shared by the effect-stage benchmarks: one second of noise fed to a stage in the control blocks
    the chain hands it, reported as seconds of audio per second of CPU. */
namespace hoven::bench
{
inline constexpr double sampleRate = 48000.0;
inline constexpr int controlBlock = 32;
inline constexpr int blocksPerSecond = (int) sampleRate / controlBlock;

/** One second of two-channel noise. */
inline juce::AudioBuffer<float> noiseSecond (int seed)
{
    juce::AudioBuffer<float> audio (2, (int) sampleRate);
    juce::Random random (seed);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.8f);

    return audio;
}

/** Runs process (block, blockIndex) over one second of noise per iteration. */
template <typename Process>
void runSeconds (benchmark::State& state, Process&& process, int seed = 2)
{
    const auto audio = noiseSecond (seed);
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
} // namespace hoven::bench
