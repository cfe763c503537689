#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace hoven
{
/** The two ways the output guard keeps the output within full scale ("outClipMode"). */
enum class OutputGuardMode
{
    clip = 0,
    limit = 1
};

/** The last stage of the instrument's output, run on the finished host block.

    Non-finite samples become 0 whether the guard is on or not, before any gain is worked out, so one bad
    sample cannot poison the limiter. With the guard on, the first two channels are held within +-1 by a
    hard clip or by a stereo-linked peak limiter with instant attack and an exponential recovery.
    The limiter's gain belongs to the caller (the engine), because it is reset with the effect tails.

    The stretch is samples 0 .. numSamples - 1, clamped to the buffer's length.
*/
void applyOutputGuard (juce::AudioBuffer<float>& buffer,
                       int numSamples,
                       bool guardOn,
                       OutputGuardMode mode,
                       float& limiterGain,
                       float limiterRelease) noexcept;
} // namespace hoven
