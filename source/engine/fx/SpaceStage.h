#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace hoven
{
/** SPACE's settings for one call, built by the rack for every control block. */
struct SpaceParams
{
    int type = 0;                      // 0 "Plate", 1 "Room", anything else "Hall"
    float size = 0.5f;                 // 0..1
    float decay = 0.5f;                // 0..1
    float mix = 0.0f;                  // wet share 0..1
    float damp = 0.5f;                 // 0..1
    float preDelayMs = 0.0f;           // the synced note value in ms, held to 0..1000
    bool equalPowerMix = true;         // false: a linear dry/wet law
    bool smoothing = true;             // false: loop gains, coefficients and diffusion delays jump
    float lowCutHz = 0.0f;             // input low cut, 20..500 Hz; 0 is off
    bool freeze = false;               // the tail circulates without loss and the input is shut out
    float motion = 0.0f;               // modulation amount 0..1
    bool crossfadePreDelay = true;     // false: a pre-delay change jumps
    float outputGain = 1.0f;           // gain of the wet output 0..1
    float decayOverrideSeconds = 0.0f; // when positive, replaces the voicing's decay time (0.05..60 s)
    float earlyScale = 1.0f;           // scale of the early part, 0..2
    float modDepthScale = 1.0f;        // scale of the resting modulation depth, 0..2
    float sizeScale = 1.0f;            // scale of the diffusion lengths, 0.25..4 (held inside the lines)
};

/** The constants that give one voicing its character. */
struct SpaceVoicing
{
    float preDelayAddMs;
    float diffusionMinMs;
    float diffusionMaxMs;
    float networkMinMs;
    float networkMaxMs;
    float decayMinSeconds;
    float decayMaxSeconds;
    float highDecayRatio;  // decay time of the highs relative to the decay time, at damp 0.5
    float dampingHz;       // corner between the network's two decay bands, at damp 0.5
    float modDepthMs;      // modulation depth at motion 0
    float earlyLevel;
    float lateLevel;
    float outputHighPassHz;
    float outputLowPassHz; // at damp 0.5
    float outputLevel;

    /** "Plate" for 0, "Room" for 1, "Hall" for any other type. */
    static const SpaceVoicing& forType (int type) noexcept;
};

/** A delay line whose power-of-two length lets positions wrap by masking. Delay 0 is the newest sample. */
struct SpaceDelayLine
{
    std::vector<float> buffer;
    int mask = 0;
    int writePosition = 0;

    /** Sizes the line to the smallest power of two at least minLength; keeps its memory when that is unchanged. */
    void allocate (int minLength);
    void clear() noexcept;

    void write (float x) noexcept
    {
        buffer[(size_t) writePosition] = x;
        writePosition = (writePosition + 1) & mask;
    }

    float at (int delay) const noexcept { return buffer[(size_t) ((writePosition - 1 - delay) & mask)]; }

    float readLinear (float delay) const noexcept
    {
        const int k = (int) delay;
        const float f = delay - (float) k;
        const float a = at (k);
        return a + f * (at (k + 1) - a);
    }

    /** Four-point Catmull-Rom between delays k and k + 1; needs k >= 1. */
    float readCatmullRom (float delay) const noexcept
    {
        const int k = (int) delay;
        const float f = delay - (float) k;
        const float xm1 = at (k - 1), x0 = at (k), x1 = at (k + 1), x2 = at (k + 2);
        const float c1 = 0.5f * (x1 - xm1);
        const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
        const float c3 = 1.5f * (x0 - x1) + 0.5f * (x2 - xm1);
        return x0 + f * (c1 + f * (c2 + f * c3));
    }
};

/** SPACE, the reverb at the end of the chain: a synced pre-delay, four stages of eight-line diffusion for
    the early part and a sixteen-line feedback delay network for the late part, with an equal-power mix.
    While frozen, the network circulates its content without loss and the output gain alone shapes the tail. */
struct SpaceStage
{
    static constexpr int diffusionStages = 4;
    static constexpr int diffusionLines = 8;
    static constexpr int networkLines = 16;

    struct DiffusionStage
    {
        SpaceDelayLine lines[diffusionLines];
        int delay[diffusionLines] {};
        int permutation[diffusionLines] {};
        float jitter[diffusionLines] {};
        float sign[diffusionLines] {};
        float targetDelay[diffusionLines] {};
        float currentDelay[diffusionLines] {};
    };

    double sampleRate = 48000.0;

    SpaceDelayLine preDelayLeft, preDelayRight;

    DiffusionStage diffusion[diffusionStages];

    SpaceDelayLine network[networkLines];
    float targetLength[networkLines] {};
    float currentLength[networkLines] {};
    float loopGain[networkLines] {};
    float highBandGain[networkLines] {};
    float dampingState[networkLines] {};
    float lengthJitter[networkLines] {};
    float modRateHz[networkLines] {};
    float modPhase[networkLines] {};

    float highPassLeft = 0.0f, highPassRight = 0.0f, lowPassLeft = 0.0f, lowPassRight = 0.0f;

    // Derived from the voicing and the settings that feed it.
    int preDelaySamples = 0;
    float dampingCoefficient = 0.0f;
    float restingModDepth = 0.0f; // samples
    float outputHighPassCoefficient = 0.0f;
    float outputLowPassCoefficient = 0.0f;
    float earlyLevel = 0.0f;
    float lateLevel = 1.0f;
    float outputLevel = 1.0f;
    static constexpr float earlyNormalisation = 0.35355338f; // 1 / sqrt (8)
    static constexpr float lateNormalisation = 0.25f;        // 1 / sqrt (16)

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp;
    bool voiced = false;

    float smoothedLoopGain[networkLines] {};
    float smoothedHighBandGain[networkLines] {};

    float lowCutLeft[2] {}, lowCutRight[2] {};

    float preDelayTarget = 0.0f; // samples

    float smoothedDamping = 0.0f;
    float smoothedHighPass = 0.0f;
    float smoothedLowPass = 0.0f;

    // A voicing switch changes the part levels and the modulation depth; they glide with the coefficients,
    // since a jump in either would click.
    float smoothedModDepth = 0.0f;
    float smoothedEarlyLevel = 0.0f;
    float smoothedLateLevel = 1.0f;
    float smoothedOutputLevel = 1.0f;

    float glide60 = 0.0f;
    float smooth20 = 0.0f;
    float freezeStep = 0.0f;

    float freezeAmount = 0.0f;
    float motionSmoothed = 0.0f;
    float lowCutSmoothed = 0.0f;
    float gain = 1.0f;

    float crossfadeCurrent = 0.0f;
    float crossfadeNext = 0.0f;
    float crossfadeProgress = 0.0f;
    float crossfadeStep = 0.0f;
    bool crossfading = false;
    bool primed = false;

    struct VoicingCache
    {
        int type = -1;
        float size = 0.0f;
        float decaySeconds = 0.0f;
        float damp = 0.0f;
        float preDelayMs = 0.0f;
        float sizeScale = 0.0f;
        float earlyScale = 0.0f;
        float modDepthScale = 0.0f;
    };

    VoicingCache cache;

    /** Sizes every line for the rate (0 or less, or not finite, counts as 48000) and resets. Until the
        first prepare the stage owns no memory and passes blocks through unchanged. */
    void prepare (double newSampleRate);

    /** Silences every line and filter; the network's lengths, phases and the voicing stay. */
    void reset() noexcept;

    /** Processes the block in place; a one-channel block feeds its left channel to both inputs. */
    void process (juce::AudioBuffer<float>& block, const SpaceParams& params) noexcept;

    /** The settings with every value held to its range and non-finite values at their defaults. */
    static SpaceParams sanitised (const SpaceParams& params) noexcept;

private:
    void updateVoicing (const SpaceParams& p) noexcept;
    void prime() noexcept;
};
} // namespace hoven
