#pragma once

#include "engine/BlockRamp.h"
#include "engine/VoiceFilter.h"

#include <array>
#include <cstdint>
#include <vector>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define QELTA_NOISE_SSE 1
#else
 #define QELTA_NOISE_SSE 0
#endif

namespace hoven
{
//==============================================================================
/** Seeds of the voice's two white generators. Every hoven restarts them, so two hovens with the same
    settings begin with the same noise, and the two channels never share a sequence.
*/
inline constexpr std::uint32_t whiteNoiseSeedLeft = 0x2545F491u;
inline constexpr std::uint32_t whiteNoiseSeedRight = 0x9E3779B9u;

/** One step of the 32-bit xorshift generator behind the white noise and the pitched loop's phases. */
inline std::uint32_t xorshift32 (std::uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

/** Advances a white generator and returns its sample, uniform over [-1, 1] (the top end only where the
    conversion to float rounds up). */
inline float nextWhiteNoise (std::uint32_t& state) noexcept
{
    state = xorshift32 (state);
    return (float) ((double) state * (1.0 / 2147483648.0) - 1.0);
}

//==============================================================================
/** One noise colour: White, Pink, Brown, Blue or Violet, with a gain that gives every colour the
    loudness of white noise in the band where the ear is most sensitive.

    A voice runs one filter per colour and channel side by side, so a colour change crossfades
    between two filters that are already warm.
*/
struct NoiseColourFilter
{
    enum Colour : int
    {
        white = 0,
        pink,
        brown,
        blue,
        violet
    };

    static constexpr int numColours = 5;

    double sampleRate = 44100.0;
    int colour = white;
    float gains[numColours] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    double bandEnergy[numColours] {};

    float pinkB0 = 0.0f;
    float pinkB1 = 0.0f;
    float pinkB2 = 0.0f;
    float brownState = 0.0f;
    float violetPrevious = 0.0f;
    float bluePrevious = 0.0f;

    /** Pole of the brown integrator; leaky so that brown noise cannot wander off into DC. */
    float brownLeak = 0.997f;

    /** Measures every colour's energy in a band-pass around bandHz and sets the gains that match it
        to white. Leaves the filter on White with a cleared state. Runs at preparation only.
    */
    void calibrate (double newSampleRate, double bandHz, double q);

    /** One sample of the current colour, before its calibrated gain. */
    float process (float x) noexcept
    {
        switch (colour)
        {
            case pink:   return processPink (x);
            case brown:  return processBrown (x);
            case blue:   return processBlue (x);
            case violet: return processViolet (x);
            default:     return x;
        }
    }

    // One colour each, for a caller that knows which colour the filter serves.
    float processPink (float x) noexcept { return pinkSum (x); }
    float processBrown (float x) noexcept { brownState = brownLeak * brownState + x; return brownState; }
    float processBlue (float x) noexcept { const float p = pinkSum (x); const float out = p - bluePrevious; bluePrevious = p; return out; }
    float processViolet (float x) noexcept { const float out = x - violetPrevious; violetPrevious = x; return out; }

    void setColour (int newColour) noexcept
    {
        colour = newColour;
        clearState();
    }

    void clearState() noexcept
    {
        pinkB0 = pinkB1 = pinkB2 = 0.0f;
        brownState = violetPrevious = bluePrevious = 0.0f;
    }

private:
    // Three leaky integrators whose sum falls at 3 dB per octave across the audible range.
    float pinkSum (float x) noexcept
    {
        pinkB0 = 0.99765f * pinkB0 + 0.099046f * x;
        pinkB1 = 0.963f * pinkB1 + 0.2965164f * x;
        pinkB2 = 0.57f * pinkB2 + 1.0526913f * x;
        return pinkB0 + pinkB1 + pinkB2 + 0.1848f * x;
    }
};

//==============================================================================
/** The loop of band-limited noise that pitched noise plays, shared read-only by every engine.

    Row r holds one period of the same noise signal on a grid 2^r times coarser than row 0, so each
    row carries half the bandwidth of the one before: a player that reads faster switches to a
    narrower row before its band would fold over the output's Nyquist frequency.
*/
struct PitchedNoiseTable
{
    static constexpr int numRows = 3;
    static constexpr int periodLength = 131072;

    /** Guard samples around each row let a four-tap read wrap without a branch. */
    static constexpr int guardSamples = 3;

    static constexpr int rowLength (int row) noexcept { return periodLength >> row; }

    /** Row r: entry 1 + i holds sample i; entry 0 is the last sample, the two after the end the first two. */
    std::array<std::vector<float>, numRows> rows;

    /** The one table of the process, built on first use under thread-safe static initialisation and
        read-only afterwards. Inline, so that a player's per-sample look-up is a single guard check. */
    static const PitchedNoiseTable& instance()
    {
        static const PitchedNoiseTable table = createBuilt();
        return table;
    }

    /** Fills the rows from three inverse transforms of one random-phase, flat-magnitude spectrum. */
    void build();

private:
    static PitchedNoiseTable createBuilt();
};

//==============================================================================
/** Plays the pitched-noise loop at a rate that follows the note; one per channel. */
struct PitchedNoisePlayer
{
    static constexpr float minimumRate = 1.0f / 64.0f;

    /** Row 2's band edge, 0.45 / 4 of row 0's grid, stays below the output's Nyquist frequency up to here. */
    static constexpr float maximumRate = 4.4f;

    /** Position in row 0's period, 0 <= phase < periodLength. */
    double phase = 0.0;

    /** Samples of row 0 per output sample. */
    float rate = 0.25f;

    /** Per-sample factor on the rate, so that a new rate is reached geometrically over one block. */
    float glide = 1.0f;

    float rowMix = 0.0f;
    int rowA = 0;
    int rowB = 0;

    /** One sample, then advance. */
    float next() noexcept
    {
        const auto& table = PitchedNoiseTable::instance();
        float s = readRow (table, rowA);

        if (rowMix > 0.0f)
            s += (readRow (table, rowB) - s) * rowMix;

        phase += (double) rate;

        if (phase >= (double) PitchedNoiseTable::periodLength)
            phase -= (double) PitchedNoiseTable::periodLength;

        rate *= glide;
        return s;
    }

    /** The Catmull-Rom value of one row at the current phase. */
    float readRow (const PitchedNoiseTable& table, int row) const noexcept
    {
        const double pos = phase / (double) (1 << row);
        const int i = (int) pos;
        const int idx = i & (PitchedNoiseTable::rowLength (row) - 1);
        const float t = (float) (pos - (double) i);
        const float* y = table.rows[(size_t) row].data() + idx;
        const float y0 = y[0], y1 = y[1], y2 = y[2], y3 = y[3];

        return ((((y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3) + (1.5f * (y1 - y2) + 0.5f * (y3 - y0)) * t) * t
                 + 0.5f * (y2 - y0)) * t) + y1;
    }

    /** Takes a new playback rate for the coming control block and picks the rows it may read.

        Without a jump the rate glides there over the block, and the rows are chosen for the larger
        of the old and new rate so that no row aliases on the way up.
    */
    void setRate (float newRate, bool jump) noexcept;
};

/** The pitched noise's playback rate for a note: a quarter speed at note 60 and 48 kHz, following
    the note by trackPercent, held to the player's limits. */
float pitchedNoiseRate (int note, double pitch, float trackPercent, double sampleRate) noexcept;

//==============================================================================
/** Gains of the noise width: the right channel is left * narrow + right * wide, at equal power. */
struct NoiseWidthGains
{
    float wide = 1.0f;
    float narrow = 0.0f;
};

NoiseWidthGains noiseWidthGains (float widthPercent) noexcept;

//==============================================================================
/** The noise filter: "Off", "LP", "HP" or "BP", a state-variable filter whose cutoff glides
    geometrically over each control block. It sleeps, with its state cleared, while it is off.
*/
struct NoiseFilter
{
    enum Mode : int
    {
        off = 0,
        lowPass,
        highPass,
        bandPass
    };

    static constexpr float minimumCutoffHz = 10.0f;

    double sampleRate = 48000.0;

    /** Left s1, s2, right s1, s2. */
    float state[4] {};

    BlockRamp dryMix, lowMix, highMix, bandMix, damping;
    float cutoff = 0.0f;
    float cutoffGlide = 1.0f;

    // The resonance knob the Q and its level compensation were last worked out for.
    float lastResonancePercent = -1.0f, lastQ = 0.5f, lastCompensation = 1.0f;
    float lastModeChoice = -1.0f, lastCutoffHz = -1.0f; // the other knobs of the last update
    bool active = false;

    void prepare (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    /** A voice start: state and cutoff cleared; the first update jumps every ramp. */
    void reset() noexcept;

    /** Once per control block, from the "noiseFilter" choice, "noiseReso" (percent) and "noiseCutoff" (Hz). */
    void update (float modeChoice, float resonancePercent, float cutoffHz, bool jump) noexcept;

    /** One stereo sample, in place. Only called while active. */
    void process (float& left, float& right) noexcept
    {
        const float dry = dryMix.next();
        const float low = lowMix.next();
        const float high = highMix.next();
        const float band = bandMix.next();
        const float k = damping.next();

        const float f = cutoff;
        cutoff *= cutoffGlide;

        const float g = tanApproximation (svfPi * f / (float) sampleRate);
        const float h = 1.0f / (1.0f + g * (g + k));

        const auto channel = [&] (float x, float& s1, float& s2)
        {
            const auto y = svfTick (x, s1, s2, g, k, h);
            // Scaled by k, the band-pass peaks at unity whatever the resonance.
            return y.low * low + x * dry + y.high * high + y.band * k * band;
        };

        left = channel (left, state[0], state[1]);
        right = channel (right, state[2], state[3]);
    }
};

//==============================================================================
/** The voice's noise source: two white generators, five colours per channel with a crossfade
    between them, the two pitched-noise players and the noise filter.

    The voice keeps the ramps it ticks on every sample (level, width, pitched mix, post-filter share)
    and asks this for one coloured pair per sample while the noise sounds.
*/
struct NoiseSource
{
    /** Band and Q of the colour calibration: equal loudness where the ear is most sensitive. */
    static constexpr double calibrationBandHz = 2000.0;
    static constexpr double calibrationQ = 1.0;

    double sampleRate = 48000.0;

    std::uint32_t whiteState[2] { 1, 2 };
    NoiseColourFilter colourFiltersLeft[NoiseColourFilter::numColours];
    NoiseColourFilter colourFiltersRight[NoiseColourFilter::numColours];
    int currentColour = 0;
    int previousColour = 0;
    BlockRamp colourFade;
    PitchedNoisePlayer pitchedPlayers[2];
    NoiseFilter filter;

    /** Calibrates the colours for the rate and obtains the shared pitched-noise table, so the table is
        built here and never in a sample loop. */
    void prepare (double newSampleRate);

    /** A voice start from the "noiseColour" choice: the same noise as every other start. */
    void start (float colourChoice) noexcept;

    /** Once per control block, from the "noiseColour" choice: a new colour fades in over one block. */
    void updateColour (float colourChoice, bool jump) noexcept;

    /** No colour is fading in: the same choice again would change nothing. */
    bool colourAtRest() const noexcept { return colourFade.stepsLeft == 0; }

    /** Once per control block: playback rate and rows of both pitched players. */
    void updatePitchedRate (int note, double pitch, float trackPercent, bool jump) noexcept;

    /** One coloured pair: white, or pitched by pitchedMix (0..1), through the colours. */
    void next (float pitchedMix, float& left, float& right) noexcept
    {
        float wL = 0.0f, wR = 0.0f;

        // Whatever has no share of the mix stands still, so a hoven's noise depends only on its own settings.
        if (pitchedMix < 1.0f)
        {
            wL = nextWhiteNoise (whiteState[0]);
            wR = nextWhiteNoise (whiteState[1]);
        }

        if (pitchedMix > 0.0f)
        {
            wL += (pitchedPlayers[0].next() - wL) * pitchedMix;
            wR += (pitchedPlayers[1].next() - wR) * pitchedMix;
        }

        colourNoise (wL, wR, left, right);
    }

    /** numSamples coloured pairs, the same as that many calls of next with pitchedMix [i]. */
    void render (const float* pitchedMix, float* left, float* right, int numSamples) noexcept;

    /** Runs all ten colour filters and crossfades from the previous colour to the current one. */
    void colourNoise (float wL, float wR, float& cL, float& cR) noexcept
    {
        float outL[NoiseColourFilter::numColours], outR[NoiseColourFilter::numColours];
        colourAll (colourFiltersLeft, wL, outL);
        colourAll (colourFiltersRight, wR, outR);

        const float fade = colourFade.next();
        cL = outL[currentColour];
        cR = outR[currentColour];

        if (fade < 1.0f)
        {
            cL = (cL - outL[previousColour]) * fade + outL[previousColour];
            cR = (cR - outR[previousColour]) * fade + outR[previousColour];
        }
    }

private:
    static constexpr int maxRun = 32;

    void whiteRun (const float* pitchedMix, float* whiteLeft, float* whiteRight, int numSamples) noexcept;
    void colourRunApart (const float* whiteLeft, const float* whiteRight, const float* fades, float* left, float* right,
                         int numSamples) noexcept;
#if QELTA_NOISE_SSE
    bool coloursRunTogether() const noexcept;
    void colourRunTogether (const float* whiteLeft, const float* whiteRight, const float* fades, float* left, float* right,
                            int numSamples) noexcept;
#endif

    // Filter k serves colour k from the preparation on, so each runs its own colour without a dispatch.
    static void colourAll (NoiseColourFilter (&f)[NoiseColourFilter::numColours], float x, float (&out)[NoiseColourFilter::numColours]) noexcept
    {
        out[NoiseColourFilter::white] = x;
        out[NoiseColourFilter::pink] = f[NoiseColourFilter::pink].processPink (x) * f[NoiseColourFilter::pink].gains[NoiseColourFilter::pink];
        out[NoiseColourFilter::brown] = f[NoiseColourFilter::brown].processBrown (x) * f[NoiseColourFilter::brown].gains[NoiseColourFilter::brown];
        out[NoiseColourFilter::blue] = f[NoiseColourFilter::blue].processBlue (x) * f[NoiseColourFilter::blue].gains[NoiseColourFilter::blue];
        out[NoiseColourFilter::violet] = f[NoiseColourFilter::violet].processViolet (x) * f[NoiseColourFilter::violet].gains[NoiseColourFilter::violet];
    }
};
} // namespace hoven
