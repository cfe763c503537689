#include "processor/HovenAudioProcessor.h"
#include "processor/OfflineRender.h"
#include "processor/PresetFiles.h"

#include "model/ParamIds.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace hoven;

namespace
{
/** What a preset's category promises about the way its sound moves; categories not listed promise nothing
    that can be measured. */
enum class Direction
{
    free,
    rises,     // louder or brighter towards the end
    falls,     // quieter and darker towards the end
    hitsFirst  // loudest at once, then decays
};

struct CategoryPromise
{
    const char* category;
    Direction direction;
};

const CategoryPromise promises[] = {
    { "Classic Up", Direction::rises },
    { "Downlifters", Direction::falls },
    { "Impacts", Direction::hitsFirst },
};

// The bank whose presets are heard as a train of chops.
const char* const gatedCategory = "Gated";

Direction directionOf (const juce::String& category)
{
    for (const auto& p : promises)
        if (category == p.category)
            return p.direction;

    return Direction::free;
}

// The sanitizer trees run several times slower; half the rate keeps every measurement meaningful there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double renderRate = 24000.0;
#else
constexpr double renderRate = 48000.0;
#endif

constexpr float velocity = 100.0f / 127.0f;
constexpr double windowSeconds = 0.01;
constexpr double hitWindowSeconds = 0.2;
constexpr double impactWindowSeconds = 0.05; // long enough that the wander of brown noise does not decide

constexpr double fullScaleDb = -0.1;       // a peak at or above this is the guard clipping
constexpr double silentDb = -40.0;         // a peak below this is no sound worth a preset
constexpr double audibleRangeDb = 50.0;    // how far below its loudest moment a sound counts as begun
constexpr double endQuietBelowPeakDb = 40.0;
constexpr double endSeconds = 0.02;
constexpr double levelMoveDb = 3.0;
constexpr double brightnessMoveOctaves = 0.5;
constexpr double darkeningOctaves = 0.25;

// How the bank is compared preset with preset, and how much of a render may be near silence.
constexpr int envelopeSegments = 16;
constexpr double levelFloorDb = -80.0;       // levels and bands below this count as silence alike
constexpr double distinctDb = 3.0;           // two presets this close on both measures sound alike
constexpr double quietWindowSeconds = 0.05;
constexpr double quietDb = -60.0;
constexpr double largestQuietShare = 1.0 / 3.0;

// How a chop is heard: its level is the loudest 10 ms of the mid channel, and a dip of 10 dB under the
// chop and under the next one is the break between them.
constexpr double chopWindowSeconds = 0.01;
constexpr double chopHopSeconds = 0.001;
constexpr double chopBreakDb = 10.0;
constexpr double chopRangeDb = 40.0;     // chops further below the loudest one are judged by no listener
constexpr double chopLeapDb = 6.0;       // a chop this far above both neighbours jumps out of the pattern
constexpr size_t fewestChops = 8;

// Third-octave bands on the base-two series, 25 Hz (1 kHz times 2^(-16/3)) to 20 kHz (2^(13/3)).
constexpr int lowestBand = -16;
constexpr int highestBand = 13;

double toDb (double meanSquare) { return 10.0 * std::log10 (std::max (meanSquare, 1.0e-20)); }

double meanSquare (const juce::AudioBuffer<float>& b, int start, int end)
{
    start = std::max (0, start);
    end = std::min (b.getNumSamples(), end);

    if (end <= start)
        return 0.0;

    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* x = b.getReadPointer (c);
        for (int i = start; i < end; ++i)
            sum += (double) x[i] * x[i];
    }

    return sum / (double) (b.getNumChannels() * (end - start));
}

/** Adds the power spectrum of the Hann-windowed frame of every channel starting at pos (zero-padded past the
    end) into power, which holds size / 2 + 1 bins; frame is the FFT's work buffer of 2 * size samples. */
void addFramePower (const juce::AudioBuffer<float>& b, int pos, int size, juce::dsp::FFT& fft,
                    juce::dsp::WindowingFunction<float>& window, std::vector<float>& frame, std::vector<double>& power)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        const int n = std::min (size, b.getNumSamples() - pos);
        if (n > 0)
            std::copy_n (b.getReadPointer (c) + pos, n, frame.begin());

        window.multiplyWithWindowingTable (frame.data(), (size_t) size);
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);

        for (size_t k = 0; k < power.size(); ++k)
            power[k] += (double) frame[k] * frame[k];
    }
}

/** Spectral centroid in octaves above 1 Hz of the stretch [start, end), from Hann-windowed frames. */
double brightnessOctaves (const juce::AudioBuffer<float>& b, int start, int end, double rate)
{
    constexpr int order = 11;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> frame (2 * size);
    std::vector<double> power (size / 2 + 1, 0.0);

    // A stretch shorter than one frame is read as one zero-padded frame.
    for (int pos = start; pos < std::max (start + 1, end - size + 1); pos += size / 2)
    {
        addFramePower (b, pos, size, fft, window, frame, power);
    }

    double weighted = 0.0, total = 0.0;
    for (size_t k = 1; k < power.size(); ++k)
    {
        const double hz = (double) k * rate / size;
        if (hz < 30.0)
            continue;

        weighted += hz * power[k];
        total += power[k];
    }

    return total > 0.0 ? std::log2 (weighted / total) : 0.0;
}

/** Level of each window of the given length, in dB. */
std::vector<double> envelope (const juce::AudioBuffer<float>& b, double rate, double seconds)
{
    const int w = std::max (1, (int) (rate * seconds));
    std::vector<double> levels;

    for (int i = 0; i < b.getNumSamples(); i += w)
        levels.push_back (toDb (meanSquare (b, i, i + w)));

    return levels;
}

struct Stretch
{
    double levelDb;
    double brightness;
};

Stretch measureStretch (const juce::AudioBuffer<float>& b, int start, int end, double rate)
{
    return { toDb (meanSquare (b, start, end)), brightnessOctaves (b, start, end, rate) };
}

juce::String describe (const char* label, const Stretch& s)
{
    return juce::String (label) + " " + juce::String (s.levelDb, 1) + " dB, " + juce::String (s.brightness, 2) + " oct";
}

/** Mean third-octave band levels of the whole render in dB, a full-scale sine reading 0 dB in its band;
    bands above the render's Nyquist frequency are left out. */
std::vector<double> thirdOctaveBands (const juce::AudioBuffer<float>& b, double rate)
{
    // Bins of about 3 Hz, so that even the 25 Hz band (22 to 28 Hz) holds two of them.
    const int size = juce::nextPowerOfTwo ((int) (rate / 3.0));
    juce::dsp::FFT fft (juce::roundToInt (std::log2 (size)));
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> frame (2 * (size_t) size);
    std::vector<double> power ((size_t) size / 2 + 1, 0.0);
    int frames = 0;

    for (int pos = 0; pos < std::max (1, b.getNumSamples()); pos += size / 2)
    {
        addFramePower (b, pos, size, fft, window, frame, power);
        frames += b.getNumChannels();
    }

    // A full-scale sine through the Hann window puts (size/4)^2 into its bin and (size/8)^2 into each neighbour.
    const double fullScaleSine = 3.0 * size * size / 32.0;
    std::vector<double> bands;

    for (int k = lowestBand; k <= highestBand; ++k)
    {
        const double centre = 1000.0 * std::exp2 (k / 3.0);
        const double low = centre * std::exp2 (-1.0 / 6.0), high = centre * std::exp2 (1.0 / 6.0);
        if (high > rate / 2.0)
            break;

        double sum = 0.0;
        for (size_t bin = 1; bin < power.size(); ++bin)
        {
            const double hz = (double) bin * rate / size;
            if (hz >= low && hz < high)
                sum += power[bin];
        }

        bands.push_back (std::max (levelFloorDb, toDb (sum / std::max (1, frames) / fullScaleSine)));
    }

    return bands;
}

/** Level of each of the render's equal segments in dB. */
std::vector<double> segmentLevels (const juce::AudioBuffer<float>& b)
{
    const auto n = (juce::int64) b.getNumSamples();
    std::vector<double> levels;

    for (int k = 0; k < envelopeSegments; ++k)
        levels.push_back (std::max (levelFloorDb, toDb (meanSquare (b, (int) (n * k / envelopeSegments), (int) (n * (k + 1) / envelopeSegments)))));

    return levels;
}

double rmsDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    const auto count = std::min (a.size(), b.size());
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);

    return count > 0 ? std::sqrt (sum / (double) count) : 0.0;
}

struct Chop
{
    double seconds; // the middle of its loudest 10 ms
    double levelDb;
};

/** The chops of a render as a listener hears them apart, from the 10 ms level of the mid channel taken
    every millisecond: a chop lasts until the level falls chopBreakDb under its loudest, and the next one
    begins once the level climbs chopBreakDb over the trough between them. */
std::vector<Chop> findChops (const juce::AudioBuffer<float>& b, double rate)
{
    const int n = b.getNumSamples();
    const int w = std::max (1, (int) std::llround (rate * chopWindowSeconds));
    const int hop = std::max (1, (int) std::llround (rate * chopHopSeconds));
    if (b.getNumChannels() < 2 || n < w)
        return {};

    // Running sums of the squared mid channel; each window's level is the difference of two of them.
    std::vector<double> sums ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
    {
        const double mid = 0.5 * ((double) b.getSample (0, i) + (double) b.getSample (1, i));
        sums[(size_t) i + 1] = sums[(size_t) i] + mid * mid;
    }

    std::vector<Chop> chops;
    bool inChop = true;
    Chop loudest { 0.0, -200.0 };
    double trough = 0.0;

    for (int start = 0; start + w <= n; start += hop)
    {
        const double level = toDb ((sums[(size_t) (start + w)] - sums[(size_t) start]) / w);

        if (inChop)
        {
            if (level > loudest.levelDb)
                loudest = { (start + 0.5 * w) / rate, level };

            if (level < loudest.levelDb - chopBreakDb)
            {
                chops.push_back (loudest);
                inChop = false;
                trough = level;
            }
        }
        else
        {
            trough = std::min (trough, level);

            if (level > trough + chopBreakDb)
            {
                inChop = true;
                loudest = { (start + 0.5 * w) / rate, level };
            }
        }
    }

    if (inChop)
        chops.push_back (loudest);

    return chops;
}

//==============================================================================
/** What the checks read of one preset played as the instrument plays it offline (note 60, velocity 100,
    120 BPM in 4/4, through the output guard). The audio itself is dropped once it is measured, so the whole
    bank can be held for comparing every preset with every other. */
struct Measured
{
    juce::String label;
    Direction direction = Direction::free;
    bool reversed = false;
    int channels = 0;
    int samples = 0;
    double seconds = 0.0;
    double neverEndsSeconds = 0.0;   // a render this long was cut off by the longest render
    juce::String nonFinite;          // where the first non-finite sample lies; empty when there is none
    double peakDb = -200.0;
    double endDb = -200.0;           // the loudest 5 ms of the last 20 ms

    // Impacts, on 50 ms windows.
    std::ptrdiff_t loudestWindow = 0;
    double loudestDb = -200.0;
    double hitDb = -200.0;

    // Rises and falls: the sound's own span and its first and last fifth.
    int spanSamples = 0;
    Stretch first {}, last {};

    std::vector<double> segmentDb;
    std::vector<double> bandDb;
    double leadingQuietSeconds = 0.0;
    double trailingQuietSeconds = 0.0;

    std::vector<Chop> chops; // gated presets only
};

void measureQuietEnds (Measured& m, const juce::AudioBuffer<float>& audio)
{
    const int w = std::max (1, (int) std::llround (renderRate * quietWindowSeconds));
    const int n = audio.getNumSamples();

    int leadEnd = 0;
    while (leadEnd < n && toDb (meanSquare (audio, leadEnd, leadEnd + w)) < quietDb)
        leadEnd += w;

    // Windows are laid from the start, so the last one may be short.
    int trailStart = n > 0 ? (n - 1) / w * w : 0;
    while (trailStart >= 0 && toDb (meanSquare (audio, trailStart, trailStart + w)) < quietDb)
        trailStart -= w;

    m.leadingQuietSeconds = std::min (leadEnd, n) / renderRate;
    m.trailingQuietSeconds = (n - std::min (n, trailStart + w)) / renderRate;
}

void measureDirection (Measured& m, const juce::AudioBuffer<float>& audio, double lengthSeconds)
{
    const int n = audio.getNumSamples();

    if (m.direction == Direction::hitsFirst)
    {
        const auto levels = envelope (audio, renderRate, impactWindowSeconds);
        const auto hitWindows = (std::ptrdiff_t) std::llround (hitWindowSeconds / impactWindowSeconds);
        const auto loudest = std::max_element (levels.begin(), levels.end());
        m.loudestWindow = std::distance (levels.begin(), loudest);
        m.loudestDb = *loudest;
        m.hitDb = *std::max_element (levels.begin(), levels.begin() + std::min (hitWindows, (std::ptrdiff_t) levels.size()));
        return;
    }

    if (m.direction != Direction::rises && m.direction != Direction::falls)
        return;

    const auto levels = envelope (audio, renderRate, windowSeconds);
    const auto loudest = std::max_element (levels.begin(), levels.end());
    const int windowLength = (int) (renderRate * windowSeconds);

    // The sound's own span: from where it has begun (a reversed clip opens with padding) to the end of
    // its set length (or of the clip), leaving the release tail out.
    const auto begun = std::find_if (levels.begin(), levels.end(), [&] (double l) { return l > *loudest - audibleRangeDb; });
    const int spanStart = (int) std::distance (levels.begin(), begun) * windowLength;
    const int spanEnd = m.reversed ? n : std::min (n, (int) std::llround (lengthSeconds * renderRate));
    m.spanSamples = spanEnd - spanStart;
    if (m.spanSamples <= windowLength * 5)
        return;

    const int fifth = m.spanSamples / 5;
    m.first = measureStretch (audio, spanStart, spanStart + fifth, renderRate);
    m.last = measureStretch (audio, spanEnd - fifth, spanEnd, renderRate);
}

Measured measure (const FactoryPreset& preset)
{
    Measured m;
    m.label = preset.name + " (" + preset.category + ")";
    m.direction = directionOf (preset.category);

    std::unique_ptr<HovenAudioProcessor> processor (static_cast<HovenAudioProcessor*> (createPluginFilter()));
    processor->presetManager.applyFactoryPreset (preset);

    auto settings = processor->makeSettings();
    settings.note = 60;
    settings.velocity = velocity;
    settings.bpm = 120.0;
    settings.timeSigNumerator = 4;
    settings.timeSigDenominator = 4;
    settings.sampleRate = renderRate;

    const auto audio = renderForExport (settings, renderRate, (const std::atomic<bool>*) nullptr);
    const int n = audio.getNumSamples();
    m.channels = audio.getNumChannels();
    m.samples = n;
    m.reversed = settings.values[pid::reverse] > 0.5f;
    m.seconds = n / renderRate;
    // A sound that never falls quiet is cut off by the longest render, its length plus release plus 20 s.
    m.neverEndsSeconds = settings.lengthSeconds() + settings.releaseSeconds() + renderOverrunSeconds - 1.0;

    if (m.channels != 2 || n == 0)
        return m;

    for (int c = 0; c < 2 && m.nonFinite.isEmpty(); ++c)
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (audio.getSample (c, i)))
            {
                m.nonFinite = "channel " + juce::String (c) + " sample " + juce::String (i);
                break;
            }

    m.peakDb = juce::Decibels::gainToDecibels (std::max (audio.getMagnitude (0, 0, n), audio.getMagnitude (1, 0, n)), -200.0f);

    const int w = (int) (renderRate * 0.005);
    for (int start = n - (int) (renderRate * endSeconds); start < n; start += w)
        m.endDb = std::max (m.endDb, toDb (meanSquare (audio, start, start + w)));

    measureDirection (m, audio, settings.lengthSeconds());
    measureQuietEnds (m, audio);
    m.segmentDb = segmentLevels (audio);
    m.bandDb = thirdOctaveBands (audio, renderRate);

    if (preset.category == gatedCategory)
        m.chops = findChops (audio, renderRate);

    return m;
}

/** Each preset is rendered once, by whichever check asks for it first, and measured for every check. */
const Measured& measured (int index)
{
    static std::vector<std::unique_ptr<Measured>> bank (factoryPresets().size());
    auto& slot = bank[(size_t) index];

    if (slot == nullptr)
        slot = std::make_unique<Measured> (measure (factoryPresets()[(size_t) index]));

    return *slot;
}

//==============================================================================
class FactoryBank : public ::testing::TestWithParam<int>
{
};

// Each factory preset is measured for what its category promises.
TEST_P (FactoryBank, SoundsEndsAndMovesAsItsCategoryPromises)
{
    const auto& m = measured (GetParam());
    SCOPED_TRACE (m.label.toStdString());

    ASSERT_EQ (m.channels, 2);
    ASSERT_GT (m.samples, 0);
    ASSERT_TRUE (m.nonFinite.isEmpty()) << "not finite at " << m.nonFinite;

    EXPECT_LT (m.peakDb, fullScaleDb) << "reaches full scale";
    ASSERT_GT (m.peakDb, silentDb) << "is silent";
    EXPECT_LT (m.seconds, m.neverEndsSeconds) << "never ends";

    // A reversed hoven ends on its hit; every other one dies away rather than stopping on a sounding sample.
    if (! m.reversed)
    {
        EXPECT_LT (m.endDb, m.peakDb - endQuietBelowPeakDb) << "stops while still sounding: its last 20 ms at " << juce::String (m.endDb, 1) << " dB";
    }

    if (m.direction == Direction::free)
        return;

    if (m.direction == Direction::hitsFirst)
    {
        const auto hitWindows = (std::ptrdiff_t) std::llround (hitWindowSeconds / impactWindowSeconds);
        EXPECT_LT (m.loudestWindow, hitWindows)
            << "loudest at " << juce::String ((double) m.loudestWindow * impactWindowSeconds, 2) << " s (" << juce::String (m.loudestDb, 1)
            << " dB), louder than anything in its first 200 ms (" << juce::String (m.hitDb, 1) << " dB)";
        return;
    }

    ASSERT_GT (m.spanSamples, (int) (renderRate * windowSeconds) * 5);
    const auto trace = describe ("first fifth", m.first) + "; " + describe ("last fifth", m.last);

    if (m.direction == Direction::rises)
    {
        EXPECT_TRUE (m.last.levelDb >= m.first.levelDb + levelMoveDb || m.last.brightness >= m.first.brightness + brightnessMoveOctaves)
            << "does not rise: " << trace;
    }
    else
    {
        EXPECT_LE (m.last.levelDb, m.first.levelDb - levelMoveDb) << "does not fall in level: " << trace;
        EXPECT_LE (m.last.brightness, m.first.brightness - darkeningOctaves) << "does not fall in pitch or brightness: " << trace;
    }
}

// A preset whose render opens or closes with long near-silence hands the producer a clip that is mostly
// dead air: a reverse of a long tail, a volume lane that empties the sound early, padding before a hit.
TEST_P (FactoryBank, SpendsAtMostAThirdOfItsRenderQuietAtEitherEnd)
{
    const auto& m = measured (GetParam());
    SCOPED_TRACE (m.label.toStdString());
    ASSERT_GT (m.samples, 0);

    const auto share = [&] (double quietSeconds)
    {
        return juce::String (quietSeconds, 2) + " s of its " + juce::String (m.seconds, 2) + " s below " + juce::String (quietDb, 0) + " dBFS";
    };

    EXPECT_LE (m.leadingQuietSeconds, m.seconds * largestQuietShare) << "opens with " << share (m.leadingQuietSeconds);
    EXPECT_LE (m.trailingQuietSeconds, m.seconds * largestQuietShare) << "ends with " << share (m.trailingQuietSeconds);
}

// A gate pattern is heard as one line of chops: a chop that leaps out of its neighbours (a resonance crossing
// a harmonic, unison voices meeting in phase) sounds like a mistake in the pattern, not like the build.
TEST_P (FactoryBank, NoGatedChopLeapsOutOfItsNeighbours)
{
    // Asked first, so that a run of this check alone renders only the gated presets.
    if (factoryPresets()[(size_t) GetParam()].category != gatedCategory)
        return;

    const auto& m = measured (GetParam());
    SCOPED_TRACE (m.label.toStdString());
    ASSERT_GE (m.chops.size(), fewestChops) << "is not heard as chops";

    const auto loudest = std::max_element (m.chops.begin(), m.chops.end(), [] (const Chop& a, const Chop& b) { return a.levelDb < b.levelDb; });
    juce::String leaps;
    double largestLeapDb = -200.0;

    for (size_t i = 1; i + 1 < m.chops.size(); ++i)
    {
        const auto& chop = m.chops[i];
        if (chop.levelDb < loudest->levelDb - chopRangeDb)
            continue;

        const auto before = m.chops[i - 1].levelDb, after = m.chops[i + 1].levelDb;
        const auto leapDb = chop.levelDb - std::max (before, after);
        largestLeapDb = std::max (largestLeapDb, leapDb);

        if (leapDb > chopLeapDb)
            leaps << "\n  " << juce::String (chop.seconds, 2) << " s: " << juce::String (chop.levelDb, 1) << " dB between "
                  << juce::String (before, 1) << " and " << juce::String (after, 1) << " dB";
    }

    EXPECT_TRUE (leaps.isEmpty()) << "chops more than " << juce::String (chopLeapDb, 0) << " dB above both neighbours (the largest by "
                                  << juce::String (largestLeapDb, 1) << " dB):" << leaps;
}

std::string presetTestName (const ::testing::TestParamInfo<int>& info)
{
    juce::String name;
    for (auto c : factoryPresets()[(size_t) info.param].name)
        if (juce::CharacterFunctions::isLetterOrDigit (c))
            name += juce::String::charToString (c);

    return juce::String (info.param).paddedLeft ('0', 3).toStdString() + "_" + name.toStdString();
}

INSTANTIATE_TEST_SUITE_P (EveryPreset, FactoryBank, ::testing::Range (0, (int) factoryPresets().size()), presetTestName);

// Two presets that differ by less than a few decibels both in how their level moves over the render and in
// their average spectrum are one sound under two names.
TEST (FactoryBankPairs, EveryTwoPresetsDifferInLevelCourseOrSpectrum)
{
    const auto count = (int) factoryPresets().size();
    for (int i = 0; i < count; ++i)
        ASSERT_EQ (measured (i).segmentDb.size(), (size_t) envelopeSegments) << measured (i).label;

    for (int i = 0; i < count; ++i)
    {
        for (int j = i + 1; j < count; ++j)
        {
            const auto& a = measured (i);
            const auto& b = measured (j);
            const auto envelopeDb = rmsDifference (a.segmentDb, b.segmentDb);
            const auto spectrumDb = rmsDifference (a.bandDb, b.bandDb);

            if (! (envelopeDb >= distinctDb || spectrumDb >= distinctDb))
            {
                ADD_FAILURE() << a.label << " ~ " << b.label << ": envelopes " << juce::String (envelopeDb, 2)
                              << " dB apart, spectra " << juce::String (spectrumDb, 2) << " dB";
            }
        }
    }
}
} // namespace
