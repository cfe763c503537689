/*
 * Renders a pass on a background thread and turns the sound into a picture for the message thread.
 * A request overwrites a single waiting slot and raises a generation number, which makes a render
 * in progress stop, so the newest settings win. Forward passes run through an engine the thread
 * keeps, are folded into bins and can send partial pictures; reversed ones are rendered to a whole
 * buffer first. Finished and partial pictures leave through the same post step, guarded by a
 * shared flag that outlives the renderer.
 */
#include "ui/lanes/PreviewRenderer.h"

#include "engine/SoundEngine.h"
#include "engine/ValueCast.h"
#include "processor/OfflineRender.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
    constexpr int tailModeLoop = 2;
    constexpr int stopThreadTimeoutMs = 10000;

    // High device rates render at half (or a quarter) the rate; nothing in a picture needs more.
    constexpr double halvingThreshold = 50000.0;
    constexpr double lowestRenderRate = 22050.0;

    // About 16 samples a bin at the lowest render rate keep the bin lists small at any rate.
    constexpr double samplesPerBinAtLowestRate = 16.0;

    constexpr double progressIntervalMs = 100.0;

    using ProgressFunction = std::function<void (const PassPicture&)>;

    // Loop tail mode counts as reversed too, so both cases take the path that needs the whole
    // buffer.
    bool isReversedPass (const HovenSettings& settings) noexcept
    {
        return settings.values[pid::reverse] > 0.5f || truncToInt (settings.values[pid::tailMode]) == tailModeLoop;
    }

    /** Folds rendered samples into per-bin extremes as they come, so a long pass never keeps its audio. */
    struct BinAccumulator
    {
        int samplesPerBin = 1;
        std::vector<float> minima, maxima;
        // Both extremes start from zero, so a bin's minimum is at most 0 and its maximum at least
        // 0, even if its samples lie on one side.
        float runningMin = 0.0f, runningMax = 0.0f;
        int count = 0;

        void add (const float* left, const float* right, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                runningMin = std::min ({ runningMin, left[i], right[i] });
                runningMax = std::max ({ runningMax, left[i], right[i] });

                // Blocks needn't line up with bins: a partly filled bin carries over to the next
                // call. One bin covers both channels.
                if (++count == samplesPerBin)
                    closeBin();
            }
        }

        void closeBin()
        {
            minima.push_back (runningMin);
            maxima.push_back (runningMax);
            runningMin = runningMax = 0.0f;
            count = 0;
        }
    };

    bool renderReversedPass (const HovenSettings& settings, double rate, int columns, PassPicture& picture,
                             const std::function<bool()>& shouldStop)
    {
        const auto buffer = renderForExport (settings, rate, shouldStop);

        // An empty buffer yields no picture, and the caller then posts nothing.
        if (buffer.getNumSamples() == 0)
            return false;

        picture.fromBuffer (buffer, settings, rate, columns);
        picture.timing = PassTiming::fromSettings (settings);
        picture.secondsRendered = picture.totalSeconds;
        return true;
    }

    bool renderForwardPass (SoundEngine& engine, const HovenSettings& settings, double rate, int columns,
                            PassPicture& picture, const std::function<bool()>& shouldStop, const ProgressFunction& progress)
    {
        BinAccumulator bins;
        // Keeps the time span of a bin roughly equal at different rates: 22050 gives 16 samples,
        // 44100 gives 32 and 48000 gives 35.
        bins.samplesPerBin = std::max (1, (int) std::lround (rate * samplesPerBinAtLowestRate / lowestRenderRate));

        const auto passSeconds = settings.lengthSeconds() + settings.releaseSeconds();
        const auto expectedBins = (passSeconds + renderCapacitySlackSeconds) * rate / bins.samplesPerBin + 2.0;
        // Reserving up front avoids regrowing the lists during the render. The estimate is held
        // between 0 and 1e8 before the cast to an unsigned size.
        bins.minima.reserve ((size_t) std::clamp (expectedBins, 0.0, 1.0e8));
        bins.maxima.reserve (bins.minima.capacity());

        auto lastProgressMs = juce::Time::getMillisecondCounterHiRes();

        const std::function<void()> afterBlock = [&]
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();

            // Runs after a block but sends at most one partial picture per 100 ms, as rebuilding
            // it from the bins costs time.
            if (now - lastProgressMs < progressIntervalMs)
                return;

            lastProgressMs = now;
            PassPicture partial;
            // The full pass length is given even though the bins stop early, so a partial picture
            // keeps the time scale of the planned pass.
            partial.fromBins (bins.minima, bins.maxima, settings, passSeconds, bins.samplesPerBin, engineOutputDelaySamples, rate, columns);
            // Counts closed bins and takes off the engine's delay; the first few samples would
            // come out negative, so the floor is 0.
            partial.secondsRendered = std::max (0.0, ((double) bins.minima.size() * bins.samplesPerBin - engineOutputDelaySamples) / rate);
            partial.complete = false;
            progress (partial);
        };

        // The offline render loop on the renderer's own engine, each block folded into bins rather than kept.
        const auto sounding = renderNoteBlocks (engine, settings, shouldStop, true,
                                                [&] (const float* left, const float* right, int n)
                                                {
                                                    bins.add (left, right, n);

                                                    if (progress)
                                                        afterBlock();
                                                });

        // A negative count means there is no result to show, so the bins gathered so far are
        // dropped.
        if (sounding < 0)
            return false;

        // Closes the last, partly filled bin so the final samples reach the picture.
        if (bins.count > 0)
            bins.closeBin();

        // A tail that outlasts the release (echo, reverb) widens the picture to where the sound really ends.
        const auto totalSeconds = std::max (passSeconds, (double) (sounding - engineOutputDelaySamples) / rate);
        picture.fromBins (bins.minima, bins.maxima, settings, totalSeconds, bins.samplesPerBin, engineOutputDelaySamples, rate, columns);
        picture.secondsRendered = totalSeconds;
        return true;
    }
} // namespace

//==============================================================================
PreviewRenderer::PreviewRenderer (PictureCallback pictureCallback, double fixedRate)
    : juce::Thread ("Qelta preview"),
      onPicture (std::move (pictureCallback)),
      fixedSampleRate (fixedRate)
{
    // Started in the body, after the callback and fixed rate are set, because the thread reads the
    // rate as soon as it has a job.
    startThread (juce::Thread::Priority::low);
}

PreviewRenderer::~PreviewRenderer()
{
    // Cleared first: anything already posted finds it false on delivery and does nothing.
    alive->store (false);
    // The exit signal comes before the wake-up, so a thread asleep in run() sees it at once. A
    // render in progress sees it through its stop test.
    signalThreadShouldExit();
    notify();
    stopThread (stopThreadTimeoutMs);
    alive.reset();
}

void PreviewRenderer::request (const HovenSettings& settings, juce::int64 serial)
{
    {
        const juce::ScopedLock sl (lock);
        pendingSettings = settings;
        pendingSerial = serial;
        pending = true;
        // Raised under the same lock that fills the slot, so takeRequest() can't pair new settings
        // with an old generation.
        ++generation;
    }

    notify();
}

// A valid fixed rate is returned as it is. Otherwise the rate is halved until it is at most 50000,
// so 96000 and 192000 both give 48000 while 44100 stays. Zero, negative or non-finite rates use
// the fallback, and the result is at least 22050.
double PreviewRenderer::renderRateFor (double requestRate, double fixedRate) noexcept
{
    if (fixedRate > 0.0 && std::isfinite (fixedRate))
        return fixedRate;

    auto r = requestRate;

    if (r > 0.0 && std::isfinite (r))
    {
        while (r > halvingThreshold)
            r *= 0.5;
    }
    else
    {
        r = offlineFallbackSampleRate;
    }

    return std::max (r, lowestRenderRate);
}

// Empties the slot into out, or returns false if nothing waits, for instance after a wake-up
// without a new request.
bool PreviewRenderer::takeRequest (Request& out)
{
    const juce::ScopedLock sl (lock);

    if (! pending)
        return false;

    out.settings = pendingSettings;
    out.serial = pendingSerial;
    out.generation = generation.load();
    pending = false;

    // The slot should not keep an old snapshot or clip alive while the thread renders.
    pendingSettings.lanes = nullptr;
    pendingSettings.reverseClip = nullptr;
    return true;
}

void PreviewRenderer::run()
{
    auto engine = std::make_unique<SoundEngine>();
    double preparedRate = 0.0;

    while (! threadShouldExit())
    {
        Request job;

        if (! takeRequest (job))
        {
            // Sleeps without a timeout. A notify that arrives between the check above and this
            // wait is remembered by the thread's event, so the request isn't missed.
            wait (-1);
            continue;
        }

        const auto rate = renderRateFor (job.settings.sampleRate, fixedSampleRate);
        lastRenderRate.store (rate);

        // Preparing is skipped while the rate stays the same; preparedRate starts at 0, which no
        // render rate equals, so the first job prepares.
        if (rate != preparedRate)
        {
            engine->prepare (rate);
            preparedRate = rate;
        }

        // True once the thread must exit or a newer request has raised the generation. The job's
        // number is copied so the test keeps comparing with this job.
        const std::function<bool()> shouldStop = [this, g = job.generation]
        { return threadShouldExit() || generation.load() != g; };

        ProgressFunction progress;

        // Left empty when partial pictures are off, which renderForwardPass() tests for. Capturing
        // job by reference works because the function is used within this turn of the loop.
        if (progressPictures.load())
            progress = [this, &job] (const PassPicture& partial)
            {
                if (generation.load() == job.generation)
                    post (partial, job.serial);
            };

        const int pictureColumns = std::max (minColumns, columns.load());
        PassPicture picture;

        const bool rendered = isReversedPass (job.settings)
                                ? renderReversedPass (job.settings, rate, pictureColumns, picture, shouldStop)
                                : renderForwardPass (*engine, job.settings, rate, pictureColumns, picture, shouldStop, progress);

        // A render that was stopped returns false and posts nothing; the newer request is picked
        // up on the next turn.
        if (rendered)
            post (std::move (picture), job.serial);
    }

    engine = nullptr;
}

void PreviewRenderer::post (PassPicture picture, juce::int64 serial)
{
    picture.deliveryCount = ++deliveryCount;
    // The serial tells the receiver which request a picture answers, as partial and finished ones
    // arrive through the same callback.
    picture.requestSerial = serial;

    juce::MessageManager::callAsync ([this, flag = alive, delivered = std::move (picture)]
                                     {
                                         // The flag is cleared on this thread before the renderer goes, so
                                         // while it holds, this renderer and its callback still exist.
                                         if (flag->load() && onPicture)
                                             onPicture (delivered);
                                     });
}
} // namespace hoven
