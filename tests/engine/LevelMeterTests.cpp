/*
 * Feeds known signals to hoven::LevelMeter and compares its peak, RMS and correlation readings
 * with values worked out from its smoothing constants. A meter keeps its state from one process
 * call to the next, so the readings reflect all the blocks since the last prepare. Sines, steps
 * and impulses are checked against closed formulas, while ReferenceMeter repeats the arithmetic
 * sample by sample and must agree bit for bit at several block sizes. processPair is held to the
 * same standard against two separate meters, and the last test reads on one thread while another
 * processes.
 */
#include "engine/LevelMeter.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

// The phase comes from the index and not from a running sum, so long signals gather no drift. At
// 1000 Hz and 48 kHz a cycle is 48 samples.
std::vector<float> sine (int n, float amplitude, double hz = 1000.0)
{
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (2.0 * 3.14159265358979323846 * hz * i / sampleRate);
    return out;
}

TEST (LevelMeter, SilenceReadsZeroEverywhere)
{
    hoven::LevelMeter meter;
    meter.prepare (sampleRate);
    std::vector<float> silence (4800, 0.0f);

    meter.process (silence.data(), silence.data(), (int) silence.size());

    EXPECT_EQ (meter.peak (0), 0.0f);
    EXPECT_EQ (meter.peak (1), 0.0f);
    EXPECT_EQ (meter.rms (0), 0.0f);
    EXPECT_EQ (meter.rms (1), 0.0f);
    // Without energy the correlation has no defined value; the meter must report 0 here, not the
    // NaN of a division by zero.
    EXPECT_EQ (meter.correlation.load(), 0.0f);
}

TEST (LevelMeter, SteadySineSettlesToItsPeakAndRms)
{
    hoven::LevelMeter meter;
    meter.prepare (sampleRate);
    const auto left = sine (96000, 0.5f);
    const auto right = sine (96000, 0.25f);

    meter.process (left.data(), right.data(), (int) left.size());

    // Two seconds are almost seven RMS time constants.
    EXPECT_NEAR (meter.rms (0), 0.5f / std::sqrt (2.0f), 0.005f);
    EXPECT_NEAR (meter.rms (1), 0.25f / std::sqrt (2.0f), 0.003f);
    // The peak falls between crests, which come 24 samples apart at 1 kHz. In that time it loses a
    // factor of exp (-24 / 19200), about 0.12 %, or 0.0006 of 0.5, well inside the tolerance.
    EXPECT_NEAR (meter.peak (0), 0.5f, 0.005f);
    EXPECT_NEAR (meter.peak (1), 0.25f, 0.003f);
    EXPECT_NEAR (meter.correlation, 1.0f, 1.0e-3f);
}

TEST (LevelMeter, PeakDecaysWithFourHundredMillisecondsAndRmsWithThreeHundred)
{
    hoven::LevelMeter meter;
    meter.prepare (sampleRate);
    std::vector<float> block (48000, 0.0f);
    block[0] = 1.0f;

    // Feeding the impulse alone lets the peak be read before it decays. The next call starts at
    // the following sample, so the state must carry over: after 19200 zeros, 0.4 s, the peak is
    // down to about 0.368.
    meter.process (block.data(), nullptr, 1);
    EXPECT_EQ (meter.peak (0), 1.0f);

    const int tauPeak = (int) std::lround (sampleRate * 0.4);
    meter.process (block.data() + 1, nullptr, tauPeak);
    EXPECT_NEAR (meter.peak (0), std::exp (-1.0f), 1.0e-3f);

    // RMS of a step in level: 1 - e^-1 of the mean square after one 300 ms time constant.
    hoven::LevelMeter rmsMeter;
    rmsMeter.prepare (sampleRate);
    const int tauRms = (int) std::lround (sampleRate * 0.3);
    // Constant ones make the mean square climb from 0 towards 1. After 14400 samples it is about
    // 0.632, so the RMS reads its root, about 0.795.
    std::vector<float> ones ((size_t) tauRms, 1.0f);
    rmsMeter.process (ones.data(), ones.data(), tauRms);
    EXPECT_NEAR (rmsMeter.rms (0), std::sqrt (1.0f - std::exp (-1.0f)), 2.0e-3f);
}

TEST (LevelMeter, PeakHasNoHoldAndDecaysEvenOnSlightlySmallerSamples)
{
    hoven::LevelMeter meter;
    meter.prepare (sampleRate);
    const float input[] = { 1.0f, 0.99994f, 0.9999f };

    meter.process (input, nullptr, 3);

    // Samples are compared with the peak before its decay. The factor is about 0.999948, so 0.9999
    // does not exceed the peak left by the second sample, and the peak decays again to about
    // 0.999896, below the third sample. Taking the larger of sample and decayed peak would give
    // 0.9999 and fail here.
    EXPECT_FLOAT_EQ (meter.peak (0), meter.peakDecay * meter.peakDecay);
}

TEST (LevelMeter, CorrelationOfIdenticalOppositeAndMissingRight)
{
    const auto signal = sine (9600, 0.3f);
    auto negated = signal;
    for (auto& v : negated)
        v = -v;

    hoven::LevelMeter same, opposite, mono;
    for (auto* m : { &same, &opposite, &mono })
        m->prepare (sampleRate);

    same.process (signal.data(), signal.data(), (int) signal.size());
    opposite.process (signal.data(), negated.data(), (int) signal.size());
    // A null right channel makes the meter use the left for both sides, hence the correlation of 1
    // and equal readings on both channels.
    mono.process (signal.data(), nullptr, (int) signal.size());

    EXPECT_FLOAT_EQ (same.correlation, 1.0f);
    EXPECT_FLOAT_EQ (opposite.correlation, -1.0f);
    EXPECT_FLOAT_EQ (mono.correlation, 1.0f);
    EXPECT_EQ (mono.peak (0), mono.peak (1));
    EXPECT_EQ (mono.rms (0), mono.rms (1));
}

TEST (LevelMeter, PrepareClearsStateAndBadRatesFallBackToFortyEightKilohertz)
{
    hoven::LevelMeter meter;
    const auto loud = sine (4800, 0.8f);
    auto other = sine (4800, 0.3f, 250.0);
    meter.process (loud.data(), other.data(), (int) loud.size());
    meter.prepare (0.0);

    EXPECT_EQ (meter.peak (0), 0.0f);
    EXPECT_EQ (meter.rms (1), 0.0f);
    EXPECT_EQ (meter.correlation.load(), 0.0f);
    EXPECT_FLOAT_EQ (meter.peakDecay, (float) std::exp (-1.0 / (48000.0 * 0.4)));
    EXPECT_FLOAT_EQ (meter.rmsCoefficient, (float) std::exp (-1.0 / (48000.0 * 0.3)));

    // Nothing of the earlier signal may linger in the smoothing states.
    hoven::LevelMeter fresh;
    fresh.prepare (48000.0);
    const float probe[] = { 0.25f, -0.5f };
    const float probeRight[] = { -0.1f, 0.2f };
    // Exact equality with a new meter shows leftovers that a tolerance would hide. The probe is
    // quieter than the earlier signal, so an old peak would stand out.
    meter.process (probe, probeRight, 2);
    fresh.process (probe, probeRight, 2);
    EXPECT_EQ (meter.peak (0), fresh.peak (0));
    EXPECT_EQ (meter.peak (1), fresh.peak (1));
    EXPECT_EQ (meter.rms (0), fresh.rms (0));
    EXPECT_EQ (meter.rms (1), fresh.rms (1));
    EXPECT_EQ (meter.correlation.load(), fresh.correlation.load());

    meter.prepare (48000.0);
    // Neither call may change the readings: a null left channel skips the block even though the
    // right one is given, and a length of 0 processes no samples.
    meter.process (nullptr, probe, 2);
    meter.process (probe, probe, 0);
    EXPECT_EQ (meter.peak (0), 0.0f);
}

/** The meter's recurrences written out sample by sample, as the reference the block loop must match. */
struct ReferenceMeter
{
    // a smooths both the mean squares ms and the cross product, while decay applies to the peaks
    // pk. Index 0 is left and 1 is right, and the zero start matches a meter fresh from prepare.
    float a = 0.0f, decay = 0.0f, ms[2] {}, pk[2] {}, cross = 0.0f;

    explicit ReferenceMeter (const hoven::LevelMeter& prepared) : a (prepared.rmsCoefficient), decay (prepared.peakDecay) {}

    void process (const float* left, const float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float x[2] = { left[i], right != nullptr ? right[i] : left[i] };
            for (int k = 0; k < 2; ++k)
            {
                pk[k] = std::abs (x[k]) > pk[k] ? std::abs (x[k]) : pk[k] * decay;
                ms[k] = ms[k] * a + x[k] * x[k] * (1.0f - a);
            }
            cross = x[1] * x[0] * (1.0f - a) + a * cross;
        }
    }

    float correlation() const
    {
        // The cross product is divided by the geometric mean of both powers. The threshold turns
        // silence on either side into 0, and the clamp catches rounding that would push the ratio
        // just beyond 1.
        const float d = std::sqrt (ms[0] * ms[1]);
        return d > 1.0e-9f ? std::clamp (cross / d, -1.0f, 1.0f) : 0.0f;
    }
};

TEST (LevelMeter, BlocksOfAnySizeGiveExactlyThePerSampleReadings)
{
    juce::Random random (7);
    std::vector<float> noiseL (3000), noiseR (3000);
    for (size_t i = 0; i < noiseL.size(); ++i)
    {
        // Bursts and gaps, so peaks both rise and decay, with some samples above full scale.
        const float envelope = (i / 300) % 2 == 0 ? 1.3f : 0.02f;
        noiseL[i] = envelope * (random.nextFloat() * 2.0f - 1.0f);
        noiseR[i] = envelope * (random.nextFloat() * 2.0f - 1.0f) * 0.5f - 0.1f * noiseL[i];
    }

    // Sizes that do not divide 3000 end on a short block: 517 leaves 415 samples and 32 leaves 24.
    // The readings must not depend on where the signal is cut.
    for (const int blockSize : { 1, 3, 32, 517, 3000 })
    {
        for (const bool mono : { false, true })
        {
            hoven::LevelMeter meter;
            meter.prepare (44100.0);
            // The coefficients come from the prepared meter, so the comparison concerns the
            // recurrences alone and not how the constants are derived.
            ReferenceMeter reference (meter);
            const float* right = mono ? nullptr : noiseR.data();

            for (int start = 0; start < (int) noiseL.size(); start += blockSize)
            {
                const auto n = std::min (blockSize, (int) noiseL.size() - start);
                meter.process (noiseL.data() + start, right != nullptr ? right + start : nullptr, n);
                reference.process (noiseL.data() + start, right != nullptr ? right + start : nullptr, n);
            }

            SCOPED_TRACE (testing::Message() << "block " << blockSize << (mono ? " mono" : " stereo"));
            EXPECT_EQ (meter.peak (0), reference.pk[0]);
            EXPECT_EQ (meter.peak (1), reference.pk[1]);
            EXPECT_EQ (meter.rms (0), std::sqrt (reference.ms[0]));
            EXPECT_EQ (meter.rms (1), std::sqrt (reference.ms[1]));
            EXPECT_EQ (meter.correlation.load(), reference.correlation());
            EXPECT_GT (meter.peak (0), 0.0f);
        }
    }
}

TEST (LevelMeter, APairInOnePassReadsExactlyAsTwoSeparateMeters)
{
    juce::Random random (3);
    std::vector<float> a (700), b (700), c (700);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = random.nextFloat() * 2.0f - 1.0f;
        b[i] = 0.3f * a[i] + 0.2f * (random.nextFloat() - 0.5f);
        c[i] = (i % 200 < 20 ? 1.4f : 0.1f) * (random.nextFloat() - 0.5f);
    }

    struct Case { double firstRate, secondRate; bool firstMono, secondMono; };
    // Different rates give the two meters different coefficients within one pass, and the mono
    // flags give each of them in turn a null right channel.
    for (const auto& k : { Case { 48000.0, 48000.0, false, false }, Case { 44100.0, 96000.0, false, true },
                           Case { 48000.0, 22050.0, true, false } })
    {
        hoven::LevelMeter pairFirst, pairSecond, soloFirst, soloSecond;
        pairFirst.prepare (k.firstRate);
        soloFirst.prepare (k.firstRate);
        pairSecond.prepare (k.secondRate);
        soloSecond.prepare (k.secondRate);

        for (int start = 0; start < 700; start += 175)
        {
            const float* firstRight = k.firstMono ? nullptr : b.data() + start;
            const float* secondRight = k.secondMono ? nullptr : a.data() + start;
            hoven::LevelMeter::processPair (pairFirst, a.data() + start, firstRight, pairSecond, c.data() + start, secondRight, 175);
            soloFirst.process (a.data() + start, firstRight, 175);
            soloSecond.process (c.data() + start, secondRight, 175);
        }

        SCOPED_TRACE (testing::Message() << k.firstRate << " / " << k.secondRate);
        for (const auto* pair : { &pairFirst, &pairSecond })
        {
            const auto& solo = pair == &pairFirst ? soloFirst : soloSecond;
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_EQ (pair->peak (ch), solo.peak (ch));
                EXPECT_EQ (pair->rms (ch), solo.rms (ch));
            }
            EXPECT_EQ (pair->correlation.load(), solo.correlation.load());
            EXPECT_EQ (pair->crossProduct, solo.crossProduct);
        }
    }

    // A missing input leaves that meter alone and still measures the other.
    hoven::LevelMeter first, second;
    first.prepare (48000.0);
    second.prepare (48000.0);
    hoven::LevelMeter::processPair (first, nullptr, nullptr, second, a.data(), b.data(), 700);
    EXPECT_EQ (first.peak (0), 0.0f);
    EXPECT_GT (second.peak (0), 0.5f);
}

// The editor's timer reads the readings while the audio thread publishes them; under the thread
// sanitizer this is the check that the readings are published without a data race.
TEST (LevelMeterThreads, ReaderSeesWholeReadingsWhileTheAudioThreadPublishes)
{
    hoven::LevelMeter meter;
    meter.prepare (sampleRate);
    const auto left = sine (256, 0.9f);
    const auto right = sine (256, 0.4f, 330.0);
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        for (int block = 0; block < 4000; ++block)
            meter.process (left.data(), right.data(), (int) left.size());
        done = true;
    });

    int reads = 0;
    bool inRange = true;
    // At least one read happens even when the writer finishes before this loop starts. The limit
    // of 0.9 holds throughout, because neither a decaying peak nor an RMS can exceed the loudest
    // sample.
    while (! done.load() || reads == 0)
    {
        for (int c = 0; c < 2; ++c)
            inRange = inRange && meter.peak (c) >= 0.0f && meter.peak (c) <= 0.9f && meter.rms (c) >= 0.0f
                   && meter.rms (c) <= 0.9f;
        const auto correlation = meter.correlation.load (std::memory_order_relaxed);
        inRange = inRange && correlation >= -1.0f && correlation <= 1.0f;
        ++reads;
    }

    // After the join the last block is complete. Its final crest lies less than a cycle back, so
    // the peak has hardly fallen from 0.9.
    audio.join();
    EXPECT_TRUE (inRange);
    EXPECT_GT (meter.peak (0), 0.85f);
}
} // namespace
