// The oscillator's set-up: construction, the note reset, and the once-per-control-block work of
// setupStack (warp values, the stack's layout of detune, intervals and pans, each voice's increment,
// glide, mip rows, table fade and gains, and the warp's loudness match), plus the Shepard layer's set-up.
// The one-sample form (OscillatorSample.cpp) and the block form (OscillatorRun.cpp) render from what
// this leaves in the oscillator.

#include "Oscillator.h"
#include "OscillatorShared.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hoven
{
using namespace oscillatorShared;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    constexpr float minIncrement = 1.0e-7f; // cycles per sample
    constexpr float maxIncrement = 0.48f;

    // Below this the stack computes its waves directly; above the upper edge it reads the tables.
    constexpr double directWaveTopHz = 1000.0;
    constexpr double log2OfTableFade = 0.5849625; // log2 (1500 / 1000)

    constexpr int warpGainPoints = 256;
    constexpr float shepardPartialLevel = 0.23570228f;

    enum StackPattern : int
    {
        unison = 0,
        plusOctave,
        plusOctFifth,
        fifths,
        risingFan
    };

    constexpr int shepardWave = 5;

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
    slotsInUse = maxVoices;
    soundingAtRest = false;
    layout.valid = false;
    voiceSetup.valid = false;
    warpInputs.valid = false;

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
    // The same wave and warp again, with the crossfade done and the warp values at rest: every step
    // below would set what is set.
    auto& last = warpInputs;

    if (! jump && last.valid && last.wave == settings.wave && last.mode == settings.warpMode
        && std::memcmp (&last.warp, &settings.warp, sizeof (float)) == 0
        && std::memcmp (&last.shape, &settings.warpShape, sizeof (float)) == 0 && crossfade.value == 1.0f
        && warpMain.stepsLeft == 0 && warpPivot.stepsLeft == 0 && warpMix.stepsLeft == 0)
    {
        snap = false;
        return;
    }

    last = { true, settings.wave, settings.warpMode, settings.warp, settings.warpShape };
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
    stackSettings = settings;
    setUpStack (sampleRate, jump, false);
}

void Oscillator::setUpStack (double sampleRate, bool jump, bool knobsAsBefore) noexcept
{
    const auto& settings = stackSettings;
    sampleRate = usableSampleRate (sampleRate);

    // With the knobs as the last set-up had them and the warp's crossfade, its values and the phase spread
    // at rest, the warp, the phase spread and the layout would find nothing to do.
    knobsAsBefore = knobsAsBefore && warpInputs.valid && layout.valid && crossfade.value == 1.0f && warpMain.stepsLeft == 0
                    && warpPivot.stepsLeft == 0 && warpMix.stepsLeft == 0 && phaseAmount.stepsLeft == 0;

    if (knobsAsBefore)
    {
        snap = false;
    }
    else
    {
        setupWarp (settings, jump);
        phaseAmount.setTarget (std::clamp (finiteOr (settings.phase, 100.0f) * 0.01f, 0.0f, 1.0f), jump);
    }

    const int n = std::clamp (settings.voices, 1, maxVoices);
    const double frequency = std::isnan (settings.frequency) ? 440.0 : settings.frequency;
    const float fmWidening = std::max (1.0f, settings.fmBandwidth);
    const bool tableOnly = settings.fmActive || warp.mode != warpOff;

    const bool layoutChanged = ! knobsAsBefore && updateLayout (n, settings);

    // Below the table fade every voice of the stack, its top one included, takes the plain wave's mix; below
    // the Nyquist taper its full gain.
    const double topFrequency = frequency * layout.topRatio;
    const bool belowFade = tableOnly || topFrequency <= directWaveTopHz;
    const bool belowTaper = topFrequency / sampleRate <= nyquistTaperStart;

    // The voices as the last block set them up, bar the frequency, with every ramp at rest.
    auto& key = voiceSetup;
    const bool sameSetup = ! jump && ! layoutChanged && key.valid && key.sampleRate == sampleRate && key.bandwidth == bandwidth
                           && key.fmWidening == fmWidening && key.voices == n && key.tableOnly == tableOnly && voiceRampsAtRest();

    // A block that repeats the last one's inputs over voices whose glides have come to rest would set every
    // voice exactly as it stands.
    const bool repeats = sameSetup && key.glidesAtRest && key.frequency == frequency;

    // A stack that only glides, below the Nyquist taper as before: its gains stay as they are, and the
    // increments, glides, rows and, where the stack reaches the table fade, the fades follow the pitch.
    const bool onlyGlides = sameSetup && ! repeats && key.belowTaper && belowTaper && key.rowsWave == stackWave;

    if (onlyGlides)
    {
        glideVoices (n, frequency, sampleRate, fmWidening);

        if (! (key.belowFade && belowFade))
            fadeVoices (n, frequency, tableOnly);

        key.belowFade = belowFade;
    }
    else if (! repeats)
    {
        setUpVoices (n, frequency, sampleRate, fmWidening, tableOnly, belowFade, belowTaper, jump);
    }

    glideSamplesLeft = controlBlockSize;

    // A repeated set-up keeps every voice's rows unless the wave changed, and every voice's glide, offset
    // and gains, and with them what the eight-lane saws gathered (unless that found them unusable, which
    // settling ramps may have changed). Gains move only in a full set-up: once they have come to rest the
    // sounding voices stay as the last look found them.
    const bool sameRows = ! onlyGlides && repeats && key.rowsWave == stackWave;

    if (! onlyGlides && (! sameRows || ! eightSaws.usable))
        ++setupSerial;

    if (! (onlyGlides || repeats) || ! soundingAtRest || (repeats && ! sameRows))
        findSoundingVoices (n, onlyGlides || sameRows);

    key.rowsWave = stackWave;

    // Without a warp the loudness match is 1, which a settled gain holds already.
    if (warp.mode != warpOff || snap || warpGain.stepsLeft != 0 || warpGain.value != 1.0f)
    {
        const WarpSettings target { warp.mode, warpMain.target, warpPivot.target, warpMix.target };
        warpGain.setTarget (computeWarpGain (stackWave, target, mips[(n - 1) / 2]), snap);
    }
}

float Oscillator::glideTo (float& current, float increment, GlideFactor& glide) noexcept
{
    if (! (current > 0.0f))
    {
        current = increment;
        return 1.0f;
    }

    return increment == current ? 1.0f : glide ((double) increment / (double) current);
}

void Oscillator::setUpVoices (int n, double frequency, double sampleRate, float fmWidening, bool tableOnly, bool belowFade,
                              bool belowTaper, bool jump) noexcept
{
    // Slots past the ones in use have settled at silence, where setting them silent again changes nothing.
    for (int j = n; j < slotsInUse; ++j)
    {
        gainL[j].setTarget (0.0f, jump);
        gainR[j].setTarget (0.0f, jump);
    }

    GlideFactor glide;
    TableFade fade { tableOnly };

    for (int j = 0; j < n; ++j)
    {
        const double voiceFrequency = frequency * layout.frequencyRatios[j];
        const float increment = clampIncrement (voiceFrequency / sampleRate);

        if (jump)
        {
            increments[j] = increment;
            glides[j] = 1.0f;
        }
        else
        {
            glides[j] = glideTo (increments[j], increment, glide);
        }

        mips[j] = mipPositionFor (std::max (increment, increments[j]) * bandwidth * fmWidening);

        tableMix[j].setTarget (belowFade ? (tableOnly ? 1.0f : 0.0f) : tableFade (j, frequency, fade), jump);

        const float taper = belowTaper ? 1.0f : nyquistTaper (voiceFrequency, sampleRate);
        gainL[j].setTarget (layout.leftGains[j] * taper, jump);
        gainR[j].setTarget (layout.rightGains[j] * taper, jump);
    }

    auto& key = voiceSetup;
    key.valid = true;
    key.sampleRate = sampleRate;
    key.bandwidth = bandwidth;
    key.fmWidening = fmWidening;
    key.voices = n;
    key.tableOnly = tableOnly;
    key.belowFade = belowFade;
    key.belowTaper = belowTaper;
    noteFrequency (frequency, n);
}

float Oscillator::tableFade (int j, double frequency, TableFade& fade) const noexcept
{
    // The direct waveform alone up to 1 kHz, the table alone from 1.5 kHz, a smoothstep between.
    if (fade.tableOnly)
        return 1.0f;

    if (! (frequency * layout.frequencyRatios[j] > directWaveTopHz))
        return 0.0f;

    // log2 of a voice's frequency is the stack's plus the voice's place in the layout.
    if (! fade.log2Known)
    {
        fade.log2OfFrequency = std::log2 (frequency / directWaveTopHz);
        fade.log2Known = true;
    }

    const float w = (float) std::clamp ((fade.log2OfFrequency + layout.log2Ratios[j]) / log2OfTableFade, 0.0, 1.0);
    return (3.0f - 2.0f * w) * w * w;
}

void Oscillator::fadeVoices (int n, double frequency, bool tableOnly) noexcept
{
    TableFade fade { tableOnly };

    for (int j = 0; j < n; ++j)
        tableMix[j].setTarget (tableFade (j, frequency, fade), false);
}

void Oscillator::glideVoices (int n, double frequency, double sampleRate, float fmWidening) noexcept
{
    // Every voice follows the stack's frequency ratio (see GlideFactor). Told how many octaves the stack
    // moved since the block whose frequency the voices left from, its power is an exp2 of that; otherwise
    // the first voice that moves takes its own power.
    GlideFactor glide;
    int first = -1;
    float firstGlide = 1.0f;

    if (glideHint.valid && glideHint.from == voiceSetup.frequency && frequency > 0.0 && glideHint.from > 0.0)
    {
        glide.inverseRatio = glideHint.from / frequency;
        glide.factor = std::exp2 (glideHint.octaves * GlideFactor::power);
        first = n; // no voice has a power of its own to keep
    }

    glideHint.valid = false;

    for (int j = 0; j < n && first < 0; ++j)
    {
        const float target = clampIncrement (frequency * layout.frequencyRatios[j] / sampleRate);

        if (increments[j] > 0.0f && target != increments[j])
        {
            first = j;
            firstGlide = glide ((double) target / (double) increments[j]);
        }
    }

    int j = 0;

#if QELTA_OSCILLATOR_SSE
    if (first >= 0)
    {
        const auto step = stackStep (frequency, sampleRate, glide, fmWidening);

        for (; j + 4 <= n; j += 4)
            glideFour (j, step, glide);
    }
#endif

    for (; j < n; ++j)
        glideVoice (j, clampIncrement (frequency * layout.frequencyRatios[j] / sampleRate), fmWidening, glide);

    // The expansion around the first voice is not its own power.
    if (first >= 0 && first < n)
        glides[first] = firstGlide;

    noteFrequency (frequency, n);

    // The glides moved, so what the eight-lane saws gathered is gathered again.
    ++setupSerial;
}

void Oscillator::glideVoice (int j, float target, float fmWidening, GlideFactor& glide) noexcept
{
    glides[j] = glideTo (increments[j], target, glide);
    setMip (j, mipPositionFor (std::max (target, increments[j]) * bandwidth * fmWidening));
}

void Oscillator::setMip (int j, const MipPosition& mip) noexcept
{
    // Rows follow the mip position; while it stays between the same two rows only the blend moves.
    if (mip.row == mips[j].row && mip.nextRow == mips[j].nextRow)
        voiceRows[j].blend = rowBlend (stackWave, mip);
    else
        voiceRows[j] = rowsFor (stackWave, mip);

    mips[j] = mip;
}

#if QELTA_OSCILLATOR_SSE
Oscillator::StackStep Oscillator::stackStep (double frequency, double sampleRate, const GlideFactor& glide, float fmWidening) const noexcept
{
    return { _mm_set1_pd (frequency), _mm_set1_pd (sampleRate), _mm_set1_pd (glide.inverseRatio), _mm_set1_pd (glide.factor),
             _mm_set1_pd ((double) minIncrement), _mm_set1_pd ((double) maxIncrement), _mm_set1_pd (GlideFactor::nearRatio),
             _mm_set1_pd (GlideFactor::power), _mm_set1_pd (GlideFactor::secondOrder),
             _mm_set1_ps (bandwidth), _mm_set1_ps (fmWidening), fmWidening };
}

void Oscillator::glideFour (int j, const StackStep& step, GlideFactor& glide) noexcept
{
    // Four voices in the operations of clampIncrement, GlideFactor and mipPositionFor, lane by lane.
    const __m128d one = _mm_set1_pd (1.0);

    const auto pairIncrements = [&] (int k) QELTA_LANES_LAMBDA_INLINE
    {
        const __m128d raw = _mm_div_pd (_mm_mul_pd (step.frequency, _mm_loadu_pd (layout.frequencyRatios + k)), step.sampleRate);
        const __m128d above = _mm_cmpgt_pd (raw, step.lowest);
        const __m128d below = _mm_cmplt_pd (raw, step.highest);
        const __m128d held = _mm_or_pd (_mm_and_pd (below, raw), _mm_andnot_pd (below, step.highest));
        return _mm_cvtpd_ps (_mm_or_pd (_mm_and_pd (above, held), _mm_andnot_pd (above, step.lowest)));
    };

    // The expansion of two voices, and which of them lie near enough for it.
    const auto pairGlides = [&] (__m128 targets, __m128 currents, int& near) QELTA_LANES_LAMBDA_INLINE
    {
        const __m128d e = _mm_sub_pd (_mm_mul_pd (_mm_div_pd (_mm_cvtps_pd (targets), _mm_cvtps_pd (currents)), step.inverseRatio), one);
        near = _mm_movemask_pd (_mm_cmplt_pd (_mm_andnot_pd (_mm_set1_pd (-0.0), e), step.nearRatio));
        const __m128d inner = _mm_add_pd (step.power, _mm_mul_pd (e, step.secondOrder));
        return _mm_cvtpd_ps (_mm_mul_pd (step.factor, _mm_add_pd (one, _mm_mul_pd (e, inner))));
    };

    const __m128 targets = _mm_movelh_ps (pairIncrements (j), pairIncrements (j + 2));
    const __m128 currents = _mm_loadu_ps (increments + j);
    int nearLow = 0, nearHigh = 0;
    const __m128 low = pairGlides (targets, currents, nearLow);
    const __m128 high = pairGlides (_mm_movehl_ps (targets, targets), _mm_movehl_ps (currents, currents), nearHigh);
    const int moving = _mm_movemask_ps (_mm_andnot_ps (_mm_cmpeq_ps (targets, currents), _mm_cmpgt_ps (currents, _mm_setzero_ps())));
    const int covered = (nearLow | (nearHigh << 2)) & moving;

    if (covered != 0xf)
    {
        // A voice that did not move, or moved too far from the first, takes the one-voice form.
        alignas (16) float t[4], g[4];
        _mm_store_ps (t, targets);
        _mm_store_ps (g, _mm_movelh_ps (low, high));

        for (int k = 0; k < 4; ++k)
        {
            if ((covered & (1 << k)) != 0)
            {
                glides[j + k] = g[k];
                setMip (j + k, mipPositionFor (std::max (t[k], increments[j + k]) * bandwidth * step.fmWidening));
            }
            else
            {
                glideVoice (j + k, t[k], step.fmWidening, glide);
            }
        }

        return;
    }

    _mm_storeu_ps (glides + j, _mm_movelh_ps (low, high));

    // mipPositionFor of the larger of each voice's two increments; the logarithm of a voice with room
    // for more than 65 harmonics is the library's, one voice at a time.
    constexpr int topRowIndex = WavetableBank::rowsPerWave - 1;
    constexpr float topRow = (float) topRowIndex;
    const __m128 x = _mm_mul_ps (_mm_mul_ps (_mm_max_ps (targets, currents), step.bandwidth), step.widening);
    const __m128 fit = _mm_div_ps (_mm_set1_ps (0.47f), x);
    const __m128 q = _mm_min_ps (fit, _mm_set1_ps (4096.0f));
    const __m128 room = _mm_cmpge_ps (fit, _mm_set1_ps (2.0f));
    const __m128 standing = _mm_cmpeq_ps (x, _mm_setzero_ps());
    __m128 position = _mm_and_ps (room, _mm_sub_ps (q, _mm_set1_ps (2.0f)));
    position = _mm_or_ps (_mm_and_ps (standing, _mm_set1_ps (topRow)), _mm_andnot_ps (standing, position));

    if (const int wide = _mm_movemask_ps (_mm_andnot_ps (standing, _mm_and_ps (room, _mm_cmpgt_ps (q, _mm_set1_ps (65.0f))))); wide != 0)
    {
        alignas (16) float positions[4], qs[4];
        _mm_store_ps (positions, position);
        _mm_store_ps (qs, q);

        for (int k = 0; k < 4; ++k)
            if ((wide & (1 << k)) != 0)
                positions[k] = 63.0f + std::max (0.0f, std::log2 ((qs[k] - 1.0f) / 128.0f));

        position = _mm_load_ps (positions);
    }

    position = _mm_min_ps (_mm_max_ps (position, _mm_setzero_ps()), _mm_set1_ps (topRow));
    const __m128i row = _mm_cvttps_epi32 (position);
    const __m128i top = _mm_set1_epi32 (topRowIndex);
    const __m128i above = _mm_add_epi32 (row, _mm_set1_epi32 (1));
    const __m128i aboveTop = _mm_cmpgt_epi32 (above, top);
    const __m128i nextRow = _mm_or_si128 (_mm_and_si128 (aboveTop, top), _mm_andnot_si128 (aboveTop, above));
    const __m128 blend = _mm_sub_ps (position, _mm_cvtepi32_ps (row));

    // rowBlend lane by lane: none for the sine, or between equal rows.
    const __m128 blended = _mm_andnot_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (nextRow, row)), _mm_cmpgt_ps (blend, _mm_setzero_ps()));
    const __m128 readBlend = stackWave == 0 ? _mm_setzero_ps() : _mm_and_ps (blended, blend);

    alignas (16) float blends[4], readBlends[4];
    _mm_store_ps (blends, blend);
    _mm_store_ps (readBlends, readBlend);

    // Rows follow the mip position; while each voice stays between the same two rows only the blends move.
    auto* m = mips + j;
    const __m128i oldRows = _mm_set_epi32 (m[3].row, m[2].row, m[1].row, m[0].row);
    const __m128i oldNextRows = _mm_set_epi32 (m[3].nextRow, m[2].nextRow, m[1].nextRow, m[0].nextRow);
    const __m128i same = _mm_and_si128 (_mm_cmpeq_epi32 (row, oldRows), _mm_cmpeq_epi32 (nextRow, oldNextRows));

    if (_mm_movemask_ps (_mm_castsi128_ps (same)) == 0xf)
    {
        for (int k = 0; k < 4; ++k)
        {
            m[k].blend = blends[k];
            voiceRows[j + k].blend = readBlends[k];
        }

        return;
    }

    alignas (16) int rows[4], nextRows[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (rows), row);
    _mm_store_si128 (reinterpret_cast<__m128i*> (nextRows), nextRow);

    for (int k = 0; k < 4; ++k)
    {
        const bool sameRows = rows[k] == m[k].row && nextRows[k] == m[k].nextRow;
        m[k] = { rows[k], nextRows[k], blends[k] };

        if (sameRows)
            voiceRows[j + k].blend = readBlends[k];
        else
            voiceRows[j + k] = rowsFor (stackWave, m[k]);
    }
}
#endif

void Oscillator::noteFrequency (double frequency, int n) noexcept
{
    auto& key = voiceSetup;
    key.frequency = frequency;
    key.glidesAtRest = true;

    for (int j = 0; j < n; ++j)
        key.glidesAtRest = key.glidesAtRest && glides[j] == 1.0f;
}

void Oscillator::findSoundingVoices (int n, bool rowsKnown) noexcept
{
    // Only sounding voices are read, so the rows of silent slots wait until they sound again.
    numSoundingVoices = 0;
    int moving = 0;
    const int slotsToScan = std::max (n, slotsInUse);

    for (int j = 0; j < slotsToScan; ++j)
    {
        moving |= gainL[j].stepsLeft | gainR[j].stepsLeft;

        if (gainL[j].value != 0.0f || gainR[j].value != 0.0f || gainL[j].stepsLeft > 0 || gainR[j].stepsLeft > 0)
        {
            if (! rowsKnown)
                voiceRows[j] = rowsFor (stackWave, mips[j]);

            soundingVoices[numSoundingVoices++] = j;
        }
    }

    slotsInUse = std::max (n, numSoundingVoices > 0 ? soundingVoices[numSoundingVoices - 1] + 1 : 0);
    soundingAtRest = moving == 0;
}

bool Oscillator::voiceRampsAtRest() const noexcept
{
    // A voice that does not sound has its gains at rest by definition, and whatever its table fade
    // holds is set again before it can sound, so the sounding voices decide.
    int moving = 0;

    for (int k = 0; k < numSoundingVoices; ++k)
    {
        const int j = soundingVoices[k];
        moving |= gainL[j].stepsLeft | gainR[j].stepsLeft | tableMix[j].stepsLeft;
    }

    return moving == 0;
}

bool Oscillator::updateLayout (int n, const OscillatorSettings& settings) noexcept
{
    // The knobs as handed in last time give the layout there is.
    const float knobs[] = { settings.detune, settings.detuneCurve, settings.spread, settings.unisonBlend };
    static_assert (sizeof (knobs) == sizeof (layout.knobs));

    if (layout.valid && layout.voices == n && layout.stack == settings.stack && std::memcmp (knobs, layout.knobs, sizeof (knobs)) == 0)
        return false;

    std::memcpy (layout.knobs, knobs, sizeof (knobs));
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
    layout.topRatio = 0.0;

    for (int j = 0; j < n; ++j)
    {
        const float h = n == 1 ? 0.0f : 2.0f * (float) j / (float) (n - 1) - 1.0f;
        const float shaped = std::copysign (std::pow (std::abs (h), curveExponent), h);
        const int distance = std::abs (2 * j - (n - 1)) / 2;
        const float interval = stackInterval (settings.stack, distance, centre);
        layout.frequencyRatios[j] = std::exp2 ((double) (detuneCents * shaped) / 1200.0 + (double) interval / 12.0);
        layout.log2Ratios[j] = std::log2 (layout.frequencyRatios[j]);
        layout.topRatio = std::max (layout.topRatio, layout.frequencyRatios[j]);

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

//==============================================================================
float stepPhase (float phase, int stepCount, float smoothing, float mix) noexcept
{
    const float n = (float) std::max (1, stepCount);
    return quantisedPhase (phase, n, 1.0f / n, smoothing, smoothing > 0.0f ? 1.0f / smoothing : 0.0f, mix);
}

} // namespace hoven
