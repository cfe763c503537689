#pragma once

#include "engine/BlockRamp.h"

#include <array>
#include <cmath>
#include <vector>

namespace hoven
{
//==============================================================================
inline constexpr float svfPi = 3.14159265358979f;

/** A rational approximation of tan (w) for 0 <= w < pi / 2: the prewarped integrator gain of a
    state-variable filter, cheap enough to work out on every sample of a gliding cutoff. */
inline float tanApproximation (float w) noexcept
{
    const float w2 = w * w;
    const float w4 = w2 * w2;
    return w * (945.0f - 105.0f * w2 + w4) / (945.0f - 420.0f * w2 + 15.0f * w4);
}

/** The integrator gain of a cutoff in Hz at a sample rate. */
inline float integratorGain (float cutoffHz, float sampleRate) noexcept
{
    return tanApproximation (svfPi * cutoffHz / sampleRate);
}

struct SvfOutputs
{
    float low, band, high;
};

/** One sample of a topology-preserving state-variable filter with integrator gain g, damping k and
    h = 1 / (1 + g (g + k)). Stable for every g > 0 and k > 0, which is why every cutoff is kept
    below half the sample rate, where g stays finite and positive. */
inline SvfOutputs svfTick (float x, float& s1, float& s2, float g, float k, float h) noexcept
{
    const float hp = (x - s1 * (g + k) - s2) * h;
    const float bp = s1 + g * hp;
    s1 = bp + g * hp;
    const float lp = s2 + g * bp;
    s2 = lp + g * bp;
    return { lp, bp, hp };
}

/** Saturation that leaves small signals alone and holds large ones below 1 / amount. */
inline float softSaturate (float x, float amount) noexcept
{
    if (amount == 0.0f)
        return x;

    return x / std::sqrt (1.0f + amount * amount * x * x);
}

/** Output mix (low, band, high) of a morph position: 0 low-pass, 1 band-pass, 2 high-pass, 3 notch.
    comp is the resonance's loudness compensation, applied to the low and high outputs. */
std::array<float, 3> morphWeights (float m, float comp) noexcept;

//==============================================================================
/** Settings of the voice filter for one control block. */
struct VoiceFilterSettings
{
    bool on = true;
    int type = 1;
    int polarity = 0;
    float cutoffHz = 20000.0f;
    float resonance = 10.0f;
    float driveDb = 0.0f;
    float morph = 0.0f;
    double combHz = 261.6255653;
};

//==============================================================================
/** A tuned feedback comb: a delay line with a fractional all-pass, a damping low-pass and a DC
    blocker inside the loop, tuned so that the whole loop resonates exactly at the set frequency.
*/
struct CombLine
{
    static constexpr double minimumHz = 20.0;

    double sampleRate = 48000.0;
    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;
    int delayInt = 1;
    float feedback = 0.0f;
    float inputGain = 1.0f;
    float dampCoefficient = 0.0f;
    float allpassCoefficient = 0.0f;
    float dcCoefficient = 0.999f;

    float allpassIn = 0.0f;
    float allpassOut = 0.0f;
    float dampState = 0.0f;
    float dcIn = 0.0f;
    float dcOut = 0.0f;

    /** Sizes the buffer for the longest delay (20 Hz): the only allocation. */
    void prepare (double newSampleRate);

    void reset() noexcept;

    /** Sets frequency, feedback (0..1), polarity and damping cutoff for the coming block. A negative
        comb rings at odd harmonics only, with its fundamental still at hz. */
    void tune (double hz, float newFeedback, bool negative, double dampHz) noexcept;

    /** One sample through the loop; returns the comb's output. */
    float process (float input) noexcept
    {
        const float z = buffer[(size_t) ((writeIndex - delayInt) & mask)];

        const float p = allpassCoefficient * z + allpassIn - allpassCoefficient * allpassOut;
        allpassIn = z;
        allpassOut = p;

        const float l = (1.0f - dampCoefficient) * p + dampCoefficient * dampState;
        dampState = l;

        const float e = l - dcIn + dcCoefficient * dcOut;
        dcIn = l;
        dcOut = e;

        const float y = e * feedback + input * inputGain;

        // Softly limited below 2, so no feedback setting can run the loop away.
        const float half = 0.5f * y;
        buffer[(size_t) writeIndex] = y / std::sqrt (1.0f + half * half);
        writeIndex = (writeIndex + 1) & mask;
        return y;
    }
};

//==============================================================================
/** The voice's stereo filter: "LP 12", "LP 24", "HP 12", "BP" and "Comb", with morph, resonance,
    drive with loudness compensation, and 32-sample crossfades when the type or the on switch changes.
*/
struct VoiceFilter
{
    enum Type : int
    {
        lowPass12 = 0,
        lowPass24,
        highPass12,
        bandPass,
        comb
    };

    static constexpr float minimumCutoffHz = 10.0f;
    static constexpr float maximumCutoffRatio = 0.45f;
    static constexpr float maximumDriveDb = 24.0f;

    VoiceFilter() = default;

    /** Sets the sample rate and sizes both comb lines: the only allocation. */
    void prepare (double newSampleRate);

    /** A voice start: every state cleared, both types set to the start's type, the cutoff unset so
        that the first update lands on its value. */
    void start (int startType) noexcept;

    /** Once per control block; jump on a voice's first block. */
    void update (const VoiceFilterSettings& settings, bool jump) noexcept;

    /** One stereo sample, in place. */
    void process (float& left, float& right) noexcept;

    /** A run of stereo samples within one control block, in place: the same as per-sample calls, with
        the filter states kept in registers. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** The portable form of one sample, without vector instructions. Where those exist, process gives
        bit-identical results through them; this stays callable so that the two can be held together. */
    void processScalar (float& left, float& right) noexcept;

    /** Loudness in dB that the drive adds at a resonance (0..1) and a drive (dB), for a type. */
    static float driveLoudnessDb (int filterType, float resonance, float driveDb) noexcept;

    double sampleRate = 48000.0;

    /** Integrator states, laid out for the vector path: s1 of (stage 1 left, stage 1 right, stage 2
        left, stage 2 right), then their s2, then stage 3's (s1 left, s1 right, s2 left, s2 right). */
    alignas (16) float stageStates[12] {};
    CombLine combLeft, combRight;
    int type = lowPass24;
    int previousType = lowPass24;
    float cutoff = 0.0f;
    float cutoffGlide = 1.0f;
    std::array<float, 3> weightsA { 1.0f, 0.0f, 0.0f };
    std::array<float, 3> previousWeights { 1.0f, 0.0f, 0.0f };
    std::array<float, 3> weightsB { 1.0f, 0.0f, 0.0f };

    BlockRamp typeFade, onMix, damping, driveGain, saturation, compensation;
    BlockRamp mixA[3], mixB[3];

private:
    // Samples until every ramp has settled; settled ramps are read, not ticked.
    int rampSamplesLeft = 0;

    // The integrator gains for the last cutoff and damping: while neither moves, nothing is divided.
    float coefficientCutoff = -1.0f;
    float coefficientDamping = -1.0f;
    float coefficientG = 0.0f;
    float coefficientH = 1.0f;
    float coefficientH2 = 1.0f;

    // The last update's knobs other than the cutoff (as handed in), for telling a block that moves
    // only the cutoff.
    struct KnobInputs
    {
        bool valid = false;
        bool on = true;
        float resonance = 0.0f, driveDb = 0.0f, morph = 0.0f;
    };

    KnobInputs knobs;

    /** Everything of an update but the cutoff and the comb's tuning; r is the resonance (0..1). */
    void updateKnobs (const VoiceFilterSettings& settings, float r, bool jump) noexcept;

    // The knob curves of the last block's resonance, drive and loudness: they mostly repeat.
    float lastResonance = -1.0f, lastQ = 0.5f, lastCompensationShape = 1.0f;
    float lastDriveDb = -1.0f, lastDrive = 1.0f;
    float lastLoudnessDb = 1.0e30f, lastCompensation = 1.0f;

    struct StageOutputs
    {
        SvfOutputs first, cascade;
        float comb;
    };

    struct SampleControls
    {
        float fade, k, driveGain, saturation, compensation, onMix, g, h, h2;
        float mixA[3], mixB[3];
        bool combRuns;
    };

    /** Ticks the ramps and the cutoff glide; false while switched off and faded out. */
    inline bool nextControls (SampleControls& c) noexcept;

    /** The ramps' values, for a run in which none of them moves; the integrator gains are left out. */
    inline void settledControls (SampleControls& c) const noexcept;

    /** The integrator gains of the next numSamples (at most one block) samples of the gliding cutoff,
        as nextControls would work them out one by one; moves the cutoff on. */
    void glidingCoefficients (int numSamples, float k, float* g, float* h, float* h2) noexcept;

    bool isPlainCascade (const SampleControls& c) const noexcept;
    void processSettled (float* left, float* right, int numSamples, float* states, const SampleControls& c) noexcept;
    void processGliding (float* left, float* right, int numSamples, float* states) noexcept;
    inline float processChannel (float in, int channel, float* states, CombLine& line, const SampleControls& c) noexcept;
    inline void processFrame (float& left, float& right, float* states, const SampleControls& c) noexcept;

    template <typename Weights>
    static float typeOutput (int t, const Weights& w, const StageOutputs& s, float k) noexcept
    {
        if (t == lowPass24)
            return w[0] * s.cascade.low + w[1] * k * s.cascade.band + w[2] * s.cascade.high;

        if (t == comb)
            return s.comb;

        return w[0] * s.first.low + w[1] * k * s.first.band + w[2] * s.first.high;
    }
};
} // namespace hoven
