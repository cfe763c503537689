#pragma once

#include "engine/SoundEngine.h"
#include "model/HovenSettings.h"
#include "model/ParamSpecTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace hoven::test
{
/** Every parameter at its default, at 120 BPM in 4/4. */
inline HovenSettings defaultSound()
{
    HovenSettings s;
    const auto& d = ParamSpecTable::get().defaults;
    std::copy (d.begin(), d.end(), s.values.begin());
    return s;
}

/** One plain sine from oscillator A, nothing else sounding and no effect on: a sound to measure. */
inline HovenSettings sineSound()
{
    auto s = defaultSound();
    auto& v = s.values;
    v[pid::oscAWave] = 0;
    v[pid::oscAVoices] = 1;
    v[pid::oscALevel] = 100;
    v[pid::oscBOn] = 0;
    v[pid::subOn] = 0;
    v[pid::noiseOn] = 0;
    v[pid::filterOn] = 0;
    v[pid::release] = 0;
    v[pid::lengthBars] = 2; // one bar
    return s;
}

/** White noise alone: nearly every sample is non-zero, which shows exactly where a sound starts and ends. */
inline HovenSettings noiseSound()
{
    auto s = sineSound();
    s.values[pid::oscAOn] = 0;
    s.values[pid::noiseOn] = 1;
    s.values[pid::noiseLevel] = 100;
    return s;
}

/** A prepared snapshot with one straight lane per entry, from normalised value "from" at the start to "to" at the end. */
inline LaneSnapshot::Ptr straightLanes (std::initializer_list<std::tuple<int, float, float>> lanes)
{
    LaneSnapshot::Ptr snapshot (new LaneSnapshot());

    for (const auto& [index, from, to] : lanes)
    {
        LaneRuntime lane;
        lane.paramId = paramIdTable[index];
        lane.points = { { 0.0f, from, 0.0f, LanePoint::curveMode }, { 1.0f, to, 0.0f, LanePoint::curveMode } };
        snapshot->lanes.push_back (std::move (lane));
    }

    snapshot->prepare();
    return snapshot;
}

/** The engine's stereo output of numSamples, rendered in host blocks of blockSize. */
inline juce::AudioBuffer<float> renderStream (SoundEngine& engine, const HovenSettings& settings, int numSamples,
                                              int blockSize = 256)
{
    juce::AudioBuffer<float> out (2, numSamples);
    juce::AudioBuffer<float> block (2, blockSize);

    for (int pos = 0; pos < numSamples; pos += blockSize)
    {
        const int n = std::min (blockSize, numSamples - pos);
        engine.render (block, 0, n, settings);

        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, pos, block, c, 0, n);
    }

    return out;
}

inline double rms (const juce::AudioBuffer<float>& b, int channel, int start, int count)
{
    double sum = 0.0;
    for (int i = start; i < start + count; ++i)
        sum += (double) b.getSample (channel, i) * b.getSample (channel, i);
    return std::sqrt (sum / count);
}

inline float peak (const juce::AudioBuffer<float>& b, int channel, int start, int count)
{
    return b.getMagnitude (channel, start, count);
}

/** Frequency from the rising zero crossings over a stretch, each placed by linear interpolation. */
inline double measureFrequency (const juce::AudioBuffer<float>& b, int channel, int start, int count, double sampleRate)
{
    const float* x = b.getReadPointer (channel);
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = start + 1; i < start + count; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double at = (i - 1) + (double) -x[i - 1] / (double) (x[i] - x[i - 1]);

            if (first < 0.0)
                first = at;

            last = at;
            ++crossings;
        }
    }

    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

/** Index of the last sample of a channel that is not exactly zero, or -1. */
inline int lastNonZero (const juce::AudioBuffer<float>& b, int channel)
{
    for (int i = b.getNumSamples() - 1; i >= 0; --i)
        if (b.getSample (channel, i) != 0.0f)
            return i;
    return -1;
}

/** Index of the first sample of a channel that is not exactly zero, or -1. */
inline int firstNonZero (const juce::AudioBuffer<float>& b, int channel)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (b.getSample (channel, i) != 0.0f)
            return i;
    return -1;
}
} // namespace hoven::test
