#include "Oscillator.h"

#include <algorithm>
#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define QELTA_OSCILLATOR_SSE 1
 #if defined (__GNUC__)
  #define QELTA_LANES_INLINE inline __attribute__ ((always_inline))
  #define QELTA_LANES_LAMBDA_INLINE __attribute__ ((always_inline))
 #else
  #define QELTA_LANES_INLINE __forceinline
  #define QELTA_LANES_LAMBDA_INLINE
 #endif
#else
 #define QELTA_OSCILLATOR_SSE 0
#endif

// Eight-lane loops, for processors that have them, chosen at run time.
#if QELTA_OSCILLATOR_SSE && defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__)
 #include <immintrin.h>
 #define QELTA_EIGHT_LANES 1
#else
 #define QELTA_EIGHT_LANES 0
#endif

namespace hoven
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr float twoPi = 6.28318530717958647692f;
    constexpr float sqrtTwo = 1.41421356237309504880f;

    constexpr float minIncrement = 1.0e-7f; // cycles per sample
    constexpr float maxIncrement = 0.48f;

    // Below this the stack computes its waves directly; above the upper edge it reads the tables.
    constexpr double directWaveTopHz = 1000.0;
    constexpr double log2OfTableFade = 0.5849625; // log2 (1500 / 1000)

    // Hard Sync corrects its wrap only where the B-spline kernel (two samples each side) fits the cycle.
    constexpr float syncCorrectionMaxIncrement = 0.25f;
    constexpr float slopeProbe = 1.0f / 2048.0f; // phase distance of the derivative estimate

    constexpr int warpGainPoints = 256;
    constexpr float shepardPartialLevel = 0.23570228f;

    enum WarpMode : int
    {
        warpOff = 0,
        hardSync,
        windowSync,
        bend,
        knee,
        width,
        steps,
        numWarpModes
    };

    enum StackPattern : int
    {
        unison = 0,
        plusOctave,
        plusOctFifth,
        fifths,
        risingFan
    };

    constexpr int shepardWave = 5;

    float finiteOr (float value, float fallback) noexcept
    {
        return std::isfinite (value) ? value : fallback;
    }

    // The engine prepares with 48 kHz when it is handed no usable rate; so does the oscillator.
    double usableSampleRate (double sampleRate) noexcept
    {
        return sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
    }

    // The increment clamp, with a NaN landing on the slowest rate instead of passing through.
    float clampIncrement (double rawIncrement) noexcept
    {
        if (! (rawIncrement > (double) minIncrement))
            return minIncrement;

        return rawIncrement < (double) maxIncrement ? (float) rawIncrement : maxIncrement;
    }

    // floor (x); for the bounded phases of the sample loop it is an int conversion.
    float floorOf (float x) noexcept
    {
        if (std::abs (x) < 1073741824.0f)
        {
            int whole = (int) x;
            whole -= x < (float) whole ? 1 : 0;
            return (float) whole;
        }

        return std::floor (x);
    }

    float fractionalPart (float x) noexcept
    {
        return x - floorOf (x);
    }

    // The "Steps" phase with its two divisions given as factors (1 / steps, 1 / smoothing).
    float quantisedPhase (float phase, float steps, float inverseSteps, float smoothing, float inverseSmoothing,
                          float mix) noexcept
    {
        const float scaled = phase * steps;
        const float step = floorOf (scaled);
        float rise = 0.0f;

        if (smoothing > 0.0f)
        {
            const float t = (scaled - step - (1.0f - smoothing)) * inverseSmoothing;
            if (t >= 0.0f)
                rise = std::min (1.0f, t);
        }

        float result = phase + ((step + rise) * inverseSteps - phase) * mix;
        if (result >= 1.0f)
            result -= 1.0f;

        return result;
    }

    /** The direct saw of subOscSample, its polyBLEP worked out on both sides and then chosen: the
        same values, without a branch. */
    inline float directSaw (float t, float increment) noexcept
    {
        const float rising = t / increment;
        const float falling = (t - 1.0f) / increment;
        const float afterWrap = 2.0f * rising - rising * rising - 1.0f;
        const float beforeWrap = falling * falling + 2.0f * falling + 1.0f;
        const float blep = t < increment ? afterWrap : (t > 1.0f - increment ? beforeWrap : 0.0f);
        return (2.0f * t - 1.0f - blep) * 0.4330127f;
    }

#if QELTA_OSCILLATOR_SSE
    // The same operations lane by lane, so each lane matches the one-sample form bit for bit.
    QELTA_LANES_INLINE __m128 directSaw (__m128 t, __m128 increment) noexcept
    {
        const __m128 one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f);
        const __m128 isAfter = _mm_cmplt_ps (t, increment);
        const __m128 isBefore = _mm_cmpgt_ps (t, _mm_sub_ps (one, increment));
        const __m128 plain = _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (two, t), one), _mm_set1_ps (0.4330127f));

        // Most samples lie far from a wrap, where the correction is zero and needs no division.
        if (_mm_movemask_ps (_mm_or_ps (isAfter, isBefore)) == 0)
            return plain;

        const __m128 rising = _mm_div_ps (t, increment);
        const __m128 falling = _mm_div_ps (_mm_sub_ps (t, one), increment);
        const __m128 afterWrap = _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (two, rising), _mm_mul_ps (rising, rising)), one);
        const __m128 beforeWrap = _mm_add_ps (_mm_add_ps (_mm_mul_ps (falling, falling), _mm_mul_ps (two, falling)), one);
        const __m128 before = _mm_and_ps (isBefore, beforeWrap);
        const __m128 blep = _mm_or_ps (_mm_and_ps (isAfter, afterWrap), _mm_andnot_ps (isAfter, before));
        return _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (_mm_mul_ps (two, t), one), blep), _mm_set1_ps (0.4330127f));
    }
#endif

    void clearRamp (BlockRamp& ramp) noexcept
    {
        ramp = BlockRamp {};
    }

    void settleRamp (BlockRamp& ramp, float value) noexcept
    {
        ramp.setTarget (value, true);
    }

    float stackInterval (int pattern, int distance, int centre) noexcept
    {
        switch (pattern)
        {
            case plusOctave:   return (distance & 1) != 0 ? 12.0f : 0.0f;
            case plusOctFifth:
            {
                static constexpr float octaveAndFifth[] = { 0.0f, 12.0f, 19.0f };
                return octaveAndFifth[distance % 3];
            }
            case fifths:       return (float) (distance % 4) * 7.01955f;
            case risingFan:    return distance == 0 ? 0.0f : (distance == centre ? 24.0f : 12.0f);
            case unison:
            default:           return 0.0f;
        }
    }

    // Golden-ratio pan positions of the side voices, zero-mean so the stack stays centred.
    float sidePanValue (int m, int sideCount) noexcept
    {
        auto golden = [] (int k) { return 2.0f * fractionalPart ((float) k * 0.618034f) - 1.0f; };

        float sum = 0.0f;
        for (int k = 1; k <= sideCount; ++k)
            sum += golden (k);

        return golden (m) - sum / (float) sideCount;
    }
} // namespace

//==============================================================================
Oscillator::Oscillator()
    : bank (&WavetableBank::instance()),
      sineRow (bank->rowSamples (0, 0))
{
    for (auto& rows : voiceRows)
        rows = rowsFor (stackWave, MipPosition {});
}

void Oscillator::reset (int wave) noexcept
{
    stackWave = previousWave = (wave == shepardWave ? 2 : wave);
    warp = WarpSettings {};
    previousWarp = WarpSettings {};
    bandwidth = previousBandwidth = previousWarpGain = 1.0f;

    settleRamp (crossfade, 1.0f);
    settleRamp (phaseAmount, 1.0f);
    settleRamp (warpMix, 1.0f);
    settleRamp (warpGain, 1.0f);
    settleRamp (warpMain, 1.0f);
    settleRamp (warpPivot, 0.5f);

    for (int i = 0; i < maxVoices; ++i)
    {
        const double offset = 0.137 * (double) (i * i) + 0.618034 * (double) i;
        phaseOffsets[i] = i == 0 ? 0.0f : (float) std::fmod (offset, 1.0);
        phases[i] = 0.0f;
        increments[i] = 0.0f;
        glides[i] = 1.0f;
        clearRamp (gainL[i]);
        clearRamp (gainR[i]);
        clearRamp (tableMix[i]);
        mips[i] = MipPosition {};
        voiceRows[i] = rowsFor (stackWave, mips[i]);
    }

    glideSamplesLeft = 0;
    numSoundingVoices = 0;
    layout.valid = false;
    voiceSetup.valid = false;

    for (int i = 0; i < ShepardLayer::numPartials; ++i)
    {
        shepard.phases[i] = 0.0f;
        shepard.increments[i] = 0.0f;
        shepard.glides[i] = 1.0f;
        clearRamp (shepard.levels[i]);
    }

    clearRamp (stackLevel);
    clearRamp (shepardLevel);

    // Both sides of the DC blocker start clean: a held output would replay the last note's offset
    // (or a NaN) into this one.
    dcInLeft = dcOutLeft = dcInRight = dcOutRight = 0.0f;
}

//==============================================================================
void Oscillator::setupWarp (const OscillatorSettings& settings, bool jump) noexcept
{
    const float w = std::clamp (finiteOr (settings.warp, 0.0f), 0.0f, 1.0f);
    const float sh = std::clamp (finiteOr (settings.warpShape, 0.5f), 0.0f, 1.0f);
    const int mode = (settings.warpMode > warpOff && settings.warpMode < numWarpModes) ? settings.warpMode : warpOff;

    WarpSettings next { mode, 1.0f, 0.5f, 1.0f };
    float nextBandwidth = 1.0f;

    switch (mode)
    {
        case hardSync:
            next.main = std::exp2 (4.0f * w);
            nextBandwidth = next.main;
            break;

        case windowSync:
            next.main = std::exp2 (4.0f * w);
            next.pivot = 0.05f + 0.9f * sh;
            nextBandwidth = next.main;
            break;

        case bend:
            next.main = std::exp2 (3.0f * w);
            next.pivot = 0.05f + 0.9f * sh;
            nextBandwidth = next.main;
            break;

        case knee:
            next.main = (1.0f - 0.96f * w) * 0.5f;
            nextBandwidth = 0.5f / next.main;
            break;

        case width:
            next.main = 0.9f * w;
            nextBandwidth = 1.0f / (1.0f - next.main);
            break;

        case steps:
            next.main = std::exp2 (7.0f - 6.0f * w);
            next.pivot = sh;
            next.mix = std::min (1.0f, 10.0f * w);
            nextBandwidth = sh > 0.05f ? next.mix * (1.0f / sh - 1.0f) + 1.0f : 1.0f;
            break;

        default:
            break;
    }

    const bool changed = settings.wave != stackWave || mode != warp.mode;

    if (changed)
    {
        previousWave = stackWave;
        previousWarp = WarpSettings { warp.mode, warpMain.target, warpPivot.target, warpMix.target };
        previousBandwidth = bandwidth;
        previousWarpGain = warpGain.target;
        stackWave = settings.wave;
        crossfade = BlockRamp {};
    }

    if (jump)
        crossfade.setTarget (1.0f, true);
    else if (crossfade.value != 1.0f)
        crossfade.setTarget (1.0f, false);

    snap = jump || changed;

    warp.mode = mode;
    bandwidth = nextBandwidth;
    warpMain.setTarget (next.main, snap);
    warpPivot.setTarget (next.pivot, snap);
    warpMix.setTarget (next.mix, snap);
}

void Oscillator::setupStack (const OscillatorSettings& settings, double sampleRate, bool jump) noexcept
{
    sampleRate = usableSampleRate (sampleRate);
    setupWarp (settings, jump);

    phaseAmount.setTarget (std::clamp (finiteOr (settings.phase, 100.0f) * 0.01f, 0.0f, 1.0f), jump);

    const int n = std::clamp (settings.voices, 1, maxVoices);
    const double frequency = std::isnan (settings.frequency) ? 440.0 : settings.frequency;
    const float fmWidening = std::max (1.0f, settings.fmBandwidth);
    const bool tableOnly = settings.fmActive || warp.mode != warpOff;

    const bool layoutChanged = updateLayout (n, settings);

    // A block that repeats the last one's inputs over voices whose glides and ramps have all come to
    // rest would set every voice exactly as it stands.
    auto& key = voiceSetup;
    const bool repeats = ! jump && ! layoutChanged && key.valid && key.glidesAtRest && key.frequency == frequency
                         && key.sampleRate == sampleRate && key.bandwidth == bandwidth && key.fmWidening == fmWidening
                         && key.voices == n && key.tableOnly == tableOnly && voiceRampsAtRest();

    if (! repeats)
    {
        for (int j = 0; j < maxVoices; ++j)
        {
            if (j >= n)
            {
                gainL[j].setTarget (0.0f, jump);
                gainR[j].setTarget (0.0f, jump);
                continue;
            }

            const double voiceFrequency = frequency * layout.frequencyRatios[j];
            const double rawIncrement = voiceFrequency / sampleRate;
            const float increment = clampIncrement (rawIncrement);

            float mipIncrement = increment;

            if (jump || ! (increments[j] > 0.0f))
            {
                increments[j] = increment;
                glides[j] = 1.0f;
            }
            else
            {
                glides[j] = increment == increments[j]
                                ? 1.0f
                                : (float) std::pow ((double) increment / (double) increments[j], 1.0 / (double) controlBlockSize);
                mipIncrement = std::max (mipIncrement, increments[j]);
            }

            mips[j] = mipPositionFor (mipIncrement * bandwidth * fmWidening);

            // The direct waveform alone up to 1 kHz, the table alone from 1.5 kHz, a smoothstep between.
            float mixTarget = 1.0f;

            if (! tableOnly)
            {
                const double above = voiceFrequency > directWaveTopHz
                                         ? std::log2 (voiceFrequency / directWaveTopHz) / log2OfTableFade
                                         : 0.0;
                const float w = (float) std::clamp (above, 0.0, 1.0);
                mixTarget = (3.0f - 2.0f * w) * w * w;
            }

            tableMix[j].setTarget (mixTarget, jump);

            const float taper = nyquistTaper (voiceFrequency, sampleRate);
            gainL[j].setTarget (layout.leftGains[j] * taper, jump);
            gainR[j].setTarget (layout.rightGains[j] * taper, jump);
        }

        key.valid = true;
        key.frequency = frequency;
        key.sampleRate = sampleRate;
        key.bandwidth = bandwidth;
        key.fmWidening = fmWidening;
        key.voices = n;
        key.tableOnly = tableOnly;
        key.glidesAtRest = true;

        for (int j = 0; j < n; ++j)
            key.glidesAtRest = key.glidesAtRest && glides[j] == 1.0f;
    }

    glideSamplesLeft = controlBlockSize;

    // A repeated setup left every mip position as it was; the rows change only with the wave.
    const bool sameRows = repeats && key.rowsWave == stackWave;
    key.rowsWave = stackWave;

    // A repeated setup keeps every voice's glide, offset and gains, and with them what the eight-lane
    // saws gathered (unless that found them unusable, which settling ramps may have changed).
    if (! sameRows || ! eightSaws.usable)
        ++setupSerial;

    numSoundingVoices = 0;
    for (int j = 0; j < maxVoices; ++j)
    {
        if (! sameRows)
            voiceRows[j] = rowsFor (stackWave, mips[j]);

        if (gainL[j].value != 0.0f || gainR[j].value != 0.0f || gainL[j].stepsLeft > 0 || gainR[j].stepsLeft > 0)
            soundingVoices[numSoundingVoices++] = j;
    }

    const WarpSettings target { warp.mode, warpMain.target, warpPivot.target, warpMix.target };
    warpGain.setTarget (computeWarpGain (stackWave, target, mips[(n - 1) / 2]), snap);
}

bool Oscillator::voiceRampsAtRest() const noexcept
{
    for (int j = 0; j < maxVoices; ++j)
        if (gainL[j].stepsLeft != 0 || gainR[j].stepsLeft != 0 || tableMix[j].stepsLeft != 0)
            return false;

    return true;
}

bool Oscillator::updateLayout (int n, const OscillatorSettings& settings) noexcept
{
    const float detuneCents = std::clamp (finiteOr (settings.detune, 0.0f), 0.0f, 100.0f);
    const float curve = std::clamp (finiteOr (settings.detuneCurve, 0.0f), -100.0f, 100.0f);
    const float spread = std::clamp (finiteOr (settings.spread, 0.0f) * 0.01f, 0.0f, 1.0f);
    const float blend = std::clamp (finiteOr (settings.unisonBlend, 0.0f) * 0.01f, 0.0f, 1.0f);

    // Detune, intervals, pans and the level law change only with these knobs.
    if (layout.valid && layout.voices == n && layout.stack == settings.stack && layout.detune == detuneCents
        && layout.curve == curve && layout.spread == spread && layout.blend == blend)
        return false;

    layout.valid = true;
    layout.voices = n;
    layout.stack = settings.stack;
    layout.detune = detuneCents;
    layout.curve = curve;
    layout.spread = spread;
    layout.blend = blend;

    const float curveExponent = std::exp2 (curve / 50.0f);
    const int centre = (n - 1) / 2;
    const bool oddStack = (n & 1) != 0 && n >= 3;

    // Blend 0 leaves the centre voice alone; blend 1 puts the sides at sin 72 degrees against its cos.
    float centreGain = 1.0f, sideGain = 1.0f, normaliser = 1.0f / std::sqrt ((float) n);

    if (oddStack)
    {
        const float theta = (1.2f - 0.4f * blend) * blend * (float) (pi * 0.5);
        centreGain = std::cos (theta);
        sideGain = std::sin (theta);
        normaliser = 1.0f / std::sqrt ((float) (n - 1) * sideGain * sideGain + centreGain * centreGain);
    }

    const int sideCount = (n & 1) != 0 ? n - 1 : n;

    for (int j = 0; j < n; ++j)
    {
        const float h = n == 1 ? 0.0f : 2.0f * (float) j / (float) (n - 1) - 1.0f;
        const float shaped = std::copysign (std::pow (std::abs (h), curveExponent), h);
        const int distance = std::abs (2 * j - (n - 1)) / 2;
        const float interval = stackInterval (settings.stack, distance, centre);
        layout.frequencyRatios[j] = std::exp2 ((double) (detuneCents * shaped) / 1200.0 + (double) interval / 12.0);

        float pan = 0.0f;

        if (n > 1 && ! (oddStack && j == centre))
        {
            const int m = ((n & 1) != 0 && j > centre) ? j : j + 1;
            pan = sidePanValue (m, sideCount);
        }

        const float angle = (spread * pan + 1.0f) * (float) (pi * 0.25);
        const float voiceGain = oddStack ? (j == centre ? centreGain : sideGain) : 1.0f;
        layout.leftGains[j] = std::cos (angle) * normaliser * voiceGain * sqrtTwo;
        layout.rightGains[j] = std::sin (angle) * normaliser * voiceGain * sqrtTwo;
    }

    return true;
}

//==============================================================================
namespace
{
    /** Cubic read of a voice's rows, blended as the bank blends a mip position. */
    struct RowReader
    {
        const float* row;
        const float* nextRow;
        float blend;

        float operator() (float phase) const noexcept
        {
            const auto at = detail::cyclePoint (phase);
            return blend > 0.0f ? detail::catmullRomBlend (row, nextRow, blend, at) : detail::catmullRom (row, at);
        }
    };

    // 0.5 - 0.5 cos (2 pi u), the sync window, read from the bank's sine (accurate to about 1e-7).
    float raisedCosine (const float* sineRow, float u) noexcept
    {
        constexpr float unitSine = 1.0f / 0.35355339f;
        return 0.5f - 0.5f * unitSine * readTableCubic (sineRow, u + 0.25f);
    }

} // namespace

/** A warp with the divisions of its phase map turned into factors, once per sample. */
struct WarpShape : WarpSettings
{
    float lowScale = 1.0f;
    float highScale = 1.0f;

    // "Steps": the whole step count, the share of the next count, and their reciprocals.
    float stepCount = 1.0f, stepsShare = 0.0f, inverseSteps = 1.0f, inverseNextSteps = 0.5f, inverseSmoothing = 0.0f;

    WarpShape() noexcept : WarpShape (WarpSettings {}) {}

    explicit WarpShape (const WarpSettings& w) noexcept
        : WarpSettings (w)
    {
        switch (mode)
        {
            case windowSync: lowScale = 0.5f / pivot; highScale = 0.5f / (1.0f - pivot); break;
            case bend:       lowScale = 1.0f / pivot; highScale = 1.0f / (1.0f - pivot); break;
            case knee:       lowScale = 0.5f / main;  highScale = 0.5f / (1.0f - main); break;
            case width:      lowScale = 1.0f / (1.0f - main); break;

            case steps:
            {
                // The step count is bounded in float before it becomes a whole number.
                const float count = std::clamp (finiteOr (main, 1.0f), 1.0f, 128.0f);
                stepCount = (float) (int) count;
                stepsShare = count - stepCount;
                inverseSteps = 1.0f / stepCount;
                inverseNextSteps = 1.0f / (stepCount + 1.0f);
                inverseSmoothing = pivot > 0.0f ? 1.0f / pivot : 0.0f;
                break;
            }

            default:         break;
        }
    }
};

namespace
{

    template <int mode, typename Table>
    float warpedRead (const WarpShape& w, float phase, float offset, const float* sineRow, const Table& table) noexcept
    {
        if constexpr (mode == hardSync)
        {
            return table (fractionalPart (phase * w.main) + offset);
        }
        else if constexpr (mode == windowSync)
        {
            const float u = phase < w.pivot ? phase * w.lowScale : 0.5f + (phase - w.pivot) * w.highScale;
            return table (fractionalPart (phase * w.main) + offset) * raisedCosine (sineRow, u);
        }
        else if constexpr (mode == bend)
        {
            const float warped = phase < w.pivot
                                     ? w.pivot * std::pow (phase * w.lowScale, w.main)
                                     : 1.0f - (1.0f - w.pivot) * std::pow ((1.0f - phase) * w.highScale, w.main);
            return table (warped + offset);
        }
        else if constexpr (mode == knee)
        {
            const float warped = phase < w.main ? phase * w.lowScale : 0.5f + (phase - w.main) * w.highScale;
            return table (warped + offset);
        }
        else if constexpr (mode == width)
        {
            return table ((phase < 1.0f - w.main ? phase * w.lowScale : 0.0f) + offset);
        }
        else if constexpr (mode == steps)
        {
            const float v = table (quantisedPhase (phase, w.stepCount, w.inverseSteps, w.pivot, w.inverseSmoothing, w.mix) + offset);

            if (w.stepsShare > 0.0f)
                return v + (table (quantisedPhase (phase, w.stepCount + 1.0f, w.inverseNextSteps, w.pivot, w.inverseSmoothing, w.mix)
                                   + offset)
                            - v)
                           * w.stepsShare;

            return v;
        }
        else
        {
            return table (phase + offset);
        }
    }

    template <typename Table>
    float warpedRead (const WarpShape& w, float phase, float offset, const float* sineRow, const Table& table) noexcept
    {
        switch (w.mode)
        {
            case hardSync:   return warpedRead<hardSync> (w, phase, offset, sineRow, table);
            case windowSync: return warpedRead<windowSync> (w, phase, offset, sineRow, table);
            case bend:       return warpedRead<bend> (w, phase, offset, sineRow, table);
            case knee:       return warpedRead<knee> (w, phase, offset, sineRow, table);
            case width:      return warpedRead<width> (w, phase, offset, sineRow, table);
            case steps:      return warpedRead<steps> (w, phase, offset, sineRow, table);
            default:         return warpedRead<warpOff> (w, phase, offset, sineRow, table);
        }
    }

    /** What the Hard Sync wrap correction reads of a voice's table at a sync ratio: the size of the
        step at the wrap and the slope change before its scaling by ratio and increment. */
    struct SyncTerms
    {
        float jumpSize;
        float slopeDifference;
    };

    template <typename Table>
    SyncTerms syncTermsFor (float ratio, const Table& table) noexcept
    {
        const float left = ratio - std::floor (ratio);
        return { table (0.0f) - table (left),
                 table (slopeProbe) - table (-slopeProbe) - (table (left + slopeProbe) - table (left - slopeProbe)) };
    }

    /** The correction of a sample within two samples of the wrap (the caller has checked that it is). */
    float syncCorrectionWith (const SyncTerms& terms, float ratio, float phase, float increment) noexcept
    {
        const float sinceWrap = phase / increment;
        const float toWrap = (1.0f - phase) / increment;
        const float slopeChange = terms.slopeDifference * 1024.0f * ratio * increment;

        float correction = 0.0f;

        if (sinceWrap < 2.0f)
            correction += blampResidual (sinceWrap) * slopeChange + blepResidual (sinceWrap) * terms.jumpSize;

        if (toWrap < 2.0f)
            correction += blampResidual (-toWrap) * slopeChange + blepResidual (-toWrap) * terms.jumpSize;

        return correction;
    }

    bool syncCorrectionApplies (float phase, float increment) noexcept
    {
        if (! (increment > 0.0f && increment <= syncCorrectionMaxIncrement))
            return false;

        // Compared as products first: most samples are far from the wrap and need no division.
        const float nearWrap = 2.0f * increment;
        return phase < nearWrap || 1.0f - phase < nearWrap;
    }

    /** The Hard Sync wrap's band-limited step and ramp correction, within two samples of the wrap. */
    template <typename Table>
    float syncCorrection (const WarpSettings& w, float phase, float increment, const Table& table) noexcept
    {
        if (! syncCorrectionApplies (phase, increment))
            return 0.0f;

        return syncCorrectionWith (syncTermsFor (w.main, table), w.main, phase, increment);
    }

    template <int mode, typename Table>
    void addWarpStatistics (const WarpShape& w, const float* sineRow, const Table& table, double& sum,
                            double& squares) noexcept
    {
        for (int i = 0; i < warpGainPoints; ++i)
        {
            const float u = ((float) i + 0.5f) / (float) warpGainPoints;
            const double v = warpedRead<mode> (w, u, 0.0f, sineRow, table);
            sum += v;
            squares += v * v;
        }
    }
} // namespace

Oscillator::VoiceRows Oscillator::rowsFor (int wave, const MipPosition& mip) const noexcept
{
    if (wave == 0)
        return { sineRow, sineRow, 0.0f };

    const bool blended = mip.blend > 0.0f && mip.nextRow != mip.row;
    return { bank->rowSamples (wave, mip.row), bank->rowSamples (wave, mip.nextRow), blended ? mip.blend : 0.0f };
}

float Oscillator::computeWarpGain (int wave, const WarpSettings& warpSettings, const MipPosition& mip) const noexcept
{
    if (warpSettings.mode <= warpOff || warpSettings.mode >= numWarpModes)
        return 1.0f;

    auto& memo = warpGainMemo;

    if (memo.valid && memo.wave == wave && memo.warp.mode == warpSettings.mode && memo.warp.main == warpSettings.main
        && memo.warp.pivot == warpSettings.pivot && memo.warp.mix == warpSettings.mix && memo.mip.row == mip.row
        && memo.mip.nextRow == mip.nextRow && memo.mip.blend == mip.blend)
        return memo.gain;

    const auto rows = rowsFor (wave, mip);
    const RowReader table { rows.row, rows.nextRow, rows.blend };

    double plainSum = 0.0, plainSquares = 0.0, warpedSum = 0.0, warpedSquares = 0.0;
    // The plain wave is read where the points fall exactly on stored samples (u * 2048 = 8i + 4), so
    // its cubic read is the sample itself, blended between the rows as the bank blends them.
    constexpr int sampleStride = WavetableBank::cycleLength / warpGainPoints;

    for (int i = 0; i < warpGainPoints; ++i)
    {
        const int n = i * sampleStride + sampleStride / 2;
        const float v = rows.row[n];
        const double plain = rows.blend > 0.0f ? v + (rows.nextRow[n] - v) * rows.blend : v;
        plainSum += plain;
        plainSquares += plain * plain;
    }

    const WarpShape shape (warpSettings);

    switch (warpSettings.mode)
    {
        case hardSync:   addWarpStatistics<hardSync> (shape, sineRow, table, warpedSum, warpedSquares); break;
        case windowSync: addWarpStatistics<windowSync> (shape, sineRow, table, warpedSum, warpedSquares); break;
        case bend:       addWarpStatistics<bend> (shape, sineRow, table, warpedSum, warpedSquares); break;
        case knee:       addWarpStatistics<knee> (shape, sineRow, table, warpedSum, warpedSquares); break;
        case width:      addWarpStatistics<width> (shape, sineRow, table, warpedSum, warpedSquares); break;
        case steps:      addWarpStatistics<steps> (shape, sineRow, table, warpedSum, warpedSquares); break;
        default:         break;
    }

    const double count = (double) warpGainPoints;
    const double plainVariance = std::max (0.0, plainSquares / count - (plainSum / count) * (plainSum / count));
    const double warpedVariance = warpedSquares / count - (warpedSum / count) * (warpedSum / count);
    const double gain = std::sqrt (plainVariance / std::max (warpedVariance, 1.0e-12));

    memo.valid = true;
    memo.wave = wave;
    memo.warp = warpSettings;
    memo.mip = mip;
    memo.gain = std::isnan (gain) ? 1.0f : (float) std::clamp (gain, 0.25, 4.0);
    return memo.gain;
}

float Oscillator::readWarped (int wave, const WarpSettings& w, const MipPosition& mip, float phase, float offset) const noexcept
{
    const auto rows = rowsFor (wave, mip);
    return warpedRead (WarpShape (w), phase, offset, sineRow, RowReader { rows.row, rows.nextRow, rows.blend });
}

float Oscillator::renderStackVoice (int wave, const WarpSettings& w, int voice, float phase, float increment,
                                    float mix, float phaseModulation) const noexcept
{
    const auto rows = rowsFor (wave, mips[voice]);
    const RowReader table { rows.row, rows.nextRow, rows.blend };

    if (w.mode <= warpOff || w.mode >= numWarpModes)
    {
        float y = mix < 1.0f ? subOscSample (wave, phase, increment) : 0.0f;

        if (mix > 0.0f)
            y += (table (phase + phaseModulation) - y) * mix;

        return y;
    }

    float y = warpedRead (WarpShape (w), phase, phaseModulation, sineRow, table);

    if (w.mode == hardSync)
        y += syncCorrection (w, phase, increment, table);

    return y;
}

template <int mode>
void Oscillator::renderVoices (float& left, float& right, const WarpSettings& current, float amount, float gain,
                               float phaseModulation, bool gliding) noexcept
{
    const WarpShape shape (current);

    // Summed locally: the outputs are references the compiler must assume alias the voice state.
    float sumLeft = 0.0f, sumRight = 0.0f;

    for (int k = 0; k < numSoundingVoices; ++k)
    {
        const int j = soundingVoices[k];

        if (gainL[j].value == 0.0f && gainR[j].value == 0.0f && gainL[j].stepsLeft == 0 && gainR[j].stepsLeft == 0)
            continue;

        float phase = amount * phaseOffsets[j] + phases[j];
        if (phase >= 1.0f)
            phase -= 1.0f;

        const float mix = tableMix[j].next();
        const float increment = increments[j];
        const RowReader table { voiceRows[j].row, voiceRows[j].nextRow, voiceRows[j].blend };
        float y;

        if constexpr (mode == warpOff)
        {
            y = mix < 1.0f ? subOscSample (stackWave, phase, increment) : 0.0f;

            if (mix > 0.0f)
                y += (table (phase + phaseModulation) - y) * mix;
        }
        else
        {
            y = warpedRead<mode> (shape, phase, phaseModulation, sineRow, table);

            if constexpr (mode == hardSync)
                y += syncCorrection (current, phase, increment, table);
        }

        const float x = y * gain;
        const float gl = gainL[j].next();
        const float gr = gainR[j].next();

        phases[j] += increment;
        if (phases[j] >= 1.0f)
            phases[j] -= 1.0f;

        if (gliding)
            increments[j] *= glides[j];

        sumLeft += x * gl;
        sumRight += x * gr;
    }

    left += sumLeft;
    right += sumRight;
}

void Oscillator::renderStack (float& left, float& right, float phaseModulation) noexcept
{
    const float fade = crossfade.next();
    const float amount = phaseAmount.next();
    const float gain = warpGain.next();
    const WarpSettings current { warp.mode, warpMain.next(), warpPivot.next(), warpMix.next() };

    // The glides bring each increment to its block target in one block; a stack that keeps running
    // without a new setup (a modulator whose wave turned to Shepard) then holds its pitch.
    const bool gliding = glideSamplesLeft > 0;
    if (gliding)
        --glideSamplesLeft;

    if (fade >= 1.0f)
    {
        switch (current.mode)
        {
            case hardSync:   renderVoices<hardSync> (left, right, current, amount, gain, phaseModulation, gliding); return;
            case windowSync: renderVoices<windowSync> (left, right, current, amount, gain, phaseModulation, gliding); return;
            case bend:       renderVoices<bend> (left, right, current, amount, gain, phaseModulation, gliding); return;
            case knee:       renderVoices<knee> (left, right, current, amount, gain, phaseModulation, gliding); return;
            case width:      renderVoices<width> (left, right, current, amount, gain, phaseModulation, gliding); return;
            case steps:      renderVoices<steps> (left, right, current, amount, gain, phaseModulation, gliding); return;
            default:         renderVoices<warpOff> (left, right, current, amount, gain, phaseModulation, gliding); return;
        }
    }

    // The 32 samples after a wave or warp change render both stacks and crossfade them.
    float sumLeft = 0.0f, sumRight = 0.0f;

    for (int k = 0; k < numSoundingVoices; ++k)
    {
        const int j = soundingVoices[k];

        if (gainL[j].value == 0.0f && gainR[j].value == 0.0f && gainL[j].stepsLeft == 0 && gainR[j].stepsLeft == 0)
            continue;

        float phase = amount * phaseOffsets[j] + phases[j];
        if (phase >= 1.0f)
            phase -= 1.0f;

        const float mix = tableMix[j].next();
        float x = renderStackVoice (stackWave, current, j, phase, increments[j], mix, phaseModulation) * gain;
        const float old = renderStackVoice (previousWave, previousWarp, j, phase, increments[j], mix, phaseModulation)
                          * previousWarpGain;
        x = old + (x - old) * fade;

        const float gl = gainL[j].next();
        const float gr = gainR[j].next();

        phases[j] += increments[j];
        if (phases[j] >= 1.0f)
            phases[j] -= 1.0f;

        if (gliding)
            increments[j] *= glides[j];

        sumLeft += x * gl;
        sumRight += x * gr;
    }

    left += sumLeft;
    right += sumRight;
}

void Oscillator::process (float& left, float& right, float phaseModulation, float& monoOut) noexcept
{
    const float a = stackLevel.next();
    const float z = shepardLevel.next();

    float stackLeft = 0.0f, stackRight = 0.0f, shepardLeft = 0.0f, shepardRight = 0.0f;

    if (a != 0.0f || (modulator && shepardLevel.target == 0.0f))
        renderStack (stackLeft, stackRight, phaseModulation);

    if (z != 0.0f || (modulator && shepardLevel.target != 0.0f))
        renderShepard (shepard, shepardLeft, shepardRight);

    monoOut = (stackLeft + stackRight + shepardLeft + shepardRight) * sqrtTwo;

    const float xLeft = stackLeft * a + shepardLeft * z;
    const float xRight = stackRight * a + shepardRight * z;

    const float yLeft = dcCoefficient * dcOutLeft + xLeft - dcInLeft;
    const float yRight = dcCoefficient * dcOutRight + xRight - dcInRight;
    dcInLeft = xLeft;
    dcOutLeft = yLeft;
    dcInRight = xRight;
    dcOutRight = yRight;

    left += yLeft;
    right += yRight;
}

void Oscillator::process (float* left, float* right, const float* phaseModulation, float* monoOut, int numSamples) noexcept
{
    for (int done = 0; done < numSamples; done += controlBlockSize)
    {
        const int n = std::min (controlBlockSize, numSamples - done);
        processRun (left + done, right + done, phaseModulation + done, monoOut != nullptr ? monoOut + done : nullptr, n);
    }
}

QELTA_VECTOR_CLONES void Oscillator::processRun (float* left, float* right, const float* phaseModulation, float* monoOut, int n) noexcept
{
    float a[controlBlockSize];
    nextRampValues (stackLevel, a, n);

    // A layer renders only on the samples where the one-sample form would call it, so its state
    // advances exactly as often.
    const bool stackModulates = modulator && shepardLevel.target == 0.0f;
    const bool shepardModulates = modulator && shepardLevel.target != 0.0f;
    const bool stackThroughout = stackModulates || (stackLevel.stepsLeft == 0 && stackLevel.value != 0.0f);

    // The stack sums four or eight samples at a time into these, so they are aligned and have room past
    // the run.
    alignas (16) float stackLeft[controlBlockSize + 8] {}, stackRight[controlBlockSize + 8] {};

    if (stackThroughout)
    {
        renderStackRun (stackLeft, stackRight, phaseModulation, n);
    }
    else
    {
        int stackSamples[controlBlockSize];
        int numStackSamples = 0;

        for (int i = 0; i < n; ++i)
            if (a[i] != 0.0f || stackModulates)
                stackSamples[numStackSamples++] = i;

        if (numStackSamples == n)
        {
            renderStackRun (stackLeft, stackRight, phaseModulation, n);
        }
        else if (numStackSamples > 0)
        {
            float pm[controlBlockSize];
            alignas (16) float l[controlBlockSize + 8] {}, r[controlBlockSize + 8] {};

            for (int k = 0; k < numStackSamples; ++k)
                pm[k] = phaseModulation[stackSamples[k]];

            renderStackRun (l, r, pm, numStackSamples);

            for (int k = 0; k < numStackSamples; ++k)
            {
                stackLeft[stackSamples[k]] = l[k];
                stackRight[stackSamples[k]] = r[k];
            }
        }
    }

    float inLeft = dcInLeft, outLeft = dcOutLeft, inRight = dcInRight, outRight = dcOutRight;

    // A Shepard layer at rest at zero, not needed as a modulator, adds nothing and moves no state.
    if (shepardLevel.stepsLeft == 0 && shepardLevel.value == 0.0f && ! shepardModulates)
    {
        if (monoOut != nullptr)
            for (int i = 0; i < n; ++i)
                monoOut[i] = (stackLeft[i] + stackRight[i]) * sqrtTwo;

        for (int i = 0; i < n; ++i)
        {
            const float xLeft = stackLeft[i] * a[i];
            const float xRight = stackRight[i] * a[i];

            const float yLeft = dcCoefficient * outLeft + xLeft - inLeft;
            const float yRight = dcCoefficient * outRight + xRight - inRight;
            inLeft = xLeft;
            outLeft = yLeft;
            inRight = xRight;
            outRight = yRight;

            left[i] += yLeft;
            right[i] += yRight;
        }
    }
    else
    {
        float z[controlBlockSize];
        nextRampValues (shepardLevel, z, n);

        float shepardLeft[controlBlockSize] {}, shepardRight[controlBlockSize] {};

        for (int i = 0; i < n; ++i)
            if (z[i] != 0.0f || shepardModulates)
                renderShepard (shepard, shepardLeft[i], shepardRight[i]);

        if (monoOut != nullptr)
            for (int i = 0; i < n; ++i)
                monoOut[i] = (stackLeft[i] + stackRight[i] + shepardLeft[i] + shepardRight[i]) * sqrtTwo;

        for (int i = 0; i < n; ++i)
        {
            const float xLeft = stackLeft[i] * a[i] + shepardLeft[i] * z[i];
            const float xRight = stackRight[i] * a[i] + shepardRight[i] * z[i];

            const float yLeft = dcCoefficient * outLeft + xLeft - inLeft;
            const float yRight = dcCoefficient * outRight + xRight - inRight;
            inLeft = xLeft;
            outLeft = yLeft;
            inRight = xRight;
            outRight = yRight;

            left[i] += yLeft;
            right[i] += yRight;
        }
    }

    dcInLeft = inLeft;
    dcOutLeft = outLeft;
    dcInRight = inRight;
    dcOutRight = outRight;
}

void Oscillator::renderStackRun (float* left, float* right, const float* phaseModulation, int n) noexcept
{
    // The samples of a wave or warp crossfade render both stacks; they stay one at a time.
    if (crossfade.stepsLeft > 0 || ! (crossfade.value >= 1.0f))
    {
        for (int i = 0; i < n; ++i)
            renderStack (left[i], right[i], phaseModulation[i]);

        return;
    }

    float amounts[controlBlockSize], gains[controlBlockSize];
    const bool steadyRun = phaseAmount.stepsLeft == 0 && warpGain.stepsLeft == 0;
    nextRampValues (phaseAmount, amounts, n);
    nextRampValues (warpGain, gains, n);

    // The plain stack never reads the warp values; its ramps still move.
    WarpSettings warps[controlBlockSize];

    if (warp.mode == warpOff)
    {
        skipRampValues (warpMain, n);
        skipRampValues (warpPivot, n);
        skipRampValues (warpMix, n);
        warps[0] = WarpSettings { warp.mode, warpMain.value, warpPivot.value, warpMix.value };
    }
    else
    {
        float main[controlBlockSize], pivot[controlBlockSize], mix[controlBlockSize];
        nextRampValues (warpMain, main, n);
        nextRampValues (warpPivot, pivot, n);
        nextRampValues (warpMix, mix, n);

        for (int i = 0; i < n; ++i)
            warps[i] = WarpSettings { warp.mode, main[i], pivot[i], mix[i] };
    }

    const int glidingSamples = std::min (glideSamplesLeft, n);
    glideSamplesLeft -= glidingSamples;

    switch (warp.mode)
    {
        case hardSync:   renderVoicesRun<hardSync> (left, right, phaseModulation, amounts, gains, warps, steadyRun, glidingSamples, n); return;
        case windowSync: renderVoicesRun<windowSync> (left, right, phaseModulation, amounts, gains, warps, steadyRun, glidingSamples, n); return;
        case bend:       renderVoicesRun<bend> (left, right, phaseModulation, amounts, gains, warps, steadyRun, glidingSamples, n); return;
        case knee:       renderVoicesRun<knee> (left, right, phaseModulation, amounts, gains, warps, steadyRun, glidingSamples, n); return;
        case width:      renderVoicesRun<width> (left, right, phaseModulation, amounts, gains, warps, steadyRun, glidingSamples, n); return;
        case steps:      renderVoicesRun<steps> (left, right, phaseModulation, amounts, gains, warps, steadyRun, glidingSamples, n); return;
        default:         renderVoicesRun<warpOff> (left, right, phaseModulation, amounts, gains, warps, steadyRun, glidingSamples, n); return;
    }
}

namespace
{
    /** A voice's products of one run, lane-major: sample i of lane k at [i * 4 + k]. */
    constexpr int laneCount = 4;

    // When a voice's loop would find both gains settled at zero: from that sample on it stands still.
    int samplesUntilSilent (const BlockRamp& left, const BlockRamp& right) noexcept
    {
        constexpr int never = 1 << 20;
        auto settledZeroFrom = [] (const BlockRamp& r)
        {
            if (r.stepsLeft == 0)
                return r.value == 0.0f ? 0 : never;

            return r.target == 0.0f ? r.stepsLeft : never;
        };

        return std::max (settledZeroFrom (left), settledZeroFrom (right));
    }

    /** One unison voice's sample, as the stack renders it one voice at a time. */
    template <int mode>
    float stackSample (int wave, const WarpShape& shape, float phase, float phaseModulation, float increment, float mix,
                       const float* sineRow, const RowReader& table) noexcept
    {
        if constexpr (mode == warpOff)
        {
            float y = mix < 1.0f ? subOscSample (wave, phase, increment) : 0.0f;

            if (mix > 0.0f)
                y += (table (phase + phaseModulation) - y) * mix;

            return y;
        }
        else
        {
            float y = warpedRead<mode> (shape, phase, phaseModulation, sineRow, table);

            if constexpr (mode == hardSync)
                y += syncCorrection (shape, phase, increment, table);

            return y;
        }
    }

    /** One voice over a run, one sample at a time; its products go to out[i * stride] (summed in when
        accumulate is set). Returns how many samples it sounded before its gains settled at zero. */
    template <int mode, bool accumulate>
    void renderVoiceAlone (int wave, BlockRamp& gainLeft, BlockRamp& gainRight, BlockRamp& mixRamp, float& voicePhase,
                           float& increment, float glide, float offset, const RowReader& table, const float* sineRow,
                           const float* phaseModulation, const float* amounts, const float* gains,
                           const WarpShape* shapes, int glidingSamples, int n, float* outLeft, float* outRight,
                           int stride) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            // A voice that has faded to silence stands still from here on.
            if (gainLeft.value == 0.0f && gainRight.value == 0.0f && gainLeft.stepsLeft == 0 && gainRight.stepsLeft == 0)
                break;

            float phase = amounts[i] * offset + voicePhase;
            if (phase >= 1.0f)
                phase -= 1.0f;

            const float mix = mixRamp.next();
            const float y = stackSample<mode> (wave, shapes[mode == warpOff ? 0 : i], phase, phaseModulation[i], increment,
                                               mix, sineRow, table);

            const float x = y * gains[i];
            const float gl = gainLeft.next();
            const float gr = gainRight.next();

            voicePhase += increment;
            if (voicePhase >= 1.0f)
                voicePhase -= 1.0f;

            if (i < glidingSamples)
                increment *= glide;

            if constexpr (accumulate)
            {
                outLeft[i * stride] += x * gl;
                outRight[i * stride] += x * gr;
            }
            else
            {
                outLeft[i * stride] = x * gl;
                outRight[i * stride] = x * gr;
            }
        }
    }

#if QELTA_OSCILLATOR_SSE
    //==============================================================================
    // Four unison voices side by side, one per lane. Every lane performs the operations of the
    // one-voice form in the same order, so each lane's samples are that voice's samples.

    QELTA_LANES_INLINE __m128 laneMask (__m128 mask, __m128 value) noexcept { return _mm_and_ps (mask, value); }

    QELTA_LANES_INLINE __m128 laneSelect (__m128 mask, __m128 whenSet, __m128 otherwise) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, whenSet), _mm_andnot_ps (mask, otherwise));
    }

    /** floorOf in four lanes; false when a lane lies outside the int range (or is not a number). */
    QELTA_LANES_INLINE bool wideFloor (__m128 x, __m128& result) noexcept
    {
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
        if (_mm_movemask_ps (_mm_cmplt_ps (magnitude, _mm_set1_ps (1073741824.0f))) != 0xf)
            return false;

        const __m128 whole = _mm_cvtepi32_ps (_mm_cvttps_epi32 (x));
        result = _mm_sub_ps (whole, _mm_and_ps (_mm_cmplt_ps (x, whole), _mm_set1_ps (1.0f)));
        return true;
    }

    /** detail::fractionOf for the bounded phases of the direct waves. */
    QELTA_LANES_INLINE __m128 wideFraction (__m128 x) noexcept
    {
        const __m128 whole = _mm_cvtepi32_ps (_mm_cvttps_epi32 (x));
        return _mm_sub_ps (x, _mm_sub_ps (whole, _mm_and_ps (_mm_cmplt_ps (x, whole), _mm_set1_ps (1.0f))));
    }

    /** The rows each lane reads, blended as each voice's mip position blends them. */
    struct WideTable
    {
        const float* rows[laneCount];
        const float* nextRows[laneCount];
        __m128 blend;
        bool blended;
    };

    QELTA_LANES_INLINE void gatherNeighbours (const float* const* rows, const int* index, __m128& y0, __m128& y1, __m128& y2,
                                  __m128& y3) noexcept
    {
        y0 = _mm_loadu_ps (rows[0] + index[0] - 1);
        y1 = _mm_loadu_ps (rows[1] + index[1] - 1);
        y2 = _mm_loadu_ps (rows[2] + index[2] - 1);
        y3 = _mm_loadu_ps (rows[3] + index[3] - 1);
        _MM_TRANSPOSE4_PS (y0, y1, y2, y3);
    }

    /** The bank's Catmull-Rom read in four lanes (weights and sums in the order of detail::catmullRom). */
    QELTA_LANES_INLINE bool wideCubic (const WideTable& table, __m128 phase, __m128& result) noexcept
    {
        const __m128 scaled = _mm_mul_ps (phase, _mm_set1_ps ((float) WavetableBank::cycleLength));
        __m128 whole;
        if (! wideFloor (scaled, whole))
            return false;

        const __m128 t = _mm_sub_ps (scaled, whole);
        alignas (16) int index[laneCount];
        _mm_store_si128 (reinterpret_cast<__m128i*> (index),
                         _mm_and_si128 (_mm_cvttps_epi32 (whole), _mm_set1_epi32 (WavetableBank::cycleLength - 1)));

        __m128 ym1, y0, y1, y2;
        gatherNeighbours (table.rows, index, ym1, y0, y1, y2);

        if (table.blended)
        {
            __m128 zm1, z0, z1, z2;
            gatherNeighbours (table.nextRows, index, zm1, z0, z1, z2);
            ym1 = _mm_add_ps (ym1, _mm_mul_ps (_mm_sub_ps (zm1, ym1), table.blend));
            y0 = _mm_add_ps (y0, _mm_mul_ps (_mm_sub_ps (z0, y0), table.blend));
            y1 = _mm_add_ps (y1, _mm_mul_ps (_mm_sub_ps (z1, y1), table.blend));
            y2 = _mm_add_ps (y2, _mm_mul_ps (_mm_sub_ps (z2, y2), table.blend));
        }

        const __m128 t2 = _mm_mul_ps (t, t);
        const __m128 t3 = _mm_mul_ps (t2, t);
        const auto c = [] (float v) { return _mm_set1_ps (v); };
        const __m128 w0 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (c (-0.5f), t3), t2), _mm_mul_ps (c (-0.5f), t));
        const __m128 w1 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (c (1.5f), t3), _mm_mul_ps (c (-2.5f), t2)), c (1.0f));
        const __m128 w2 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (c (-1.5f), t3), _mm_mul_ps (c (2.0f), t2)), _mm_mul_ps (c (0.5f), t));
        const __m128 w3 = _mm_add_ps (_mm_mul_ps (c (0.5f), t3), _mm_mul_ps (c (-0.5f), t2));

        result = _mm_add_ps (_mm_add_ps (_mm_mul_ps (ym1, w0), _mm_mul_ps (y1, w2)),
                             _mm_add_ps (_mm_mul_ps (y0, w1), _mm_mul_ps (y2, w3)));
        return true;
    }

    /** polyBlep in four lanes. */
    QELTA_LANES_INLINE __m128 widePolyBlep (__m128 t, __m128 increment) noexcept
    {
        const __m128 one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f);
        const __m128 isAfter = _mm_cmplt_ps (t, increment);
        const __m128 isBefore = _mm_cmpgt_ps (t, _mm_sub_ps (one, increment));

        // Most samples lie far from a wrap, where the correction is zero and needs no division.
        if (_mm_movemask_ps (_mm_or_ps (isAfter, isBefore)) == 0)
            return _mm_setzero_ps();

        const __m128 rising = _mm_div_ps (t, increment);
        const __m128 falling = _mm_div_ps (_mm_sub_ps (t, one), increment);
        const __m128 afterWrap = _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (two, rising), _mm_mul_ps (rising, rising)), one);
        const __m128 beforeWrap = _mm_add_ps (_mm_add_ps (_mm_mul_ps (falling, falling), _mm_mul_ps (two, falling)), one);
        return laneSelect (isAfter, afterWrap, laneMask (isBefore, beforeWrap));
    }

    /** polyBlamp in four lanes. */
    QELTA_LANES_INLINE __m128 widePolyBlamp (__m128 t, __m128 increment) noexcept
    {
        const __m128 one = _mm_set1_ps (1.0f), three = _mm_set1_ps (3.0f);
        const __m128 isAfter = _mm_cmplt_ps (t, increment);
        const __m128 isBefore = _mm_cmpgt_ps (t, _mm_sub_ps (one, increment));

        if (_mm_movemask_ps (_mm_or_ps (isAfter, isBefore)) == 0)
            return _mm_setzero_ps();

        const __m128 a = _mm_sub_ps (_mm_div_ps (t, increment), one);
        const __m128 b = _mm_add_ps (_mm_div_ps (_mm_sub_ps (t, one), increment), one);
        const __m128 negA = _mm_xor_ps (a, _mm_set1_ps (-0.0f));
        const __m128 afterWrap = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (negA, a), a), three);
        const __m128 beforeWrap = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (b, b), b), three);
        return laneSelect (isAfter, afterWrap, laneMask (isBefore, beforeWrap));
    }

    /** subOscSample in four lanes, shape by shape. */
    template <int wave>
    QELTA_LANES_INLINE __m128 wideDirectWave (__m128 phase, __m128 increment) noexcept
    {
        const auto c = [] (float v) { return _mm_set1_ps (v); };
        const __m128 one = c (1.0f);

        switch (wave)
        {
            case 0:
                return _mm_mul_ps (unitSine (phase), c (0.35355338f));

            case 1:
            {
                __m128 e = _mm_mul_ps (c (4.0f), phase);
                const __m128 wrapped = _mm_cmpge_ps (e, c (3.0f));
                const __m128 falling = _mm_cmpgt_ps (e, one);
                e = laneSelect (wrapped, _mm_sub_ps (e, c (4.0f)), laneSelect (falling, _mm_sub_ps (c (2.0f), e), e));

                const __m128 corners = _mm_sub_ps (widePolyBlamp (wideFraction (_mm_add_ps (phase, c (0.25f))), increment),
                                                   widePolyBlamp (wideFraction (_mm_add_ps (phase, c (0.75f))), increment));
                return _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_mul_ps (c (4.0f), increment), corners), e), c (0.4330127f));
            }

            case 3:
            {
                const __m128 edges = _mm_sub_ps (widePolyBlep (phase, increment),
                                                 widePolyBlep (wideFraction (_mm_add_ps (phase, c (0.5f))), increment));
                const __m128 level = laneSelect (_mm_cmplt_ps (phase, c (0.5f)), one, c (-1.0f));
                return _mm_mul_ps (_mm_add_ps (edges, level), c (0.25f));
            }

            case 4:
            {
                const __m128 edges = _mm_sub_ps (widePolyBlep (phase, increment),
                                                 widePolyBlep (wideFraction (_mm_add_ps (phase, c (0.75f))), increment));
                const __m128 level = laneSelect (_mm_cmplt_ps (phase, c (0.25f)), one, c (-1.0f));
                return _mm_mul_ps (_mm_add_ps (_mm_add_ps (edges, level), c (0.5f)), c (0.28867513f));
            }

            case 2:
            default:
                return directSaw (phase, increment);
        }
    }

    /** The "Steps" phase in four lanes. */
    QELTA_LANES_INLINE bool wideQuantisedPhase (__m128 phase, float steps, float inverseSteps, float smoothing, float inverseSmoothing,
                                    float mix, __m128& result) noexcept
    {
        const __m128 scaled = _mm_mul_ps (phase, _mm_set1_ps (steps));
        __m128 step;
        if (! wideFloor (scaled, step))
            return false;

        __m128 rise = _mm_setzero_ps();

        if (smoothing > 0.0f)
        {
            const __m128 t = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (scaled, step), _mm_set1_ps (1.0f - smoothing)),
                                         _mm_set1_ps (inverseSmoothing));
            rise = laneMask (_mm_cmpge_ps (t, _mm_setzero_ps()), _mm_min_ps (t, _mm_set1_ps (1.0f)));
        }

        __m128 q = _mm_add_ps (phase, _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (_mm_add_ps (step, rise), _mm_set1_ps (inverseSteps)), phase),
                                                  _mm_set1_ps (mix)));
        q = _mm_sub_ps (q, laneMask (_mm_cmpge_ps (q, _mm_set1_ps (1.0f)), _mm_set1_ps (1.0f)));
        result = q;
        return true;
    }

    /** warpedRead in four lanes; false where a lane needs the one-voice form (a phase out of range). */
    template <int mode>
    QELTA_LANES_INLINE bool wideWarpedRead (const WarpShape& w, __m128 phase, __m128 offset, const WideTable& sine, const WideTable& table,
                         __m128& out) noexcept
    {
        const auto c = [] (float v) { return _mm_set1_ps (v); };

        if constexpr (mode == hardSync || mode == windowSync)
        {
            const __m128 scaled = _mm_mul_ps (phase, c (w.main));
            __m128 whole;
            if (! wideFloor (scaled, whole))
                return false;

            __m128 v;
            if (! wideCubic (table, _mm_add_ps (_mm_sub_ps (scaled, whole), offset), v))
                return false;

            if constexpr (mode == windowSync)
            {
                constexpr float halfUnitSine = 0.5f * (1.0f / 0.35355339f);
                const __m128 u = laneSelect (_mm_cmplt_ps (phase, c (w.pivot)), _mm_mul_ps (phase, c (w.lowScale)),
                                             _mm_add_ps (c (0.5f), _mm_mul_ps (_mm_sub_ps (phase, c (w.pivot)), c (w.highScale))));
                __m128 s;
                if (! wideCubic (sine, _mm_add_ps (u, c (0.25f)), s))
                    return false;

                v = _mm_mul_ps (v, _mm_sub_ps (c (0.5f), _mm_mul_ps (c (halfUnitSine), s)));
            }

            out = v;
            return true;
        }
        else if constexpr (mode == bend)
        {
            // The power stays one lane at a time, with the library's own pow.
            alignas (16) float p[laneCount], warped[laneCount];
            _mm_store_ps (p, phase);

            for (int k = 0; k < laneCount; ++k)
                warped[k] = p[k] < w.pivot ? w.pivot * std::pow (p[k] * w.lowScale, w.main)
                                           : 1.0f - (1.0f - w.pivot) * std::pow ((1.0f - p[k]) * w.highScale, w.main);

            return wideCubic (table, _mm_add_ps (_mm_load_ps (warped), offset), out);
        }
        else if constexpr (mode == knee)
        {
            const __m128 warped = laneSelect (_mm_cmplt_ps (phase, c (w.main)), _mm_mul_ps (phase, c (w.lowScale)),
                                              _mm_add_ps (c (0.5f), _mm_mul_ps (_mm_sub_ps (phase, c (w.main)), c (w.highScale))));
            return wideCubic (table, _mm_add_ps (warped, offset), out);
        }
        else if constexpr (mode == width)
        {
            const __m128 warped = laneMask (_mm_cmplt_ps (phase, c (1.0f - w.main)), _mm_mul_ps (phase, c (w.lowScale)));
            return wideCubic (table, _mm_add_ps (warped, offset), out);
        }
        else if constexpr (mode == steps)
        {
            __m128 q, v;
            if (! wideQuantisedPhase (phase, w.stepCount, w.inverseSteps, w.pivot, w.inverseSmoothing, w.mix, q)
                || ! wideCubic (table, _mm_add_ps (q, offset), v))
                return false;

            if (w.stepsShare > 0.0f)
            {
                __m128 next;
                if (! wideQuantisedPhase (phase, w.stepCount + 1.0f, w.inverseNextSteps, w.pivot, w.inverseSmoothing, w.mix, q)
                    || ! wideCubic (table, _mm_add_ps (q, offset), next))
                    return false;

                v = _mm_add_ps (v, _mm_mul_ps (_mm_sub_ps (next, v), c (w.stepsShare)));
            }

            out = v;
            return true;
        }
        else
        {
            return wideCubic (table, _mm_add_ps (phase, offset), out);
        }
    }

    /** Per-lane values of a run: one vector while every lane's ramp stands still, else one per sample. */
    struct LaneRamp
    {
        __m128 settled;
        alignas (16) float moving[controlBlockSize * laneCount];
        bool isSettled;

        void fill (BlockRamp* const* ramps, int lanes, int n, bool perSample) noexcept
        {
            isSettled = ! perSample;

            if (isSettled)
            {
                alignas (16) float v[laneCount];
                for (int k = 0; k < laneCount; ++k)
                    v[k] = ramps[std::min (k, lanes - 1)]->value;

                settled = _mm_load_ps (v);
                return;
            }

            for (int k = 0; k < laneCount; ++k)
            {
                // A spare lane walks a copy of the last voice's ramp, so the voice moves on only once.
                BlockRamp spare = *ramps[lanes - 1];
                BlockRamp& ramp = k < lanes ? *ramps[k] : spare;

                for (int i = 0; i < n; ++i)
                    moving[i * laneCount + k] = ramp.next();
            }
        }

    };
#endif
} // namespace

#if QELTA_OSCILLATOR_SSE
namespace
{
    /** What one group of lanes renders from, gathered once per run. */
    struct WideGroup
    {
        __m128 voicePhase, increment, glideFactor, phaseOffset;
        WideTable table, sine;
        alignas (16) float blend[laneCount];
        LaneRamp left, right, mixes;

        // Hard Sync: each lane's wrap terms, worked out once while the ratio holds for the whole run.
        bool syncTermsHold = false;
        int syncTermsRead = 0; // one bit per lane
        SyncTerms syncTerms[laneCount];
    };

    template <int mode>
    QELTA_LANES_INLINE __m128 syncCorrected (WideGroup& g, const WarpShape& shape, __m128 y, __m128 phase,
                                            __m128 increment) noexcept
    {
        const __m128 one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps();
        const __m128 nearWrap = _mm_mul_ps (_mm_set1_ps (2.0f), increment);
        const __m128 correctable = _mm_and_ps (_mm_cmpgt_ps (increment, zero),
                                               _mm_cmple_ps (increment, _mm_set1_ps (syncCorrectionMaxIncrement)));
        const __m128 close = _mm_or_ps (_mm_cmplt_ps (phase, nearWrap), _mm_cmplt_ps (_mm_sub_ps (one, phase), nearWrap));
        const int lanesNear = _mm_movemask_ps (_mm_and_ps (correctable, close));

        if (lanesNear == 0)
            return y;

        // Those lanes take the one-voice correction.
        alignas (16) float ys[laneCount], ps[laneCount], is[laneCount];
        _mm_store_ps (ys, y);
        _mm_store_ps (ps, phase);
        _mm_store_ps (is, increment);

        for (int k = 0; k < laneCount; ++k)
        {
            if (((lanesNear >> k) & 1) == 0)
                continue;

            const RowReader table { g.table.rows[k], g.table.nextRows[k], g.blend[k] };

            if (! g.syncTermsHold)
            {
                ys[k] += syncCorrectionWith (syncTermsFor (shape.main, table), shape.main, ps[k], is[k]);
                continue;
            }

            // Worked out the first time the lane comes near a wrap in this run.
            if (((g.syncTermsRead >> k) & 1) == 0)
            {
                g.syncTerms[k] = syncTermsFor (shape.main, table);
                g.syncTermsRead |= 1 << k;
            }

            ys[k] += syncCorrectionWith (g.syncTerms[k], shape.main, ps[k], is[k]);
        }

        return _mm_load_ps (ys);
    }

    /** Adds four samples of every lane's products into the sums, lane after lane, as voice after voice. */
    QELTA_LANES_INLINE void addLanes (__m128 s0, __m128 s1, __m128 s2, __m128 s3, int lanes, float* sum) noexcept
    {
        _MM_TRANSPOSE4_PS (s0, s1, s2, s3);
        __m128 total = _mm_add_ps (_mm_load_ps (sum), s0);
        if (lanes > 1) total = _mm_add_ps (total, s1);
        if (lanes > 2) total = _mm_add_ps (total, s2);
        if (lanes > 3) total = _mm_add_ps (total, s3);
        _mm_store_ps (sum, total);
    }

    /** The sample loop of one group: wave, mode and whether the ramps stand still are fixed for the run.
        Settled means the voices' gain and table-mix ramps and the stack's phase amount and warp gain all
        stand still, so their per-sample values are the same vector (or product) every sample. */
    template <int mode, int wave, bool settled>
    QELTA_VECTOR_CLONES void renderLanes (WideGroup& g, int lanes, const float* phaseModulation, const float* amounts, const float* gains,
                      const WarpShape* shapes, int glidingSamples, int n, float* sumLeft, float* sumRight,
                      const float* sineRow) noexcept
    {
        const __m128 one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps();
        __m128 voicePhase = g.voicePhase, increment = g.increment;
        const __m128 glideFactor = g.glideFactor, phaseOffset = g.phaseOffset;
        const __m128 phaseShift = _mm_mul_ps (_mm_set1_ps (amounts[0]), phaseOffset);
        const __m128 level = _mm_set1_ps (gains[0]);

        // Plain stacks mostly sound the direct wave alone (low notes) or the table alone.
        bool directOnly = false, tableOnly = false;

        if constexpr (mode == warpOff && settled)
        {
            directOnly = _mm_movemask_ps (_mm_cmpeq_ps (g.mixes.settled, zero)) == 0xf;
            tableOnly = _mm_movemask_ps (_mm_cmpeq_ps (g.mixes.settled, one)) == 0xf;
        }

        const auto sample = [&] (int i, __m128& outLeft, __m128& outRight) QELTA_LANES_LAMBDA_INLINE
        {
            __m128 phase = _mm_add_ps (settled ? phaseShift : _mm_mul_ps (_mm_set1_ps (amounts[i]), phaseOffset), voicePhase);
            phase = _mm_sub_ps (phase, laneMask (_mm_cmpge_ps (phase, one), one));

            const __m128 mix = settled ? g.mixes.settled : _mm_load_ps (g.mixes.moving + i * laneCount);
            const WarpShape& shape = shapes[mode == warpOff ? 0 : i];
            __m128 y = zero;
            bool wide = true;

            if constexpr (mode == warpOff)
            {
                if (directOnly)
                {
                    y = wideDirectWave<wave> (phase, increment);
                }
                else if (tableOnly)
                {
                    // 0 + (t - 0) * 1 is t itself.
                    wide = wideCubic (g.table, _mm_add_ps (phase, _mm_set1_ps (phaseModulation[i])), y);
                }
                else
                {
                    const __m128 direct = _mm_cmplt_ps (mix, one);
                    const __m128 read = _mm_cmpgt_ps (mix, zero);

                    if (_mm_movemask_ps (direct) != 0)
                        y = laneMask (direct, wideDirectWave<wave> (phase, increment));

                    if (_mm_movemask_ps (read) != 0)
                    {
                        __m128 t;
                        wide = wideCubic (g.table, _mm_add_ps (phase, _mm_set1_ps (phaseModulation[i])), t);
                        y = laneSelect (read, _mm_add_ps (y, _mm_mul_ps (_mm_sub_ps (t, y), mix)), y);
                    }
                }
            }
            else
            {
                wide = wideWarpedRead<mode> (shape, phase, _mm_set1_ps (phaseModulation[i]), g.sine, g.table, y);

                if constexpr (mode == hardSync)
                    if (wide)
                        y = syncCorrected<mode> (g, shape, y, phase, increment);
            }

            if (! wide)
            {
                alignas (16) float ys[laneCount], ps[laneCount], is[laneCount], ms[laneCount];
                _mm_store_ps (ps, phase);
                _mm_store_ps (is, increment);
                _mm_store_ps (ms, mix);

                for (int k = 0; k < laneCount; ++k)
                    ys[k] = stackSample<mode> (wave, shape, ps[k], phaseModulation[i], is[k], ms[k], sineRow,
                                               RowReader { g.table.rows[k], g.table.nextRows[k], g.blend[k] });

                y = _mm_load_ps (ys);
            }

            const __m128 x = _mm_mul_ps (y, settled ? level : _mm_set1_ps (gains[i]));

            voicePhase = _mm_add_ps (voicePhase, increment);
            voicePhase = _mm_sub_ps (voicePhase, laneMask (_mm_cmpge_ps (voicePhase, one), one));

            if (i < glidingSamples)
                increment = _mm_mul_ps (increment, glideFactor);

            const __m128 gl = settled ? g.left.settled : _mm_load_ps (g.left.moving + i * laneCount);
            const __m128 gr = settled ? g.right.settled : _mm_load_ps (g.right.moving + i * laneCount);
            outLeft = _mm_mul_ps (x, gl);
            outRight = _mm_mul_ps (x, gr);
        };

        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            __m128 l0, l1, l2, l3, r0, r1, r2, r3;
            sample (i, l0, r0);
            sample (i + 1, l1, r1);
            sample (i + 2, l2, r2);
            sample (i + 3, l3, r3);
            addLanes (l0, l1, l2, l3, lanes, sumLeft + i);
            addLanes (r0, r1, r2, r3, lanes, sumRight + i);
        }

        if (i < n)
        {
            // The sums have room past the run: the missing samples add zeros there.
            __m128 l[4] { zero, zero, zero, zero }, r[4] { zero, zero, zero, zero };
            for (int q = 0; i + q < n; ++q)
                sample (i + q, l[q], r[q]);

            addLanes (l[0], l[1], l[2], l[3], lanes, sumLeft + i);
            addLanes (r[0], r[1], r[2], r[3], lanes, sumRight + i);
        }

        g.voicePhase = voicePhase;
        g.increment = increment;
    }

    template <int mode, bool settled>
    void renderLanesOfWave (int wave, WideGroup& g, int lanes, const float* phaseModulation, const float* amounts,
                            const float* gains, const WarpShape* shapes, int glidingSamples, int n, float* sumLeft,
                            float* sumRight, const float* sineRow) noexcept
    {
        // Only the direct waves differ by wave; the table paths read whatever rows they were given.
        if constexpr (mode == warpOff)
        {
            switch (wave)
            {
                case 0:  renderLanes<mode, 0, settled> (g, lanes, phaseModulation, amounts, gains, shapes, glidingSamples, n, sumLeft, sumRight, sineRow); return;
                case 1:  renderLanes<mode, 1, settled> (g, lanes, phaseModulation, amounts, gains, shapes, glidingSamples, n, sumLeft, sumRight, sineRow); return;
                case 3:  renderLanes<mode, 3, settled> (g, lanes, phaseModulation, amounts, gains, shapes, glidingSamples, n, sumLeft, sumRight, sineRow); return;
                case 4:  renderLanes<mode, 4, settled> (g, lanes, phaseModulation, amounts, gains, shapes, glidingSamples, n, sumLeft, sumRight, sineRow); return;
                default: renderLanes<mode, 2, settled> (g, lanes, phaseModulation, amounts, gains, shapes, glidingSamples, n, sumLeft, sumRight, sineRow); return;
            }
        }
        else
        {
            // The warped reads take the wave from the rows they were given.
            (void) wave;
            renderLanes<mode, 2, settled> (g, lanes, phaseModulation, amounts, gains, shapes, glidingSamples, n, sumLeft, sumRight, sineRow);
        }
    }
} // namespace

template <int mode>
QELTA_VECTOR_CLONES void Oscillator::renderVoicesWide (const int* voiceIndices, int lanes, float* sumLeft, float* sumRight,
                                   const float* phaseModulation, const float* amounts, const float* gains,
                                   const WarpShape* shapes, bool steadyRun, int glidingSamples, int n) noexcept
{
    WideGroup g;
    bool blended = false;
    bool settled = steadyRun;

    // The sounding list rises voice by voice, so four entries spanning three are neighbours and their
    // states load as they lie.
    const bool neighbours = lanes == laneCount && voiceIndices[laneCount - 1] == voiceIndices[0] + laneCount - 1;
    alignas (16) float p[laneCount], inc[laneCount];

    if (neighbours)
    {
        const int j = voiceIndices[0];
        g.voicePhase = _mm_loadu_ps (phases + j);
        g.increment = _mm_loadu_ps (increments + j);
        g.glideFactor = _mm_loadu_ps (glides + j);
        g.phaseOffset = _mm_loadu_ps (phaseOffsets + j);
    }
    else
    {
        alignas (16) float glide[laneCount], offset[laneCount];

        for (int k = 0; k < laneCount; ++k)
        {
            const int j = voiceIndices[std::min (k, lanes - 1)];
            p[k] = phases[j];
            inc[k] = increments[j];
            glide[k] = glides[j];
            offset[k] = phaseOffsets[j];
        }

        g.voicePhase = _mm_load_ps (p);
        g.increment = _mm_load_ps (inc);
        g.glideFactor = _mm_load_ps (glide);
        g.phaseOffset = _mm_load_ps (offset);
    }

    BlockRamp* leftRamps[laneCount];
    BlockRamp* rightRamps[laneCount];
    BlockRamp* mixRamps[laneCount];

    for (int k = 0; k < laneCount; ++k)
    {
        const int j = voiceIndices[std::min (k, lanes - 1)];
        leftRamps[k] = &gainL[j];
        rightRamps[k] = &gainR[j];
        mixRamps[k] = &tableMix[j];
        settled = settled && gainL[j].stepsLeft == 0 && gainR[j].stepsLeft == 0 && tableMix[j].stepsLeft == 0;
        g.table.rows[k] = voiceRows[j].row;
        g.table.nextRows[k] = voiceRows[j].nextRow;
        g.blend[k] = voiceRows[j].blend;
        blended = blended || g.blend[k] > 0.0f;
    }

    g.table.blend = _mm_load_ps (g.blend);
    g.table.blended = blended;

    if constexpr (mode == windowSync)
    {
        for (int k = 0; k < laneCount; ++k)
            g.sine.rows[k] = g.sine.nextRows[k] = sineRow;

        g.sine.blend = _mm_setzero_ps();
        g.sine.blended = false;
    }

    g.left.fill (leftRamps, lanes, n, ! settled);
    g.right.fill (rightRamps, lanes, n, ! settled);
    g.mixes.fill (mixRamps, lanes, n, ! settled);

    if constexpr (mode == hardSync)
    {
        g.syncTermsHold = true;
        for (int i = 1; i < n && g.syncTermsHold; ++i)
            g.syncTermsHold = shapes[i].main == shapes[0].main;

    }

    if (settled)
        renderLanesOfWave<mode, true> (stackWave, g, lanes, phaseModulation, amounts, gains, shapes, glidingSamples, n, sumLeft, sumRight, sineRow);
    else
        renderLanesOfWave<mode, false> (stackWave, g, lanes, phaseModulation, amounts, gains, shapes, glidingSamples, n, sumLeft, sumRight, sineRow);

    if (neighbours)
    {
        _mm_storeu_ps (phases + voiceIndices[0], g.voicePhase);
        _mm_storeu_ps (increments + voiceIndices[0], g.increment);
        return;
    }

    _mm_store_ps (p, g.voicePhase);
    _mm_store_ps (inc, g.increment);

    for (int k = 0; k < lanes; ++k)
    {
        const int j = voiceIndices[k];
        phases[j] = p[k];
        increments[j] = inc[k];
    }
}
#endif

#if QELTA_EIGHT_LANES

namespace
{
    /** Whether this processor (and its operating system) runs the eight-lane loops; asked once as the
        program loads, so no render ever waits on a first-use guard. */
    const bool eightLanesPresent = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();

    bool eightLanesAvailable() noexcept { return eightLanesPresent; }

    /** Up to eight plain low saws side by side over a settled run: the low saws of a wide unison stack
        the way the four-lane loop renders them, lane for lane the same operations. */
    struct EightSaws
    {
        float phases[8], increments[8], glides[8], offsets[8], leftGains[8], rightGains[8];
    };

    __attribute__ ((target ("avx"))) void renderEightSaws (EightSaws& v, int lanes, float amount, float level,
                                                           int glidingSamples, int n, float* sumLeft, float* sumRight) noexcept
    {
        const __m256 one = _mm256_set1_ps (1.0f), two = _mm256_set1_ps (2.0f), sawLevel = _mm256_set1_ps (0.4330127f);
        __m256 voicePhase = _mm256_loadu_ps (v.phases), increment = _mm256_loadu_ps (v.increments);
        const __m256 glideFactor = _mm256_loadu_ps (v.glides);
        const __m256 phaseShift = _mm256_mul_ps (_mm256_set1_ps (amount), _mm256_loadu_ps (v.offsets));
        const __m256 x0 = _mm256_set1_ps (level);

        const auto sample = [&] (int i) __attribute__ ((always_inline, target ("avx")))
        {
            __m256 t = _mm256_add_ps (phaseShift, voicePhase);
            t = _mm256_sub_ps (t, _mm256_and_ps (_mm256_cmp_ps (t, one, _CMP_GE_OQ), one));

            const __m256 isAfter = _mm256_cmp_ps (t, increment, _CMP_LT_OQ);
            const __m256 isBefore = _mm256_cmp_ps (t, _mm256_sub_ps (one, increment), _CMP_GT_OQ);
            const __m256 rise = _mm256_sub_ps (_mm256_mul_ps (two, t), one);
            __m256 y;

            if (_mm256_movemask_ps (_mm256_or_ps (isAfter, isBefore)) == 0)
            {
                y = _mm256_mul_ps (rise, sawLevel);
            }
            else
            {
                const __m256 rising = _mm256_div_ps (t, increment);
                const __m256 falling = _mm256_div_ps (_mm256_sub_ps (t, one), increment);
                const __m256 afterWrap = _mm256_sub_ps (_mm256_sub_ps (_mm256_mul_ps (two, rising), _mm256_mul_ps (rising, rising)), one);
                const __m256 beforeWrap = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (falling, falling), _mm256_mul_ps (two, falling)), one);
                const __m256 blep = _mm256_or_ps (_mm256_and_ps (isAfter, afterWrap),
                                                  _mm256_andnot_ps (isAfter, _mm256_and_ps (isBefore, beforeWrap)));
                y = _mm256_mul_ps (_mm256_sub_ps (rise, blep), sawLevel);
            }

            const __m256 x = _mm256_mul_ps (y, x0);

            voicePhase = _mm256_add_ps (voicePhase, increment);
            voicePhase = _mm256_sub_ps (voicePhase, _mm256_and_ps (_mm256_cmp_ps (voicePhase, one, _CMP_GE_OQ), one));

            if (i < glidingSamples)
                increment = _mm256_mul_ps (increment, glideFactor);

            return x;
        };

        for (int i = 0; i < n; i += 8)
        {
            // Eight samples of every lane, turned so that each row holds one lane's samples; the sums
            // have room past the run, where missing samples add zeros.
            __m256 r[8];

            if (i + 8 <= n)
            {
                for (int q = 0; q < 8; ++q)
                    r[q] = sample (i + q);
            }
            else
            {
                for (int q = 0; q < 8; ++q)
                    r[q] = i + q < n ? sample (i + q) : _mm256_setzero_ps();
            }

            const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
            const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
            const __m256 t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
            const __m256 t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
            const __m256 u0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0)), u1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
            const __m256 u2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0)), u3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
            const __m256 u4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0)), u5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
            const __m256 u6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0)), u7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
            const __m256 lane[8] { _mm256_permute2f128_ps (u0, u4, 0x20), _mm256_permute2f128_ps (u1, u5, 0x20),
                                   _mm256_permute2f128_ps (u2, u6, 0x20), _mm256_permute2f128_ps (u3, u7, 0x20),
                                   _mm256_permute2f128_ps (u0, u4, 0x31), _mm256_permute2f128_ps (u1, u5, 0x31),
                                   _mm256_permute2f128_ps (u2, u6, 0x31), _mm256_permute2f128_ps (u3, u7, 0x31) };

            // x * gain, lane after lane in voice order, as the one-voice form adds them.
            __m256 totalLeft = _mm256_loadu_ps (sumLeft + i), totalRight = _mm256_loadu_ps (sumRight + i);

            for (int k = 0; k < lanes; ++k)
            {
                totalLeft = _mm256_add_ps (totalLeft, _mm256_mul_ps (lane[k], _mm256_broadcast_ss (v.leftGains + k)));
                totalRight = _mm256_add_ps (totalRight, _mm256_mul_ps (lane[k], _mm256_broadcast_ss (v.rightGains + k)));
            }

            _mm256_storeu_ps (sumLeft + i, totalLeft);
            _mm256_storeu_ps (sumRight + i, totalRight);
        }

        _mm256_storeu_ps (v.phases, voicePhase);
        _mm256_storeu_ps (v.increments, increment);
        _mm256_zeroupper();
    }
} // namespace

bool Oscillator::renderSawsEightWide (float* sumLeft, float* sumRight, float amount, float level, int glidingSamples,
                                      int n) noexcept
{
    // What decides and what the runs share stands still through a block (ramps that were settled at
    // its setup stay settled, those that were not keep moving until its end) and through the blocks
    // whose setups repeat it.
    auto& block = eightSaws;

    if (block.serial != setupSerial)
    {
        block.serial = setupSerial;

        // Plain saws only (any wave the direct form renders as a saw), every voice on the direct wave
        // alone with settled ramps.
        block.usable = eightLanesAvailable() && stackWave != 0 && stackWave != 1 && stackWave != 3 && stackWave != 4
                       && numSoundingVoices > 0;

        for (int k = 0; k < numSoundingVoices && block.usable; ++k)
        {
            const int j = soundingVoices[k];
            block.usable = gainL[j].stepsLeft == 0 && gainR[j].stepsLeft == 0 && tableMix[j].stepsLeft == 0
                           && tableMix[j].value == 0.0f && (gainL[j].value != 0.0f || gainR[j].value != 0.0f);
        }

        for (int first = 0, g = 0; first < numSoundingVoices && block.usable; first += 8, ++g)
        {
            const int lanes = std::min (8, numSoundingVoices - first);

            for (int k = 0; k < 8; ++k)
            {
                const int j = soundingVoices[first + std::min (k, lanes - 1)];
                block.glides[g][k] = glides[j];
                block.offsets[g][k] = phaseOffsets[j];
                block.leftGains[g][k] = gainL[j].value;
                block.rightGains[g][k] = gainR[j].value;
            }
        }
    }

    if (! block.usable)
        return false;

    for (int first = 0, g = 0; first < numSoundingVoices; first += 8, ++g)
    {
        const int lanes = std::min (8, numSoundingVoices - first);
        const int* group = soundingVoices + first;
        EightSaws v;

        for (int k = 0; k < 8; ++k)
        {
            const int j = group[std::min (k, lanes - 1)];
            v.phases[k] = phases[j];
            v.increments[k] = increments[j];
            v.glides[k] = block.glides[g][k];
            v.offsets[k] = block.offsets[g][k];
            v.leftGains[k] = block.leftGains[g][k];
            v.rightGains[k] = block.rightGains[g][k];
        }

        renderEightSaws (v, lanes, amount, level, glidingSamples, n, sumLeft, sumRight);

        for (int k = 0; k < lanes; ++k)
        {
            const int j = group[k];
            phases[j] = v.phases[k];
            increments[j] = v.increments[k];
        }
    }

    return true;
}
#endif

template <int mode>
QELTA_VECTOR_CLONES void Oscillator::renderVoicesRun (float* left, float* right, const float* phaseModulation, const float* amounts,
                                  const float* gains, const WarpSettings* warps, bool steadyRun, int glidingSamples,
                                  int n) noexcept
{
    // The phase maps' divisions once per sample, and once for the run while the warp stands still.
    WarpShape shapes[mode == warpOff ? 1 : controlBlockSize];
    shapes[0] = WarpShape (warps[0]);

    if constexpr (mode != warpOff)
    {
        for (int i = 1; i < n; ++i)
        {
            const auto& w = warps[i];
            const auto& before = warps[i - 1];
            shapes[i] = (w.main == before.main && w.pivot == before.pivot && w.mix == before.mix) ? shapes[i - 1] : WarpShape (w);
        }
    }

    // Summed per sample in the order of the voices, as the one-sample form sums them, straight into the
    // stack's own (zeroed, aligned and padded) buffers.
    float* const sumLeft = left;
    float* const sumRight = right;
    const int wave = stackWave;

#if QELTA_OSCILLATOR_SSE
    // Voices go four at a time into vector lanes; each lane's products are then added in voice order.
    alignas (16) float leftRows[(controlBlockSize + laneCount) * laneCount];
    alignas (16) float rightRows[(controlBlockSize + laneCount) * laneCount];

    int first = 0;

#if QELTA_EIGHT_LANES
    if constexpr (mode == warpOff)
        if (steadyRun && renderSawsEightWide (sumLeft, sumRight, amounts[0], gains[0], glidingSamples, n))
            first = numSoundingVoices;
#endif

    for (; first < numSoundingVoices; first += laneCount)
    {
        const int lanes = std::min (laneCount, numSoundingVoices - first);
        const int* group = soundingVoices + first;

        // A voice that falls silent within the run stops there; such a group renders voice by voice.
        bool wholeRun = true;
        for (int k = 0; k < lanes && wholeRun; ++k)
            wholeRun = samplesUntilSilent (gainL[group[k]], gainR[group[k]]) >= n;

        if (wholeRun)
        {
            renderVoicesWide<mode> (group, lanes, sumLeft, sumRight, phaseModulation, amounts, gains, shapes, steadyRun,
                                    glidingSamples, n);
            continue;
        }

        std::fill (leftRows, leftRows + (n + 3) * laneCount, 0.0f);
        std::fill (rightRows, rightRows + (n + 3) * laneCount, 0.0f);

        for (int k = 0; k < lanes; ++k)
        {
            const int j = group[k];
            renderVoiceAlone<mode, false> (wave, gainL[j], gainR[j], tableMix[j], phases[j], increments[j], glides[j],
                                           phaseOffsets[j], RowReader { voiceRows[j].row, voiceRows[j].nextRow, voiceRows[j].blend },
                                           sineRow, phaseModulation, amounts, gains, shapes, glidingSamples, n,
                                           leftRows + k, rightRows + k, laneCount);
        }

        for (int i = 0; i < n; i += laneCount)
        {
            const float* l = leftRows + i * laneCount;
            const float* r = rightRows + i * laneCount;
            addLanes (_mm_load_ps (l), _mm_load_ps (l + 4), _mm_load_ps (l + 8), _mm_load_ps (l + 12), lanes, sumLeft + i);
            addLanes (_mm_load_ps (r), _mm_load_ps (r + 4), _mm_load_ps (r + 8), _mm_load_ps (r + 12), lanes, sumRight + i);
        }
    }
#else
    for (int k = 0; k < numSoundingVoices; ++k)
    {
        const int j = soundingVoices[k];
        renderVoiceAlone<mode, true> (wave, gainL[j], gainR[j], tableMix[j], phases[j], increments[j], glides[j],
                                      phaseOffsets[j], RowReader { voiceRows[j].row, voiceRows[j].nextRow, voiceRows[j].blend },
                                      sineRow, phaseModulation, amounts, gains, shapes, glidingSamples, n, sumLeft, sumRight, 1);
    }
#endif
}

//==============================================================================
void setupShepard (ShepardLayer& layer, double baseFrequency, double pitchOffsetOctaves, float spread,
                   float level, double sampleRate, bool jump) noexcept
{
    sampleRate = usableSampleRate (sampleRate);
    const double base = std::isnan (baseFrequency) ? 440.0 : baseFrequency;
    const double offset = std::isfinite (pitchOffsetOctaves) ? pitchOffsetOctaves : 0.0;
    const float stereoWidth = std::clamp (finiteOr (spread, 0.0f) * 0.01f, 0.0f, 1.0f) * 0.25f;
    const float gain = finiteOr (level, 0.0f);

    for (int i = 0; i < ShepardLayer::numPartials; ++i)
    {
        double position = ((double) i + offset) / (double) ShepardLayer::numPartials;
        position -= std::floor (position);

        const double frequency = std::exp2 (6.0 * position) * 0.125 * base;
        const float increment = clampIncrement (frequency / sampleRate);

        // A partial that wrapped across the window edge sits at zero weight: it may jump, not glide.
        if (jump || std::abs (position - (double) layer.positions[i]) > 0.5 || ! (layer.increments[i] > 0.0f))
        {
            layer.increments[i] = increment;
            layer.glides[i] = 1.0f;
        }
        else
        {
            layer.glides[i] = (float) std::pow ((double) increment / (double) layer.increments[i],
                                                1.0 / (double) controlBlockSize);
        }

        layer.positions[i] = (float) position;

        const double window = (1.0 - std::cos (2.0 * pi * position)) * 0.5;
        layer.levels[i].setTarget (gain * shepardPartialLevel * (float) window * nyquistTaper (frequency, sampleRate), jump);
        layer.stereoOffsets[i] = (float) (i + 1) * stereoWidth / (float) ShepardLayer::numPartials;
    }
}

void renderShepard (ShepardLayer& layer, float& left, float& right) noexcept
{
    float sumLeft = 0.0f, sumRight = 0.0f;

    for (int i = 0; i < ShepardLayer::numPartials; ++i)
    {
        const float level = layer.levels[i].next();

        if (level != 0.0f)
        {
            sumLeft += level * std::sin (twoPi * layer.phases[i]);
            sumRight += level * std::sin (twoPi * (layer.phases[i] + layer.stereoOffsets[i]));
        }

        layer.phases[i] += layer.increments[i];
        if (layer.phases[i] >= 1.0f)
            layer.phases[i] -= 1.0f;

        layer.increments[i] *= layer.glides[i];
    }

    left += sumLeft;
    right += sumRight;
}

//==============================================================================
float stepPhase (float phase, int stepCount, float smoothing, float mix) noexcept
{
    const float n = (float) std::max (1, stepCount);
    return quantisedPhase (phase, n, 1.0f / n, smoothing, smoothing > 0.0f ? 1.0f / smoothing : 0.0f, mix);
}

} // namespace hoven
