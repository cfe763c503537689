/*
 * Reduces rendered audio to one min/max pair per pixel column and records the timing the pairs
 * were made for. One route merges per-bin extremes that may still be arriving, the other scans a
 * finished buffer, and both raise valid as their last step. Both begin by assigning a default
 * object, which also clears the delivery stamps and progress fields, so a caller has to set those
 * after the call and not before.
 */
#include "ui/lanes/PassPicture.h"

#include "engine/ValueCast.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
    constexpr int minBeatsPerBar = 1;
    constexpr int maxBeatsPerBar = 64;
    constexpr int tailModeLoop = 2;
    constexpr double fallbackSampleRate = 48000.0;

    int clampedBeatsPerBar (const HovenSettings& settings) noexcept
    {
        return std::clamp (settings.timeSigNumerator, minBeatsPerBar, maxBeatsPerBar);
    }

    /** A fractional bin position as an index within 0..limit; a NaN reads as 0, so no cast is ever undefined. */
    std::int64_t binIndex (double position, std::int64_t limit) noexcept
    {
        if (std::isnan (position))
            return 0;

        return (std::int64_t) std::clamp (position, 0.0, (double) limit);
    }

    // Both extremes start at 0, so merging can only push minima down and maxima up, and a column
    // that receives nothing shows as silence.
    void resetColumns (PassPicture& picture, int columns)
    {
        const auto count = (size_t) std::max (0, columns);
        picture.minima.assign (count, 0.0f);
        picture.maxima.assign (count, 0.0f);
    }
} // namespace

//==============================================================================
PassTiming PassTiming::fromSettings (const HovenSettings& settings)
{
    PassTiming t;
    t.lengthSeconds = settings.lengthSeconds();
    t.releaseSeconds = settings.releaseSeconds();
    t.bpm = settings.effectiveBpm();
    t.lengthBars = settings.lengthInBars();
    t.beatsPerBar = clampedBeatsPerBar (settings);
    t.timeMode = settings.isTimeMode();
    t.reversed = settings.values[pid::reverse] > 0.5f || truncToInt (settings.values[pid::tailMode]) == tailModeLoop;
    return t;
}

bool PassTiming::operator== (const PassTiming& other) const noexcept
{
    return lengthSeconds == other.lengthSeconds
        && releaseSeconds == other.releaseSeconds
        && bpm == other.bpm
        && lengthBars == other.lengthBars
        && beatsPerBar == other.beatsPerBar
        && timeMode == other.timeMode
        && reversed == other.reversed;
}

//==============================================================================
void PassPicture::fromBins (const std::vector<float>& binMinima,
                            const std::vector<float>& binMaxima,
                            const HovenSettings& settings,
                            double total,
                            int samplesPerBin,
                            int latencySamples,
                            double sampleRate,
                            int columns)
{
    *this = {};
    lengthSeconds = settings.lengthSeconds();
    releaseSeconds = settings.releaseSeconds();
    totalSeconds = total;
    bpm = settings.effectiveBpm();
    beatsPerBar = clampedBeatsPerBar (settings);
    lengthBars = settings.lengthInBars();
    timing = PassTiming::fromSettings (settings);

    resetColumns (*this, columns);

    const auto bins = (std::int64_t) std::min (binMinima.size(), binMaxima.size());
    const auto binSamples = (double) std::max (1, samplesPerBin);
    // With 48000 Hz, 2 s, 64 samples per bin and 500 columns this is 96000 / 64 / 500 = 3 bins per
    // column. A latency of 128 samples moves the start by 2 bins, so column 0 merges bins 2 to 4.
    const auto binsPerColumn = sampleRate * total / binSamples / (double) std::max (1, columns);
    const auto offset = latencySamples / binSamples;

    for (size_t i = 0; i < minima.size(); ++i)
    {
        // A start past the last bin is clamped to bins, which makes first and end equal and leaves
        // the column silent. Otherwise first + 1 guarantees one bin even when the column's span is
        // zero.
        const auto first = binIndex (std::trunc ((double) i * binsPerColumn + offset), bins);
        const auto end = std::min (std::max (first + 1, binIndex (std::ceil ((double) (i + 1) * binsPerColumn + offset), bins + 1)),
                                   bins);

        for (auto bin = first; bin < end; ++bin)
        {
            minima[i] = std::min (minima[i], binMinima[(size_t) bin]);
            maxima[i] = std::max (maxima[i], binMaxima[(size_t) bin]);
        }
    }

    valid = true;
}

void PassPicture::fromBuffer (const juce::AudioBuffer<float>& stereo, const HovenSettings& settings, double sampleRate, int columns)
{
    *this = {};

    const auto rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : fallbackSampleRate;
    const auto n = (std::int64_t) stereo.getNumSamples();
    const auto seconds = (double) n / rate;

    // The whole buffer counts as length with no release. PassView::updateTiming looks for exactly
    // this shape before it lays the lanes out reversed.
    releaseSeconds = 0.0;
    lengthSeconds = seconds;
    totalSeconds = seconds;
    bpm = settings.effectiveBpm();
    beatsPerBar = clampedBeatsPerBar (settings);
    lengthBars = (float) (seconds / settings.barSeconds());

    resetColumns (*this, columns);

    const auto count = (std::int64_t) minima.size();
    const int channels = std::min (2, stereo.getNumChannels());

    for (std::int64_t j = 0; j < count; ++j)
    {
        // Ten samples over four columns split as 0-2, 2-5, 5-7 and 7-10, ends excluded, without
        // gaps. With fewer samples than columns, first + 1 lets neighbours share a sample; with no
        // samples the range is empty.
        const auto first = j * n / count;
        const auto end = std::min (n, std::max (first + 1, (j + 1) * n / count));

        for (int c = 0; c < channels; ++c)
        {
            const float* samples = stereo.getReadPointer (c);

            for (auto s = first; s < end; ++s)
            {
                minima[(size_t) j] = std::min (minima[(size_t) j], samples[s]);
                maxima[(size_t) j] = std::max (maxima[(size_t) j], samples[s]);
            }
        }
    }

    valid = true;
}
} // namespace hoven
