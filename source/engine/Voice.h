#pragma once

#include "engine/BlockRamp.h"
#include "engine/NoiseSource.h"
#include "engine/Oscillator.h"
#include "engine/ReleaseCurve.h"
#include "engine/VoiceFilter.h"
#include "model/HovenSettings.h"
#include "model/ParamIds.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace hoven
{
/** A set of parameter indices, bit i of word i / 64 for index i, as the lanes' written values are kept. */
using ParamMask = std::array<juce::uint64, LaneSnapshot::touchedWords>;

constexpr ParamMask paramRangeMask (int first, int last) noexcept
{
    ParamMask mask {};

    for (int i = first; i <= last; ++i)
        mask[(size_t) (i / 64)] |= juce::uint64 (1) << (i % 64);

    return mask;
}

constexpr ParamMask paramMask (std::initializer_list<int> indices) noexcept
{
    ParamMask mask {};

    for (const int i : indices)
        mask[(size_t) (i / 64)] |= juce::uint64 (1) << (i % 64);

    return mask;
}

/** 2 to a power, remembering the last exponent: the pitch maths of one control block mostly repeats the
    block before, and gives the same value as working it out again. */
struct PowerOfTwoMemo
{
    double exponent = 0.0;
    double value = 1.0;

    double operator() (double newExponent) noexcept
    {
        if (newExponent != exponent)
        {
            exponent = newExponent;
            value = std::exp2 (newExponent);
        }

        return value;
    }
};

/** One hoven played from one note.

    Two oscillators (B modulating A by FM and ring modulation), a sub oscillator and a noise source run
    into the voice filter, then volume, the build envelope, the release with its curve, the end and kill
    fades, tremolo and pan. The voice works from its own copy of the 165 values, resolved through the
    lanes at its own position and de-clicked once per control block; every continuous quantity reaches
    the sample loop through a block ramp or a per-sample geometric glide.

    The engine reads the public state directly (for stealing, play position and the effects' timing);
    it changes a voice only through the operations, except that it switches `active` off when it steals
    the voice or stops everything. Nothing allocates after prepare.
*/
struct Voice
{
    double sampleRate = 48000.0;
    bool active = false;
    bool firstUpdate = true;
    bool killing = false;
    int note = 60;
    float velocity = 1.0f;

    // Sample counts of the hoven; 64-bit, since a long bar at a slow tempo and a high rate exceeds int.
    std::int64_t position = 0;
    std::int64_t buildLength = 1;
    std::int64_t releaseLength = 1;

    int attackLength = 1;
    int endFadeLength = 1;
    int endFadeLeft = -1;
    float releaseCoefficient = 1.0f;
    float releaseGain = 1.0f;
    float endFadeStep = 0.0f;
    float killGain = 1.0f;
    float killStep = 0.0f;
    float releaseCurveValue = 0.0f;
    double bpm = 120.0;
    float values[numParams] {};

    Oscillator oscA, oscB;

    // What the oscillators were last set up from: their knobs (both groups, then blend, FM, RM, lock and
    // the two extra pitches), the pitch offsets worked out from them, and the stacks' settings.
    struct OscillatorKnobs
    {
        float groups[2 * 16] {};
        float shared[6] {};
        double offsetA = 0.0, extraA = 0.0, offsetB = 0.0, extraB = 0.0;
        bool modulates = false;
    };

    OscillatorKnobs oscillatorKnobs;
    OscillatorSettings oscASettings, oscBSettings;

    float subPhase = 0.0f;
    float subIncrement = 0.0f;
    float subGlide = 1.0f;
    int subWave = 0;
    BlockRamp subGain;

    // Generators, colours, pitched players and the noise filter; the voice keeps the mix ramps.
    NoiseSource noise;

    float lastOut[2] {};
    BlockRamp noiseGain, noiseWideGain, noiseNarrowGain;
    BlockRamp pitchedMix, fmDepth, rmMix, postFilterShare;

    float rmDcCoefficient = 0.9987f;
    float rmDcIn = 0.0f;
    float rmDcOut = 0.0f;

    VoiceFilter filter;

    juce::uint64 laneWritten[LaneSnapshot::touchedWords] {}; // the values the lanes wrote in this block
    bool valuesHoldKnobs = false; // every value no lane wrote is its knob, unsmoothed
    bool restedNow = false, restedBefore = false; // the knobs stood still in this block, and in the last
    juce::uint64 laneWrittenBefore[LaneSnapshot::touchedWords] {};
    std::uint64_t lanesSerial = 0; // the lanes the values were last resolved through, and where
    float lanesPosition = -1.0f;
    float smoothed[numParams] {};
    float smoothedNormalised[numParams] {};
    float smoothingCoefficient = 0.95f;
    bool anyGliding = false; // some knob is still on its way in the normalised range

    float tremoloPhase = 0.0f;
    float tremoloIncrement = 0.0f;
    float tremoloGain = 1.0f;
    float tremoloSmoothing = 0.99f;
    float tremoloOffset = 0.0f;
    float tremoloHitDecay = 5.8f;
    int tremoloShape = 0;
    BlockRamp tremoloDepth, tremoloHit;

    BlockRamp volumeGain;

    BlockRamp panLL, panRL, panLR, panRR;
    bool panActive = false;

    // The knobs the tremolo, the pan and the noise width were last set from.
    float tremoloKnobs[8] {};
    double tremoloTempo = 0.0;
    float panKnob = 0.0f;
    float noiseKnobs[8] {}; // colour, width, mode, track, filter, cutoff, resonance, post-filter

    // Block-rate powers of two: each oscillator's note and extra pitch, B's ratio, sub, filter tracking, comb.
    PowerOfTwoMemo oscANote, oscAExtra, oscBNote, oscBExtra, bToARatio, subNote, filterTracking, combNote;
    float tremoloHitDecayInput = -1.0f; // the hit-decay knob (0..1) the decay was worked out for
    double lockedRatioSeen = 1.0, lockedSemitones = 0.0; // B's ratio to A and its 12 log2

    Voice();

    /** Sets rates and coefficients, calibrates the noise colours, prepares the filter and makes sure the
        shared tables exist, so they are built here and never in the sample loop. Leaves the voice idle. */
    void prepare (double newSampleRate);

    /** Begins a hoven; a start on an active voice restarts it in place. */
    void start (int midiNote, float noteVelocity, const HovenSettings& settings) noexcept;

    /** Starts the 8 ms kill fade from the current kill level; it is never undone before the next start. */
    void beginStealFade() noexcept;

    /** Once per control block, before the block's samples. */
    void updateControls (const HovenSettings& settings) noexcept;

    /** After updateControls: whether the values at the indices of the mask are those of the last block,
        because the knobs stood still through both and no lane wrote any of them. */
    bool heldSinceLastBlock (const ParamMask& mask) const noexcept;

    /** After updateControls: whether the knobs stood still through this block and the last, so that only
        the values the lanes wrote in either can differ from the last block's. */
    bool knobsHeldSinceLastBlock() const noexcept { return restedNow && restedBefore; }

    /** The values the lanes wrote in this block or the last. */
    ParamMask lanesWrittenSinceLastBlock() const noexcept;

    /** Adds up to numSamples samples into the buffers; a voice that ends adds nothing more. */
    void render (float* left, float* right, int numSamples) noexcept;

    // Steps of the control update.
    void smoothValues (const HovenSettings& settings, bool jump, bool knobsAtRest) noexcept;
    void updateOscillators (double pitch, float levelA, float levelB, bool jump) noexcept;
    void setupOscillator (Oscillator& osc, OscillatorSettings& settings, int groupBase, double offset, double extra,
                          float levelFactor, float fmBandwidth, bool fmActive, bool modulator, bool jump) noexcept;
    void followKnobs (Oscillator& osc, OscillatorSettings& settings, int groupBase, double offset, double extra,
                      float levelFactor, bool modulator) noexcept;
    void setupPitch (Oscillator& osc, OscillatorSettings& settings, double offset, double extra, bool stackSounds,
                     bool shepardSounds, bool jump, bool knobsAsBefore) noexcept;
    void updateTremolo (const HovenSettings& settings, bool jump) noexcept;
    void updatePan (bool jump) noexcept;
    void setPanTargets (float p, bool jump) noexcept;

    // Steps of the sample loop.
    forcedinline float nextTremoloGain() noexcept;

    /** The envelope, tremolo and volume of up to numSamples samples; returns how many the voice still
        sounds (it stops after the sample on which it ends). */
    int nextGains (float* gains, int numSamples) noexcept;

    /** At most one control block of render. */
    void renderRun (float* left, float* right, int numSamples) noexcept;

private:
    void updateSub (double pitch, bool jump) noexcept;
    void updateNoise (double pitch, bool jump) noexcept;
    void updateVoiceFilter (double pitch, bool jump) noexcept;
    void renderSub (float* left, float* right, int numSamples) noexcept;
    void mixOscillatorA (float* left, float* right, const float* mono, const float* modulation, int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE (Voice)
};
} // namespace hoven
