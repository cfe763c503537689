#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace hoven
{
/** RELAY's settings for one call; the tempo travels beside it. The values here are the ones the rack puts in
    and the fallback for any field that arrives non-finite. */
struct RelayParams
{
    float timeMs = 250.0f;        // when not synced
    float feedback = 0.3f;
    float mix = 0.0f;             // wet share
    float highCutHz = 8000.0f;    // low-pass in the delayed path
    float lowCutHz = 120.0f;      // high-pass in the delayed path
    float duck = 0.0f;            // 0..1: how far the input's envelope pushes the repeats down
    float width = 1.0f;           // 0 mono repeats, 1 as they are, 2 wider
    float offsetMs = 0.0f;        // right minus left delay
    float diffusion = 0.0f;       // 0..1: how far the repeats are smeared by all-passes
    int division = 10;            // note value, index into the division table
    bool sync = false;
    bool pingPong = false;
};

/** A Schroeder all-pass that smears the repeats without colouring them. */
struct RelayDiffuser
{
    std::vector<float> buffer;
    int length = 2;
    int index = 0;

    float process (float x) noexcept
    {
        constexpr float coef = 0.6f;
        const float delayed = buffer[(size_t) index];
        const float v = x + coef * delayed;
        buffer[(size_t) index] = v;

        if (++index >= length)
            index = 0;

        return delayed - coef * v;
    }
};

/** A second stereo delay, timed in milliseconds or a note value, with a left/right offset, feedback,
    ping-pong and a fixed band-limit on the repeats. */
struct RelayStage
{
    static constexpr int numDivisions = 18;

    double sampleRate = 48000.0;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delayLine;
    juce::dsp::StateVariableTPTFilter<float> lowPass;
    juce::dsp::StateVariableTPTFilter<float> highPass;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> delaySamples;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixAmount;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> feedbackAmount;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> offsetSamples;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> widthAmount;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> duckAmount;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> diffusionAmount;

    float envelope = 0.0f;
    float envelopeRise = 0.0f;
    float envelopeFall = 0.0f;

    RelayDiffuser diffusers[2][4];

    /** Sizes the delay line, filters and diffusers; a rate of 0 or less (or not finite) counts as 48000.
        Preparing again at the same rate keeps every buffer and allocates nothing. */
    void prepare (double newSampleRate);

    /** Clears the delay line, filters, diffusers and envelope; the ramps keep their values. */
    void reset() noexcept;

    /** One or two channels in place. Before the first prepare the block passes unchanged. */
    void process (juce::AudioBuffer<float>& block, const RelayParams& params, double bpm) noexcept;

    /** Quarter-note beats of a division, the index held inside the table. */
    static double divisionBeats (int division) noexcept;

    /** The delay time in ms a call would aim for: the note value at the tempo when synced, else the free time. */
    static double delayTimeMs (const RelayParams& params, double bpm) noexcept;

private:
    bool prepared = false;
    float appliedLowPassHz = 0.0f;
    float appliedHighPassHz = 0.0f;

    float maxDelaySamples() const noexcept { return (float) (4.0 * sampleRate); }
};
} // namespace hoven
