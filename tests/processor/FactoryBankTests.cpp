#include "processor/HovenAudioProcessor.h"
#include "processor/OfflineRender.h"
#include "processor/PresetFiles.h"

#include "model/ParamIds.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace hoven;

namespace
{
/** What a preset's category promises about the way its sound moves; categories not listed promise nothing
    that can be measured. */
enum class Direction
{
    free,
    rises,     // louder or brighter towards the end
    falls,     // quieter and darker towards the end
    hitsFirst  // loudest at once, then decays
};

struct CategoryPromise
{
    const char* category;
    Direction direction;
};

const CategoryPromise promises[] = {
    { "Classic Up", Direction::rises },
    { "Downlifters", Direction::falls },
    { "Impacts", Direction::hitsFirst },
};

Direction directionOf (const juce::String& category)
{
    for (const auto& p : promises)
        if (category == p.category)
            return p.direction;

    return Direction::free;
}

// The sanitizer trees run several times slower; half the rate keeps every measurement meaningful there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double renderRate = 24000.0;
#else
constexpr double renderRate = 48000.0;
#endif

constexpr float velocity = 100.0f / 127.0f;
constexpr double windowSeconds = 0.01;
constexpr double hitWindowSeconds = 0.2;
constexpr double impactWindowSeconds = 0.05; // long enough that the wander of brown noise does not decide

constexpr double fullScaleDb = -0.1;       // a peak at or above this is the guard clipping
constexpr double silentDb = -40.0;         // a peak below this is no sound worth a preset
constexpr double audibleRangeDb = 50.0;    // how far below its loudest moment a sound counts as begun
constexpr double endQuietBelowPeakDb = 40.0;
constexpr double endSeconds = 0.02;
constexpr double levelMoveDb = 3.0;
constexpr double brightnessMoveOctaves = 0.5;
constexpr double darkeningOctaves = 0.25;

double toDb (double meanSquare) { return 10.0 * std::log10 (std::max (meanSquare, 1.0e-20)); }

double meanSquare (const juce::AudioBuffer<float>& b, int start, int end)
{
    start = std::max (0, start);
    end = std::min (b.getNumSamples(), end);

    if (end <= start)
        return 0.0;

    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* x = b.getReadPointer (c);
        for (int i = start; i < end; ++i)
            sum += (double) x[i] * x[i];
    }

    return sum / (double) (b.getNumChannels() * (end - start));
}

/** Spectral centroid in octaves above 1 Hz of the stretch [start, end), from Hann-windowed frames. */
double brightnessOctaves (const juce::AudioBuffer<float>& b, int start, int end, double rate)
{
    constexpr int order = 11;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> frame (2 * size);
    std::vector<double> power (size / 2 + 1, 0.0);

    // A stretch shorter than one frame is read as one zero-padded frame.
    for (int pos = start; pos < std::max (start + 1, end - size + 1); pos += size / 2)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            const int n = std::min (size, b.getNumSamples() - pos);
            if (n > 0)
                std::copy_n (b.getReadPointer (c) + pos, n, frame.begin());

            window.multiplyWithWindowingTable (frame.data(), (size_t) size);
            fft.performFrequencyOnlyForwardTransform (frame.data(), true);

            for (size_t k = 0; k < power.size(); ++k)
                power[k] += (double) frame[k] * frame[k];
        }
    }

    double weighted = 0.0, total = 0.0;
    for (size_t k = 1; k < power.size(); ++k)
    {
        const double hz = (double) k * rate / size;
        if (hz < 30.0)
            continue;

        weighted += hz * power[k];
        total += power[k];
    }

    return total > 0.0 ? std::log2 (weighted / total) : 0.0;
}

/** Level of each window of the given length, in dB. */
std::vector<double> envelope (const juce::AudioBuffer<float>& b, double rate, double seconds)
{
    const int w = std::max (1, (int) (rate * seconds));
    std::vector<double> levels;

    for (int i = 0; i < b.getNumSamples(); i += w)
        levels.push_back (toDb (meanSquare (b, i, i + w)));

    return levels;
}

struct Stretch
{
    double levelDb;
    double brightness;
};

Stretch measureStretch (const juce::AudioBuffer<float>& b, int start, int end, double rate)
{
    return { toDb (meanSquare (b, start, end)), brightnessOctaves (b, start, end, rate) };
}

juce::String describe (const char* label, const Stretch& s)
{
    return juce::String (label) + " " + juce::String (s.levelDb, 1) + " dB, " + juce::String (s.brightness, 2) + " oct";
}

//==============================================================================
class FactoryBank : public ::testing::TestWithParam<int>
{
};

// Each factory preset played as the instrument plays it offline (note 60, velocity 100, 120 BPM in 4/4,
// through the output guard), then measured for what its category promises.
TEST_P (FactoryBank, SoundsEndsAndMovesAsItsCategoryPromises)
{
    const auto& preset = factoryPresets()[(size_t) GetParam()];
    SCOPED_TRACE ((preset.name + " (" + preset.category + ")").toStdString());

    std::unique_ptr<HovenAudioProcessor> processor (static_cast<HovenAudioProcessor*> (createPluginFilter()));
    processor->presetManager.applyFactoryPreset (preset);

    auto settings = processor->makeSettings();
    settings.note = 60;
    settings.velocity = velocity;
    settings.bpm = 120.0;
    settings.timeSigNumerator = 4;
    settings.timeSigDenominator = 4;
    settings.sampleRate = renderRate;

    const auto audio = renderForExport (settings, renderRate, (const std::atomic<bool>*) nullptr);
    const int n = audio.getNumSamples();
    ASSERT_EQ (audio.getNumChannels(), 2);
    ASSERT_GT (n, 0);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (c, i))) << "channel " << c << " sample " << i;

    const auto peakDb = juce::Decibels::gainToDecibels (std::max (audio.getMagnitude (0, 0, n), audio.getMagnitude (1, 0, n)), -200.0f);
    EXPECT_LT (peakDb, fullScaleDb) << "reaches full scale";
    ASSERT_GT (peakDb, silentDb) << "is silent";

    const bool reversed = settings.values[pid::reverse] > 0.5f;
    const auto seconds = n / renderRate;

    // A sound that never falls quiet is cut off by the longest render, its length plus release plus 20 s.
    EXPECT_LT (seconds, settings.lengthSeconds() + settings.releaseSeconds() + renderOverrunSeconds - 1.0) << "never ends";

    // A reversed hoven ends on its hit; every other one dies away rather than stopping on a sounding sample.
    if (! reversed)
    {
        const int w = (int) (renderRate * 0.005);
        double endDb = -200.0;
        for (int start = n - (int) (renderRate * endSeconds); start < n; start += w)
            endDb = std::max (endDb, toDb (meanSquare (audio, start, start + w)));

        EXPECT_LT (endDb, peakDb - endQuietBelowPeakDb) << "stops while still sounding: its last 20 ms at " << juce::String (endDb, 1) << " dB";
    }

    const auto direction = directionOf (preset.category);
    if (direction == Direction::free)
        return;

    if (direction == Direction::hitsFirst)
    {
        const auto levels = envelope (audio, renderRate, impactWindowSeconds);
        const auto loudest = std::max_element (levels.begin(), levels.end());
        const auto hitWindows = (std::ptrdiff_t) std::llround (hitWindowSeconds / impactWindowSeconds);
        const auto loudestAt = (double) std::distance (levels.begin(), loudest) * impactWindowSeconds;
        const auto hitDb = *std::max_element (levels.begin(), levels.begin() + std::min (hitWindows, (std::ptrdiff_t) levels.size()));
        EXPECT_LT (std::distance (levels.begin(), loudest), hitWindows)
            << "loudest at " << juce::String (loudestAt, 2) << " s (" << juce::String (*loudest, 1)
            << " dB), louder than anything in its first 200 ms (" << juce::String (hitDb, 1) << " dB)";
        return;
    }

    const auto levels = envelope (audio, renderRate, windowSeconds);
    const auto loudest = std::max_element (levels.begin(), levels.end());
    const int windowLength = (int) (renderRate * windowSeconds);

    // The sound's own span: from where it has begun (a reversed clip opens with padding) to the end of
    // its set length (or of the clip), leaving the release tail out.
    const auto begun = std::find_if (levels.begin(), levels.end(), [&] (double l) { return l > *loudest - audibleRangeDb; });
    const int spanStart = (int) std::distance (levels.begin(), begun) * windowLength;
    const int spanEnd = reversed ? n : std::min (n, (int) std::llround (settings.lengthSeconds() * renderRate));
    ASSERT_GT (spanEnd - spanStart, windowLength * 5);

    const int fifth = (spanEnd - spanStart) / 5;
    const auto first = measureStretch (audio, spanStart, spanStart + fifth, renderRate);
    const auto last = measureStretch (audio, spanEnd - fifth, spanEnd, renderRate);
    const auto trace = describe ("first fifth", first) + "; " + describe ("last fifth", last);

    if (direction == Direction::rises)
    {
        EXPECT_TRUE (last.levelDb >= first.levelDb + levelMoveDb || last.brightness >= first.brightness + brightnessMoveOctaves)
            << "does not rise: " << trace;
    }
    else
    {
        EXPECT_LE (last.levelDb, first.levelDb - levelMoveDb) << "does not fall in level: " << trace;
        EXPECT_LE (last.brightness, first.brightness - darkeningOctaves) << "does not fall in pitch or brightness: " << trace;
    }
}

std::string presetTestName (const ::testing::TestParamInfo<int>& info)
{
    juce::String name;
    for (auto c : factoryPresets()[(size_t) info.param].name)
        if (juce::CharacterFunctions::isLetterOrDigit (c))
            name += juce::String::charToString (c);

    return juce::String (info.param).paddedLeft ('0', 3).toStdString() + "_" + name.toStdString();
}

INSTANTIATE_TEST_SUITE_P (EveryPreset, FactoryBank, ::testing::Range (0, (int) factoryPresets().size()), presetTestName);
} // namespace
