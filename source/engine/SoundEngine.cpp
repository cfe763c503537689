/*
 * Plays notes through a small pool of voices, or a reversed clip in their place, and runs the sum
 * through the effects in control blocks. render collects voice output in blockL and blockR, and
 * processControlBlock sends each full block through the effects into a ring that render reads one
 * block later. updateControls runs at the start of a block and takes its values and its clock from
 * the lead voice, the one started last. noteOn cuts the running block short so that a note begins
 * on a block of its own. prepare must come first, since the rates and fade lengths are worked out
 * there.
 */
#include "SoundEngine.h"

#include "engine/OutputGuard.h"
#include "engine/ReleaseCurve.h"
#include "engine/ValueCast.h"
#include "model/LaneMotion.h"
#include "model/ParamSpecTable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace hoven
{
namespace
{
    constexpr double fallbackSampleRate = 48000.0;
    constexpr double limiterReleaseSeconds = 0.06;
    constexpr double stealDecaySeconds = 0.0005;
    constexpr double fadeOutSeconds = 0.015;
    constexpr double noteCrossfadeSeconds = 0.008;
    constexpr double clipFadeSeconds = 0.008;
    constexpr double clipRateTolerance = 0.5;

    constexpr float silenceThreshold = 3.1622774e-5f; // -90 dB
    constexpr float stealOffsetFloor = 1.0e-7f;
    constexpr float silentGainDb = -100.0f;

    // Silence a tail test asks for beyond the echo time and the SPACE pre-delay, in ms.
    constexpr double chainSilenceMs = 200.0;
    constexpr double echoSilenceExtraMs = 13.0;
    constexpr double spaceSilenceExtraMs = 50.0;

    constexpr float echoThresholdOffsetDb = -10.0f;
    constexpr juce::uint32 echoDriftSeed = 0x484F5645;
    constexpr double echoDriftLatticeSeconds = 2.0; // one noise lattice point every two seconds
    constexpr double spaceLowCutOffHz = 20.5;

    bool isOn (float v) noexcept { return v > 0.5f; }

    // The factor 0.05 is 1 / 20, for amplitude decibels: -20 dB gives 0.1. At -100 dB or lower the
    // result is exactly 0, and a NaN fails the comparison and gives 0 too.
    float dbToGain (float db) noexcept { return db > silentGainDb ? std::pow (10.0f, db * 0.05f) : 0.0f; }

    // The output knob mostly stands still, and with it both of the gains worked out from it.
    float dbToGain (DecibelMemo& memo, float db) noexcept
    {
        // Written as a negated equality so that a NaN on either side counts as a change and the
        // gain is worked out again.
        if (! (db == memo.db))
        {
            memo.db = db;
            memo.gain = dbToGain (db);
        }

        return memo.gain;
    }

    std::int64_t samplesFor (double ms, double sampleRate) noexcept
    {
        // Rounds up, so a fraction of a sample lengthens the wait: 13 ms at 44100 Hz is 573.3
        // samples and gives 574.
        return (std::int64_t) std::ceil (ms * 0.001 * sampleRate);
    }
} // namespace

// Extends the run of silent samples by the block's length, or sets it back to 0 if any sample
// reaches the threshold. The count stops at silenceSaturation, so a long silence cannot overflow
// it, and that same value stands for "silent long enough" after a reset.
void updateSilenceCounter (std::int64_t& counter, const juce::AudioBuffer<float>& block, float threshold) noexcept
{
    // Magnitudes compared as their bit patterns: for floats without the sign bit the integer order is the
    // numeric order, and NaN and infinity sort above every finite value, so they count as loud. The integer
    // maximum vectorises where a float one would not.
    constexpr std::uint32_t magnitudeMask = 0x7fffffffu;
    constexpr std::uint32_t nonFiniteBits = 0x7f800000u;
    std::uint32_t peakBits = 0;

    // A buffer marked as cleared holds only zeros, so its peak stays 0 without a scan.
    if (! block.hasBeenCleared())
    {
        const int numChannels = block.getNumChannels();
        const int numSamples = block.getNumSamples();

        for (int c = 0; c < numChannels; ++c)
        {
            const float* data = block.getReadPointer (c);
            std::uint32_t channelPeak = 0;

            for (int i = 0; i < numSamples; ++i)
            {
                std::uint32_t bits;
                std::memcpy (&bits, data + i, sizeof (bits));
                channelPeak = std::max (channelPeak, bits & magnitudeMask);
            }

            peakBits = std::max (peakBits, channelPeak);
        }
    }

    float peak;
    std::memcpy (&peak, &peakBits, sizeof (peak));

    // The comparison is strict: a peak equal to the threshold is loud. The bit test comes first
    // because a NaN or infinite peak has to break the silence whatever the threshold is.
    if (peakBits < nonFiniteBits && threshold > peak)
        counter = std::min (counter + block.getNumSamples(), SoundEngine::silenceSaturation);
    else
        counter = 0;
}

SoundEngine::SoundEngine() = default;

SoundEngine::~SoundEngine()
{
    currentClip = nullptr;
    fadingClip = nullptr;
}

void SoundEngine::prepare (double newSampleRate)
{
    // A rate of zero, below zero or NaN falls back to 48000 Hz. This has to be set before reset()
    // is called below, because resetFx prepares the rack again from the stored rate.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : fallbackSampleRate;

    for (auto& v : voices)
        v.prepare (sampleRate);

    rack.prepare (sampleRate);
    motion.prepare (sampleRate);
    grit.prepare (sampleRate);
    echo.prepare (sampleRate);

    limiterGain = 1.0f;
    // These are per-sample factors of exponential decays. At 48000 Hz the limiter's time constant
    // is 2880 samples and the steal offset's is 24.
    limiterRelease = (float) std::exp (-1.0 / (sampleRate * limiterReleaseSeconds));
    stealDecay = (float) std::exp (-1.0 / (sampleRate * stealDecaySeconds));
    // A linear step, unlike the two decays above: at 48000 Hz the fade from 1 to 0 takes 720
    // samples.
    fadeStep = (float) (1.0 / (sampleRate * fadeOutSeconds));
    // Counted in control blocks because the values change once per block. At least one block is
    // kept, since crossfadeValues divides by this number.
    crossfadeBlocks = std::max (1, (int) std::ceil (sampleRate * noteCrossfadeSeconds / controlBlockSize));

    reset();
}

// Returns the engine to its state before the first note, including the clock, the ring and the
// effects. It leaves the rates and step sizes from prepare as they are.
void SoundEngine::reset() noexcept
{
    fadingClip = nullptr;
    currentClip = nullptr;
    currentClipPos = fadingClipPos = currentClipLength = 0;
    reverseActive = false;

    for (auto& v : voices)
        v.active = false;

    resetFx();

    samplesLeftInBlock = 0;
    firstBlock = true;
    samplePos = 0;
    leadHz = 0.0;
    leadPitchOctaves = 0.0;
    leadPitchKnown = false;
    valuesFollow = 0;
    stealOffsetL = stealOffsetR = 0.0f;
    crossfadeRemaining = 0;

    blockPos = 0;
    std::fill (std::begin (ringL), std::end (ringL), 0.0f);
    std::fill (std::begin (ringR), std::end (ringR), 0.0f);
    ringRead = 0;
    // The ring starts with one control block of zeros. That gives render something to read while
    // the first block is still being collected, and it fixes the output delay at controlBlockSize
    // samples.
    ringFill = controlBlockSize;

    fadeOutRequested = noteStarted = spaceFreezeDone = tailCutDone = false;
    silenceAfterChain = silenceBeforeEcho = silenceAfterEcho = silenceSaturation;
    fadeGain = 1.0f;
}

void SoundEngine::resetStages() noexcept
{
    rack.resetStages();
    motion.reset();
    grit.reset();
    echo.reset();
}

// Ends voices, clips and effect tails at once. Unlike reset, it keeps the ring, the clock and
// limiterGain, so samples already processed still reach the output and the delay stays the same.
void SoundEngine::stopAll() noexcept
{
    fadingClip = nullptr;
    currentClip = nullptr;

    for (auto& v : voices)
        v.active = false;

    resetStages();

    stealOffsetL = stealOffsetR = 0.0f;
    crossfadeRemaining = 0;
    fadeOutRequested = false;
    silenceAfterChain = silenceBeforeEcho = silenceAfterEcho = silenceSaturation;
    // The values of the sound that was stopped are not a starting point for the next one: with
    // firstBlock set, noteOn starts no crossfade.
    firstBlock = true;
    fadeGain = 1.0f;
}

void SoundEngine::resetFx() noexcept
{
    // Same rate, so every buffer keeps its size and nothing is allocated here.
    rack.prepare (sampleRate);
    motion.reset();
    grit.reset();
    echo.reset();

    limiterGain = 1.0f;
    firstBlock = true;
    crossfadeRemaining = 0;
    silenceAfterChain = silenceBeforeEcho = silenceAfterEcho = silenceSaturation;
}

void SoundEngine::render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const HovenSettings& settings) noexcept
{
    // The stretch is held inside the buffer, so a bad start or count can never write past it.
    const auto begin = std::max<std::int64_t> (startSample, 0);
    // The sum is made in 64 bits, where two large ints cannot overflow. A start of -10 with a
    // count of 64 leaves samples 0 to 53.
    const auto end = std::min<std::int64_t> ((std::int64_t) startSample + numSamples, buffer.getNumSamples());

    if (end <= begin)
        return;

    startSample = (int) begin;
    const int total = (int) (end - begin);

    // The engine renders in stereo only. With fewer than two channels the stretch is silenced, and
    // voices and clock do not advance.
    if (buffer.getNumChannels() < 2)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.clear (c, startSample, total);

        return;
    }

    float* outL = buffer.getWritePointer (0, startSample);
    float* outR = buffer.getWritePointer (1, startSample);

    for (int done = 0; done < total;)
    {
        // A count of 0 means a new control block begins here, either because the last one is full
        // or because noteOn ended it early. Controls are read at this point only, so they hold for
        // the whole block.
        if (samplesLeftInBlock == 0)
        {
            updateControls (settings);
            samplesLeftInBlock = controlBlockSize;
        }

        const int n = std::min (total - done, samplesLeftInBlock);
        std::fill (blockL + blockPos, blockL + blockPos + n, 0.0f);
        std::fill (blockR + blockPos, blockR + blockPos + n, 0.0f);

        for (auto& v : voices)
            if (v.active)
                v.render (blockL + blockPos, blockR + blockPos, n);

        // The offset goes in ahead of the effects, at the same point where the stolen voice's own
        // output was added.
        if (stealOffsetL != 0.0f || stealOffsetR != 0.0f)
            addStealOffset (blockL + blockPos, blockR + blockPos, n);

        blockPos += n;
        samplesLeftInBlock -= n;
        samplePos += n;

        // Output is read before the new samples are processed, which works because blockPos +
        // ringFill equals controlBlockSize at the top of this loop. When 10 samples of a block
        // have been collected, the ring still holds controlBlockSize - 10, enough for the rest.
        // The index mask requires ringSize to be a power of two.
        for (int i = 0; i < n; ++i)
        {
            outL[done + i] = ringL[(ringRead + i) & (ringSize - 1)];
            outR[done + i] = ringR[(ringRead + i) & (ringSize - 1)];
        }

        ringFill -= n;
        ringRead = (ringRead + n) & (ringSize - 1);

        if (samplesLeftInBlock == 0)
            processControlBlock();

        done += n;
    }
}

// Processes whatever has been collected, which is less than a full block when noteOn calls it. It
// puts back as many samples as render has taken out, so cutting a block short does not change the
// delay.
void SoundEngine::processControlBlock() noexcept
{
    const int n = blockPos;

    if (n == 0)
        return;

    blockPos = 0;

    // The buffer refers to the two arrays instead of copying them, so the effects work on blockL
    // and blockR in place.
    float* channels[] = { blockL, blockR };
    juce::AudioBuffer<float> block (channels, 2, n);

    processFxChain (block);

    for (int i = 0; i < n; ++i)
    {
        const float g = outputGain.next();
        blockL[i] *= g;
        blockR[i] *= g;
    }

    updateSilenceCounter (silenceAfterChain, block, silenceThreshold);

    // The clip is added after the effects, the output gain and the silence counter. It therefore
    // plays dry, and a sounding clip does not keep the counters from seeing the effect tails as
    // silent.
    if (currentClip != nullptr || fadingClip != nullptr)
        mixReverse (blockL, blockR, n);

    guardNonFinite (blockL, blockR, n);

    // The fade comes after the non-finite check and covers voices, tails and clips alike. fadeGain
    // carries over from block to block until it reaches 0, and then stopAll clears the sources and
    // sets the gain back to 1 for the next note.
    if (fadeOutRequested)
    {
        for (int i = 0; i < n; ++i)
        {
            fadeGain = std::max (0.0f, fadeGain - fadeStep);
            blockL[i] *= fadeGain;
            blockR[i] *= fadeGain;
        }

        if (fadeGain <= 0.0f)
            stopAll();
    }

    for (int i = 0; i < n; ++i)
    {
        const int index = (ringRead + ringFill + i) & (ringSize - 1);
        ringL[index] = blockL[i];
        ringR[index] = blockR[i];
    }

    ringFill += n;
}

void SoundEngine::updateControls (const HovenSettings& settings) noexcept
{
    // The voices go first because the lead voice's fresh values are copied further down.
    for (auto& v : voices)
        if (v.active)
            v.updateControls (settings);

    // The engine's own time runs on the lead voice's clock, whether that voice still sounds or not.
    const Voice& lead = voices[leadVoice];
    const auto blockEnd = samplePos + controlBlockSize;
    LaneTime engineTime;
    // Time is taken at the end of the block and held at 1 once the build is over. With a
    // buildLength of 48000, a block ending at sample 12000 has position 0.25.
    engineTime.position = (float) std::min ((double) blockEnd / (double) lead.buildLength, 1.0);
    engineTime.elapsedSeconds = (double) blockEnd / lead.sampleRate;
    engineTime.lengthSeconds = (double) lead.buildLength / lead.sampleRate;
    engineTime.bpm = lead.bpm;

    const float* source = laneValues;

    if (lead.active)
    {
        // Distance from note 69 in octaves: note 81 with a pitch of 0 gives 1. The result is kept
        // after the voice ends, so MOTION can go on tracking it through the tail.
        leadPitchOctaves = (lead.values[pid::pitch] + lead.note - 69.0) / 12.0;
        leadPitchKnown = true;
        source = lead.values;
    }
    else
    {
        // With the lead voice gone, the values are resolved on the engine's clock, so the effects
        // still have settings while their tails ring. Non-finite results are replaced by the
        // parameter's default before they can reach a stage.
        settings.resolveValues (engineTime, laneValues);
        const auto& spec = ParamSpecTable::get();

        for (int i = 0; i < numParams; ++i)
            if (! std::isfinite (laneValues[i]))
                laneValues[i] = spec.defaults[(size_t) i];
    }

    // The values follow the lead voice's, which moved since the last block only where its lanes wrote when
    // its knobs stood still: only those are copied, and the effect knobs, none of them under a lane, have
    // not moved.
    const int follows = lead.active && crossfadeRemaining <= 0 ? leadVoice + 1 : 0;
    bool effectKnobsHeld = false;

    // The short path needs values to be a full copy of this same voice from the block before.
    // valuesFollow records that as the slot number plus one, with 0 for no voice, so a new lead
    // slot, an ended voice or a running crossfade leads to a full pass.
    if (follows != 0 && follows == valuesFollow && lead.knobsHeldSinceLastBlock())
    {
        const auto written = lead.lanesWrittenSinceLastBlock();
        juce::uint64 effects = 0;

        for (int word = 0; word < LaneSnapshot::touchedWords; ++word)
        {
            effects |= written[(size_t) word] & effectKnobMask[(size_t) word];

            // Visits only the set bits, since bits & (bits - 1) clears the lowest one. Bit 3 of
            // word 1 is parameter 67.
            for (auto bits = written[(size_t) word]; bits != 0; bits &= bits - 1)
            {
                const auto i = word * 64 + std::countr_zero (bits);
                values[i] = lead.values[i];
            }
        }

        effectKnobsHeld = effects == 0;
    }
    else
    {
        crossfadeValues (source);
    }

    valuesFollow = follows;
    const double tempo = settings.effectiveBpm();

    // The effects' settings follow from their knobs and the tempo; a sound that moves only its voice
    // leaves them as they are, and only what the time decides is worked out again.
    if (! (effectKnobsHeld && effectKnobsKnown && tempo == effectKnobsTempo) && effectKnobsMoved (tempo))
    {
        // The order matters: fromValues replaces the whole struct, and updateFxParams then
        // overrides some of its fields.
        fxParams = FxParams::fromValues (values);
        fxParams.bpm = tempo;
        updateFxParams (tempo);
    }

    // Runs for every block, even when no knob has moved, because the release position advances
    // with time. It has to follow the parameter update, which would otherwise overwrite the freeze
    // and gain it sets.
    updateFxTiming (engineTime);

    outputGain.setTarget (dbToGain (outputGainMemo, values[pid::output]), firstBlock);
    firstBlock = false;
}

// Moves values one step from crossfadeFrom towards the source, or copies the source when no
// crossfade is running.
void SoundEngine::crossfadeValues (const float* source) noexcept
{
    if (crossfadeRemaining <= 0)
    {
        std::copy (source, source + numParams, values);
        return;
    }

    // Counting down first makes the last step land on t = 1. With crossfadeBlocks at 4, t runs
    // 0.25, 0.5, 0.75, 1, and switches change on the second block.
    --crossfadeRemaining;
    const float t = 1.0f - (float) crossfadeRemaining / (float) crossfadeBlocks;
    const auto& spec = ParamSpecTable::get();

    for (int i = 0; i < numParams; ++i)
    {
        // Switches and choices cannot blend; they change halfway through.
        if (spec.isDiscrete[(size_t) i])
            values[i] = t >= 0.5f ? source[i] : crossfadeFrom[i];
        else
            values[i] = crossfadeFrom[i] + (source[i] - crossfadeFrom[i]) * t;
    }
}

// Compares the effect knobs and tempo with the stored copy and, if they differ, stores the new
// ones. Because of that, a second call with the same input returns false, so the caller must act
// on a true result.
bool SoundEngine::effectKnobsMoved (double tempo) noexcept
{
    constexpr auto knobBytes = sizeof (float) * (size_t) numEffectKnobs;
    // The comparison covers numEffectKnobs values in a row from fxHeatOn, so the effect parameters
    // have to stay contiguous. It works on bytes: 0 and -0 count as different, which costs only a
    // needless update.
    const float* knobs = values + pid::fxHeatOn;

    if (effectKnobsKnown && tempo == effectKnobsTempo && std::memcmp (knobs, effectKnobs, knobBytes) == 0)
        return false;

    std::memcpy (effectKnobs, knobs, knobBytes);
    effectKnobsTempo = tempo;
    effectKnobsKnown = true;
    return true;
}

void SoundEngine::updateFxParams (double tempo) noexcept
{
    // These fields are fixed by the engine, whatever fromValues put there. The relay stage stays
    // off although processFxChain includes it in the range it runs.
    fxParams.relayOn = false;
    fxParams.spaceEqualPowerMix = true;
    fxParams.spaceSmoothing = true;
    fxParams.spaceCrossfadePreDelay = true;
    fxParams.spaceMotion = values[pid::fxSpaceMotion] * 0.01f;
    // At 20.5 Hz or below the low cut is passed on as 0: a knob at 20 gives 0, one at 21 gives 21.
    fxParams.spaceLowCutHz = values[pid::fxSpaceLowCut] > spaceLowCutOffHz ? values[pid::fxSpaceLowCut] : 0.0f;

    pressMaster = truncToInt (values[pid::fxPressPos]) == 1;
    updateMotionParams (tempo);
    motionPostPress = truncToInt (values[pid::fxMotionPos]) == 1;
    gritParams = GritParams::fromValues (values);

    echoParams.on = isOn (values[pid::fxEchoOn]);
    echoParams.timeMs = values[pid::fxEchoTime];
    echoParams.sync = isOn (values[pid::fxEchoSync]);
    echoParams.division = truncToInt (values[pid::fxEchoDivision]);
    echoParams.bpm = tempo;
    echoParams.feedback = values[pid::fxEchoFeedback] * 0.01f;
    echoParams.mix = values[pid::fxEchoMix] * 0.01f;
    echoParams.pingPong = isOn (values[pid::fxEchoPingPong]);
    echoParams.tape = isOn (values[pid::fxEchoTape]);
    echoParams.lowCutHz = values[pid::fxEchoLowCut];
    echoParams.highCutHz = values[pid::fxEchoHighCut];
    echoParams.wowMs = values[pid::fxEchoWow];
    echoParams.wowRateHz = values[pid::fxEchoWowRate];
}

void SoundEngine::updateFxTiming (const LaneTime& engineTime) noexcept
{
    const Voice& lead = voices[leadVoice];
    // The end of this block measured from the end of the build, so it is negative until the
    // release is reached. With a releaseLength of 4800, a releasePos of 1200 reads the curve at
    // 0.25.
    const std::int64_t releasePos = samplePos - lead.buildLength + controlBlockSize;
    const double releaseLength = (double) std::max<std::int64_t> (lead.releaseLength, 1);
    // A lambda, so the power behind the curve is worked out only in blocks that need it.
    const auto releaseGainAt = [&] { return releaseCurveGain ((float) ((double) releasePos / releaseLength), lead.releaseCurveValue); };

    // "At Release": SPACE freezes and follows the lead voice's release, then is cleared once.
    fxParams.spaceFreeze = false;
    fxParams.spaceOutputGain = 1.0f;

    // noteStarted keeps the clock from triggering a release before there has been a note, as
    // samplePos also advances after a reset.
    if (truncToInt (values[pid::fxSpaceFreeze]) == 1 && noteStarted && releasePos >= 0)
    {
        if ((double) releasePos < releaseLength)
        {
            fxParams.spaceFreeze = true;
            fxParams.spaceOutputGain = releaseGainAt();
        }
        else
        {
            fxParams.spaceOutputGain = 0.0f;

            // The stage is cleared once per note, while the gain of 0 is set again for each later
            // block. noteOn rearms the flag.
            if (! spaceFreezeDone)
            {
                rack.resetStage (rackStage::space);
                spaceFreezeDone = true;
            }
        }
    }

    constexpr int riseShape = 3;
    // Only the rise shape follows the build's position; the others get -1 in its place.
    motionParams.riseProgress = motionParams.shape == riseShape ? (double) engineTime.position : -1.0;

    // Only a MOTION that runs and tracks reads the lead voice's pitch.
    if (motionParams.on && motionParams.track && leadPitchKnown)
        leadHz = 440.0 * leadPitchPower (leadPitchOctaves);

    motionParams.leadHz = (float) leadHz;

    echoParams.drift = echoParams.on ? 2.0f * motion::valueNoise (echoDriftSeed, (double) samplePos / (echoDriftLatticeSeconds * sampleRate)) - 1.0f
                                     : 0.0f; // read only while ECHO runs
    // Full level is set first for each block, so a gain left from an earlier "Cut" does not linger
    // after the mode is switched off or a new note starts.
    echoParams.tailGain = 1.0f;

    // "Cut": the echo and reverb tails follow the lead voice's release curve and are cleared at its end.
    if (truncToInt (values[pid::tailMode]) == 1 && noteStarted && releasePos >= 0)
    {
        // Stays 0 once the release is over, which keeps both tails muted in every later block
        // although the stages are cleared only once.
        float g = 0.0f;

        if ((double) releasePos < releaseLength)
        {
            g = releaseGainAt();
        }
        else if (! tailCutDone)
        {
            rack.resetStage (rackStage::space);
            echo.reset();
            tailCutDone = true;
        }

        // When "At Release" has set a gain as well, the lower of the two wins.
        fxParams.spaceOutputGain = std::min (g, fxParams.spaceOutputGain);
        echoParams.tailGain = g;
    }
}

void SoundEngine::updateMotionParams (double tempo) noexcept
{
    static constexpr int motionStageCounts[] = { 4, 6, 8, 12 };

    auto& m = motionParams;
    m.on = isOn (values[pid::fxMotionOn]);
    m.mode = truncToInt (values[pid::fxMotionMode]);
    m.shape = truncToInt (values[pid::fxMotionShape]);
    // With sync on, the rate comes from the tempo and the division, and the rate knob is ignored.
    m.rateHz = isOn (values[pid::fxMotionSync]) ? MotionParams::syncedRateHz (tempo, truncToInt (values[pid::fxMotionDivision]))
                                                : values[pid::fxMotionRate];
    m.depth = values[pid::fxMotionDepth] * 0.01f;
    m.width = values[pid::fxMotionWidth] * 0.01f;
    m.track = isOn (values[pid::fxMotionTrack]);
    m.interval = values[pid::fxMotionInterval];
    m.centreHz = values[pid::fxMotionCentre];
    m.feedback = values[pid::fxMotionFeedback] * 0.01f;
    m.throughZero = isOn (values[pid::fxMotionTz]);
    m.stages = motionStageCounts[tableIndex (values[pid::fxMotionStages], (int) std::size (motionStageCounts))];
    m.spread = values[pid::fxMotionSpread] * 0.01f;
    m.delayMs = values[pid::fxMotionDelay];
    m.mix = values[pid::fxMotionMix] * 0.01f;
}

void SoundEngine::processFxChain (juce::AudioBuffer<float>& block) noexcept
{
    // The rack stages run through their stage steps; GRIT, MOTION and ECHO are the engine's own stages
    // and take their places between them.
    rack.processStages (block, fxParams, rackStage::heat, rackStage::heat);
    grit.process (block, gritParams);
    rack.processStages (block, fxParams, rackStage::sculpt, rackStage::sweep);

    if (! motionPostPress)
        motion.process (block, motionParams);

    // When PRESS is moved to the end of the chain, both MOTION positions give the same order,
    // since nothing runs between the two places where it can be called.
    if (! pressMaster)
        rack.processStages (block, fxParams, rackStage::press, rackStage::press);

    if (motionPostPress)
        motion.process (block, motionParams);

    // The ECHO counters listen 10 dB deeper, and deeper still by any boost of the output gain.
    const float echoThreshold = silenceThreshold * dbToGain (echoThresholdMemo, echoThresholdOffsetDb - std::max (0.0f, values[pid::output]));
    // With the output at 0 dB the threshold is -100 dB, and with a boost of 6 dB it is -106 dB. A
    // cut does not raise it.
    updateSilenceCounter (silenceBeforeEcho, block, echoThreshold);
    echo.process (block, echoParams);
    // Measured between ECHO and SPACE, so this counter tells how long the reverb's input has been
    // silent.
    updateSilenceCounter (silenceAfterEcho, block, echoThreshold);

    rack.processStages (block, fxParams, rackStage::relay, rackStage::space);

    if (pressMaster)
        rack.processStages (block, fxParams, rackStage::press, rackStage::press);
}

// A silent output alone may just be the gap between two echoes. So the output must have been
// silent for the echo time plus a margin, ECHO's input for about one echo time, and SPACE's input
// for its pre-delay plus a margin. With an echo of 500 ms the first wait is 713 ms.
bool SoundEngine::tailsHaveDiedAway() const noexcept
{
    const double echoMs = echoParams.on ? (double) echoParams.delayMs() + echoSilenceExtraMs : 0.0;

    if (silenceAfterChain < samplesFor (echoMs + chainSilenceMs, sampleRate))
        return false;

    if (echoParams.on && silenceBeforeEcho < samplesFor (echoMs, sampleRate))
        return false;

    if (fxParams.spaceOn && silenceAfterEcho < samplesFor (fxParams.spacePreDelayMs() + spaceSilenceExtraMs, sampleRate))
        return false;

    return true;
}

void SoundEngine::noteOn (int note, float velocity, const HovenSettings& settings) noexcept
{
    // The samples so far in this block are processed now, so the note starts a block of its own.
    processControlBlock();

    // A note that arrives during a fade-out ends it at once and starts from silence, instead of
    // being faded along with the old sound.
    if (fadeOutRequested)
        stopAll();

    const bool anyActive = std::any_of (std::begin (voices), std::end (voices), [] (const Voice& v) { return v.active; });

    // A note after a long enough silence starts with empty tails; one into a ringing tail keeps it.
    if (! anyActive && tailsHaveDiedAway())
        resetFx();

    if (isOn (settings.values[pid::reverse]))
    {
        startReverse (velocity, settings);
        return;
    }

    if (reverseActive)
    {
        releaseReverse();
        reverseActive = false;
    }

    bool restartedInPlace = false;
    Voice& current = voices[leadVoice];

    if (current.active)
    {
        // The voice has not rendered a sample yet, as when two notes arrive at the same position.
        // It can be started again in its own slot, with no fade and no second voice.
        if (current.position == 0 && ! current.killing)
        {
            current.start (note, velocity, settings);
            restartedInPlace = true;
        }
        else
        {
            current.beginStealFade();
        }
    }

    if (! restartedInPlace)
    {
        int slot = -1;

        // Looks for a free slot in a circle from the one after the lead: with four voices and lead
        // 2 the order is 3, 0, 1, 2. The mask requires numVoices to be a power of two.
        for (int k = 1; k <= numVoices && slot < 0; ++k)
        {
            const int candidate = (leadVoice + k) & (numVoices - 1);
            if (! voices[candidate].active)
                slot = candidate;
        }

        if (slot < 0)
        {
            // All four sound: steal the quietest fading voice, else the oldest; never the lead.
            const auto level = [this] (int v) { return voices[v].killing ? voices[v].killGain : 1.0f; };
            // Slots are handed out in a circle, so the one after the lead is the starting choice.
            // Only a strictly lower level replaces it: a fading voice at 0.3 is taken before one
            // at 1.
            slot = (leadVoice + 1) & (numVoices - 1);

            for (int j = 0; j < numVoices; ++j)
                if (j != leadVoice && level (j) < level (slot))
                    slot = j;
        }

        leadVoice = slot;
        Voice& chosen = voices[slot];

        if (chosen.active)
        {
            // The stolen voice's last output decays instead of jumping to 0.
            stealOffsetL += chosen.lastOut[0];
            stealOffsetR += chosen.lastOut[1];
            chosen.active = false;
        }

        chosen.start (note, velocity, settings);

        if (! firstBlock)
        {
            // The blend starts from the values in use now, even if they are halfway through an
            // earlier crossfade, so the effects do not jump.
            std::copy (std::begin (values), std::end (values), crossfadeFrom);
            crossfadeRemaining = crossfadeBlocks;
        }
    }

    noteStarted = true;
    spaceFreezeDone = false;
    tailCutDone = false;
    // The engine's clock restarts with the note, and a count of 0 makes the next render read the
    // controls at its first sample. This relies on blockPos being 0, which the processControlBlock
    // call at the top ensures.
    samplePos = 0;
    samplesLeftInBlock = 0;
}

void SoundEngine::moveClipToFading() noexcept
{
    fadingClip = currentClip;
    fadingClipPos = currentClipPos;
    fadingClipGain = currentClipGain;
    // The step scales with the clip's gain, so the fade lasts 8 ms at any velocity: 384 samples at
    // 48000 Hz. The lower bound of 1 prevents a division by zero.
    fadingClipStep = currentClipGain / (float) std::max (1L, std::lround (sampleRate * clipFadeSeconds));
    currentClip = nullptr;
}

// Fades the voices and any clip already playing, then sets up the new clip. The clip position
// serves as its clock; samplePos is left running.
void SoundEngine::startReverse (float velocity, const HovenSettings& settings) noexcept
{
    for (auto& v : voices)
        if (v.active && ! v.killing)
            v.beginStealFade();

    // A clip that has not played a sample yet is replaced without a fade.
    const bool untouchedClip = reverseActive && currentClip != nullptr && currentClipPos == 0;

    if (! untouchedClip && currentClip != nullptr)
        moveClipToFading();

    const auto& clip = settings.reverseClip;

    // mixReverse reads the clip sample for sample from channels 0 and 1, with no resampling. A
    // clip at another rate or with fewer than two channels is therefore not played, and the note
    // stays silent.
    if (clip != nullptr && std::abs (clip->sampleRate - sampleRate) < clipRateTolerance && clip->buffer.getNumChannels() >= 2)
    {
        currentClip = clip;
        currentClipLength = clip->buffer.getNumSamples();
    }
    else
    {
        currentClip = nullptr;
        currentClipLength = 0;
    }

    currentClipPos = 0;
    currentClipGain = std::isfinite (velocity) ? std::clamp (velocity, 0.0f, 1.0f) : 1.0f;
    // Stays set after the clip has ended, so the position and length queries go on describing the
    // clip until a forward note or a reset.
    reverseActive = true;
}

void SoundEngine::releaseReverse() noexcept
{
    if (currentClip != nullptr)
        moveClipToFading();
}

void SoundEngine::mixReverse (float* left, float* right, int numSamples) noexcept
{
    if (fadingClip != nullptr)
    {
        const auto& b = fadingClip->buffer;
        const std::int64_t length = b.getNumSamples();
        const float* cL = b.getReadPointer (0);
        const float* cR = b.getReadPointer (1);

        for (int i = 0; i < numSamples && fadingClipGain > 0.0f && fadingClipPos < length; ++i)
        {
            // The gain drops before it is used, so the first faded sample is already one step
            // down. The clip is let go when its gain or its samples run out.
            fadingClipGain = std::max (0.0f, fadingClipGain - fadingClipStep);
            left[i] += fadingClipGain * cL[fadingClipPos];
            right[i] += fadingClipGain * cR[fadingClipPos];
            ++fadingClipPos;
        }

        if (fadingClipGain <= 0.0f || fadingClipPos >= length)
            fadingClip = nullptr;
    }

    if (currentClip != nullptr)
    {
        const auto& b = currentClip->buffer;
        const std::int64_t length = b.getNumSamples();
        // Limits the copy to what is left of the clip: with 100 samples remaining and a block of
        // 256, only 100 are added.
        const int k = (int) std::clamp<std::int64_t> (length - currentClipPos, 0, numSamples);
        const float* cL = b.getReadPointer (0) + currentClipPos;
        const float* cR = b.getReadPointer (1) + currentClipPos;

        for (int i = 0; i < k; ++i)
        {
            left[i] += currentClipGain * cL[i];
            right[i] += currentClipGain * cR[i];
        }

        currentClipPos += k;

        if (currentClipPos >= length)
            currentClip = nullptr;
    }
}

void SoundEngine::addStealOffset (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] += stealOffsetL;
        right[i] += stealOffsetR;
        stealOffsetL *= stealDecay;
        stealOffsetR *= stealDecay;
    }

    // An exponential decay does not reach 0 in a useful time, so both offsets are dropped once
    // they are inaudible, and render can skip this step. From 0.5 that takes about 7.7 ms.
    if (std::abs (stealOffsetL) < stealOffsetFloor && std::abs (stealOffsetR) < stealOffsetFloor)
        stealOffsetL = stealOffsetR = 0.0f;
}

void SoundEngine::guardNonFinite (float* left, float* right, int numSamples) noexcept
{
    // One sum stands in for a test of each sample, since a NaN or an infinity anywhere makes it
    // non-finite.
    float sum = 0.0f;

    for (int i = 0; i < numSamples; ++i)
        sum += left[i] + right[i];

    if (std::isfinite (sum))
        return;

    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
    fadingClip = nullptr;
    currentClip = nullptr;

    for (auto& v : voices)
        v.active = false;

    // The stages are reset too, because a feedback path could hold the bad value and bring it back
    // in the next block.
    resetStages();
    stealOffsetL = stealOffsetR = 0.0f;
}

void SoundEngine::requestFadeOut() noexcept
{
    // Only sets the flag. The fade begins with the next control block processed, and samples
    // already in the ring play at full level.
    fadeOutRequested = true;
}

bool SoundEngine::isSounding() const noexcept
{
    // Only the lead voice or the current clip counts. Voices being faded out, a fading clip and
    // effect tails do not.
    return reverseActive ? currentClip != nullptr : voices[leadVoice].active;
}

double SoundEngine::playPositionSeconds() const noexcept
{
    return (double) (reverseActive ? currentClipPos : voices[leadVoice].position) / sampleRate;
}

double SoundEngine::playLengthSeconds() const noexcept
{
    // The length is stored apart from the clip, because the clip pointer is dropped as soon as it
    // has played out or been released.
    return (double) (reverseActive ? currentClipLength : voices[leadVoice].buildLength) / sampleRate;
}

void SoundEngine::applyOutputGuard (juce::AudioBuffer<float>& buffer, int numSamples, const HovenSettings& settings) noexcept
{
    // Any value other than 0 selects the limiter.
    const auto mode = truncToInt (settings.values[pid::outClipMode]) == 0 ? OutputGuardMode::clip : OutputGuardMode::limit;
    // The namespace is needed because this method hides the free function of the same name.
    // limiterGain goes in by reference, so the limiter's recovery continues across host blocks.
    hoven::applyOutputGuard (buffer, numSamples, isOn (settings.values[pid::outClipOn]), mode, limiterGain, limiterRelease);
}
} // namespace hoven
