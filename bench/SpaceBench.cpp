#include "engine/fx/SpaceStage.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace hoven;

constexpr double sampleRate = 48000.0;
constexpr int controlBlock = 32;
constexpr int blocksPerRun = 1500; // one second of audio at 48 kHz

/** SPACE on one second of noise in 32-sample blocks, as the chain calls it; reports audio seconds per CPU second. */
void runSpace (benchmark::State& state, const SpaceParams& params, bool movingSettings)
{
    SpaceStage stage;
    stage.prepare (sampleRate);
    juce::AudioBuffer<float> block (2, controlBlock);
    juce::Random random (3);
    double audioSeconds = 0.0;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerRun; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < controlBlock; ++i)
                    block.setSample (ch, i, 0.5f * random.nextFloat() - 0.25f);

            SpaceParams p = params;

            // A lane drawn on size and decay makes the voicing recompute at every block.
            if (movingSettings)
            {
                p.size = (float) (b % 100) * 0.01f;
                p.decay = 1.0f - p.size;
            }

            stage.process (block, p);
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
        audioSeconds += blocksPerRun * controlBlock / sampleRate;
    }

    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

SpaceParams settings (int type, float motion, float lowCutHz)
{
    SpaceParams p;
    p.type = type;
    p.mix = 0.35f;
    p.motion = motion;
    p.lowCutHz = lowCutHz;
    p.preDelayMs = 62.5f;
    return p;
}

void BM_SpacePlate (benchmark::State& state) { runSpace (state, settings (0, 0.0f, 0.0f), false); }
void BM_SpaceHallMotionLowCut (benchmark::State& state) { runSpace (state, settings (2, 1.0f, 150.0f), false); }
void BM_SpaceRoomMovingSizeAndDecay (benchmark::State& state) { runSpace (state, settings (1, 0.3f, 0.0f), true); }
} // namespace

BENCHMARK (BM_SpacePlate)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SpaceHallMotionLowCut)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SpaceRoomMovingSizeAndDecay)->Unit (benchmark::kMillisecond);
