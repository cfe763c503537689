#pragma once

#include "engine/BlockRamp.h"
#include "engine/Voice.h"
#include "engine/fx/FxParams.h"
#include "engine/fx/EchoStage.h"
#include "engine/fx/FxRack.h"
#include "engine/fx/GritStage.h"
#include "engine/fx/MotionStage.h"
#include "model/HovenSettings.h"
#include "model/ReverseClip.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace hoven
{
/** A gain and the level in dB it was worked out for. */
struct DecibelMemo
{
    float db = 0.0f;
    float gain = 1.0f;
};

/** A silence counter of a block: it counts samples below the threshold and saturates at 2^40; any louder
    (or non-finite) sample sets it back to 0. */
void updateSilenceCounter (std::int64_t& counter, const juce::AudioBuffer<float>& block, float threshold) noexcept;

/** One complete instrument engine: four voices, the engine values with their note-on crossfade, the
    effects chain, the reverse-clip player, the requested fade-out, steal offsets, the non-finite guard,
    the output ring and the output guard.

    It renders in 32-sample control blocks: at each block start the voices and the engine recompute their
    control values through the lanes, the voices render sample by sample into the block, and when the
    block is full the chain and the rest of the block processing run once. Everything leaves through a
    64-entry ring exactly one control block (32 samples) later, which is the latency the processor reports.

    One thread drives one engine. Only prepare allocates: render, noteOn and every per-block update work
    in fixed arrays.
*/
class SoundEngine
{
public:
    static constexpr int numVoices = 4;
    static constexpr int ringSize = 64;
    static constexpr std::int64_t silenceSaturation = std::int64_t (1) << 40;

    SoundEngine();
    ~SoundEngine();

    /** Sizes and computes everything that depends on the rate (a rate not above 0 becomes 48000),
        builds the shared tables, then resets. */
    void prepare (double newSampleRate);

    /** Silences and clears everything; the next 32 samples out are the latency's silence. */
    void reset() noexcept;

    /** Starts a hoven at the current position of the stream. */
    void noteOn (int note, float velocity, const HovenSettings& settings) noexcept;

    /** Renders into the first two channels from startSample on, overwriting them. The stretch is clamped
        to the buffer; a buffer with fewer than two channels is cleared there and the engine stands still. */
    void render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const HovenSettings& settings) noexcept;

    /** The output guard on samples 0 .. numSamples - 1 of the finished host block ("outClipOn", "outClipMode"). */
    void applyOutputGuard (juce::AudioBuffer<float>& buffer, int numSamples, const HovenSettings& settings) noexcept;

    /** The sound fades to silence over 15 ms of processed audio, then everything stops. */
    void requestFadeOut() noexcept;

    bool isSounding() const noexcept;
    double playPositionSeconds() const noexcept;
    double playLengthSeconds() const noexcept;
    double getSampleRate() const noexcept { return sampleRate; }

    // Internal operations of the block loop.
    void processControlBlock() noexcept;
    void updateControls (const HovenSettings& settings) noexcept;
    void crossfadeValues (const float* source) noexcept;
    void startReverse (float velocity, const HovenSettings& settings) noexcept;
    void releaseReverse() noexcept;
    void mixReverse (float* left, float* right, int numSamples) noexcept;
    void addStealOffset (float* left, float* right, int numSamples) noexcept;
    void guardNonFinite (float* left, float* right, int numSamples) noexcept;
    void stopAll() noexcept;
    void resetFx() noexcept;
    void processFxChain (juce::AudioBuffer<float>& block) noexcept;
    void updateFxParams (double tempo) noexcept;
    void updateMotionParams (double tempo) noexcept;
    void updateFxTiming (const LaneTime& engineTime) noexcept;
    bool effectKnobsMoved (double tempo) noexcept;

    double sampleRate = 48000.0;
    Voice voices[numVoices];
    int leadVoice = 0;
    int samplesLeftInBlock = 0;
    int crossfadeBlocks = 12;
    int crossfadeRemaining = 0;
    std::int64_t samplePos = 0;
    double leadHz = 0.0;           // as a tracking MOTION last read it
    double leadPitchOctaves = 0.0; // the lead voice's pitch above A 440 at its last active block
    bool leadPitchKnown = false;   // whether a lead voice has played since the reset
    PowerOfTwoMemo leadPitchPower;
    float stealOffsetL = 0.0f;
    float stealOffsetR = 0.0f;
    float stealDecay = 0.99f;
    bool firstBlock = true;
    bool pressMaster = false;
    bool motionPostPress = false;
    bool fadeOutRequested = false;
    bool noteStarted = false;
    bool spaceFreezeDone = false;
    bool tailCutDone = false;
    float fadeGain = 1.0f;
    float fadeStep = 0.001f;
    std::int64_t silenceAfterChain = silenceSaturation;
    std::int64_t silenceBeforeEcho = silenceSaturation;
    std::int64_t silenceAfterEcho = silenceSaturation;
    float laneValues[numParams] {};
    float values[numParams] {};
    float crossfadeFrom[numParams] {};
    FxRack rack;
    FxParams fxParams;
    MotionStage motion;
    MotionParams motionParams;
    GritStage grit;
    GritParams gritParams;
    EchoStage echo;
    EchoParams echoParams;

    // The effect knobs (fxHeatOn .. outClipOn) and the tempo the effect parameters were last worked out for.
    static constexpr int numEffectKnobs = pid::outClipOn - pid::fxHeatOn + 1;
    static constexpr ParamMask effectKnobMask = paramRangeMask (pid::fxHeatOn, pid::outClipOn);
    int valuesFollow = 0; // 1 + the voice whose values the last block's values were, or 0
    float effectKnobs[numEffectKnobs] {};
    double effectKnobsTempo = 0.0;
    bool effectKnobsKnown = false;
    float blockL[controlBlockSize] {};
    float blockR[controlBlockSize] {};
    float ringL[ringSize] {};
    float ringR[ringSize] {};
    int blockPos = 0;
    int ringRead = 0;
    int ringFill = controlBlockSize;
    BlockRamp outputGain;
    DecibelMemo outputGainMemo, echoThresholdMemo;
    float limiterRelease = 0.999f;
    float limiterGain = 1.0f;
    ReverseClip::Ptr currentClip, fadingClip;
    std::int64_t currentClipPos = 0;
    std::int64_t fadingClipPos = 0;
    std::int64_t currentClipLength = 0;
    float currentClipGain = 1.0f;
    float fadingClipGain = 0.0f;
    float fadingClipStep = 0.0f;
    bool reverseActive = false;

private:
    void resetStages() noexcept;
    void moveClipToFading() noexcept;
    bool tailsHaveDiedAway() const noexcept;

    JUCE_DECLARE_NON_COPYABLE (SoundEngine)
};
} // namespace hoven
