/*
 * Measures how fast SculptStage and SweepStage process noise, each with steady settings and with
 * settings that change at every block. A shared pattern runs through both runners: one stage is
 * prepared before timing starts, then each benchmark iteration refills a small stereo block and
 * hands it to that same stage until a second of audio has passed. The small wrappers at the end
 * only choose the variant and the voicing.
 */
#include "engine/fx/SculptStage.h"
#include "engine/fx/SweepStage.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace hoven;

constexpr double sampleRate = 48000.0;
constexpr int controlBlock = 32;
// Tied to the two constants above, 48000 / 32 = 1500, so a change to either needs a new count
// here.
constexpr int blocksPerRun = 1500; // one second of audio at 48 kHz

// Overwrites both channels with values from -0.25 to just under 0.25. It runs inside the timed
// loops, so its cost is part of each result.
void fillNoise (juce::AudioBuffer<float>& block, juce::Random& random)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < controlBlock; ++i)
            block.setSample (ch, i, 0.5f * random.nextFloat() - 0.25f);
}

/** SCULPT on one second of noise in 32-sample blocks; moving, the peak glides so slot 3 is redesigned every block. */
void runSculpt (benchmark::State& state, bool movingPeak)
{
    SculptStage stage;
    stage.prepare (sampleRate);
    juce::AudioBuffer<float> block (2, controlBlock);
    juce::Random random (5);
    double audioSeconds = 0.0;

    SculptStage::Bands bands {};
    bands[0].frequency = 80.0f;
    bands[1].frequency = 120.0f;
    bands[1].gainDb = 3.0f;
    bands[3].gainDb = -6.0f;
    bands[3].q = 2.0f;
    bands[6].frequency = 6000.0f;
    bands[6].gainDb = 4.0f;
    bands[7].frequency = 12000.0f;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerRun; ++b)
        {
            fillNoise (block, random);
            // Climbs 5 Hz per block, from 200 Hz at block 0 to 5195 Hz at block 999, then drops
            // back to 200 Hz and ends the run at 2695 Hz.
            bands[3].frequency = movingPeak ? 200.0f + 5.0f * (float) (b % 1000) : 1000.0f;
            stage.process (block, bands);
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
        audioSeconds += blocksPerRun * controlBlock / sampleRate;
    }

    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

/** SWEEP in one voicing on one second of noise; moving, the knob follows a slow lane so every control glides. */
void runSweep (benchmark::State& state, int voicing, bool movingKnob)
{
    SweepStage stage;
    stage.prepare (sampleRate);
    juce::AudioBuffer<float> block (2, controlBlock);
    juce::Random random (6);
    double audioSeconds = 0.0;

    SweepParams params;
    params.voicing = voicing;
    params.knob = -0.4f;
    params.resonance = 0.6f;
    params.drive = 0.3f;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerRun; ++b)
        {
            fillNoise (block, random);

            // Block 1499 reaches 5.996 radians, so a run covers just under one full sine cycle,
            // and the next iteration restarts at 0.
            if (movingKnob)
                params.knob = std::sin ((float) b * 0.004f);

            stage.process (block, params);
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
        audioSeconds += blocksPerRun * controlBlock / sampleRate;
    }

    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

void BM_SculptStatic (benchmark::State& state) { runSculpt (state, false); }
void BM_SculptGlidingPeak (benchmark::State& state) { runSculpt (state, true); }
void BM_SweepStill (benchmark::State& state) { runSweep (state, (int) state.range (0), false); }
void BM_SweepMoving (benchmark::State& state) { runSweep (state, (int) state.range (0), true); }
} // namespace

BENCHMARK (BM_SculptStatic)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SculptGlidingPeak)->Unit (benchmark::kMillisecond);
// Voicings 0 "Clean" to 6 "Comb".
BENCHMARK (BM_SweepStill)->DenseRange (0, 6)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SweepMoving)->DenseRange (0, 6)->Unit (benchmark::kMillisecond);
