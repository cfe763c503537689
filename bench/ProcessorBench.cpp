#include "processor/HovenAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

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

/** The processor's share of the cost, measured so that a shared or throttled machine cannot fake it: each
    iteration plays one hoven through processBlock and one through the engine alone, in alternating order,
    timing each. Two separate benchmarks run seconds apart, and this machine's speed can change by a third
    between them (the same engine instance was seen at 185x and 130x within one run), which is what made
    the processor's share look bimodal. */
void BM_ProcessorShare (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto blockSize = (int) state.range (0);
    auto p = makePreparedProcessor (blockSize);
    auto settings = p->makeSettings();
    settings.sampleRate = sampleRate;
    auto engine = std::make_unique<hoven::SoundEngine>();
    engine->prepare (sampleRate);
    juce::AudioBuffer<float> processorBuffer (2, blockSize), engineBuffer (2, blockSize);
    juce::MidiBuffer noteOn, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

    auto playThroughProcessor = [&]
    {
        std::int64_t rendered = blockSize;
        p->processBlock (processorBuffer, noteOn);
        while (p->sounding.load (std::memory_order_relaxed))
        {
            p->processBlock (processorBuffer, none);
            rendered += blockSize;
        }
        return rendered;
    };

    auto playThroughEngine = [&]
    {
        std::int64_t rendered = 0;
        engine->noteOn (60, 1.0f, settings);
        do
        {
            engine->render (engineBuffer, 0, blockSize, settings);
            engine->applyOutputGuard (engineBuffer, blockSize, settings);
            rendered += blockSize;
        } while (engine->isSounding());
        return rendered;
    };

    double processorSeconds = 0.0, engineSeconds = 0.0, processorAudio = 0.0, engineAudio = 0.0;
    bool processorFirst = true;

    for (auto _ : state)
    {
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool processorTurn = (turn == 0) == processorFirst;
            const auto start = Clock::now();
            const auto rendered = processorTurn ? playThroughProcessor() : playThroughEngine();
            const std::chrono::duration<double> elapsed = Clock::now() - start;
            (processorTurn ? processorSeconds : engineSeconds) += elapsed.count();
            (processorTurn ? processorAudio : engineAudio) += (double) rendered / sampleRate;
        }

        processorFirst = ! processorFirst;
        benchmark::DoNotOptimize (processorBuffer.getReadPointer (0));
        benchmark::DoNotOptimize (engineBuffer.getReadPointer (0));
    }

    if (processorSeconds > 0.0 && engineSeconds > 0.0)
    {
        const auto processorX = processorAudio / processorSeconds;
        const auto engineX = engineAudio / engineSeconds;
        state.counters["processor_x"] = processorX;
        state.counters["engine_x"] = engineX;
        state.counters["share_pct"] = 100.0 * (engineX / processorX - 1.0);
    }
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
BENCHMARK (BM_ProcessorShare)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond)->MinTime (2.0);
