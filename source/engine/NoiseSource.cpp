#include "engine/NoiseSource.h"
#include "engine/ValueCast.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

namespace hoven
{
namespace
{
constexpr double twoPi = 6.283185307179586;

float numberOr (float value, float fallback) noexcept
{
    return std::isnan (value) ? fallback : value;
}

/** Resonance percent to the filter's Q: 0.5 at 0 %, 12 at 100 %, evenly spaced in octaves. */
float resonanceQ (float resonancePercent) noexcept
{
    const float r = std::clamp (numberOr (resonancePercent, 10.0f) * 0.01f, 0.0f, 1.0f);
    return std::pow (24.0f, r) * 0.5f;
}

// Knob defaults stand in for a value that is not a number.
constexpr float defaultNoiseCutoffHz = 2000.0f;
constexpr float defaultNoiseWidthPercent = 100.0f;

// The calibration measures with its own fixed noise, so the gains never depend on the voice's seeds.
constexpr std::uint32_t calibrationSeed = 0x9E3779B9u;
constexpr int calibrationLength = 32768;
constexpr int calibrationSettle = 4096;

/** The calibration's band-pass in the transposed direct form of juce::IIRFilter, whose outputs within
    1e-8 of zero snap to zero; inline, so that the measurement costs little at every preparation. */
struct CalibrationBand
{
    explicit CalibrationBand (const juce::IIRCoefficients& coefficients) noexcept
    {
        std::copy (std::begin (coefficients.coefficients), std::end (coefficients.coefficients), c);
    }

    float process (float in) noexcept
    {
        float out = c[0] * in + v1;

        if (! (out < -1.0e-8f || out > 1.0e-8f))
            out = 0.0f;

        v1 = c[1] * in - c[3] * out + v2;
        v2 = c[2] * in - c[4] * out;
        return out;
    }

    float c[5];
    float v1 = 0.0f, v2 = 0.0f;
};

/** Calibrations already measured, by sample rate. Every voice of every engine measures the same thing
    at the same rate, and offline renders prepare fresh engines all the time; a few remembered results
    save most of a preparation. Lock-free: an entry is claimed, filled, then published; a reader only
    copies published entries, and a preparation that finds no entry simply measures again.
*/
struct CalibrationCache
{
    enum : int
    {
        empty = 0,
        filling,
        ready
    };

    struct Entry
    {
        std::atomic<int> state { empty };
        double sampleRate = 0.0;
        NoiseColourFilter filter;
    };

    static constexpr int numEntries = 8;
    Entry entries[numEntries];

    bool find (double sampleRate, NoiseColourFilter& result) const noexcept
    {
        for (const auto& e : entries)
        {
            if (e.state.load (std::memory_order_acquire) == ready && e.sampleRate == sampleRate)
            {
                result = e.filter;
                return true;
            }
        }

        return false;
    }

    void store (double sampleRate, const NoiseColourFilter& filter) noexcept
    {
        for (auto& e : entries)
        {
            int expected = empty;

            if (e.state.compare_exchange_strong (expected, filling, std::memory_order_acq_rel))
            {
                e.sampleRate = sampleRate;
                e.filter = filter;
                e.state.store (ready, std::memory_order_release);
                return;
            }
        }
    }
};

CalibrationCache& calibrationCache()
{
    static CalibrationCache cache;
    return cache;
}

constexpr std::uint32_t tablePhaseSeed = 0x51ED2701u;
constexpr int tablePhaseCount = 65536;
constexpr float tableBandEdge = 0.45f;
} // namespace

//==============================================================================
void NoiseColourFilter::calibrate (double newSampleRate, double bandHz, double q)
{
    const double sr = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    sampleRate = sr;

    // A 20 Hz corner keeps brown noise a true 6 dB per octave above it and free of DC below.
    brownLeak = (float) std::exp (-twoPi * 20.0 / sr);

    const auto bandCoefficients = juce::IIRCoefficients::makeBandPass (sr, std::min (bandHz, 0.4 * sr), q);

    for (int c = 0; c < numColours; ++c)
    {
        gains[c] = 1.0f;
        colour = c;
        clearState();
        CalibrationBand band (bandCoefficients);

        std::uint32_t lcg = calibrationSeed;
        double energy = 0.0;

        for (int i = 0; i < calibrationLength; ++i)
        {
            lcg = lcg * 1664525u + 1013904223u;
            const auto x = (float) ((double) lcg * (1.0 / 4294967296.0) * 2.0 - 1.0);
            const float y = band.process (process (x));

            if (i >= calibrationSettle)
                energy += (double) y * (double) y;
        }

        bandEnergy[c] = energy;
    }

    for (int c = 1; c < numColours; ++c)
        gains[c] = bandEnergy[c] > 0.0 ? (float) std::sqrt (bandEnergy[0] / bandEnergy[c]) : 1.0f;

    colour = white;
    clearState();
}

//==============================================================================
PitchedNoiseTable PitchedNoiseTable::createBuilt()
{
    PitchedNoiseTable table;
    table.build();
    return table;
}

void PitchedNoiseTable::build()
{
    std::vector<float> phases ((size_t) tablePhaseCount);
    std::uint32_t x = tablePhaseSeed;

    for (auto& p : phases)
    {
        x = xorshift32 (x);
        p = (float) ((double) x * (1.0 / 4294967296.0) * twoPi);
    }

    for (int r = 0; r < numRows; ++r)
    {
        const int n = rowLength (r);
        const int highestBin = (int) ((float) n * tableBandEdge);

        // Flat magnitude, random phases, conjugate symmetric, no DC and no Nyquist bin. Bin k has the
        // same phase in every row, so the rows are one signal at ever lower bandwidth.
        std::vector<std::complex<float>> spectrum ((size_t) n), signal ((size_t) n);

        for (int k = 1; k <= highestBin; ++k)
        {
            const float c = std::cos (phases[(size_t) k]);
            const float s = std::sin (phases[(size_t) k]);
            spectrum[(size_t) k] = { c, s };
            spectrum[(size_t) (n - k)] = { c, -s };
        }

        juce::dsp::FFT fft (17 - r);
        fft.perform (spectrum.data(), signal.data(), true);

        double sumSquares = 0.0;

        for (const auto& v : signal)
            sumSquares += (double) v.real() * (double) v.real();

        const double rms = std::sqrt (sumSquares / (double) n);

        // Row 0 has the RMS of uniform white noise; each halving of the bandwidth halves the power.
        const auto gain = (float) ((std::sqrt (std::pow (2.0, -r)) / std::sqrt (3.0)) / rms);

        auto& row = rows[(size_t) r];
        row.assign ((size_t) (n + guardSamples), 0.0f);

        for (int i = 0; i < n; ++i)
            row[(size_t) (1 + i)] = gain * signal[(size_t) i].real();

        row[0] = row[(size_t) n];
        row[(size_t) (n + 1)] = row[1];
        row[(size_t) (n + 2)] = row[2];
    }
}

//==============================================================================
void PitchedNoisePlayer::setRate (float newRate, bool jump) noexcept
{
    const float reference = std::max (jump ? newRate : std::max (newRate, rate), 1.0e-6f);

    // Row r serves rates up to 1.11 * 2^r; over the last 0.15 octave below that the player
    // crossfades to the next, narrower row.
    const float l = std::log2 (reference / 1.11f);
    const int c = (int) std::ceil (std::clamp (l, -32.0f, 32.0f));

    rowA = std::clamp (c, 0, PitchedNoiseTable::numRows - 1);
    rowB = std::min (rowA + 1, PitchedNoiseTable::numRows - 1);
    rowMix = rowA == rowB ? 0.0f : std::clamp ((l - ((float) rowA - 0.15f)) / 0.15f, 0.0f, 1.0f);

    if (jump)
    {
        rate = newRate;
        glide = 1.0f;
    }
    else
    {
        const float ratio = rate > 0.0f ? newRate / rate : 1.0f;
        glide = ratio == 1.0f ? 1.0f : std::pow (ratio, 1.0f / (float) controlBlockSize);
    }
}

float pitchedNoiseRate (int note, double pitch, float trackPercent, double sampleRate) noexcept
{
    const double baseRate = 0.25 * 48000.0 / sampleRate;
    double rate = std::pow (2.0, ((double) note - 60.0 + pitch) * ((double) trackPercent * 0.01) / 12.0) * baseRate;

    if (! std::isfinite (rate))
        rate = baseRate;

    if (! (rate >= (double) PitchedNoisePlayer::minimumRate))
        return std::isnan (rate) ? 0.25f : PitchedNoisePlayer::minimumRate;

    return (float) std::min (rate, (double) PitchedNoisePlayer::maximumRate);
}

//==============================================================================
NoiseWidthGains noiseWidthGains (float widthPercent) noexcept
{
    const float w = std::clamp (numberOr (widthPercent, defaultNoiseWidthPercent) * 0.01f, 0.0f, 1.0f);
    const float g = 1.0f / std::sqrt ((1.0f - w) * (1.0f - w) + w * w);
    return { w * g, (1.0f - w) * g };
}

//==============================================================================
void NoiseFilter::reset() noexcept
{
    std::fill (std::begin (state), std::end (state), 0.0f);
    cutoff = 0.0f;
    lastModeChoice = std::numeric_limits<float>::quiet_NaN(); // the next update works everything out
}

void NoiseFilter::update (float modeChoice, float resonancePercent, float cutoffHz, bool jump) noexcept
{
    // Asleep and asked the same again: nothing moved since, so every step below would set what is set.
    if (! jump && ! active && modeChoice == lastModeChoice && resonancePercent == lastResonancePercent
        && cutoffHz == lastCutoffHz)
        return;

    lastModeChoice = modeChoice;
    lastCutoffHz = cutoffHz;
    const int mode = tableIndex (modeChoice, 4);

    if (! (resonancePercent == lastResonancePercent))
    {
        lastResonancePercent = resonancePercent;
        lastQ = resonanceQ (resonancePercent);

        // Low- and high-pass lose level as the resonance rises, so a resonant sweep does not jump out.
        lastCompensation = 1.0f / std::pow (std::max (lastQ, 1.0f), 0.8f);
    }

    const float q = lastQ;
    const float comp = lastCompensation;

    dryMix.setTarget (mode == off ? 1.0f : 0.0f, jump);
    lowMix.setTarget (mode == lowPass ? comp : 0.0f, jump);
    highMix.setTarget (mode == highPass ? comp : 0.0f, jump);
    bandMix.setTarget (mode == bandPass ? 1.0f : 0.0f, jump);
    damping.setTarget (1.0f / q, jump);

    const float fc = std::clamp (numberOr (cutoffHz, defaultNoiseCutoffHz), minimumCutoffHz, 0.45f * (float) sampleRate);

    const bool settledOff = mode == off
                            && dryMix.stepsLeft == 0 && lowMix.stepsLeft == 0 && highMix.stepsLeft == 0 && bandMix.stepsLeft == 0
                            && dryMix.value == 1.0f && lowMix.value == 0.0f && highMix.value == 0.0f && bandMix.value == 0.0f;

    if (settledOff)
    {
        active = false;
        cutoffGlide = 1.0f;
        cutoff = fc;
        std::fill (std::begin (state), std::end (state), 0.0f);
        return;
    }

    active = true;

    if (! jump && cutoff > 0.0f)
    {
        // pow (1, x) is exactly 1: a cutoff that stands still needs no power.
        const float ratio = fc / cutoff;
        cutoffGlide = ratio == 1.0f ? 1.0f : std::pow (ratio, 1.0f / (float) controlBlockSize);
    }
    else
    {
        cutoffGlide = 1.0f;
        cutoff = fc;
    }
}

//==============================================================================
void NoiseSource::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // Every colour filter of a voice measures the same thing at the same rate, so one calibration
    // serves all ten.
    NoiseColourFilter calibrated;

    if (! calibrationCache().find (sampleRate, calibrated))
    {
        calibrated.calibrate (sampleRate, calibrationBandHz, calibrationQ);
        calibrationCache().store (sampleRate, calibrated);
    }

    for (int k = 0; k < NoiseColourFilter::numColours; ++k)
    {
        colourFiltersLeft[k] = calibrated;
        colourFiltersLeft[k].setColour (k);
        colourFiltersRight[k] = calibrated;
        colourFiltersRight[k].setColour (k);
    }

    filter.prepare (sampleRate);
    (void) PitchedNoiseTable::instance();
}

void NoiseSource::start (float colourChoice) noexcept
{
    for (int k = 0; k < NoiseColourFilter::numColours; ++k)
    {
        colourFiltersLeft[k].clearState();
        colourFiltersRight[k].clearState();
    }

    currentColour = previousColour = tableIndex (colourChoice, NoiseColourFilter::numColours);
    colourFade = { 1.0f, 0.0f, 1.0f, 0 };

    whiteState[0] = whiteNoiseSeedLeft;
    whiteState[1] = whiteNoiseSeedRight;

    // Half a period apart, so the two sides of pitched noise are as unrelated as the loop allows.
    pitchedPlayers[0].phase = 0.0;
    pitchedPlayers[1].phase = (double) (PitchedNoiseTable::periodLength / 2);

    filter.reset();
}

void NoiseSource::updateColour (float colourChoice, bool jump) noexcept
{
    const int c = tableIndex (colourChoice, NoiseColourFilter::numColours);

    if (c != currentColour)
    {
        previousColour = currentColour;
        currentColour = c;
        colourFade = { 0.0f, 0.0f, 0.0f, 0 };
    }

    colourFade.setTarget (1.0f, jump);
}

void NoiseSource::render (const float* pitchedMix, float* left, float* right, int numSamples) noexcept
{
    for (int done = 0; done < numSamples; done += maxRun)
    {
        const int n = std::min (maxRun, numSamples - done);
        float white[2][maxRun];
        whiteRun (pitchedMix + done, white[0], white[1], n);

        float colourFades[maxRun];

        for (int i = 0; i < n; ++i)
            colourFades[i] = colourFade.next();

#if QELTA_NOISE_SSE
        if (coloursRunTogether())
        {
            colourRunTogether (white[0], white[1], colourFades, left + done, right + done, n);
            continue;
        }
#endif
        colourRunApart (white[0], white[1], colourFades, left + done, right + done, n);
    }
}

QELTA_VECTOR_CLONES void NoiseSource::whiteRun (const float* mix, float* whiteLeft, float* whiteRight, int n) noexcept
{
    bool anyPitched = false;

    for (int i = 0; i < n; ++i)
        anyPitched = anyPitched || mix[i] > 0.0f;

#if QELTA_NOISE_SSE
    if (! anyPitched)
    {
        // Both generators in two lanes. (state - 2^31) as a signed integer, converted and scaled by the
        // power of two, rounds exactly as the double expression of nextWhiteNoise does.
        __m128i state = _mm_set_epi32 (0, 0, (int) whiteState[1], (int) whiteState[0]);
        const __m128i signBit = _mm_set1_epi32 ((int) 0x80000000u);
        const __m128 scale = _mm_set1_ps (1.0f / 2147483648.0f);
        alignas (16) float values[4];

        for (int i = 0; i < n; ++i)
        {
            state = _mm_xor_si128 (state, _mm_slli_epi32 (state, 13));
            state = _mm_xor_si128 (state, _mm_srli_epi32 (state, 17));
            state = _mm_xor_si128 (state, _mm_slli_epi32 (state, 5));
            _mm_store_ps (values, _mm_mul_ps (_mm_cvtepi32_ps (_mm_xor_si128 (state, signBit)), scale));
            whiteLeft[i] = values[0];
            whiteRight[i] = values[1];
        }

        whiteState[0] = (std::uint32_t) _mm_cvtsi128_si32 (state);
        whiteState[1] = (std::uint32_t) _mm_cvtsi128_si32 (_mm_shuffle_epi32 (state, _MM_SHUFFLE (1, 1, 1, 1)));
        return;
    }
#endif

    for (int i = 0; i < n; ++i)
    {
        float wL = 0.0f, wR = 0.0f;

        // Whatever has no share of the mix stands still, so a hoven's noise depends only on its own settings.
        if (mix[i] < 1.0f)
        {
            wL = nextWhiteNoise (whiteState[0]);
            wR = nextWhiteNoise (whiteState[1]);
        }

        if (mix[i] > 0.0f)
        {
            wL += (pitchedPlayers[0].next() - wL) * mix[i];
            wR += (pitchedPlayers[1].next() - wR) * mix[i];
        }

        whiteLeft[i] = wL;
        whiteRight[i] = wR;
    }
}

void NoiseSource::colourRunApart (const float* whiteLeft, const float* whiteRight, const float* fades, float* left,
                                  float* right, int n) noexcept
{
    constexpr int numColours = NoiseColourFilter::numColours;

    // Every colour of a side over the whole run with its filters in locals, chosen afterwards: the
    // choice no longer reads back a value just stored, nor asks for the colour on every sample.
    float coloured[2][numColours][maxRun];

    for (int side = 0; side < 2; ++side)
    {
        auto* filters = side == 0 ? colourFiltersLeft : colourFiltersRight;
        auto pink = filters[NoiseColourFilter::pink];
        auto brown = filters[NoiseColourFilter::brown];
        auto blue = filters[NoiseColourFilter::blue];
        auto violet = filters[NoiseColourFilter::violet];
        const float* x = side == 0 ? whiteLeft : whiteRight;
        auto& out = coloured[side];

        for (int i = 0; i < n; ++i)
        {
            out[NoiseColourFilter::white][i] = x[i];
            out[NoiseColourFilter::pink][i] = pink.processPink (x[i]) * pink.gains[NoiseColourFilter::pink];
            out[NoiseColourFilter::brown][i] = brown.processBrown (x[i]) * brown.gains[NoiseColourFilter::brown];
            out[NoiseColourFilter::blue][i] = blue.processBlue (x[i]) * blue.gains[NoiseColourFilter::blue];
            out[NoiseColourFilter::violet][i] = violet.processViolet (x[i]) * violet.gains[NoiseColourFilter::violet];
        }

        filters[NoiseColourFilter::pink] = pink;
        filters[NoiseColourFilter::brown] = brown;
        filters[NoiseColourFilter::blue] = blue;
        filters[NoiseColourFilter::violet] = violet;
    }

    const float* currentLeft = coloured[0][currentColour];
    const float* currentRight = coloured[1][currentColour];
    const float* previousLeft = coloured[0][previousColour];
    const float* previousRight = coloured[1][previousColour];

    for (int i = 0; i < n; ++i)
    {
        const float fade = fades[i];
        float cL = currentLeft[i];
        float cR = currentRight[i];

        if (fade < 1.0f)
        {
            cL = (cL - previousLeft[i]) * fade + previousLeft[i];
            cR = (cR - previousRight[i]) * fade + previousRight[i];
        }

        left[i] = cL;
        right[i] = cR;
    }
}

#if QELTA_NOISE_SSE
bool NoiseSource::coloursRunTogether() const noexcept
{
    // Pink and blue integrate the same white noise from the same cleared start, so their integrators
    // always hold the same values; checked rather than assumed.
    for (const auto* filters : { colourFiltersLeft, colourFiltersRight })
    {
        const auto& pink = filters[NoiseColourFilter::pink];
        const auto& blue = filters[NoiseColourFilter::blue];

        if (std::memcmp (&pink.pinkB0, &blue.pinkB0, sizeof (float)) != 0 || std::memcmp (&pink.pinkB1, &blue.pinkB1, sizeof (float)) != 0
            || std::memcmp (&pink.pinkB2, &blue.pinkB2, sizeof (float)) != 0)
            return false;
    }

    return true;
}

QELTA_VECTOR_CLONES void NoiseSource::colourRunTogether (const float* whiteLeft, const float* whiteRight, const float* fades, float* left,
                                     float* right, int n) noexcept
{
    // Left and right in lanes 0 and 1, every operation as in the one-sample filters, so each lane
    // matches them bit for bit; blue takes pink's sum instead of integrating it again.
    using C = NoiseColourFilter;
    const auto& l = colourFiltersLeft;
    const auto& r = colourFiltersRight;
    const auto pair = [] (float a, float b) { return _mm_set_ps (0.0f, 0.0f, b, a); };

    __m128 b0 = pair (l[C::pink].pinkB0, r[C::pink].pinkB0);
    __m128 b1 = pair (l[C::pink].pinkB1, r[C::pink].pinkB1);
    __m128 b2 = pair (l[C::pink].pinkB2, r[C::pink].pinkB2);
    __m128 brown = pair (l[C::brown].brownState, r[C::brown].brownState);
    __m128 bluePrevious = pair (l[C::blue].bluePrevious, r[C::blue].bluePrevious);
    __m128 violetPrevious = pair (l[C::violet].violetPrevious, r[C::violet].violetPrevious);

    const __m128 leak = pair (l[C::brown].brownLeak, r[C::brown].brownLeak);
    const __m128 pinkGain = pair (l[C::pink].gains[C::pink], r[C::pink].gains[C::pink]);
    const __m128 brownGain = pair (l[C::brown].gains[C::brown], r[C::brown].gains[C::brown]);
    const __m128 blueGain = pair (l[C::blue].gains[C::blue], r[C::blue].gains[C::blue]);
    const __m128 violetGain = pair (l[C::violet].gains[C::violet], r[C::violet].gains[C::violet]);

    __m128 coloured[C::numColours][maxRun];

    for (int i = 0; i < n; ++i)
    {
        const __m128 x = pair (whiteLeft[i], whiteRight[i]);
        b0 = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.99765f), b0), _mm_mul_ps (_mm_set1_ps (0.099046f), x));
        b1 = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.963f), b1), _mm_mul_ps (_mm_set1_ps (0.2965164f), x));
        b2 = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.57f), b2), _mm_mul_ps (_mm_set1_ps (1.0526913f), x));
        const __m128 pinkSum = _mm_add_ps (_mm_add_ps (_mm_add_ps (b0, b1), b2), _mm_mul_ps (_mm_set1_ps (0.1848f), x));
        brown = _mm_add_ps (_mm_mul_ps (leak, brown), x);

        coloured[C::white][i] = x;
        coloured[C::pink][i] = _mm_mul_ps (pinkSum, pinkGain);
        coloured[C::brown][i] = _mm_mul_ps (brown, brownGain);
        coloured[C::blue][i] = _mm_mul_ps (_mm_sub_ps (pinkSum, bluePrevious), blueGain);
        coloured[C::violet][i] = _mm_mul_ps (_mm_sub_ps (x, violetPrevious), violetGain);
        bluePrevious = pinkSum;
        violetPrevious = x;
    }

    alignas (16) float v[6][4];
    _mm_store_ps (v[0], b0);
    _mm_store_ps (v[1], b1);
    _mm_store_ps (v[2], b2);
    _mm_store_ps (v[3], brown);
    _mm_store_ps (v[4], bluePrevious);
    _mm_store_ps (v[5], violetPrevious);

    for (int side = 0; side < 2; ++side)
    {
        auto* filters = side == 0 ? colourFiltersLeft : colourFiltersRight;

        for (const int c : { (int) C::pink, (int) C::blue })
        {
            filters[c].pinkB0 = v[0][side];
            filters[c].pinkB1 = v[1][side];
            filters[c].pinkB2 = v[2][side];
        }

        filters[C::brown].brownState = v[3][side];
        filters[C::blue].bluePrevious = v[4][side];
        filters[C::violet].violetPrevious = v[5][side];
    }

    const __m128* current = coloured[currentColour];
    const __m128* previous = coloured[previousColour];
    alignas (16) float out[4];

    for (int i = 0; i < n; ++i)
    {
        __m128 c = current[i];

        if (fades[i] < 1.0f)
            c = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (c, previous[i]), _mm_set1_ps (fades[i])), previous[i]);

        _mm_store_ps (out, c);
        left[i] = out[0];
        right[i] = out[1];
    }
}
#endif

void NoiseSource::updatePitchedRate (int note, double pitch, float trackPercent, bool jump) noexcept
{
    const float rate = pitchedNoiseRate (note, pitch, trackPercent, sampleRate);
    pitchedPlayers[0].setRate (rate, jump);
    pitchedPlayers[1].setRate (rate, jump);
}
} // namespace hoven
