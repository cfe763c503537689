// The voice's life and its control block: prepare, start and the steal fade, then updateControls, which
// the engine calls once per control block before the block's samples. It resolves the values through the
// lanes, de-clicks them and sets the sub oscillator, the noise, the filter, the tremolo, the volume and
// the pan from them, and keeps which values the lanes wrote, for the engine's lead-voice copy. The
// oscillators' part is VoiceOscillatorSetup.cpp; the samples the engine asks for next are rendered in
// VoiceRender.cpp.

#include "Voice.h"
#include "VoiceShared.h"

#include "engine/ValueCast.h"
#include "engine/WavetableBank.h"
#include "model/ParamSpecTable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace hoven
{
using namespace voiceShared;

namespace
{
    constexpr double twoPi = 6.283185307179586;

    constexpr int noKeyTransposition = 24; // "key" index of C3, the untransposed note
    constexpr int numKeys = 73;

    constexpr double attackSeconds = 0.002;
    constexpr double endFadeSeconds = 0.01;
    constexpr double killFadeSeconds = 0.008;
    constexpr double minReleaseSeconds = 0.005;
    constexpr double deClickSeconds = 0.015;
    constexpr double tremoloSmoothingSeconds = 0.0015;
    constexpr double dcBlockerHz = 10.0;

    constexpr float noiseLevelScale = 0.4330127f; // sqrt(3)/4: white noise at 100 % has an RMS of 0.25
    constexpr float settleThreshold = 1.0e-5f;

    // Quarter-note beats per "tremDiv" choice: 1/1, 1/2, 1/4, 1/8, 1/8T, 1/16, 1/16T, 1/32, 1/64.
    constexpr double tremoloBeats[] = { 4.0, 2.0, 1.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125, 0.0625 };

    bool sameBits (float a, float b) noexcept { return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b); }
} // namespace

Voice::Voice() = default;

void Voice::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    noise.prepare (sampleRate);

    tremoloSmoothing = (float) std::exp (-1.0 / (sampleRate * tremoloSmoothingSeconds));
    smoothingCoefficient = (float) std::exp (-(double) controlBlockSize / (sampleRate * deClickSeconds));

    const float dc = (float) (1.0 - twoPi * dcBlockerHz / sampleRate);
    oscA.dcCoefficient = dc;
    oscB.dcCoefficient = dc;

    filter.prepare (sampleRate);
    rmDcCoefficient = dc;

    // Whichever engine is prepared first builds the shared tables here, never on the audio path;
    // the noise source obtains its own table in its prepare.
    (void) WavetableBank::instance();
    (void) ParamSpecTable::get();

    active = false;
}

void Voice::start (int midiNote, float noteVelocity, const HovenSettings& settings) noexcept
{
    const auto& s = settings.values;

    note = midiNote + tableIndex (s[pid::key], numKeys, noKeyTransposition) - noKeyTransposition;
    velocity = std::isfinite (noteVelocity) ? std::clamp (noteVelocity, 0.0f, 1.0f) : 1.0f;

    buildLength = std::max<std::int64_t> (1, std::llround (settings.lengthSeconds() * sampleRate));
    releaseLength = std::max (std::llround (settings.releaseSeconds() * sampleRate),
                              std::llround (sampleRate * minReleaseSeconds));
    releaseCoefficient = (float) std::pow (10.0, -3.0 / (double) releaseLength);
    releaseCurveValue = std::isfinite (s[pid::releaseCurve]) ? std::clamp (s[pid::releaseCurve], -1.0f, 1.0f) : 0.0f;
    bpm = settings.effectiveBpm();

    attackLength = std::max (1, (int) std::lround (sampleRate * attackSeconds));
    endFadeLength = std::max (1, (int) std::lround (sampleRate * endFadeSeconds));

    releaseGain = 1.0f;
    endFadeLeft = -1;
    firstUpdate = true;
    killing = false;
    killGain = 1.0f;
    position = 0;
    active = true;

    oscA.reset (truncToInt (s[pid::oscAWave], 2));
    oscB.reset (truncToInt (s[pid::oscBWave], 2));

    subPhase = 0.0f;
    subIncrement = 0.0f;
    subGlide = 1.0f;
    subGain = {};

    noise.start (s[pid::noiseColour]);

    filter.start (truncToInt (s[pid::filterType], 1));

    rmDcIn = rmDcOut = 0.0f;
    tremoloPhase = 0.0f;
    tremoloIncrement = 0.0f;
    tremoloGain = 1.0f;
    tremoloOffset = 0.0f;
}

void Voice::beginStealFade() noexcept
{
    if (! active || killing)
        return;

    killing = true;
    killStep = killGain / (float) std::max (1L, std::lround (sampleRate * killFadeSeconds));
}

void Voice::updateControls (const HovenSettings& settings) noexcept
{
    // The lanes are read at the end of the coming block, and hold their end value through the release.
    LaneTime time;
    const auto blockEnd = position + controlBlockSize;
    time.position = (float) std::min ((double) blockEnd / (double) buildLength, 1.0);
    time.elapsedSeconds = (double) blockEnd / sampleRate;
    time.lengthSeconds = (double) buildLength / sampleRate;
    time.bpm = bpm;

    const bool jump = firstUpdate;
    firstUpdate = false;

    // Knobs at rest and nothing gliding: the smoothing leaves the values as they are. Bitwise equality is
    // stricter than the smoothing's own comparison, so any doubt takes its full pass.
    const bool knobsAtRest = ! jump && ! anyGliding && std::memcmp (smoothed, settings.values.data(), sizeof (smoothed)) == 0;

    // Knobs at rest now and in the last block: every value no lane writes holds its knob already, so only
    // the lanes are read again, and not even they where they cannot have moved: the same lanes, none of
    // them moving with the time, read at the same position (as through the release, where they hold).
    const auto* lanes = settings.lanes.get();
    const auto serial = lanes != nullptr ? lanes->serial : 0;
    restedBefore = valuesHoldKnobs;
    std::copy (std::begin (laneWritten), std::end (laneWritten), std::begin (laneWrittenBefore));

    if (! (knobsAtRest && valuesHoldKnobs))
    {
        settings.resolveValues (time, values, laneWritten);
    }
    else if (serial != lanesSerial || (lanes != nullptr && (lanes->hasMotion || time.position != lanesPosition)))
    {
        if (! settings.resolveLaneValues (time, values, laneWritten))
            settings.resolveValues (time, values, laneWritten);
    }

    valuesHoldKnobs = knobsAtRest;
    restedNow = knobsAtRest;
    lanesSerial = serial;
    lanesPosition = time.position;

    // De-click, and every non-finite resolved value becomes its default, in the same pass.
    smoothValues (settings, jump, knobsAtRest);

    const double pitch = values[pid::pitch];
    const float b = values[pid::blend] * 0.01f;
    updateOscillators (pitch, std::min (1.0f, 2.0f * (1.0f - b)), std::min (1.0f, 2.0f * b), jump);
    updateSub (pitch, jump);
    updateNoise (pitch, jump);
    updateVoiceFilter (pitch, jump);
    updateTremolo (settings, jump);

    const float volume = clamp01 (values[pid::volume] * 0.01f);
    volumeGain.setTarget (volume * volume * velocity, jump);

    updatePan (jump);
}

void Voice::smoothValues (const HovenSettings& settings, bool jump, bool knobsAtRest) noexcept
{
    const auto& spec = ParamSpecTable::get();

    if (knobsAtRest)
    {
        // The knobs equal the smoothed values, which are finite, so only what a lane wrote can be unusable.
        for (int word = 0; word < LaneSnapshot::touchedWords; ++word)
        {
            for (auto bits = laneWritten[word]; bits != 0; bits &= bits - 1)
            {
                const auto i = word * 64 + std::countr_zero (bits);

                if (! std::isfinite (values[i]))
                    values[i] = spec.defaults[(size_t) i];
            }
        }

        return;
    }

    anyGliding = false;

    for (int i = 0; i < numParams; ++i)
    {
        const auto index = (size_t) i;
        float t = settings.values[index];

        if (! std::isfinite (t))
            t = spec.defaults[index];

        if (jump || spec.isDiscrete[index])
        {
            smoothed[i] = t;
            smoothedNormalised[i] = -1.0f;
        }
        else if (smoothed[i] != t)
        {
            const auto& range = spec.ranges[index];
            const float tn = range.convertTo0to1 (std::clamp (t, range.start, range.end));
            float c = smoothedNormalised[i];

            if (! (c >= 0.0f))
            {
                const float from = std::isfinite (smoothed[i]) ? smoothed[i] : t;
                c = range.convertTo0to1 (std::clamp (from, range.start, range.end));
            }

            const float n = (c - tn) * smoothingCoefficient + tn;

            if (std::abs (n - tn) < settleThreshold)
            {
                smoothed[i] = t;
                smoothedNormalised[i] = -1.0f;
            }
            else
            {
                smoothedNormalised[i] = n;
                smoothed[i] = spec.denormalise (i, n);
                anyGliding = true;
            }
        }

        // A value a lane or route moved keeps the lane's value unsmoothed.
        if (values[i] == t)
            values[i] = smoothed[i];
        else if (! std::isfinite (values[i]))
            values[i] = spec.defaults[index];
    }
}

void Voice::updateSub (double pitch, bool jump) noexcept
{
    // "subOct" choices "-1", "-2"; "subWave" choices Sine, Triangle, Square in the direct-wave codes.
    constexpr int subWaveCodes[] = { 0, 1, 3 };
    const int octaves = tableIndex (values[pid::subOct], 2) + 1;
    const double f = noteHz (subNote, note + pitch - 12.0 * octaves);
    subWave = subWaveCodes[tableIndex (values[pid::subWave], 3)];

    const float increment = (float) std::clamp (f / sampleRate, 1.0e-7, 0.48);

    if (jump || subIncrement <= 0.0f)
    {
        subGlide = 1.0f;
        subIncrement = increment;
    }
    else
    {
        const float ratio = increment / subIncrement;
        subGlide = ratio == 1.0f ? 1.0f : std::pow (ratio, 1.0f / (float) controlBlockSize);
    }

    subGain.setTarget (isOn (values[pid::subOn]) ? nyquistTaper (f, sampleRate) * values[pid::subLevel] * 0.01f : 0.0f, jump);
}

void Voice::updateNoise (double pitch, bool jump) noexcept
{
    noiseGain.setTarget (isOn (values[pid::noiseOn]) ? values[pid::noiseLevel] * 0.01f * noiseLevelScale : 0.0f, jump);

    // The noise's character as last block, every ramp of it at rest and its filter asleep: the steps below
    // would set what is set, bar the pitched players' rate, which follows the pitch.
    const float knobs[] = { values[pid::noiseColour], values[pid::noiseWidth], values[pid::noiseMode], values[pid::noiseTrack],
                            values[pid::noiseFilter], values[pid::noiseCutoff], values[pid::noiseReso], values[pid::noisePostFilter] };
    static_assert (sizeof (knobs) == sizeof (noiseKnobs));

    const bool atRest = ! jump && ! noise.filter.active && noise.colourAtRest() && pitchedMix.stepsLeft == 0
                        && noiseWideGain.stepsLeft == 0 && noiseNarrowGain.stepsLeft == 0 && postFilterShare.stepsLeft == 0
                        && std::memcmp (knobs, noiseKnobs, sizeof (knobs)) == 0;

    if (! atRest)
    {
        std::memcpy (noiseKnobs, knobs, sizeof (knobs));
        noise.updateColour (values[pid::noiseColour], jump);
        pitchedMix.setTarget (truncToInt (values[pid::noiseMode]) == 1 ? 1.0f : 0.0f, jump);

        const auto width = noiseWidthGains (values[pid::noiseWidth]);
        noiseWideGain.setTarget (width.wide, jump);
        noiseNarrowGain.setTarget (width.narrow, jump);

        noise.filter.update (values[pid::noiseFilter], values[pid::noiseReso], values[pid::noiseCutoff], jump);
        postFilterShare.setTarget (isOn (values[pid::noisePostFilter]) ? 1.0f : 0.0f, jump);
    }

    // The pitched players stand still while their mix is at rest at zero; the next block that plays
    // them sets them from where they stand, so until then their rate is not needed.
    if (jump || pitchedMix.value != 0.0f || pitchedMix.stepsLeft > 0)
        noise.updatePitchedRate (note, pitch, values[pid::noiseTrack], jump);
}

void Voice::updateVoiceFilter (double pitch, bool jump) noexcept
{
    VoiceFilterSettings fs;
    fs.on = isOn (values[pid::filterOn]);
    fs.type = truncToInt (values[pid::filterType], 1);
    fs.cutoffHz = (float) (values[pid::cutoff] * filterTracking ((note - 60.0 + pitch) * (values[pid::filterTrack] * 0.01) / 12.0));
    fs.resonance = values[pid::reso];
    fs.driveDb = values[pid::filterDrive];
    fs.morph = values[pid::filterMorph];
    fs.polarity = truncToInt (values[pid::combPolarity]);

    // The comb's tuning is read only while a comb sounds or fades.
    if (fs.type == VoiceFilter::comb || filter.type == VoiceFilter::comb || filter.previousType == VoiceFilter::comb)
        fs.combHz = noteHz (combNote, note + pitch + values[pid::combTune]);

    filter.update (fs, jump);
}

ParamMask Voice::lanesWrittenSinceLastBlock() const noexcept
{
    ParamMask written {};

    for (int word = 0; word < LaneSnapshot::touchedWords; ++word)
        written[(size_t) word] = laneWritten[word] | laneWrittenBefore[word];

    return written;
}

bool Voice::heldSinceLastBlock (const ParamMask& mask) const noexcept
{
    if (! knobsHeldSinceLastBlock())
        return false;

    juce::uint64 written = 0;

    for (int word = 0; word < LaneSnapshot::touchedWords; ++word)
        written |= (laneWritten[word] | laneWrittenBefore[word]) & mask[(size_t) word];

    return written == 0;
}

void Voice::updateTremolo (const HovenSettings& settings, bool jump) noexcept
{
    // The live tempo, not the one fixed at the start; a broken tempo falls back like every other timing.
    const double tempo = settings.effectiveBpm();

    static constexpr auto tremoloParams = paramMask ({ pid::tremDepth, pid::tremSync, pid::tremDiv, pid::tremRate, pid::tremShape,
                                                       pid::tremHit, pid::tremHitDecay, pid::tremPhase });

    // The knobs and the tempo as they were, the ramps at their targets: every step below would set what is
    // set. Knobs that stood still since the last block under no lane are as they were without a look.
    const bool atRest = ! jump && tempo == tremoloTempo && tremoloDepth.stepsLeft == 0 && tremoloHit.stepsLeft == 0;

    if (atRest && heldSinceLastBlock (tremoloParams))
        return;

    const float knobs[] = { values[pid::tremDepth], values[pid::tremSync], values[pid::tremDiv], values[pid::tremRate],
                            values[pid::tremShape], values[pid::tremHit], values[pid::tremHitDecay], values[pid::tremPhase] };
    static_assert (sizeof (knobs) == sizeof (tremoloKnobs));

    if (atRest && std::memcmp (knobs, tremoloKnobs, sizeof (knobs)) == 0)
        return;

    std::memcpy (tremoloKnobs, knobs, sizeof (knobs));
    tremoloTempo = tempo;
    double rate = values[pid::tremRate];

    if (isOn (values[pid::tremSync]))
    {
        const double beats = tremoloBeats[tableIndex (values[pid::tremDiv], (int) std::size (tremoloBeats))];
        rate = tempo / 60.0 / beats;
    }

    tremoloIncrement = (float) std::clamp (rate / sampleRate, 0.0, 0.25);
    tremoloShape = truncToInt (values[pid::tremShape]);
    tremoloDepth.setTarget (clamp01 (values[pid::tremDepth] * 0.01f), jump);
    tremoloHit.setTarget (clamp01 (values[pid::tremHit] * 0.01f), jump);
    // From 33.3 per cycle (a short hit) down to 1.
    const float hitDecay = clamp01 (values[pid::tremHitDecay] * 0.01f);
    if (hitDecay != tremoloHitDecayInput)
    {
        tremoloHitDecayInput = hitDecay;
        tremoloHitDecay = 1.0f / (std::pow (33.333336f, hitDecay) * 0.03f);
    }
    tremoloOffset = clamp01 (values[pid::tremPhase] * 0.01f);
}

void Voice::updatePan (bool jump) noexcept
{
    const float p = std::clamp (values[pid::pan] * 0.01f, -1.0f, 1.0f);

    // A pan that stands still, its ramps at rest, is set already.
    if (jump || ! sameBits (values[pid::pan], panKnob) || panLL.stepsLeft != 0 || panRL.stepsLeft != 0
        || panLR.stepsLeft != 0 || panRR.stepsLeft != 0)
    {
        panKnob = values[pid::pan];
        setPanTargets (p, jump);
    }

    panActive = p != 0.0f || panLL.stepsLeft > 0 || panRL.stepsLeft > 0 || panLR.stepsLeft > 0 || panRR.stepsLeft > 0
                || panLL.value != 1.0f || panRL.value != 0.0f || panLR.value != 0.0f || panRR.value != 1.0f;
}

void Voice::setPanTargets (float p, bool jump) noexcept
{
    float ll = 1.0f, rl = 0.0f, lr = 0.0f, rr = 1.0f;

    if (p >= 1.0f)
    {
        ll = 0.0f;
        lr = 1.0f;
    }
    else if (p <= -1.0f)
    {
        rl = 1.0f;
        rr = 0.0f;
    }
    else if (p > 0.0f)
    {
        // The left channel folds into the right, keeping its power.
        ll = std::cos (p * pi * 0.5f);
        lr = std::sin (p * pi * 0.5f);
    }
    else if (p < 0.0f)
    {
        rl = std::cos ((p + 1.0f) * pi * 0.5f);
        rr = std::sin ((p + 1.0f) * pi * 0.5f);
    }

    panLL.setTarget (ll, jump);
    panRL.setTarget (rl, jump);
    panLR.setTarget (lr, jump);
    panRR.setTarget (rr, jump);
}
} // namespace hoven
