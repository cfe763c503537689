#pragma once

#include <cstddef>

namespace hoven
{
/** Which two mip rows a unison voice reads and how far it has moved towards the second. */
struct MipPosition
{
    int row = 0;        // 0..66
    int nextRow = 0;    // min (row + 1, 66)
    float blend = 0.0f; // share of nextRow, 0..1
};

/** The band-limited single-cycle waves every oscillator reads.

    Five waves (Sine, Triangle, Saw, Square, Pulse, in the order of the wave choice) at 67 levels of
    harmonic content, so that a voice at any pitch finds a row whose top harmonic stays below 0.47 of
    the sample rate. Built once per process on first use and read-only afterwards: all engines on all
    threads share it without locks.

    Each row stores 2048 samples with guard points (element 0 repeats the last sample, the two after
    the cycle repeat the first two), so a cubic read of any sample finds its four neighbours without
    wrap arithmetic.
*/
class WavetableBank
{
public:
    static constexpr int numWaves = 5;
    static constexpr int rowsPerWave = 67;
    static constexpr int numRows = numWaves * rowsPerWave;
    static constexpr int cycleLength = 2048;
    static constexpr int rowLength = cycleLength + 3;

    /** The shared bank; the first caller builds it (others arriving meanwhile wait for it). */
    static const WavetableBank& instance();

    /** Cubic read of a wave at a phase in cycles (any value wraps), crossfaded towards the next mip row.
        Wave 0 always reads the pure sine; indices outside 0..4 read the Saw.
    */
    float read (int wave, MipPosition mip, float phase) const noexcept;

    /** Sample 0 of a row (its element 1), for readTableCubic. Out-of-range arguments read the Saw/row 0. */
    const float* rowSamples (int wave, int mipRow) const noexcept;

    ~WavetableBank();
    WavetableBank (const WavetableBank&) = delete;
    WavetableBank& operator= (const WavetableBank&) = delete;

private:
    WavetableBank();
    void build();
    static void addHarmonic (double* accumulator, int wave, int harmonic, double weight,
                             const double* sineTable, const double* cosineTable) noexcept;
    void writeRow (int wave, int mipRow, const double* accumulator) noexcept;

    float* data = nullptr; // numRows * rowLength floats, 32-byte aligned
};

/** Catmull-Rom read of one row; rowStart points at sample 0 (element 1 of the stored row). */
float readTableCubic (const float* rowStart, float phase) noexcept;

/** The rows to read for an effective phase increment in cycles per sample. */
MipPosition mipPositionFor (float increment) noexcept;

/** Gain that fades a partial out between 0.4 and 0.48 of the sample rate. */
float nyquistTaper (double frequency, double sampleRate) noexcept;

/** Cubic B-spline step residual at x samples from a discontinuity (negative before it). */
float blepResidual (float x) noexcept;

/** Cubic B-spline ramp residual at x samples from a slope change; even in x. */
float blampResidual (float x) noexcept;
} // namespace hoven
