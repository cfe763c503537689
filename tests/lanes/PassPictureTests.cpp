/*
 * Tests how a pass becomes a picture: a lowest and a highest value per screen column, together
 * with the timing it belongs to. The PassTiming tests come first, covering the conversion from
 * settings and the exact comparison used to match a picture to them. After that, fromBuffer gets
 * synthetic samples and fromBins gets low and high bins, with peaks placed so that their column
 * can be worked out by hand. Empty, short and unusable input is covered for both ways in.
 */
#include "ui/lanes/PassPicture.h"

#include "engine/EngineTestSounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hoven
{
namespace
{
    using test::defaultSound;

    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();

    //==============================================================================
    TEST (PassTiming, FromSettings)
    {
        auto s = defaultSound();
        s.timeSigNumerator = 7;
        s.timeSigDenominator = 8;
        // Out-of-range settings are clamped when the timing is made: 5000 BPM becomes 999 and,
        // further down, a numerator of 300 becomes 64. The release is set in milliseconds, so 750
        // turns into 0.75 s.
        s.bpm = 5000.0;
        s.values[pid::release] = 750.0f;

        auto t = PassTiming::fromSettings (s);
        EXPECT_EQ (t.beatsPerBar, 7) << "the numerator alone";
        EXPECT_DOUBLE_EQ (t.bpm, 999.0);
        EXPECT_DOUBLE_EQ (t.releaseSeconds, 0.75);
        EXPECT_DOUBLE_EQ (t.lengthSeconds, s.lengthSeconds());
        EXPECT_FLOAT_EQ (t.lengthBars, s.lengthInBars());
        EXPECT_FALSE (t.timeMode);
        EXPECT_FALSE (t.reversed);

        s.timeSigNumerator = 300;
        s.values[pid::lengthMode] = 1.0f;
        s.values[pid::lengthMs] = 1500.0f;
        t = PassTiming::fromSettings (s);
        EXPECT_EQ (t.beatsPerBar, 64);
        EXPECT_TRUE (t.timeMode);
        EXPECT_DOUBLE_EQ (t.lengthSeconds, 1.5);

        s.values[pid::reverse] = 1.0f;
        EXPECT_TRUE (PassTiming::fromSettings (s).reversed);

        s.values[pid::reverse] = 0.0f;
        s.values[pid::tailMode] = 2.0f; // "Loop" plays the pass folded, which draws like a reversed one
        EXPECT_TRUE (PassTiming::fromSettings (s).reversed);

        // reverse is back at 0 here, so the result rests on tailMode alone, and a NaN there must
        // not count as Loop.
        s.values[pid::tailMode] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_FALSE (PassTiming::fromSettings (s).reversed);

        // A tempo that is not a number renders at the fallback tempo, and the timing says so: a NaN here
        // would never match the picture's timing, and the canvas would wait for a picture forever.
        s.bpm = nan;
        t = PassTiming::fromSettings (s);
        EXPECT_DOUBLE_EQ (t.bpm, 120.0);
        EXPECT_TRUE (t == PassTiming::fromSettings (s));
    }

    TEST (PassTiming, EqualityIsExactOnEveryField)
    {
        const auto base = PassTiming::fromSettings (defaultSound());
        EXPECT_TRUE (base == PassTiming::fromSettings (defaultSound()));

        // Each entry changes one field, and some steps are tiny so that a comparison with a
        // tolerance would fail. 1.0e-12 is still a real change: doubles near 8 lie about 1.8e-15
        // apart.
        const std::function<void (PassTiming&)> changes[] {
            [] (PassTiming& t) { t.lengthSeconds += 1.0e-12; },
            [] (PassTiming& t) { t.releaseSeconds += 0.001; },
            [] (PassTiming& t) { t.bpm = 120.0000001; },
            [] (PassTiming& t) { t.lengthBars = 4.0001f; },
            [] (PassTiming& t) { t.beatsPerBar = 3; },
            [] (PassTiming& t) { t.timeMode = ! t.timeMode; },
            [] (PassTiming& t) { t.reversed = ! t.reversed; },
        };

        for (size_t i = 0; i < std::size (changes); ++i)
        {
            auto other = base;
            changes[i] (other);
            EXPECT_FALSE (base == other) << "field " << i;
            EXPECT_TRUE (base != other) << "field " << i;
        }
    }

    // NaN is unequal even to itself, so a timing that holds one does not match its own copy. This
    // is why fromSettings has to replace a NaN tempo before it reaches the timing.
    TEST (PassTiming, NotANumberNeverComparesEqual)
    {
        const std::function<void (PassTiming&)> poisons[] {
            [] (PassTiming& t) { t.lengthSeconds = nan; },
            [] (PassTiming& t) { t.releaseSeconds = nan; },
            [] (PassTiming& t) { t.bpm = nan; },
            [] (PassTiming& t) { t.lengthBars = std::numeric_limits<float>::quiet_NaN(); },
        };

        for (size_t i = 0; i < std::size (poisons); ++i)
        {
            PassTiming t;
            poisons[i] (t);
            const auto copy = t;
            EXPECT_FALSE (t == copy) << "field " << i;
            // Comparing an object with itself also rules out a shortcut that returns true for
            // equal addresses.
            EXPECT_FALSE (t == t) << "field " << i;
        }
    }

    //==============================================================================
    juce::AudioBuffer<float> stereoOf (int n, std::function<float (int channel, int index)> sample)
    {
        juce::AudioBuffer<float> b (2, n);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, sample (c, i));

        return b;
    }

    // With 1000 samples for 1024 columns, a column is narrower than one sample and must still take
    // one. The left channel is negative and the right positive, from 0.1 up to 1.099 in size, so a
    // column passes 0.05 on both sides only if the two channels are merged.
    TEST (PassPictureFromBuffer, FewerSamplesThanColumnsStillFillsEveryColumn)
    {
        // Every sample is loud and of both signs, so a column that got no sample shows as 0 / 0.
        const auto buffer = stereoOf (1000, [] (int c, int i) { return (c == 0 ? -1.0f : 1.0f) * (0.1f + (float) i / 1000.0f); });

        PassPicture p;
        p.fromBuffer (buffer, defaultSound(), 1000.0, 1024);

        ASSERT_EQ (p.minima.size(), 1024u);
        ASSERT_EQ (p.maxima.size(), 1024u);

        for (size_t j = 0; j < 1024; ++j)
        {
            EXPECT_LT (p.minima[j], -0.05f) << "column " << j;
            EXPECT_GT (p.maxima[j], 0.05f) << "column " << j;
        }

        EXPECT_FLOAT_EQ (p.minima.back(), -(0.1f + 0.999f)) << "the last column ends on the last sample";
        EXPECT_TRUE (p.valid);
        EXPECT_TRUE (p.complete);
        // The length comes from the buffer, 1000 samples at 1000 Hz, and not from the sound's
        // settings.
        EXPECT_DOUBLE_EQ (p.lengthSeconds, 1.0);
        EXPECT_DOUBLE_EQ (p.totalSeconds, 1.0);
        EXPECT_DOUBLE_EQ (p.releaseSeconds, 0.0);
    }

    TEST (PassPictureFromBuffer, ColumnsHoldTheirOwnSamplesAndNeverCrossZero)
    {
        // 4096 samples into 8 columns: column j holds samples 512 j .. 512 j + 511, all positive, peak j / 8.
        const auto buffer = stereoOf (4096, [] (int c, int i) { return (i % 512 == (c == 0 ? 100 : 400)) ? (float) (i / 512) / 8.0f : 0.01f; });

        auto s = defaultSound();
        s.bpm = 60.0; // a 4/4 bar is 4 s
        PassPicture p;
        p.fromBuffer (buffer, s, 1024.0, 8);

        ASSERT_EQ (p.maxima.size(), 8u);

        for (size_t j = 0; j < 8; ++j)
        {
            EXPECT_FLOAT_EQ (p.minima[j], 0.0f) << "a positive-only signal still has minima of 0";
            // Column 0 has a peak of 0 / 8, so its largest value is the 0.01 of the samples around
            // it.
            EXPECT_FLOAT_EQ (p.maxima[j], std::max (0.01f, (float) j / 8.0f)) << "column " << j;
        }

        // 4096 samples at 1024 Hz last 4 s, which at 60 BPM in 4/4 is one bar.
        EXPECT_DOUBLE_EQ (p.totalSeconds, 4.0);
        EXPECT_FLOAT_EQ (p.lengthBars, 1.0f);
        EXPECT_DOUBLE_EQ (p.bpm, 60.0);
        EXPECT_TRUE (p.timing == PassTiming {}) << "the caller sets the timing";
    }

    TEST (PassPictureFromBuffer, EmptyBufferAndNoColumns)
    {
        PassPicture p;
        // An empty buffer still gives the 16 columns asked for, flat at 0. The same object is used
        // again below, so asking for 0 or -5 columns must also clear these 16.
        p.fromBuffer ({}, defaultSound(), 48000.0, 16);
        ASSERT_EQ (p.minima.size(), 16u);
        EXPECT_EQ (std::count (p.maxima.begin(), p.maxima.end(), 0.0f), 16);
        EXPECT_DOUBLE_EQ (p.totalSeconds, 0.0);

        const auto buffer = stereoOf (100, [] (int, int) { return 0.5f; });

        for (const auto columns : { 0, -5 })
        {
            p.fromBuffer (buffer, defaultSound(), 48000.0, columns);
            EXPECT_TRUE (p.minima.empty()) << columns;
            EXPECT_TRUE (p.maxima.empty()) << columns;
        }
    }

    //==============================================================================
    struct PassPictureFromBins : public ::testing::Test
    {
        // At 22050 Hz with 16 samples a bin, a total of columns * 16 / 22050 s gives one bin per column,
        // and a 32-sample latency shifts the picture by two bins.
        static constexpr double rate = 22050.0;
        static constexpr int samplesPerBin = 16;
        static constexpr int latency = 32;
        static constexpr int columns = 20;
        static constexpr double total = columns * samplesPerBin / rate;

        std::vector<float> lows, highs;

        // Fills the bins with a low, even signal, so a column that got a bin differs from the 0 of
        // one that got none, and a single raised bin stands out.
        void bins (int count)
        {
            lows.assign ((size_t) count, -0.1f);
            highs.assign ((size_t) count, 0.1f);
        }
    };

    TEST_F (PassPictureFromBins, LatencyShiftsBinsAndShortRendersLeaveSilence)
    {
        // The latency of 32 samples takes up the first two bins, so bin 7 lands in column 5. Of
        // ten bins, eight are left for 20 columns.
        bins (10);
        highs[5] = 0.9f;
        lows[7] = -0.8f;

        PassPicture p;
        p.fromBins (lows, highs, test::defaultSound(), total, samplesPerBin, latency, rate, columns);

        ASSERT_EQ (p.minima.size(), (size_t) columns);
        EXPECT_FLOAT_EQ (p.maxima[3], 0.9f) << "bin 5 less two bins of latency";
        EXPECT_FLOAT_EQ (p.minima[5], -0.8f);

        // Bins 2..9 fill columns 0..7; what the render has not reached yet stays 0 / 0.
        for (int i = 0; i < columns; ++i)
        {
            const bool rendered = i < 8;
            EXPECT_EQ (p.maxima[(size_t) i] > 0.0f, rendered) << "column " << i;
            EXPECT_EQ (p.minima[(size_t) i] < 0.0f, rendered) << "column " << i;
        }

        EXPECT_TRUE (p.valid);
        EXPECT_TRUE (p.complete);
        EXPECT_DOUBLE_EQ (p.totalSeconds, total);
        // Unlike fromBuffer, fromBins sets the timing itself, from the sound it is given.
        EXPECT_TRUE (p.timing == PassTiming::fromSettings (test::defaultSound()));
    }

    TEST_F (PassPictureFromBins, ManyBinsPerColumnKeepTheExtremes)
    {
        // Two bins for the latency and four for each of the 20 columns, since the total is four
        // times as long. Column 6 holds bins 26 to 29 and column 7 starts at bin 30, so the two
        // peaks sit on either side of one border and neither may leak across it.
        bins (2 + 4 * columns);
        highs[2 + 4 * 6 + 3] = 0.7f; // last bin of column 6
        lows[2 + 4 * 7] = -0.6f;     // first bin of column 7

        PassPicture p;
        p.fromBins (lows, highs, test::defaultSound(), total * 4.0, samplesPerBin, latency, rate, columns);

        EXPECT_FLOAT_EQ (p.maxima[6], 0.7f);
        EXPECT_FLOAT_EQ (p.maxima[5], 0.1f);
        EXPECT_FLOAT_EQ (p.minima[7], -0.6f);
        EXPECT_FLOAT_EQ (p.minima[6], -0.1f);
        EXPECT_FLOAT_EQ (p.minima[columns - 1], -0.1f) << "the last column reaches the last bin";
    }

    TEST_F (PassPictureFromBins, RebuildForgetsThePreviousPicture)
    {
        // Starts from an older, larger and unfinished picture. Four bins less two of latency reach
        // columns 0 and 1, so column 19 must read 0 and not the old -1, and the counters must go
        // back to 0.
        PassPicture p;
        p.minima.assign (500, -1.0f);
        p.maxima.assign (500, 1.0f);
        p.complete = false;
        p.deliveryCount = 12;
        p.requestSerial = 99;
        p.secondsRendered = 3.0;

        bins (4);
        p.fromBins (lows, highs, test::defaultSound(), total, samplesPerBin, latency, rate, columns);

        EXPECT_EQ (p.minima.size(), (size_t) columns);
        EXPECT_FLOAT_EQ (p.minima[columns - 1], 0.0f);
        EXPECT_TRUE (p.complete);
        EXPECT_EQ (p.deliveryCount, 0);
        EXPECT_EQ (p.requestSerial, 0);
        EXPECT_DOUBLE_EQ (p.secondsRendered, 0.0);
    }

    TEST_F (PassPictureFromBins, UnusableArgumentsGiveSilenceNotACrash)
    {
        bins (10);
        highs.resize (6); // mismatched lengths: only the bins both hold count

        struct Case
        {
            double total;
            int samplesPerBin;
            double rate;
            int columns;
        };

        // Each case spoils one argument: a zero bin size or a negative rate makes the bin
        // positions meaningless, and 1.0e300 is far too large to convert to an integer index,
        // which is undefined in C++. Column counts of 0 and below give empty lists.
        const Case cases[] {
            { nan, samplesPerBin, rate, columns },
            { total, 0, rate, columns },
            { total, samplesPerBin, -1.0, columns },
            { 1.0e300, samplesPerBin, rate, columns },
            { total, samplesPerBin, rate, 0 },
            { total, samplesPerBin, rate, -3 },
        };

        for (const auto& c : cases)
        {
            PassPicture p;
            p.fromBins (lows, highs, test::defaultSound(), c.total, c.samplesPerBin, latency, c.rate, c.columns);
            EXPECT_EQ (p.minima.size(), (size_t) std::max (0, c.columns));
            EXPECT_EQ (p.minima.size(), p.maxima.size());

            for (size_t i = 0; i < p.maxima.size(); ++i)
                EXPECT_TRUE (std::isfinite (p.maxima[i]) && p.maxima[i] >= 0.0f && p.maxima[i] <= 0.1f);
        }
    }
} // namespace
} // namespace hoven
