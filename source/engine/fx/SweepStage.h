#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace hoven
{
/** The per-block input of SWEEP, built by the rack. */
struct SweepParams
{
    int voicing = 0;        // 0 "Clean", 1 "DJ", 2 "Ladder", 3 "SVF", 4 "MS-20", 5 "SEM", 6 "Comb"
    float knob = 0.0f;      // -1 closes the low-pass, +1 opens the high-pass
    float resonance = 0.0f; // 0..1
    float drive = 0.0f;     // 0..1
};

namespace sweepVoicing
{
    enum : int
    {
        clean = 0,
        dj,
        ladder,
        svf,
        ms20,
        sem,
        comb,
        count
    };
}

/** One channel of the "MS-20" voicing: a two-pole low-pass half into a two-pole high-pass half, each with
    a saturating feedback path. */
struct Ms20State
{
    double sampleRate = 48000.0;
    float a = 0.0f, b = 0.0f, c = 0.0f; // low-pass half
    float p = 0.0f, q = 0.0f, r = 0.0f; // high-pass half

    void clear() noexcept;
};

/** One channel of the "Comb" voicing: a feed-forward and a feedback comb sharing one delay, then a notch. */
struct CombState
{
    std::vector<float> inputLine, outputLine;
    int inputMask = 0, outputMask = 0;
    int inputWrite = 0, outputWrite = 0;
    float dcCoefficient = 0.0f; // the 150 Hz one-pole that keeps the feedback path free of low rumble
    float dcState = 0.0f;
    float notchA1 = 0.0f, notchA2 = 0.0f, notchA3 = 0.0f, notchK = 0.0f;
    float notchS1 = 0.0f, notchS2 = 0.0f;
    double sampleRate = 48000.0;

    void clear() noexcept;
};

/** SWEEP, the one-knob filter with seven voicings. */
struct SweepStage
{
    using Svf = juce::dsp::StateVariableTPTFilter<float>;
    using Ladder = juce::dsp::LadderFilter<float>;
    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    SweepStage();

    void prepare (double newSampleRate);
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& block, const SweepParams& params) noexcept;

    double sampleRate = 48000.0;
    int maxBlock = 0;

    Svf cleanLow1, cleanLow2, cleanHigh1, cleanHigh2;
    Svf djLow, djHigh, djBand;
    Svf svfLow, svfHigh;
    Svf semLow, semHigh;

    Ladder ladderLow, ladderHigh;

    Ms20State ms20[2];
    CombState combs[2];

    juce::AudioBuffer<float> dryBlock, ladderBlock;

    Smoothed lowCutoff, highCutoff, lowQ, highQ, cleanClosingGain, drive, djAmount, lowEngage, highEngage;
    Smoothed ms20Feedback, ms20Saturation, combFrequency, combAmount, combFeedback, combNotchQ, engagement;
    std::array<Smoothed, sweepVoicing::count> voicingGain;

    bool engagementStarted = false;
    std::array<bool, sweepVoicing::count> wasActive {};
    float ladderPreviousMakeup = 1.0f;
    bool ladderMakeupStarted = false;

private:
    void resetVoicing (int voicing) noexcept;
    void processLadderBlock (int numChannels, int numSamples, float lowCut, float highCut, float resonance, float driveAmount) noexcept;
    float ms20Sample (Ms20State& s, float x, float gLow, float gHigh, float k, float sigma) const noexcept;
    float combSample (CombState& s, float x, float frequency, float feedback, float driveAmount) const noexcept;
    void setSvf (Svf& filter, float cutoffHz, float q) const noexcept;
};
} // namespace hoven
