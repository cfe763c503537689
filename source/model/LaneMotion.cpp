/*
 * Turns motion settings into tables and reads a motion value out of them for a moment in time.
 * makeTables fills a one-cycle shape table and a ramp holding the rate curve with its running
 * integral, plus a cyclic chaos table when that shape is chosen. Tables::phaseAt converts elapsed
 * time into cycles through the ramp, and Tables::sample converts that phase into a value, by table
 * read or by hashing the seed with the phase's whole part. TablesCache holds one entry per lane id
 * behind a lock and hands out shared, constant tables.
 */
#include "LaneMotion.h"

#include "Curves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The chaos table and the drift shapes must come out bit for bit the same on every machine and
// build, so this file is compiled without contraction into fused multiply-adds and every sum is
// written in the order it is meant to run.

namespace hoven::motion
{
namespace
{
    // The low halves of both keys are zero, so xoring one in changes only the bits where seedKey
    // puts the seed. Slopes and steps thus draw different hashes from the same cell number.
    constexpr juce::uint64 driftSlopeKey = 0x68E31DA400000000ull;
    constexpr juce::uint64 driftStepKey = 0x2C1B3C6D00000000ull;

    // Past about 2^62 a phase has no fractional part left; bounding it keeps every integer cast defined.
    constexpr double maxLatticeCoordinate = 4.0e18;

    // Longest sound and elapsed time the phase works with, far beyond any real hoven.
    constexpr double maxSeconds = 1.0e9;
    // Keeps the division by the length in phaseAt away from zero.
    constexpr double minLengthSeconds = 1e-9;

    constexpr double lorenzSigma = 10.0;
    constexpr double lorenzRho = 28.0;
    constexpr double lorenzBeta = 2.6666666666666665;
    constexpr double chaosStep = 0.00625;
    constexpr double chaosHalfStep = 0.003125;
    constexpr int chaosWarmUpSteps = 4000;
    constexpr int chaosStepsPerValue = 12;
    constexpr int chaosRecorded = 4160;
    // The number of values recorded beyond the table's end; they serve only to be blended over its
    // start. It must stay positive and no larger than the table.
    constexpr int chaosSeamLength = chaosRecorded - chaosTableSize;

    constexpr int rateMidpoints = 8;

    juce::uint32 bitsOf (float v) noexcept
    {
        juce::uint32 bits;
        std::memcpy (&bits, &v, sizeof (bits));
        return bits;
    }

    // Bit for bit: 0 and -0 are different inputs, and a NaN is the same input as itself.
    bool samePoints (const LanePoints& a, const LanePoints& b) noexcept
    {
        // The four-iterator form also compares the lengths, so a curve that is merely the
        // beginning of the other does not count as equal.
        return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const LanePoint& p, const LanePoint& q)
                           { return bitsOf (p.x) == bitsOf (q.x) && bitsOf (p.y) == bitsOf (q.y)
                                    && bitsOf (p.curve) == bitsOf (q.curve) && p.mode == q.mode; });
    }

    juce::uint64 seedKey (juce::uint32 seed) noexcept
    {
        // The seed fills the upper half, leaving the lower half free for a cell number or a small
        // counter.
        return (juce::uint64) seed << 32;
    }

    double finiteOr (double v, double fallback) noexcept
    {
        return std::isfinite (v) ? v : fallback;
    }

    juce::int64 latticeIndex (double x) noexcept
    {
        // floor rather than a plain cast, so -0.25 falls in cell -1 and not in cell 0. clamp lets
        // NaN through, so callers replace it beforehand.
        return (juce::int64) std::floor (std::clamp (x, -maxLatticeCoordinate, maxLatticeCoordinate));
    }

    double rateAt (const LanePoints& ratePoints, float t, double octaves) noexcept
    {
        const auto y = std::clamp (evaluateCurve (ratePoints, t), 0.0f, 1.0f);
        // Each step of 1 / octaves in y doubles the rate. With 8 octaves, y of 0, 0.5 and 1 gives
        // 1/16, 1 and 16; with 10 octaves it gives 1/16, 2 and 64.
        return std::exp2 (octaves * (double) y - 4.0);
    }

    struct Lorenz
    {
        double x, y, z;

        // Heun's method: take the slope at the current point, predict one full step ahead, then
        // move by the average of the slopes at both ends. All six slopes must be computed before
        // x, y or z changes.
        void step() noexcept
        {
            const auto dx0 = lorenzSigma * (y - x);
            const auto dy0 = x * (lorenzRho - z) - y;
            const auto dz0 = x * y - lorenzBeta * z;

            const auto px = x + chaosStep * dx0;
            const auto py = y + chaosStep * dy0;
            const auto pz = z + chaosStep * dz0;

            const auto dx1 = lorenzSigma * (py - px);
            const auto dy1 = px * (lorenzRho - pz) - py;
            const auto dz1 = px * py - lorenzBeta * pz;

            x = x + chaosHalfStep * (dx0 + dx1);
            y = y + chaosHalfStep * (dy0 + dy1);
            z = z + chaosHalfStep * (dz0 + dz1);
        }
    };
} // namespace

float hashUnit (juce::uint64 key) noexcept
{
    auto z = key + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    // Keeps the top 24 bits, which a float holds exactly, so the result runs from 0 up to but
    // never reaching 1.
    return (float) (z >> 40) * (1.0f / 16777216.0f);
}

float valueNoise (juce::uint32 seed, double x) noexcept
{
    x = std::clamp (finiteOr (x, 0.0), -maxLatticeCoordinate, maxLatticeCoordinate);

    const auto s = seedKey (seed);
    const auto i = latticeIndex (x);
    const auto t = (float) (x - std::floor (x));

    const auto k0 = (juce::uint64) i;
    const auto k1 = (juce::uint64) (i + 1);
    // Values lie in 0.2 to 0.8 and slopes within 0.5 either way. The slopes can add at most 0.125,
    // so the curve stays between about 0.075 and 0.925 and needs no clamp.
    const auto a0 = 0.2f + 0.6f * hashUnit (k0 ^ s);
    const auto a1 = 0.2f + 0.6f * hashUnit (k1 ^ s);
    const auto m0 = hashUnit (k0 ^ s ^ driftSlopeKey) - 0.5f;
    const auto m1 = hashUnit (k1 ^ s ^ driftSlopeKey) - 0.5f;

    // Cubic Hermite weights. Neighbouring cells share the value and slope at their common edge, so
    // the noise runs on without jumps or corners; x = 2.25 blends cells 2 and 3 at t = 0.25.
    const auto t2 = t * t;
    const auto t3 = t2 * t;
    const auto h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const auto h10 = t3 - 2.0f * t2 + t;
    const auto h01 = 3.0f * t2 - 2.0f * t3;
    const auto h11 = t3 - t2;
    return h00 * a0 + h10 * m0 + h01 * a1 + h11 * m1;
}

void buildChaos (juce::uint32 seed, std::vector<float>& out)
{
    const auto s = seedKey (seed);
    // The start point depends on the seed alone: x and y fall in -3 to 5, z in 16 to 24.
    Lorenz lorenz { ((double) hashUnit (s + 1) - 0.5) * 8.0 + 1.0,
                    ((double) hashUnit (s + 2) - 0.5) * 8.0 + 1.0,
                    ((double) hashUnit (s + 3) - 0.5) * 8.0 + 20.0 };

    // Runs off the approach from the arbitrary start point, so that recording begins once the
    // motion has settled on the attractor.
    for (int i = 0; i < chaosWarmUpSteps; ++i)
        lorenz.step();

    std::vector<float> recorded ((size_t) chaosRecorded);

    for (auto& v : recorded)
    {
        for (int i = 0; i < chaosStepsPerValue; ++i)
            lorenz.step();

        v = (float) lorenz.x;
    }

    out.assign (recorded.begin(), recorded.begin() + chaosTableSize);

    // The first entries fade in from the values that follow the last one, so the cycle has no seam.
    for (int j = 0; j < chaosSeamLength; ++j)
    {
        const auto tail = recorded[(size_t) (chaosTableSize + j)];
        // At j = 0 the entry is exactly the value recorded after the table's last one; towards the
        // end of the seam the table's own values take over.
        const auto fade = (float) j / (float) chaosSeamLength;
        out[(size_t) j] = tail + fade * (recorded[(size_t) j] - tail);
    }

    // Scaling follows the blend because the blend changes the values. low and span are copied out
    // since the iterators point into the table being overwritten, and the small minimum span
    // avoids dividing by zero on a flat table.
    const auto [lowest, highest] = std::minmax_element (out.begin(), out.end());
    const auto low = *lowest;
    const auto span = std::max (*highest - low, 1e-6f);

    for (auto& v : out)
        v = (v - low) / span;
}

float readCyclic (const float* table, int size, double x) noexcept
{
    if (table == nullptr || size <= 0)
        return 0.5f;

    x = finiteOr (x, 0.0);
    const auto i = std::floor (x);
    const auto n = (double) size;
    // Wraps by floor, so negative positions work too: with size 4, x = -0.25 gives i = -1, entry 3
    // and t = 0.75. The clamp below catches rounding at very large x.
    const auto wrapped = i - std::floor (i / n) * n;
    const auto idx = (int) std::clamp (wrapped, 0.0, n - 1.0);
    const auto t = (float) (x - i);

    // idx lies in 0..size - 1, so a neighbour wraps by subtraction (more than once only in a table of
    // one or two entries); the remainder it replaces was the slowest step of the read.
    const auto wrap = [size] (int j) noexcept
    {
        while (j >= size)
            j -= size;

        return j;
    };

    const auto ym1 = table[idx == 0 ? size - 1 : idx - 1];
    const auto y0 = table[idx];
    const auto y1 = table[wrap (idx + 1)];
    const auto y2 = table[wrap (idx + 2)];

    const auto t2 = t * t;
    const auto t3 = t2 * t;
    // A Catmull-Rom cubic: it gives y0 at t = 0 and y1 at t = 1, with slopes taken from the outer
    // neighbours. It can overshoot between entries, hence the clamp.
    const auto v = 0.5f * ((2.0f * ym1 - 5.0f * y0 + 4.0f * y1 - y2) * t2 + (y1 - ym1) * t + 2.0f * y0 + (3.0f * (y0 - y1) + y2 - ym1) * t3);
    return std::clamp (v, 0.0f, 1.0f);
}

LanePoints shapePoints (int shape, float duty)
{
    // Only the gate uses the duty; the square always switches at 0.5.
    duty = safeNumbers::clampOr (duty, MotionSettings::minDuty, MotionSettings::maxDuty, 0.5f);

    constexpr int curve = LanePoint::curveMode;
    constexpr int step = LanePoint::stepMode;
    constexpr int smooth = LanePoint::smoothMode;

    switch (shape)
    {
        case sine:
            return { { 0.0f, 0.5f, 0.0f, smooth }, { 0.25f, 1.0f, 0.0f, smooth }, { 0.75f, 0.0f, 0.0f, smooth }, { 1.0f, 0.5f, 0.0f, curve } };
        case triangle:
            return { { 0.0f, 0.5f, 0.0f, curve }, { 0.25f, 1.0f, 0.0f, curve }, { 0.75f, 0.0f, 0.0f, curve }, { 1.0f, 0.5f, 0.0f, curve } };
        case sawUp:
            return { { 0.0f, 0.0f, 0.0f, curve }, { 1.0f, 1.0f, 0.0f, curve } };
        case sawDown:
            return { { 0.0f, 1.0f, 0.0f, curve }, { 1.0f, 0.0f, 0.0f, curve } };
        case square:
            return { { 0.0f, 1.0f, 0.0f, step }, { 0.5f, 0.0f, 0.0f, step }, { 1.0f, 1.0f, 0.0f, curve } };
        case gate:
            return { { 0.0f, 1.0f, 0.0f, step }, { duty, 0.0f, 0.0f, step }, { 1.0f, 1.0f, 0.0f, curve } };
        default:
            // Shapes without points of their own get a flat middle line, including the drift
            // kinds, whose samples do not come from the shape table.
            return { { 0.0f, 0.5f, 0.0f, curve }, { 1.0f, 0.5f, 0.0f, curve } };
    }
}

void fillShapeTable (int shape, float duty, const LanePoints& drawPoints, float* out)
{
    const auto points = shape == drawn ? drawPoints : shapePoints (shape, duty);

    for (int i = 0; i < shapeTableSize; ++i)
    {
        // Divides by the full size, so the table stops one entry short of t = 1. That point is the
        // next cycle's start, which readCyclic reaches by wrapping.
        const auto t = (float) i / (float) shapeTableSize;

        if (shape == sine)
            out[i] = 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * t);
        else if (points.size() < 2)
            out[i] = 0.5f;
        else
            out[i] = evaluateCurve (points, t);
    }
}

//==============================================================================
void RateRamp::build (const LanePoints& ratePoints, bool sync)
{
    const auto octaves = sync ? 8.0 : 10.0;
    // One entry more than there are cells, because both arrays hold values at cell edges. The
    // integral starts at 0 and its last entry is the mean rate over the whole curve.
    rate.assign ((size_t) rateCells + 1, 0.0f);
    integral.assign ((size_t) rateCells + 1, 0.0);

    for (int i = 0; i <= rateCells; ++i)
        rate[(size_t) i] = (float) rateAt (ratePoints, (float) i / (float) rateCells, octaves);

    for (int i = 0; i < rateCells; ++i)
    {
        double sum = 0.0;

        // Averages the rate at eight midpoints inside the cell, so a bend or step between two
        // edges still counts towards the area. A constant rate of 2 adds 2 / rateCells per cell
        // and ends at 2.
        for (int j = 0; j < rateMidpoints; ++j)
            sum += rateAt (ratePoints, (float) (((double) i + ((double) j + 0.5) / rateMidpoints) / rateCells), octaves);

        integral[(size_t) i + 1] = integral[(size_t) i] + sum / rateCells / rateMidpoints;
    }
}

double RateRamp::integralAt (double t) const noexcept
{
    if (integral.size() < (size_t) rateCells + 1 || rate.size() < (size_t) rateCells + 1)
        return 0.0;

    const auto a = std::clamp (finiteOr (t, 0.0), 0.0, 1.0) * rateCells;
    // At t = 1 the position equals rateCells, which is no cell; the limit turns it into the last
    // cell with f = 1.
    const auto i = std::min ((int) a, rateCells - 1);
    const auto f = a - i;
    const auto b = integral[(size_t) i];
    const auto delta = integral[(size_t) i + 1] - b;
    // Twice the cell's mean rate minus this starting rate is where a straight line would end. Mean
    // 1 and start 3 would end at -1 and make the phase run backwards, so such a cell advances
    // evenly instead.
    const auto c = (double) rate[(size_t) i];

    // The rate is taken as linear across the cell, with the area the integral gives it.
    if (2.0 * rateCells * delta - c < 0.0)
        return b + delta * f;

    // Gives b at f = 0 and the next stored integral at f = 1, so cells join without a jump. With
    // start rate 1 and mean 1.5, half the cell contributes 0.625 / rateCells.
    return b + ((rateCells * delta - c) * f * f + c * f) / rateCells;
}

//==============================================================================
double Tables::phaseAt (double elapsedSeconds, double lengthSeconds, double bpm) const noexcept
{
    const auto beatsPerSecond = std::clamp (finiteOr (bpm, 120.0), 20.0, 999.0) / 60.0;
    // With sync the rate counts cycles per beat, otherwise cycles per second; at 120 bpm synced
    // motion therefore runs at twice its rate value per second.
    const auto d = sync ? beatsPerSecond : 1.0;
    const auto e = std::clamp (finiteOr (elapsedSeconds, 0.0), -maxSeconds, maxSeconds);
    // An infinite length becomes the upper limit and a NaN the lower one, whereas a non-finite
    // elapsed time above counts as 0.
    const auto length = std::clamp (std::isnan (lengthSeconds) ? minLengthSeconds : lengthSeconds, minLengthSeconds, maxSeconds);

    if (e <= length)
        return rateRamp.integralAt (e / length) * length * d;

    // Past the end the motion goes on at the curve's final rate, starting from the phase reached
    // there. With a constant rate of 2, length 4 and no sync, the phase is 8 at 4 seconds and 10
    // at 5. Times before zero stay at phase 0.
    const auto endRate = rateRamp.rate.empty() ? 0.0 : (double) rateRamp.rate.back();
    return rateRamp.integralAt (1.0) * length * d + (e - length) * endRate * d;
}

float Tables::sample (double phase) const noexcept
{
    phase = finiteOr (phase, 0.0);

    switch (kind)
    {
        case driftSmooth:
            return valueNoise (seed, phase);
        case driftStep:
            // Hashes only the whole part of the phase, so one value is held for a full cycle and
            // then jumps.
            return hashUnit ((juce::uint64) latticeIndex (phase) ^ driftStepKey ^ seedKey (seed));
        case driftChaos:
            // One cycle advances by chaosValuesPerCycle entries, so the table's length sets how
            // many cycles pass before the pattern repeats.
            return chaos.empty() ? 0.5f : readCyclic (chaos.data(), (int) chaos.size(), phase * chaosValuesPerCycle);
        default:
            return readCyclic (shapeTable.data(), shapeTableSize, phase * shapeTableSize);
    }
}

std::shared_ptr<const Tables> makeTables (const MotionSettings& settings)
{
    auto tables = std::make_shared<Tables>();
    tables->kind = settings.shape;
    tables->polarity = settings.polarity;
    tables->sync = settings.sync;
    tables->stereo = safeNumbers::clampOr (settings.stereo, 0.0f, MotionSettings::maxStereo, 0.0f);
    tables->seed = settings.seed;
    // Depth and rate curves with fewer than two points fall back to the defaults; a drawn shape
    // that short becomes a flat 0.5 in fillShapeTable.
    tables->depth = settings.depth.size() >= 2 ? settings.depth : MotionSettings::defaultDepth();
    fillShapeTable (settings.shape, settings.duty, settings.draw, tables->shapeTable.data());
    tables->rateRamp.build (settings.rate.size() >= 2 ? settings.rate : MotionSettings::defaultRate(), settings.sync);

    // Built only when selected, since it takes 4000 + 4160 * 12 = 53920 integration steps.
    if (settings.shape == driftChaos)
        buildChaos (settings.seed, tables->chaos);

    return tables;
}

//==============================================================================
bool sameSettings (const MotionSettings& a, const MotionSettings& b) noexcept
{
    // Covers each setting that makeTables reads. A new setting that affects the tables must be
    // compared here too, or the cache will keep returning tables made with its old value.
    return a.shape == b.shape && a.polarity == b.polarity && a.sync == b.sync && bitsOf (a.stereo) == bitsOf (b.stereo)
           && bitsOf (a.duty) == bitsOf (b.duty) && a.seed == b.seed && samePoints (a.rate, b.rate)
           && samePoints (a.depth, b.depth) && samePoints (a.draw, b.draw);
}

TablesCache& TablesCache::operator= (const TablesCache&)
{
    // Assignment copies nothing: it only drops this cache's own entries, which tablesFor builds
    // again on demand. The other cache is not read, so its lock is not needed.
    const juce::ScopedLock sl (lock);
    entries.clear();
    return *this;
}

std::shared_ptr<const Tables> TablesCache::tablesFor (const juce::String& laneId, const MotionSettings& settings)
{
    // Call only with the lock held, and do not keep the iterator beyond it, since other calls may
    // add or erase entries.
    const auto findEntry = [this, &laneId]
    { return std::find_if (entries.begin(), entries.end(), [&laneId] (const Entry& e) { return e.laneId == laneId; }); };

    {
        const juce::ScopedLock sl (lock);

        if (const auto found = findEntry(); found != entries.end() && sameSettings (found->settings, settings))
            return found->tables;
    }

    // Built outside the lock: a chaos table takes most of a millisecond, and nobody should wait for that.
    auto tables = makeTables (settings);
    // Declared before the lock so that it is destroyed after it: if this was the last reference,
    // the old tables are freed with the lock already released.
    std::shared_ptr<const Tables> replaced;

    const juce::ScopedLock sl (lock);

    // Searches again because the entries may have changed while the tables were being built. Two
    // threads may build for the same lane at once; the later one replaces the entry, and each
    // still returns tables for its own settings.
    if (const auto found = findEntry(); found != entries.end())
    {
        replaced = std::move (found->tables);
        *found = { laneId, settings, tables };
    }
    else
        entries.push_back ({ laneId, settings, tables });

    return tables;
}

void TablesCache::keepOnly (const juce::StringArray& laneIds)
{
    std::vector<Entry> released;

    {
        const juce::ScopedLock sl (lock);
        // Moves the entries to be dropped behind the kept ones, so they can be handed to released
        // in one go before the erase.
        const auto gone = std::stable_partition (entries.begin(), entries.end(), [&laneIds] (const Entry& e)
                                                 { return laneIds.contains (e.laneId); });
        std::move (gone, entries.end(), std::back_inserter (released));
        entries.erase (gone, entries.end());
    }

    // released frees its tables here, after the lock is given back.
}

size_t TablesCache::size() const
{
    const juce::ScopedLock sl (lock);
    return entries.size();
}
} // namespace hoven::motion
