#include "engine/NoiseSource.h"
#include "engine/VoiceFilter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace hoven;

constexpr double sampleRate = 48000.0;
constexpr int secondsPerRun = 1;
constexpr int samplesPerRun = (int) sampleRate * secondsPerRun;

struct NoiseSound
{
    float colour, pitchedMix, noiseFilter, noiseCutoff, noiseReso, width;
    VoiceFilterSettings filter;
};

/** One voice's noise and voice filter as the voice runs them: settings once per 32-sample block,
    one coloured pair, width, noise filter and voice filter per sample. */
void runNoiseAndFilter (benchmark::State& state, const NoiseSound& sound, bool filterByBlock)
{
    NoiseSource noise;
    noise.prepare (sampleRate);
    VoiceFilter filter;
    filter.prepare (sampleRate);

    std::vector<float> left ((size_t) samplesPerRun), right ((size_t) samplesPerRun);
    const auto width = noiseWidthGains (sound.width);
    constexpr float noiseGain = 0.35f * 0.4330127f;

    for (auto _ : state)
    {
        noise.start (sound.colour);
        filter.start (sound.filter.type);

        for (int i = 0; i < samplesPerRun; ++i)
        {
            if (i % controlBlockSize == 0)
            {
                const bool jump = i == 0;
                noise.updateColour (sound.colour, jump);
                noise.updatePitchedRate (60, 0.0, 100.0f, jump);
                noise.filter.update (sound.noiseFilter, sound.noiseReso, sound.noiseCutoff, jump);
                filter.update (sound.filter, jump);
            }

            float cL, cR;
            noise.next (sound.pitchedMix, cL, cR);
            float l = cL * noiseGain;
            float r = (cL * width.narrow + cR * width.wide) * noiseGain;

            if (noise.filter.active)
                noise.filter.process (l, r);

            if (! filterByBlock)
                filter.process (l, r);

            left[(size_t) i] = l;
            right[(size_t) i] = r;

            if (filterByBlock && i % controlBlockSize == controlBlockSize - 1)
            {
                const auto start = (size_t) (i + 1 - controlBlockSize);
                filter.process (left.data() + start, right.data() + start, controlBlockSize);
            }
        }

        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    // Seconds of sound per second of processing: the real-time factor of one voice's noise and filter.
    state.counters["realtime_x"] = benchmark::Counter ((double) secondsPerRun, benchmark::Counter::kIsIterationInvariantRate);
}

void defaultNoiseAndFilter (benchmark::State& state)
{
    // The default sound: white static noise at full width, noise filter off, "LP 24" wide open.
    VoiceFilterSettings filter;
    runNoiseAndFilter (state, { 0.0f, 0.0f, 0.0f, 2000.0f, 10.0f, 100.0f, filter }, state.range (0) != 0);
}

void busyNoiseAndFilter (benchmark::State& state)
{
    // Everything the noise and filter can run at once: pitched pink noise, a band-passed noise
    // filter, a driven resonant "Comb" voice filter.
    VoiceFilterSettings filter;
    filter.type = VoiceFilter::comb;
    filter.resonance = 80.0f;
    filter.driveDb = 12.0f;
    filter.cutoffHz = 6000.0f;
    filter.combHz = 220.0;
    runNoiseAndFilter (state, { 1.0f, 0.5f, 3.0f, 3000.0f, 60.0f, 50.0f, filter }, state.range (0) != 0);
}
} // namespace

// Argument 0: the voice filter per sample; 1: per control block, for a voice that renders its mix first.
BENCHMARK (defaultNoiseAndFilter)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1);
BENCHMARK (busyNoiseAndFilter)->Unit (benchmark::kMillisecond)->Arg (0)->Arg (1);
