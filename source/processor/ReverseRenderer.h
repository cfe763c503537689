#pragma once

#include "model/HovenSettings.h"
#include "model/ReverseClip.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace hoven
{
/** The background thread that renders the reversed clip whenever the sound changes, so that the audio
    thread never has to. One pending request; a newer one replaces it until the thread takes it, and a
    render in progress always finishes unless the thread is asked to exit.
*/
class ReverseRenderer final : public juce::Thread
{
public:
    using Completion = std::function<void (ReverseClip::Ptr)>;

    explicit ReverseRenderer (Completion completion);
    ~ReverseRenderer() override;

    /** Renders the settings at their sample rate; the finished clip carries this stamp. */
    void request (const HovenSettings& settings, int stamp);

private:
    void run() override;

    Completion onClipReady;
    juce::CriticalSection lock;
    HovenSettings pendingSettings;
    int pendingStamp = 0;
    bool pending = false;

    JUCE_DECLARE_NON_COPYABLE (ReverseRenderer)
};
} // namespace hoven
