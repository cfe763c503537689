/*
 * Renders one note offline, faster or slower than real time, into a two-channel buffer for
 * reversed playback, export or preview. The block loop in renderNoteBlocks drives the engine and
 * finds where the sound ends; renderNote collects its blocks, and renderForward trims and fades
 * the result. The reversed clip and the folded loop are both built from such a forward render,
 * taken unguarded so that the output guard can run on the finished sound. A stop test travels down
 * to the block loop, whose -1 comes back up as an empty buffer or a null clip.
 */
#include "processor/OfflineRender.h"

#include "engine/OutputGuard.h"
#include "engine/ValueCast.h"
#include "model/ParamIds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hoven
{
namespace
{
    constexpr int tailModeRing = 0;
    constexpr int tailModeLoop = 2;
    // Keeps the beat division away from zero: a numerator of 0 is read as 1.
    constexpr int minTimeSigNumerator = 1;
    constexpr int maxTimeSigNumerator = 64;

    // Sample counts are worked out in double and clamped there, so that no absurd rate or length ever
    // reaches an integer cast; a buffer cannot hold more than an int's worth anyway.
    constexpr double maxBufferSamples = (double) std::numeric_limits<int>::max();
    // Just under 2^53, so whole sample counts stay exact in double, and far enough below the
    // 64-bit limit that adding the engine delay cannot overflow.
    constexpr double maxRenderSamples = 9.0e15;

    bool isOn (float v) noexcept { return v > 0.5f; }

    double usableRate (double sampleRate) noexcept
    {
        return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : offlineFallbackSampleRate;
    }

    std::int64_t roundedSamples (double samples) noexcept
    {
        return std::llround (std::clamp (samples, -maxRenderSamples, maxRenderSamples));
    }

    // Drops the fraction instead of rounding and turns negative lengths into 0, so 132.3 samples
    // become 132.
    int bufferLength (double samples) noexcept
    {
        return (int) std::clamp (samples, 0.0, maxBufferSamples);
    }

    bool anyVoiceActive (const SoundEngine& engine) noexcept
    {
        return std::any_of (std::begin (engine.voices), std::end (engine.voices), [] (const Voice& v) { return v.active; });
    }

    // Idle says nothing about silence, since effect tails may still ring, and silence may be a gap
    // between voices; the render loop therefore asks for both before it ends.
    bool engineIsIdle (const SoundEngine& engine) noexcept
    {
        return ! anyVoiceActive (engine) && engine.currentClip == nullptr && engine.fadingClip == nullptr;
    }

    ReverseClip::Ptr renderReversed (const HovenSettings& settings, double sampleRate, RenderStopTest shouldStop)
    {
        const auto rate = usableRate (sampleRate);

        // The clip is the whole hoven at full level: the note's velocity is applied when it plays, and a
        // looped tail would have no end to reverse from.
        auto forwardSettings = settings;
        forwardSettings.values[pid::reverse] = 0.0f;

        if (truncToInt (forwardSettings.values[pid::tailMode]) == tailModeLoop)
            forwardSettings.values[pid::tailMode] = (float) tailModeRing;

        forwardSettings.velocity = 1.0f;
        forwardSettings.reverseClip = nullptr;

        const auto forward = renderForward (forwardSettings, rate, shouldStop, false);
        const int n = forward.getNumSamples();

        // A completed forward render holds at least one sample, so zero samples can only mean it
        // was stopped.
        if (n == 0)
            return nullptr;

        // The reversed note ends on the beat it was played on, so its front is padded to whole units.
        const auto unitSeconds = settings.isTimeMode()
                                   ? settings.barSeconds() / std::clamp (settings.timeSigNumerator, minTimeSigNumerator, maxTimeSigNumerator)
                                   : settings.barSeconds();
        // Example: at 48000 Hz with half-second beats a unit is 24000 samples. A render of 100000
        // samples needs 4.17 units, rounded up to 5, so the clip is 120000 long and starts with
        // 20000 silent samples.
        const auto unitSamples = rate * unitSeconds;
        // The tolerance is taken off before rounding up, so a quotient a hair above a whole number
        // does not add a whole unit of silence.
        const auto units = std::ceil ((double) n / unitSamples - reversePaddingTolerance);
        const auto padded = roundedSamples (std::min (units * unitSamples, maxBufferSamples));
        // Rounding or the tolerance can put the padded length slightly below n; taking the larger
        // keeps the reversing loop's lowest index, length - n, from going negative.
        const int length = (int) std::max ((std::int64_t) n, padded);

        ReverseClip::Ptr clip = new ReverseClip();
        clip->sampleRate = rate;
        clip->buffer.setSize (2, length);
        clip->buffer.clear();

        for (int c = 0; c < 2; ++c)
        {
            const float* src = forward.getReadPointer (c);
            float* dst = clip->buffer.getWritePointer (c);

            for (int j = 0; j < n; ++j)
                dst[length - 1 - j] = src[j];
        }

        return clip;
    }

    juce::AudioBuffer<float> renderExport (const HovenSettings& settings, double sampleRate, RenderStopTest shouldStop)
    {
        const auto rate = usableRate (sampleRate);

        // Reverse is tested before the loop mode, so with both on the export is the reversed clip,
        // whose tail is rendered as a ring.
        if (isOn (settings.values[pid::reverse]))
        {
            const auto clip = renderReversed (settings, rate, shouldStop);

            if (clip == nullptr)
                return {};

            juce::AudioBuffer<float> out (clip->buffer);
            const auto v = settings.velocity;
            // Gain comes before the guard, so the guard works on the level the note plays at. A
            // non-finite velocity counts as full level.
            out.applyGain (std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 1.0f);
            applyOutputGuard (out, settings, rate);
            return out;
        }

        if (truncToInt (settings.values[pid::tailMode]) == tailModeLoop)
            return renderLoopTail (settings, rate, shouldStop);

        // Here the guard runs inside the block loop, so the search for the last loud sample sees
        // guarded output and the end fade comes after the guard.
        return renderForward (settings, rate, shouldStop, true);
    }
} // namespace

//==============================================================================
RenderStopTest RenderStopTest::threadExit() noexcept
{
    return { nullptr, [] (void*) { return juce::Thread::currentThreadShouldExit(); } };
}

RenderStopTest RenderStopTest::cancelFlag (const std::atomic<bool>* flag) noexcept
{
    if (flag == nullptr)
        return {};

    // The const is cast away only to fit the void pointer; the lambda restores it and just loads
    // the flag. The flag is not copied, so it must outlive the render.
    return { const_cast<std::atomic<bool>*> (flag), [] (void* f) { return static_cast<const std::atomic<bool>*> (f)->load(); } };
}

//==============================================================================
std::int64_t renderNoteBlocks (SoundEngine& engine,
                               const HovenSettings& settings,
                               const std::function<bool()>& shouldStop,
                               bool guardEachBlock,
                               const std::function<void (const float*, const float*, int)>& onBlock)
{
    // Long release tails decay into denormals, which would slow the loop by orders of magnitude.
    const juce::ScopedNoDenormals noDenormals;

    const auto sr = engine.getSampleRate();
    // Example: 2 s of length and 0.5 s of release at 48000 Hz give 22.5 s, or 1080000 samples,
    // plus the 32 of the engine's delay.
    const auto limit = roundedSamples (sr * (settings.lengthSeconds() + settings.releaseSeconds() + renderOverrunSeconds))
                     + engineOutputDelaySamples;
    const auto quiet = roundedSamples (sr * renderQuietEndSeconds);
    // Starting at -1 makes lastLoud + 1 come out as 0 when nothing was loud, and lets the quiet
    // run count from the first sample.
    std::int64_t lastLoud = -1;
    std::int64_t rendered = 0;

    juce::AudioBuffer<float> work (2, offlineBlockSize);

    engine.reset();
    engine.noteOn (settings.note, settings.velocity, settings);

    if (limit <= 0)
        return 0;

    for (;;)
    {
        if (shouldStop && shouldStop())
            return -1;

        // The last block is shortened to what remains, so the total never passes the limit.
        const int n = (int) std::min (limit - rendered, (std::int64_t) offlineBlockSize);
        engine.render (work, 0, n, settings);

        if (guardEachBlock)
            engine.applyOutputGuard (work, n, settings);

        // Read after the guard, so the loudness test and onBlock see the same samples. The
        // pointers lead into the work buffer, which the next block overwrites; onBlock must copy
        // whatever it wants to keep.
        const float* l = work.getReadPointer (0);
        const float* r = work.getReadPointer (1);

        for (int i = 0; i < n; ++i)
            if (std::abs (l[i]) > renderLoudThreshold || std::abs (r[i]) > renderLoudThreshold)
                lastLoud = rendered + i;

        rendered += n;

        if (onBlock)
            onBlock (l, r, n);

        // Example at 48000 Hz, where quiet is 9600: with the last loud sample at 999, 20 blocks
        // leave 9240 quiet samples and the loop goes on; 21 blocks leave 9752, and it returns 1000
        // if the engine is idle.
        if (engineIsIdle (engine) && rendered - lastLoud - 1 >= quiet)
            return lastLoud + 1;

        if (rendered >= limit)
            return lastLoud + 1;
    }
}

std::int64_t renderNote (SoundEngine& engine,
                         const HovenSettings& settings,
                         std::vector<float>& left,
                         std::vector<float>& right,
                         RenderStopTest shouldStop,
                         bool guardEachBlock)
{
    // Appends without clearing, so the caller passes empty vectors; after a stop they still hold
    // the blocks rendered before it.
    return renderNoteBlocks (engine, settings, [&shouldStop] { return shouldStop(); }, guardEachBlock,
                             [&left, &right] (const float* l, const float* r, int n)
                             {
                                 left.insert (left.end(), l, l + n);
                                 right.insert (right.end(), r, r + n);
                             });
}

juce::AudioBuffer<float> renderForward (const HovenSettings& settings,
                                        double sampleRate,
                                        RenderStopTest shouldStop,
                                        bool guardEachBlock)
{
    const auto rate = usableRate (sampleRate);
    auto engine = std::make_unique<SoundEngine>();
    engine->prepare (rate);

    std::vector<float> left, right;
    // Only a reservation: a sound that rings on longer makes the vectors grow.
    const auto capacity = bufferLength (rate * (settings.lengthSeconds() + settings.releaseSeconds() + renderCapacitySlackSeconds));
    left.reserve ((size_t) capacity);
    right.reserve ((size_t) capacity);

    const auto lastLoudEnd = renderNote (*engine, settings, left, right, shouldStop, guardEachBlock);
    // The engine is released before the output buffer is allocated, as only the collected samples
    // are needed from here on.
    engine = nullptr;

    if (lastLoudEnd < 0)
        return {};

    const auto collected = (std::int64_t) left.size();
    // Example: a last loud end of 1000 keeps 968 samples, copied from index 32 onwards. At 32 or
    // below, one sample is kept, so that a silent note is not mistaken for a stopped render.
    const auto kept = lastLoudEnd > engineOutputDelaySamples
                        ? std::min (collected, lastLoudEnd) - engineOutputDelaySamples
                        : std::int64_t (1);
    const int n = bufferLength ((double) kept);

    juce::AudioBuffer<float> out (2, n);
    out.clear();

    // A render shorter than the engine's delay has nothing to copy; its one sample stays silent.
    const auto available = (int) std::clamp (collected - engineOutputDelaySamples, std::int64_t (0), (std::int64_t) n);

    if (available > 0)
    {
        out.copyFrom (0, 0, left.data() + engineOutputDelaySamples, available);
        out.copyFrom (1, 0, right.data() + engineOutputDelaySamples, available);
    }

    // At 44100 Hz this is 132 samples; a shorter render fades over its whole length.
    const int fade = std::min (bufferLength (std::trunc (rate * renderEndFadeSeconds)), n);

    if (fade > 0)
        out.applyGainRamp (n - fade, fade, 1.0f, 0.0f);

    return out;
}

ReverseClip::Ptr renderReverseClip (const HovenSettings& settings, double sampleRate)
{
    return renderReversed (settings, sampleRate, RenderStopTest::threadExit());
}

ReverseClip::Ptr renderReverseClipNow (const HovenSettings& settings, double sampleRate)
{
    // The empty test never stops, so this always yields a clip.
    return renderReversed (settings, sampleRate, {});
}

ReverseClip::Ptr renderReverseForExport (const HovenSettings& settings, double sampleRate, const std::atomic<bool>* cancelFlag)
{
    return renderReversed (settings, sampleRate, RenderStopTest::cancelFlag (cancelFlag));
}

juce::AudioBuffer<float> renderLoopTail (const HovenSettings& settings, double sampleRate, RenderStopTest shouldStop)
{
    const auto rate = usableRate (sampleRate);

    auto ringSettings = settings;
    // The looping is done below by folding, so the engine plays the tail as a ring. The guard
    // stays off too, because it has to act on the summed cycle.
    ringSettings.values[pid::tailMode] = (float) tailModeRing;

    const auto forward = renderForward (ringSettings, rate, shouldStop, false);

    if (forward.getNumSamples() == 0)
        return {};

    // Two cycles, so the guard's limiter has settled by the time it reaches the cycle that is kept.
    const int period = std::max (1, bufferLength (std::min ((double) roundedSamples (settings.lengthSeconds() * rate),
                                                             maxBufferSamples / 2.0)));
    // The period was capped at half the int range, so doubling it cannot overflow.
    juce::AudioBuffer<float> work (2, 2 * period);
    work.clear();

    for (int c = 0; c < 2; ++c)
    {
        const float* src = forward.getReadPointer (c);
        float* dst = work.getWritePointer (c);

        // Every sample lands at its index modulo the period: with a period of 96000, sample 100000
        // is added onto sample 4000. A render shorter than the period leaves the rest silent.
        for (int i = 0; i < forward.getNumSamples(); ++i)
            dst[i % period] += src[i];

        std::copy (dst, dst + period, dst + period);
    }

    applyOutputGuard (work, settings, rate);

    juce::AudioBuffer<float> out (2, period);
    // Takes the second cycle, which starts at index period.
    for (int c = 0; c < 2; ++c)
        out.copyFrom (c, 0, work, c, period, period);

    return out;
}

juce::AudioBuffer<float> renderForExport (const HovenSettings& settings, double sampleRate, const std::atomic<bool>* cancelFlag)
{
    return renderExport (settings, sampleRate, RenderStopTest::cancelFlag (cancelFlag));
}

juce::AudioBuffer<float> renderForExport (const HovenSettings& settings, double sampleRate, const std::function<bool()>& shouldStop)
{
    // An empty function still converts to a RenderStopTest, but calling it would throw, so it is
    // replaced by the test that never stops.
    if (! shouldStop)
        return renderExport (settings, sampleRate, {});

    return renderExport (settings, sampleRate, shouldStop);
}

void applyOutputGuard (juce::AudioBuffer<float>& buffer, const HovenSettings& settings, double sampleRate)
{
    // Channels beyond the second are left untouched.
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();

    if (numChannels <= 0 || numSamples <= 0)
        return;

    const bool guardOn = isOn (settings.values[pid::outClipOn]);
    const auto mode = truncToInt (settings.values[pid::outClipMode]) != 0 ? OutputGuardMode::limit : OutputGuardMode::clip;
    // At 48000 Hz the time constant spans 2880 samples, which gives a factor of about 0.99965.
    const auto release = (float) std::exp (-1.0 / (usableRate (sampleRate) * offlineLimiterReleaseSeconds));
    // Declared outside the loop so that the chunks share one limiter state; a fresh 1.0 for each
    // would restart the limiter every 512 samples.
    float limiterGain = 1.0f;

    float* channels[2] {};
    for (int c = 0; c < numChannels; ++c)
        channels[c] = buffer.getWritePointer (c);

    for (int start = 0; start < numSamples; start += offlineBlockSize)
    {
        const int n = std::min (offlineBlockSize, numSamples - start);
        // This buffer refers to the caller's samples instead of copying them, so guarding the
        // chunk changes the original in place.
        juce::AudioBuffer<float> chunk (channels, numChannels, start, n);
        applyOutputGuard (chunk, n, guardOn, mode, limiterGain, release);
    }
}
} // namespace hoven
