#include "processor/HovenAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;

std::unique_ptr<HovenAudioProcessor> makePreparedProcessor (int blockSize)
{
    std::unique_ptr<HovenAudioProcessor> p (static_cast<HovenAudioProcessor*> (createPluginFilter()));
    p->setPlayConfigDetails (0, 2, sampleRate, blockSize);
    p->prepareToPlay (sampleRate, blockSize);
    return p;
}

/** Whole hovens of the start-up sound through processBlock, as a host drives it. */
void BM_ProcessBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    auto p = makePreparedProcessor (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer noteOn, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    double audioSeconds = 0.0;

    for (auto _ : state)
    {
        std::int64_t rendered = 0;
        p->processBlock (buffer, noteOn);
        rendered += blockSize;

        while (p->sounding.load (std::memory_order_relaxed))
        {
            p->processBlock (buffer, none);
            rendered += blockSize;
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        audioSeconds += (double) rendered / sampleRate;
    }

    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

/** The same hovens rendered by the engine alone, for the processor's share of the cost. */
void BM_EngineAloneForProcessBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    auto p = makePreparedProcessor (blockSize);
    auto settings = p->makeSettings();
    settings.sampleRate = sampleRate;

    auto engine = std::make_unique<hoven::SoundEngine>();
    engine->prepare (sampleRate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    double audioSeconds = 0.0;

    for (auto _ : state)
    {
        std::int64_t rendered = 0;
        engine->noteOn (60, 1.0f, settings);

        do
        {
            engine->render (buffer, 0, blockSize, settings);
            engine->applyOutputGuard (buffer, blockSize, settings);
            rendered += blockSize;
        } while (engine->isSounding());

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        audioSeconds += (double) rendered / sampleRate;
    }

    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

/** The two level meters of processBlock (before and after the output guard) over a block of real output. */
void BM_MetersForProcessBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    auto p = makePreparedProcessor (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    p->processBlock (buffer, noteOn);
    for (int i = 0; i < 200; ++i)
    {
        juce::MidiBuffer none;
        p->processBlock (buffer, none);
    }

    const juce::AudioBuffer<float> before (buffer);
    hoven::LevelMeter voice, out;
    voice.prepare (sampleRate);
    out.prepare (sampleRate);
    std::int64_t samples = 0;

    for (auto _ : state)
    {
        hoven::LevelMeter::processPair (voice, before.getReadPointer (0), before.getReadPointer (1),
                                        out, buffer.getReadPointer (0), buffer.getReadPointer (1), blockSize);
        benchmark::DoNotOptimize (out.peakLeft.load (std::memory_order_relaxed));
        samples += blockSize;
    }

    state.SetItemsProcessed (samples); // stereo samples per second through both meters
}
} // namespace

BENCHMARK (BM_ProcessBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EngineAloneForProcessBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MetersForProcessBlock)->Arg (64)->Arg (512);
