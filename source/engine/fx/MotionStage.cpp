/*
 * Runs a stereo block through one of three modulation effects: a swept comb delay, a swept
 * all-pass chain or a three-voice ensemble. process() turns the settings into bounded targets. For
 * each frame, updateControls() glides towards them and advances the phases, and renderSlot() picks
 * the effect. A structural change is built in the second slot and crossfaded, with both slots fed
 * the same controls. The dry lines record the input in every mode, so a new slot can start from
 * recent sound. prepare() must run first, or process() leaves the block alone.
 */
#include "MotionStage.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace hoven
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr float pi = 3.14159265358979f;

    // Quarter-note beats per "fxMotionDivision" choice: 8/1 down to 1/32, with triplets.
    constexpr double divisionBeats[] = { 32.0, 16.0, 8.0, 4.0, 2.0, 4.0 / 3.0, 1.0, 2.0 / 3.0,
                                         0.5, 1.0 / 3.0, 0.25, 0.125 };

    // At 15 Hz the period is 66.7 ms, and full depth doubles it to 133 ms, which still fits.
    constexpr double lineSeconds = 0.15;       // the longest Jet sweep at a 15 Hz centre and full depth
    constexpr double crossfadeSeconds = 0.02;  // structural changes
    constexpr double controlSeconds = 0.01;    // rate, depth, width, interval, feedback, spread, delay
    constexpr double centreSeconds = 0.004;    // each of the two centre glides
    constexpr double mixSeconds = 0.02;
    constexpr double riseSeconds = 0.005;
    constexpr float jetFeedbackHighPassHz = 35.0f;
    constexpr float throughZeroSeconds = 0.006f; // the dry reference's delay, around which the wet passes

    constexpr float highestSweepFraction = 0.45f;  // of the sample rate: the Jet centre and the phaser sweep
    constexpr float highestCornerFraction = 0.49f; // of the sample rate: where a one-pole's tan stays finite
    constexpr float lowestJetCentreHz = 15.0f;
    constexpr float lowestPhaseHz = 20.0f;
    constexpr float phaseOctavesAtFullDepth = 2.0f;
    constexpr float phaseFeedbackBand = 6.0f;      // the feedback band reaches this factor either side
    constexpr float ensembleSweepMs = 2.5f;        // the main LFO's swing of each voice at full depth
    constexpr float ensembleShimmerMs = 0.2f;      // and the faster second LFO's

    // The centre's glide range, 5 Hz to 20 kHz, in octaves.
    constexpr float log2MinCentre = 2.3219281f;
    constexpr float log2MaxCentre = 14.2877124f;

    float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

    // A NaN or infinity takes the fallback, not the nearest limit.
    float clampedSetting (float value, float fallback, float low, float high) noexcept
    {
        return std::clamp (finiteOr (value, fallback), low, high);
    }

    // Negative phases wrap upwards too: -0.25 becomes 0.75.
    double wrapped (double phase) noexcept { return phase - std::floor (phase); }

    /** The integrator gain of a one-pole TPT filter, its corner kept where tan stays finite. */
    float onePoleGain (float cornerHz, float sampleRate) noexcept
    {
        return std::tan (pi * std::clamp (cornerHz, 1.0f, highestCornerFraction * sampleRate) / sampleRate);
    }

    /** One sample of a one-pole TPT low-pass with gain g on state z. */
    float onePoleLowPass (float x, float& z, float g) noexcept
    {
        // The trapezoidal form: v is half of the state's change, so it is added once for the
        // output and again for the new state. Callers get the high-pass as x - low and a
        // first-order all-pass as 2 * low - x.
        const float v = g / (1.0f + g) * (x - z);
        const float low = v + z;
        z = low + v;
        return low;
    }

    // The settings that cannot glide. A change in one of them needs a second slot and a crossfade.
    struct Configuration
    {
        int mode, shape, stages;
        bool track, throughZero;
    };

    Configuration wantedConfiguration (const MotionParams& p) noexcept
    {
        Configuration c;
        c.mode = std::clamp (p.mode, 0, 2);
        c.shape = std::clamp (p.shape, 0, 3);
        // Rounds to a supported length: 5 becomes 6, 7 becomes 8, and 9 or more becomes 12.
        c.stages = p.stages <= 4 ? 4 : (p.stages <= 6 ? 6 : (p.stages < 9 ? 8 : 12));
        c.track = p.track;
        c.throughZero = p.throughZero;

        // Settings a mode does not use are pinned, so touching them never restarts its structure.
        if (c.mode != 1)
            c.stages = 8;

        if (c.mode != 0)
            c.throughZero = false;

        if (c.mode == 2)
        {
            c.shape = 0;
            // This also turns lead tracking off in process(), which reads the flag from here and
            // not from the raw settings.
            c.track = false;
        }

        return c;
    }

    bool differs (const MotionSlot& s, const Configuration& c) noexcept
    {
        return s.mode != c.mode || s.shape != c.shape || s.stages != c.stages || s.track != c.track
               || s.throughZero != c.throughZero;
    }

    void configure (MotionSlot& s, const Configuration& c) noexcept
    {
        s.valid = true;
        s.mode = c.mode;
        s.shape = c.shape;
        s.stages = c.stages;
        s.track = c.track;
        s.throughZero = c.throughZero;
    }

    const Configuration restingConfiguration { 0, 0, 8, true, false };
} // namespace

//==============================================================================
float MotionParams::syncedRateHz (double bpm, int division) noexcept
{
    // An unusable tempo counts as 120 bpm. At 120 bpm a division of 2 beats gives 120 / 60 / 2 = 1
    // Hz.
    const double tempo = std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0;
    const int index = std::clamp (division, 0, (int) std::size (divisionBeats) - 1);
    return (float) (tempo / 60.0 / divisionBeats[index]);
}

// Empties the audio memory but keeps the slot's configuration. The feedback is set to full
// strength, so a slot that should fade in must lower it afterwards.
void MotionSlot::clear() noexcept
{
    for (auto& line : lines)
        line.clear();

    jetHighPass = {};
    phaseHighPass = {};
    phaseLowPass = {};
    allPass = {};
    phaseFeedback = {};
    feedbackFade = 1.0f;
}

float motionLfo (int shape, double phase, bool rise) noexcept
{
    // A rise is clamped, not wrapped, so that a finished rise at phase 1 stays at the top instead
    // of falling back to -1.
    if (shape == 3 && rise)
        return 2.0f * (float) std::clamp (phase, 0.0, 1.0) - 1.0f;

    const float p = (float) wrapped (phase);

    if (shape == 1)
        return -std::cos (2.0f * pi * p);

    // Climbs from -1 to 1 over the first 90 percent of the cycle and returns over the rest, which
    // avoids a sudden jump.
    if (shape == 3)
        return p < 0.9f ? 2.2222223f * p - 1.0f : 1.0f - (p - 0.9f) * 20.0f;

    // The triangle serves both shape 0 and shape 2. jetChannel() tells them apart by sweeping the
    // first linearly and the second in octaves.
    return 1.0f - 4.0f * std::abs (p - 0.5f);
}

//==============================================================================
void MotionStage::prepare (double newSampleRate)
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 48000.0;

    // All lines get the same length, because copyFrom() copies nothing between lines of different
    // sizes. At 48 kHz this is 7208, which the line rounds up to 8192.
    const int n = (int) std::ceil (lineSeconds * sampleRate) + 8;

    for (auto& slot : slots)
        for (auto& line : slot.lines)
            line.prepare (n);

    for (auto& line : dryLines)
        line.prepare (n);

    // The feedback corner is fixed, so its tan is computed once here, unlike the phaser's moving
    // corners.
    jetFeedbackCoefficient = (float) std::tan (juce::MathConstants<double>::pi
                                               * std::min ((double) jetFeedbackHighPassHz, (double) highestCornerFraction * sampleRate) / sampleRate);
    // One step per frame, 1/960 at 48 kHz. It drives both the crossfade and the feedback fade-in,
    // so they end together.
    crossfadeStep = (float) (1.0 / (crossfadeSeconds * sampleRate));

    for (auto* s : { &rateSmoother, &depthSmoother, &widthSmoother, &intervalSmoother, &feedbackSmoother,
                     &spreadSmoother, &delaySmoother })
        s->setTimeConstant (controlSeconds, sampleRate);

    centreSmoother.setTimeConstant (centreSeconds, sampleRate);
    centreSmoother2.setTimeConstant (centreSeconds, sampleRate);
    mixSmoother.setTimeConstant (mixSeconds, sampleRate);
    riseCoefficient = 1.0 - std::exp (-1.0 / (riseSeconds * sampleRate));

    // Comes last so that the freshly sized lines and smoothers start from a defined state.
    reset();
}

void MotionStage::reset() noexcept
{
    for (auto& slot : slots)
    {
        slot.clear();
        configure (slot, restingConfiguration);
    }

    // Marks the first slot as unconfigured, so the first block after a reset adopts its settings
    // directly instead of crossfading from the resting ones.
    slots[0].valid = false;

    for (auto& line : dryLines)
        line.clear();

    for (auto* s : { &rateSmoother, &depthSmoother, &widthSmoother, &intervalSmoother, &feedbackSmoother,
                     &spreadSmoother, &delaySmoother, &centreSmoother, &centreSmoother2, &mixSmoother })
        s->restart();

    lfoPhase = 0.0;
    lfoPhase2 = 0.0;
    riseStarted = false;
    currentSlot = 0;
    crossfading = false;
    crossfadeProgress = 0.0f;
}

//==============================================================================
MotionControls MotionStage::updateControls (const Targets& t) noexcept
{
    // Must be called once per frame, as it moves the smoothers and phases. Every smoother steps in
    // every mode, so none holds an old value when the mode changes.
    MotionControls c;
    const float rate = rateSmoother.step (t.rateHz);
    c.depth = depthSmoother.step (t.depth);
    c.width = widthSmoother.step (t.width);
    // In semitones. Divided by 12 it adds to the lead's octave, so a lead at 440 Hz with an
    // interval of 12 puts the centre at 880 Hz.
    const float interval = intervalSmoother.step (t.interval);
    c.feedback = feedbackSmoother.step (t.feedback);
    c.spread = spreadSmoother.step (t.spread);
    c.delayMs = delaySmoother.step (t.delayMs);
    c.mix = mixSmoother.step (t.mix);

    // The centre glides in octaves, so a jump sounds the same whichever way it goes.
    const float octave = t.trackCentre ? std::clamp (t.log2LeadHz + interval / 12.0f, log2MinCentre, log2MaxCentre)
                                       : t.log2CentreHz;
    // Two glides in series, so the centre eases into a move instead of setting off with a sharp
    // corner.
    c.centreHz = std::exp2 (centreSmoother2.step (centreSmoother.step (octave)));

    if (t.riseProgress >= 0.0)
    {
        if (! riseStarted)
        {
            // The first frame of a rise takes its progress as it is, so it does not glide in from
            // the value of an earlier rise.
            riseValue = t.riseProgress;
            riseStarted = true;
        }

        riseValue += (t.riseProgress - riseValue) * riseCoefficient;
        c.phase = riseValue;
        c.rise = true;
    }
    else
    {
        // The next rise starts afresh. lfoPhase stood still during the rise and carries on from
        // there.
        riseStarted = false;
        lfoPhase = wrapped (lfoPhase + (double) rate / sampleRate);
        c.phase = lfoPhase;
        c.rise = false;
    }

    // The ensemble's second, faster wobble keeps its three voices from beating in step.
    lfoPhase2 = wrapped (lfoPhase2 + (0.5 * (double) rate + 5.0) / sampleRate);
    // Runs during a rise as well. At a rate of 1 Hz it turns at 5.5 Hz.
    c.phase2 = lfoPhase2;
    return c;
}

float MotionStage::jetChannel (MotionSlot& slot, int channel, float x, float lfo, const MotionControls& c) noexcept
{
    const float sr = (float) sampleRate;
    // One period of the centre frequency in samples, so the feedback comb resonates around that
    // pitch: 100 Hz at 48 kHz is 480 samples.
    const float period = sr / std::clamp (c.centreHz, lowestJetCentreHz, highestSweepFraction * sr);
    float delay = period;
    float dry = x;

    if (slot.throughZero)
    {
        // The dry side is delayed too, so the wet tap can sweep past it and cancel through zero.
        const float reference = throughZeroSeconds * sr;
        // Keeps the shortest delay at 2 samples or more, the least the read allows. At 48 kHz the
        // reference is 288; with a 500 Hz centre the excursion is 96, and full depth sweeps from
        // 192 to 384, meeting the dry tap at lfo 0.
        const float excursion = std::min (reference - 2.0f, period);
        delay = (1.0f - (1.0f - lfo) * c.depth) * excursion + reference;
        dry = readFractionalCubic (dryLines[(size_t) channel], reference);
    }
    else if (slot.shape <= 1)
    {
        const float factor = std::exp2 (c.depth);
        const float longest = period * factor;
        const float shortest = period / factor;
        // Linear in time between the ends. For a period of 480 at full depth it runs from 960 down
        // to 240 and passes 600 at the middle.
        delay = longest + (shortest - longest) * (lfo + 1.0f) * 0.5f;
    }
    else
    {
        // Linear in pitch, so the same sweep passes exactly 480 at the middle.
        delay = period * std::exp2 (-c.depth * lfo);
    }

    auto& line = slot.lines[(size_t) channel];
    const float w = readFractionalCubic (line, delay);

    // The feedback path loses its lowest octave, so strong feedback cannot pile up DC or rumble.
    const float high = w - onePoleLowPass (w, slot.jetHighPass[(size_t) channel], jetFeedbackCoefficient);
    // tanh keeps the fed-back part within the feedback amount, at most 0.95, so the line can never
    // hold more than the input plus that. The tap was read before this write, so the newest sample
    // in the line is one frame old.
    line.write (std::tanh (high) * slot.feedbackFade * c.feedback + x);

    return dry + (w - dry) * c.mix;
}

float MotionStage::phaseChannel (MotionSlot& slot, int channel, float x, float lfo, const MotionControls& c) noexcept
{
    const float sr = (float) sampleRate;
    const auto ch = (size_t) channel;
    // Full depth moves two octaves either way: a 1 kHz centre sweeps from 250 Hz to 4 kHz.
    const float swept = std::clamp (std::exp2 (phaseOctavesAtFullDepth * c.depth * lfo) * c.centreHz, lowestPhaseHz,
                                    highestSweepFraction * sr);
    const float ratio = 1.0f + 0.5f * c.spread;
    const int n = slot.stages;

    // phaseFeedback holds the previous frame's result, since this frame's is only known after the
    // chain. That one-sample delay is what makes the loop computable.
    float u = x + std::tanh (slot.phaseFeedback[ch]) * slot.feedbackFade * c.feedback;
    auto& states = slot.allPass[ch];

    // With no spread the stages share one corner, so a single tan serves the whole chain.
    if (ratio == 1.0f)
    {
        const float g = onePoleGain (swept, sr);

        // Each all-pass keeps the level and turns the phase by up to half a cycle. Mixed with the
        // dry sound, n equal stages give n / 2 notches.
        for (int k = 0; k < n; ++k)
            u = 2.0f * onePoleLowPass (u, states[(size_t) k], g) - u;
    }
    else
    {
        // Spaces the corners evenly in pitch around the sweep. Four stages at a ratio of 1.5 run
        // from 0.54 to 1.84 times the swept frequency.
        float corner = swept * std::pow (ratio, -0.5f * (float) (n - 1));

        for (int k = 0; k < n; ++k)
        {
            u = 2.0f * onePoleLowPass (u, states[(size_t) k], onePoleGain (corner, sr)) - u;
            corner *= ratio;
        }
    }

    // Only the band around the notches feeds back, which keeps the resonance on the sweep.
    const float high = u - onePoleLowPass (u, slot.phaseHighPass[ch], onePoleGain (swept / phaseFeedbackBand, sr));
    slot.phaseFeedback[ch] = onePoleLowPass (high, slot.phaseLowPass[ch], onePoleGain (swept * phaseFeedbackBand, sr));

    return x + (u - x) * c.mix;
}

std::array<float, 2> MotionStage::ensemble (float xL, float xR, const MotionControls& c) noexcept
{
    const float samplesPerMs = (float) (sampleRate * 0.001);
    // Sine and cosine keep the summed power constant: at half mix both gains are 0.707.
    const float wetGain = std::sin (c.mix * pi * 0.5f);
    const float dryGain = std::cos (c.mix * pi * 0.5f);
    const float x[2] = { xL, xR };
    std::array<float, 2> out {};

    for (size_t ch = 0; ch < 2; ++ch)
    {
        // Full width puts the right channel's voices half a cycle away from the left's.
        const double offset = ch == 0 ? 0.0 : 0.5 * (double) c.width;
        float sum = 0.0f;

        for (int tap = 0; tap < 3; ++tap)
        {
            // The voices sit a third of a cycle apart, so their sweeps cancel on average and the
            // overall delay stays put.
            const double o = tap / 3.0 + offset;
            // With the delay limited to 5..25 ms, this stays between 2.3 and 27.7 ms, well inside
            // the line.
            const float ms = (float) std::sin (twoPi * wrapped (c.phase + o)) * ensembleSweepMs * c.depth + c.delayMs
                             + (float) std::sin (twoPi * wrapped (c.phase2 + o)) * ensembleShimmerMs * c.depth;
            // The voices read the shared dry lines and nothing feeds back, so this mode leaves the
            // slot's own lines unused.
            sum += readFractionalCubic (dryLines[ch], ms * samplesPerMs);
        }

        out[ch] = wetGain * (sum / 3.0f) + dryGain * x[ch];
    }

    return out;
}

std::array<float, 2> MotionStage::renderSlot (MotionSlot& slot, float xL, float xR, const MotionControls& c) noexcept
{
    // Advances once per call, so a slot must be rendered exactly once per frame. Once at 1 it
    // stays there.
    slot.feedbackFade = std::min (1.0f, slot.feedbackFade + crossfadeStep);

    if (slot.mode == 2)
        return ensemble (xL, xR, c);

    const float lfoL = motionLfo (slot.shape, c.phase, c.rise);
    // Width moves the right channel ahead by up to half a cycle, where the two sides sweep in
    // opposite directions.
    const float lfoR = motionLfo (slot.shape, c.phase + 0.5 * (double) c.width, c.rise);

    if (slot.mode == 1)
        return { phaseChannel (slot, 0, xL, lfoL, c), phaseChannel (slot, 1, xR, lfoR, c) };

    return { jetChannel (slot, 0, xL, lfoL, c), jetChannel (slot, 1, xR, lfoR, c) };
}

//==============================================================================
void MotionStage::process (juce::AudioBuffer<float>& block, const MotionParams& params) noexcept
{
    // An unprepared stage has no lines to run on; it passes the sound as an off stage does.
    if (! params.on || block.getNumChannels() < 2 || ! dryLines[0].isPrepared())
    {
        // Being marked inactive makes the next block that runs start from a full reset, so no old
        // echoes return.
        active = false;
        return;
    }

    if (! active)
    {
        reset();
        active = true;
    }

    // A change that arrives during a crossfade waits: it is compared again in each block and
    // starts its own fade once the running one has ended.
    const auto wanted = wantedConfiguration (params);
    auto& current = slots[(size_t) currentSlot];

    if (! current.valid)
    {
        configure (current, wanted);
    }
    else if (! crossfading && differs (current, wanted))
    {
        // The new structure starts with the recent input already in its lines, so it is not heard
        // filling up from silence, and its feedback fades in with the crossfade.
        auto& next = slots[(size_t) (1 - currentSlot)];
        // Has to come before the copies, which it would wipe, and before feedbackFade is zeroed,
        // since it sets that to 1.
        next.clear();
        next.lines[0].copyFrom (dryLines[0]);
        next.lines[1].copyFrom (dryLines[1]);
        configure (next, wanted);
        next.feedbackFade = 0.0f;
        crossfadeProgress = 0.0f;
        crossfading = true;
    }

    const MotionParams defaults;
    Targets t;
    t.rateHz = clampedSetting (params.rateHz, defaults.rateHz, 0.01f, 20.0f);
    t.depth = clampedSetting (params.depth, defaults.depth, 0.0f, 1.0f);
    t.width = clampedSetting (params.width, defaults.width, 0.0f, 1.0f);
    t.interval = clampedSetting (params.interval, defaults.interval, -24.0f, 24.0f);
    t.feedback = clampedSetting (params.feedback, defaults.feedback, -0.95f, 0.95f);
    t.spread = clampedSetting (params.spread, defaults.spread, 0.0f, 1.0f);
    t.delayMs = clampedSetting (params.delayMs, defaults.delayMs, 5.0f, 25.0f);
    t.mix = clampedSetting (params.mix, defaults.mix, 0.0f, 1.0f);
    // False for a NaN as well as for zero or less, and the fixed centre is then used.
    t.trackCentre = wanted.track && params.leadHz > 0.0f;
    // The upper limit keeps the logarithm finite for an infinite lead. updateControls() then
    // bounds the result to the glide range.
    t.log2LeadHz = t.trackCentre ? std::log2 (std::min (params.leadHz, 1.0e9f)) : 0.0f;
    t.log2CentreHz = std::log2 (clampedSetting (params.centreHz, defaults.centreHz, 20.0f, 8000.0f));
    // Anything negative means no rise is running, so a non-finite progress falls back to the free
    // LFO.
    t.riseProgress = std::isfinite (params.riseProgress) ? params.riseProgress : -1.0;

    float* left = block.getWritePointer (0);
    float* right = block.getWritePointer (1);

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const float xL = left[i];
        const float xR = right[i];
        // Taken once and shared by both slots, so old and new structures sweep in step during a
        // crossfade.
        const auto c = updateControls (t);
        auto y = renderSlot (slots[(size_t) currentSlot], xL, xR, c);

        if (crossfading)
        {
            const auto z = renderSlot (slots[(size_t) (1 - currentSlot)], xL, xR, c);
            y[0] += (z[0] - y[0]) * crossfadeProgress;
            y[1] += (z[1] - y[1]) * crossfadeProgress;
            crossfadeProgress += crossfadeStep;

            if (crossfadeProgress >= 1.0f)
            {
                // The slot that faded in becomes current, and the old one is free for the next
                // change.
                currentSlot = 1 - currentSlot;
                crossfading = false;
            }
        }

        // Written only after the slots have read, as jetChannel() does with its own line. Writing
        // earlier would move the through-zero reference by one sample against the wet tap.
        dryLines[0].write (xL);
        dryLines[1].write (xR);
        left[i] = y[0];
        right[i] = y[1];
    }
}
} // namespace hoven
