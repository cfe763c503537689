/*
 * Keeps the editor in step with the processor by polling: each timer tick compares processor state
 * with what the child components hold and passes on the differences. Value tree callbacks just set
 * lanesDirty, so many lane edits between two ticks cost one resync. updatePreview() watches the
 * sound change counter, waits for a quiet moment and requests a render, and the result comes back
 * through onPictureReady(). Serial numbers link the two, so a late picture of an older sound
 * cannot replace a newer one.
 */
#include "ui/editor/HovenAudioProcessorEditor.h"

#include "model/LaneTree.h"
#include "ui/kit/FxCells.h"
#include "ui/kit/Knob.h"
#include "ui/lanes/LaneHelpers.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr juce::uint32 quietBeforeRequestMs = 80;
// Bounds the wait during a long gesture. With a change every 30 ms the 80 ms of quiet never come,
// so a preview is requested about 400 ms after the first change instead.
constexpr juce::uint32 longestWaitMs = 400;
constexpr juce::uint32 quietBeforeDragRenderMs = 1500;
constexpr int fewestPreviewColumns = 256;

// Compares exactly, without tolerance, and treats lists of different length as different.
bool samePoints (const hoven::LanePoints& a, const hoven::LanePoints& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const hoven::LanePoint& p, const hoven::LanePoint& q) {
        return p.x == q.x && p.y == q.y && p.curve == q.curve && p.mode == q.mode;
    });
}

/** Everything of a lane that the canvas or the lane bar draws. */
bool looksTheSame (const hoven::PassView::LaneView& a, const hoven::PassView::LaneView& b)
{
    // Built from the same reading of the lane over the same layout, two views hold the same points and
    // paths; a lane of many points need not be compared point by point.
    if (a.source != nullptr && a.source == b.source && a.pathsLayout == b.pathsLayout)
        return a.paramId == b.paramId && a.colour == b.colour;

    // A field that the canvas or lane bar starts to draw has to be added here too, or a change in
    // it alone could leave the old drawing on screen.
    return a.paramId == b.paramId && a.colour == b.colour && a.on == b.on && a.isBuild == b.isBuild
        && a.hasMotion == b.hasMotion && a.motionOn == b.motionOn && a.shape == b.shape && a.polarity == b.polarity
        && a.sync == b.sync && a.stereo == b.stereo && a.duty == b.duty && a.seed == b.seed && a.routeCount == b.routeCount
        && samePoints (a.points, b.points) && samePoints (a.rate, b.rate) && samePoints (a.depth, b.depth)
        && samePoints (a.draw, b.draw) && a.curvePath == b.curvePath && a.tailPath == b.tailPath
        && a.fillPath == b.fillPath && a.motionPath == b.motionPath;
}

/** Where the canvas puts its lanes and panel; a resync that moves none of it draws nothing new. */
struct CanvasLayout
{
    // Copies the values, because resyncLaneViews() changes the view between taking this snapshot
    // and comparing it with a second one.
    explicit CanvasLayout (const hoven::PassView& view)
        : areas { view.labelArea, view.rulerArea, view.plotArea, view.curveArea, view.upperArea, view.panelArea,
                  view.rateArea, view.depthArea, view.drawArea, view.motionTab, view.routesTab },
          tailStartX (view.tailStartX),
          selected (view.selectedLaneId),
          panelMode (view.panelMode)
    {
    }

    bool operator== (const CanvasLayout& other) const
    {
        return std::equal (std::begin (areas), std::end (areas), std::begin (other.areas)) && tailStartX == other.tailStartX
            && selected == other.selected && panelMode == other.panelMode;
    }

    juce::Rectangle<float> areas[11];
    float tailStartX;
    juce::String selected;
    int panelMode;
};
} // namespace

void HovenAudioProcessorEditor::timerCallback()
{
    voiceMeter.update();
    outMeter.update();

    if (fxBar != nullptr)
        fxBar->syncFromParameters();

    refreshPresetBar();

    // A drag can begin before its file has been rendered. While the button stays down, each tick
    // looks for the finished file and either starts the drag or asks for the render again.
    if (dragOut.waitingForDrag && dragOut.serialProvider)
    {
        // The realtime query reads the button's present state instead of the one remembered from
        // the last mouse event.
        if (juce::ModifierKeys::getCurrentModifiersRealtime().isLeftButtonDown())
        {
            const auto file = dragOut.renderer.finishedFileFor (dragOut.serialProvider());
            if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
                dragOut.startExternalDrag (file);
            else
                dragOut.requestRender();
        }
        else
        {
            // The button was released before the file was ready, so the waiting drag is dropped.
            dragOut.rendering = false;
            dragOut.waitingForDrag = false;
            dragOut.repaint();
        }
    }

    auto mode = 0;
    if (auto* value = processor.apvts.getRawParameterValue ("fxMotionMode"))
        mode = juce::roundToInt (value->load());
    // Acts on a change of mode alone, so a page the user opens by hand stays open until the mode
    // changes again.
    if (mode != lastMotionMode)
    {
        lastMotionMode = mode;
        for (size_t i = 0; i < fxSections.specs.size(); ++i)
        {
            const auto& desc = fxSections.specs[i];
            // Among the MOTION sections just "MODE" has tabs, and its pages are in the order of
            // the mode values: mode 1 opens "PHASE".
            if (desc.stage == "MOTION" && fxSections.tabs[i] != nullptr)
                selectSectionPage (fxSections, (int) i, mode);
            if (desc.title == "TUNING" && i < fxLayout.entries.size())
                fxLayout.entries[i].forcedDim = mode == 2;
        }
    }

    // Comes after forcedDim is set above, so that the same tick can take it up.
    updateSectionStates (false);
    updateLaneBadges();

    if (passView != nullptr)
    {
        const auto sounding = processor.sounding.load();
        const auto t = processor.playPositionSeconds.load();
        // A negative x means that no cursor is shown, and the repaints below skip it.
        const auto x = sounding ? passView->timeToX (t) : -1.0f;
        const auto lit = sounding ? 1.0f : 0.0f;

        if (std::abs (lit - passView->playPad.lit) > 0.005f)
        {
            passView->playPad.lit = lit;
            passView->playPad.repaint();
        }

        // Movements below half a pixel are ignored. The negated comparison also lets a NaN
        // position through as a change.
        if (sounding != passView->playing || ! (std::abs (x - passView->cursorX) < 0.5f))
        {
            const auto old = passView->cursorX;
            // Repaints a strip of 21 pixels around the old cursor to erase it, and below another
            // around the new one: x = 100 covers 90 to 110. The rest of the canvas is left alone.
            if (old >= 0.0f)
                passView->repaint ((int) old - 10, 0, 21, passView->getHeight());
            passView->playing = sounding;
            passView->playSeconds = t;
            passView->cursorX = x;
            if (x >= 0.0f)
                passView->repaint ((int) x - 10, 0, 21, passView->getHeight());
        }
    }

    if (lanesDirty && passView != nullptr && laneBar != nullptr)
    {
        // Cleared before the work starts, so an edit that arrives during the resync sets it again
        // and is handled on the next tick.
        lanesDirty = false;
        resyncLaneViews();

        auto& model = processor.laneModel;
        for (auto* group : { &soundSections, &fxSections })
        {
            for (size_t i = 0; i < group->specs.size(); ++i)
            {
                auto* tabs = group->tabs[i];
                if (tabs == nullptr)
                    continue;

                // One bit for each page that holds an enabled lane: pages 0 and 2 give 1 + 4 = 5.
                // The mask keeps the shift within the width of an int.
                int bits = 0;
                for (const auto& entry : group->specs[i].controls)
                    if (model.hasLane (entry.paramId) && model.isLaneEnabled (entry.paramId))
                        bits |= 1 << (entry.value & 31);

                if (bits != tabs->markedPages)
                {
                    tabs->markedPages = bits;
                    tabs->repaint();
                }
            }
        }
    }

    // The editor paints the length text itself, so it needs a repaint to follow the parameters.
    repaint (lengthLabelBounds);
    updatePreview();
}

void HovenAudioProcessorEditor::resyncLaneViews()
{
    // The caller has already checked that passView and laneBar exist.
    auto& view = *passView;

    // While a curve is dragged, every write marks the lanes dirty, but the canvas has already drawn
    // that write in the few pixels it touched; repainting the whole canvas each tick for it would cost
    // more than the drag itself. So the canvas is repainted only when the model shows it something
    // it does not show yet (an undo, a preset load, a restored state, another view's edit).
    // A lane the model has not read again since comes back as it is, so its points and paths need no
    // copy to be compared: its identity says all (a huge lane would cost megabytes each time).
    std::vector<hoven::PassView::LaneView> lanesBefore;
    lanesBefore.reserve (view.laneViews.size());

    for (const auto& lane : view.laneViews)
    {
        if (lane.source != nullptr && lane.source == processor.laneModel.getLaneReading (lane.paramId))
        {
            // With these four fields the entry can match by the quick path of looksTheSame(). If
            // the lane has been read again by the time of the comparison, its blank fields are set
            // against the real ones.
            auto& identity = lanesBefore.emplace_back();
            identity.paramId = lane.paramId;
            identity.colour = lane.colour;
            identity.source = lane.source;
            identity.pathsLayout = lane.pathsLayout;
        }
        else
        {
            lanesBefore.push_back (lane);
        }
    }

    const CanvasLayout layoutBefore (view);
    const auto wasStale = view.stale;

    view.syncFromModel();
    view.layoutPanels();
    // The lanes were touched, so the shown picture no longer counts as current. If it was current
    // until now, that alone needs a repaint, which is why wasStale is part of the test below.
    view.stale = true;

    const auto unchanged = wasStale && layoutBefore == CanvasLayout (view)
                           && std::equal (lanesBefore.begin(), lanesBefore.end(), view.laneViews.begin(),
                                          view.laneViews.end(), looksTheSame);
    if (unchanged)
        return;

    view.repaint();
    laneBar->rebuild();
}

void HovenAudioProcessorEditor::refreshPresetBar()
{
    auto& presets = processor.presetManager;
    const auto modified = presets.isModified();
    const auto tag = presets.getCurrentBank();
    const auto name = presets.getCurrentPresetName();

    if (name != presetBar.presetName || tag != presetBar.tag || modified != presetBar.modified)
    {
        presetBar.presetName = name;
        presetBar.tag = tag;
        presetBar.modified = modified;
        presetBar.repaint();
    }

    const auto canUndo = processor.undoManager.canUndo();
    const auto canRedo = processor.undoManager.canRedo();
    if (canUndo != presetBar.canUndo || canRedo != presetBar.canRedo)
    {
        presetBar.canUndo = canUndo;
        presetBar.canRedo = canRedo;
        presetBar.repaint();
    }
}

// Works in three stages: note a change and update the timing at once, request a preview once edits
// settle, and prepare the drag file after a longer pause.
void HovenAudioProcessorEditor::updatePreview()
{
    if (passView == nullptr)
        return;

    const auto serial = (juce::uint32) processor.soundChangeCounter.load();
    const auto now = millisecondClock();

    if (serial != lastSoundSerial)
    {
        lastSoundSerial = serial;
        lastChangeMs = now;
        // Zero means that no change is waiting. The time is kept through further changes and reset
        // when the request goes out.
        if (firstChangeMs == 0)
            firstChangeMs = now;

        // Raised as soon as the change is seen, not when the render is requested. If the counter
        // now stands at 12, a picture for 11 still on its way is turned down by onPictureReady().
        passView->highestSerial = juce::jmax (passView->highestSerial, (juce::int64) serial);
        if (! passView->stale)
        {
            passView->stale = true;
            passView->repaint();
        }

        // The timing follows from the settings alone, so the summary and the lane layout can move
        // before any render is done.
        const auto timing = hoven::PassTiming::fromSettings (processor.makeSettings());
        if (! (timing == currentTiming))
        {
            currentTiming = timing;
            repaint (summaryBounds);
        }

        if (! passView->hasParamTiming || ! (timing == passView->paramTiming))
        {
            passView->paramTiming = timing;
            passView->hasParamTiming = true;
            passView->imageDirty = true;
            passView->updateTiming();
            passView->layoutPanels();
            passView->repaint();
        }
    }

    if (serial != requestedSerial)
    {
        // Unsigned differences, so a wrap of the millisecond counter cannot stall the schedule.
        if (passView->getWidth() > 0
            && ((juce::uint32) (now - lastChangeMs) >= quietBeforeRequestMs
                || (juce::uint32) (now - firstChangeMs) >= longestWaitMs))
        {
            requestedSerial = serial;
            firstChangeMs = 0;
            // Stored before the request, so the render it starts can already see the new width.
            previewRenderer.columns.store (juce::jmax (fewestPreviewColumns, passView->getWidth()));
            previewRenderer.request (processor.makeSettings(), (juce::int64) serial);
        }

        // The preview is still waiting for its moment, so the drag render is not considered yet.
        if (serial != requestedSerial)
            return;
    }

    // Runs once for each serial, after 1.5 seconds without a change and when the preview is no
    // longer stale. A drag begun later can then find its file ready.
    if ((juce::uint32) (now - lastChangeMs) >= quietBeforeDragRenderMs && dragPrerenderSerial != serial
        && ! passView->stale)
    {
        dragPrerenderSerial = serial;
        dragOut.requestRender();
    }
}

void HovenAudioProcessorEditor::onPictureReady (const hoven::PassPicture& picture)
{
    if (passView == nullptr)
        return;

    const auto s = picture.requestSerial;
    // Serial 0 stands outside the ordering and is accepted whatever was requested before.
    if (s != 0)
    {
        if (s < passView->highestSerial)
        {
            // A picture of an older sound is dropped, and the header goes on showing the same
            // picture as the canvas.
            headerPicture = passView->picture;
            repaint (summaryBounds);
            return;
        }
        passView->highestSerial = s;
    }

    // Clears the stale mark for a valid, complete picture and keeps it for a partial one. A
    // picture with the same delivery count and validity leaves the mark as it was.
    if (picture.deliveryCount != passView->picture.deliveryCount || picture.valid != passView->picture.valid)
        passView->stale = ! picture.valid || ! picture.complete;

    // The picture has to be in place before updateTiming() and layoutPanels() run, and the repaint
    // follows once both are done.
    passView->picture = picture;
    passView->imageDirty = true;
    passView->updateTiming();
    passView->layoutPanels();
    passView->repaint();

    headerPicture = passView->picture;
    repaint (summaryBounds);
}

// Dims the controls of sections that are switched off. force applies the state again even where it
// has not changed, for instance to controls that have just been made.
void HovenAudioProcessorEditor::updateSectionStates (bool force)
{
    auto& state = processor.apvts;
    bool changed = false;

    // New slots start at -1, which is neither on (0) nor off (1), so the first call sets every
    // section. Existing slots keep their value.
    soundSectionDimmed.resize (soundSections.specs.size(), -1);
    for (size_t i = 0; i < soundSections.specs.size(); ++i)
    {
        const auto& id = soundSections.specs[i].switchParamId;
        auto* value = id.isNotEmpty() ? state.getRawParameterValue (id) : nullptr;
        const auto off = value != nullptr && ! (value->load() > 0.5f) ? 1 : 0;

        if (off == soundSectionDimmed[i] && ! force)
            continue;

        soundSectionDimmed[i] = off;
        changed = true;
        for (auto* control : soundSections.controls[i])
            setControlInactive (control, off == 1);
    }

    if (fxLayout.updateDimmed (force))
        changed = true;

    // Unlike the sound sections, FX knobs get their state on every call, whether it changed or
    // not.
    for (const auto& entry : fxLayout.entries)
    {
        const auto dim = fxLayout.isDimmed (entry);
        for (const auto& page : entry.pages)
            for (auto* control : page)
                if (auto* k = dynamic_cast<trovan::Knob*> (control))
                    k->setInactive (dim);
    }

    const auto timeMode = isTimeMode();
    if (timeMode != lengthSlider.timeMode)
    {
        lengthSlider.timeMode = timeMode;
        lengthSlider.setTooltip (timeMode ? trovan::LengthSlider::timeTooltip : trovan::LengthSlider::barsTooltip);
        lengthSlider.repaint();
    }

    // The cards show the dimming too and are painted by the editor, so a change in any section
    // repaints it whole.
    if (changed)
        repaint();
}

void HovenAudioProcessorEditor::updateLaneBadges()
{
    auto& model = processor.laneModel;
    std::set<juce::String> marked;

    for (const auto& id : model.getLaneIds())
    {
        if (! model.isLaneEnabled (id))
            continue;

        // A BUILD lane moves other parameters, so the marks go to the targets of its routes and
        // not to the lane's own id.
        if (hoven::isBuildLaneId (id))
        {
            // The routes as the model keeps them read: a BUILD lane of many points is not walked every tick.
            for (const auto& route : model.getLaneReading (id)->runtime.routes)
                marked.insert (route.to);
        }
        else
        {
            marked.insert (id);
        }
    }

    // A position of -1 means that nothing is playing. The length comes from the best source at
    // hand: the playing voice, a picture that matches the settings, the settings themselves, and
    // last the processor's stored length.
    double position = -1.0;
    double length = 0.0;
    if (processor.sounding.load())
    {
        position = processor.playPositionSeconds.load();
        length = processor.playLengthSeconds.load();
    }
    else if (headerPicture.valid && headerPicture.timing == currentTiming)
    {
        length = headerPicture.lengthSeconds;
    }
    else if (currentTiming.lengthSeconds > 0.0)
    {
        length = currentTiming.lengthSeconds;
    }
    else
    {
        length = processor.playLengthSeconds.load();
    }

    const auto bpm = processor.hostBpm.load();
    for (const auto& [id, k] : knobsByParam)
    {
        if (marked.count (id) == 0)
            continue;
        auto* parameter = processor.apvts.getParameter (id);
        const auto value = parameter != nullptr ? parameter->getValue() : 0.0f;
        k->setModMarks (hoven::knobModulationMarks (model, id, value, position, length, bpm));
    }

    // badgedParams still holds the ids of the previous tick. Those no longer marked get empty
    // marks, otherwise their knobs would keep the old ones; the new set must therefore be stored
    // after this loop.
    for (const auto& id : badgedParams)
        if (marked.count (id) == 0)
            if (const auto found = knobsByParam.find (id); found != knobsByParam.end())
                found->second->setModMarks ({});

    badgedParams = std::move (marked);
}

// Climbs from the changed node to the root and marks the lanes dirty if it passes the LANES tree,
// so an edit to a single point counts while a change elsewhere in the state does not.
void HovenAudioProcessorEditor::valueTreeChanged (juce::ValueTree& changed)
{
    for (auto tree = changed; tree.isValid(); tree = tree.getParent())
    {
        if (tree.hasType (hoven::laneIds::LANES))
        {
            lanesDirty = true;
            return;
        }
    }
}

void HovenAudioProcessorEditor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    valueTreeChanged (tree);
}

void HovenAudioProcessorEditor::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // The LANES tree itself may be what arrives (a restored state brings a new one).
    valueTreeChanged (child.hasType (hoven::laneIds::LANES) ? child : parent);
}

void HovenAudioProcessorEditor::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // A removed child has already lost its parent, so a removed LANES tree has to be recognised by
    // its own type. For anything deeper the former parent still leads up to it.
    valueTreeChanged (child.hasType (hoven::laneIds::LANES) ? child : parent);
}

void HovenAudioProcessorEditor::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    valueTreeChanged (parent);
}

void HovenAudioProcessorEditor::valueTreeRedirected (juce::ValueTree&)
{
    // The tree now refers to different data, so there is no single node to trace and the lanes are
    // taken as changed.
    lanesDirty = true;
}
