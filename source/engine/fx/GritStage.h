#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace hoven
{
/** GRIT's settings for one control block, filled by the engine from its values. */
struct GritParams
{
    bool on = false;
    bool foldOn = false;
    float drive = 0.0f;      // 0..1
    float shape = 0.0f;      // 0 sine fold .. 1 triangle fold
    bool crushOn = false;
    float bits = 16.0f;      // 2..16, fractional values allowed
    bool dither = false;
    bool sideOnly = false;
    bool rateOn = false;
    float rateHz = 48000.0f; // 200..192000
    bool smooth = false;
    float mix = 1.0f;        // 0..1
    int oversampling = 2;    // the stage always runs at twice the rate; kept for the record

    /** The record as the engine fills it from its 165 current values (switches above 0.5,
        percentages × 0.01, bits and rate unchanged); oversampling stays 2. */
    static GritParams fromValues (const float* values) noexcept;
};

/** The control values of one input sample, shared by both of its oversampled sub-samples. */
struct GritControls
{
    float driveGain = 1.0f;
    float shape = 0.0f;
    float step = 1.0f / 32768.0f;
    float rateIncrement = 1.0f;
    float smoothG = 0.0f;
    float mix = 1.0f;
    float foldAmount = 0.0f;
    float crushAmount = 0.0f;
    float rateAmount = 0.0f;
};

/** A polyphase IIR half-band filter of two chains of four first-order allpasses (order 17), used as a
    2x upsampler or as a 2x decimator. Flat to far above 0.45 of the base rate and deep in its stopband,
    so folding and crushing at the doubled rate leave little to alias back. */
struct PolyphaseHalfband
{
    static constexpr int numCoefficients = 8;
    static constexpr int sectionsPerChain = 4;

    struct Allpass
    {
        float previousInput = 0.0f;
        float previousOutput = 0.0f;

        float process (float x, float a) noexcept
        {
            const float y = a * (x - previousOutput) + previousInput;
            previousInput = x;
            previousOutput = y;
            return y;
        }
    };

    std::array<float, numCoefficients> coefficients {};
    Allpass upEven[sectionsPerChain], upOdd[sectionsPerChain];
    Allpass downEven[sectionsPerChain], downOdd[sectionsPerChain];
    float delayedSecond = 0.0f;

    PolyphaseHalfband() noexcept;

    /** The eight allpass coefficients of the elliptic half-band with the given transition bandwidth. */
    static std::array<float, numCoefficients> design (double transition) noexcept;

    void clear() noexcept;

    /** One base-rate sample in, two sub-samples out. */
    void upsample (float x, float& first, float& second) noexcept;

    /** Two sub-samples in, one base-rate sample out. */
    float decimate (float first, float second) noexcept;
};

/** A one-pole smoother that takes its first target at once. */
struct GritSmoother
{
    float coefficient = 1.0f;
    float value = 0.0f;
    bool initialised = false;

    float next (float target) noexcept
    {
        if (! initialised)
        {
            value = target;
            initialised = true;
        }
        else
        {
            value += coefficient * (target - value);
        }

        return value;
    }
};

/** The lo-fi stage: a wave folder, a bit crusher and a rate reducer, in that order, at twice the sample
    rate, then a dry/wet mix. Each section fades over 3 ms when switched and every continuous control
    glides over 10 ms. The stage switches itself: it does nothing while off and starts from a reset at
    the first block it is on again. */
struct GritStage
{
    static constexpr int foldRows = 49;    // drive gain 2^(i / 12), 1..16
    static constexpr int foldColumns = 9;  // shape j / 8

    using FoldTable = std::array<std::array<float, foldColumns>, foldRows>;

    FoldTable foldNorm {};
    double sampleRate = 48000.0;
    double phase = 1.0;

    PolyphaseHalfband upsamplers[2], decimators[2];

    double previousFoldInput[2] {};
    float dcState[2] {};
    float smoothState1[2] {};
    float smoothState2[2] {};
    float held[2] {};

    float dcG = 0.0f;
    float currentNorm = 1.0f;
    bool active = false;
    std::uint32_t seed = 27159;

    GritSmoother driveSmoother, shapeSmoother, bitsSmoother, rateSmoother, mixSmoother;
    GritSmoother foldSmoother, crushSmoother, rateAmountSmoother;

    void prepare (double newSampleRate);
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& block, const GritParams& params) noexcept;

    /** The folding curve: shape 0 a sine fold peaking at 2 / pi, shape 1 a triangle folding at +-1. */
    static double fold (double u, double shape) noexcept;

    /** An antiderivative of fold in u, bounded for every u, so the anti-aliased form stays precise. */
    static double foldIntegral (double u, double shape) noexcept;

private:
    void processCore (float& left, float& right, const GritControls& c, bool dither, bool sideOnly, bool smooth) noexcept;
    float foldChannel (int channel, float x, const GritControls& c) noexcept;
    float quantise (float x, float step, bool dither) noexcept;
    float nextRandom() noexcept;
};
} // namespace hoven
