/*
 * Checks the stored single-cycle waves, the rule that picks rows for a phase increment, and the
 * small functions that taper partials near Nyquist and smooth steps and ramps. Stored rows are
 * judged by their spectrum, since a row may hold harmonics only up to its limit. Reads go through
 * a MipPosition, which names two rows and the blend between them; mipPositionFor derives one from
 * an increment. The expected numbers follow from one shared level, an RMS of 0.25 for a full row
 * of each wave.
 */
#include "engine/WavetableBank.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using hoven::MipPosition;
using hoven::WavetableBank;

constexpr double pi = 3.14159265358979323846;
constexpr int cycle = WavetableBank::cycleLength;

// The values are passed to the bank as wave indices, so their order has to match the bank's own.
enum Wave
{
    sine,
    triangle,
    saw,
    square,
    pulse
};

int harmonicLimitOfRow (int row)
{
    // Rows 0 to 63 add one harmonic at a time, from 1 to 64. After that the limit doubles: 128,
    // 256 and 512 for rows 64, 65 and 66.
    return row < 64 ? row + 1 : (128 << (row - 64));
}

/** Amplitude of every harmonic 0..cycle/2 of one stored cycle. */
std::vector<double> harmonicAmplitudes (const float* row)
{
    // Order 11 is a transform of 2048 points, so it has to change together with cycleLength. The
    // buffer is twice that long because the JUCE call uses the whole of it as working space.
    juce::dsp::FFT fft (11);
    std::vector<float> data ((size_t) cycle * 2, 0.0f);
    std::copy (row, row + cycle, data.begin());
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    std::vector<double> amplitudes ((size_t) cycle / 2 + 1);
    for (size_t k = 0; k < amplitudes.size(); ++k)
        amplitudes[k] = 2.0 * data[k] / cycle;
    // The scaling by 2 / cycle turns a bin into the peak amplitude of its sine. It counts bin 0
    // and the topmost bin twice, which does not matter while these are only compared with zero.
    return amplitudes;
}

double rms (const float* row)
{
    double sum = 0.0;
    for (int n = 0; n < cycle; ++n)
        sum += (double) row[n] * row[n];
    return std::sqrt (sum / cycle);
}

//==============================================================================
TEST (WavetableBank, EveryRowStopsAtItsHarmonicLimitAndKeepsTheHarmonicsBelow)
{
    const auto& bank = WavetableBank::instance();

    for (int wave = 0; wave < WavetableBank::numWaves; ++wave)
    {
        for (int row = 0; row < WavetableBank::rowsPerWave; ++row)
        {
            // The sine has a single harmonic, so its limit is 1 in each row.
            const int limit = wave == sine ? 1 : harmonicLimitOfRow (row);
            const auto amplitudes = harmonicAmplitudes (bank.rowSamples (wave, row));

            double above = 0.0;
            for (size_t k = (size_t) limit + 1; k < amplitudes.size(); ++k)
                above = std::max (above, amplitudes[k]);

            EXPECT_LT (above, 2.0e-6) << "wave " << wave << " row " << row;
            EXPECT_LT (amplitudes[0], 2.0e-6) << "no DC, wave " << wave << " row " << row;

            // The saw has every harmonic: the top one allowed must be there (faded in the top rows).
            if (wave == saw && row < 64)
            {
                // A saw of peak A has harmonics of 2A / (k pi). With A = 0.4330127 that gives
                // 0.8660254 / (k pi).
                EXPECT_NEAR (amplitudes[(size_t) limit], 0.8660254 / (limit * pi), 1.0e-5) << "row " << row;
            }
        }
    }
}

TEST (WavetableBank, TopRowsFadeTheirHighestFifteenPercent)
{
    const auto saw512 = harmonicAmplitudes (WavetableBank::instance().rowSamples (saw, 66));
    // Dividing by the ideal saw amplitude leaves just the fade weight, 1 where nothing is taken
    // away.
    auto weight = [&] (int k) { return saw512[(size_t) k] / (0.8660254 / (k * pi)); };

    EXPECT_NEAR (weight (400), 1.0, 1.0e-3);
    EXPECT_NEAR (weight (435), 1.0, 1.0e-3);
    // The fade starts at harmonic 435.2, so 435 is the last one at full weight. It would reach
    // zero at 513, one past the limit, which gives about 0.58 at harmonic 470 and less than 0.001
    // at 512.
    const double g = 0.85 * 512;
    EXPECT_NEAR (weight (470), 0.5 * (1.0 + std::cos ((470 - g) * pi / (513 - g))), 2.0e-3);
    EXPECT_LT (weight (512), 0.01);
}

TEST (WavetableBank, SquareRowsAddOnlyOddHarmonics)
{
    const auto& bank = WavetableBank::instance();
    const auto row0 = harmonicAmplitudes (bank.rowSamples (square, 0));
    const auto row1 = harmonicAmplitudes (bank.rowSamples (square, 1));
    const auto row2 = harmonicAmplitudes (bank.rowSamples (square, 2));

    EXPECT_NEAR (row0[1], 1.0 / pi, 1.0e-5);
    EXPECT_LT (row0[3], 1.0e-6);
    // Row 1 allows harmonics 1 and 2, but a square has no second harmonic, so both rows hold the
    // same samples. Row 2 is the first to differ.
    for (int n = 0; n < cycle; ++n)
        ASSERT_EQ (bank.rowSamples (square, 0)[n], bank.rowSamples (square, 1)[n]) << "harmonic 2 is even";
    EXPECT_LT (row1[2], 1.0e-6);
    EXPECT_NEAR (row2[3], 1.0 / (3.0 * pi), 1.0e-5);
}

TEST (WavetableBank, FullRowsHaveTheSharedLevelAndShapes)
{
    const auto& bank = WavetableBank::instance();
    const MipPosition full { 66, 66, 0.0f };

    // The tolerance leaves room for what the limit of 512 harmonics and the fade take away.
    for (int wave = 0; wave < WavetableBank::numWaves; ++wave)
        EXPECT_NEAR (rms (bank.rowSamples (wave, 66)), 0.25, 0.004) << "wave " << wave;

    // For an RMS of 0.25 the sine peaks at 0.25 * sqrt (2), the triangle and saw at 0.25 * sqrt
    // (3), and the square at 0.25.
    EXPECT_NEAR (bank.read (sine, full, 0.25f), 0.35355339f, 1.0e-6f);
    EXPECT_NEAR (bank.read (triangle, full, 0.25f), 0.4330127f, 2.0e-3f);
    EXPECT_NEAR (bank.read (triangle, full, 0.75f), -0.4330127f, 2.0e-3f);
    EXPECT_NEAR (bank.read (triangle, full, 0.0f), 0.0f, 1.0e-5f);
    EXPECT_NEAR (bank.read (saw, full, 0.5f), 0.0f, 1.0e-5f);
    EXPECT_NEAR (bank.read (saw, full, 0.1f), -0.4330127f * 0.8f, 4.0e-3f);
    EXPECT_NEAR (bank.read (saw, full, 0.9f), 0.4330127f * 0.8f, 4.0e-3f);
    EXPECT_NEAR (bank.read (square, full, 0.25f), 0.25f, 4.0e-3f);
    EXPECT_NEAR (bank.read (square, full, 0.75f), -0.25f, 4.0e-3f);
    // The pulse is high for a quarter of the cycle and carries no DC, so its high level is three
    // times its low one: 0.4330127 against 0.1443376.
    EXPECT_NEAR (bank.read (pulse, full, 0.125f), 0.4330127f, 6.0e-3f);
    EXPECT_NEAR (bank.read (pulse, full, 0.6f), -0.1443376f, 6.0e-3f);
}

TEST (WavetableBank, GuardPointsRepeatTheNeighboursAcrossTheWrap)
{
    const auto& bank = WavetableBank::instance();

    for (int wave = 0; wave < WavetableBank::numWaves; ++wave)
    {
        for (int row = 0; row < WavetableBank::rowsPerWave; ++row)
        {
            const float* s = bank.rowSamples (wave, row);
            // One extra point before the cycle and two after it let a four-point interpolation
            // start at either end without wrapping its indices. The pointer from rowSamples
            // therefore sits one element inside the stored row.
            ASSERT_EQ (s[-1], s[cycle - 1]);
            ASSERT_EQ (s[cycle], s[0]);
            ASSERT_EQ (s[cycle + 1], s[1]);
        }
    }
}

TEST (WavetableBank, ReadsWrapAnyPhaseSeamlessly)
{
    const auto& bank = WavetableBank::instance();
    const MipPosition mip { 20, 21, 0.3f };

    for (int wave = 0; wave < WavetableBank::numWaves; ++wave)
    {
        EXPECT_EQ (bank.read (wave, mip, 1.0f), bank.read (wave, mip, 0.0f));
        EXPECT_EQ (bank.read (wave, mip, -0.25f), bank.read (wave, mip, 0.75f));
        EXPECT_NEAR (bank.read (wave, mip, 3.375f), bank.read (wave, mip, 0.375f), 1.0e-6f);
        // Wrapping -1.0e-9f into 0..1 in float rounds to exactly 1.0f, not to something below it.
        // The read must cope with that phase and not run past the row.
        EXPECT_NEAR (bank.read (wave, mip, -1.0e-9f), bank.read (wave, mip, 0.0f), 1.0e-6f);

        // Across the seam the read moves as little as anywhere else in the cycle.
        const float step = 1.0f / 8192.0f;
        // The step is a quarter of a stored sample. The saw is steepest here: about 21 harmonics,
        // each adding a slope of 1.73 per cycle, move it by roughly 0.009 across the two steps, so
        // a click at the seam would exceed the bound.
        EXPECT_NEAR (bank.read (wave, mip, 1.0f - step), bank.read (wave, mip, step), 0.01f);
    }

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), 1.0e30f })
        EXPECT_TRUE (std::isfinite (bank.read (saw, mip, bad)));
}

TEST (WavetableBank, SineReadsThePureSineAtAnyMipAndUnknownWavesReadTheSaw)
{
    const auto& bank = WavetableBank::instance();

    for (const MipPosition mip : { MipPosition { 0, 1, 0.0f }, MipPosition { 40, 41, 0.7f }, MipPosition { 66, 66, 0.0f } })
    {
        // The odd step lands between stored samples, so the interpolation is tested along with the
        // table.
        for (float phase = 0.0f; phase < 1.0f; phase += 0.0371f)
            ASSERT_NEAR (bank.read (sine, mip, phase), 0.35355339f * std::sin (2.0f * (float) pi * phase), 2.0e-6f);

        for (int unknown : { -1, 5, 99 })
            EXPECT_EQ (bank.read (unknown, mip, 0.3f), bank.read (saw, mip, 0.3f));
    }
}

TEST (WavetableBank, ReadBlendsTowardsTheNextRow)
{
    const auto& bank = WavetableBank::instance();
    const float a = bank.read (saw, { 3, 4, 0.0f }, 0.1f);
    const float b = bank.read (saw, { 4, 4, 0.0f }, 0.1f);

    EXPECT_NEAR (bank.read (saw, { 3, 4, 0.25f }, 0.1f), a + (b - a) * 0.25f, 1.0e-6f);
    // With both rows the same the blend has no effect, so the last row needs no neighbour above
    // it.
    EXPECT_NEAR (bank.read (saw, { 66, 66, 0.5f }, 0.1f), bank.read (saw, { 66, 66, 0.0f }, 0.1f), 1.0e-7f);
}

TEST (WavetableBank, OneSharedInstanceAcrossThreads)
{
    const WavetableBank* seen[4] {};
    std::vector<std::thread> threads;
    // Each thread writes to its own slot, and the slots are read only after the joins. The capture
    // refers to the array element, so it outlives the loop pass that made it.
    for (auto& s : seen)
        threads.emplace_back ([&s] { s = &WavetableBank::instance(); });
    for (auto& t : threads)
        t.join();

    for (auto* s : seen)
        EXPECT_EQ (s, &WavetableBank::instance());
}

//==============================================================================
struct MipCase
{
    float harmonicsThatFit; // P = 0.47 / increment
    int row;
    int nextRow;
    float blend;
};

class MipPositionRule : public ::testing::TestWithParam<MipCase>
{
};

TEST_P (MipPositionRule, FollowsHowManyHarmonicsFit)
{
    const auto c = GetParam();
    const auto mip = hoven::mipPositionFor (0.47f / c.harmonicsThatFit);

    EXPECT_EQ (mip.row, c.row);
    EXPECT_EQ (mip.nextRow, c.nextRow);
    EXPECT_NEAR (mip.blend, c.blend, 2.0e-3f);
}

// A row fades in only once its harmonics fit. At P = 10.5 the blend is halfway from row 8, with 9
// harmonics, to row 9, with 10. Row 64 needs 128, so the blend stays at 0 from 65 up to 129 and
// then follows the logarithm: P - 1 = 128 * sqrt (2) is half an octave, hence 0.5.
INSTANTIATE_TEST_SUITE_P (WavetableBank, MipPositionRule,
                          ::testing::Values (MipCase { 0.5f, 0, 1, 0.0f },
                                             MipCase { 1.99f, 0, 1, 0.0f },
                                             MipCase { 2.0f, 0, 1, 0.0f },
                                             MipCase { 10.0f, 8, 9, 0.0f },
                                             MipCase { 10.5f, 8, 9, 0.5f },
                                             MipCase { 65.0f, 63, 64, 0.0f },
                                             MipCase { 100.0f, 63, 64, 0.0f },
                                             MipCase { 129.0f, 63, 64, 0.0f },
                                             MipCase { 1.0f + 128.0f * std::sqrt (2.0f), 63, 64, 0.5f },
                                             MipCase { 257.0f, 64, 65, 0.0f },
                                             MipCase { 1025.0f, 66, 66, 0.0f },
                                             MipCase { 1.0e6f, 66, 66, 0.0f }));

TEST (WavetableBank, MipPositionOfDegenerateIncrements)
{
    const auto zero = hoven::mipPositionFor (0.0f);
    // A zero increment leaves room for unlimited harmonics, so it takes the fullest row.
    EXPECT_EQ (zero.row, 66);
    EXPECT_EQ (zero.blend, 0.0f);

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), -0.01f, std::numeric_limits<float>::infinity() })
    {
        const auto mip = hoven::mipPositionFor (bad);
        // Unusable increments fall to the row with a single harmonic, the one least able to alias.
        EXPECT_EQ (mip.row, 0);
        EXPECT_EQ (mip.nextRow, 1);
        EXPECT_EQ (mip.blend, 0.0f);
    }

    // 0.47 / 0.235 is 2, the upper end of the range where row 0 plays alone.
    EXPECT_EQ (hoven::mipPositionFor (0.235f).row, 0);
}

TEST (WavetableBank, NyquistTaperFallsFromPointFourToPointFourEight)
{
    EXPECT_EQ (hoven::nyquistTaper (0.0, 48000.0), 1.0f);
    EXPECT_EQ (hoven::nyquistTaper (0.4 * 48000.0, 48000.0), 1.0f);
    EXPECT_NEAR (hoven::nyquistTaper (0.44 * 48000.0, 48000.0), 0.5f, 1.0e-6f);
    EXPECT_EQ (hoven::nyquistTaper (0.48 * 44100.0, 44100.0), 0.0f);
    EXPECT_EQ (hoven::nyquistTaper (1.0e9, 48000.0), 0.0f);
    // A NaN frequency is muted instead of passing into the gain.
    EXPECT_EQ (hoven::nyquistTaper (std::nan (""), 48000.0), 0.0f);

    float previous = 1.0f;
    for (double ratio = 0.40; ratio <= 0.48; ratio += 0.001)
    {
        const float gain = hoven::nyquistTaper (ratio * 96000.0, 96000.0);
        EXPECT_LE (gain, previous);
        previous = gain;
    }
}

TEST (WavetableBank, ResidualsAreTheSmoothedStepAndRampLessTheIdealOnes)
{
    // At x = 0 the ideal step already counts as 1 while the smoothed one is at 0.5, which leaves
    // -0.5. Negative zero belongs to the same side.
    EXPECT_FLOAT_EQ (hoven::blepResidual (0.0f), -0.5f);
    EXPECT_FLOAT_EQ (hoven::blepResidual (-0.0f), -0.5f);
    EXPECT_NEAR (hoven::blampResidual (0.0f), 0.2333333f, 1.0e-6f);

    for (float x : { 2.0f, -2.0f, 3.5f, -100.0f })
    {
        EXPECT_EQ (hoven::blepResidual (x), 0.0f);
        EXPECT_EQ (hoven::blampResidual (x), 0.0f);
    }

    EXPECT_EQ (hoven::blepResidual (std::nanf ("")), 0.0f);
    EXPECT_EQ (hoven::blampResidual (std::nanf ("")), 0.0f);

    // Residual plus the ideal step or ramp is the integrated B-spline: continuous everywhere, rising
    // through 0.5 at the discontinuity, and its total is the area of the kernel's integral.
    float previousStep = 0.0f, previousRamp = 0.0f, rampArea = 0.0f;
    // The step is a power of two, so x is exact throughout and hits the joins at -2, -1, 0, 1 and
    // 2.
    const float dx = 1.0f / 1024.0f;

    for (float x = -2.5f; x <= 2.5f; x += dx)
    {
        const float step = hoven::blepResidual (x) + (x >= 0.0f ? 1.0f : 0.0f);
        const float ramp = hoven::blampResidual (x) + std::max (x, 0.0f);

        ASSERT_GE (step, previousStep - 1.0e-6f) << x;
        // The smoothed step climbs by at most 2/3 per unit, under 0.001 in one dx, so a jump at a
        // join would stand out.
        ASSERT_NEAR (step, previousStep, 0.01f) << x;
        ASSERT_NEAR (ramp, previousRamp, 0.01f) << x;
        ASSERT_GE (ramp, -1.0e-6f) << x;

        previousStep = step;
        previousRamp = ramp;
        // This sums the step residual. Points either side of zero cancel, and what remains is the
        // one at x = 0: -0.5 / 1024, well inside the tolerance.
        rampArea += hoven::blepResidual (x) * dx;
    }

    EXPECT_NEAR (hoven::blepResidual (-1.0e-6f), 0.5f, 1.0e-5f);
    EXPECT_NEAR (hoven::blampResidual (1.0f), hoven::blampResidual (-1.0f), 1.0e-7f);
    // The value just inside the join must meet the one outside it, where the ramp residual is (2 -
    // x)^5 / 120.
    EXPECT_NEAR (hoven::blampResidual (0.999999f), 1.0f / 120.0f, 1.0e-5f);
    EXPECT_NEAR (rampArea, 0.0f, 2.0e-3f) << "the step residual is odd: it carries no net area";
}
} // namespace
