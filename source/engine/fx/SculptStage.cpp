/*
 * Runs up to two channels through eight equaliser slots in series. process() first compares each
 * cleaned band with the one stored for its slot and, where they differ, has designBand() compute
 * new coefficients; a second pass then filters the samples through the slots that are not neutral.
 * Filter memory survives a redesign unless the slot is just coming into use. prepare() only sets
 * the rate, clears the memory and marks the design as stale, so the coefficients follow in the
 * next process() that has samples.
 */
#include "SculptStage.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
constexpr double fallbackSampleRate = 48000.0;
constexpr double minDesignHz = 10.0;
// At half the rate sinW reaches zero and the designs collapse, so corners stop just short of it:
// 23520 Hz at 48 kHz.
constexpr double maxDesignFractionOfRate = 0.49;
constexpr double minPeakQ = 0.1;
constexpr double maxPeakQ = 18.0;
// The product of the two is about 0.707, which puts the pair 3 dB down at the corner.
constexpr double butterworthQ[2] { 0.5411961, 1.30656296 }; // the two sections of a 4th-order Butterworth

// Below these the high- and low-pass sit at the ends of their knobs and would only waste work.
constexpr float highPassNeutralHz = 20.5f;
constexpr float lowPassNeutralHz = 19999.5f;
// 0.05 dB is a level change of about 0.6%.
constexpr float neutralGainDb = 0.05f;

double usableRate (double rate) noexcept
{
    return (std::isfinite (rate) && rate > 0.0) ? rate : fallbackSampleRate;
}

bool sameValue (float a, float b) noexcept
{
    // The relative part absorbs rounding in the last digit or so, the absolute part covers values
    // near zero. NaN and infinities match nothing, themselves included, so bands are sanitised
    // before they are compared.
    constexpr float absoluteTolerance = 1.1754944e-38f;
    constexpr float relativeTolerance = 1.1920929e-7f;
    const float difference = std::abs (a - b);
    return difference <= absoluteTolerance || difference <= relativeTolerance * std::max (std::abs (a), std::abs (b));
}

bool sameBand (const SculptBand& a, const SculptBand& b) noexcept
{
    return a.slope == b.slope && sameValue (a.frequency, b.frequency) && sameValue (a.gainDb, b.gainDb) && sameValue (a.q, b.q);
}

void setSection (SculptSection& s, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // Dividing by a0 here lets the sample loop do without it; the design stays in double until
    // this rounding.
    s.b0 = (float) (b0 / a0);
    s.b1 = (float) (b1 / a0);
    s.b2 = (float) (b2 / a0);
    s.a1 = (float) (a1 / a0);
    s.a2 = (float) (a2 / a0);
}

float restingFrequency (int slot) noexcept
{
    // The two pass filters rest at frequencies that isNeutral() accepts, so a non-finite corner
    // switches such a slot off instead of filtering at an arbitrary place.
    switch (slot)
    {
        case SculptStage::highPassSlot:  return 20.0f;
        case SculptStage::lowShelfSlot:  return 120.0f;
        case SculptStage::highShelfSlot: return 6000.0f;
        case SculptStage::lowPassSlot:   return 20000.0f;
        default:                         return 1000.0f;
    }
}
} // namespace

void SculptSection::clearState() noexcept
{
    z1[0] = z1[1] = z2[0] = z2[1] = 0.0f;
}

void SculptStage::prepare (double newSampleRate) noexcept
{
    sampleRate = usableRate (newSampleRate);
    // Coefficients depend on the rate, so each slot must be designed again even if its settings
    // stay the same.
    designed = false;
    reset();
}

void SculptStage::reset() noexcept
{
    for (auto& filter : filters)
        for (auto& section : filter.sections)
            section.clearState();
}

SculptBand SculptStage::sanitised (int slot, const SculptBand& band) noexcept
{
    SculptBand b = band;

    if (! std::isfinite (b.frequency))
        b.frequency = restingFrequency (slot);

    if (! std::isfinite (b.gainDb))
        b.gainDb = 0.0f;

    if (! std::isfinite (b.q))
        b.q = 1.0f;

    return b;
}

bool SculptStage::isNeutral (int slot, const SculptBand& band) noexcept
{
    if (slot == highPassSlot)
        return band.frequency <= highPassNeutralHz;

    if (slot == lowPassSlot)
        return band.frequency >= lowPassNeutralHz;

    return std::abs (band.gainDb) < neutralGainDb;
}

SculptFilter SculptStage::designBand (int slot, const SculptBand& band, double rate) noexcept
{
    rate = usableRate (rate);
    const auto safe = sanitised (slot, band);

    double f = (double) safe.frequency;
    f = f < minDesignHz ? minDesignHz : std::min (f, maxDesignFractionOfRate * rate);

    const double w = 2.0 * juce::MathConstants<double>::pi * f / rate;
    const double cosW = std::cos (w);
    const double sinW = std::sin (w);
    // The square root of the linear gain: a peak reaches A * A at its centre and a shelf at its
    // far end. For 12 dB, A is about 1.995 and A * A about 3.98.
    const double A = std::pow (10.0, (double) safe.gainDb / 40.0);

    SculptFilter filter;

    if (slot == highPassSlot || slot == lowPassSlot)
    {
        filter.numSections = 2;

        for (int i = 0; i < 2; ++i)
        {
            // Both sections share the corner and differ only in Q; run in series they form the
            // fourth-order filter.
            const double alpha = sinW / (2.0 * butterworthQ[i]);
            const double a0 = 1.0 + alpha, a1 = -2.0 * cosW, a2 = 1.0 - alpha;

            if (slot == lowPassSlot)
                setSection (filter.sections[(size_t) i], (1.0 - cosW) / 2.0, 1.0 - cosW, (1.0 - cosW) / 2.0, a0, a1, a2);
            else
                setSection (filter.sections[(size_t) i], (1.0 + cosW) / 2.0, -(1.0 + cosW), (1.0 + cosW) / 2.0, a0, a1, a2);
        }

        return filter;
    }

    filter.numSections = 1;
    auto& s = filter.sections[0];

    if (slot == lowShelfSlot || slot == highShelfSlot)
    {
        // Shelf slope 1: the steepest shelf without an overshoot bump.
        const double beta = std::sqrt (2.0) * std::sqrt (A) * sinW;

        // The two shelves mirror each other, with the sign of the cosine terms swapped. At 0 Hz
        // the low shelf comes to A * A and at half the rate to 1, the high shelf the other way
        // round.
        if (slot == lowShelfSlot)
            setSection (s,
                        A * ((A + 1.0) - (A - 1.0) * cosW + beta),
                        2.0 * A * ((A - 1.0) - (A + 1.0) * cosW),
                        A * ((A + 1.0) - (A - 1.0) * cosW - beta),
                        (A + 1.0) + (A - 1.0) * cosW + beta,
                        -2.0 * ((A - 1.0) + (A + 1.0) * cosW),
                        (A + 1.0) + (A - 1.0) * cosW - beta);
        else
            setSection (s,
                        A * ((A + 1.0) + (A - 1.0) * cosW + beta),
                        -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW),
                        A * ((A + 1.0) + (A - 1.0) * cosW - beta),
                        (A + 1.0) - (A - 1.0) * cosW + beta,
                        2.0 * ((A - 1.0) - (A + 1.0) * cosW),
                        (A + 1.0) - (A - 1.0) * cosW - beta);

        return filter;
    }

    // Q divides the sine below, so it must stay above zero. Boost and cut by the same amount are
    // exact inverses, as A and 1 / A trade places.
    const double Q = std::clamp ((double) safe.q, minPeakQ, maxPeakQ);
    const double alpha = sinW / (2.0 * Q);
    setSection (s, 1.0 + alpha * A, -2.0 * cosW, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cosW, 1.0 - alpha / A);
    return filter;
}

void SculptStage::process (juce::AudioBuffer<float>& block, const Bands& bands) noexcept
{
    const int numSamples = block.getNumSamples();
    // Each section has memory for two channels; further channels pass through untouched.
    const int numChannels = std::min (block.getNumChannels(), 2);

    if (numSamples <= 0 || numChannels <= 0)
        return;

    for (int slot = 0; slot < numBands; ++slot)
    {
        const auto band = sanitised (slot, bands[(size_t) slot]);
        auto& stored = storedBands[(size_t) slot];

        if (designed && sameBand (band, stored))
            continue;

        auto& filter = filters[(size_t) slot];
        const auto fresh = designBand (slot, band, sampleRate);
        // The section count depends on the slot alone, so it changes only at the first design,
        // when it rises from zero.
        const bool countChanged = fresh.numSections != filter.numSections;
        // A neutral slot is skipped, which leaves its memory frozen at old samples. A peak going
        // from 6 dB to 0 and later to 3 would replay them as a click, hence the clearing. This
        // must be read before the stored band is replaced.
        const bool comesIn = ! isNeutral (slot, band) && (! designed || isNeutral (slot, stored));

        for (int i = 0; i < SculptFilter::maxSections; ++i)
        {
            auto& section = filter.sections[(size_t) i];
            const auto& designedSection = fresh.sections[(size_t) i];
            // Coefficients are copied one by one because assigning the whole section would also
            // wipe the running memory.
            section.b0 = designedSection.b0;
            section.b1 = designedSection.b1;
            section.b2 = designedSection.b2;
            section.a1 = designedSection.a1;
            section.a2 = designedSection.a2;

            // A band that comes in starts from silence; one that stays in keeps its memory, so a glide is seamless.
            if (countChanged || comesIn)
                section.clearState();
        }

        filter.numSections = fresh.numSections;
        stored = band;
    }

    // Set only after the loop, since each slot relies on the flag being false during the first
    // design.
    designed = true;

    for (int slot = 0; slot < numBands; ++slot)
    {
        if (isNeutral (slot, storedBands[(size_t) slot]))
            continue;

        auto& filter = filters[(size_t) slot];

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* x = block.getWritePointer (ch);

            for (int n = 0; n < numSamples; ++n)
            {
                float v = x[n];

                for (int i = 0; i < filter.numSections; ++i)
                {
                    auto& s = filter.sections[(size_t) i];
                    // The order matters: the output needs the old z1, and z1 needs the old z2
                    // before that is overwritten.
                    const float y = s.b0 * v + s.z1[ch];
                    s.z1[ch] = s.b1 * v - s.a1 * y + s.z2[ch];
                    s.z2[ch] = s.b2 * v - s.a2 * y;
                    v = y;
                }

                x[n] = v;
            }
        }
    }
}
} // namespace hoven
