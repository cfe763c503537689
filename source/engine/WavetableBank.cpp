/*
 * Builds the table of band-limited waves by additive synthesis and supplies the curves that soften
 * partials near Nyquist and discontinuities. The first call to instance constructs the bank, which
 * allocates one block and fills it row by row. For each row, harmonics are summed in double
 * precision into a one-cycle accumulator, then copied out as floats with guard points. The taper
 * and the two residual functions at the end are stateless and do not touch the bank.
 */
#include "WavetableBank.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace hoven
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr std::align_val_t bankAlignment { 32 };

    // The values are block positions in the bank, so the order must match the fallback to block 2,
    // the saw, in rowSamples.
    enum Wave : int
    {
        sine = 0,
        triangle,
        saw,
        square,
        pulse
    };

    // Rows 0..63 each add one harmonic; the three top rows carry these counts for the lowest notes.
    constexpr int accumulatedRows = 64;
    constexpr int topRowHarmonics[] = { 128, 256, 512 };

    // Share of a top row's harmonics that is faded out, so its upper edge does not ring.
    constexpr double topRowFadeShare = 0.15;

} // namespace

//==============================================================================
const WavetableBank& WavetableBank::instance()
{
    static const WavetableBank bank;
    return bank;
}

WavetableBank::WavetableBank()
{
    const auto bytes = (size_t) numRows * (size_t) rowLength * sizeof (float);
    // Memory from the aligned operator new must go back through the delete that takes the same
    // alignment, as the destructor does.
    data = static_cast<float*> (::operator new (bytes, bankAlignment));
    std::fill (data, data + (size_t) numRows * (size_t) rowLength, 0.0f);
    build();
}

WavetableBank::~WavetableBank()
{
    ::operator delete (data, bankAlignment);
}

// Adds one weighted sine and cosine pair to the accumulator. The coefficients give each complete
// wave an RMS of about 0.25, so switching waves keeps the level similar.
void WavetableBank::addHarmonic (double* accumulator, int wave, int harmonic, double weight,
                                 const double* sineTable, const double* cosineTable) noexcept
{
    const int k = harmonic;
    const bool odd = (k & 1) != 0;
    double c = 0.0, b = 0.0;

    switch (wave)
    {
        case sine:
            c = k == 1 ? 0.35355339 : 0.0;
            break;

        case triangle:
            if (odd)
            {
                c = 3.4641016 / ((double) k * (double) k * pi * pi);
                // Harmonics 3, 7, 11 and so on are negative, which puts the peaks a quarter cycle
                // from the zero crossings.
                if ((((k - 1) / 2) & 1) != 0)
                    c = -c;
            }
            break;

        case square:
            c = odd ? 1.0 / ((double) k * pi) : 0.0;
            break;

        case pulse:
        {
            // A 25 % pulse: cos and sin of k quarter turns are exact, so the absent harmonics
            // (multiples of 4) really are skipped.
            static constexpr double quarterCos[] = { 1.0, 0.0, -1.0, 0.0 };
            static constexpr double quarterSin[] = { 0.0, 1.0, 0.0, -1.0 };
            const double d = 2.0 / ((double) k * pi) * 0.28867513;
            c = (1.0 - quarterCos[k & 3]) * d;
            b = quarterSin[k & 3] * d;
            break;
        }

        case saw:
        default:
            // The minus sign makes the saw rise through the cycle and drop at phase 0.
            c = -0.8660254 / ((double) k * pi);
            break;
    }

    if (c == 0.0 && b == 0.0)
        return;

    c *= weight;
    b *= weight;

    for (int n = 0; n < cycleLength; ++n)
    {
        // The mask wraps the angle to one cycle: k = 3, n = 1000 gives 3000, which reads entry
        // 952.
        const int j = (k * n) & (cycleLength - 1);
        accumulator[n] += c * sineTable[j] + b * cosineTable[j];
    }
}

void WavetableBank::writeRow (int wave, int mipRow, const double* accumulator) noexcept
{
    float* row = data + (size_t) (wave * rowsPerWave + mipRow) * (size_t) rowLength;

    for (int n = 0; n < cycleLength; ++n)
        row[n + 1] = (float) accumulator[n];

    // The guards copy finished samples, so they must follow the loop. A cubic read at sample 2047
    // uses elements 2047 to 2050.
    row[0] = row[cycleLength];
    row[cycleLength + 1] = row[1];
    row[cycleLength + 2] = row[2];
}

void WavetableBank::build()
{
    std::vector<double> sineTable ((size_t) cycleLength), cosineTable ((size_t) cycleLength);

    for (int j = 0; j < cycleLength; ++j)
    {
        const double angle = 2.0 * pi * (double) j / (double) cycleLength;
        sineTable[(size_t) j] = std::sin (angle);
        cosineTable[(size_t) j] = std::cos (angle);
    }

    std::vector<double> accumulator ((size_t) cycleLength);

    for (int wave = 0; wave < numWaves; ++wave)
    {
        std::fill (accumulator.begin(), accumulator.end(), 0.0);

        for (int k = 1; k <= accumulatedRows; ++k)
        {
            addHarmonic (accumulator.data(), wave, k, 1.0, sineTable.data(), cosineTable.data());
            // The accumulator is not cleared between rows, so row k - 1 holds harmonics 1 to k.
            writeRow (wave, k - 1, accumulator.data());
        }

        for (int top = 0; top < 3; ++top)
        {
            const int harmonics = topRowHarmonics[top];
            // For 128 harmonics the fade starts at 108.8: harmonic 108 keeps full weight and 128
            // is left with about 0.006.
            const double fadeStart = (1.0 - topRowFadeShare) * (double) harmonics;

            std::fill (accumulator.begin(), accumulator.end(), 0.0);

            for (int k = 1; k <= harmonics; ++k)
            {
                const double weight = (double) k <= fadeStart
                                          ? 1.0
                                          : 0.5 * (1.0 + std::cos (((double) k - fadeStart) * pi
                                                                   / ((double) harmonics + 1.0 - fadeStart)));
                addHarmonic (accumulator.data(), wave, k, weight, sineTable.data(), cosineTable.data());
            }

            writeRow (wave, accumulatedRows + top, accumulator.data());
        }
    }
}

//==============================================================================
float nyquistTaperWithin (double t) noexcept
{
    // The cosine would rise again past t = 1, so it must be cut off here.
    if (t >= 1.0)
        return 0.0f;

    // A NaN ratio falls through both tests; silence is the safe answer.
    if (std::isnan (t))
        return 0.0f;

    return (float) ((std::cos (pi * t) + 1.0) * 0.5);
}

float blepResidual (float x) noexcept
{
    const float a = std::abs (x);

    // Written as a negated test so that a NaN also returns 0.
    if (! (a < 2.0f))
        return 0.0f;

    float r;

    if (a >= 1.0f)
    {
        const float u = 2.0f - a;
        r = u * u * u * u / 24.0f;
    }
    else
    {
        const float a3 = a * a * a;
        r = 0.5f + (-4.0f * a + 2.0f * a3 - 0.75f * a3 * a) / 6.0f;
    }

    // The residual jumps from 0.5 to -0.5 at x = 0, cancelling a unit upward step; x = 0 counts as
    // after the step.
    return x < 0.0f ? r : -r;
}

// The integral of blepResidual: both pieces meet at 1/120 where a = 1, and the peak at x = 0 is
// 7/30.
float blampResidual (float x) noexcept
{
    const float a = std::abs (x);

    if (! (a < 2.0f))
        return 0.0f;

    if (a >= 1.0f)
    {
        const float u = 2.0f - a;
        return u * u * u * u * u / 120.0f;
    }

    const float a2 = a * a;
    const float a4 = a2 * a2;
    return (2.0f * a2 - 0.5f * a4 + 0.15f * a4 * a - 1.65f) / 6.0f + 0.5f * (1.0f - a) + 1.0f / 120.0f;
}
} // namespace hoven
