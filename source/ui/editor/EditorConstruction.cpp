/*
 * Builds the plug-in editor, takes it down again and handles mouse presses for the whole window.
 * The constructor connects the child components to the processor and to each other through
 * callbacks, registers its listeners, and only then sets the size and starts the timer. The
 * destructor undoes the registrations before the members go. Presses anywhere in the child tree
 * arrive in mouseDown, which opens an undo step and, for a right click on a control that can have
 * a lane, the automation menu.
 */
#include "ui/editor/HovenAudioProcessorEditor.h"

#include "model/ParamIds.h"
#include "model/ParamSpecTable.h"
#include "platform/OpenFolder.h"
#include "processor/DataFolders.h"

namespace
{
constexpr int tooltipDelayMs = 600;
// About 30 calls a second.
constexpr int timerIntervalMs = 33;
constexpr int screenMargin = 80;
constexpr int preferredWidth = 1280;
constexpr int preferredHeight = 880;

/** Closes the menus that wear a look-and-feel about to go: each is a modal window of its own on the
    desktop, and its result would find its opener gone anyway. */
void closeMenusWearing (const juce::LookAndFeel& look)
{
    // Walks backwards because ending a modal state takes that entry out of the count; the entries
    // still to come keep their index.
    auto& modals = *juce::ModalComponentManager::getInstance();
    for (int i = modals.getNumModalComponents(); --i >= 0;)
    {
        auto* window = modals.getModalComponent (i);
        if (window != nullptr && window->isOnDesktop() && &window->getLookAndFeel() == &look)
        {
            window->exitModalState (0);
            // The modal state ends asynchronously, so the window is hidden here to vanish at once.
            window->setVisible (false);
        }
    }
}
} // namespace

// Order matters: setSize calls resized() straight away, and that lays out the sections, pass view
// and lane bar, so these are built first. The timer starts last, when everything its callback
// could touch exists.
HovenAudioProcessorEditor::HovenAudioProcessorEditor (HovenAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      tooltipWindow (this, tooltipDelayMs),
      lengthSlider (p.apvts, "lengthBars"),
      previewRenderer ([this] (const hoven::PassPicture& picture) { onPictureReady (picture); }, 0.0),
      fxLayout (p.apvts),
      voiceMeter (&p.voiceMeter, "VOICE"),
      outMeter (&p.outMeter, "OUT")
{
    gearButton.setTooltip ("Settings: presets and renders folders, the default sound");
    dragOut.setTooltip ("Drag the finished hoven, FX and tail included, onto a track in your DAW (24-bit WAV). "
                        "Click to open the renders folder.");

    setLookAndFeel (&lookAndFeel);
    previewRenderer.setProgressPictures (true);

    presetBar.onPrevious = [this] {
        processor.presetManager.stepPreset (-1);
        refreshPresetBar();
    };
    presetBar.onNext = [this] {
        processor.presetManager.stepPreset (1);
        refreshPresetBar();
    };
    presetBar.onBrowse = [this] { showPresetBrowser(); };
    presetBar.onSave = [this] { showSaveMenu(); };
    presetBar.onUndo = [this] { processor.undoManager.undo(); };
    presetBar.onRedo = [this] { processor.undoManager.redo(); };
    addAndMakeVisible (presetBar);

    gearButton.onClick = [this] { showSettingsMenu(); };
    addAndMakeVisible (gearButton);

    dragOut.settingsProvider = [this] { return processor.makeSettings(); };
    // The drag renderer compares this number to tell whether its file still matches the sound, and
    // it ignores a request with serial 0.
    dragOut.serialProvider = [this] { return (juce::uint32) processor.soundChangeCounter.load(); };
    dragOut.presetNameProvider = [this] { return processor.presetManager.getCurrentPresetName(); };
    dragOut.onClick = [this] { showRendersFolder(); };
    addAndMakeVisible (dragOut);
    addAndMakeVisible (lengthSlider);

    buildSections();

    const hoven::ParameterLookup lookup = [this] (const juce::String& id) { return lookupParameter (id); };
    passView = std::make_unique<hoven::PassView> (&processor.laneModel, &processor.undoManager, lookup,
                                                  buildLaneTargets());
    laneBar = std::make_unique<hoven::LaneBar> (&processor.laneModel, &processor.undoManager, lookup,
                                                buildLaneTargets());

    passView->onPlay = [this] { onPlay(); };
    // The lane bar and the pass view each pass their selection on to the other, so both show the
    // same lane, and the control of that parameter is brought into view.
    laneBar->onLaneSelected = [this] (const juce::String& id) {
        passView->selectLane (id);
        revealParam (id);
        repaint();
    };
    passView->onLaneSelected = [this] (const juce::String& id) {
        laneBar->selectLane (id);
        revealParam (id);
        repaint();
    };
    // Lanes edited in the bar are already in the shared model; the pass view reads them back, lays
    // its panels out anew and is marked stale. The callback below covers the other direction by
    // rebuilding the bar.
    laneBar->onLanesChanged = [this] {
        passView->syncFromModel();
        passView->layoutPanels();
        passView->stale = true;
        passView->repaint();
    };
    passView->onLanesChanged = [this] { laneBar->rebuild(); };
    addAndMakeVisible (*passView);
    addAndMakeVisible (*laneBar);

    voiceMeter.setTooltip ("VOICE: the hoven as the oscillators make it, before FX and the guard.");
    outMeter.setTooltip ("OUT: what leaves the plug-in, after FX and the output guard.");
    addAndMakeVisible (voiceMeter);
    addAndMakeVisible (outMeter);

    // Both registrations hold a plain pointer to this editor, and the processor and the desktop
    // outlive it, so the destructor has to remove them.
    processor.apvts.state.addListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // Starts both views on the first lane; with no lanes nothing is selected.
    const auto laneIds = processor.laneModel.getLaneIds();
    if (! laneIds.isEmpty())
    {
        laneBar->selectLane (laneIds[0]);
        passView->selectLane (laneIds[0]);
    }

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    // Stays empty when no primary display is reported, and initialSizeFor then falls back to the
    // preferred size.
    std::optional<juce::Rectangle<double>> userArea;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea.toDouble();
    const auto size = initialSizeFor (userArea);
    setSize (size.x, size.y);

    // With true, presses on nested children are reported too; mouseDown relies on this for undo
    // steps and for the right-click menu.
    addMouseListener (this, true);

    refreshPresetBar();
    startTimer (timerIntervalMs);
}

HovenAudioProcessorEditor::~HovenAudioProcessorEditor()
{
    // The timer and the listeners go first, so no callback reaches a half-destroyed editor.
    stopTimer();
    processor.apvts.state.removeListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    // The false asks whether the dialog is modal at all, not just the foremost one, so it is also
    // closed when a menu lies on top of it.
    if (saveDialog != nullptr && saveDialog->isCurrentlyModal (false))
        saveDialog->exitModalState (0);

    // Menus must be gone before the look-and-feel they draw with, which is a member of this
    // editor.
    closeMenusWearing (lookAndFeel);
    setLookAndFeel (nullptr);
}

// Fits the preferred size into the usable screen area less a margin, but never below the minimum.
// An area of 1920 x 1000 gives 1280 x 880; one of 1200 x 800 gives 1120 x 720, unless the minimum
// is larger.
juce::Point<int> HovenAudioProcessorEditor::initialSizeFor (std::optional<juce::Rectangle<double>> userArea)
{
    if (! userArea.has_value())
        return { preferredWidth, preferredHeight };

    const auto w = juce::roundToInt (userArea->getWidth());
    const auto h = juce::roundToInt (userArea->getHeight());
    return { juce::jmax (minWidth, juce::jmin (w - screenMargin, preferredWidth)),
             juce::jmax (minHeight, juce::jmin (h - screenMargin, preferredHeight)) };
}

juce::RangedAudioParameter* HovenAudioProcessorEditor::lookupParameter (const juce::String& paramId) const
{
    return processor.apvts.getParameter (paramId);
}

void HovenAudioProcessorEditor::onPlay()
{
    // Velocity first, then the trigger with release order: the audio thread takes the trigger with
    // acquire order and so finds this velocity in place.
    processor.triggerAudition (1.0f);
}

void HovenAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    // Every press starts its own undo step, so two knob drags in a row undo one at a time.
    processor.undoManager.beginNewTransaction();

    if (! event.mods.isRightButtonDown())
        return;

    juce::String paramId;
    // The press may land on an inner part of a control, so the search climbs through the parents
    // to the nearest registered one and stops at the editor.
    for (auto* c = event.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (const auto found = controlParams.find (c); found != controlParams.end())
        {
            paramId = found->second;
            break;
        }
    }

    if (paramId.isEmpty())
        return;

    // An unknown parameter gives an index outside the table, so the range is tested before the
    // table is read. Parameters that cannot have a lane get no menu.
    const auto index = hoven::paramIndexOf (paramId);
    if (index < 0 || index >= hoven::numParams || ! hoven::ParamSpecTable::get().laneable[(size_t) index])
        return;

    // The position is relative to the component that was hit, not to the editor, so that component
    // converts it to screen coordinates.
    const auto screen = event.eventComponent->localPointToGlobal (event.getPosition());
    showAutomationMenu (paramId, screen);
}
