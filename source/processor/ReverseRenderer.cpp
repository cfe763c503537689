/*
 * Renders reversed clips on a low-priority thread of its own. A request overwrites the single slot
 * under the lock and wakes the thread; run empties the slot, renders with the lock released and
 * calls the completion on this same thread.
 */
#include "processor/ReverseRenderer.h"

#include "processor/OfflineRender.h"

namespace hoven
{
namespace
{
    constexpr int stopTimeoutMs = 10000;
}

ReverseRenderer::ReverseRenderer (Completion completion)
    : juce::Thread ("Qelta reverse"), onClipReady (std::move (completion))
{
    startThread (juce::Thread::Priority::low);
}

ReverseRenderer::~ReverseRenderer()
{
    signalThreadShouldExit();
    notify();
    stopThread (stopTimeoutMs);
}

void ReverseRenderer::request (const HovenSettings& settings, int stamp)
{
    {
        const juce::ScopedLock sl (lock);
        pendingSettings = settings;
        pendingStamp = stamp;
        pending = true;
    }

    notify();
}

void ReverseRenderer::run()
{
    while (! threadShouldExit())
    {
        HovenSettings settings;
        int stamp = 0;
        bool taken = false;

        {
            const juce::ScopedLock sl (lock);
            if (pending)
            {
                settings = pendingSettings;
                stamp = pendingStamp;
                pending = false;
                taken = true;
                pendingSettings.lanes = nullptr; // the slot should not keep an old snapshot alive
            }
        }

        if (! taken)
        {
            // A notify that arrives between the slot check and this wait is remembered by the
            // thread's event, so its request is not missed.
            wait (-1);
            continue;
        }

        if (auto clip = renderReverseClip (settings, settings.sampleRate); clip != nullptr)
        {
            // Stamped before the hand-over, so the receiver can tell which request the clip
            // belongs to.
            clip->stamp = stamp;
            if (onClipReady)
                onClipReady (clip);
        }
    }
}
} // namespace hoven
