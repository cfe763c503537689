#pragma once

// What the voice's files share: the control block (Voice.cpp), the oscillators' set-up
// (VoiceOscillatorSetup.cpp) and the block render (VoiceRender.cpp) read notes, switches and levels
// through these. Included by the voice's own files only.

#include "Voice.h"

#include <algorithm>

namespace hoven
{
namespace voiceShared
{
    constexpr float pi = 3.14159265f;

    inline double noteHz (PowerOfTwoMemo& memo, double note) noexcept { return 440.0 * memo ((note - 69.0) / 12.0); }

    inline bool isOn (float v) noexcept { return v > 0.5f; }

    inline float clamp01 (float v) noexcept { return std::clamp (v, 0.0f, 1.0f); }
} // namespace voiceShared
} // namespace hoven
