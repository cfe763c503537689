#include "engine/SoundEngine.h"
#include "model/HovenSettings.h"
#include "model/ParamSpecTable.h"
#include "processor/HovenAudioProcessor.h"
#include "processor/PresetFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{
using namespace hoven;

constexpr double sampleRate = 48000.0;
constexpr int hostBlock = 512;

HovenSettings defaultSound()
{
    HovenSettings s;
    const auto& d = ParamSpecTable::get().defaults;
    std::copy (d.begin(), d.end(), s.values.begin());
    return s;
}

/** Both oscillators at 16 unison voices with a warp, B modulating A, sub and noise on. */
HovenSettings heavySound (bool shepardOnB)
{
    auto s = defaultSound();
    auto& v = s.values;

    for (const int base : { (int) pid::oscAOn, (int) pid::oscBOn })
    {
        v[(size_t) base + 0] = 1;     // on
        v[(size_t) base + 1] = 2;     // saw
        v[(size_t) base + 5] = 16;    // voices
        v[(size_t) base + 6] = 40;    // detune
        v[(size_t) base + 8] = 80;    // level
        v[(size_t) base + 13] = 1;    // Hard Sync
        v[(size_t) base + 14] = 60;   // warp
    }

    v[pid::oscBWarpMode] = 2; // Window Sync
    v[pid::oscBWave] = shepardOnB ? 5.0f : 3.0f;
    v[pid::fmAmount] = 20;
    v[pid::subOn] = 1;
    v[pid::noiseOn] = 1;
    return s;
}

/** A factory preset as the instrument plays it: its values and its lanes, loaded the way the preset list
    loads it, at the start-up tempo. */
HovenSettings factorySound (const juce::String& name)
{
    std::unique_ptr<HovenAudioProcessor> processor (static_cast<HovenAudioProcessor*> (createPluginFilter()));

    for (const auto& preset : factoryPresets())
        if (preset.name == name)
            processor->presetManager.applyFactoryPreset (preset);

    auto settings = processor->makeSettings();
    settings.sampleRate = sampleRate;
    return settings;
}

/** Two plain saw stacks of 16 voices, B an octave above A, over the sub and noise of the given sound. */
HovenSettings twoSawStacks (HovenSettings s = defaultSound())
{
    auto& v = s.values;

    for (const int base : { (int) pid::oscAOn, (int) pid::oscBOn })
    {
        v[(size_t) base + 0] = 1;  // on
        v[(size_t) base + 1] = 2;  // saw
        v[(size_t) base + 5] = 16; // voices
        v[(size_t) base + 13] = 0; // no warp
    }

    v[pid::oscAOct] = 0;
    v[pid::oscBOct] = 1;
    v[pid::subOn] = 1;
    v[pid::noiseOn] = 1;
    return s;
}

/** Renders whole hovens, note to silence, the way an offline render does; reports audio seconds per CPU second. */
void renderWholeHovens (benchmark::State& state, const HovenSettings& settings)
{
    juce::ScopedNoDenormals noDenormals; // as the processor's audio callback renders
    SoundEngine engine;
    engine.prepare (sampleRate);
    juce::AudioBuffer<float> buffer (2, hostBlock);
    double audioSeconds = 0.0;

    for (auto _ : state)
    {
        engine.reset();
        engine.noteOn (60, 1.0f, settings);
        std::int64_t rendered = 0;

        do
        {
            engine.render (buffer, 0, hostBlock, settings);
            engine.applyOutputGuard (buffer, hostBlock, settings);
            rendered += hostBlock;
        } while (engine.isSounding());

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        audioSeconds += (double) rendered / sampleRate;
    }

    // A rate counter divides by the CPU time of the runs: seconds of audio per second of CPU.
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["hoven_s"] = audioSeconds / (double) state.iterations();
}

/** The first prepare of the process builds the shared tables; listed first, so it runs first. */
void BM_FirstEnginePrepare (benchmark::State& state)
{
    double firstMs = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        SoundEngine engine;
        engine.prepare (sampleRate);
        firstMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    state.counters["first_prepare_ms"] = firstMs;
}

void BM_EnginePrepare (benchmark::State& state)
{
    for (auto _ : state)
    {
        SoundEngine engine;
        engine.prepare (sampleRate);
        benchmark::DoNotOptimize (engine.getSampleRate());
    }
}

void BM_DefaultSound (benchmark::State& state) { renderWholeHovens (state, defaultSound()); }
void BM_TwoSawStacks16 (benchmark::State& state) { renderWholeHovens (state, twoSawStacks()); }
void BM_HeavySound (benchmark::State& state) { renderWholeHovens (state, heavySound (false)); }
void BM_HeavySoundWithShepard (benchmark::State& state) { renderWholeHovens (state, heavySound (true)); }

// Sounds that move: every control block resolves the lanes and sets every voice up again.
void BM_InitPreset (benchmark::State& state) { renderWholeHovens (state, factorySound ("Init")); }
void BM_TwoSawStacks16Moving (benchmark::State& state) { renderWholeHovens (state, twoSawStacks (factorySound ("Init"))); }
} // namespace

BENCHMARK (BM_FirstEnginePrepare)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EnginePrepare)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DefaultSound)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TwoSawStacks16)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HeavySound)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HeavySoundWithShepard)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_InitPreset)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TwoSawStacks16Moving)->Unit (benchmark::kMillisecond);
