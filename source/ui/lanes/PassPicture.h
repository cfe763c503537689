#pragma once

#include "model/HovenSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace hoven
{
/** How long one pass (a hoven with its release) lasts and how its time axis divides. Two timings compare
    equal only when every field is exactly equal, so the canvas never shows a picture made for other timing. */
struct PassTiming
{
    double lengthSeconds = 0.0;
    double releaseSeconds = 0.0;
    double bpm = 120.0;
    float lengthBars = 4.0f;
    int beatsPerBar = 4;
    bool timeMode = false;
    bool reversed = false;

    static PassTiming fromSettings (const HovenSettings& settings);

    bool operator== (const PassTiming& other) const noexcept;
    bool operator!= (const PassTiming& other) const noexcept { return ! operator== (other); }
};

/** The min/max envelope of one preview render, one pair per pixel column, with the timing it was made for
    and the stamps that let the receiver drop stale pictures. */
struct PassPicture
{
    std::vector<float> minima; // never above 0
    std::vector<float> maxima; // never below 0
    double lengthSeconds = 0.0;
    double totalSeconds = 0.0;
    double releaseSeconds = 0.0;
    double bpm = 120.0;
    int beatsPerBar = 4;
    float lengthBars = 4.0f;
    int deliveryCount = 0;
    juce::int64 requestSerial = 0;
    PassTiming timing;
    double secondsRendered = 0.0;
    bool complete = true;
    bool valid = false;

    /** Rebuilds the picture from per-bin extremes of a forward render whose output starts latencySamples
        late; columns past the bins rendered so far stay silent. */
    void fromBins (const std::vector<float>& binMinima,
                   const std::vector<float>& binMaxima,
                   const HovenSettings& settings,
                   double totalSeconds,
                   int samplesPerBin,
                   int latencySamples,
                   double sampleRate,
                   int columns);

    /** Rebuilds the picture from a finished two-channel buffer spread over the columns. The timing is left
        at its default for the caller to set. */
    void fromBuffer (const juce::AudioBuffer<float>& stereo, const HovenSettings& settings, double sampleRate, int columns);
};
} // namespace hoven
