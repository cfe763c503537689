/*
 * Feeds impulses, noise and sines through the reverb stage and measures what comes out: decay
 * times, onsets, levels, pitch spread and exact sample values. A generator makes a Stereo signal,
 * SpaceFixture cuts it into 32-sample blocks and asks a callback for the settings at the start of
 * a block, and the measuring helpers judge the joined output over a chosen window. The stage keeps
 * its tail, delays and mix ramp from block to block, so comparisons mostly start from fresh
 * stages. A test that wants its mix in force from the first sample has to call settledAt before
 * run.
 */
#include "engine/fx/SpaceStage.h"

#include "engine/AllocationCounter.h"
#include "engine/ReleaseCurve.h"
#include "engine/fx/FxParams.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace hoven;

namespace
{
constexpr double pi = 3.141592653589793;
// Settings can change only at multiples of this, so a change asked for in between takes effect at
// the next block start. The usual times at 48 kHz fall on the grid: 0.4 s is 19200 samples, or 600
// blocks.
constexpr int controlBlock = 32;

// Two channels that must stay equally long: size() reads the left alone, and the loops index the
// right with it.
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

// Rounds instead of truncating, so a product that lands a hair under a whole number doesn't lose a
// sample.
int samplesFor (double seconds, double sampleRate) { return (int) std::lround (seconds * sampleRate); }

// The length must be at least 1, since sample 0 is written without a check.
Stereo impulse (int length)
{
    Stereo s ((size_t) length);
    s.left[0] = s.right[0] = 1.0f;
    return s;
}

/** White noise, the same in both channels unless stereo is asked for. */
Stereo noise (int length, int seed = 7, bool stereo = false, float level = 0.5f)
{
    // The seed is fixed, so two calls with the same arguments give identical noise and separate
    // renders can be compared sample by sample.
    juce::Random random (seed);
    Stereo s ((size_t) length);

    for (size_t i = 0; i < s.size(); ++i)
    {
        s.left[i] = level * (2.0f * random.nextFloat() - 1.0f);
        // Stereo noise takes two draws per sample, so its left channel isn't the one that mono
        // noise with the same seed gives.
        s.right[i] = stereo ? level * (2.0f * random.nextFloat() - 1.0f) : s.left[i];
    }

    return s;
}

Stereo sine (int length, double hz, double sampleRate, float level = 0.5f)
{
    Stereo s ((size_t) length);

    // The phase comes from the index in double precision and isn't accumulated, so no rounding
    // error builds up over a long tone.
    for (size_t i = 0; i < s.size(); ++i)
        s.left[i] = s.right[i] = level * (float) std::sin (2.0 * pi * hz * (double) i / sampleRate);

    return s;
}

// Takes the signal by value, so the caller's copy keeps its length.
Stereo withSilence (Stereo s, int extra)
{
    s.left.resize (s.size() + (size_t) extra, 0.0f);
    // The left has already grown here, so the right takes its new length; adding the extra to
    // size() again would count it twice.
    s.right.resize (s.left.size(), 0.0f);
    return s;
}

// The range is half-open: from is included and to is not. An empty one gives 0, because the
// divisor is held at 1 or more.
double meanSquare (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];

    return sum / (double) std::max<size_t> (to - from, 1);
}

// Averages the power of the two channels before taking decibels. The tiny addend puts complete
// silence at -300 dB instead of minus infinity, so level differences stay finite.
double stereoLevelDb (const Stereo& s, size_t from, size_t to)
{
    return 10.0 * std::log10 (0.5 * (meanSquare (s.left, from, to) + meanSquare (s.right, from, to)) + 1.0e-30);
}

// Correlation at zero lag, without removing the mean: 1 for identical channels, -1 for inverted
// ones, near 0 for unrelated ones. The addend under the root turns silence into 0 instead of 0/0.
double correlation (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;

    for (size_t i = from; i < to; ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }

    return ab / std::sqrt (aa * bb + 1.0e-300);
}

/** Decay time to -60 dB from the backward-integrated energy of a response, fitted between -5 and -35 dB. */
double decaySeconds (const std::vector<float>& left, const std::vector<float>& right, double sampleRate)
{
    const size_t n = left.size();
    // Entry i holds the energy from sample i to the end, and the extra last entry is the zero that
    // the backward sum starts from. Summed this way the curve can't rise with time, even where the
    // response itself fluctuates.
    std::vector<double> remaining (n + 1, 0.0);

    for (size_t i = n; i-- > 0;)
        remaining[i] = remaining[i + 1] + (double) left[i] * left[i] + (double) right[i] * right[i];

    const double total = remaining[0];
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    int count = 0;

    for (size_t i = 0; i < n; ++i)
    {
        const double db = 10.0 * std::log10 (remaining[i] / total + 1.0e-300);

        // The first 5 dB are left out because the onset and the early part needn't follow the
        // tail's slope.
        if (db > -5.0)
            continue;

        // Stopping here is sound because the curve never climbs back. It also keeps the fit away
        // from the end of the render, where the integral runs out of signal and bends down too
        // steeply.
        if (db < -35.0)
            break;

        const double t = (double) i / sampleRate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }

    // Too few points make no usable line. The 0 returned then misses the decay times the tests
    // expect, so such a render fails them.
    if (count < 10)
        return 0.0;

    // Least-squares slope in dB per second, negative for a decay. A slope of -30 dB per second
    // gives -60 / -30 = 2 s.
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

// Filters a copy with a filter made afresh in this call, so no state passes between channels or
// renders. With a Q of 2 the band at 500 Hz is about 250 Hz wide.
std::vector<float> bandPassed (const std::vector<float>& x, double sampleRate, double hz)
{
    juce::IIRFilter filter;
    filter.setCoefficients (juce::IIRCoefficients::makeBandPass (sampleRate, hz, 2.0));
    std::vector<float> y (x);
    filter.processSamples (y.data(), (int) y.size());
    return y;
}

/** The decay time the voicing sets is that of the lows: the highs fade faster by the damping's ratio. */
double lowBandDecaySeconds (const Stereo& ir, double sampleRate)
{
    return decaySeconds (bandPassed (ir.left, sampleRate, 500.0), bandPassed (ir.right, sampleRate, 500.0), sampleRate);
}

// Compares with exact zero, so the faintest output counts as an onset. A silent signal returns its
// own length, which ResetClearsTheTail uses as proof of silence.
size_t firstNonZero (const Stereo& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (s.left[i] != 0.0f || s.right[i] != 0.0f)
            return i;

    return s.size();
}

/** A stage driven the way the chain drives it: 32-sample blocks, a settings record per block. */
struct SpaceFixture
{
    SpaceStage stage;
    double sampleRate;

    // Prepares the stage at once, so a fixture is ready to run as soon as it exists.
    explicit SpaceFixture (double rate = 48000.0) : sampleRate (rate) { stage.prepare (rate); }

    /** Puts the mix ramp at the settings' mix, as in a stage that has been running at that mix. */
    SpaceFixture& settledAt (const SpaceParams& params)
    {
        // Writes the ramp directly, because a freshly prepared stage starts dry and would
        // otherwise spend its first 30 ms fading to the asked mix. Returning the fixture lets run
        // be chained on.
        stage.mixRamp.setCurrentAndTargetValue (std::clamp (params.mix, 0.0f, 1.0f));
        return *this;
    }

    using Settings = std::function<SpaceParams (int blockStart)>;

    // The stage isn't reset between calls, so a second run on the same fixture carries on from the
    // first one's tail, while the start index passed to the callback begins at 0 again. The
    // callback is asked once per block in rising order, which lets it draw from a random generator
    // and stay repeatable.
    Stereo run (const Stereo& input, const Settings& settingsAt)
    {
        Stereo output = input;
        juce::AudioBuffer<float> block (2, controlBlock);
        const int total = (int) input.size();

        for (int start = 0; start < total; start += controlBlock)
        {
            // The last block is shorter when the length isn't a multiple of 32: 100 samples run as
            // 32, 32, 32 and 4.
            const int n = std::min (controlBlock, total - start);
            block.setSize (2, n, false, false, true);
            block.copyFrom (0, 0, input.left.data() + start, n);
            block.copyFrom (1, 0, input.right.data() + start, n);
            // The stage works in place, so the block holds the input before this call and the
            // output after it.
            stage.process (block, settingsAt (start));
            std::copy_n (block.getReadPointer (0), n, output.left.data() + start);
            std::copy_n (block.getReadPointer (1), n, output.right.data() + start);
        }

        return output;
    }

    Stereo run (const Stereo& input, const SpaceParams& params)
    {
        return run (input, [&] (int) { return params; });
    }
};

/** The settings that give the wet signal alone: a linear law at full mix leaves no trace of the dry. */
SpaceParams wetOnly (int type, float size = 0.5f, float decay = 0.5f, float damp = 0.5f)
{
    SpaceParams p;
    p.type = type;
    p.size = size;
    p.decay = decay;
    p.damp = damp;
    p.mix = 1.0f;
    p.equalPowerMix = false;
    return p;
}

// Builds a new stage for the call, so two responses differ only through their input, settings and
// rate. It starts at the settings' own mix, so with a partial mix it returns the settled blend of
// dry and wet.
Stereo wetResponse (const Stereo& input, const SpaceParams& params, double sampleRate = 48000.0)
{
    SpaceFixture f (sampleRate);
    return f.settledAt (params).run (input, params);
}

// Maps the decay setting linearly onto the voicing's range, as a reference to hold the measured
// time against. For a range of 1 to 5 s, a setting of 0.5 would give 3 s.
float voicedDecaySeconds (int type, float decay)
{
    const auto& v = SpaceVoicing::forType (type);
    return v.decayMinSeconds + (v.decayMaxSeconds - v.decayMinSeconds) * decay;
}

/** The largest second difference of the output in a window: a click stands out far above a smooth signal. */
double roughness (const Stereo& s, size_t from, size_t to)
{
    double worst = 0.0;

    // Starts at index 2 at the earliest, since two earlier samples are read. A 220 Hz sine of
    // level 0.5 at 48 kHz reaches only about 0.0004 here, while a bare step of 0.01 gives 0.01.
    for (size_t i = std::max<size_t> (from, 2); i < to; ++i)
    {
        worst = std::max (worst, (double) std::abs (s.left[i] - 2.0f * s.left[i - 1] + s.left[i - 2]));
        worst = std::max (worst, (double) std::abs (s.right[i] - 2.0f * s.right[i - 1] + s.right[i - 2]));
    }

    return worst;
}

/** The largest step between neighbouring samples: a jump in the signal stands far above a smooth one. */
double steepness (const Stereo& s, size_t from, size_t to)
{
    double worst = 0.0;

    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
    {
        worst = std::max (worst, (double) std::abs (s.left[i] - s.left[i - 1]));
        worst = std::max (worst, (double) std::abs (s.right[i] - s.right[i - 1]));
    }

    return worst;
}

bool finiteAndWithin (const Stereo& s, float bound)
{
    // The test is written as "not within" on purpose: a comparison with NaN is false, so NaN fails
    // here, where asking whether the value exceeds the bound would let it through.
    for (size_t i = 0; i < s.size(); ++i)
        if (! (std::abs (s.left[i]) <= bound && std::abs (s.right[i]) <= bound))
            return false;

    return true;
}
} // namespace

//==============================================================================
TEST (SpaceStage, DrawsTheSameFixedConstantsAtEveryPrepare)
{
    SpaceStage stage;
    stage.prepare (44100.0);

    const float jitters[] = { 0.6122f, 0.9225f, 0.5516f, 0.5816f, 0.2573f, 0.5669f, 0.7147f, 0.5622f };
    const int permutation[] = { 3, 4, 5, 1, 7, 6, 0, 2 };

    for (int j = 0; j < 8; ++j)
    {
        EXPECT_NEAR (stage.diffusion[0].jitter[j], jitters[j], 1.0e-4f) << "line " << j;
        // The signs alternate by line, + - + - and so on, and are compared exactly; the jitters
        // are listed to four decimals and need a tolerance.
        EXPECT_EQ (stage.diffusion[0].sign[j], j % 2 == 0 ? 1.0f : -1.0f) << "line " << j;
        EXPECT_EQ (stage.diffusion[0].permutation[j], permutation[j]) << "line " << j;
    }

    EXPECT_NEAR (stage.lengthJitter[0], 0.9358f, 1.0e-4f);
    EXPECT_NEAR (stage.modRateHz[0], 0.1595f, 1.0e-4f);
    EXPECT_NEAR (stage.modPhase[0], 4.422f, 1.0e-3f);
    EXPECT_NEAR (stage.lengthJitter[1], 1.0588f, 1.0e-4f);
    EXPECT_NEAR (stage.modRateHz[1], 0.2573f, 1.0e-4f);
    EXPECT_NEAR (stage.modPhase[1], 0.4028f, 1.0e-3f);
}

// Runs with motion and pre-delay on, so the modulated reads take part too. The vectors are
// compared bit for bit; other tests rely on this when they set one render against another.
TEST (SpaceStage, TwoStagesFedAlikeRenderAlike)
{
    SpaceParams p = wetOnly (2, 0.7f, 0.6f, 0.3f);
    p.motion = 0.8f;
    p.preDelayMs = 30.0f;
    const auto input = withSilence (noise (4800), 9600);

    const auto a = wetResponse (input, p);
    const auto b = wetResponse (input, p);

    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

//==============================================================================
namespace
{
// One point of the decay test. Size and sample rate vary along with the decay because neither may
// change the measured time.
struct DecayCase
{
    int type;
    float size;
    float decay;
    double sampleRate;
};

class SpaceDecayTime : public ::testing::TestWithParam<DecayCase> {};
} // namespace

TEST_P (SpaceDecayTime, FollowsTheVoicingsDecayRangeAtAnySize)
{
    const auto c = GetParam();
    const double expected = voicedDecaySeconds (c.type, c.decay);
    // The render lasts 1.3 decay times plus 0.1 s, by which point the tail has dropped about 78
    // dB. That leaves the cut-off end far below the -35 dB where the fit stops.
    const auto ir = wetResponse (impulse (samplesFor (1.3 * expected + 0.1, c.sampleRate)),
                                 wetOnly (c.type, c.size, c.decay), c.sampleRate);

    EXPECT_NEAR (lowBandDecaySeconds (ir, c.sampleRate), expected, 0.08 * expected)
        << "type " << c.type << " size " << c.size << " decay " << c.decay << " rate " << c.sampleRate;
}

// Covers both ends of the decay range for the three types, then both ends of the size range, then
// rates from 22050 to 192000 Hz.
INSTANTIATE_TEST_SUITE_P (Voicings, SpaceDecayTime,
                          ::testing::Values (DecayCase { 0, 0.5f, 0.0f, 48000.0 }, DecayCase { 0, 0.5f, 0.5f, 48000.0 },
                                             DecayCase { 0, 0.5f, 1.0f, 48000.0 }, DecayCase { 1, 0.5f, 0.0f, 48000.0 },
                                             DecayCase { 1, 0.5f, 1.0f, 48000.0 }, DecayCase { 2, 0.5f, 0.0f, 48000.0 },
                                             DecayCase { 2, 0.5f, 1.0f, 48000.0 }, DecayCase { 0, 0.0f, 0.5f, 48000.0 },
                                             DecayCase { 0, 1.0f, 0.5f, 48000.0 }, DecayCase { 2, 0.0f, 0.3f, 48000.0 },
                                             DecayCase { 2, 1.0f, 0.3f, 48000.0 }, DecayCase { 1, 0.0f, 0.5f, 22050.0 },
                                             DecayCase { 0, 0.5f, 0.2f, 44100.0 }, DecayCase { 2, 0.5f, 0.2f, 96000.0 },
                                             DecayCase { 1, 1.0f, 0.3f, 192000.0 }));

TEST (SpaceStage, SizeLengthensTheNetworkBetweenTheVoicingsBounds)
{
    // Without the early part the wet stays silent until the impulse has run once through the shortest line.
    constexpr double sr = 48000.0;

    for (int type = 0; type < 3; ++type)
    {
        // Onset of the late part in ms for a given size. The 0.3 s render has to outlast the
        // longest onset, since a silent response would report its full length instead.
        auto lateOnsetMs = [&] (float size)
        {
            SpaceParams p = wetOnly (type, size);
            p.earlyScale = 0.0f;
            return (double) firstNonZero (wetResponse (impulse (samplesFor (0.3, sr)), p)) * 1000.0 / sr;
        };

        const auto& v = SpaceVoicing::forType (type);
        const double networkSpan = v.networkMaxMs - v.networkMinMs;
        // Taking the difference of two onsets cancels the delays that don't depend on size, such
        // as the voicing's added pre-delay.
        const double lengthening = lateOnsetMs (1.0f) - lateOnsetMs (0.0f);

        // The 8% margin covers the fixed length factors of the lines, such as 0.9358 and 1.0588
        // for the first two, and the modulation can move a read point further. The upper bound
        // also admits the diffusion delays, which may grow with size. For a span of 50 ms the
        // scaled part alone runs from 46 to 54 ms.
        EXPECT_GT (lengthening, 0.92 * networkSpan - 2.0 * v.modDepthMs) << "type " << type;
        EXPECT_LT (lengthening, 1.08 * networkSpan + (v.diffusionMaxMs - v.diffusionMinMs) + 2.0 * v.modDepthMs) << "type " << type;
    }
}

TEST (SpaceStage, DecayOverrideReplacesTheVoicingsDecay)
{
    for (const float seconds : { 0.6f, 3.0f })
    {
        // The decay setting of 0.9 is there to be overruled: the two override times must come out
        // whatever the knob asks for.
        SpaceParams p = wetOnly (1, 0.5f, 0.9f);
        p.decayOverrideSeconds = seconds;
        const auto ir = wetResponse (impulse (samplesFor (1.3 * seconds + 0.1, 48000.0)), p);

        EXPECT_NEAR (lowBandDecaySeconds (ir, 48000.0), seconds, 0.08 * seconds);
    }
}

TEST (SpaceStage, DampingShortensTheHighsAndLeavesTheLows)
{
    constexpr double sr = 48000.0;
    const double t = voicedDecaySeconds (0, 0.3f);
    // Starts far above any real decay time, so the first pass holds trivially. Later passes must
    // each fade at least 15% faster than the one before.
    double previousHigh = 1.0e9;

    for (const float damp : { 0.0f, 0.5f, 1.0f })
    {
        const auto ir = wetResponse (impulse (samplesFor (1.3 * t + 0.1, sr)), wetOnly (0, 0.5f, 0.3f, damp));
        const double low = lowBandDecaySeconds (ir, sr);
        const double high = decaySeconds (bandPassed (ir.left, sr, 7000.0), bandPassed (ir.right, sr, 7000.0), sr);

        // The lows get 15% of room here instead of the 8% used elsewhere, as the damping is swept
        // from end to end.
        EXPECT_NEAR (low, t, 0.15 * t) << "damp " << damp;
        EXPECT_LT (high, previousHigh * 0.85) << "damp " << damp;

        // With no damping the highs needn't fade faster than the lows, so the two bands are
        // compared only from 0.5 up.
        if (damp >= 0.5f)
        {
            EXPECT_LT (high, 0.75 * low) << "damp " << damp;
        }

        previousHigh = high;
    }
}

//==============================================================================
namespace
{
// A tempo and an index into the rack's note values, which FxParams turns into milliseconds.
struct PreDelayCase
{
    int type;
    double bpm;
    int choice;
};

class SpacePreDelay : public ::testing::TestWithParam<PreDelayCase> {};
} // namespace

TEST_P (SpacePreDelay, DelaysTheWetOnsetByTheSyncedNoteValue)
{
    const auto c = GetParam();
    constexpr double sr = 48000.0;

    FxParams rack;
    rack.bpm = c.bpm;
    rack.spacePreDelay = c.choice;
    // The expected delay is capped at 1000 ms, while the stage below is handed the uncapped time.
    // At a slow tempo the test therefore checks that the stage applies the limit itself.
    const double ms = std::min (rack.spacePreDelayMs(), 1000.0);

    SpaceParams off = wetOnly (c.type);
    SpaceParams synced = off;
    synced.preDelayMs = (float) rack.spacePreDelayMs();

    // Lasts 60 ms beyond the delay, which leaves room for the stage's own onset after it.
    const auto input = impulse (samplesFor (ms * 0.001 + 0.06, sr));
    const auto onsetOff = (double) firstNonZero (wetResponse (input, off));
    const auto onsetSynced = (double) firstNonZero (wetResponse (input, synced));

    // Subtracting the two onsets removes the stage's fixed latency and leaves the synced delay
    // alone: 62.5 ms must move the onset by 3000 samples, give or take one.
    EXPECT_NEAR (onsetSynced - onsetOff, ms * 0.001 * sr, 1.0) << "bpm " << c.bpm << " choice " << c.choice;
}

INSTANTIATE_TEST_SUITE_P (Tempos, SpacePreDelay,
                          ::testing::Values (PreDelayCase { 0, 120.0, 9 }, PreDelayCase { 0, 120.0, 1 },
                                             PreDelayCase { 1, 90.0, 2 }, PreDelayCase { 2, 174.0, 6 },
                                             PreDelayCase { 2, 60.0, 8 }, PreDelayCase { 1, 133.0, 7 },
                                             PreDelayCase { 0, 20.0, 9 }, PreDelayCase { 2, 5.0, 9 }));

TEST (SpaceStage, OffPreDelayStillDelaysByTheVoicingsAddition)
{
    constexpr double sr = 48000.0;

    for (int type = 0; type < 3; ++type)
    {
        SpaceFixture f (sr);
        const auto out = f.settledAt (wetOnly (type)).run (impulse (4800), wetOnly (type));
        const double addSamples = SpaceVoicing::forType (type).preDelayAddMs * 0.001 * sr;

        // The target is in samples, so an addition of 10 ms would read 480 at 48 kHz. It is read
        // after the run, once the stage has taken in the settings.
        EXPECT_NEAR (f.stage.preDelayTarget, addSamples, 1.0e-3) << "type " << type;
        EXPECT_GE ((double) firstNonZero (out), addSamples) << "type " << type;
    }
}

TEST (SpaceStage, PreDelayChangeCrossfadesInsteadOfJumping)
{
    constexpr double sr = 48000.0;
    const auto input = sine (samplesFor (1.2, sr), 220.0, sr);
    const size_t change = (size_t) samplesFor (0.6, sr);

    // Renders the same tone and the same change on a new stage, with the crossfade on or off, so
    // the two results differ in nothing else.
    auto renderWithChange = [&] (bool crossfade)
    {
        SpaceFixture f (sr);
        SpaceParams p = wetOnly (0, 0.5f, 0.3f);
        p.crossfadePreDelay = crossfade;
        f.settledAt (p);
        return f.run (input, [&] (int start)
        {
            SpaceParams q = p;
            // The read position moves from 3000 to 6000 samples. That is 13.75 cycles of 220 Hz,
            // so a plain jump lands a quarter cycle away from where the tone was and can't pass
            // unnoticed.
            q.preDelayMs = (size_t) start >= change ? 125.0f : 62.5f;
            return q;
        });
    };

    const auto smooth = renderWithChange (true);
    const auto jumped = renderWithChange (false);
    // The reference is the 100 ms just before the change, after 0.6 s in which the tone has had
    // time to settle.
    const double steady = roughness (smooth, change - 4800, change);

    // A jump in the read position is a step into the diffusion; the crossfade leaves the tone as smooth as before.
    EXPECT_LT (roughness (smooth, change, change + 4800), 1.5 * steady);
    // The counter-check: without the crossfade the same measure must react strongly, which shows
    // that the smooth result isn't due to a measure that hears no clicks.
    EXPECT_GT (roughness (jumped, change, change + 4800), 4.0 * steady);
}

//==============================================================================
namespace
{
// Motion is part of the case because moving read points could add or lose energy while the loop is
// held.
struct FreezeCase
{
    int type;
    float motion;
};

class SpaceFreeze : public ::testing::TestWithParam<FreezeCase> {};
} // namespace

// The noise stops exactly at the thaw, so the fall measured afterwards belongs to the tail alone.
TEST_P (SpaceFreeze, HoldsTheTailLevelWhileFrozenAndDecaysAfter)
{
    const auto c = GetParam();
    constexpr double sr = 48000.0;
    const int burst = samplesFor (0.4, sr);
    const int freezeAt = burst;
    const int thawAt = freezeAt + samplesFor (2.0, sr);

    // The input keeps playing through the freeze: it is shut out, so the tail must not build up.
    const auto input = withSilence (noise (thawAt), samplesFor (1.0, sr));

    SpaceParams base = wetOnly (c.type, 0.5f, 0.3f);
    base.motion = c.motion;

    SpaceFixture f (sr);
    const auto out = f.settledAt (base).run (input, [&] (int start)
    {
        SpaceParams p = base;
        p.freeze = start >= freezeAt && start < thawAt;
        return p;
    });

    double quietest = 1.0e9, loudest = -1.0e9;
    const int window = samplesFor (0.1, sr);

    // Skips the first 0.25 s, in which the freeze takes hold, then steps through whole 0.1 s
    // windows up to the thaw, 17 in all. Comparing the extremes catches a slow drift as well as a
    // single dip.
    for (int s = freezeAt + samplesFor (0.25, sr); s + window <= thawAt; s += window)
    {
        const double level = stereoLevelDb (out, (size_t) s, (size_t) (s + window));
        quietest = std::min (quietest, level);
        loudest = std::max (loudest, level);
    }

    EXPECT_LT (loudest - quietest, 2.0) << "type " << c.type << " motion " << c.motion;

    const double atThaw = stereoLevelDb (out, (size_t) (thawAt - window), (size_t) thawAt);
    const double afterThaw = stereoLevelDb (out, (size_t) (thawAt + samplesFor (0.5, sr)), (size_t) (thawAt + samplesFor (0.6, sr)));
    // A tail loses 60 dB per decay time, so 0.5 s of a 3 s decay is worth 10 dB. The check asks
    // for half of that, as the tail needn't follow an ideal straight line right after the thaw.
    const double expectedDrop = 60.0 * 0.5 / voicedDecaySeconds (c.type, 0.3f);
    EXPECT_GT (atThaw - afterThaw, 0.5 * expectedDrop) << "type " << c.type;
}

INSTANTIATE_TEST_SUITE_P (Voicings, SpaceFreeze,
                          ::testing::Values (FreezeCase { 0, 0.0f }, FreezeCase { 1, 0.0f }, FreezeCase { 2, 0.0f },
                                             FreezeCase { 0, 1.0f }, FreezeCase { 2, 1.0f }));

TEST (SpaceStage, FrozenTailFollowsTheReleaseCurveThroughTheOutputGain)
{
    // What "At Release" does: the tail is held while the output gain falls along the release curve.
    constexpr double sr = 48000.0;
    const int burst = samplesFor (0.4, sr);
    const int release = samplesFor (1.0, sr);
    const auto input = withSilence (noise (burst), release);
    const SpaceParams base = wetOnly (2, 0.5f, 0.2f);

    // Turns a sample position into the fraction of the release that has passed: 0 where the burst
    // ends, 1 at the end of the render.
    auto gainAt = [&] (int sample) { return releaseCurveGain ((float) (sample - burst) / (float) release, 0.0f); };

    SpaceFixture f (sr);
    const auto out = f.settledAt (base).run (input, [&] (int start)
    {
        SpaceParams p = base;
        p.freeze = start >= burst;
        // A block gets the curve's value at its end, not at its start, so the last block asks for
        // the curve at exactly 1.
        p.outputGain = start >= burst ? gainAt (start + controlBlock) : 1.0f;
        return p;
    });

    const int window = samplesFor (0.05, sr);
    // Levels are judged relative to this window, 0.1 s into the release, which cancels the unknown
    // loudness of the held tail.
    const double held = stereoLevelDb (out, (size_t) (burst + samplesFor (0.1, sr)), (size_t) (burst + samplesFor (0.1, sr) + window));
    const double heldGainDb = 20.0 * std::log10 (gainAt (burst + samplesFor (0.1, sr) + window / 2));

    for (int s = burst + samplesFor (0.2, sr); s + window <= burst + samplesFor (0.8, sr); s += window)
    {
        const double gainDb = 20.0 * std::log10 (gainAt (s + window / 2));
        // Compares the change in level with the change in gain at the window's middle. Where the
        // curve has fallen 6 dB since the reference, the output must have fallen 6 dB within 2.5;
        // a tail that decayed on its own would fall further.
        EXPECT_NEAR (stereoLevelDb (out, (size_t) s, (size_t) (s + window)) - held, gainDb - heldGainDb, 2.5)
            << "at " << (double) (s - burst) / sr << " s";
    }
}

// The counterpart of the freeze test, with the same settings as its first case. The windows at
// 0.65 s and 2.3 s match the start and end of the frozen stretch, where the level may vary by less
// than 2 dB; here it must drop by more than 30.
TEST (SpaceStage, UnfrozenTailDecaysOverTheSameStretch)
{
    constexpr double sr = 48000.0;
    const auto out = wetResponse (withSilence (noise (samplesFor (0.4, sr)), samplesFor (2.0, sr)), wetOnly (0, 0.5f, 0.3f));
    const size_t from = (size_t) samplesFor (0.65, sr), to = (size_t) samplesFor (2.3, sr);

    EXPECT_GT (stereoLevelDb (out, from, from + 4800) - stereoLevelDb (out, to, to + 4800), 30.0);
}

//==============================================================================
TEST (SpaceStage, LowCutThinsTheWetSignalOnly)
{
    constexpr double sr = 48000.0;
    const int length = samplesFor (0.8, sr);
    const size_t from = (size_t) samplesFor (0.4, sr), to = (size_t) length;

    // Level of the settled wet tone. The checks subtract two such levels at the same frequency, so
    // the reverb's own gain at that frequency drops out and the filter's effect remains.
    auto wetLevel = [&] (double hz, float lowCut)
    {
        SpaceParams p = wetOnly (1, 0.5f, 0.5f);
        p.lowCutHz = lowCut;
        return stereoLevelDb (wetResponse (sine (length, hz, sr), p), from, to);
    };

    EXPECT_NEAR (wetLevel (200.0, 500.0f) - wetLevel (200.0, 0.0f), -17.2, 1.5);
    EXPECT_NEAR (wetLevel (5000.0, 500.0f) - wetLevel (5000.0, 0.0f), 0.0, 0.5);
    EXPECT_NEAR (wetLevel (200.0, 5000.0f) - wetLevel (200.0, 500.0f), 0.0, 0.05) << "held at 500 Hz";
    EXPECT_NEAR (wetLevel (100.0, 20.0f) - wetLevel (100.0, 0.0f), -0.2, 0.2) << "20 Hz is the lowest corner";

    // The dry path passes untouched whatever the low cut does.
    SpaceParams dry;
    // The fixture isn't settled and the mix stays at its default, so the output must equal the
    // input bit for bit.
    dry.lowCutHz = 500.0f;
    const auto input = sine (length, 60.0, sr);
    const auto out = SpaceFixture (sr).run (input, dry);
    EXPECT_EQ (out.left, input.left);
    EXPECT_EQ (out.right, input.right);
}

TEST (SpaceStage, TailIsDecorrelatedBetweenTheChannels)
{
    constexpr double sr = 48000.0;

    for (int type = 0; type < 3; ++type)
    {
        // The noise is the same in both channels, so whatever difference appears has to be made by
        // the stage. The window opens 0.1 s after the input stops and so holds nothing but tail.
        const auto out = wetResponse (withSilence (noise (samplesFor (0.2, sr)), samplesFor (1.0, sr)), wetOnly (type));
        const double rho = correlation (out.left, out.right, (size_t) samplesFor (0.3, sr), (size_t) samplesFor (1.2, sr));

        EXPECT_LT (std::abs (rho), 0.3) << "type " << type;
    }
}

TEST (SpaceStage, MotionSpreadsAToneInPitch)
{
    constexpr double sr = 48000.0;
    constexpr int order = 16;
    constexpr int fftSize = 1 << order;
    // Half a second of lead-in lets the tail build up before the stretch that is analysed.
    const auto input = sine (samplesFor (0.5, sr) + fftSize, 1000.0, sr);

    // Share of the output's energy within 25 Hz of the 1 kHz tone, from 0 to 1. Being a ratio, it
    // doesn't depend on how loud the wet signal is.
    auto shareNearTone = [&] (float motion)
    {
        SpaceParams p = wetOnly (1, 0.5f, 1.0f);
        p.motion = motion;
        const auto out = wetResponse (input, p);

        // Twice the transform size, because the JUCE call works in place and needs the extra room.
        std::vector<float> spectrum (2 * fftSize, 0.0f);
        const size_t from = out.size() - fftSize;

        // A Hann window over the last 65536 samples. Without it the cut edges would smear the tone
        // across the spectrum and look like pitch spread.
        for (int i = 0; i < fftSize; ++i)
            spectrum[(size_t) i] = out.left[from + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / fftSize));

        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (spectrum.data());
        const double binHz = sr / fftSize;
        double near = 0.0, all = 0.0;

        // Leaves out bin 0, so a constant offset doesn't count. A bin is about 0.73 Hz wide, which
        // puts some 34 bins on either side of the tone inside the 25 Hz limit.
        for (int b = 1; b < fftSize / 2; ++b)
        {
            const double e = (double) spectrum[(size_t) b] * spectrum[(size_t) b];
            all += e;

            if (std::abs (b * binHz - 1000.0) <= 25.0)
                near += e;
        }

        return near / all;
    };

    const double still = shareNearTone (0.0f);
    const double moving = shareNearTone (1.0f);

    EXPECT_GT (still, 0.7);
    EXPECT_LT (moving, 0.5 * still);
}

//==============================================================================
TEST (SpaceStage, MixAtZeroIsTheDrySignalExactly)
{
    constexpr double sr = 48000.0;
    // The channels carry different noise, so swapped or blended channels would show up as well.
    const auto input = noise (samplesFor (0.6, sr), 3, true);
    // The mix drops at 0.1 s and its ramp takes 30 ms, so by 0.2 s it has long finished.
    const size_t settled = (size_t) samplesFor (0.2, sr);

    for (int type = 0; type < 3; ++type)
    {
        // A tail is ringing when the mix goes to 0; once the ramp has run, only the dry is heard.
        SpaceFixture f (sr);
        const auto out = f.run (input, [&] (int start)
        {
            SpaceParams p = wetOnly (type);
            p.equalPowerMix = true;
            p.mix = start < samplesFor (0.1, sr) ? 1.0f : 0.0f;
            p.lowCutHz = 300.0f;
            p.motion = 1.0f;
            return p;
        });

        for (size_t i = settled; i < out.size(); ++i)
        {
            // An assertion instead of an expectation: it ends the test at the first wrong sample
            // and doesn't report thousands.
            ASSERT_EQ (out.left[i], input.left[i]) << "type " << type << " sample " << i;
            ASSERT_EQ (out.right[i], input.right[i]) << "type " << type << " sample " << i;
        }
    }
}

namespace
{
/** The dry and wet weights of a mixed output, found by least squares against the dry and wet alone. */
std::pair<double, double> mixWeights (const Stereo& mixed, const Stereo& dry, const Stereo& wet,
                                      size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    // Sums for the two normal equations md = a dd + b dw and mw = a dw + b ww, where a and b are
    // the dry and wet weights. The left channel alone is used.
    double dd = 0.0, ww = 0.0, dw = 0.0, md = 0.0, mw = 0.0;

    // The default end is the largest size_t, so the shortest signal sets the limit unless the
    // caller names an earlier end.
    const size_t end = std::min ({ to, mixed.size(), dry.size(), wet.size() });

    for (size_t i = from; i < end; ++i)
    {
        dd += (double) dry.left[i] * dry.left[i];
        ww += (double) wet.left[i] * wet.left[i];
        dw += (double) dry.left[i] * wet.left[i];
        md += (double) mixed.left[i] * dry.left[i];
        mw += (double) mixed.left[i] * wet.left[i];
    }

    // Zero when the dry or the wet is silent or the two are proportional, so callers must pass
    // signals that differ in shape.
    const double det = dd * ww - dw * dw;
    return { (md * ww - mw * dw) / det, (mw * dd - md * dw) / det };
}
} // namespace

TEST (SpaceStage, MixFollowsTheEqualPowerOrLinearLaw)
{
    constexpr double sr = 48000.0;
    const auto input = noise (samplesFor (0.4, sr), 11, true);
    // Usable as the wet part of the mixes below, because stages fed alike render alike.
    const auto wet = wetResponse (input, wetOnly (2));

    for (const bool equalPower : { true, false })
        for (const float mix : { 0.25f, 0.5f, 0.75f })
        {
            SpaceParams p = wetOnly (2);
            p.mix = mix;
            p.equalPowerMix = equalPower;
            const auto [dryWeight, wetWeight] = mixWeights (wetResponse (input, p), input, wet);

            // At a mix of 0.5 the equal-power law gives both parts cos 45° = 0.707, the linear law
            // 0.5 each. At 0.25 the pairs are 0.924 and 0.383 against 0.75 and 0.25.
            const double dryExpected = equalPower ? std::cos (mix * pi / 2.0) : 1.0 - mix;
            const double wetExpected = equalPower ? std::sin (mix * pi / 2.0) : mix;
            EXPECT_NEAR (dryWeight, dryExpected, 1.0e-3) << "mix " << mix << " equal power " << equalPower;
            EXPECT_NEAR (wetWeight, wetExpected, 1.0e-3) << "mix " << mix << " equal power " << equalPower;
        }
}

TEST (SpaceStage, MixChangesRampOverThirtyMilliseconds)
{
    constexpr double sr = 48000.0;
    const auto input = noise (samplesFor (0.2, sr), 5, true);
    const auto wet = wetResponse (input, wetOnly (1));

    // A fresh stage rests dry; asked for full wet it gets there linearly in 30 ms (1440 samples).
    SpaceFixture f (sr);
    // Leaves out settledAt, since the ramp up from dry is what is being measured.
    const auto out = f.run (input, wetOnly (1));
    // The window is centred on sample 720, half of 1440. The next one is centred on 1350, where
    // the dry weight should be 90 / 1440 = 0.0625.
    EXPECT_NEAR (mixWeights (out, input, wet, 680, 760).first, 0.5, 0.01);
    EXPECT_NEAR (mixWeights (out, input, wet, 1300, 1400).first, 1.0 - 1350.0 / 1440.0, 0.01);
    // Pins the ramp's end from both sides: sample 1438 must still hold some dry, and from 1440 on
    // the output must match the wet exactly.
    EXPECT_NE (out.left[1438], wet.left[1438]);

    for (size_t i = 1440; i < out.size(); ++i)
        ASSERT_EQ (out.left[i], wet.left[i]) << "sample " << i;
}

//==============================================================================
TEST (SpaceStage, OutputGainScalesTheWetSignal)
{
    constexpr double sr = 48000.0;
    const auto input = withSilence (noise (samplesFor (0.2, sr)), samplesFor (0.5, sr));
    const size_t from = (size_t) samplesFor (0.3, sr), to = input.size();
    const double reference = stereoLevelDb (wetResponse (input, wetOnly (0)), from, to);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case { float gain; double expectedDb; };

    // Gains above 1 act as 1, and so do NaN and infinity. Within the range the decibels follow 20
    // log10 of the gain: 0.5 gives -6.02 and 0.1 gives -20.
    for (const auto c : { Case { 0.5f, -6.02 }, Case { 0.1f, -20.0 }, Case { 1.5f, 0.0 }, Case { nan, 0.0 }, Case { inf, 0.0 } })
    {
        SpaceParams p = wetOnly (0);
        p.outputGain = c.gain;
        EXPECT_NEAR (stereoLevelDb (wetResponse (input, p), from, to) - reference, c.expectedDb, 0.05) << "gain " << c.gain;
    }

    SpaceParams silent = wetOnly (0);
    // A negative gain has to act as 0. If its sign were kept, the wet would return at full level
    // with its phase turned.
    silent.outputGain = -1.0f;
    EXPECT_LT (stereoLevelDb (wetResponse (input, silent), from, to), -120.0);
}

TEST (SpaceStage, ResetClearsTheTail)
{
    constexpr double sr = 48000.0;
    SpaceFixture f (sr);
    SpaceParams p = wetOnly (2, 1.0f, 1.0f);
    // Half a second of pre-delay keeps plenty of signal waiting ahead of the network, so the reset
    // has to clear that as well as the tail.
    p.preDelayMs = 500.0f;

    const auto ringing = f.run (noise (samplesFor (0.7, sr)), p);
    // Makes sure there is a tail to clear; after a silent first run the check below would prove
    // nothing.
    ASSERT_GT (stereoLevelDb (ringing, ringing.size() - 4800, ringing.size()), -40.0);

    f.stage.reset();
    // One second of silence outlasts the 500 ms pre-delay, so leftovers in the delay would have
    // time to come out.
    const auto after = f.run (Stereo ((size_t) samplesFor (1.0, sr)), p);

    EXPECT_EQ (firstNonZero (after), after.size());
}

TEST (SpaceStage, OneChannelBlockFeedsTheLeftToBothInputs)
{
    constexpr double sr = 48000.0;
    const auto input = withSilence (noise (samplesFor (0.1, sr)), samplesFor (0.3, sr));
    SpaceParams p = wetOnly (1);
    p.mix = 0.6f;
    p.equalPowerMix = true;

    // This noise has equal channels, so the stereo render already feeds the left signal to both
    // inputs and its left output is what the mono stage must reproduce. Both start from dry and
    // run through the same mix ramp.
    const auto stereo = SpaceFixture (sr).run (input, p);

    SpaceStage mono;
    mono.prepare (sr);
    juce::AudioBuffer<float> block (1, controlBlock);

    // Copies full blocks without a check on the remainder, so the input length must stay a
    // multiple of 32; here it is 19200, or 600 blocks.
    for (size_t start = 0; start < input.size(); start += controlBlock)
    {
        block.copyFrom (0, 0, input.left.data() + start, controlBlock);
        mono.process (block, p);

        for (int i = 0; i < controlBlock; ++i)
            ASSERT_EQ (block.getSample (0, i), stereo.left[start + (size_t) i]) << "sample " << start + (size_t) i;
    }
}

TEST (SpaceStage, TypeSwitchWhileRingingGlidesWithoutAReset)
{
    constexpr double sr = 48000.0;
    const auto input = sine (samplesFor (1.6, sr), 330.0, sr);
    const int switchAt = samplesFor (0.8, sr);

    SpaceFixture f (sr);
    SpaceParams plate = wetOnly (0, 0.5f, 0.6f);
    const auto out = f.settledAt (plate).run (input, [&] (int start)
    {
        SpaceParams p = plate;
        p.type = start >= switchAt ? 2 : 0;
        return p;
    });

    const size_t at = (size_t) switchAt;
    const double before = stereoLevelDb (out, at - 4800, at);

    // Compares the steepest step in the 0.2 s after the switch with that in the 0.2 s before. The
    // bound is loose enough for lines that glide to new lengths but not for a jump in the signal.
    EXPECT_LT (steepness (out, at, at + 9600), 3.0 * steepness (out, at - 9600, at));
    // Looks at the first 50 ms alone: a stage emptied by the switch would fall quiet there before
    // its lines filled again.
    EXPECT_GT (stereoLevelDb (out, at, at + 2400), before - 6.0) << "the tail carries on through the switch";
}

//==============================================================================
namespace
{
class SpaceBounds : public ::testing::TestWithParam<double> {};
} // namespace

TEST_P (SpaceBounds, StaysFiniteAndBoundedAtEverySetting)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const double sr = GetParam();

    const auto input = withSilence (noise (samplesFor (0.12, sr), 17, true, 1.0f), samplesFor (0.1, sr));

    // Corners of every range, the overrides at their ends, and settings that are not numbers.
    std::vector<SpaceParams> corners;

    // The three bits of the index move groups of settings together: bit 0 size, motion and size
    // scale, bit 1 decay and low cut, bit 2 damping and pre-delay.
    for (int corner = 0; corner < 8; ++corner)
    {
        SpaceParams p;
        const bool hi = (corner & 1) != 0;
        // Multiples of 3 take a type outside the valid 0 to 2: corners 0 and 6 get -3 and corner 3
        // gets 7. The others get 1 or 2, as corner 5 gives 5 % 3 = 2.
        p.type = corner % 3 == 0 ? (hi ? 7 : -3) : corner % 3;
        p.size = hi ? 1.0f : 0.0f;
        p.decay = (corner & 2) != 0 ? 1.0f : 0.0f;
        p.damp = (corner & 4) != 0 ? 1.0f : 0.0f;
        p.mix = 1.0f;
        p.motion = hi ? 1.0f : 0.0f;
        p.lowCutHz = (corner & 2) != 0 ? 500.0f : 0.0f;
        p.preDelayMs = (corner & 4) != 0 ? 1000.0f : 0.0f;
        p.sizeScale = hi ? 4.0f : 0.25f;
        p.modDepthScale = 2.0f;
        p.earlyScale = 2.0f;
        // Single corners carry the special cases, so a failure's corner number points to the
        // setting: 5 the 60 s override, 3 no smoothing, 6 no pre-delay crossfade.
        p.decayOverrideSeconds = corner == 5 ? 60.0f : 0.0f;
        p.smoothing = corner != 3;
        p.crossfadePreDelay = corner != 6;
        corners.push_back (p);
    }

    SpaceParams broken;
    broken.size = nan;
    broken.decay = inf;
    broken.mix = -inf;
    broken.damp = nan;
    broken.preDelayMs = nan;
    broken.lowCutHz = inf;
    broken.motion = nan;
    broken.outputGain = nan;
    broken.decayOverrideSeconds = inf;
    broken.earlyScale = nan;
    broken.modDepthScale = inf;
    broken.sizeScale = nan;
    corners.push_back (broken);

    for (size_t k = 0; k < corners.size(); ++k)
    {
        SpaceFixture f (sr);
        const auto& p = corners[k];
        const int freezeFrom = samplesFor (0.08, sr);
        const auto out = f.run (input, [&] (int start)
        {
            SpaceParams q = p;
            // Even entries freeze from 0.08 s on, among them the last one with the broken numbers,
            // which has index 8.
            q.freeze = k % 2 == 0 && start >= freezeFrom;
            return q;
        });

        EXPECT_TRUE (finiteAndWithin (out, 16.0f)) << "rate " << sr << " corner " << k;
    }

    // Every setting moving at every block.
    SpaceFixture f (sr);
    // A fixed seed and one callback per block make the sequence of settings the same from run to
    // run, so a failure can be reproduced.
    juce::Random random (99);
    const auto out = f.run (input, [&] (int)
    {
        SpaceParams p;
        // Draws 0 to 3, so the value just past the last type turns up too.
        p.type = random.nextInt (4);
        p.size = random.nextFloat();
        p.decay = random.nextFloat();
        p.mix = random.nextFloat();
        p.damp = random.nextFloat();
        p.preDelayMs = 1000.0f * random.nextFloat();
        p.lowCutHz = random.nextBool() ? 0.0f : 20.0f + 480.0f * random.nextFloat();
        p.freeze = random.nextInt (8) == 0;
        p.motion = random.nextFloat();
        p.outputGain = random.nextFloat();
        return p;
    });

    EXPECT_TRUE (finiteAndWithin (out, 16.0f)) << "rate " << sr << " moving settings";
}

INSTANTIATE_TEST_SUITE_P (Rates, SpaceBounds, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 192000.0));

TEST (SpaceStage, LongFreezeAtFullMotionNeitherGrowsNorBlowsUp)
{
    constexpr double sr = 96000.0;
    // Largest size, longest decay and no damping, with motion at twice its depth: a small gain or
    // loss per pass has the least to hide behind.
    SpaceParams p = wetOnly (2, 1.0f, 1.0f, 0.0f);
    p.motion = 1.0f;
    p.modDepthScale = 2.0f;
    const int burst = samplesFor (0.3, sr);
    const auto input = withSilence (noise (burst), samplesFor (3.5, sr));

    SpaceFixture f (sr);
    const auto out = f.settledAt (p).run (input, [&] (int start)
    {
        SpaceParams q = p;
        q.freeze = start >= burst;
        return q;
    });

    const size_t second = (size_t) samplesFor (1.0, sr);
    // Leaves the first second of the freeze out and compares the next one with the last of the
    // render. The two-sided limit catches a tail that fades as well as one that grows.
    const double early = stereoLevelDb (out, (size_t) burst + second, (size_t) burst + 2 * second);
    const double late = stereoLevelDb (out, out.size() - second, out.size());

    EXPECT_TRUE (finiteAndWithin (out, 16.0f));
    EXPECT_NEAR (late, early, 2.0);
}

TEST (SpaceStage, UnpreparedStageAndEmptyBlocksPassThrough)
{
    SpaceStage stage;
    juce::AudioBuffer<float> block (2, controlBlock);

    for (int i = 0; i < controlBlock; ++i)
    {
        // A different value at each position, opposite in the two channels, so a cleared, shifted
        // or swapped block would show in the last sample.
        block.setSample (0, i, (float) i);
        block.setSample (1, i, (float) -i);
    }

    SpaceParams p;
    p.mix = 1.0f;
    // Called before prepare on purpose: even at full mix the block must come back as it was.
    stage.process (block, p);

    EXPECT_EQ (block.getSample (0, 31), 31.0f);
    EXPECT_EQ (block.getSample (1, 31), -31.0f);

    // Zero and NaN are no usable rates; the stage must fall back to 48000 in both cases.
    stage.prepare (0.0);
    EXPECT_EQ (stage.sampleRate, 48000.0);
    stage.prepare (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (stage.sampleRate, 48000.0);

    juce::AudioBuffer<float> empty (2, 0);
    // Has no result to compare; the point is that a block of no samples is accepted.
    stage.process (empty, p);
}

TEST (SpaceStage, ProcessResetAndSameRatePrepareAllocateNothing)
{
    constexpr double sr = 48000.0;
    SpaceStage stage;
    stage.prepare (sr);
    juce::AudioBuffer<float> block (2, controlBlock);
    const auto input = noise (controlBlock);
    juce::Random random (4);

    // Created after the stage, the buffer and the noise, so that their allocations aren't counted.
    // Whatever is added below must not allocate either, or the test will blame the stage.
    test::AllocationCounter counter;

    for (int b = 0; b < 400; ++b)
    {
        block.copyFrom (0, 0, input.left.data(), controlBlock);
        block.copyFrom (1, 0, input.right.data(), controlBlock);

        SpaceParams p;
        // Type, pre-delay and freeze change every 50, 30 and 70 blocks, so their changes mostly
        // fall apart and meet in varied combinations, some of them during a crossfade or a glide.
        p.type = (b / 50) % 3;
        p.mix = random.nextFloat();
        p.preDelayMs = (float) ((b / 30) % 4) * 60.0f;
        p.freeze = (b / 70) % 2 == 1;
        p.lowCutHz = b % 3 == 0 ? 0.0f : 200.0f;
        p.motion = random.nextFloat();
        stage.process (block, p);

        if (b == 200)
            stage.reset();

        // Prepares again at the same rate, which must reuse the memory already there.
        if (b == 300)
            stage.prepare (sr);
    }

    EXPECT_EQ (counter.allocations(), 0);
    // Frees are counted too, since releasing memory on an audio thread can stall it just as
    // allocating can.
    EXPECT_EQ (counter.deallocations(), 0);
}
