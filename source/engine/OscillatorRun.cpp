// The block form: process (float*, float*, ...) renders a run of samples at a time, the same samples
// as that many calls of the one-sample form (OscillatorSample.cpp). processRun handles the levels, the
// Shepard layer and the DC blocker; renderStackRun the stack's ramps; renderVoicesRun hands the sounding
// voices four at a time to the four-lane loops (OscillatorLanes.cpp), or a stack of plain low saws to the
// eight-saw loop (OscillatorEightSaws.cpp), and renders voice by voice what those cannot take.

#include "Oscillator.h"
#include "OscillatorShared.h"

#include <algorithm>

namespace hoven
{
using namespace oscillatorShared;

//==============================================================================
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
} // namespace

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

} // namespace hoven
