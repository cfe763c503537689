#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace hoven
{
/** The settings of one equaliser slot. The slot decides the filter type: 0 high-pass, 1 low shelf,
    2 to 5 peaks, 6 high shelf, 7 low-pass. */
struct SculptBand
{
    float frequency = 1000.0f; // Hz
    float gainDb = 0.0f;       // shelves and peaks
    float q = 1.0f;            // peaks
    int slope = 3;             // high- and low-pass; 3 is 24 dB per octave, the only slope offered
};

/** One biquad, coefficients normalised by a0, with transposed-direct-form-II memory for two channels. */
struct SculptSection
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1[2] {};
    float z2[2] {};

    void clearState() noexcept;
};

/** The filter of one slot: up to four sections run in order. */
struct SculptFilter
{
    static constexpr int maxSections = 4;

    std::array<SculptSection, maxSections> sections {};
    int numSections = 0;
};

/** SCULPT, the eight-slot equaliser. A slot is redesigned only when its settings change and costs
    nothing while its setting leaves it neutral. */
struct SculptStage
{
    static constexpr int numBands = 8;

    enum Slot : int
    {
        highPassSlot = 0,
        lowShelfSlot = 1,
        highShelfSlot = 6,
        lowPassSlot = 7
    };

    using Bands = std::array<SculptBand, numBands>;

    double sampleRate = 48000.0;
    std::array<SculptFilter, numBands> filters {};
    Bands storedBands {};
    bool designed = false;

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& block, const Bands& bands) noexcept;

    static SculptFilter designBand (int slot, const SculptBand& band, double sampleRate) noexcept;

    /** Whether the slot with these settings would leave the sound unchanged (and so is skipped). */
    static bool isNeutral (int slot, const SculptBand& band) noexcept;

    /** The band with non-finite fields put back to the slot's resting values. */
    static SculptBand sanitised (int slot, const SculptBand& band) noexcept;
};
} // namespace hoven
