#pragma once

#include "engine/SoundEngine.h"
#include "model/HovenSettings.h"
#include "model/ReverseClip.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace hoven
{
/** Block size of the offline render loop and of the offline output guard. */
inline constexpr int offlineBlockSize = 512;

/** Beyond the hoven's length and release, how long a sound that never falls quiet may still render. */
inline constexpr double renderOverrunSeconds = 20.0;

/** Beyond the hoven's length and release, the room reserved up front for the collected samples. */
inline constexpr double renderCapacitySlackSeconds = 2.0;

/** A sample counts as sounding when its magnitude is strictly above -90 dBFS (10^-4.5). */
inline constexpr float renderLoudThreshold = 3.1622776601683794e-5f;

/** A run of quiet this long, with nothing left playing, ends the render. */
inline constexpr double renderQuietEndSeconds = 0.2;

/** The engine's output runs one control block late; that many leading samples are dropped. */
inline constexpr int engineOutputDelaySamples = 32;

/** The last stretch of a forward render fades out linearly so the cut at the end never clicks. */
inline constexpr double renderEndFadeSeconds = 0.003;

/** A render within this fraction of a whole bar or beat already counts as whole. */
inline constexpr double reversePaddingTolerance = 1.0e-9;

/** Recovery time constant of the offline output guard's limiter. */
inline constexpr double offlineLimiterReleaseSeconds = 0.06;

/** The rate an offline render falls back to when it is handed one that is not a positive finite number. */
inline constexpr double offlineFallbackSampleRate = 48000.0;

//==============================================================================
/** The question a render asks once before each block: "should I give up now?".

    A non-owning reference to a callable (or nothing, which never stops); the callable must outlive the
    render it is handed to, which holds for any lambda written in the call itself. A plain function
    pointer behind it keeps the render loop free of templates and of std::function allocations.
*/
class RenderStopTest
{
public:
    /** Never stops. */
    RenderStopTest() noexcept = default;

    template <typename Callable>
        requires (! std::is_same_v<std::remove_cvref_t<Callable>, RenderStopTest>
                  && std::is_invocable_r_v<bool, std::remove_reference_t<Callable>&>)
    RenderStopTest (Callable&& callable) noexcept // NOLINT: converting on purpose
        : context (const_cast<void*> (static_cast<const void*> (std::addressof (callable)))),
          ask ([] (void* c) { return static_cast<bool> ((*static_cast<std::remove_reference_t<Callable>*> (c))()); })
    {
    }

    /** Stops once the calling juce::Thread is asked to exit; on any other thread it never stops. */
    static RenderStopTest threadExit() noexcept;

    /** Stops once the flag is true; a null flag never stops. */
    static RenderStopTest cancelFlag (const std::atomic<bool>* flag) noexcept;

    bool operator()() const { return ask != nullptr && ask (context); }

private:
    RenderStopTest (void* c, bool (*a) (void*)) noexcept : context (c), ask (a) {}

    void* context = nullptr;
    bool (*ask) (void*) = nullptr;
};

//==============================================================================
/** The render loop: plays the settings' note from a reset engine until the sound has died away (or the
    longest render is reached), appending every rendered sample to left and right.

    Returns one past the index of the last loud sample (0 when none was loud), or -1 when the stop test
    ended it. Runs with denormals flushed to zero and restores the caller's floating-point mode.
*/
std::int64_t renderNote (SoundEngine& engine,
                         const HovenSettings& settings,
                         std::vector<float>& left,
                         std::vector<float>& right,
                         RenderStopTest shouldStop,
                         bool guardEachBlock);

/** The same render loop, handing each rendered block (left, right, sample count) to onBlock instead of
    keeping it; for renders that fold the sound as it comes, such as the lane canvas's picture. */
std::int64_t renderNoteBlocks (SoundEngine& engine,
                               const HovenSettings& settings,
                               const std::function<bool()>& shouldStop,
                               bool guardEachBlock,
                               const std::function<void (const float*, const float*, int)>& onBlock);

/** One note of the settings from a fresh engine, latency removed and the end faded: two channels, or an
    empty buffer (no channels, no samples) when stopped. */
juce::AudioBuffer<float> renderForward (const HovenSettings& settings,
                                        double sampleRate,
                                        RenderStopTest shouldStop = {},
                                        bool guardEachBlock = false);

/** The reversed clip of the whole hoven, padded at its front to whole bars ("Bars") or beats ("Time").
    Stops when the calling juce::Thread is asked to exit. Null when stopped. */
ReverseClip::Ptr renderReverseClip (const HovenSettings& settings, double sampleRate);

/** The reversed clip, never stopped: for the audio thread when the host processes offline. */
ReverseClip::Ptr renderReverseClipNow (const HovenSettings& settings, double sampleRate);

/** The reversed clip for a drag-out export, abandoned when the cancel flag becomes true. */
ReverseClip::Ptr renderReverseForExport (const HovenSettings& settings,
                                         double sampleRate,
                                         const std::atomic<bool>* cancelFlag = nullptr);

/** The "Loop" tail mode's export: one cycle of the hoven's length with the release and effect tails
    wrapped round onto its start, through the offline output guard. Empty when stopped. */
juce::AudioBuffer<float> renderLoopTail (const HovenSettings& settings, double sampleRate, RenderStopTest shouldStop = {});

/** The drag-out buffer: the reversed clip at the note's velocity, the folded loop, or the plain forward
    render, each through the output guard. Empty when cancelled. */
juce::AudioBuffer<float> renderForExport (const HovenSettings& settings,
                                          double sampleRate,
                                          const std::atomic<bool>* cancelFlag = nullptr);

/** The same export for the preview picture, abandoned when shouldStop answers true (an empty function
    never stops). */
juce::AudioBuffer<float> renderForExport (const HovenSettings& settings,
                                          double sampleRate,
                                          const std::function<bool()>& shouldStop);

/** The offline output guard over a whole two-channel buffer, in place: non-finite samples become 0, then
    with "outClipOn" the "outClipMode" clip or limit, with a limiter of its own that starts at unity. */
void applyOutputGuard (juce::AudioBuffer<float>& buffer, const HovenSettings& settings, double sampleRate);
} // namespace hoven
