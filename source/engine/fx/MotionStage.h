#pragma once

#include "engine/fx/ModDelayLine.h"
#include "engine/fx/OnePoleSmoother.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace hoven
{
//==============================================================================
/** MOTION's settings for one control block, filled by the engine from its current values. */
struct MotionParams
{
    bool on = false;
    int mode = 0;  // 0 "Jet", 1 "Phase", 2 "Ensemble"
    int shape = 0; // 0 "Triangle", 1 "Sine", 2 "Exp Triangle", 3 "Rise"
    float rateHz = 0.25f;
    float depth = 0.5f;
    float width = 0.5f;
    double riseProgress = -1.0; // the position in the sound 0..1 while the shape is "Rise", else -1
    bool track = true;
    float leadHz = 0.0f;
    float interval = 12.0f; // semitones above the lead note
    float centreHz = 440.0f;
    float feedback = 0.0f;
    bool throughZero = false;
    int stages = 8;
    float spread = 0.0f;
    float delayMs = 12.0f;
    float mix = 0.5f;

    /** The LFO rate of a "fxMotionDivision" choice ("8/1" .. "1/32") at a tempo; an index outside
        the list takes the nearest end, an unusable tempo counts as 120 BPM. */
    static float syncedRateHz (double bpm, int division) noexcept;
};

//==============================================================================
/** One signal structure of MOTION: its configuration and everything that carries sound between
    samples. Two of them let a structural change crossfade instead of clicking. */
struct MotionSlot
{
    static constexpr int maxStages = 12;

    bool valid = true;
    int mode = 0;
    int shape = 0;
    int stages = 8;
    bool track = true;
    bool throughZero = false;

    std::array<ModDelayLine, 2> lines;
    std::array<float, 2> jetHighPass {};
    std::array<float, 2> phaseHighPass {};
    std::array<float, 2> phaseLowPass {};
    std::array<std::array<float, maxStages>, 2> allPass {};
    std::array<float, 2> phaseFeedback {};
    float feedbackFade = 1.0f;

    /** Empties the lines and every filter state; the configuration stays. */
    void clear() noexcept;
};

/** The smoothed controls of one sample. */
struct MotionControls
{
    float depth = 0.0f;
    float width = 0.0f;
    float centreHz = 440.0f;
    float feedback = 0.0f;
    float spread = 0.0f;
    float delayMs = 12.0f;
    float mix = 0.0f;
    double phase = 0.0;
    double phase2 = 0.0;
    bool rise = false;
};

/** The LFO of MOTION, -1..1: a shape at a phase in cycles, or with "Rise" driven by the progress,
    one slow climb over the whole sound. */
float motionLfo (int shape, double phase, bool rise) noexcept;

//==============================================================================
/** MOTION: a stereo flanger ("Jet", optionally through zero), phaser ("Phase", 4 to 12 all-pass
    stages) or three-voice chorus ("Ensemble").

    The engine owns one and calls it every control block; the stage switches itself on and off with
    the settings and starts from a reset whenever it comes on.
*/
struct MotionStage
{
    /** A block's settings, held in range and with non-finite values replaced by their defaults. */
    struct Targets
    {
        float rateHz, depth, width, interval, feedback, spread, delayMs, mix;
        bool trackCentre;
        float log2LeadHz, log2CentreHz;
        double riseProgress;
    };

    double sampleRate = 48000.0;
    std::array<MotionSlot, 2> slots;
    std::array<ModDelayLine, 2> dryLines;
    int currentSlot = 0;
    bool crossfading = false;
    bool active = false;
    bool riseStarted = false;
    float crossfadeProgress = 0.0f;
    float crossfadeStep = 0.001f;
    float jetFeedbackCoefficient = 0.0f;
    double lfoPhase = 0.0;
    double lfoPhase2 = 0.0;
    double riseValue = 0.0;
    double riseCoefficient = 0.01;

    OnePoleSmoother rateSmoother, depthSmoother, widthSmoother, intervalSmoother, feedbackSmoother,
        spreadSmoother, delaySmoother, centreSmoother, centreSmoother2, mixSmoother;

    /** Sizes every line (the only allocation) and resets; a rate that is not above 0 counts as 48 kHz. */
    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Runs the stage on one control block in place; an off stage or a mono block passes unchanged. */
    void process (juce::AudioBuffer<float>& block, const MotionParams& params) noexcept;

    MotionControls updateControls (const Targets& targets) noexcept;
    float jetChannel (MotionSlot& slot, int channel, float x, float lfo, const MotionControls& c) noexcept;
    float phaseChannel (MotionSlot& slot, int channel, float x, float lfo, const MotionControls& c) noexcept;
    std::array<float, 2> ensemble (float xL, float xR, const MotionControls& c) noexcept;

    /** Raises the slot's feedback fade-in and renders one stereo sample through it. */
    std::array<float, 2> renderSlot (MotionSlot& slot, float xL, float xR, const MotionControls& c) noexcept;
};
} // namespace hoven
