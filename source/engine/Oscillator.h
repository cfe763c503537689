#pragma once

#include "engine/BlockRamp.h"
#include "engine/WavetableBank.h"

#include <cmath>

namespace hoven
{
/** The next numSamples values of a ramp into out, the same as that many calls of next; a settled
    ramp only repeats its value. */
inline void nextRampValues (BlockRamp& ramp, float* out, int numSamples) noexcept
{
    if (ramp.stepsLeft == 0)
    {
        // Held in a local: out might alias the ramp, and the fill then vectorises.
        const float value = ramp.value;

        for (int i = 0; i < numSamples; ++i)
            out[i] = value;

        return;
    }

    for (int i = 0; i < numSamples; ++i)
        out[i] = ramp.next();
}

/** Moves a ramp on by numSamples steps whose values nobody reads. */
inline void skipRampValues (BlockRamp& ramp, int numSamples) noexcept
{
    for (int i = 0; i < numSamples && ramp.stepsLeft > 0; ++i)
        ramp.next();
}

/** What the voice asks of one oscillator's unison stack for the coming control block. */
struct OscillatorSettings
{
    int wave = 2;              // 0 Sine, 1 Triangle, 2 Saw, 3 Square, 4 Pulse
    int voices = 1;            // unison count, held to 1..16
    int stack = 0;             // 0 Unison, 1 +Octave, 2 +Oct +5th, 3 Fifths, 4 Rising Fan
    int warpMode = 0;          // 0 Off, 1 Hard Sync, 2 Window Sync, 3 Bend, 4 Knee, 5 Width, 6 Steps
    double frequency = 440.0;  // Hz
    float detune = 0.0f;       // cents, held to 0..100
    float spread = 0.0f;       // percent
    float detuneCurve = 0.0f;  // held to -100..100
    float unisonBlend = 0.0f;  // percent
    float phase = 0.0f;        // percent of the start-phase offsets
    float warp = 0.0f;         // 0..1
    float warpShape = 0.0f;    // 0..1
    float fmBandwidth = 1.0f;  // how far FM widens the spectrum, >= 1
    bool fmActive = false;
};

/** A phase warp: its mode and the three values whose meaning depends on it. */
struct WarpSettings
{
    int mode = 0;
    float main = 1.0f;
    float pivot = 0.5f;
    float mix = 1.0f;
};

/** Six sine partials an octave apart in a six-octave window, weighted so a rising pitch never ends. */
struct ShepardLayer
{
    static constexpr int numPartials = 6;

    float phases[numPartials] {};
    float increments[numPartials] {};
    float glides[numPartials] {};
    float positions[numPartials] {};
    float stereoOffsets[numPartials] {};
    BlockRamp levels[numPartials] {};
};

struct WarpShape;

/** One of a voice's two oscillators: a unison stack of one wave plus the Shepard layer.

    The voice sets the two layer levels, the modulator flag and, in its prepare, the DC blocker's
    coefficient directly; everything else goes through setupStack, setupShepard and process.
*/
struct Oscillator
{
    static constexpr int maxVoices = 16;

    Oscillator();

    /** Puts the oscillator in its start state for a new note; wave 5 (Shepard) starts the stack on Saw. */
    void reset (int wave) noexcept;

    /** Once per control block; jump is true on the voice's first block and lands every value at once. */
    void setupStack (const OscillatorSettings& settings, double sampleRate, bool jump) noexcept;

    /** setupStack with the settings of the last call but for the frequency, which moved by the given
        number of octaves since the last call: the knobs stood still. */
    void glideStack (double frequency, double octavesMoved, double sampleRate) noexcept
    {
        glideHint = { true, stackSettings.frequency, octavesMoved };
        stackSettings.frequency = frequency;
        setUpStack (sampleRate, false, true);
        glideHint.valid = false;
    }

    /** Once per sample: adds the levelled, DC-blocked stereo into left and right and writes the
        unlevelled mono signal the voice uses as FM modulator into monoOut.
    */
    void process (float& left, float& right, float phaseModulation, float& monoOut) noexcept;

    /** A run of samples, the same as that many calls of the one-sample process (phaseModulation and
        monoOut per sample; monoOut may be null), with the stack rendered one unison voice at a time so
        each voice's state stays in registers. */
    void process (float* left, float* right, const float* phaseModulation, float* monoOut, int numSamples) noexcept;

    void setupWarp (const OscillatorSettings& settings, bool jump) noexcept;

    /** Loudness match of a warped wave against the plain one (1 for "Off"), 0.25..4. */
    float computeWarpGain (int wave, const WarpSettings& warpSettings, const MipPosition& mip) const noexcept;

    void renderStack (float& left, float& right, float phaseModulation) noexcept;
    float renderStackVoice (int wave, const WarpSettings& warpSettings, int voice, float phase,
                            float increment, float tableMix, float phaseModulation) const noexcept;
    float readWarped (int wave, const WarpSettings& warpSettings, const MipPosition& mip, float phase,
                      float offset) const noexcept;

    //==============================================================================
    float phases[maxVoices] {};
    float increments[maxVoices] {};
    float glides[maxVoices] {};
    float phaseOffsets[maxVoices] {};
    BlockRamp gainL[maxVoices] {};
    BlockRamp gainR[maxVoices] {};
    BlockRamp tableMix[maxVoices] {};
    MipPosition mips[maxVoices] {};

    int stackWave = 2;
    int previousWave = 2;
    WarpSettings warp;
    float bandwidth = 1.0f;
    WarpSettings previousWarp;
    float previousBandwidth = 1.0f;
    float previousWarpGain = 1.0f;

    BlockRamp crossfade, phaseAmount, warpMain, warpPivot, warpMix, warpGain;

    const WavetableBank* bank = nullptr;
    bool snap = true;

    ShepardLayer shepard;
    BlockRamp stackLevel, shepardLevel;
    bool modulator = false;

    float dcCoefficient = 0.9987f;
    float dcInLeft = 0.0f, dcOutLeft = 0.0f, dcInRight = 0.0f, dcOutRight = 0.0f;

private:
    // Samples left in the block the per-voice glides were set up for.
    int glideSamplesLeft = 0;

    // The unison voices that may sound in this block (non-zero or ramping gains at its setup); the
    // others cost nothing.
    int soundingVoices[maxVoices] {};
    int numSoundingVoices = 0;

    // Slots at or past this one have settled at silence (at least the stack's voice count in use).
    int slotsInUse = maxVoices;

    // The last look for sounding voices found every gain at rest, so the list holds until gains move again.
    bool soundingAtRest = false;

    // The settings of the last set-up, for a block that moves only the frequency.
    OscillatorSettings stackSettings;

    // The frequency a gliding stack left from, and how many octaves it moved since.
    struct GlideHint
    {
        bool valid = false;
        double from = 0.0, octaves = 0.0;
    };

    GlideHint glideHint;

    // The rows each voice reads of the stack's wave in this block (the second only while blended),
    // so the sample loop reads without looking them up again.
    struct VoiceRows
    {
        const float* row = nullptr;
        const float* nextRow = nullptr;
        float blend = 0.0f;
    };

    VoiceRows voiceRows[maxVoices] {};
    const float* sineRow = nullptr;

    // Per-voice frequency ratios and channel gains (before the Nyquist taper) of the stack's shape.
    struct StackLayout
    {
        bool valid = false;
        int voices = 0, stack = 0;
        float detune = 0.0f, curve = 0.0f, spread = 0.0f, blend = 0.0f;
        float knobs[4] {}; // detune, curve, spread and blend as handed in
        double frequencyRatios[maxVoices] {};
        double log2Ratios[maxVoices] {};
        double topRatio = 1.0; // the highest of the ratios
        float leftGains[maxVoices] {};
        float rightGains[maxVoices] {};
    };

    StackLayout layout;

    /** Returns false when the stack's shape is the one already laid out. */
    bool updateLayout (int voiceCount, const OscillatorSettings& settings) noexcept;

    struct VoiceSetupKey
    {
        bool valid = false;
        double frequency = 0.0, sampleRate = 0.0;
        float bandwidth = 0.0f, fmWidening = 0.0f;
        int voices = 0;
        bool tableOnly = false;
        bool belowFade = false;    // every voice took the plain wave's mix
        bool belowTaper = false;   // every voice took its full gain
        bool glidesAtRest = false; // the setup left every sounding voice's glide at 1
        int rowsWave = -1;         // the wave the voices' rows were last looked up for
    };

    VoiceSetupKey voiceSetup;

    // The wave and warp knobs as setupWarp last took them.
    struct WarpInputs
    {
        bool valid = false;
        int wave = 0, mode = 0;
        float warp = 0.0f, shape = 0.0f;
    };

    WarpInputs warpInputs;

    // Steps of setupStack: every voice set up anew, or the increments, glides and rows of a stack that
    // only glides; the key's frequency and glides; the sounding voices and their rows.
    void setUpStack (double sampleRate, bool jump, bool knobsAsBefore) noexcept;
    void setUpVoices (int n, double frequency, double sampleRate, float fmWidening, bool tableOnly, bool belowFade,
                      bool belowTaper, bool jump) noexcept;
    void glideVoices (int n, double frequency, double sampleRate, float fmWidening) noexcept;
    void fadeVoices (int n, double frequency, bool tableOnly) noexcept;

    // The stack's log2 of its frequency over the fade's start, worked out for the first voice that needs it.
    struct TableFade
    {
        bool tableOnly = false;
        bool log2Known = false;
        double log2OfFrequency = 0.0;
    };

    float tableFade (int j, double frequency, TableFade& fade) const noexcept;
    /** pow (ratio, 1 / 32), the per-sample factor that takes a voice's increment to its new value over
        one block, for the voices of one stack. They all move by the stack's frequency ratio, so their
        ratios differ from each other only by rounding: the first voice's power serves the rest through
        (1 + e)^p = 1 + p e + p (p - 1) / 2 e^2 + ..., whose next term stays below 2e-14 for |e| under
        2^-13, far below a float's rounding. A voice further away (a new layout, a voice that was still)
        takes a power of its own. */
    struct GlideFactor
    {
        static constexpr double power = 1.0 / (double) controlBlockSize;
        static constexpr double secondOrder = power * (power - 1.0) * 0.5;
        static constexpr double nearRatio = 1.0 / 8192.0;

        double inverseRatio = 0.0;
        double factor = 1.0;

        float operator() (double ratio) noexcept
        {
            if (inverseRatio > 0.0)
            {
                const double e = ratio * inverseRatio - 1.0;

                if (std::abs (e) < nearRatio)
                    return (float) (factor * (1.0 + e * (power + e * secondOrder)));
            }

            const double own = std::pow (ratio, power);

            if (inverseRatio == 0.0 && ratio > 0.0 && std::isfinite (ratio))
            {
                inverseRatio = 1.0 / ratio;
                factor = own;
            }

            return (float) own;
        }
    };

    /** The glide that takes a voice's increment to a new one over a block; a voice without an increment
        yet starts at the new one. */
    static float glideTo (float& current, float increment, GlideFactor& glide) noexcept;

    void glideVoice (int j, float target, float fmWidening, GlideFactor& glide) noexcept;
    void setMip (int j, const MipPosition& mip) noexcept;

#if defined (__SSE2__) || defined (_M_X64)
    // What the four-voice glide shares across a stack.
    struct StackStep
    {
        __m128d frequency, sampleRate, inverseRatio, factor, lowest, highest, nearRatio, power, secondOrder;
        __m128 bandwidth, widening;
        float fmWidening;
    };

    StackStep stackStep (double frequency, double sampleRate, const GlideFactor& glide, float fmWidening) const noexcept;
    void glideFour (int j, const StackStep& step, GlideFactor& glide) noexcept;
#endif
    void noteFrequency (double frequency, int n) noexcept;
    void findSoundingVoices (int n, bool sameRows) noexcept;

    // Moves on with every setup that changes a voice's glide, offset or gains, so what the runs share is
    // gathered again only then.
    unsigned int setupSerial = 0;

    // The eight-lane saws' shared values, two groups of eight voices at most.
    struct EightSawBlock
    {
        unsigned int serial = ~0u;
        bool usable = false;
        float glides[2][8] {}, offsets[2][8] {}, leftGains[2][8] {}, rightGains[2][8] {};
    };

    EightSawBlock eightSaws;

    bool voiceRampsAtRest() const noexcept;

    // The block forms work on at most one control block at a time. The stack's run adds into buffers that
    // start zeroed, are 16-byte aligned and have room for eight floats past the run.
    void processRun (float* left, float* right, const float* phaseModulation, float* monoOut, int numSamples) noexcept;
    void renderStackRun (float* left, float* right, const float* phaseModulation, int numSamples) noexcept;
    bool renderSawsEightWide (float* sumLeft, float* sumRight, float amount, float level, int glidingSamples,
                              int numSamples) noexcept;
    template <int mode>
    void renderVoicesWide (const int* voiceIndices, int lanes, float* sumLeft, float* sumRight,
                           const float* phaseModulation, const float* amounts, const float* gains,
                           const WarpShape* shapes, bool steadyRun, int glidingSamples, int numSamples) noexcept;
    template <int mode>
    void renderVoicesRun (float* left, float* right, const float* phaseModulation, const float* amounts,
                          const float* gains, const WarpSettings* warps, bool steadyRun, int glidingSamples,
                          int numSamples) noexcept;
    VoiceRows rowsFor (int wave, const MipPosition& mip) const noexcept;
    static float rowBlend (int wave, const MipPosition& mip) noexcept;
    template <int mode>
    void renderVoices (float& left, float& right, const WarpSettings& current, float amount, float gain,
                       float phaseModulation, bool gliding) noexcept;

    // The warp gain is measured over a whole cycle; blocks that ask again with the same wave, warp
    // and rows get the last answer instead of 256 more reads.
    struct WarpGainMemo
    {
        bool valid = false;
        int wave = 0;
        WarpSettings warp;
        MipPosition mip;
        float gain = 1.0f;
    };

    mutable WarpGainMemo warpGainMemo;
};

// Defined here so that the set-up and the one-sample form, in files of their own, both read it inline.
inline Oscillator::VoiceRows Oscillator::rowsFor (int wave, const MipPosition& mip) const noexcept
{
    if (wave == 0)
        return { sineRow, sineRow, 0.0f };

    return { bank->rowSamples (wave, mip.row), bank->rowSamples (wave, mip.nextRow), rowBlend (wave, mip) };
}

/** The share of the next row a voice reads: none for the sine, which has one row, or between equal rows. */
inline float Oscillator::rowBlend (int wave, const MipPosition& mip) noexcept
{
    return wave != 0 && mip.blend > 0.0f && mip.nextRow != mip.row ? mip.blend : 0.0f;
}

/** Once per control block: frequencies, glides, levels and stereo offsets of the six partials. */
void setupShepard (ShepardLayer& layer, double baseFrequency, double pitchOffsetOctaves, float spread,
                   float level, double sampleRate, bool jump) noexcept;

/** Once per sample: adds the partials into left and right (their levels included). */
void renderShepard (ShepardLayer& layer, float& left, float& right) noexcept;

/** The "Steps" warp's phase: steps quantised levels, each rising to the next over its last fraction
    smoothing, mixed with the plain phase by mix.
*/
float stepPhase (float phase, int steps, float smoothing, float mix) noexcept;

namespace detail
{
    inline float fractionOf (float x) noexcept { return x - std::floor (x); }
} // namespace detail

/** Polynomial band-limited step residual of the direct waves: t is the phase in 0..1, increment in
    cycles per sample; non-zero only within one increment of the wrap.
*/
inline float polyBlep (float t, float increment) noexcept
{
    if (t < increment)
    {
        const float u = t / increment;
        return 2.0f * u - u * u - 1.0f;
    }

    if (t > 1.0f - increment)
    {
        const float u = (t - 1.0f) / increment;
        return u * u + 2.0f * u + 1.0f;
    }

    return 0.0f;
}

/** Polynomial band-limited ramp residual of the direct triangle, non-zero within one increment of the wrap. */
inline float polyBlamp (float t, float increment) noexcept
{
    if (t < increment)
    {
        const float u = t / increment - 1.0f;
        return -u * u * u / 3.0f;
    }

    if (t > 1.0f - increment)
    {
        const float u = (t - 1.0f) / increment + 1.0f;
        return u * u * u / 3.0f;
    }

    return 0.0f;
}

/** sin (2 pi phase) for a phase in 0..1, by an odd polynomial on the quarter cycle: within a few float
    roundings of std::sin, without its call, and the same operations as the four-lane form. */
inline float unitSine (float phase) noexcept
{
    const float q = phase - (phase >= 0.5f ? 1.0f : 0.0f);
    const float folded = std::abs (q) > 0.25f ? std::copysign (0.5f, q) - q : q;
    const float x = folded * 6.28318530717958647692f;
    const float x2 = x * x;
    const float p = ((((((-1.6059044e-10f * x2 + 2.5052108e-08f) * x2 - 2.7557319e-06f) * x2 + 1.9841270e-04f) * x2
                       - 8.3333333e-03f) * x2 + 1.6666667e-01f) * x2);
    return x - x * p;
}

#if defined (__SSE2__) || defined (_M_X64)
/** unitSine in four lanes, operation for operation. */
inline __m128 unitSine (__m128 phase) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 q = _mm_sub_ps (phase, _mm_and_ps (_mm_cmpge_ps (phase, _mm_set1_ps (0.5f)), one));
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128 magnitude = _mm_andnot_ps (signBit, q);
    const __m128 half = _mm_or_ps (_mm_set1_ps (0.5f), _mm_and_ps (signBit, q));
    const __m128 fold = _mm_cmpgt_ps (magnitude, _mm_set1_ps (0.25f));
    const __m128 folded = _mm_or_ps (_mm_and_ps (fold, _mm_sub_ps (half, q)), _mm_andnot_ps (fold, q));
    const __m128 x = _mm_mul_ps (folded, _mm_set1_ps (6.28318530717958647692f));
    const __m128 x2 = _mm_mul_ps (x, x);
    __m128 p = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (-1.6059044e-10f), x2), _mm_set1_ps (2.5052108e-08f));
    p = _mm_sub_ps (_mm_mul_ps (p, x2), _mm_set1_ps (2.7557319e-06f));
    p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (1.9841270e-04f));
    p = _mm_sub_ps (_mm_mul_ps (p, x2), _mm_set1_ps (8.3333333e-03f));
    p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (1.6666667e-01f));
    p = _mm_mul_ps (p, x2);
    return _mm_sub_ps (x, _mm_mul_ps (x, p));
}
#endif

/** A directly computed wave at RMS 0.25 with polyBLEP/BLAMP corrections, for low pitches and the sub
    oscillator: 0 sine, 1 triangle, 3 square, 4 pulse, anything else saw. Phase in 0..1.
*/
inline float subOscSample (int shape, float phase, float increment) noexcept
{
    switch (shape)
    {
        case 0:
            return unitSine (phase) * 0.35355338f;

        case 1:
        {
            float e = 4.0f * phase;
            if (e >= 3.0f)
                e -= 4.0f;
            else if (e > 1.0f)
                e = 2.0f - e;

            const float corners = polyBlamp (detail::fractionOf (phase + 0.25f), increment)
                                  - polyBlamp (detail::fractionOf (phase + 0.75f), increment);
            return (4.0f * increment * corners + e) * 0.4330127f;
        }

        case 3:
        {
            const float edges = polyBlep (phase, increment) - polyBlep (detail::fractionOf (phase + 0.5f), increment);
            return (edges + (phase < 0.5f ? 1.0f : -1.0f)) * 0.25f;
        }

        case 4:
        {
            const float edges = polyBlep (phase, increment) - polyBlep (detail::fractionOf (phase + 0.75f), increment);
            return (edges + (phase < 0.25f ? 1.0f : -1.0f) + 0.5f) * 0.28867513f;
        }

        case 2:
        default:
            return (2.0f * phase - 1.0f - polyBlep (phase, increment)) * 0.4330127f;
    }
}
} // namespace hoven
