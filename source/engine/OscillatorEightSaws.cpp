// The eight-saw loop of the block form: up to eight plain low saws side by side in 256-bit lanes, for
// renderVoicesRun (OscillatorRun.cpp) on a settled run of a plain saw stack, on processors that have
// the eight-lane instructions (asked once as the program loads). Lane for lane the operations of the
// four-lane loop, so the samples are the same.

#include "Oscillator.h"
#include "OscillatorShared.h"

#include <algorithm>

#if QELTA_EIGHT_LANES
namespace hoven
{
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

} // namespace hoven
#endif
