#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace hoven
{
/** HEAT's settings for one stage call, built by the rack from the block's FxParams. */
struct HeatParams
{
    int mode = 0;       // 0 Tape, 1 Tube, 2 Drive, 3 Fuzz, 4 Air, 5 Console, 6 Transformer, 7 Soft, 8 Hard
    float drive = 0.0f; // 0..1
    float mix = 1.0f;   // 0..1
};

namespace heatMode
{
    enum : int
    {
        tape = 0,
        tube,
        drive,
        fuzz,
        air,
        console,
        transformer,
        soft,
        hard,
        count
    };
}

/** The memoryless curves the HEAT modes are built from; each is odd, its antiderivative even. */
enum class HeatCurve
{
    tanh,
    quadraticClip,
    exponentialClip,
    sineClip,
    cubicClip,
    clamp
};

/** The shaping curve of one sample frame, rebuilt from the mode and the effective drive.

    The offset takes out the curve's value at the bias, so silence stays silence however
    asymmetric the curve is made; the normalisation keeps an input at the reference amplitude
    near that amplitude, so the drive changes the colour more than the level.
*/
struct HeatShaper
{
    HeatCurve curve = HeatCurve::tanh;
    float k = 1.0f;
    float bias = 0.0f;
    float offset = 0.0f;
    float norm = 1.0f;

    static HeatShaper forMode (int mode, float effectiveDrive) noexcept;

    /** The curve's output for input x. */
    double shape (double x) const noexcept;

    /** An antiderivative of shape, for the anti-aliased form. */
    double antiderivative (double x) const noexcept;

    /** The curve with its first-order antiderivative form faded in by amount: the rectangle-filtered
        curve between the previous input and this one, which folds far less energy back below
        Nyquist than the plain curve does once the drive is high. */
    float shapeAntialiased (float u, float uPrevious, float amount) const noexcept;
};

/** The curve f alone (odd) and its even antiderivative P, as the shapers use them. */
double heatCurveValue (HeatCurve curve, double u) noexcept;
double heatCurveIntegral (HeatCurve curve, double u) noexcept;

/** A biquad's five coefficients, normalised by a0. */
struct HeatToneCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

enum class HeatToneKind
{
    none,
    peak,
    highShelf
};

/** A peak or slope-1 high shelf at frequency hz; "none" or a gain of practically 0 dB is the identity. */
HeatToneCoefficients designHeatTone (HeatToneKind kind, double hz, double gainDb, double q, double sampleRate) noexcept;

/** The saturation stage: nine modes of level-dependent shaping with anti-aliasing faded in by the drive,
    band splits for Air, Drive and Transformer, a DC blocker on the added distortion, two tone filters
    that grow with the square root of the drive, a slow output-gain computer for Tape and Transformer,
    and a dry/wet mix. Drive and mix glide over 20 ms, so knob and lane moves never step. */
struct HeatStage
{
    static constexpr int maxChannels = 2;

    struct Channel
    {
        float lp3500 = 0.0f, lp200 = 0.0f, lp300 = 0.0f, lp1500 = 0.0f, lp350 = 0.0f, lp4000 = 0.0f;
        float previousInput = 0.0f;
        float dcState = 0.0f;
        float gainSplit = 0.0f;
        double tone1z1 = 0.0, tone1z2 = 0.0, tone2z1 = 0.0, tone2z2 = 0.0;
    };

    double sampleRate = 48000.0;

    float cAirSplit = 0.0f, cTransformerSplit = 0.0f, cDriveSplit = 0.0f;
    float cDriveMidHigh = 0.0f, cDriveMidLow = 0.0f, cDrivePost = 0.0f;
    float cSlow = 0.0f, cFastDc = 0.0f, cEnvelope = 0.0f, cGain = 0.0f;

    Channel channels[maxChannels];

    int lastMode = -1;
    int fastDcCountdown = 0;
    int fastDcSamples = 0;
    int toneCountdown = 0;
    float lastToneDrive = -1.0f;

    float envelope = 0.0f;
    float smoothedEnvelope = 0.0f;
    float heldLevel = 0.0f;
    float gainTarget = 1.0f;
    float smoothedGain = 1.0f;

    HeatToneCoefficients tone1, tone2;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> driveSmoother, mixSmoother;

    void prepare (double newSampleRate);
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& block, const HeatParams& params) noexcept;

private:
    void clearFilterStates() noexcept;
    void designToneFilters (int mode, double sqrtDrive) noexcept;
};
} // namespace hoven
