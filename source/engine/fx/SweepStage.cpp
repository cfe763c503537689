/*
 * Turns one knob into a filter sweep: negative travel closes a low-pass, positive travel raises a
 * high-pass, and one of seven voicings shapes the sound. prepare sizes the scratch buffers and
 * comb lines and must run before process, which takes at most one control block per call. process
 * turns the settings into ramp targets, copies the input aside, renders the ladder pair for the
 * whole block if needed, then runs the other sounding voicings sample by sample and sums them by
 * their fade gains. The voicings share one set of ramps, so during a switch the outgoing voicing
 * also follows the new settings.
 */
#include "SweepStage.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
constexpr double fallbackSampleRate = 48000.0;
constexpr int controlBlockSamples = 32;
constexpr float pi = juce::MathConstants<float>::pi;

struct VoicingRow
{
    // The sweep ends at minHz with the knob fully left and at maxHz fully right. extra adds
    // resonance with the square of the travel, and curve bends the resonance law. Ladder, MS-20
    // and Comb take their resonance from other formulas in process, not from maxResonance.
    float minHz, maxHz, maxResonance, extra, curve;
};

constexpr VoicingRow voicingTable[sweepVoicing::count] {
    { 20.0f, 20000.0f, 4.0f, 0.0f, 1.0f },   // Clean
    { 25.0f, 16000.0f, 12.0f, 0.45f, 1.0f }, // DJ
    { 30.0f, 14000.0f, 1.0f, 0.0f, 1.0f },   // Ladder
    { 20.0f, 18000.0f, 16.0f, 0.0f, 1.0f },  // SVF
    { 25.0f, 15000.0f, 4.0f, 0.0f, 1.0f },   // MS-20
    { 20.0f, 18000.0f, 3.2f, 0.0f, 1.6f },   // SEM
    { 20.0f, 20000.0f, 1.0f, 0.0f, 1.0f },   // Comb
};

constexpr float openLowPassHz = 20000.0f;
constexpr float openHighPassHz = 12.0f;
constexpr float butterworthQ = 0.707f;
// Knob positions closer to the centre than this count as rest, so both filter amounts are exactly
// zero there.
constexpr float deadZone = 0.02f;
constexpr float engageTravel = 10.0f;          // the second stage and the resonance come in over a tenth of the travel
constexpr float cleanClosingTravel = 0.04000002f; // "Clean" falls silent over the last 4 % of travel
constexpr float ladderCutoffDrop = 0.16f;
constexpr float ladderMaxResonance = 0.94f;
constexpr float djBandQ = 1.5f;
constexpr float driveThreshold = 0.0001f;
constexpr float combCentreHz = 800.0f;
constexpr float combSpan = 16.0f;
constexpr float combMaxFeedback = 0.85f;
constexpr float combInputScale = 0.5263158f; // 1 / 1.9: the feed-forward pair peaks at unity
constexpr double combDcCutHz = 150.0;
constexpr int combMinLine = 8;
constexpr double combMaxLine = 4194304.0; // keeps the length cast defined whatever rate arrives
// Keeps the argument of tan at or below 0.45 pi, clear of its pole at half the sample rate.
constexpr float maxCoefficientFraction = 0.45f;

// JUCE's state-variable filter needs its cutoff strictly below half the rate; the voicings reach
// 20 kHz, which lies above it at 22.05 kHz and would make the prewarped gain negative.
constexpr float maxSvfCutoffFraction = 0.49f;

// Zero, negative, infinite and NaN rates become 48000, so the divisions by the rate further down
// stay finite.
double usableRate (double rate) noexcept
{
    return (std::isfinite (rate) && rate > 0.0) ? rate : fallbackSampleRate;
}

// Must run before std::clamp, which hands a NaN straight back because its comparisons are false.
float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// Returns a Q between Butterworth and the row's maximum. The first factor fades resonance in with
// travel, so a resting knob has no peak. With the SVF row, amount 0.05 and resonance 1, base is
// 0.5 and the Q is 0.707 + 15.293 * 0.5, about 8.35. With the DJ row at full travel and resonance
// 0, extra alone gives 0.45 and a Q of about 5.79.
float resonanceLaw (const VoicingRow& row, float amount, float resonance) noexcept
{
    const float base = std::min (engageTravel * amount, 1.0f) * std::clamp (resonance + row.extra * amount * amount, 0.0f, 1.0f);
    return butterworthQ + (row.maxResonance - butterworthQ) * std::pow (base, row.curve);
}

// Dividing by sigma keeps the slope at one for small signals and limits the result to 1 / sigma.
// Small sigmas skip the tanh, as it is almost a straight line there and sigma zero would divide by
// zero.
float saturate (float v, float sigma) noexcept
{
    return sigma > 0.03f ? std::tanh (sigma * v) / sigma : v;
}

void setRampAndValue (juce::SmoothedValue<float>& s, double rate, double rampSeconds, float value) noexcept
{
    // The ramp length has to be set first: reset settles the ramp on its old target, and the next
    // line then replaces that value without a glide.
    s.reset (rate, rampSeconds);
    s.setCurrentAndTargetValue (value);
}

// The lowest comb frequency is 800 / 16 = 50 Hz, whose half period is rate / 100 samples; rate /
// 90 plus 12 leaves room for it. Doubling from 8 keeps the length a power of two, which the index
// masks rely on. At 48000 Hz the need is 545 and the length 1024.
int combLineLength (double rate) noexcept
{
    const double needed = 12.0 + std::min (std::floor (rate / 90.0), combMaxLine);
    int length = combMinLine;

    while ((double) length < needed)
        length *= 2;

    return length;
}
} // namespace

void Ms20State::clear() noexcept
{
    a = b = c = p = q = r = 0.0f;
}

// Clears the signal memory but keeps the line lengths, masks and notch coefficients, so it
// allocates nothing.
void CombState::clear() noexcept
{
    std::fill (inputLine.begin(), inputLine.end(), 0.0f);
    std::fill (outputLine.begin(), outputLine.end(), 0.0f);
    inputWrite = outputWrite = 0;
    dcState = 0.0f;
    notchS1 = notchS2 = 0.0f;
}

// The filter types are fixed here; later calls move cutoffs and Qs but leave the types alone.
SweepStage::SweepStage()
{
    using Type = juce::dsp::StateVariableTPTFilterType;

    for (auto* f : { &cleanLow1, &cleanLow2, &djLow, &svfLow, &semLow })
        f->setType (Type::lowpass);

    for (auto* f : { &cleanHigh1, &cleanHigh2, &djHigh, &svfHigh, &semHigh })
        f->setType (Type::highpass);

    djBand.setType (Type::bandpass);
    ladderLow.setMode (Ladder::Mode::LPF24);
    ladderHigh.setMode (Ladder::Mode::HPF24);
}

void SweepStage::prepare (double newSampleRate)
{
    sampleRate = usableRate (newSampleRate);
    // The scratch buffers below are sized from this, and process turns away longer blocks, so the
    // two must stay in step.
    maxBlock = controlBlockSamples;

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlock, 2 };
    const float svfLimit = maxSvfCutoffFraction * (float) sampleRate;

    for (auto* f : { &cleanLow1, &cleanLow2, &cleanHigh1, &cleanHigh2, &djLow, &djHigh, &djBand, &svfLow, &svfHigh, &semLow, &semHigh })
    {
        f->prepare (spec);

        // A filter keeps its cutoff across a new prepare. One left at 20000 Hz at a 48 kHz rate
        // would lie above half of 22050 Hz, so it is pulled down to 10804.5 Hz.
        if (f->getCutoffFrequency() >= svfLimit)
            f->setCutoffFrequency (svfLimit);
    }

    ladderLow.prepare (spec);
    ladderHigh.prepare (spec);
    ladderLow.setMode (Ladder::Mode::LPF24);
    ladderHigh.setMode (Ladder::Mode::HPF24);

    const int lineLength = combLineLength (sampleRate);

    for (auto& c : combs)
    {
        c.inputLine.assign ((size_t) lineLength, 0.0f);
        c.outputLine.assign ((size_t) lineLength, 0.0f);
        c.inputMask = c.outputMask = lineLength - 1;
        // One-pole coefficient for the 150 Hz cut in the comb's feedback path, about 0.0194 at 48
        // kHz.
        c.dcCoefficient = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * combDcCutHz / sampleRate));
        c.sampleRate = sampleRate;
    }

    for (auto& m : ms20)
        m.sampleRate = sampleRate;

    dryBlock.setSize (2, maxBlock);
    ladderBlock.setSize (2, maxBlock);

    // From here on each ramp starts at its resting value: low-pass open, high-pass at 12 Hz, no
    // drive and no engagement. The lengths of 20 to 50 ms set how fast a control change is heard.
    setRampAndValue (lowCutoff, sampleRate, 0.02, openLowPassHz);
    setRampAndValue (highCutoff, sampleRate, 0.02, openHighPassHz);
    setRampAndValue (lowQ, sampleRate, 0.05, butterworthQ);
    setRampAndValue (highQ, sampleRate, 0.05, butterworthQ);
    setRampAndValue (cleanClosingGain, sampleRate, 0.02, 1.0f);
    setRampAndValue (drive, sampleRate, 0.03, 0.0f);
    setRampAndValue (djAmount, sampleRate, 0.03, 0.0f);
    setRampAndValue (lowEngage, sampleRate, 0.02, 0.0f);
    setRampAndValue (highEngage, sampleRate, 0.02, 0.0f);
    setRampAndValue (ms20Feedback, sampleRate, 0.03, 0.586f);
    setRampAndValue (ms20Saturation, sampleRate, 0.03, 0.02f);
    setRampAndValue (combFrequency, sampleRate, 0.02, combCentreHz);
    setRampAndValue (combAmount, sampleRate, 0.02, 0.0f);
    setRampAndValue (combFeedback, sampleRate, 0.05, 0.0f);
    setRampAndValue (combNotchQ, sampleRate, 0.05, 1.2f);
    setRampAndValue (engagement, sampleRate, 0.02, 0.0f);

    for (int v = 0; v < sweepVoicing::count; ++v)
        setRampAndValue (voicingGain[(size_t) v], sampleRate, 0.02, v == sweepVoicing::clean ? 1.0f : 0.0f);

    // Must agree with the gains just set: Clean starts at full level and the others silent. If
    // another voicing is chosen for the first block, it fades in from Clean.
    wasActive.fill (false);
    wasActive[sweepVoicing::clean] = true;

    reset();
}

// Clears audio memory only. Ramps, fade gains and the record of active voicings stay, so the
// controls carry on from where they were.
void SweepStage::reset() noexcept
{
    for (auto* f : { &cleanLow1, &cleanLow2, &cleanHigh1, &cleanHigh2, &djLow, &djHigh, &djBand, &svfLow, &svfHigh, &semLow, &semHigh })
        f->reset();

    ladderLow.reset();
    ladderHigh.reset();

    for (auto& m : ms20)
        m.clear();

    for (auto& c : combs)
        c.clear();

    dryBlock.clear();
    ladderBlock.clear();
    // Makes the next ladder block start at its own makeup gain instead of gliding from the one
    // used before the reset.
    ladderMakeupStarted = false;
}

// Clears one voicing and leaves the rest alone, since another may still be sounding while it fades
// out.
void SweepStage::resetVoicing (int voicing) noexcept
{
    switch (voicing)
    {
        case sweepVoicing::clean:
            for (auto* f : { &cleanLow1, &cleanLow2, &cleanHigh1, &cleanHigh2 })
                f->reset();
            break;
        case sweepVoicing::dj:
            for (auto* f : { &djLow, &djHigh, &djBand })
                f->reset();
            break;
        case sweepVoicing::ladder:
            ladderLow.reset();
            ladderHigh.reset();
            break;
        case sweepVoicing::svf:
            svfLow.reset();
            svfHigh.reset();
            break;
        case sweepVoicing::ms20:
            for (auto& m : ms20)
                m.clear();
            break;
        case sweepVoicing::sem:
            semLow.reset();
            semHigh.reset();
            break;
        case sweepVoicing::comb:
            for (auto& c : combs)
                c.clear();
            break;
        default:
            break;
    }
}

// Compares the clamped cutoff with the one the filter holds, so a ramp moving above the limit
// triggers no recomputation either.
void SweepStage::setSvf (Svf& filter, float cutoffHz, float q) const noexcept
{
    // Setting a coefficient recomputes the prewarp, so a control at rest costs nothing.
    const float cutoff = std::clamp (cutoffHz, 1.0f, maxSvfCutoffFraction * (float) sampleRate);

    if (filter.getCutoffFrequency() != cutoff)
        filter.setCutoffFrequency (cutoff);

    if (filter.getResonance() != q)
        filter.setResonance (q);
}

// Renders both ladders in series into ladderBlock from the dry copy, so dryBlock must be filled
// first. It takes the block's target cutoffs rather than the per-sample ramps; JUCE's ladder
// glides its cutoff itself. numSamples must be above zero, as the makeup step divides by it.
void SweepStage::processLadderBlock (int numChannels, int numSamples, float lowCut, float highCut, float resonance, float driveAmount) noexcept
{
    const float ladderResonance = std::clamp (resonance * ladderMaxResonance, 0.0f, ladderMaxResonance);
    const float ladderDrive = 1.0f + 5.0f * std::clamp (driveAmount, 0.0f, 1.0f);

    for (auto* l : { &ladderLow, &ladderHigh })
    {
        l->setResonance (ladderResonance);
        l->setDrive (ladderDrive);
    }

    ladderLow.setCutoffFrequencyHz (std::clamp (lowCut, 20.0f, 20000.0f));
    // The high-pass rests at 12 Hz, so at rest this holds it at 20 Hz.
    ladderHigh.setCutoffFrequencyHz (std::clamp (highCut, 20.0f, 20000.0f));

    for (int ch = 0; ch < numChannels; ++ch)
        ladderBlock.copyFrom (ch, 0, dryBlock, ch, 0, numSamples);

    // Narrowed to the samples just copied, so a short block does not run leftovers of an earlier
    // one through the filters.
    auto block = juce::dsp::AudioBlock<float> (ladderBlock).getSubsetChannelBlock (0, (size_t) numChannels).getSubBlock (0, (size_t) numSamples);
    const juce::dsp::ProcessContextReplacing<float> context (block);
    ladderLow.process (context);
    ladderHigh.process (context);

    // The ladder's input gain shrinks as its drive grows; two ladders in series lose it twice.
    const float ladderGain = 0.6103f * std::pow (ladderDrive, -2.642f) + 0.3903f;
    // Undoes the small-signal gain of both ladders, hence the square. At full drive ladderDrive is
    // 6 and ladderGain about 0.396, so each ladder gives about 2.37 and the makeup is about 0.177.
    // Without drive it is close to 1.
    const float makeup = 1.0f / std::max ((ladderGain * ladderDrive) * (ladderGain * ladderDrive), 0.000001f);

    if (! ladderMakeupStarted)
    {
        ladderPreviousMakeup = makeup;
        ladderMakeupStarted = true;
    }

    // Starts the block at the previous makeup and stops one step short of the new one, which the
    // next block starts with, so the gain has no jump at the seam.
    const float step = (makeup - ladderPreviousMakeup) / (float) numSamples;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* y = ladderBlock.getWritePointer (ch);

        for (int n = 0; n < numSamples; ++n)
            y[n] *= ladderPreviousMakeup + (float) n * step;
    }

    ladderPreviousMakeup = makeup;
}

// Two one-pole sections ahead of a resonant loop, first as low-pass and then as high-pass. The
// feedback is solved within the sample instead of being delayed by one. gLow and gHigh are g / (1
// + g) and must lie between 0 and 1. The first half's output l2 feeds the second half, so the
// order matters.
float SweepStage::ms20Sample (Ms20State& s, float x, float gLow, float gHigh, float k, float sigma) const noexcept
{
    // Low-pass half.
    float G = gLow;
    float w = G * (x - s.a);
    const float l1 = s.a + w;
    s.a = l1 + w;
    // Closed-form solution of the loop. G * (1 - G) peaks at 0.25 and k reaches 1.94 at most, so
    // the divisor stays at or above 0.515. A larger k range would have to keep that product below
    // 1.
    float alpha = 1.0f / (1.0f - k * G * (1.0f - G));
    // fb is the feedback part alone: the solved loop input minus l1. Saturating just this part
    // limits the resonance while the direct signal passes unshaped.
    float fb = alpha * (l1 + k * (s.b * (1.0f - G) * (1.0f - G) - s.c * (1.0f - G))) - l1;
    float u = l1 + saturate (fb, sigma);
    w = G * (u - s.b);
    const float l2 = s.b + w;
    s.b = l2 + w;
    w = G * (l2 - s.c);
    s.c += 2.0f * w;

    // High-pass half.
    G = gHigh;
    w = G * (l2 - s.p);
    const float h1 = l2 - (s.p + w);
    s.p += 2.0f * w;
    alpha = 1.0f / (1.0f - k * G * (1.0f - G));
    // Same solution for the high-pass loop, where the feedback is y passed through the last
    // one-pole section.
    fb = alpha * (h1 + k * (s.r * (1.0f - G) - s.q * (1.0f - G) * G)) - h1;
    u = h1 + saturate (fb, sigma);
    w = G * (u - s.q);
    const float y = u - (s.q + w);
    s.q += 2.0f * w;
    w = G * (y - s.r);
    s.r += 2.0f * w;
    return y;
}

// Mixes the input with a copy half a period old, which cancels at the comb frequency and its odd
// multiples. At 48 kHz and 800 Hz the delay is 30 samples, giving dips at 800, 2400 and 4000 Hz.
// The notch coefficients in s must be set before the call.
float SweepStage::combSample (CombState& s, float x, float frequency, float feedback, float driveAmount) const noexcept
{
    const int length = s.inputMask + 1;
    // The lower bound holds very short delays: 12800 Hz at 48 kHz would need 1.875 samples and
    // gets 2. The upper bound keeps the second interpolation point, i + 1, inside the line.
    const float delay = std::clamp ((float) sampleRate / (2.0f * std::max (20.0f, frequency)), 2.0f, (float) (length - 2));
    const int i = (int) delay;
    const float frac = delay - (float) i;

    // The slot at inputWrite still holds the oldest sample, as the new one is written after the
    // reads. An offset of i therefore means exactly i samples ago.
    const float in0 = s.inputLine[(size_t) ((s.inputWrite - i) & s.inputMask)];
    const float in1 = s.inputLine[(size_t) ((s.inputWrite - i - 1) & s.inputMask)];
    const float delayedIn = in0 + frac * (in1 - in0);
    s.inputLine[(size_t) s.inputWrite] = x;
    s.inputWrite = (s.inputWrite + 1) & s.inputMask;

    const float out0 = s.outputLine[(size_t) ((s.outputWrite - i) & s.outputMask)];
    const float out1 = s.outputLine[(size_t) ((s.outputWrite - i - 1) & s.outputMask)];
    const float delayedOut = out0 + frac * (out1 - out0);

    // The loop's feedback is positive, so it would also reinforce 0 Hz, by up to 1 / (1 - 0.85).
    // Taking out the slow average keeps an offset from building up.
    s.dcState += s.dcCoefficient * (delayedOut - s.dcState);
    float e = delayedOut - s.dcState;

    if (driveAmount > driveThreshold)
    {
        // Unity slope for quiet signals with a ceiling of 1 / k. At full drive k is 6.02, so the
        // feedback signal stays within about 0.166.
        const float k = 6.0f * driveAmount + 0.02f;
        e = std::tanh (e * k) / k;
    }

    // The cleaned and limited feedback joins the feed-forward pair, and the sum is what the output
    // line stores, closing the loop.
    const float z = feedback * e + (x + 0.9f * delayedIn) * combInputScale;
    s.outputLine[(size_t) s.outputWrite] = z;
    s.outputWrite = (s.outputWrite + 1) & s.outputMask;

    // State-variable notch centred on the comb frequency. The feed-forward pair alone leaves a
    // tenth of the signal there, since the delayed copy is scaled by 0.9; subtracting the
    // band-pass removes the rest.
    const float m = z - s.notchS2;
    const float bp = s.notchA1 * s.notchS1 + s.notchA2 * m;
    const float lp = s.notchS2 + s.notchA2 * s.notchS1 + s.notchA3 * m;
    s.notchS1 = 2.0f * bp - s.notchS1;
    s.notchS2 = 2.0f * lp - s.notchS2;
    return z - s.notchK * bp;
}

void SweepStage::process (juce::AudioBuffer<float>& block, const SweepParams& params) noexcept
{
    const int numSamples = block.getNumSamples();
    const int numChannels = std::min (block.getNumChannels(), 2);

    // Callers must split audio into control blocks of at most 32 samples. A block that is empty or
    // too long comes back unchanged, and the ramps do not advance.
    if (numSamples <= 0 || numChannels <= 0 || numSamples > maxBlock)
        return;

    // Settings that are not finite fall back to the knob's rest; out-of-range ones are held at the ends.
    const float knob = std::clamp (finiteOr (params.knob, 0.0f), -1.0f, 1.0f);
    const float R = std::clamp (finiteOr (params.resonance, 0.0f), 0.0f, 1.0f);
    const float driveAmount = std::clamp (finiteOr (params.drive, 0.0f), 0.0f, 1.0f);
    const int v = std::clamp (params.voicing, 0, sweepVoicing::count - 1);
    const auto& row = voicingTable[v];

    float lpAmount = 0.0f, hpAmount = 0.0f;

    if (std::abs (knob) >= deadZone)
    {
        lpAmount = std::clamp (-knob, 0.0f, 1.0f);
        hpAmount = std::clamp (knob, 0.0f, 1.0f);
    }

    // At most one of the two amounts is above zero, so this is the travel in whichever direction
    // the knob points.
    const float a = std::max (lpAmount, hpAmount);
    const float engage = std::min (engageTravel * a, 1.0f);

    // Geometric sweep, so equal knob steps cover equal musical intervals. With the SVF row and the
    // knob at -0.5, the cutoff is 20000 * sqrt (20 / 20000), about 632 Hz, while the high-pass
    // stays at 12 Hz.
    float lpCut = openLowPassHz * std::pow (row.minHz / openLowPassHz, lpAmount);
    float hpCut = openHighPassHz * std::pow (row.maxHz / openHighPassHz, hpAmount);

    if (v == sweepVoicing::ladder)
    {
        // At full resonance both cutoffs drop by 16 %, so 1000 Hz becomes 840 Hz.
        lpCut *= 1.0f - ladderCutoffDrop * R;
        hpCut *= 1.0f - ladderCutoffDrop * R;
    }

    lowCutoff.setTargetValue (lpCut);
    highCutoff.setTargetValue (hpCut);
    lowQ.setTargetValue (resonanceLaw (row, lpAmount, R));
    highQ.setTargetValue (resonanceLaw (row, hpAmount, R));
    // Stays at 1 up to 96 % of travel, then falls in a straight line: 0.5 at 98 % and silence at
    // the end stop.
    cleanClosingGain.setTargetValue (v == sweepVoicing::clean ? std::clamp ((1.0f - a) / cleanClosingTravel, 0.0f, 1.0f) : 1.0f);
    drive.setTargetValue (driveAmount);
    djAmount.setTargetValue (v == sweepVoicing::dj ? engage : 0.0f);
    lowEngage.setTargetValue (std::min (engageTravel * lpAmount, 1.0f));
    highEngage.setTargetValue (std::min (engageTravel * hpAmount, 1.0f));

    // The first block takes the knob's engagement at once, so a sweep already set when playback
    // begins does not fade in from dry.
    if (engagementStarted)
        engagement.setTargetValue (engage);
    else
        engagement.setCurrentAndTargetValue (engage);

    engagementStarted = true;

    // Rises from 0.586 at rest to 1.94 with full engagement and resonance. ms20Sample depends on
    // this upper limit.
    ms20Feedback.setTargetValue (0.586f + 1.354f * std::sqrt (engage * R));
    // The resting 0.02 lies below saturate's threshold, so the loop is linear there. Full
    // resonance adds 1.2 and full drive adds 6 once engaged.
    ms20Saturation.setTargetValue (0.02f + 6.0f * driveAmount * engage + 1.2f * std::pow (engage * R, 3.0f));
    // Uses the raw knob, so the pitch also moves inside the dead zone, where combAmount is zero.
    // The range runs from 50 Hz fully left through 800 Hz to 12800 Hz fully right.
    combFrequency.setTargetValue (combCentreHz * std::pow (combSpan, knob));
    combAmount.setTargetValue (v == sweepVoicing::comb ? engage : 0.0f);
    combFeedback.setTargetValue (combMaxFeedback * R);
    combNotchQ.setTargetValue (1.2f + 6.8f * R);

    bool active[sweepVoicing::count] {};

    for (int i = 0; i < sweepVoicing::count; ++i)
    {
        auto& gain = voicingGain[(size_t) i];
        gain.setTargetValue (i == v ? 1.0f : 0.0f);
        // The outgoing voicing keeps running until its gain has reached zero, so its fade is heard
        // to the end.
        active[i] = gain.getCurrentValue() > 0.0f || gain.getTargetValue() > 0.0f;

        // A voicing fading in starts from silence, never from a tail it left long ago.
        if (active[i] && ! wasActive[(size_t) i])
            resetVoicing (i);

        wasActive[(size_t) i] = active[i];
    }

    // The output overwrites the block in place, so the voicings read this copy of the input.
    for (int ch = 0; ch < numChannels; ++ch)
        dryBlock.copyFrom (ch, 0, block, ch, 0, numSamples);

    if (active[sweepVoicing::ladder])
        processLadderBlock (numChannels, numSamples, lpCut, hpCut, R, driveAmount);

    const float coefficientLimit = maxCoefficientFraction * (float) sampleRate;
    // Coefficients are worked out again only when their control moved.
    float notchFrequency = -1.0f, notchQ = -1.0f;
    // No real frequency is negative, so the first sample of each block works these out afresh; the
    // coefficients are not kept between blocks.
    float ms20LowHz = -1.0f, ms20HighHz = -1.0f, ms20Low = 0.0f, ms20High = 0.0f;

    for (int n = 0; n < numSamples; ++n)
    {
        // The ramps advance once per sample, outside the channel loop and whether or not a voicing
        // needs them. Both channels thus share the same values, and a voicing that becomes active
        // finds its controls up to date.
        const float lowHz = lowCutoff.getNextValue();
        const float highHz = highCutoff.getNextValue();
        const float lq = lowQ.getNextValue();
        const float hq = highQ.getNextValue();
        const float closing = cleanClosingGain.getNextValue();
        const float d = drive.getNextValue();
        const float dj = djAmount.getNextValue();
        const float lowIn = lowEngage.getNextValue();
        const float highIn = highEngage.getNextValue();
        const float k = ms20Feedback.getNextValue();
        const float sigma = ms20Saturation.getNextValue();
        const float combHz = combFrequency.getNextValue();
        const float combMix = combAmount.getNextValue();
        const float combFb = combFeedback.getNextValue();
        const float combQ = combNotchQ.getNextValue();
        const float engaged = engagement.getNextValue();

        float gains[sweepVoicing::count];

        for (int i = 0; i < sweepVoicing::count; ++i)
            gains[i] = voicingGain[(size_t) i].getNextValue();

        if (active[sweepVoicing::clean])
        {
            setSvf (cleanLow1, lowHz, lq);
            setSvf (cleanLow2, lowHz, butterworthQ);
            setSvf (cleanHigh1, highHz, hq);
            setSvf (cleanHigh2, highHz, butterworthQ);
        }

        if (active[sweepVoicing::dj])
        {
            setSvf (djLow, lowHz, lq);
            setSvf (djHigh, highHz, hq);
            // The band whose edge is driven follows the cutoff in use: the low-pass one left of
            // centre, the high-pass one otherwise.
            setSvf (djBand, lpAmount > 0.0f ? lowHz : highHz, djBandQ);
        }

        if (active[sweepVoicing::svf])
        {
            setSvf (svfLow, lowHz, lq);
            setSvf (svfHigh, highHz, hq);
        }

        if (active[sweepVoicing::sem])
        {
            setSvf (semLow, lowHz, lq);
            setSvf (semHigh, highHz, hq);
        }

        if (active[sweepVoicing::ms20])
        {
            const auto gFor = [&] (float hz)
            {
                // With hz held to 0.45 of the rate, g stays positive and finite, so g / (1 + g)
                // lies between 0 and 1 as ms20Sample needs.
                const float g = std::tan (pi * std::clamp (hz, 5.0f, coefficientLimit) / (float) sampleRate);
                return g / (1.0f + g);
            };

            if (lowHz != ms20LowHz)
            {
                ms20LowHz = lowHz;
                ms20Low = gFor (lowHz);
            }

            if (highHz != ms20HighHz)
            {
                ms20HighHz = highHz;
                ms20High = gFor (highHz);
            }
        }

        if (active[sweepVoicing::comb] && (combHz != notchFrequency || combQ != notchQ))
        {
            notchFrequency = combHz;
            notchQ = combQ;
            const float g = std::tan (pi * std::clamp (combHz, 20.0f, coefficientLimit) / (float) sampleRate);
            const float kq = 1.0f / std::max (0.05f, combQ);
            const float a1 = 1.0f / (1.0f + g * (g + kq));

            for (auto& c : combs)
            {
                c.notchK = kq;
                c.notchA1 = a1;
                c.notchA2 = g * a1;
                c.notchA3 = g * c.notchA2;
            }
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = dryBlock.getSample (ch, n);
            float out = 0.0f;

            // Blends from dry to filtered over the first tenth of travel: a settled knob at 0.05
            // gives half of each. At rest this returns the input, although the filters keep
            // running and hold current state.
            const auto engagedMix = [&] (float y) { return engaged < 1.0f ? x + engaged * (y - x) : y; };

            if (active[sweepVoicing::clean])
            {
                const float l1 = cleanLow1.processSample (ch, x);
                // The second stage is processed even while lowIn is zero, so its state follows the
                // signal and it can be blended in without a jump.
                const float l = l1 + lowIn * (cleanLow2.processSample (ch, l1) - l1);
                const float h1 = cleanHigh1.processSample (ch, l);
                const float y = (h1 + highIn * (cleanHigh2.processSample (ch, h1) - h1)) * closing;
                out += gains[sweepVoicing::clean] * engagedMix (y);
            }

            if (active[sweepVoicing::dj])
            {
                const float l = djLow.processSample (ch, x);
                const float h = djHigh.processSample (ch, l);
                const float b = djBand.processSample (ch, h);
                float s = b;

                // Dividing by the tanh of the same gain maps a full-scale 1 back to 1. Quiet
                // signals are lifted: at full drive 0.1 becomes about 0.6.
                if (d > driveThreshold)
                    s = std::tanh (b * (6.0f * d + 1.0f)) / std::tanh (6.0f * d + 1.0f);

                // Adds just the difference made by the distortion. Without drive s equals b, and
                // the plain filtered signal remains.
                out += gains[sweepVoicing::dj] * engagedMix (h + dj * (s - b));
            }

            if (active[sweepVoicing::ladder])
                out += gains[sweepVoicing::ladder] * engagedMix (ladderBlock.getSample (ch, n));

            if (active[sweepVoicing::svf])
                out += gains[sweepVoicing::svf] * engagedMix (svfHigh.processSample (ch, svfLow.processSample (ch, x)));

            if (active[sweepVoicing::ms20])
                out += gains[sweepVoicing::ms20] * engagedMix (ms20Sample (ms20[ch], x, ms20Low, ms20High, k, sigma));

            if (active[sweepVoicing::sem])
                out += gains[sweepVoicing::sem] * engagedMix (semHigh.processSample (ch, semLow.processSample (ch, x)));

            if (active[sweepVoicing::comb])
            {
                const float notch = combSample (combs[ch], x, combHz, combFb, d);
                // Comb has its own dry blend in combMix, whose target is the same engagement, so
                // engagedMix is not applied as well.
                out += gains[sweepVoicing::comb] * (x + combMix * (notch - x));
            }

            block.setSample (ch, n, out);
        }
    }
}
} // namespace hoven
