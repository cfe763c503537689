/*
 * Draws a header box that is both a drag source and a button, and prepares the file a drag
 * carries. Hover and press ask the renderer for the current sound. Once the mouse has moved far
 * enough, a finished render is copied and handed to the system drag, while an unfinished one
 * leaves waitingForDrag set for a later call of startExternalDrag. Letting the button go clears
 * the state of the press and counts as a click only if no drag began.
 */
#include "ui/editor/DragOut.h"

#include "processor/DataFolders.h"
#include "processor/FileNames.h"
#include "ui/kit/Paint.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"

namespace trovan
{
namespace
{
    constexpr int dragThresholdPixels = 3; // a press that moves no further is a click
    constexpr float boxHeight = 27.0f;
    constexpr float boxCorner = 7.0f;
    // Clears the arrow, whose strokes run from 12 to 22 pixels into the box.
    constexpr float textInset = 31.0f;
    constexpr float textSize = 12.0f;
    constexpr float iconStroke = 1.6f;

    const juce::String productName { "Qelta" };
    const juce::String exportExtension { ".wav" };

    // An empty juce::File stands for "no result" here, so it counts as missing.
    bool isExistingFile (const juce::File& file)
    {
        return file.getFullPathName().isNotEmpty() && file.existsAsFile();
    }
} // namespace

DragOut::~DragOut() = default;

//==============================================================================
void DragOut::requestRender()
{
    if (! settingsProvider || ! serialProvider)
        return;

    // The serial is read before the settings. If the sound changes in between, the newer sound is
    // filed under the older serial and the next request renders again; the other way round, an old
    // sound would pass as the finished render of the new serial.
    const auto serial = serialProvider();
    const auto settings = settingsProvider();
    renderer.request (settings, serial);
}

void DragOut::startExternalDrag (const juce::File& finished)
{
    // Cleared before the early returns below, so the box does not stay on "Rendering" when the
    // copy fails or there is no window.
    rendering = false;
    waitingForDrag = false;
    repaint();

    const auto name = presetNameProvider ? presetNameProvider() : juce::String();
    const auto target = exportFileFor (finished, name);
    if (! isExistingFile (target))
        return;

    // An external drag needs the window this box sits in; without one there is nothing to drag from.
    if (getPeer() == nullptr)
        return;

    // The false tells the receiving program that it may not move the file, only copy or refer to
    // it.
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ dragUriFor (target) }, false, this, nullptr);
}

juce::String DragOut::exportFileNameFor (const juce::String& presetName)
{
    // Bytes kept free at the end of the name: four for ".wav" plus the room for a number such as "
    // (2)".
    const auto suffixBytes = (int) exportExtension.getNumBytesAsUTF8() + hoven::numberedNameReserveBytes;

    auto base = hoven::legalFileName (presetName, suffixBytes);
    if (base.isEmpty())
        base = productName;

    // The whole name goes through the limit again, because the prefix adds length that the first
    // pass did not count. An empty preset name gives "Qelta - Qelta.wav".
    return hoven::legalFileName (productName + " - " + base, suffixBytes) + exportExtension;
}

juce::File DragOut::exportFileFor (const juce::File& source, const juce::String& presetName)
{
    return exportFileFor (source, presetName, hoven::getRendersFolder());
}

juce::File DragOut::exportFileFor (const juce::File& source, const juce::String& presetName, const juce::File& rendersFolder)
{
    if (! isExistingFile (source) || rendersFolder == juce::File() || ! rendersFolder.createDirectory())
        return {};

    // Each drag gets a copy of its own: a host may still refer to an earlier one.
    const auto target = rendersFolder.getChildFile (exportFileNameFor (presetName)).getNonexistentSibling (true);
    // A name that resolved to a path elsewhere would put the copy outside the renders folder, so
    // the parent is compared before anything is written.
    if (target.getParentDirectory() != rendersFolder)
        return {};

    // JUCE reports a copy as done before its last buffer reaches the disk, so a full disk could hand
    // the host a cut-off file: only a copy of the whole size counts.
    if (! source.copyFileTo (target) || target.getSize() != source.getSize())
    {
        target.deleteFile();
        return {};
    }

    return target;
}

juce::String DragOut::dragUriFor (const juce::File& file)
{
    return juce::URL (file).toString (false);
}

//==============================================================================
void DragOut::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
    requestRender();
}

void DragOut::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void DragOut::mouseDown (const juce::MouseEvent& e)
{
    // Covers a sound that changed since the hover; for an unchanged serial the renderer ignores
    // the repeat.
    if (! e.mods.isRightButtonDown())
        requestRender();
}

void DragOut::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStarted || e.mods.isRightButtonDown() || e.getDistanceFromDragStart() <= dragThresholdPixels || ! serialProvider)
        return;

    // Set before the file is looked up, so one press tries one drag however far the mouse travels,
    // and mouseUp does not take it for a click.
    dragStarted = true;

    if (const auto file = renderer.finishedFileFor (serialProvider()); isExistingFile (file))
    {
        startExternalDrag (file);
        return;
    }

    requestRender();
    rendering = true;
    waitingForDrag = true;
    repaint();
}

void DragOut::mouseUp (const juce::MouseEvent& e)
{
    // Both flags are read before the reset, since the repaint and the click test below depend on
    // how the press went. The render itself is not cancelled, so a second try can find it
    // finished.
    const bool wasRendering = rendering;
    const bool wasDrag = dragStarted;
    dragStarted = false;
    waitingForDrag = false;

    if (wasRendering)
    {
        rendering = false;
        repaint();
    }

    if (wasDrag || e.mods.isRightButtonDown())
        return;

    const auto position = e.getPosition();
    if (position.x >= 0 && position.y >= 0 && position.x < getWidth() && position.y < getHeight() && onClick)
        onClick();
}

//==============================================================================
void DragOut::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const bool lit = hovered || rendering;

    const juce::Rectangle<float> box (0.5f, (h - 28.0f) / 2.0f + 0.5f, juce::jmax (w - 1.0f, 0.0f), boxHeight);
    paint::field (g, box, lit, false, boxCorner);

    const auto colour = lit ? tokens::textBright : tokens::text;
    g.setColour (colour);

    // A down arrow onto a base line.
    const auto x0 = box.getX() + 10.0f;
    // 13.5 is half the box height and 7 half of the 14-pixel icon, which centres the arrow.
    const auto y0 = box.getY() + 13.5f - 7.0f;
    juce::Path icon;
    icon.startNewSubPath (x0 + 7.0f, y0 + 1.0f);
    icon.lineTo (x0 + 7.0f, y0 + 9.0f);
    icon.startNewSubPath (x0 + 3.5f, y0 + 6.0f);
    icon.lineTo (x0 + 7.0f, y0 + 9.5f);
    icon.lineTo (x0 + 10.5f, y0 + 6.0f);
    icon.startNewSubPath (x0 + 2.0f, y0 + 12.5f);
    icon.lineTo (x0 + 12.0f, y0 + 12.5f);
    g.strokePath (icon, juce::PathStrokeType (iconStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setFont (tokens::fontFor (tokens::type::body, textSize));
    const auto textX = box.getX() + textInset;
    const juce::Rectangle<float> textArea (textX, box.getY(), juce::jmax (box.getRight() - textX, 0.0f), boxHeight);
    g.drawText (rendering ? "Rendering" : "Drag audio", textArea, juce::Justification::centredLeft, false);
}
} // namespace trovan
