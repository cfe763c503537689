#pragma once

#include "model/HovenSettings.h"
#include "ui/editor/DragRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace trovan
{
/** The "Drag audio" box of the header: the finished hoven, effects and tail included, dragged onto a
    host track as a 24-bit stereo WAV. The sound is rendered ahead of the drag (on hover, on press, and
    when the editor's timer asks after a quiet spell); at the drag the finished file is copied into the
    renders folder under a readable name and that copy is what the host receives. A click opens the
    renders folder.

    A drag that finds its render unfinished shows "Rendering" and waits (waitingForDrag); the editor's
    timer starts it once the file is there, or abandons it when the button goes up.
*/
class DragOut : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    DragOut() = default;
    ~DragOut() override;

    /** Queues a render of the current sound (nothing until both providers are set). */
    void requestRender();

    /** Copies the finished render into the renders folder and drags that copy out of the window. */
    void startExternalDrag (const juce::File& finished);

    /** The copy of a finished render in the renders folder, "Qelta - <preset>.wav" or the next free
        numbered name; an empty file when the source is missing or the folder or copy cannot be made. */
    static juce::File exportFileFor (const juce::File& source, const juce::String& presetName);

    /** exportFileFor into a given renders folder. */
    static juce::File exportFileFor (const juce::File& source, const juce::String& presetName, const juce::File& rendersFolder);

    /** The file name of the copy for a preset: never empty, never longer than a file system takes with
        the numbering a second copy adds. */
    static juce::String exportFileNameFor (const juce::String& presetName);

    /** The text the drag hands the receiving program for a file: a percent-encoded file:// URI, so that
        paths with spaces or brackets reach it whole. */
    static juce::String dragUriFor (const juce::File& file);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<hoven::HovenSettings()> settingsProvider;
    std::function<juce::uint32()> serialProvider;
    std::function<juce::String()> presetNameProvider;
    std::function<void()> onClick;

    DragRenderer renderer;

    bool hovered = false;
    bool rendering = false;       // "Rendering" is shown: a drag waits for its file
    bool dragStarted = false;     // the current press has become a drag
    bool waitingForDrag = false;  // the editor's timer completes or abandons this drag

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragOut)
};
} // namespace trovan
