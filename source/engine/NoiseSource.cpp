#include "engine/NoiseSource.h"
#include "engine/ValueCast.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>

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
        glide = rate > 0.0f ? std::pow (newRate / rate, 1.0f / (float) controlBlockSize) : 1.0f;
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
}

void NoiseFilter::update (float modeChoice, float resonancePercent, float cutoffHz, bool jump) noexcept
{
    const int mode = tableIndex (modeChoice, 4);
    const float q = resonanceQ (resonancePercent);

    // Low- and high-pass lose level as the resonance rises, so a resonant sweep does not jump out.
    const float comp = 1.0f / std::pow (std::max (q, 1.0f), 0.8f);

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
        cutoffGlide = std::pow (fc / cutoff, 1.0f / (float) controlBlockSize);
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
    constexpr int run = 32;
    constexpr int numColours = NoiseColourFilter::numColours;

    for (int done = 0; done < numSamples; done += run)
    {
        const int n = std::min (run, numSamples - done);
        const float* mix = pitchedMix + done;
        float white[2][run];

        for (int i = 0; i < n; ++i)
        {
            float wL = 0.0f, wR = 0.0f;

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

            white[0][i] = wL;
            white[1][i] = wR;
        }

        // Every colour of a side over the whole run with its filters in locals, chosen afterwards: the
        // choice no longer reads back a value just stored, nor asks for the colour on every sample.
        float coloured[2][numColours][run];

        for (int side = 0; side < 2; ++side)
        {
            auto* filters = side == 0 ? colourFiltersLeft : colourFiltersRight;
            auto pink = filters[NoiseColourFilter::pink];
            auto brown = filters[NoiseColourFilter::brown];
            auto blue = filters[NoiseColourFilter::blue];
            auto violet = filters[NoiseColourFilter::violet];
            const float* x = white[side];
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
            const float fade = colourFade.next();
            float cL = currentLeft[i];
            float cR = currentRight[i];

            if (fade < 1.0f)
            {
                cL = (cL - previousLeft[i]) * fade + previousLeft[i];
                cR = (cR - previousRight[i]) * fade + previousRight[i];
            }

            left[done + i] = cL;
            right[done + i] = cR;
        }
    }
}

void NoiseSource::updatePitchedRate (int note, double pitch, float trackPercent, bool jump) noexcept
{
    const float rate = pitchedNoiseRate (note, pitch, trackPercent, sampleRate);
    pitchedPlayers[0].setRate (rate, jump);
    pitchedPlayers[1].setRate (rate, jump);
}
} // namespace hoven
