/*
 * Measures the rendering speed of a single Oscillator, either as a unison stack with a chosen warp
 * mode or as a Shepard layer. Each iteration resets the oscillator and renders one second in
 * control blocks: the block's pitch, warp and levels are set first, then its samples are
 * processed. The benchmarks differ only in what they pass to renderOscillator.
 */
#include "engine/Oscillator.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace hoven;

constexpr double sampleRate = 48000.0;
constexpr int secondsRendered = 1;
constexpr int blocksPerRender = (int) sampleRate * secondsRendered / controlBlockSize;

/** A riser: the pitch climbs two octaves over the second, so every block glides and may change rows. */
OscillatorSettings riser (int voices, int warpMode)
{
    // The frequency and warp given here are only starting values; renderOscillator replaces both
    // before each block.
    OscillatorSettings s;
    s.wave = 2;
    s.voices = voices;
    s.frequency = 110.0;
    s.detune = 25.0f;
    s.spread = 70.0f;
    s.unisonBlend = 50.0f;
    s.phase = 100.0f;
    s.warpMode = warpMode;
    s.warp = 0.4f;
    s.warpShape = 0.5f;
    return s;
}

/** One oscillator rendering one second as a voice drives it; reports seconds of audio per CPU second. */
void renderOscillator (benchmark::State& state, int voices, int warpMode, bool shepardLayer, bool moving = true)
{
    Oscillator osc;
    // One-pole coefficient for a 10 Hz corner: 1 - 2 * pi * 10 / 48000, about 0.9987.
    osc.dcCoefficient = (float) (1.0 - 2.0 * 3.14159265358979 * 10.0 / sampleRate);
    auto settings = riser (voices, warpMode);
    const float noModulation[controlBlockSize] {};
    float sink = 0.0f;

    for (auto _ : state)
    {
        osc.reset (shepardLayer ? 5 : settings.wave);

        for (int block = 0; block < blocksPerRender; ++block)
        {
            // The first block after a reset has no earlier values to glide from, so it takes its
            // targets at once; later blocks glide to theirs.
            const bool jump = block == 0;
            // Halfway, at block 750 of 1500, this is 1 octave, so 220 Hz, with a warp of 0.5. When
            // held, the pitch stays at 220 Hz and the warp at 0.6, though the setup below still
            // runs for each block.
            const double octaves = moving ? 2.0 * (double) block / (double) blocksPerRender : 1.0;
            settings.frequency = 110.0 * std::exp2 (octaves);
            settings.warp = moving ? 0.2f + 0.6f * (float) block / (float) blocksPerRender : 0.6f;

            // One of the two levels is always 0 and the other 0.8, so a run hears either the stack
            // or the Shepard layer, not a blend.
            osc.stackLevel.setTarget (shepardLayer ? 0.0f : 0.8f, jump);
            osc.shepardLevel.setTarget (shepardLayer ? 0.8f : 0.0f, jump);

            if (shepardLayer)
                setupShepard (osc.shepard, 110.0, octaves, 70.0f, 1.0f, sampleRate, jump);
            else
                osc.setupStack (settings, sampleRate, jump);

            // A block at a time, as the voice drives it.
            float left[controlBlockSize] {}, right[controlBlockSize] {}, mono[controlBlockSize];
            osc.process (left, right, noModulation, mono, controlBlockSize);

            // Summing the samples into sink, which is handed to DoNotOptimize at the end, keeps
            // the rendering from being dropped as unused work.
            for (int i = 0; i < controlBlockSize; ++i)
                sink += left[i] + right[i];
        }
    }

    benchmark::DoNotOptimize (sink);
    // The value is for one iteration; the flag multiplies it by the iteration count before
    // dividing by the time.
    state.counters["realtime_x"] = benchmark::Counter ((double) secondsRendered, benchmark::Counter::kIsIterationInvariantRate);
}

void OscillatorUnison5Saw (benchmark::State& state) { renderOscillator (state, 5, 0, false); }
void OscillatorUnison16Saw (benchmark::State& state) { renderOscillator (state, 16, 0, false); }
void OscillatorUnison16WindowSync (benchmark::State& state) { renderOscillator (state, 16, 2, false); }
void OscillatorUnison16HardSync (benchmark::State& state) { renderOscillator (state, 16, 1, false); }
void OscillatorUnison16Bend (benchmark::State& state) { renderOscillator (state, 16, 3, false); }
void OscillatorUnison16Steps (benchmark::State& state) { renderOscillator (state, 16, 6, false); }
// The voice count and warp mode have no effect here, because the Shepard branch does not call
// setupStack.
void OscillatorShepard (benchmark::State& state) { renderOscillator (state, 1, 0, true); }

// Held pitch and warp: the cost of the sample loop alone, as in a sound without lanes.
void OscillatorUnison16HardSyncHeld (benchmark::State& state) { renderOscillator (state, 16, 1, false, false); }
void OscillatorUnison16WindowSyncHeld (benchmark::State& state) { renderOscillator (state, 16, 2, false, false); }
} // namespace

BENCHMARK (OscillatorUnison5Saw)->Unit (benchmark::kMillisecond);
BENCHMARK (OscillatorUnison16Saw)->Unit (benchmark::kMillisecond);
BENCHMARK (OscillatorUnison16WindowSync)->Unit (benchmark::kMillisecond);
BENCHMARK (OscillatorUnison16HardSync)->Unit (benchmark::kMillisecond);
BENCHMARK (OscillatorUnison16Bend)->Unit (benchmark::kMillisecond);
BENCHMARK (OscillatorUnison16Steps)->Unit (benchmark::kMillisecond);
BENCHMARK (OscillatorShepard)->Unit (benchmark::kMillisecond);
BENCHMARK (OscillatorUnison16HardSyncHeld)->Unit (benchmark::kMillisecond);
BENCHMARK (OscillatorUnison16WindowSyncHeld)->Unit (benchmark::kMillisecond);
