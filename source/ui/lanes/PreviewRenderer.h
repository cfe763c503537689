#pragma once

#include "model/HovenSettings.h"
#include "ui/lanes/PassPicture.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace hoven
{
/** The background thread "Qelta preview": renders the current sound offline with an engine of its own
    and posts the picture of the whole pass to the message thread, with progress pictures on the way
    when asked. One pending request; a newer one abandons the render in progress at its next block.
*/
class PreviewRenderer final : public juce::Thread
{
public:
    using PictureCallback = std::function<void (const PassPicture&)>;

    /** fixedSampleRate above 0 renders every request at that rate; 0 follows the requests. */
    PreviewRenderer (PictureCallback onPicture, double fixedSampleRate);

    /** Posted pictures not yet delivered are dropped; returns once the thread has stopped. */
    ~PreviewRenderer() override;

    /** Renders these settings next; the pictures carry the serial. Message thread. */
    void request (const HovenSettings& settings, juce::int64 serial);

    void setProgressPictures (bool shouldPost) noexcept { progressPictures.store (shouldPost); }

    /** The rate a request at this rate (or at the fixed rate) renders at. */
    static double renderRateFor (double requestRate, double fixedSampleRate) noexcept;

    /** The rate of the render started last, 0 before the first. */
    double getLastRenderRate() const noexcept { return lastRenderRate.load(); }

    const PictureCallback onPicture;

    /** Columns of the next picture; the renderer never takes fewer than minColumns. */
    std::atomic<int> columns { 1024 };

    static constexpr int minColumns = 16;

    /** Shared with every posted picture, false once destruction begins. */
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    std::atomic<int> generation { 0 };

private:
    struct Request
    {
        HovenSettings settings;
        juce::int64 serial = 0;
        int generation = 0;
    };

    void run() override;
    bool takeRequest (Request& out);
    void post (PassPicture picture, juce::int64 serial);

    std::atomic<bool> progressPictures { false };
    const double fixedSampleRate;

    juce::CriticalSection lock;
    HovenSettings pendingSettings;
    juce::int64 pendingSerial = 0;
    bool pending = false;

    int deliveryCount = 0; // renderer thread only
    std::atomic<double> lastRenderRate { 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewRenderer)
};
} // namespace hoven
