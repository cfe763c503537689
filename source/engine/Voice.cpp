#include "Voice.h"

#include "engine/ValueCast.h"
#include "engine/WavetableBank.h"
#include "model/ParamSpecTable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace hoven
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr float pi = 3.14159265f;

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

    constexpr int oscAGroup = pid::oscAOn;
    constexpr int oscBGroup = pid::oscBOn;

    // Quarter-note beats per "tremDiv" choice: 1/1, 1/2, 1/4, 1/8, 1/8T, 1/16, 1/16T, 1/32, 1/64.
    constexpr double tremoloBeats[] = { 4.0, 2.0, 1.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125, 0.0625 };

    double noteHz (PowerOfTwoMemo& memo, double note) noexcept { return 440.0 * memo ((note - 69.0) / 12.0); }

    bool isOn (float v) noexcept { return v > 0.5f; }

    /** Silent with settled levels, not needed as a modulator and with an empty DC blocker: its process
        would add exactly 0 and move no state, so it is skipped. */
    bool isSilent (const Oscillator& osc) noexcept
    {
        return osc.stackLevel.value == 0.0f && osc.stackLevel.stepsLeft == 0 && osc.shepardLevel.value == 0.0f
               && osc.shepardLevel.stepsLeft == 0 && ! osc.modulator && osc.dcInLeft == 0.0f && osc.dcOutLeft == 0.0f
               && osc.dcInRight == 0.0f && osc.dcOutRight == 0.0f;
    }

    float clamp01 (float v) noexcept { return std::clamp (v, 0.0f, 1.0f); }

    bool sameBits (float a, float b) noexcept { return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b); }

    constexpr int shepardWave = 5;

    // Whether an oscillator layer at this level sounds, or is needed as the modulator anyway.
    bool layerSounds (const BlockRamp& level, bool modulator, bool modulatorLayer) noexcept
    {
        return level.value != 0.0f || level.stepsLeft > 0 || (modulator && modulatorLayer);
    }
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

void Voice::updateOscillators (double pitch, float levelA, float levelB, bool jump) noexcept
{
    // The oscillators' knobs as last block, the modulation at rest: only the pitch can have moved, and
    // every sound the oscillators make follows it from what the last block worked out.
    const float knobs[] = { values[pid::blend], values[pid::fmAmount], values[pid::rmAmount], values[pid::fmLock],
                            values[pid::oscAPitch], values[pid::oscBPitch] };
    static_assert (sizeof (knobs) == sizeof (oscillatorKnobs.shared));

    if (! jump && fmDepth.stepsLeft == 0 && rmMix.stepsLeft == 0
        && std::memcmp (values + oscAGroup, oscillatorKnobs.groups, sizeof (oscillatorKnobs.groups)) == 0
        && std::memcmp (knobs, oscillatorKnobs.shared, sizeof (knobs)) == 0)
    {
        const auto& k = oscillatorKnobs;
        followKnobs (oscA, oscASettings, oscAGroup, k.offsetA, k.extraA + pitch, levelA, false);
        followKnobs (oscB, oscBSettings, oscBGroup, k.offsetB, k.extraB + pitch, levelB, k.modulates);
        return;
    }

    std::memcpy (oscillatorKnobs.groups, values + oscAGroup, sizeof (oscillatorKnobs.groups));
    std::memcpy (oscillatorKnobs.shared, knobs, sizeof (knobs));

    const float g = clamp01 (values[pid::fmAmount] * 0.01f);
    const float r = clamp01 (values[pid::rmAmount] * 0.01f);
    fmDepth.setTarget (8.0f * g * g / 6.2831855f, jump);
    rmMix.setTarget (r, jump);

    const double offA = truncToInt (values[pid::oscAOct]) * 12 + truncToInt (values[pid::oscASemi]) + values[pid::oscAFine] * 0.01;
    const double offB = truncToInt (values[pid::oscBOct]) * 12 + truncToInt (values[pid::oscBSemi]) + values[pid::oscBFine] * 0.01;
    const double pA = values[pid::oscAPitch];
    const double pB = values[pid::oscBPitch];
    const double ratio = bToARatio ((offB + pB - offA - pA) / 12.0);

    double lockedRatio = ratio;

    if (isOn (values[pid::fmLock]))
    {
        // The nearest whole ratio n or 1/n in octaves; ties keep the earlier, simpler candidate.
        double best = 1.0e9;
        lockedRatio = 1.0;

        for (int n = 1; n <= 16; ++n)
        {
            for (const double candidate : { (double) n, 1.0 / n })
            {
                const double distance = std::abs (std::log2 (ratio / candidate));

                if (distance < best)
                {
                    best = distance;
                    lockedRatio = candidate;
                }
            }
        }
    }

    if (lockedRatio != lockedRatioSeen)
    {
        lockedRatioSeen = lockedRatio;
        lockedSemitones = 12.0 * std::log2 (lockedRatio);
    }

    auto& k = oscillatorKnobs;
    k.offsetA = offA;
    k.extraA = pA;
    k.offsetB = lockedSemitones + offA + pA - pB;
    k.extraB = pB;
    k.modulates = g > 0.0f || r > 0.0f;

    setupOscillator (oscA, oscASettings, oscAGroup, offA, pA + pitch, levelA, (float) lockedRatio * 8.0f * g * g + 1.0f,
                     g > 0.0f, false, jump);
    setupOscillator (oscB, oscBSettings, oscBGroup, k.offsetB, pB + pitch, levelB, 1.0f, false, k.modulates, jump);
}

void Voice::setupOscillator (Oscillator& osc, OscillatorSettings& settings, int groupBase, double offset, double extra,
                             float levelFactor, float fmBandwidth, bool fmActive, bool modulator, bool jump) noexcept
{
    const auto p = [this, groupBase] (int k) { return values[groupBase + k]; };

    const int wave = truncToInt (p (1), 2);
    const float level = isOn (p (0)) ? p (8) * 0.01f * levelFactor : 0.0f;
    osc.modulator = modulator;
    osc.stackLevel.setTarget (wave == shepardWave ? 0.0f : level, jump);
    osc.shepardLevel.setTarget (wave == shepardWave ? level : 0.0f, jump);

    // A silent layer costs nothing, its pitch included, except oscillator B while it modulates.
    const bool stackSounds = layerSounds (osc.stackLevel, modulator, wave != shepardWave);
    const bool shepardSounds = layerSounds (osc.shepardLevel, modulator, wave == shepardWave);

    settings.wave = wave;
    settings.voices = truncToInt (p (5), 1);
    settings.stack = truncToInt (p (9));
    settings.warpMode = truncToInt (p (13));
    settings.detune = p (6);
    settings.spread = p (7);
    settings.detuneCurve = p (10);
    settings.unisonBlend = p (11);
    settings.phase = p (12);
    settings.warp = p (14) * 0.01f;
    settings.warpShape = p (15) * 0.01f;
    settings.fmBandwidth = fmBandwidth;
    settings.fmActive = fmActive;

    if (stackSounds || shepardSounds)
        setupPitch (osc, settings, offset, extra, stackSounds, shepardSounds, jump, false);
}

forcedinline void Voice::followKnobs (Oscillator& osc, OscillatorSettings& settings, int groupBase, double offset, double extra,
                         float levelFactor, bool modulator) noexcept
{
    // The levels' targets are what they were; a level still on its way is set again as the full set-up does.
    const int wave = settings.wave;

    if (osc.stackLevel.stepsLeft != 0 || osc.shepardLevel.stepsLeft != 0)
    {
        const float level = isOn (values[groupBase]) ? values[groupBase + 8] * 0.01f * levelFactor : 0.0f;
        osc.stackLevel.setTarget (wave == shepardWave ? 0.0f : level, false);
        osc.shepardLevel.setTarget (wave == shepardWave ? level : 0.0f, false);
    }

    const bool stackSounds = layerSounds (osc.stackLevel, modulator, wave != shepardWave);
    const bool shepardSounds = layerSounds (osc.shepardLevel, modulator, wave == shepardWave);

    if (stackSounds || shepardSounds)
        setupPitch (osc, settings, offset, extra, stackSounds, shepardSounds, false, true);
}

forcedinline void Voice::setupPitch (Oscillator& osc, OscillatorSettings& settings, double offset, double extra, bool stackSounds,
                        bool shepardSounds, bool jump, bool knobsAsBefore) noexcept
{
    const bool isA = &osc == &oscA;
    const double baseHz = noteHz (isA ? oscANote : oscBNote, note + offset);

    if (stackSounds)
    {
        auto& extraPower = isA ? oscAExtra : oscBExtra;
        const double octavesBefore = extraPower.exponent;
        const double frequency = baseHz * extraPower (extra / 12.0);

        if (knobsAsBefore)
        {
            // With the knobs as before only the extra pitch moves the stack.
            osc.glideStack (frequency, extraPower.exponent - octavesBefore, sampleRate);
        }
        else
        {
            // The Shepard wave leaves the stack on the wave it had, for the crossfade away from it.
            const int wave = settings.wave;
            settings.wave = wave == shepardWave ? osc.stackWave : wave;
            settings.frequency = frequency;
            osc.setupStack (settings, sampleRate, jump);
            settings.wave = wave;
        }
    }

    if (shepardSounds)
        setupShepard (osc.shepard, baseHz, extra / 12.0, values[(isA ? oscAGroup : oscBGroup) + 7], 1.0f, sampleRate, jump);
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

forcedinline float Voice::nextTremoloGain() noexcept
{
    const float depth = tremoloDepth.next();
    const float hit = tremoloHit.next();

    float x = tremoloPhase;
    tremoloPhase += tremoloIncrement;
    if (tremoloPhase >= 1.0f)
        tremoloPhase -= 1.0f;

    if (depth == 0.0f && tremoloGain == 1.0f)
        return 1.0f;

    if (tremoloOffset != 0.0f)
    {
        x += tremoloOffset;
        if (x >= 1.0f)
            x -= 1.0f;
    }

    float s;
    switch (tremoloShape)
    {
        case 1: s = std::abs (1.0f - 2.0f * x); break;
        case 2: s = x < 0.5f ? 1.0f : 0.0f; break;
        case 3: s = x; break;
        case 4: s = 1.0f - x; break;
        default: s = 0.5f + 0.5f * std::cos (2.0f * pi * x); break;
    }

    // An exponential hit that restarts with every cycle.
    if (hit != 0.0f)
        s += (std::exp (-x * tremoloHitDecay) - s) * hit;

    const float g = 1.0f - (1.0f - s) * depth;
    tremoloGain = (tremoloGain - g) * tremoloSmoothing + g;

    if (std::abs (tremoloGain - 1.0f) < 1.0e-7f && depth == 0.0f)
        tremoloGain = 1.0f;

    return tremoloGain;
}

void Voice::render (float* left, float* right, int numSamples) noexcept
{
    for (int done = 0; done < numSamples && active; done += controlBlockSize)
        renderRun (left + done, right + done, std::min (controlBlockSize, numSamples - done));
}

QELTA_VECTOR_CLONES int Voice::nextGains (float* gains, int numSamples) noexcept
{
    // Inside the build, past the attack, with the tremolo idle, every gain is the volume (1 * volume * 1)
    // and only the tremolo's phase moves on.
    if (active && ! killing && position >= attackLength && position + numSamples <= buildLength
        && tremoloDepth.stepsLeft == 0 && tremoloDepth.value == 0.0f && tremoloHit.stepsLeft == 0 && tremoloGain == 1.0f)
    {
        nextRampValues (volumeGain, gains, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            tremoloPhase += tremoloIncrement;
            if (tremoloPhase >= 1.0f)
                tremoloPhase -= 1.0f;
        }

        position += numSamples;
        return numSamples;
    }

    // The straight release under the same conditions: each gain is the volume times the release gain,
    // which falls by its factor every sample.
    if (active && ! killing && position >= attackLength && position >= buildLength
        && position - buildLength + numSamples <= releaseLength && releaseCurveValue == 0.0f
        && tremoloDepth.stepsLeft == 0 && tremoloDepth.value == 0.0f && tremoloHit.stepsLeft == 0 && tremoloGain == 1.0f)
    {
        float release = releaseGain;
        nextRampValues (volumeGain, gains, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            release *= releaseCoefficient;
            gains[i] *= release;
        }

        releaseGain = release;

        for (int i = 0; i < numSamples; ++i)
        {
            tremoloPhase += tremoloIncrement;
            if (tremoloPhase >= 1.0f)
                tremoloPhase -= 1.0f;
        }

        position += numSamples;
        return numSamples;
    }

    int j = 0;

    for (; j < numSamples && active; ++j)
    {
        const float volume = volumeGain.next();

        float e = position < attackLength ? (float) (position + 1) / (float) attackLength : 1.0f;

        if (position >= buildLength)
        {
            const auto d = position - buildLength;

            if (d < releaseLength)
            {
                releaseGain = releaseCurveValue == 0.0f
                                  ? releaseGain * releaseCoefficient
                                  : releaseCurveGain ((float) ((double) (d + 1) / (double) releaseLength), releaseCurveValue);
            }
            else
            {
                if (endFadeLeft < 0)
                {
                    endFadeLeft = endFadeLength;
                    endFadeStep = releaseGain / (float) endFadeLength;
                }

                if (--endFadeLeft <= 0)
                {
                    releaseGain = 0.0f;
                    active = false;
                }
                else
                {
                    releaseGain -= endFadeStep;
                }
            }

            e *= releaseGain;
        }

        if (killing)
        {
            killGain -= killStep;

            if (killGain <= 0.0f)
            {
                killGain = 0.0f;
                active = false;
            }

            e *= killGain;
        }

        ++position;

        gains[j] = nextTremoloGain() * volume * e;
    }

    return j;
}

QELTA_VECTOR_CLONES void Voice::renderSub (float* L, float* R, int n) noexcept
{
    float gains[controlBlockSize];
    nextRampValues (subGain, gains, n);

#if defined (__SSE2__) || defined (_M_X64)
    // The sine, the default, four samples at a time once the phases are known.
    if (subWave == 0)
    {
        float phases[controlBlockSize + 3] {};

        for (int j = 0; j < n; ++j)
        {
            phases[j] = subPhase;
            subPhase += subIncrement;
            if (subPhase >= 1.0f)
                subPhase -= 1.0f;
            subIncrement *= subGlide;
        }

        int j = 0;

        for (; j + 4 <= n; j += 4)
        {
            const __m128 s = _mm_mul_ps (unitSine (_mm_loadu_ps (phases + j)), _mm_set1_ps (0.35355338f));
            const __m128 sub = _mm_loadu_ps (gains + j);
            const __m128 value = _mm_and_ps (_mm_cmpneq_ps (sub, _mm_setzero_ps()), _mm_mul_ps (s, sub));
            _mm_storeu_ps (L + j, _mm_add_ps (_mm_loadu_ps (L + j), value));
            _mm_storeu_ps (R + j, _mm_add_ps (_mm_loadu_ps (R + j), value));
        }

        if (j < n)
        {
            alignas (16) float s[4];
            _mm_store_ps (s, _mm_mul_ps (unitSine (_mm_loadu_ps (phases + j)), _mm_set1_ps (0.35355338f)));

            for (int q = 0; j + q < n; ++q)
            {
                const float sub = gains[j + q];
                const float value = sub != 0.0f ? s[q] * sub : 0.0f;
                L[j + q] += value;
                R[j + q] += value;
            }
        }

        return;
    }
#endif

    for (int j = 0; j < n; ++j)
    {
        const float sub = gains[j];
        const float s = sub != 0.0f ? subOscSample (subWave, subPhase, subIncrement) * sub : 0.0f;
        subPhase += subIncrement;
        if (subPhase >= 1.0f)
            subPhase -= 1.0f;
        subIncrement *= subGlide;
        L[j] += s;
        R[j] += s;
    }
}

QELTA_VECTOR_CLONES void Voice::mixOscillatorA (float* L, float* R, const float* mono, const float* modulation, int n) noexcept
{
    // Without ring modulation A only adds in; B's DC blocker still follows its mono signal.
    if (rmMix.stepsLeft == 0 && rmMix.value == 0.0f)
    {
        if (! isSilent (oscA))
            oscA.process (L, R, modulation, nullptr, n);

        float in = rmDcIn, out = rmDcOut;

        for (int j = 0; j < n; ++j)
        {
            const float h = mono[j] - in + rmDcCoefficient * out;
            in = mono[j];
            out = h;
        }

        rmDcIn = in;
        rmDcOut = out;
        return;
    }

    float aL[controlBlockSize] {}, aR[controlBlockSize] {};

    if (! isSilent (oscA))
        oscA.process (aL, aR, modulation, nullptr, n);

    float rings[controlBlockSize];
    nextRampValues (rmMix, rings, n);

    for (int j = 0; j < n; ++j)
    {
        // Ring modulation by B without its DC, so a silent B leaves A untouched.
        const float m = mono[j];
        const float ring = rings[j];
        const float h = m - rmDcIn + rmDcCoefficient * rmDcOut;
        rmDcIn = m;
        rmDcOut = h;

        float a0 = aL[j], a1 = aR[j];

        if (ring != 0.0f)
        {
            const float ringGain = h * ring + 1.0f - ring;
            a0 *= ringGain;
            a1 *= ringGain;
        }

        L[j] += a0;
        R[j] += a1;
    }
}

QELTA_VECTOR_CLONES void Voice::renderRun (float* left, float* right, int numSamples) noexcept
{
    // The envelope first: it depends on no signal and says how many samples this voice still sounds,
    // so every stage below runs exactly that many samples, stage by stage over the run.
    float gains[controlBlockSize];
    const int n = nextGains (gains, numSamples);

    if (n == 0)
        return;

    float L[controlBlockSize] {}, R[controlBlockSize] {};
    float mono[controlBlockSize] {}, modulation[controlBlockSize] {};

    const bool bSilent = isSilent (oscB);

    if (! bSilent)
        oscB.process (L, R, modulation, mono, n); // modulation is all zero here: B takes no FM

    float depth[controlBlockSize];
    nextRampValues (fmDepth, depth, n);

    for (int j = 0; j < n; ++j)
        modulation[j] = mono[j] * depth[j];

    // With B silent and its ring DC blocker empty, B's mono is zero, the blocker stays empty and a ring
    // amount of zero leaves A as it is: A adds straight into the mix.
    if (bSilent && rmDcIn == 0.0f && rmDcOut == 0.0f && rmMix.stepsLeft == 0 && rmMix.value == 0.0f)
    {
        if (! isSilent (oscA))
            oscA.process (L, R, modulation, nullptr, n);
    }
    else
    {
        mixOscillatorA (L, R, mono, modulation, n);
    }

    renderSub (L, R, n);

    // Noise, on the samples where its level is not zero (the generators stand still elsewhere).
    float kL[controlBlockSize] {}, kR[controlBlockSize] {};
    float share[controlBlockSize];
    bool anyShare = false;

    float ng[controlBlockSize];
    nextRampValues (noiseGain, ng, n);
    int silentNoiseSamples = 0;

    for (int j = 0; j < n; ++j)
        silentNoiseSamples += ng[j] == 0.0f ? 1 : 0;

    if (silentNoiseSamples == 0 && postFilterShare.stepsLeft == 0 && postFilterShare.value == 0.0f)
    {
        // Noise on every sample, all of it before the filter.
        float wide[controlBlockSize], narrow[controlBlockSize], pitched[controlBlockSize];
        float nL[controlBlockSize], nR[controlBlockSize];

        nextRampValues (noiseWideGain, wide, n);
        nextRampValues (noiseNarrowGain, narrow, n);
        nextRampValues (pitchedMix, pitched, n);
        noise.render (pitched, nL, nR, n);

        for (int j = 0; j < n; ++j)
        {
            const float cL = nL[j], cR = nR[j];
            nL[j] = cL * ng[j];
            nR[j] = (cL * narrow[j] + cR * wide[j]) * ng[j];
        }

        if (noise.filter.active)
            for (int j = 0; j < n; ++j)
                noise.filter.process (nL[j], nR[j]);

        for (int j = 0; j < n; ++j)
        {
            L[j] += nL[j];
            R[j] += nR[j];
        }
    }
    else
    {
        // Noise, on the samples where its level is not zero (the generators stand still elsewhere).
        float wide[controlBlockSize], narrow[controlBlockSize], pitched[controlBlockSize];
        int noiseSamples[controlBlockSize];
        int numNoiseSamples = 0;

        nextRampValues (noiseWideGain, wide, n);
        nextRampValues (noiseNarrowGain, narrow, n);
        nextRampValues (pitchedMix, pitched, n);
        nextRampValues (postFilterShare, share, n);

        for (int j = 0; j < n; ++j)
        {
            if (ng[j] != 0.0f)
                noiseSamples[numNoiseSamples++] = j;

            anyShare = anyShare || share[j] != 0.0f;
        }

        if (numNoiseSamples > 0)
        {
            float mix[controlBlockSize], nL[controlBlockSize], nR[controlBlockSize];

            for (int k = 0; k < numNoiseSamples; ++k)
                mix[k] = pitched[noiseSamples[k]];

            noise.render (mix, nL, nR, numNoiseSamples);

            for (int k = 0; k < numNoiseSamples; ++k)
            {
                const int j = noiseSamples[k];
                const float cL = nL[k], cR = nR[k];
                nL[k] = cL * ng[j];
                nR[k] = (cL * narrow[j] + cR * wide[j]) * ng[j];
            }

            if (noise.filter.active)
                for (int k = 0; k < numNoiseSamples; ++k)
                    noise.filter.process (nL[k], nR[k]);

            for (int k = 0; k < numNoiseSamples; ++k)
            {
                const int j = noiseSamples[k];
                float x0 = nL[k], x1 = nR[k];

                if (share[j] != 0.0f)
                {
                    kL[j] = x0 * share[j];
                    kR[j] = x1 * share[j];
                    x0 -= kL[j];
                    x1 -= kR[j];
                }

                L[j] += x0;
                R[j] += x1;
            }
        }
    }

    filter.process (L, R, n);

    if (anyShare)
    {
        for (int j = 0; j < n; ++j)
        {
            if (share[j] != 0.0f)
            {
                L[j] += kL[j];
                R[j] += kR[j];
            }
        }
    }

    float outL = 0.0f, outR = 0.0f;

    for (int j = 0; j < n; ++j)
    {
        outL = gains[j] * L[j];
        outR = gains[j] * R[j];

        if (panActive)
        {
            const float ll = panLL.next(), rl = panRL.next(), lr = panLR.next(), rr = panRR.next();
            const float pannedL = outL * ll + outR * rl;
            outR = outL * lr + outR * rr;
            outL = pannedL;
        }

        left[j] += outL;
        right[j] += outR;
    }

    lastOut[0] = outL;
    lastOut[1] = outR;
}
} // namespace hoven
