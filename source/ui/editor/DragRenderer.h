#pragma once

#include "model/HovenSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace trovan
{
/** The drag-out box's render thread: renders the sound that a drag will carry, ahead of the drag, into
    a WAV file in a private temporary folder, and keeps the newest finished file and the serial of the
    sound it was made from.

    One request is kept; a newer one replaces it and cancels a render of another serial at its next
    block. The message thread asks for a request and reads the finished file under the lock; the
    render itself and the file write run without it.
*/
class DragRenderer final : public juce::Thread
{
public:
    /** The render a request runs: the settings at a rate, abandoned (an empty buffer) once the flag is true. */
    using RenderFunction = std::function<juce::AudioBuffer<float> (const hoven::HovenSettings&, double,
                                                                   const std::atomic<bool>*)>;

    /** Renders with the instrument's drag-out export. Starts the thread; creates nothing on disk. */
    DragRenderer();

    /** The same with another render (tests give one they can hold or count). */
    explicit DragRenderer (RenderFunction render);

    /** Stops a running render at its next block, ends the thread and removes the temporary folder. */
    ~DragRenderer() override;

    /** Queues a render of the settings under this serial, unless that serial is finished, rendering or
        already queued; a render of another serial in progress is cancelled. Serial 0 is never rendered.
        Message thread. */
    void request (const hoven::HovenSettings& settings, juce::uint32 serial);

    /** The finished render file of that serial while it still exists; an empty file otherwise. A finished
        file that has gone from the disk is forgotten, so that the next request renders it again.
        Message thread. */
    juce::File finishedFileFor (juce::uint32 serial);

    /** The private folder the render files go to: temp / "Qelta Drag" / a random 32-digit hex name. */
    juce::File getTempFolder() const { return tempFolder; }

    /** The serial being rendered, 0 when idle. */
    juce::uint32 getRenderingSerial() const;

    /** Writes the buffer as a 24-bit stereo WAV at the rate, replacing the file. True only when every
        frame and the header reached the disk and the file reads back as written; on failure no file is
        left at that path. A one-channel buffer is written to both channels. */
    static bool writeWav (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::File& file);

    void run() override;

private:
    /** Takes the queued request unless the thread should exit; clears the cancel flag with it. */
    bool takeRequest (hoven::HovenSettings& settings, juce::uint32& serial);
    void finishRender (juce::uint32 serial, const juce::File& file, bool ok);

    RenderFunction render;
    juce::CriticalSection lock;
    juce::File tempFolder;
    juce::String finishedFilePath;
    hoven::HovenSettings pendingSettings;
    juce::uint32 pendingSerial = 0;
    juce::uint32 renderingSerial = 0;
    juce::uint32 finishedSerial = 0;
    bool hasPending = false;
    std::atomic<bool> cancel { false };

    JUCE_DECLARE_NON_COPYABLE (DragRenderer)
};
} // namespace trovan
