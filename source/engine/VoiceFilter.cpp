#include "engine/VoiceFilter.h"

#include <algorithm>
#include <cmath>

#if defined (__GNUC__)
 #define QELTA_ALWAYS_INLINE __attribute__ ((always_inline))
#else
 #define QELTA_ALWAYS_INLINE
#endif

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define QELTA_VOICE_FILTER_SSE 1
#else
 #define QELTA_VOICE_FILTER_SSE 0
#endif

namespace hoven
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float sqrt2 = 1.41421356f;

float numberOr (float value, float fallback) noexcept
{
    return std::isnan (value) ? fallback : value;
}

// Knob defaults stand in for a setting that is not a number.
constexpr float defaultCutoffHz = 20000.0f;
constexpr float defaultResonancePercent = 10.0f;
constexpr double defaultCombHz = 261.6255653;

/** Loudness in dB that the drive adds, measured per resonance (rows 0, 0.25 .. 1 of the range) and
    drive (columns 0, 3 .. 24 dB). The cascaded low-pass saturates in two places and gains less. */
constexpr int compensationRows = 5;
constexpr int compensationColumns = 9;

constexpr float lowPass24Loudness[compensationRows][compensationColumns] {
    { 0.0f, 2.93f, 5.63f, 7.96f, 9.8f, 11.17f, 12.13f, 12.78f, 13.19f },
    { 0.0f, 2.91f, 5.55f, 7.77f, 9.51f, 10.79f, 11.66f, 12.23f, 12.59f },
    { 0.0f, 2.85f, 5.31f, 7.38f, 9.0f, 10.18f, 10.99f, 11.51f, 11.83f },
    { 0.0f, 2.56f, 4.66f, 6.53f, 8.05f, 9.17f, 9.94f, 10.44f, 10.75f },
    { 0.0f, 1.77f, 3.39f, 5.12f, 6.58f, 7.68f, 8.43f, 8.91f, 9.21f },
};

constexpr float otherLoudness[compensationRows][compensationColumns] {
    { 0.0f, 2.99f, 5.93f, 8.79f, 11.55f, 14.19f, 16.66f, 18.94f, 21.04f },
    { 0.0f, 2.95f, 5.76f, 8.49f, 11.12f, 13.63f, 15.96f, 18.1f, 20.07f },
    { 0.0f, 2.78f, 5.28f, 7.77f, 10.28f, 12.7f, 14.94f, 16.99f, 18.9f },
    { 0.0f, 2.11f, 4.03f, 6.29f, 8.7f, 11.06f, 13.26f, 15.26f, 17.15f },
    { 0.0f, 0.74f, 2.08f, 4.19f, 6.54f, 8.89f, 11.06f, 13.04f, 14.92f },
};

// Longest comb period plus room for the loop's filters.
constexpr int combGuardSamples = 8;
} // namespace

//==============================================================================
std::array<float, 3> morphWeights (float m, float comp) noexcept
{
    const float mm = std::isnan (m) ? 0.0f : std::clamp (m, 0.0f, 3.0f);
    const int s = std::min ((int) mm, 2);
    const float x = (mm - (float) s) * 1.5707964f;
    const float c = std::cos (x);
    const float n = std::sin (x);

    if (s == 0)
        return { c * comp, n, 0.0f };

    if (s == 1)
        return { 0.0f, c, n * comp };

    // Towards the notch the high-pass gains back its full level, so low + high sum to unity.
    return { n, 0.0f, comp + (1.0f - comp) * n };
}

//==============================================================================
void CombLine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;

    const int needed = combGuardSamples + (int) std::min (sampleRate / minimumHz, 1.0e7);
    int length = 1;

    while (length < needed)
        length <<= 1;

    buffer.assign ((size_t) length, 0.0f);
    mask = length - 1;

    // Keeps the loop free of DC, which a strong feedback would otherwise pile up.
    dcCoefficient = (float) (1.0 - twoPi * 10.0 / sampleRate);
    reset();
}

void CombLine::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    allpassIn = allpassOut = dampState = dcIn = dcOut = 0.0f;
}

void CombLine::tune (double hz, float newFeedback, bool negative, double dampHz) noexcept
{
    const double sr = sampleRate;
    const double f = std::clamp (std::isnan (hz) ? defaultCombHz : hz, minimumHz, sr / 5.0);

    feedback = (float) std::clamp ((double) (negative ? -newFeedback : newFeedback), -0.999, 0.999);

    if (std::isnan (feedback))
        feedback = 0.0f;

    inputGain = std::sqrt (1.0f - feedback * feedback);

    const double top = 0.45 * sr;
    const double c = std::clamp (std::isnan (dampHz) ? top : dampHz, std::min (4.0 * f, top), top);
    dampCoefficient = (float) std::exp (-twoPi * c / sr);

    const double w = twoPi * f / sr;

    // A negative comb resonates at odd harmonics of half its loop frequency: halving the loop keeps
    // the fundamental at f.
    double period = sr * (negative ? 0.5 : 1.0) / f;

    // The loop's low-pass lags and its DC blocker leads; both are taken out of the delay so the whole
    // loop is tuned exactly at f.
    const double a = (double) dampCoefficient;
    const double r = (double) dcCoefficient;
    const double lowPassLag = std::atan2 (a * std::sin (w), 1.0 - a * std::cos (w));
    const double dcLead = std::atan2 (std::sin (w), 1.0 - std::cos (w)) - std::atan2 (r * std::sin (w), 1.0 - r * std::cos (w));
    period -= (lowPassLag - dcLead) / w;

    const double whole = std::floor (period - 0.5);
    delayInt = whole < 1.0 ? 1 : (int) std::min (whole, (double) std::max (1, mask - 2));

    // A first-order all-pass whose phase delay at w is the fractional rest.
    const double d = period - (double) delayInt;
    allpassCoefficient = (float) (std::sin ((1.0 - d) * w * 0.5) / std::sin ((1.0 + d) * w * 0.5));
}

//==============================================================================
void VoiceFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    combLeft.prepare (sampleRate);
    combRight.prepare (sampleRate);
    coefficientCutoff = -1.0f;
    knobs.valid = false;
}

void VoiceFilter::start (int startType) noexcept
{
    std::fill (std::begin (stageStates), std::end (stageStates), 0.0f);
    combLeft.reset();
    combRight.reset();
    type = previousType = startType;
    cutoff = 0.0f;
    coefficientCutoff = -1.0f;
    knobs.valid = false;
}

float VoiceFilter::driveLoudnessDb (int filterType, float resonance, float driveDb) noexcept
{
    const auto& table = filterType == lowPass24 ? lowPass24Loudness : otherLoudness;

    const float u = std::clamp (numberOr (driveDb, 0.0f), 0.0f, maximumDriveDb) / 3.0f;
    const int i = std::min ((int) u, compensationColumns - 2);
    const float fu = u - (float) i;

    const float v = std::clamp (numberOr (resonance, 0.0f), 0.0f, 1.0f) * 4.0f;
    const int j = std::min ((int) v, compensationRows - 2);
    const float fv = v - (float) j;

    const float a = table[j][i] + (table[j][i + 1] - table[j][i]) * fu;
    const float b = table[j + 1][i] + (table[j + 1][i + 1] - table[j + 1][i]) * fu;
    return a + (b - a) * fv;
}

void VoiceFilter::update (const VoiceFilterSettings& settings, bool jump) noexcept
{
    const bool typeChanged = settings.type != type;

    if (typeChanged)
    {
        // A change during a fade keeps whichever of the two old types is the more audible.
        float startValue = typeFade.value;

        if (typeFade.value >= 0.5f)
        {
            previousWeights = weightsA;
            previousType = type;
            startValue = 1.0f - typeFade.value;
        }

        type = settings.type;
        typeFade = { startValue, 0.0f, startValue, 0 };

        if (type == comb && previousType != comb)
        {
            combLeft.reset();
            combRight.reset();
        }
    }

    const float fc = std::clamp (numberOr (settings.cutoffHz, defaultCutoffHz), minimumCutoffHz,
                                 maximumCutoffRatio * (float) sampleRate);

    if (jump || cutoff <= 0.0f)
    {
        cutoff = fc;
        cutoffGlide = 1.0f;
    }
    else
    {
        // pow (1, x) is exactly 1: a cutoff that stands still needs no power.
        const float ratio = fc / cutoff;
        cutoffGlide = ratio == 1.0f ? 1.0f : std::pow (ratio, 1.0f / (float) controlBlockSize);
    }

    const float r = std::clamp (numberOr (settings.resonance, defaultResonancePercent) * 0.01f, 0.0f, 1.0f);

    // A sweep moves the cutoff alone. With the other knobs as they were and every ramp at its target,
    // each step below would set what is already set.
    const bool knobsAtRest = ! jump && ! typeChanged && rampSamplesLeft == 0 && knobs.valid && settings.on == knobs.on
                             && settings.resonance == knobs.resonance && settings.driveDb == knobs.driveDb
                             && settings.morph == knobs.morph;

    if (! knobsAtRest)
        updateKnobs (settings, r, jump);

    if (type == comb || previousType == comb)
    {
        // 0.5 at no resonance, 0.995 at full: the comb always rings, and never for ever.
        const float feedback = 0.5f + 0.495f * std::sqrt (r);
        const bool negative = settings.polarity == 1;
        combLeft.tune (settings.combHz, feedback, negative, fc);
        combRight.tune (settings.combHz, feedback, negative, fc);
    }
}

void VoiceFilter::updateKnobs (const VoiceFilterSettings& settings, float r, bool jump) noexcept
{
    knobs = { true, settings.on, settings.resonance, settings.driveDb, settings.morph };

    typeFade.setTarget (1.0f, jump);
    onMix.setTarget (settings.on ? 1.0f : 0.0f, jump);

    if (r != lastResonance)
    {
        lastResonance = r;
        lastQ = std::pow (24.0f, r) * 0.5f;

        // Resonance lifts the peak; the rest of the response gives way so the sweep keeps its loudness.
        lastCompensationShape = 1.0f / std::pow (std::max (lastQ, 1.0f), 0.8f);
    }

    const float q = lastQ;
    const float comp = lastCompensationShape;
    damping.setTarget (1.0f / q, jump);

    const float d = std::clamp (numberOr (settings.driveDb, 0.0f), 0.0f, maximumDriveDb);

    if (d != lastDriveDb)
    {
        lastDriveDb = d;
        lastDrive = std::pow (10.0f, d / 20.0f);
    }

    const float drive = lastDrive;
    driveGain.setTarget (drive, jump);
    saturation.setTarget (1.0f - 1.0f / drive, jump);

    const float loudness = driveLoudnessDb (type, r, d);

    if (loudness != lastLoudnessDb)
    {
        lastLoudnessDb = loudness;
        lastCompensation = -loudness <= -100.0f ? 0.0f : std::pow (10.0f, -loudness / 20.0f);
    }

    compensation.setTarget (lastCompensation, jump);

    const float base = type == highPass12 ? 2.0f : (type == bandPass ? 1.0f : 0.0f);
    const float morph = base + numberOr (settings.morph, 0.0f);
    weightsA = morphWeights (morph, comp);
    weightsB = morphWeights (morph, 1.0f);

    for (int i = 0; i < 3; ++i)
    {
        mixA[i].setTarget (weightsA[(size_t) i], jump);
        mixB[i].setTarget (weightsB[(size_t) i], jump);
    }

    rampSamplesLeft = 0;

    for (const auto* ramp : { &typeFade, &onMix, &damping, &driveGain, &saturation, &compensation,
                              &mixA[0], &mixA[1], &mixA[2], &mixB[0], &mixB[1], &mixB[2] })
        rampSamplesLeft = std::max (rampSamplesLeft, ramp->stepsLeft);
}

QELTA_ALWAYS_INLINE inline void VoiceFilter::settledControls (SampleControls& c) const noexcept
{
    c.fade = typeFade.value;
    c.onMix = onMix.value;
    c.k = damping.value;
    c.driveGain = driveGain.value;
    c.saturation = saturation.value;
    c.compensation = compensation.value;

    for (int i = 0; i < 3; ++i)
        c.mixA[i] = mixA[i].value;

    for (int i = 0; i < 3; ++i)
        c.mixB[i] = mixB[i].value;

    c.combRuns = (type == comb || previousType == comb) && ! combLeft.buffer.empty() && ! combRight.buffer.empty();
}

QELTA_ALWAYS_INLINE inline bool VoiceFilter::nextControls (SampleControls& c) noexcept
{
    if (rampSamplesLeft > 0)
    {
        --rampSamplesLeft;
        c.fade = typeFade.next();
        c.onMix = onMix.next();
        c.k = damping.next();
        c.driveGain = driveGain.next();
        c.saturation = saturation.next();
        c.compensation = compensation.next();

        for (int i = 0; i < 3; ++i)
            c.mixA[i] = mixA[i].next();

        for (int i = 0; i < 3; ++i)
            c.mixB[i] = mixB[i].next();
    }
    else
    {
        settledControls (c);
    }

    const float f = cutoff;
    cutoff *= cutoffGlide;

    // Switched off and faded out: bit-exact pass-through, and the states wait where they stopped.
    if (c.onMix == 0.0f)
        return false;

    if (f != coefficientCutoff || c.k != coefficientDamping)
    {
        coefficientG = integratorGain (f, (float) sampleRate);
        coefficientH = 1.0f / (1.0f + coefficientG * (coefficientG + c.k));
        coefficientH2 = 1.0f / (1.0f + coefficientG * (coefficientG + sqrt2));
        coefficientCutoff = f;
        coefficientDamping = c.k;
    }

    c.g = coefficientG;
    c.h = coefficientH;
    c.h2 = coefficientH2;
    c.combRuns = (type == comb || previousType == comb) && ! combLeft.buffer.empty() && ! combRight.buffer.empty();
    return true;
}

void VoiceFilter::glidingCoefficients (int numSamples, float k, float* g, float* h, float* h2) noexcept
{
    const float rate = (float) sampleRate;
    int i = 0;

#if QELTA_VOICE_FILTER_SSE
    // Four samples at a time, operation for operation as the one-sample form works them out.
    alignas (16) float cutoffs[4];
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 damping4 = _mm_set1_ps (k);
    const __m128 butterworth = _mm_set1_ps (sqrt2);

    for (; i + 4 <= numSamples; i += 4)
    {
        for (int q = 0; q < 4; ++q)
        {
            cutoffs[q] = cutoff;
            cutoff *= cutoffGlide;
        }

        const __m128 w = _mm_div_ps (_mm_mul_ps (_mm_set1_ps (svfPi), _mm_load_ps (cutoffs)), _mm_set1_ps (rate));
        const __m128 w2 = _mm_mul_ps (w, w);
        const __m128 w4 = _mm_mul_ps (w2, w2);
        const __m128 numerator = _mm_add_ps (_mm_sub_ps (_mm_set1_ps (945.0f), _mm_mul_ps (_mm_set1_ps (105.0f), w2)), w4);
        const __m128 denominator = _mm_add_ps (_mm_sub_ps (_mm_set1_ps (945.0f), _mm_mul_ps (_mm_set1_ps (420.0f), w2)),
                                               _mm_mul_ps (_mm_set1_ps (15.0f), w4));
        const __m128 gain = _mm_div_ps (_mm_mul_ps (w, numerator), denominator);
        _mm_storeu_ps (g + i, gain);
        _mm_storeu_ps (h + i, _mm_div_ps (one, _mm_add_ps (one, _mm_mul_ps (gain, _mm_add_ps (gain, damping4)))));
        _mm_storeu_ps (h2 + i, _mm_div_ps (one, _mm_add_ps (one, _mm_mul_ps (gain, _mm_add_ps (gain, butterworth)))));
        coefficientCutoff = cutoffs[3];
    }
#endif

    for (; i < numSamples; ++i)
    {
        coefficientCutoff = cutoff;
        cutoff *= cutoffGlide;
        g[i] = integratorGain (coefficientCutoff, rate);
        h[i] = 1.0f / (1.0f + g[i] * (g[i] + k));
        h2[i] = 1.0f / (1.0f + g[i] * (g[i] + sqrt2));
    }

    // The one-sample form finds these as the last sample left them.
    coefficientDamping = k;
    coefficientG = g[numSamples - 1];
    coefficientH = h[numSamples - 1];
    coefficientH2 = h2[numSamples - 1];
}

void VoiceFilter::process (float& left, float& right) noexcept
{
    SampleControls c;

    if (nextControls (c))
        processFrame (left, right, stageStates, c);
}

void VoiceFilter::processScalar (float& left, float& right) noexcept
{
    SampleControls c;

    if (! nextControls (c))
        return;

    left = processChannel (left, 0, stageStates, combLeft, c);
    right = processChannel (right, 1, stageStates, combRight, c);
}

void VoiceFilter::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    alignas (16) float states[12];
    std::copy (std::begin (stageStates), std::end (stageStates), states);

    if (rampSamplesLeft == 0 && cutoffGlide == 1.0f)
    {
        // Nothing moves: every sample would work out the same controls, so the run takes them once.
        SampleControls c;

        if (! nextControls (c))
            return;

        processSettled (left, right, numSamples, states, c);
    }
    else if (rampSamplesLeft == 0)
    {
        // Only the cutoff glides, which every sweep of it does.
        for (int done = 0; done < numSamples; done += controlBlockSize)
            processGliding (left + done, right + done, std::min (controlBlockSize, numSamples - done), states);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            SampleControls c;

            if (nextControls (c))
                processFrame (left[i], right[i], states, c);
        }
    }

    std::copy (std::begin (states), std::end (states), stageStates);
}

inline float VoiceFilter::processChannel (float in, int channel, float* states, CombLine& line, const SampleControls& c) noexcept
{
    const float xd = c.driveGain * in;
    const float a = c.saturation;
    float* first = states + channel;
    float* fixed = states + 2 + channel;
    float* cascade = states + 8 + channel;

    StageOutputs s;

    // Saturating the integrator states puts the drive inside the filter, where it shapes the resonance.
    s.first = svfTick (xd, first[0], first[4], c.g, c.k, c.h);

    if (a != 0.0f)
        first[0] = softSaturate (first[0], a);

    // The fixed Butterworth stage feeds the resonant one: together 24 dB per octave, both morphing.
    const auto b = svfTick (xd, fixed[0], fixed[4], c.g, sqrt2, c.h2);
    float y2 = c.mixB[0] * b.low + c.mixB[1] * sqrt2 * b.band + c.mixB[2] * b.high;

    if (a != 0.0f)
        y2 = softSaturate (y2, a);

    s.cascade = svfTick (y2, cascade[0], cascade[2], c.g, c.k, c.h);

    if (a != 0.0f)
        cascade[0] = softSaturate (cascade[0], a);

    s.comb = c.combRuns ? line.process (xd) : 0.0f;

    float y = typeOutput (type, c.mixA, s, c.k);

    if (c.fade < 1.0f)
    {
        const float yp = typeOutput (previousType, previousWeights, s, c.k);
        y = (y - yp) * c.fade + yp;
    }

    y *= c.compensation;
    return (y - in) * c.onMix + in;
}

#if QELTA_VOICE_FILTER_SSE
namespace
{
// The same operations in the same order as the scalar path, lane by lane, so results match bit for bit.
inline __m128 svfStep (__m128 x, __m128& s1, __m128& s2, __m128 g, __m128 k, __m128 h, __m128& lp, __m128& bp) noexcept
{
    const __m128 hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (s1, _mm_add_ps (g, k))), s2), h);
    bp = _mm_add_ps (s1, _mm_mul_ps (g, hp));
    s1 = _mm_add_ps (bp, _mm_mul_ps (g, hp));
    lp = _mm_add_ps (s2, _mm_mul_ps (g, bp));
    s2 = _mm_add_ps (lp, _mm_mul_ps (g, bp));
    return hp;
}

inline __m128 softSaturateLanes (__m128 x, __m128 amount) noexcept
{
    const __m128 d = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (amount, amount), x), x));
    return _mm_div_ps (x, _mm_sqrt_ps (d));
}

inline __m128 mixLanes (float w0, float w1k, float w2, __m128 lp, __m128 bp, __m128 hp) noexcept
{
    return _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (w0), lp), _mm_mul_ps (_mm_set1_ps (w1k), bp)),
                       _mm_mul_ps (_mm_set1_ps (w2), hp));
}
} // namespace
#endif

QELTA_ALWAYS_INLINE inline void VoiceFilter::processFrame (float& left, float& right, float* states, const SampleControls& c) noexcept
{
#if QELTA_VOICE_FILTER_SSE
    const float inL = left, inR = right;
    const float xdL = c.driveGain * inL, xdR = c.driveGain * inR;
    const float a = c.saturation;
    const __m128 g = _mm_set1_ps (c.g);

    // Stages 1 and 2 side by side: lanes 0 and 1 are stage 1 left and right, lanes 2 and 3 stage 2.
    __m128 s1 = _mm_load_ps (states);
    __m128 s2 = _mm_load_ps (states + 4);
    __m128 lp, bp;
    const __m128 hp = svfStep (_mm_set_ps (xdR, xdL, xdR, xdL), s1, s2, g, _mm_set_ps (sqrt2, sqrt2, c.k, c.k),
                               _mm_set_ps (c.h2, c.h2, c.h, c.h), lp, bp);

    if (a != 0.0f)
        s1 = _mm_shuffle_ps (softSaturateLanes (s1, _mm_set1_ps (a)), s1, _MM_SHUFFLE (3, 2, 1, 0));

    _mm_store_ps (states, s1);
    _mm_store_ps (states + 4, s2);

    __m128 y2 = mixLanes (c.mixB[0], c.mixB[1] * sqrt2, c.mixB[2], lp, bp, hp);

    if (a != 0.0f)
        y2 = softSaturateLanes (y2, _mm_set1_ps (a));

    // Stage 3 on stage 2's output, left and right in lanes 0 and 1.
    const __m128 u = _mm_load_ps (states + 8);
    __m128 u1 = u, u2 = _mm_movehl_ps (u, u);
    __m128 lp3, bp3;
    const __m128 hp3 = svfStep (_mm_movehl_ps (y2, y2), u1, u2, g, _mm_set1_ps (c.k), _mm_set1_ps (c.h), lp3, bp3);

    if (a != 0.0f)
        u1 = softSaturateLanes (u1, _mm_set1_ps (a));

    _mm_store_ps (states + 8, _mm_movelh_ps (u1, u2));

    float combL = 0.0f, combR = 0.0f;

    if (c.combRuns)
    {
        combL = combLeft.process (xdL);
        combR = combRight.process (xdR);
    }

    const auto output = [&] (int t, const auto& w)
    {
        if (t == comb)
            return _mm_set_ps (0.0f, 0.0f, combR, combL);

        if (t == lowPass24)
            return mixLanes (w[0], w[1] * c.k, w[2], lp3, bp3, hp3);

        return mixLanes (w[0], w[1] * c.k, w[2], lp, bp, hp);
    };

    __m128 y = output (type, c.mixA);

    if (c.fade < 1.0f)
    {
        const __m128 yp = output (previousType, previousWeights);
        y = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y, yp), _mm_set1_ps (c.fade)), yp);
    }

    y = _mm_mul_ps (y, _mm_set1_ps (c.compensation));
    const __m128 in = _mm_set_ps (0.0f, 0.0f, inR, inL);
    const __m128 out = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y, in), _mm_set1_ps (c.onMix)), in);

    left = _mm_cvtss_f32 (out);
    right = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
#else
    left = processChannel (left, 0, states, combLeft, c);
    right = processChannel (right, 1, states, combRight, c);
#endif
}

bool VoiceFilter::isPlainCascade (const SampleControls& c) const noexcept
{
    return type == lowPass24 && previousType == lowPass24 && c.fade >= 1.0f && c.saturation == 0.0f && ! c.combRuns;
}

#if QELTA_VOICE_FILTER_SSE
namespace
{
/** The plain cascaded low-pass (the default type, no drive, no fade, no comb) over a run, with the
    integrators in registers: the same lane operations as processFrame, so the same results. The
    integrator gains come per sample from the arrays, or one for the run with a step of 0. */
struct PlainCascade
{
    float driveGain, bandB, bandA, k;
    float mixA0, mixA2, mixB0, mixB2;
    __m128 loudness, on;

    QELTA_ALWAYS_INLINE inline void run (float* left, float* right, int numSamples, float* states, const float* g,
                                         const float* h, const float* h2, int step) const noexcept
    {
        const __m128 firstK = _mm_set_ps (sqrt2, sqrt2, k, k);
        const __m128 cascadeK = _mm_set1_ps (k);

        __m128 s1 = _mm_load_ps (states);
        __m128 s2 = _mm_load_ps (states + 4);
        __m128 u1 = _mm_load_ps (states + 8);
        alignas (16) float out[4];

        for (int i = 0, j = 0; i < numSamples; ++i, j += step)
        {
            const __m128 gain = _mm_set1_ps (g[j]);
            const __m128 firstH = _mm_set_ps (h2[j], h2[j], h[j], h[j]);
            const __m128 cascadeH = _mm_set1_ps (h[j]);
            const float inL = left[i], inR = right[i];
            const float xdL = driveGain * inL, xdR = driveGain * inR;
            __m128 lp, bp;
            const __m128 hp = svfStep (_mm_set_ps (xdR, xdL, xdR, xdL), s1, s2, gain, firstK, firstH, lp, bp);
            const __m128 y2 = mixLanes (mixB0, bandB, mixB2, lp, bp, hp);

            __m128 u2 = _mm_movehl_ps (u1, u1);
            __m128 lp3, bp3;
            const __m128 hp3 = svfStep (_mm_movehl_ps (y2, y2), u1, u2, gain, cascadeK, cascadeH, lp3, bp3);
            u1 = _mm_movelh_ps (u1, u2);

            const __m128 y = _mm_mul_ps (mixLanes (mixA0, bandA, mixA2, lp3, bp3, hp3), loudness);
            const __m128 in = _mm_set_ps (0.0f, 0.0f, inR, inL);
            _mm_store_ps (out, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (y, in), on), in));
            left[i] = out[0];
            right[i] = out[1];
        }

        _mm_store_ps (states, s1);
        _mm_store_ps (states + 4, s2);
        _mm_store_ps (states + 8, u1);
    }
};

PlainCascade plainCascadeOf (const float* mixA, const float* mixB, float k, float driveGain, float compensation,
                             float onMix) noexcept
{
    return { driveGain, mixB[1] * sqrt2, mixA[1] * k, k, mixA[0], mixA[2], mixB[0], mixB[2],
             _mm_set1_ps (compensation), _mm_set1_ps (onMix) };
}
} // namespace
#endif

QELTA_VECTOR_CLONES void VoiceFilter::processSettled (float* left, float* right, int numSamples, float* states, const SampleControls& c) noexcept
{
#if QELTA_VOICE_FILTER_SSE
    if (isPlainCascade (c))
    {
        plainCascadeOf (c.mixA, c.mixB, c.k, c.driveGain, c.compensation, c.onMix)
            .run (left, right, numSamples, states, &c.g, &c.h, &c.h2, 0);
        return;
    }
#endif

    for (int i = 0; i < numSamples; ++i)
        processFrame (left[i], right[i], states, c);
}

QELTA_VECTOR_CLONES void VoiceFilter::processGliding (float* left, float* right, int numSamples, float* states) noexcept
{
    SampleControls c;
    settledControls (c);

    // Switched off and faded out, the samples pass as they are; the cutoff still moves on.
    if (c.onMix == 0.0f)
    {
        for (int i = 0; i < numSamples; ++i)
            cutoff *= cutoffGlide;

        return;
    }

    // The run's integrator gains first, together, then the samples.
    float g[controlBlockSize], h[controlBlockSize], h2[controlBlockSize];
    glidingCoefficients (numSamples, c.k, g, h, h2);

#if QELTA_VOICE_FILTER_SSE
    if (isPlainCascade (c))
    {
        plainCascadeOf (c.mixA, c.mixB, c.k, c.driveGain, c.compensation, c.onMix)
            .run (left, right, numSamples, states, g, h, h2, 1);
        return;
    }
#endif

    for (int i = 0; i < numSamples; ++i)
    {
        c.g = g[i];
        c.h = h[i];
        c.h2 = h2[i];
        processFrame (left[i], right[i], states, c);
    }
}
} // namespace hoven
