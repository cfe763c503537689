// The four-lane loops of the block form: renderVoicesWide renders four unison voices side by side,
// one per vector lane, for renderVoicesRun (OscillatorRun.cpp). Every lane performs the operations of the
// one-voice form in the same order, so each lane's samples are that voice's samples; a sample a lane
// cannot read in vector form (a phase out of range) goes through the one-voice stackSample.

#include "Oscillator.h"
#include "OscillatorShared.h"

#include <algorithm>
#include <cmath>

#if QELTA_OSCILLATOR_SSE
namespace hoven
{
using namespace oscillatorShared;

namespace
{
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

    // The same operations lane by lane, so each lane matches the one-sample form bit for bit.
    QELTA_LANES_INLINE __m128 directSaw (__m128 t, __m128 increment) noexcept
    {
        // The two masks pick the lanes within one increment of the wrap, on either side of it.
        // With increment 0.01, that is t below 0.01 or above 0.99.
        const __m128 one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f);
        const __m128 isAfter = _mm_cmplt_ps (t, increment);
        const __m128 isBefore = _mm_cmpgt_ps (t, _mm_sub_ps (one, increment));
        const __m128 plain = _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (two, t), one), _mm_set1_ps (0.4330127f));

        // Most samples lie far from a wrap, where the correction is zero and needs no division.
        if (_mm_movemask_ps (_mm_or_ps (isAfter, isBefore)) == 0)
            return plain;

        // Both sides are worked out for all four lanes and the masks choose afterwards. A lane
        // with a zero increment divides by zero here, but with t in [0, 1) neither mask is set for
        // it, so the result is masked away.
        const __m128 rising = _mm_div_ps (t, increment);
        const __m128 falling = _mm_div_ps (_mm_sub_ps (t, one), increment);
        const __m128 afterWrap = _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (two, rising), _mm_mul_ps (rising, rising)), one);
        const __m128 beforeWrap = _mm_add_ps (_mm_add_ps (_mm_mul_ps (falling, falling), _mm_mul_ps (two, falling)), one);
        // When a large increment sets both masks, the after-wrap side must win: with increment 0.6
        // and t 0.5, t is below 0.6 and also above 0.4. The andnot below removes the before-wrap
        // value in such a lane.
        const __m128 before = _mm_and_ps (isBefore, beforeWrap);
        const __m128 blep = _mm_or_ps (_mm_and_ps (isAfter, afterWrap), _mm_andnot_ps (isAfter, before));
        return _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (_mm_mul_ps (two, t), one), blep), _mm_set1_ps (0.4330127f));
    }

    // The mask must come from a compare, so that a lane is all ones or all zeros: the value then
    // passes unchanged or becomes +0.0, even where it was infinite or not a number.
    QELTA_LANES_INLINE __m128 laneMask (__m128 mask, __m128 value) noexcept { return _mm_and_ps (mask, value); }

    // Needs a compare mask as laneMask does. Both arguments are already computed when it chooses,
    // so it picks values and saves no work.
    QELTA_LANES_INLINE __m128 laneSelect (__m128 mask, __m128 whenSet, __m128 otherwise) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, whenSet), _mm_andnot_ps (mask, otherwise));
    }

    /** floorOf in four lanes; false when a lane lies outside the int range (or is not a number). */
    QELTA_LANES_INLINE bool wideFloor (__m128 x, __m128& result) noexcept
    {
        // Clearing the sign bit gives the absolute value, so one compare covers both ends of the
        // range. A NaN compares false and so fails the test as well. One failing lane rejects all
        // four, and result is then left unwritten.
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
        if (_mm_movemask_ps (_mm_cmplt_ps (magnitude, _mm_set1_ps (1073741824.0f))) != 0xf)
            return false;

        // The conversion truncates toward zero, which is too high for negative fractions. For
        // -0.25 it gives 0, and since -0.25 < 0 one is taken off, giving the floor -1. For 2.75 it
        // gives 2 and nothing is taken off.
        const __m128 whole = _mm_cvtepi32_ps (_mm_cvttps_epi32 (x));
        result = _mm_sub_ps (whole, _mm_and_ps (_mm_cmplt_ps (x, whole), _mm_set1_ps (1.0f)));
        return true;
    }

    /** detail::fractionOf for the bounded phases of the direct waves. */
    QELTA_LANES_INLINE __m128 wideFraction (__m128 x) noexcept
    {
        // The same floor as wideFloor without its range test, so x must fit an int. The callers
        // add at most 0.75 to a phase: 0.9 + 0.25 = 1.15 comes back as 0.15.
        const __m128 whole = _mm_cvtepi32_ps (_mm_cvttps_epi32 (x));
        return _mm_sub_ps (x, _mm_sub_ps (whole, _mm_and_ps (_mm_cmplt_ps (x, whole), _mm_set1_ps (1.0f))));
    }

    /** The rows each lane reads, blended as each voice's mip position blends them. */
    struct WideTable
    {
        // One row pointer per lane, since each voice may sit at a different mip position. A blend
        // of 0 keeps the value from rows, and 1 would take the one from nextRows.
        const float* rows[laneCount];
        const float* nextRows[laneCount];
        __m128 blend;
        // Set when at least one lane has a weight above zero. All four nextRows are then read,
        // including those of lanes whose weight is zero, so each pointer must be readable.
        bool blended;
    };

    // Each load takes the four neighbouring table entries of one lane, starting one before its
    // index. With indices from 0 to cycleLength - 1, a row must therefore be readable from entry
    // -1 to entry cycleLength + 1.
    QELTA_LANES_INLINE void gatherNeighbours (const float* const* rows, const int* index, __m128& y0, __m128& y1, __m128& y2,
                                  __m128& y3) noexcept
    {
        y0 = _mm_loadu_ps (rows[0] + index[0] - 1);
        y1 = _mm_loadu_ps (rows[1] + index[1] - 1);
        y2 = _mm_loadu_ps (rows[2] + index[2] - 1);
        y3 = _mm_loadu_ps (rows[3] + index[3] - 1);
        // Before this, each vector holds one lane's four neighbours. Afterwards y0 holds the entry
        // before the index for all lanes, y1 the entry at the index, and y2 and y3 the two after
        // it.
        _MM_TRANSPOSE4_PS (y0, y1, y2, y3);
    }

    /** The bank's Catmull-Rom read in four lanes (weights and sums in the order of detail::catmullRom). */
    QELTA_LANES_INLINE bool wideCubic (const WideTable& table, __m128 phase, __m128& result) noexcept
    {
        // Turns a phase in cycles into a position in table entries. The phase may lie outside 0 to
        // 1, since the index is wrapped below. Only a position beyond wideFloor's range makes the
        // read fail.
        const __m128 scaled = _mm_mul_ps (phase, _mm_set1_ps ((float) WavetableBank::cycleLength));
        __m128 whole;
        if (! wideFloor (scaled, whole))
            return false;

        // The position between two entries is taken before the index is wrapped, so it stays in 0
        // to 1 for negative phases too: position -0.25 has floor -1 and t 0.75.
        const __m128 t = _mm_sub_ps (scaled, whole);
        alignas (16) int index[laneCount];
        // Masking with cycleLength - 1 wraps the index only if cycleLength is a power of two. In a
        // row of 8 entries, position 9 would read entry 1 and position -1 entry 7.
        _mm_store_si128 (reinterpret_cast<__m128i*> (index),
                         _mm_and_si128 (_mm_cvttps_epi32 (whole), _mm_set1_epi32 (WavetableBank::cycleLength - 1)));

        __m128 ym1, y0, y1, y2;
        gatherNeighbours (table.rows, index, ym1, y0, y1, y2);

        // The neighbours are blended before the interpolation, so the weights below are applied
        // just once. Each step is y + (z - y) * blend, which leaves a lane with weight zero at its
        // first row's value when the entries are finite.
        if (table.blended)
        {
            __m128 zm1, z0, z1, z2;
            gatherNeighbours (table.nextRows, index, zm1, z0, z1, z2);
            ym1 = _mm_add_ps (ym1, _mm_mul_ps (_mm_sub_ps (zm1, ym1), table.blend));
            y0 = _mm_add_ps (y0, _mm_mul_ps (_mm_sub_ps (z0, y0), table.blend));
            y1 = _mm_add_ps (y1, _mm_mul_ps (_mm_sub_ps (z1, y1), table.blend));
            y2 = _mm_add_ps (y2, _mm_mul_ps (_mm_sub_ps (z2, y2), table.blend));
        }

        // The weights add up to one. At t = 0 they are 0, 1, 0, 0, so the entry itself comes out.
        // At t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625, centred between y0 and y1.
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
        // The correction for an upward jump at the wrap, made to be added to the naive wave. It
        // climbs from 0 to 1 over the last increment before the wrap, then starts at -1 and
        // returns to 0 one increment after it, so a step from -1 to +1 passes through zero.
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
        // laneSelect gives the after-wrap side precedence where both masks are set. Lanes away
        // from the wrap get zero from laneMask.
        return laneSelect (isAfter, afterWrap, laneMask (isBefore, beforeWrap));
    }

    /** polyBlamp in four lanes. */
    QELTA_LANES_INLINE __m128 widePolyBlamp (__m128 t, __m128 increment) noexcept
    {
        // The correction for a corner rather than a jump: one third at the wrap itself, falling to
        // zero one increment away on both sides. The caller scales it by the slope change and the
        // increment.
        const __m128 one = _mm_set1_ps (1.0f), three = _mm_set1_ps (3.0f);
        const __m128 isAfter = _mm_cmplt_ps (t, increment);
        const __m128 isBefore = _mm_cmpgt_ps (t, _mm_sub_ps (one, increment));

        if (_mm_movemask_ps (_mm_or_ps (isAfter, isBefore)) == 0)
            return _mm_setzero_ps();

        // a runs from -1 to 0 over the increment after the wrap, and b from 0 to 1 over the one
        // before it. Half an increment after the wrap, a is -0.5 and the result is 0.125 / 3,
        // about 0.0417.
        const __m128 a = _mm_sub_ps (_mm_div_ps (t, increment), one);
        const __m128 b = _mm_add_ps (_mm_div_ps (_mm_sub_ps (t, one), increment), one);
        // Flipping the sign bit negates as a unary minus does. Subtracting from zero would give +0
        // instead of -0 when a is +0.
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

        // wave is a template argument, so the choice is settled at compile time and costs nothing
        // per sample.
        switch (wave)
        {
            case 0:
                return _mm_mul_ps (unitSine (phase), c (0.35355338f));

            case 1:
            {
                // The naive triangle, from 4 * phase: it rises to 1 at phase 0.25, falls as 2 - e
                // to -1 at 0.75, then climbs back as e - 4. Phase 0.9 gives 3.6 - 4 = -0.4.
                __m128 e = _mm_mul_ps (c (4.0f), phase);
                const __m128 wrapped = _mm_cmpge_ps (e, c (3.0f));
                const __m128 falling = _mm_cmpgt_ps (e, one);
                // The test for 3 has to come first, because a lane at 3 or more also passes the
                // test for being above 1.
                e = laneSelect (wrapped, _mm_sub_ps (e, c (4.0f)), laneSelect (falling, _mm_sub_ps (c (2.0f), e), e));

                // Shifting by 0.25 puts the wrap on the trough at phase 0.75, and shifting by 0.75
                // puts it on the peak at 0.25. The trough is lifted and the peak lowered, hence
                // the difference.
                const __m128 corners = _mm_sub_ps (widePolyBlamp (wideFraction (_mm_add_ps (phase, c (0.25f))), increment),
                                                   widePolyBlamp (wideFraction (_mm_add_ps (phase, c (0.75f))), increment));
                // The corner term is scaled by 4 * increment, so the rounding grows with pitch.
                // With increment 0.01, the trough at phase 0.75 becomes -1 + 0.04 / 3, about
                // -0.987, before the final level.
                return _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_mul_ps (c (4.0f), increment), corners), e), c (0.4330127f));
            }

            case 3:
            {
                // The upward edge sits at phase 0 and the downward one at 0.5. Adding 0.5 moves
                // the wrap onto the downward edge, and subtracting that correction turns its
                // direction round.
                const __m128 edges = _mm_sub_ps (widePolyBlep (phase, increment),
                                                 widePolyBlep (wideFraction (_mm_add_ps (phase, c (0.5f))), increment));
                const __m128 level = laneSelect (_mm_cmplt_ps (phase, c (0.5f)), one, c (-1.0f));
                return _mm_mul_ps (_mm_add_ps (edges, level), c (0.25f));
            }

            case 4:
            {
                // As for the square, but the downward edge lies at phase 0.25, which adding 0.75
                // moves onto the wrap.
                const __m128 edges = _mm_sub_ps (widePolyBlep (phase, increment),
                                                 widePolyBlep (wideFraction (_mm_add_ps (phase, c (0.75f))), increment));
                // High for a quarter of the cycle and low for the rest, so the average is -0.5.
                // The 0.5 added below removes that offset: the levels become 1.5 and -0.5, and
                // 0.25 * 1.5 - 0.75 * 0.5 = 0.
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
        // With 4 steps, phase 0.6 scales to 2.4 and lies in step 2, whose start is phase 0.5. A
        // false return leaves result unwritten.
        const __m128 scaled = _mm_mul_ps (phase, _mm_set1_ps (steps));
        __m128 step;
        if (! wideFloor (scaled, step))
            return false;

        // Without smoothing the rise stays zero and the phase jumps from step to step. The test
        // also keeps inverseSmoothing out of use when the smoothing is zero.
        __m128 rise = _mm_setzero_ps();

        if (smoothing > 0.0f)
        {
            // t measures how far the position has gone into the last part of the step, smoothing
            // wide. With smoothing 0.25 and its inverse 4, a position 0.875 into the step gives
            // (0.875 - 0.75) * 4 = 0.5.
            const __m128 t = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (scaled, step), _mm_set1_ps (1.0f - smoothing)),
                                         _mm_set1_ps (inverseSmoothing));
            // Before the ramp begins t is negative and the mask makes it zero. The minimum keeps
            // rounding from carrying it past the next step.
            rise = laneMask (_mm_cmpge_ps (t, _mm_setzero_ps()), _mm_min_ps (t, _mm_set1_ps (1.0f)));
        }

        // Moves from the plain phase toward the stepped one by mix. For phase 0.6 in 4 steps, the
        // stepped phase is 0.5 and a mix of 0.5 gives 0.55.
        __m128 q = _mm_add_ps (phase, _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (_mm_add_ps (step, rise), _mm_set1_ps (inverseSteps)), phase),
                                                  _mm_set1_ps (mix)));
        // In the last step the rise can bring the phase up to 1: step 3 of 4 with a full rise
        // gives 4 * 0.25. That has to wrap to the start of the cycle.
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
            // The phase runs main times as fast and restarts whenever the voice's own phase wraps.
            // With main 2.5, phase 0.5 scales to 1.25 and reads at 0.25.
            const __m128 scaled = _mm_mul_ps (phase, c (w.main));
            __m128 whole;
            if (! wideFloor (scaled, whole))
                return false;

            __m128 v;
            // The offset is added after the fraction is taken, so it shifts where the row is read
            // without moving the restarts. wideCubic wraps the sum if it leaves the cycle.
            if (! wideCubic (table, _mm_add_ps (_mm_sub_ps (scaled, whole), offset), v))
                return false;

            if constexpr (mode == windowSync)
            {
                // Cancels a peak of 0.35355339 in the sine row and halves it, so that the window
                // below spans 0 to 1.
                constexpr float halfUnitSine = 0.5f * (1.0f / 0.35355339f);
                // Maps the part below the pivot by lowScale and the part above it onto a stretch
                // starting at 0.5, so the pivot lands on the middle of the window.
                const __m128 u = laneSelect (_mm_cmplt_ps (phase, c (w.pivot)), _mm_mul_ps (phase, c (w.lowScale)),
                                             _mm_add_ps (c (0.5f), _mm_mul_ps (_mm_sub_ps (phase, c (w.pivot)), c (w.highScale))));
                __m128 s;
                if (! wideCubic (sine, _mm_add_ps (u, c (0.25f)), s))
                    return false;

                // The read a quarter cycle ahead turns the sine into a cosine. The window is
                // therefore zero at u = 0, which silences the restart at the voice's wrap, and
                // full at u = 0.5.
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

            // Each side of the pivot gets its own power curve, the upper one measured back from
            // the cycle's end. With pivot 0.5, both scales 2 and main 2, phase 0.25 becomes 0.5 *
            // 0.25 = 0.125 and phase 0.75 becomes 0.875.
            for (int k = 0; k < laneCount; ++k)
                warped[k] = p[k] < w.pivot ? w.pivot * std::pow (p[k] * w.lowScale, w.main)
                                           : 1.0f - (1.0f - w.pivot) * std::pow ((1.0f - p[k]) * w.highScale, w.main);

            return wideCubic (table, _mm_add_ps (_mm_load_ps (warped), offset), out);
        }
        else if constexpr (mode == knee)
        {
            // Here main is the phase that is moved to mid-cycle, with a straight line on either
            // side. With main 0.25, lowScale 2 and highScale 2/3, phase 0.125 reads at 0.25 and
            // phase 0.625 at 0.75.
            const __m128 warped = laneSelect (_mm_cmplt_ps (phase, c (w.main)), _mm_mul_ps (phase, c (w.lowScale)),
                                              _mm_add_ps (c (0.5f), _mm_mul_ps (_mm_sub_ps (phase, c (w.main)), c (w.highScale))));
            return wideCubic (table, _mm_add_ps (warped, offset), out);
        }
        else if constexpr (mode == width)
        {
            // The cycle is squeezed into the first 1 - main of the phase, and the remainder holds
            // at the start of the row, plus the offset. With main 0.2 and lowScale 1.25, phase 0.4
            // reads at 0.5 and phase 0.9 at 0.
            const __m128 warped = laneMask (_mm_cmplt_ps (phase, c (1.0f - w.main)), _mm_mul_ps (phase, c (w.lowScale)));
            return wideCubic (table, _mm_add_ps (warped, offset), out);
        }
        else if constexpr (mode == steps)
        {
            __m128 q, v;
            // In this mode pivot is passed as the smoothing width. The short circuit matters: q is
            // only written when the first call succeeds.
            if (! wideQuantisedPhase (phase, w.stepCount, w.inverseSteps, w.pivot, w.inverseSmoothing, w.mix, q)
                || ! wideCubic (table, _mm_add_ps (q, offset), v))
                return false;

            // A fractional step count is a crossfade between two complete reads, with stepCount
            // and stepCount + 1 steps. Blending the sounds instead of the phases keeps both
            // staircases intact, and a share of zero saves the second read.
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
        // Written only when isSettled is true. Otherwise only moving is filled, so a reader has to
        // choose by the same flag that fill was given.
        __m128 settled;
        // Sample after sample, four lanes together: lane k of sample i sits at i * laneCount + k,
        // so one aligned load fetches a sample. There is room for controlBlockSize samples, which
        // n must not exceed.
        alignas (16) float moving[controlBlockSize * laneCount];
        bool isSettled;

        // Needs lanes of at least 1. With perSample set it steps each voice's ramp n times, so it
        // must run once per run and voice. The settled branch only reads the values.
        void fill (BlockRamp* const* ramps, int lanes, int n, bool perSample) noexcept
        {
            isSettled = ! perSample;

            if (isSettled)
            {
                alignas (16) float v[laneCount];
                // Lanes past the last voice repeat that voice, so the vector holds valid numbers
                // throughout.
                for (int k = 0; k < laneCount; ++k)
                    v[k] = ramps[std::min (k, lanes - 1)]->value;

                settled = _mm_load_ps (v);
                return;
            }

            for (int k = 0; k < laneCount; ++k)
            {
                // A spare lane walks a copy of the last voice's ramp, so the voice moves on only once.
                BlockRamp spare = *ramps[lanes - 1];
                // A reference, so for a real lane next() advances the voice's own ramp and the
                // following run continues from there.
                BlockRamp& ramp = k < lanes ? *ramps[k] : spare;

                for (int i = 0; i < n; ++i)
                    moving[i * laneCount + k] = ramp.next();
            }
        }

    };

    /** What one group of lanes renders from, gathered once per run. */
    struct WideGroup
    {
        // The phase and increment are working state that renderLanes reads at its start and writes
        // back at its end. The other two stay fixed for the run.
        __m128 voicePhase, increment, glideFactor, phaseOffset;
        WideTable table, sine;
        // The weights of table.blend again as plain floats, for building a one-voice RowReader
        // from a single lane.
        alignas (16) float blend[laneCount];
        LaneRamp left, right, mixes;

        // Hard Sync: each lane's wrap terms, worked out once while the ratio holds for the whole run.
        bool syncTermsHold = false;
        // Marks which entries of syncTerms have been filled. An entry whose bit is clear holds
        // nothing usable.
        int syncTermsRead = 0; // one bit per lane
        SyncTerms syncTerms[laneCount];
    };

    // Adds the hard-sync correction to the lanes close to the voice's own wrap and returns the
    // others as they came. It keeps each lane's terms in the group while syncTermsHold is set,
    // which is why the group is not const.
    template <int mode>
    QELTA_LANES_INLINE __m128 syncCorrected (WideGroup& g, const WarpShape& shape, __m128 y, __m128 phase,
                                            __m128 increment) noexcept
    {
        const __m128 one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps();
        // Close means within two increments on either side: with increment 0.01, a phase below
        // 0.02 or above 0.98.
        const __m128 nearWrap = _mm_mul_ps (_mm_set1_ps (2.0f), increment);
        // Lanes with a zero or negative increment, or one above the limit, are left uncorrected
        // even when they are close to the wrap.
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

            // The ratio changes within the run, so terms kept from an earlier sample would belong
            // to another ratio. They are worked out anew from this sample's shape.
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
    /** The sample loop of one group: wave, mode and whether the ramps stand still are fixed for the run.
        Settled means the voices' gain and table-mix ramps and the stack's phase amount and warp gain all
        stand still, so their per-sample values are the same vector (or product) every sample. */
    template <int mode, int wave, bool settled>
    QELTA_VECTOR_CLONES void renderLanes (WideGroup& g, int lanes, const float* phaseModulation, const float* amounts, const float* gains,
                      const WarpShape* shapes, int glidingSamples, int n, float* sumLeft, float* sumRight,
                      const float* sineRow) noexcept
    {
        const __m128 one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps();
        // Held in locals through the loop and handed back to the group at the end. Each call of
        // sample advances both.
        __m128 voicePhase = g.voicePhase, increment = g.increment;
        const __m128 glideFactor = g.glideFactor, phaseOffset = g.phaseOffset;
        // The products from entry 0 stand for the whole run only when settled. The moving form
        // reads amounts[i] and gains[i] instead.
        const __m128 phaseShift = _mm_mul_ps (_mm_set1_ps (amounts[0]), phaseOffset);
        const __m128 level = _mm_set1_ps (gains[0]);

        // Plain stacks mostly sound the direct wave alone (low notes) or the table alone.
        bool directOnly = false, tableOnly = false;

        // Only the settled form may test this, because fill leaves mixes.settled unwritten when
        // the ramps move. The shortcuts also need all four lanes at exactly 0 or exactly 1: a
        // single lane in between sends the group down the mixed path.
        if constexpr (mode == warpOff && settled)
        {
            directOnly = _mm_movemask_ps (_mm_cmpeq_ps (g.mixes.settled, zero)) == 0xf;
            tableOnly = _mm_movemask_ps (_mm_cmpeq_ps (g.mixes.settled, one)) == 0xf;
        }

        // Must be called once per sample and in rising order, since it moves the phases on and
        // glides the increments as it goes.
        const auto sample = [&] (int i, __m128& outLeft, __m128& outRight) QELTA_LANES_LAMBDA_INLINE
        {
            __m128 phase = _mm_add_ps (settled ? phaseShift : _mm_mul_ps (_mm_set1_ps (amounts[i]), phaseOffset), voicePhase);
            // One conditional subtraction wraps the sum, which is enough while it stays below 2:
            // 0.7 + 0.6 = 1.3 becomes 0.3.
            phase = _mm_sub_ps (phase, laneMask (_mm_cmpge_ps (phase, one), one));

            const __m128 mix = settled ? g.mixes.settled : _mm_load_ps (g.mixes.moving + i * laneCount);
            // A plain stack reads only the first shape, so shapes needs one entry there and one
            // per sample in the warped modes.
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
                    // A lane at mix 0 needs only the direct wave, a lane at 1 only the table, and
                    // one in between needs both. Each source is computed if at least one lane
                    // wants it, and masked out of the rest.
                    const __m128 direct = _mm_cmplt_ps (mix, one);
                    const __m128 read = _mm_cmpgt_ps (mix, zero);

                    if (_mm_movemask_ps (direct) != 0)
                        y = laneMask (direct, wideDirectWave<wave> (phase, increment));

                    if (_mm_movemask_ps (read) != 0)
                    {
                        __m128 t;
                        wide = wideCubic (g.table, _mm_add_ps (phase, _mm_set1_ps (phaseModulation[i])), t);
                        // Moves from the direct wave to the table by mix: 0.4 direct and 0.8 table
                        // at mix 0.25 give 0.5. At mix 1 the direct part was masked to zero, so
                        // the table value comes through alone.
                        y = laneSelect (read, _mm_add_ps (y, _mm_mul_ps (_mm_sub_ps (t, y), mix)), y);
                    }
                }
            }
            else
            {
                wide = wideWarpedRead<mode> (shape, phase, _mm_set1_ps (phaseModulation[i]), g.sine, g.table, y);

                // Applied only to a successful wide read. Otherwise y is replaced for all lanes by
                // the fallback below.
                if constexpr (mode == hardSync)
                    if (wide)
                        y = syncCorrected<mode> (g, shape, y, phase, increment);
            }

            // One failing lane sends all four through the one-voice form for this sample. Nothing
            // has advanced yet, so the stored phase and increment are those the wide read used,
            // and the next sample tries the wide form again.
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

            // The phase moves on only after the sample is computed, and with the increment that
            // sample used. Both steps follow the sound, so the first sample of a run plays at the
            // phase the voice was left at.
            voicePhase = _mm_add_ps (voicePhase, increment);
            voicePhase = _mm_sub_ps (voicePhase, laneMask (_mm_cmpge_ps (voicePhase, one), one));

            // The glide multiplies the increment once per sample for the first glidingSamples
            // samples, then holds it. From 0.01 with factor 1.001, the second sample moves on by
            // 0.01001.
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
            // Only the real samples are computed. Running the lambda on for the missing ones would
            // carry the phases past the end of the run, and the next run would start too late in
            // the cycle.
            for (int q = 0; i + q < n; ++q)
                sample (i + q, l[q], r[q]);

            addLanes (l[0], l[1], l[2], l[3], lanes, sumLeft + i);
            addLanes (r[0], r[1], r[2], r[3], lanes, sumRight + i);
        }

        // The caller stores these back into the voices, so the next run continues the cycle
        // without a jump.
        g.voicePhase = voicePhase;
        g.increment = increment;
    }

    // Turns the run-time wave number into a template argument once per run, so that the sample
    // loop holds no test of it.
    template <int mode, bool settled>
    void renderLanesOfWave (int wave, WideGroup& g, int lanes, const float* phaseModulation, const float* amounts,
                            const float* gains, const WarpShape* shapes, int glidingSamples, int n, float* sumLeft,
                            float* sumRight, const float* sineRow) noexcept
    {
        // Only the direct waves differ by wave; the table paths read whatever rows they were given.
        if constexpr (mode == warpOff)
        {
            // Wave 2 and any number not listed share the saw, matching the default case of
            // wideDirectWave.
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
            // One instantiation serves all waves of a warped mode. The 2 fills the template
            // parameter and is also the wave number the one-voice fallback receives.
            renderLanes<mode, 2, settled> (g, lanes, phaseModulation, amounts, gains, shapes, glidingSamples, n, sumLeft, sumRight, sineRow);
        }
    }
} // namespace

// Gathers the states of up to four voices into a WideGroup, adds n samples of them to the sums,
// and stores phases and increments back. It needs at least one voice, and the sums need room up to
// the next multiple of four samples.
template <int mode>
QELTA_VECTOR_CLONES void Oscillator::renderVoicesWide (const int* voiceIndices, int lanes, float* sumLeft, float* sumRight,
                                   const float* phaseModulation, const float* amounts, const float* gains,
                                   const WarpShape* shapes, bool steadyRun, int glidingSamples, int n) noexcept
{
    WideGroup g;
    bool blended = false;
    // steadyRun speaks for the values the stack shares, amounts and gains. The loop over the lanes
    // below lowers the flag if a voice's own ramp is still moving.
    bool settled = steadyRun;

    // The sounding list rises voice by voice, so four entries spanning three are neighbours and their
    // states load as they lie.
    const bool neighbours = lanes == laneCount && voiceIndices[laneCount - 1] == voiceIndices[0] + laneCount - 1;
    // Used by the gathering path and again when storing back. The neighbour path touches neither.
    alignas (16) float p[laneCount], inc[laneCount];

    // Voices 3, 4, 5, 6 qualify, as 6 = 3 + 3, while 3, 4, 6, 7 do not. A group with spare lanes
    // must not come this way: the four-wide store at the end would write to voices outside the
    // group.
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
            // Spare lanes repeat the last voice, so they compute with real values and never index
            // past the list.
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

    // Runs for both paths, since ramps and rows are kept per voice and cannot be loaded as they
    // lie.
    for (int k = 0; k < laneCount; ++k)
    {
        const int j = voiceIndices[std::min (k, lanes - 1)];
        leftRamps[k] = &gainL[j];
        rightRamps[k] = &gainR[j];
        mixRamps[k] = &tableMix[j];
        // One unfinished ramp in one lane is enough to put the whole group on the per-sample form.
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
        // All lanes read the same sine row. Its nextRows are set as well but not read, because
        // blended is false.
        for (int k = 0; k < laneCount; ++k)
            g.sine.rows[k] = g.sine.nextRows[k] = sineRow;

        g.sine.blend = _mm_setzero_ps();
        g.sine.blended = false;
    }

    // The flag given to fill must match the template argument chosen further down: the settled
    // loop reads the single vector and the other loop the per-sample values. Moving ramps are
    // advanced here, before rendering, for the whole run.
    g.left.fill (leftRamps, lanes, n, ! settled);
    g.right.fill (rightRamps, lanes, n, ! settled);
    g.mixes.fill (mixRamps, lanes, n, ! settled);

    if constexpr (mode == hardSync)
    {
        // The terms depend on the ratio, so they may be kept only if main is exactly equal in all
        // n shapes. A run of one sample holds without a comparison.
        g.syncTermsHold = true;
        for (int i = 1; i < n && g.syncTermsHold; ++i)
            g.syncTermsHold = shapes[i].main == shapes[0].main;

    }

    // The choice is made once here, so the sample loop is compiled separately for still and for
    // moving values.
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

    // Only real voices are written back, and the spare lanes' copies are dropped.
    for (int k = 0; k < lanes; ++k)
    {
        const int j = voiceIndices[k];
        phases[j] = p[k];
        increments[j] = inc[k];
    }
}

// renderVoicesRun (OscillatorRun.cpp) renders every warp mode through these.
template void Oscillator::renderVoicesWide<warpOff> (const int*, int, float*, float*, const float*, const float*, const float*,
                                                     const WarpShape*, bool, int, int) noexcept;
// A new warp mode needs its own instantiation in this list. The template's body is defined here,
// so a caller in another source would otherwise fail to link.
template void Oscillator::renderVoicesWide<hardSync> (const int*, int, float*, float*, const float*, const float*, const float*,
                                                      const WarpShape*, bool, int, int) noexcept;
template void Oscillator::renderVoicesWide<windowSync> (const int*, int, float*, float*, const float*, const float*, const float*,
                                                        const WarpShape*, bool, int, int) noexcept;
template void Oscillator::renderVoicesWide<bend> (const int*, int, float*, float*, const float*, const float*, const float*,
                                                  const WarpShape*, bool, int, int) noexcept;
template void Oscillator::renderVoicesWide<knee> (const int*, int, float*, float*, const float*, const float*, const float*,
                                                  const WarpShape*, bool, int, int) noexcept;
template void Oscillator::renderVoicesWide<width> (const int*, int, float*, float*, const float*, const float*, const float*,
                                                   const WarpShape*, bool, int, int) noexcept;
template void Oscillator::renderVoicesWide<steps> (const int*, int, float*, float*, const float*, const float*, const float*,
                                                   const WarpShape*, bool, int, int) noexcept;

} // namespace hoven
#endif
