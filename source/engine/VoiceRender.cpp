// The block render: the engine calls render for each control block's samples, after updateControls
// (Voice.cpp). renderRun works out the envelope, the tremolo and the volume first (nextGains), then runs
// oscillator B into A by FM and ring modulation (mixOscillatorA), the sub, the noise before and after the
// filter, the filter and the pan, each stage over the whole run.

#include "Voice.h"
#include "VoiceShared.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
using namespace voiceShared;

namespace
{
    /** Silent with settled levels, not needed as a modulator and with an empty DC blocker: its process
        would add exactly 0 and move no state, so it is skipped. */
    bool isSilent (const Oscillator& osc) noexcept
    {
        return osc.stackLevel.value == 0.0f && osc.stackLevel.stepsLeft == 0 && osc.shepardLevel.value == 0.0f
               && osc.shepardLevel.stepsLeft == 0 && ! osc.modulator && osc.dcInLeft == 0.0f && osc.dcOutLeft == 0.0f
               && osc.dcInRight == 0.0f && osc.dcOutRight == 0.0f;
    }
} // namespace

forcedinline float Voice::nextTremoloGain() noexcept
{
    const float depth = tremoloDepth.next();
    const float hit = tremoloHit.next();

    float x = tremoloPhase;
    tremoloPhase += tremoloIncrement;
    if (tremoloPhase >= 1.0f)
        tremoloPhase -= 1.0f;

    if (depth == 0.0f && tremoloGain == 1.0f)
        return 1.0f;

    if (tremoloOffset != 0.0f)
    {
        x += tremoloOffset;
        if (x >= 1.0f)
            x -= 1.0f;
    }

    float s;
    switch (tremoloShape)
    {
        case 1: s = std::abs (1.0f - 2.0f * x); break;
        case 2: s = x < 0.5f ? 1.0f : 0.0f; break;
        case 3: s = x; break;
        case 4: s = 1.0f - x; break;
        default: s = 0.5f + 0.5f * std::cos (2.0f * pi * x); break;
    }

    // An exponential hit that restarts with every cycle.
    if (hit != 0.0f)
        s += (std::exp (-x * tremoloHitDecay) - s) * hit;

    const float g = 1.0f - (1.0f - s) * depth;
    tremoloGain = (tremoloGain - g) * tremoloSmoothing + g;

    if (std::abs (tremoloGain - 1.0f) < 1.0e-7f && depth == 0.0f)
        tremoloGain = 1.0f;

    return tremoloGain;
}

void Voice::render (float* left, float* right, int numSamples) noexcept
{
    for (int done = 0; done < numSamples && active; done += controlBlockSize)
        renderRun (left + done, right + done, std::min (controlBlockSize, numSamples - done));
}

QELTA_VECTOR_CLONES int Voice::nextGains (float* gains, int numSamples) noexcept
{
    // Inside the build, past the attack, with the tremolo idle, every gain is the volume (1 * volume * 1)
    // and only the tremolo's phase moves on.
    if (active && ! killing && position >= attackLength && position + numSamples <= buildLength
        && tremoloDepth.stepsLeft == 0 && tremoloDepth.value == 0.0f && tremoloHit.stepsLeft == 0 && tremoloGain == 1.0f)
    {
        nextRampValues (volumeGain, gains, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            tremoloPhase += tremoloIncrement;
            if (tremoloPhase >= 1.0f)
                tremoloPhase -= 1.0f;
        }

        position += numSamples;
        return numSamples;
    }

    // The straight release under the same conditions: each gain is the volume times the release gain,
    // which falls by its factor every sample.
    if (active && ! killing && position >= attackLength && position >= buildLength
        && position - buildLength + numSamples <= releaseLength && releaseCurveValue == 0.0f
        && tremoloDepth.stepsLeft == 0 && tremoloDepth.value == 0.0f && tremoloHit.stepsLeft == 0 && tremoloGain == 1.0f)
    {
        float release = releaseGain;
        nextRampValues (volumeGain, gains, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            release *= releaseCoefficient;
            gains[i] *= release;
        }

        releaseGain = release;

        for (int i = 0; i < numSamples; ++i)
        {
            tremoloPhase += tremoloIncrement;
            if (tremoloPhase >= 1.0f)
                tremoloPhase -= 1.0f;
        }

        position += numSamples;
        return numSamples;
    }

    int j = 0;

    for (; j < numSamples && active; ++j)
    {
        const float volume = volumeGain.next();

        float e = position < attackLength ? (float) (position + 1) / (float) attackLength : 1.0f;

        if (position >= buildLength)
        {
            const auto d = position - buildLength;

            if (d < releaseLength)
            {
                releaseGain = releaseCurveValue == 0.0f
                                  ? releaseGain * releaseCoefficient
                                  : releaseCurveGain ((float) ((double) (d + 1) / (double) releaseLength), releaseCurveValue);
            }
            else
            {
                if (endFadeLeft < 0)
                {
                    endFadeLeft = endFadeLength;
                    endFadeStep = releaseGain / (float) endFadeLength;
                }

                if (--endFadeLeft <= 0)
                {
                    releaseGain = 0.0f;
                    active = false;
                }
                else
                {
                    releaseGain -= endFadeStep;
                }
            }

            e *= releaseGain;
        }

        if (killing)
        {
            killGain -= killStep;

            if (killGain <= 0.0f)
            {
                killGain = 0.0f;
                active = false;
            }

            e *= killGain;
        }

        ++position;

        gains[j] = nextTremoloGain() * volume * e;
    }

    return j;
}

QELTA_VECTOR_CLONES void Voice::renderSub (float* L, float* R, int n) noexcept
{
    float gains[controlBlockSize];
    nextRampValues (subGain, gains, n);

#if defined (__SSE2__) || defined (_M_X64)
    // The sine, the default, four samples at a time once the phases are known.
    if (subWave == 0)
    {
        float phases[controlBlockSize + 3] {};

        for (int j = 0; j < n; ++j)
        {
            phases[j] = subPhase;
            subPhase += subIncrement;
            if (subPhase >= 1.0f)
                subPhase -= 1.0f;
            subIncrement *= subGlide;
        }

        int j = 0;

        for (; j + 4 <= n; j += 4)
        {
            const __m128 s = _mm_mul_ps (unitSine (_mm_loadu_ps (phases + j)), _mm_set1_ps (0.35355338f));
            const __m128 sub = _mm_loadu_ps (gains + j);
            const __m128 value = _mm_and_ps (_mm_cmpneq_ps (sub, _mm_setzero_ps()), _mm_mul_ps (s, sub));
            _mm_storeu_ps (L + j, _mm_add_ps (_mm_loadu_ps (L + j), value));
            _mm_storeu_ps (R + j, _mm_add_ps (_mm_loadu_ps (R + j), value));
        }

        if (j < n)
        {
            alignas (16) float s[4];
            _mm_store_ps (s, _mm_mul_ps (unitSine (_mm_loadu_ps (phases + j)), _mm_set1_ps (0.35355338f)));

            for (int q = 0; j + q < n; ++q)
            {
                const float sub = gains[j + q];
                const float value = sub != 0.0f ? s[q] * sub : 0.0f;
                L[j + q] += value;
                R[j + q] += value;
            }
        }

        return;
    }
#endif

    for (int j = 0; j < n; ++j)
    {
        const float sub = gains[j];
        const float s = sub != 0.0f ? subOscSample (subWave, subPhase, subIncrement) * sub : 0.0f;
        subPhase += subIncrement;
        if (subPhase >= 1.0f)
            subPhase -= 1.0f;
        subIncrement *= subGlide;
        L[j] += s;
        R[j] += s;
    }
}

QELTA_VECTOR_CLONES void Voice::mixOscillatorA (float* L, float* R, const float* mono, const float* modulation, int n) noexcept
{
    // Without ring modulation A only adds in; B's DC blocker still follows its mono signal.
    if (rmMix.stepsLeft == 0 && rmMix.value == 0.0f)
    {
        if (! isSilent (oscA))
            oscA.process (L, R, modulation, nullptr, n);

        float in = rmDcIn, out = rmDcOut;

        for (int j = 0; j < n; ++j)
        {
            const float h = mono[j] - in + rmDcCoefficient * out;
            in = mono[j];
            out = h;
        }

        rmDcIn = in;
        rmDcOut = out;
        return;
    }

    float aL[controlBlockSize] {}, aR[controlBlockSize] {};

    if (! isSilent (oscA))
        oscA.process (aL, aR, modulation, nullptr, n);

    float rings[controlBlockSize];
    nextRampValues (rmMix, rings, n);

    for (int j = 0; j < n; ++j)
    {
        // Ring modulation by B without its DC, so a silent B leaves A untouched.
        const float m = mono[j];
        const float ring = rings[j];
        const float h = m - rmDcIn + rmDcCoefficient * rmDcOut;
        rmDcIn = m;
        rmDcOut = h;

        float a0 = aL[j], a1 = aR[j];

        if (ring != 0.0f)
        {
            const float ringGain = h * ring + 1.0f - ring;
            a0 *= ringGain;
            a1 *= ringGain;
        }

        L[j] += a0;
        R[j] += a1;
    }
}

QELTA_VECTOR_CLONES void Voice::renderRun (float* left, float* right, int numSamples) noexcept
{
    // The envelope first: it depends on no signal and says how many samples this voice still sounds,
    // so every stage below runs exactly that many samples, stage by stage over the run.
    float gains[controlBlockSize];
    const int n = nextGains (gains, numSamples);

    if (n == 0)
        return;

    float L[controlBlockSize] {}, R[controlBlockSize] {};
    float mono[controlBlockSize] {}, modulation[controlBlockSize] {};

    const bool bSilent = isSilent (oscB);

    if (! bSilent)
        oscB.process (L, R, modulation, mono, n); // modulation is all zero here: B takes no FM

    float depth[controlBlockSize];
    nextRampValues (fmDepth, depth, n);

    for (int j = 0; j < n; ++j)
        modulation[j] = mono[j] * depth[j];

    // With B silent and its ring DC blocker empty, B's mono is zero, the blocker stays empty and a ring
    // amount of zero leaves A as it is: A adds straight into the mix.
    if (bSilent && rmDcIn == 0.0f && rmDcOut == 0.0f && rmMix.stepsLeft == 0 && rmMix.value == 0.0f)
    {
        if (! isSilent (oscA))
            oscA.process (L, R, modulation, nullptr, n);
    }
    else
    {
        mixOscillatorA (L, R, mono, modulation, n);
    }

    renderSub (L, R, n);

    // Noise, on the samples where its level is not zero (the generators stand still elsewhere).
    float kL[controlBlockSize] {}, kR[controlBlockSize] {};
    float share[controlBlockSize];
    bool anyShare = false;

    float ng[controlBlockSize];
    nextRampValues (noiseGain, ng, n);
    int silentNoiseSamples = 0;

    for (int j = 0; j < n; ++j)
        silentNoiseSamples += ng[j] == 0.0f ? 1 : 0;

    if (silentNoiseSamples == 0 && postFilterShare.stepsLeft == 0 && postFilterShare.value == 0.0f)
    {
        // Noise on every sample, all of it before the filter.
        float wide[controlBlockSize], narrow[controlBlockSize], pitched[controlBlockSize];
        float nL[controlBlockSize], nR[controlBlockSize];

        nextRampValues (noiseWideGain, wide, n);
        nextRampValues (noiseNarrowGain, narrow, n);
        nextRampValues (pitchedMix, pitched, n);
        noise.render (pitched, nL, nR, n);

        for (int j = 0; j < n; ++j)
        {
            const float cL = nL[j], cR = nR[j];
            nL[j] = cL * ng[j];
            nR[j] = (cL * narrow[j] + cR * wide[j]) * ng[j];
        }

        if (noise.filter.active)
            for (int j = 0; j < n; ++j)
                noise.filter.process (nL[j], nR[j]);

        for (int j = 0; j < n; ++j)
        {
            L[j] += nL[j];
            R[j] += nR[j];
        }
    }
    else
    {
        // Noise, on the samples where its level is not zero (the generators stand still elsewhere).
        float wide[controlBlockSize], narrow[controlBlockSize], pitched[controlBlockSize];
        int noiseSamples[controlBlockSize];
        int numNoiseSamples = 0;

        nextRampValues (noiseWideGain, wide, n);
        nextRampValues (noiseNarrowGain, narrow, n);
        nextRampValues (pitchedMix, pitched, n);
        nextRampValues (postFilterShare, share, n);

        for (int j = 0; j < n; ++j)
        {
            if (ng[j] != 0.0f)
                noiseSamples[numNoiseSamples++] = j;

            anyShare = anyShare || share[j] != 0.0f;
        }

        if (numNoiseSamples > 0)
        {
            float mix[controlBlockSize], nL[controlBlockSize], nR[controlBlockSize];

            for (int k = 0; k < numNoiseSamples; ++k)
                mix[k] = pitched[noiseSamples[k]];

            noise.render (mix, nL, nR, numNoiseSamples);

            for (int k = 0; k < numNoiseSamples; ++k)
            {
                const int j = noiseSamples[k];
                const float cL = nL[k], cR = nR[k];
                nL[k] = cL * ng[j];
                nR[k] = (cL * narrow[j] + cR * wide[j]) * ng[j];
            }

            if (noise.filter.active)
                for (int k = 0; k < numNoiseSamples; ++k)
                    noise.filter.process (nL[k], nR[k]);

            for (int k = 0; k < numNoiseSamples; ++k)
            {
                const int j = noiseSamples[k];
                float x0 = nL[k], x1 = nR[k];

                if (share[j] != 0.0f)
                {
                    kL[j] = x0 * share[j];
                    kR[j] = x1 * share[j];
                    x0 -= kL[j];
                    x1 -= kR[j];
                }

                L[j] += x0;
                R[j] += x1;
            }
        }
    }

    filter.process (L, R, n);

    if (anyShare)
    {
        for (int j = 0; j < n; ++j)
        {
            if (share[j] != 0.0f)
            {
                L[j] += kL[j];
                R[j] += kR[j];
            }
        }
    }

    float outL = 0.0f, outR = 0.0f;

    for (int j = 0; j < n; ++j)
    {
        outL = gains[j] * L[j];
        outR = gains[j] * R[j];

        if (panActive)
        {
            const float ll = panLL.next(), rl = panRL.next(), lr = panLR.next(), rr = panRR.next();
            const float pannedL = outL * ll + outR * rl;
            outR = outL * lr + outR * rr;
            outL = pannedL;
        }

        left[j] += outL;
        right[j] += outR;
    }

    lastOut[0] = outL;
    lastOut[1] = outR;
}
} // namespace hoven
