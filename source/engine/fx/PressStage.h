#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace hoven
{
/** PRESS's settings for one call. The values here are the ones the chain puts in, and the fallback for any
    field that arrives non-finite. */
struct PressParams
{
    int mode = 0;                  // 0 "Drum", 1 "Glue", 2 "Vocal", 3 "Multi"; anything else plays as "Vocal"
    float thresholdDb = 0.0f;      // single-band modes
    float ratio = 4.0f;            // "Drum"
    int glueRatio = 1;             // "Glue": 0 or less 2:1, 1 4:1, 2 or more 10:1
    float attackMs = 30.0f;
    float releaseMs = 300.0f;
    float kneeDb = 2.0f;           // "Drum"
    float multiAmount = 0.0f;      // depth of "Multi", 0..1
    float makeupTrimDb = 0.0f;
    float mix = 1.0f;              // wet share
    float outputGainDb = 0.0f;
    float ceilingDb = -0.3f;
    float clipKnee = 0.35f;        // share of the ceiling over which the soft clipper bends
    float crossoverLowHz = 120.0f;
    float crossoverHighHz = 2500.0f;
    float bandUpWeight[3] { 1.0f, 1.0f, 1.0f };
    float bandDownWeight[3] { 1.0f, 1.0f, 1.0f };
    bool autoMakeup = true;
    bool glueDualRelease = true;
};

/** One second-order section in transposed direct form II, coefficients normalised by a0. */
struct PressBiquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    float process (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { s1 = s2 = 0.0f; }
};

/** A fourth-order Linkwitz-Riley low-pass and high-pass pair at one frequency: each side two identical
    Butterworth sections, so the two sides stay in phase and sum to an all-pass. */
struct PressCrossover
{
    PressBiquad lowPass[2];
    PressBiquad highPass[2];

    void design (float frequencyHz, double sampleRate) noexcept;
    void clear() noexcept;

    float low (float x) noexcept { return lowPass[1].process (lowPass[0].process (x)); }
    float high (float x) noexcept { return highPass[1].process (highPass[0].process (x)); }
};

/** The level follower and gain of one band of one channel in "Multi". */
struct PressBand
{
    float levelDb = -100.0f;
    float gainDb = 0.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float levelCoef = 0.0f;
    float upperDb = -24.0f;
    float lowerDb = -36.0f;
    float downSlope = 0.75f;
    float upSlope = 0.75f;
    float maxBoostDb = 18.0f;
    float upWeight = 1.0f;
    float downWeight = 1.0f;

    /** Follows the band signal and returns it with the band's gain applied. */
    float process (float s, float depth) noexcept;
};

/** The compressor of the effects chain: three single-band characters with an RMS detector and a soft knee,
    a three-band upward and downward mode, automatic make-up, a soft ceiling and a dry/wet mix. */
struct PressStage
{
    double sampleRate = 48000.0;

    float envelopeDb = 0.0f;
    float fastDb = 0.0f;
    float slowDb = 0.0f;
    float meanSquare = 0.0f;

    int lastMode = 1;

    // Left and right low split, left and right high split, left and right low-band all-pass.
    PressCrossover crossovers[6];
    PressBand bands[2][3];
    float appliedLowHz = 120.0f;
    float appliedHighHz = 2500.0f;
    double crossoverSampleRate = 48000.0;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> makeupGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixAmount;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> multiDepth;

    float requestedLowHz = 120.0f;
    float requestedHighHz = 2500.0f;

    PressStage() noexcept;

    /** A rate of 0 or less (or not finite) counts as 48000. Allocates nothing. */
    void prepare (double newSampleRate) noexcept;

    /** Clears detector and band states; the ramps keep their values. */
    void reset() noexcept;

    /** One or two channels in place; a single channel is compressed from itself alone. */
    void process (juce::AudioBuffer<float>& block, const PressParams& params) noexcept;

    /** Gain reduction in dB that the static curve gives a steady level. */
    static float staticReduction (float levelDb, float thresholdDb, float kneeDb, float ratio) noexcept;

    /** Passes samples below (1 - knee) of the ceiling untouched and bends the rest toward the ceiling. */
    static float softClip (float x, float ceiling, float knee) noexcept;

private:
    void designCrossovers() noexcept;
    void resetBands() noexcept;
    float singleBandReduction (float energy, float levelCoef, float attackCoef, float releaseCoef,
                               float fastCoef, float slowCoef, float thresholdDb, float kneeDb, float ratio,
                               bool dualRelease) noexcept;
    float processMultiChannel (int channel, float x, float depth) noexcept;
};
} // namespace hoven
