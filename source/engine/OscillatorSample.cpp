// The one-sample form: process (float&, float&, ...) renders the stack one sample at a time, voice
// after voice, and the Shepard layer's partials. It is the reference the block form (OscillatorRun.cpp)
// matches; the block form also calls renderStack for the samples of a wave or warp crossfade, and
// renderShepard for every sample the Shepard layer sounds.

#include "Oscillator.h"
#include "OscillatorShared.h"

#include <cmath>

namespace hoven
{
using namespace oscillatorShared;

namespace
{
    constexpr float twoPi = 6.28318530717958647692f;
} // namespace

//==============================================================================
float Oscillator::readWarped (int wave, const WarpSettings& w, const MipPosition& mip, float phase, float offset) const noexcept
{
    const auto rows = rowsFor (wave, mip);
    return warpedRead (WarpShape (w), phase, offset, sineRow, RowReader { rows.row, rows.nextRow, rows.blend });
}

// Moves no state: phase, increment and mix come in as values, so renderStack can call it twice for
// one voice in the same sample, once per wave and warp. The table rows are looked up here from the
// wave passed in, whereas renderVoices reads the rows held in voiceRows.
float Oscillator::renderStackVoice (int wave, const WarpSettings& w, int voice, float phase, float increment,
                                    float mix, float phaseModulation) const noexcept
{
    const auto rows = rowsFor (wave, mips[voice]);
    const RowReader table { rows.row, rows.nextRow, rows.blend };

    // Any mode outside the warp range takes the plain path, as the default case in renderStack
    // does.
    if (w.mode <= warpOff || w.mode >= numWarpModes)
    {
        // At mix 0 only subOscSample is heard, at mix 1 only the table, and each is skipped when
        // it would have no weight. With mix 0.25, a sub sample of 0.8 and a table sample of 0.4
        // give 0.8 + (0.4 - 0.8) * 0.25 = 0.7. Phase modulation reaches the table read alone.
        float y = mix < 1.0f ? subOscSample (wave, phase, increment) : 0.0f;

        if (mix > 0.0f)
            y += (table (phase + phaseModulation) - y) * mix;

        return y;
    }

    float y = warpedRead (WarpShape (w), phase, phaseModulation, sineRow, table);

    if (w.mode == hardSync)
        y += syncCorrection (w, phase, increment, table);

    return y;
}

// The mode is a template argument, so it is chosen once per sample in renderStack and not again
// for each voice.
template <int mode>
void Oscillator::renderVoices (float& left, float& right, const WarpSettings& current, float amount, float gain,
                               float phaseModulation, bool gliding) noexcept
{
    const WarpShape shape (current);

    // Summed locally: the outputs are references the compiler must assume alias the voice state.
    float sumLeft = 0.0f, sumRight = 0.0f;

    for (int k = 0; k < numSoundingVoices; ++k)
    {
        const int j = soundingVoices[k];

        // A voice settled at zero on both sides is skipped whole: its phase, mix ramp and
        // increment stay put. The block form stops a voice on the same condition, so both forms
        // leave the same state behind.
        if (gainL[j].value == 0.0f && gainR[j].value == 0.0f && gainL[j].stepsLeft == 0 && gainR[j].stepsLeft == 0)
            continue;

        // The offset shifts only this local phase, never the stored one. One subtraction is enough
        // while the sum stays below 2: 0.5 * 0.6 + 0.9 = 1.2 wraps to 0.2.
        float phase = amount * phaseOffsets[j] + phases[j];
        if (phase >= 1.0f)
            phase -= 1.0f;

        // Stepped for each voice that sounds, even in the warp modes, which do not use the value.
        const float mix = tableMix[j].next();
        const float increment = increments[j];
        const RowReader table { voiceRows[j].row, voiceRows[j].nextRow, voiceRows[j].blend };
        float y;

        if constexpr (mode == warpOff)
        {
            y = mix < 1.0f ? subOscSample (stackWave, phase, increment) : 0.0f;

            if (mix > 0.0f)
                y += (table (phase + phaseModulation) - y) * mix;
        }
        else
        {
            y = warpedRead<mode> (shape, phase, phaseModulation, sineRow, table);

            if constexpr (mode == hardSync)
                y += syncCorrection (current, phase, increment, table);
        }

        const float x = y * gain;
        const float gl = gainL[j].next();
        const float gr = gainR[j].next();

        phases[j] += increment;
        if (phases[j] >= 1.0f)
            phases[j] -= 1.0f;

        // Applied after the phase has advanced, so a glide step first counts in the next sample.
        if (gliding)
            increments[j] *= glides[j];

        sumLeft += x * gl;
        sumRight += x * gr;
    }

    left += sumLeft;
    right += sumRight;
}

// Each call steps the stack's ramps once, whichever path follows, so it must run exactly once per
// rendered sample.
void Oscillator::renderStack (float& left, float& right, float phaseModulation) noexcept
{
    const float fade = crossfade.next();
    const float amount = phaseAmount.next();
    const float gain = warpGain.next();
    const WarpSettings current { warp.mode, warpMain.next(), warpPivot.next(), warpMix.next() };

    // The glides bring each increment to its block target in one block; a stack that keeps running
    // without a new setup (a modulator whose wave turned to Shepard) then holds its pitch.
    const bool gliding = glideSamplesLeft > 0;
    // The flag is taken before the count drops, so a count of 1 still glides this sample and then
    // ends at 0.
    if (gliding)
        --glideSamplesLeft;

    if (fade >= 1.0f)
    {
        switch (current.mode)
        {
            case hardSync:   renderVoices<hardSync> (left, right, current, amount, gain, phaseModulation, gliding); return;
            case windowSync: renderVoices<windowSync> (left, right, current, amount, gain, phaseModulation, gliding); return;
            case bend:       renderVoices<bend> (left, right, current, amount, gain, phaseModulation, gliding); return;
            case knee:       renderVoices<knee> (left, right, current, amount, gain, phaseModulation, gliding); return;
            case width:      renderVoices<width> (left, right, current, amount, gain, phaseModulation, gliding); return;
            case steps:      renderVoices<steps> (left, right, current, amount, gain, phaseModulation, gliding); return;
            default:         renderVoices<warpOff> (left, right, current, amount, gain, phaseModulation, gliding); return;
        }
    }

    // The 32 samples after a wave or warp change render both stacks and crossfade them.
    float sumLeft = 0.0f, sumRight = 0.0f;

    for (int k = 0; k < numSoundingVoices; ++k)
    {
        const int j = soundingVoices[k];

        if (gainL[j].value == 0.0f && gainR[j].value == 0.0f && gainL[j].stepsLeft == 0 && gainR[j].stepsLeft == 0)
            continue;

        float phase = amount * phaseOffsets[j] + phases[j];
        if (phase >= 1.0f)
            phase -= 1.0f;

        const float mix = tableMix[j].next();
        float x = renderStackVoice (stackWave, current, j, phase, increments[j], mix, phaseModulation) * gain;
        // The old stack shares the new one's phase, increment and mix, and its own gain is applied
        // before the blend. At fade 0.25, old 0.8 and new 0.4 give 0.7.
        const float old = renderStackVoice (previousWave, previousWarp, j, phase, increments[j], mix, phaseModulation)
                          * previousWarpGain;
        x = old + (x - old) * fade;

        const float gl = gainL[j].next();
        const float gr = gainR[j].next();

        // Advanced once for the pair, after both stacks have read the same phase.
        phases[j] += increments[j];
        if (phases[j] >= 1.0f)
            phases[j] -= 1.0f;

        if (gliding)
            increments[j] *= glides[j];

        sumLeft += x * gl;
        sumRight += x * gr;
    }

    left += sumLeft;
    right += sumRight;
}

// The stereo outputs are added to, while monoOut is overwritten.
void Oscillator::process (float& left, float& right, float phaseModulation, float& monoOut) noexcept
{
    // Both levels step on every sample, even when their layer is not rendered.
    const float a = stackLevel.next();
    const float z = shepardLevel.next();

    float stackLeft = 0.0f, stackRight = 0.0f, shepardLeft = 0.0f, shepardRight = 0.0f;

    // A modulator keeps one layer running at level zero, picked by the Shepard target, because
    // monoOut still needs its signal.
    if (a != 0.0f || (modulator && shepardLevel.target == 0.0f))
        renderStack (stackLeft, stackRight, phaseModulation);

    if (z != 0.0f || (modulator && shepardLevel.target != 0.0f))
        renderShepard (shepard, shepardLeft, shepardRight);

    // Taken before the levels and the DC blocker, so fading the audible output leaves the
    // modulation signal at full strength.
    monoOut = (stackLeft + stackRight + shepardLeft + shepardRight) * sqrtTwo;

    const float xLeft = stackLeft * a + shepardLeft * z;
    const float xRight = stackRight * a + shepardRight * z;

    // The DC blocker passes changes and lets a constant die away: an input that steps from 0 to 1
    // and stays there gives 1, then dcCoefficient, then its square.
    const float yLeft = dcCoefficient * dcOutLeft + xLeft - dcInLeft;
    const float yRight = dcCoefficient * dcOutRight + xRight - dcInRight;
    dcInLeft = xLeft;
    dcOutLeft = yLeft;
    dcInRight = xRight;
    dcOutRight = yRight;

    left += yLeft;
    right += yRight;
}

//==============================================================================
void renderShepard (ShepardLayer& layer, float& left, float& right) noexcept
{
    float sumLeft = 0.0f, sumRight = 0.0f;

    for (int i = 0; i < ShepardLayer::numPartials; ++i)
    {
        // The level, phase and increment move on even for a silent partial, so it comes back in at
        // its proper place. Only the sines are skipped.
        const float level = layer.levels[i].next();

        if (level != 0.0f)
        {
            sumLeft += level * std::sin (twoPi * layer.phases[i]);
            // The sum may pass 1 without a wrap, since the sine repeats every whole turn.
            sumRight += level * std::sin (twoPi * (layer.phases[i] + layer.stereoOffsets[i]));
        }

        layer.phases[i] += layer.increments[i];
        if (layer.phases[i] >= 1.0f)
            layer.phases[i] -= 1.0f;

        // No sample count ends this glide, unlike the stack's; every call bends the pitch one step
        // further.
        layer.increments[i] *= layer.glides[i];
    }

    left += sumLeft;
    right += sumRight;
}

} // namespace hoven
