/*
 * Runs the editor's periodic work by hand and checks its effects: when previews and drag files are
 * asked for, which pictures are accepted, what the summary and length texts say, and how lane
 * changes reach knobs, tabs and the canvas. Two pieces of state link the steps. The processor's
 * sound counter is compared with the serial last requested, and lanesDirty is raised by a lane
 * change and cleared by the next timerCallback. The schedule tests replace the clock, so time
 * moves only when they change it, while the canvas tests pump messages before each tick.
 */
#include "EditorFixture.h"

#include "model/LaneTree.h"
#include "ui/KitMouse.h"

#include <functional>

using editortest::EditorFixture;

namespace
{
/** The editor with a millisecond clock the test moves by hand. */
struct EditorPreviewSchedule : EditorFixture
{
    void SetUp() override
    {
        // Has to come first, as the lines below already use the editor.
        EditorFixture::SetUp();
        // Reads the fixture's counter on every call, so adding to now is all it takes to let time
        // pass.
        editor->millisecondClock = [this] { return now; };
        editor->setSize (1280, 880);
    }

    /** One tick of the preview schedule; reports a new preview request and a drag pre-render. */
    void tick (bool& requested, bool& prerendered)
    {
        // Both events are recognised by a changed serial, so a repeated request under the same
        // serial would not be reported.
        const auto requestedBefore = editor->requestedSerial;
        const auto prerenderBefore = editor->dragPrerenderSerial;
        editor->updatePreview();
        requested = editor->requestedSerial != requestedBefore;
        prerendered = editor->dragPrerenderSerial != prerenderBefore;
    }

    // Raises the counter that the schedule watches without touching a parameter, so a test needs
    // no real sound edit.
    void changeSound() { processor->soundChangeCounter.fetch_add (1); }

    juce::uint32 now = 1000;
};

// Adds no separator of its own: the dots in the expected texts have to come from the parts
// themselves.
juce::String joined (const std::vector<HovenAudioProcessorEditor::SummaryPart>& parts)
{
    juce::String text;
    for (const auto& part : parts)
        text << part.text;
    return text;
}

// Fills in only the timing side. Request serial, delivery count and the complete flag keep their
// defaults unless a test sets them afterwards.
hoven::PassPicture pictureFor (const hoven::PassTiming& timing, double length, double total, double release)
{
    hoven::PassPicture picture;
    picture.valid = true;
    picture.timing = timing;
    picture.lengthSeconds = length;
    picture.totalSeconds = total;
    picture.releaseSeconds = release;
    return picture;
}
} // namespace

TEST_F (EditorPreviewSchedule, TurningAKnobAsksEvery400MsAndOnceMoreAfterItStops)
{
    std::vector<juce::uint32> requests;
    bool requested = false, prerendered = false;

    // Settle the first sound so that the turning starts from quiet.
    for (int i = 0; i < 10; ++i, now += 33)
        tick (requested, prerendered);
    ASSERT_EQ (editor->requestedSerial, (juce::uint32) processor->soundChangeCounter.load());

    const auto start = now;
    for (; now < start + 2000; now += 33)
    {
        // The sound changes before each tick, so there is no quiet gap while the knob turns and
        // only the 400 ms rule can cause the requests.
        changeSound();
        tick (requested, prerendered);
        if (requested)
            requests.push_back (now - start);
        EXPECT_FALSE (prerendered);
    }
    // The loop leaves now one step past its last tick, so that step is taken off again: now stops
    // at 2013 ms, and the last change was at 1980 ms.
    const auto lastChange = now - 33 - start;
    for (int i = 0; i < 10; ++i, now += 33)
    {
        tick (requested, prerendered);
        if (requested)
            requests.push_back (now - start);
    }

    ASSERT_GE (requests.size(), 5u);
    // Stops before the last request, which follows the quiet after the knob has stopped and not
    // the 400 ms interval.
    for (size_t i = 1; i + 1 < requests.size(); ++i)
    {
        // Requests can fall only on ticks, so the gaps are multiples of 33 ms. The lower bound is
        // 12 ticks (396 ms); the first tick past 400 ms comes at 429 ms, and the upper bound of
        // 466 ms leaves room for one tick more.
        EXPECT_GE (requests[i] - requests[i - 1], 396u);
        EXPECT_LE (requests[i] - requests[i - 1], 400u + 2u * 33u);
    }
    // The request is due at the first tick at least 80 ms after the last change. On the 33 ms grid
    // that is the third one, at 99 ms.
    EXPECT_GE (requests.back() - lastChange, 80u);
    EXPECT_LT (requests.back() - lastChange, 80u + 33u);
    EXPECT_EQ (editor->requestedSerial, (juce::uint32) processor->soundChangeCounter.load());
}

TEST_F (EditorPreviewSchedule, DragFileIsRenderedOnceAfterQuietWithACompletePreview)
{
    bool requested = false, prerendered = false;
    changeSound();
    int prerenders = 0;
    juce::uint32 prerenderAt = 0;
    const auto start = now;

    for (; now < start + 3000; now += 33)
    {
        tick (requested, prerendered);
        if (requested)
            editor->passView->stale = false; // the complete picture of that sound has arrived
        if (prerendered)
        {
            ++prerenders;
            prerenderAt = now - start;
        }
    }
    EXPECT_EQ (prerenders, 1);
    // The wait is 1500 ms from the change, met at the first tick after it: 46 ticks of 33 ms make
    // 1518 ms.
    EXPECT_GE (prerenderAt, 1500u);
    EXPECT_LT (prerenderAt, 1500u + 33u);

    // A change restarts the wait; a stale preview holds the render back.
    changeSound();
    const auto changedAt = now;
    // Nothing clears the stale mark in this loop, so even 3000 ms, twice the wait, must not start
    // a render.
    for (; now < changedAt + 3000; now += 33)
    {
        tick (requested, prerendered);
        EXPECT_FALSE (prerendered);
    }
    // The quiet time has long passed, so the stale mark was the only thing in the way and the very
    // next tick renders.
    editor->passView->stale = false;
    tick (requested, prerendered);
    EXPECT_TRUE (prerendered);
}

TEST_F (EditorPreviewSchedule, ScheduleSurvivesTheMillisecondCounterWrapping)
{
    bool requested = false, prerendered = false;
    // The clock stands 50 ms before the largest 32-bit value, and adding 100 takes it to 49.
    // Unsigned subtraction still gives 100 ms elapsed, more than the 80 ms needed, while comparing
    // the two times directly would put the change in the future.
    now = 0xffffffffu - 50u;
    changeSound();
    tick (requested, prerendered);
    // No time has passed since the change on this tick, so nothing is due yet.
    EXPECT_FALSE (requested);

    now += 100; // wraps past zero
    tick (requested, prerendered);
    EXPECT_TRUE (requested);
}

TEST_F (EditorPreviewSchedule, OlderPicturesAreDroppedAndSerialZeroIsAlwaysTaken)
{
    auto& view = *editor->passView;
    // Set by hand as if an answer to request 10 had already been shown, which makes 9 too old and
    // 11 new.
    view.highestSerial = 10;

    auto old = pictureFor (editor->currentTiming, 4.0, 6.0, 2.0);
    old.requestSerial = 9;
    old.deliveryCount = 1;
    // The delivery count tells which picture the view holds: it stays 0 when one is turned away.
    editor->onPictureReady (old);
    EXPECT_EQ (view.picture.deliveryCount, 0) << "an answer to an older request is not shown";

    auto fresh = old;
    fresh.requestSerial = 11;
    fresh.deliveryCount = 2;
    fresh.complete = false;
    editor->onPictureReady (fresh);
    EXPECT_EQ (view.picture.deliveryCount, 2);
    EXPECT_EQ (view.highestSerial, 11);
    EXPECT_TRUE (view.stale) << "a progress picture keeps the canvas marked as rendering";

    auto unnumbered = fresh;
    // Serial 0 marks a picture that answers no numbered request. By number alone it would lose
    // against 11, but it is exempt from that comparison.
    unnumbered.requestSerial = 0;
    unnumbered.deliveryCount = 3;
    unnumbered.complete = true;
    editor->onPictureReady (unnumbered);
    EXPECT_EQ (view.picture.deliveryCount, 3);
    // Being complete, this picture ends the stale state that the progress picture left on, and it
    // reaches the header too.
    EXPECT_FALSE (view.stale);
    EXPECT_EQ (editor->headerPicture.deliveryCount, 3);
}

TEST_F (EditorFixture, SummaryRowReadsTheTimingOfTheSound)
{
    hoven::PassTiming timing;
    timing.lengthSeconds = 7.5;
    timing.releaseSeconds = 2.0;
    editor->currentTiming = timing;
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");

    // Without a matching picture the timing of the settings is shown.
    EXPECT_EQ (joined (editor->summaryRow()), "4/4" + dot + "7.50 s + 2.0 s release");

    // The picture carries the same timing as the settings, so it counts as matching, and its 7.5 s
    // and 2.0 s must give the same text as before.
    editor->headerPicture = pictureFor (timing, 7.5, 9.5, 2.0);
    EXPECT_EQ (joined (editor->summaryRow()), "4/4" + dot + "7.50 s + 2.0 s release");

    setReal ("reverse", 1.0f);
    // Reversed, the picture's length covers the whole 9.5 s (7.5 + 2.0) and its release is 0, so
    // the release part drops out of the text.
    editor->headerPicture = pictureFor (timing, 9.5, 9.5, 0.0);
    EXPECT_EQ (joined (editor->summaryRow()), "4/4" + dot + "9.50 s reversed");

    processor->hostTimeSigNumerator.store (7);
    processor->hostTimeSigDenominator.store (8);
    // With neither a picture nor a timing left, the row shrinks to the host's time signature, a
    // single part that is not marked as a value.
    editor->headerPicture = {};
    editor->currentTiming = {};
    EXPECT_EQ (joined (editor->summaryRow()), "7/8");

    const auto parts = editor->summaryRow();
    ASSERT_EQ (parts.size(), 1u);
    EXPECT_FALSE (parts[0].isValue);
}

TEST_F (EditorFixture, LengthReadoutInBarsAndInTime)
{
    // The parameter holds a position in a list, not a number of bars. In these four cases the
    // length is 2 to the power of (choice - 2): choice 0 gives 1/4, 2 gives 1, 4 gives 4 and 7
    // gives 32. The unit turns plural only above one bar.
    const struct
    {
        int choice;
        const char* number;
        const char* unit;
    } bars[] { { 0, "1/4", "bar" }, { 2, "1", "bar" }, { 4, "4", "bars" }, { 7, "32", "bars" } };

    for (const auto& c : bars)
    {
        setReal ("lengthBars", (float) c.choice);
        const auto [number, unit] = editor->lengthReadout();
        EXPECT_EQ (number, c.number);
        EXPECT_EQ (unit, c.unit);
    }

    setReal ("lengthMode", 1.0f);
    setReal ("lengthMs", 1500.0f);
    EXPECT_TRUE (editor->isTimeMode());
    const auto [number, unit] = editor->lengthReadout();
    EXPECT_TRUE (number.isNotEmpty());
    EXPECT_NE (unit, "bars");

    // The slider does not learn of the new mode from the parameter write here; updateSectionStates
    // passes it on, together with the tooltip.
    editor->updateSectionStates (false);
    EXPECT_TRUE (editor->lengthSlider.timeMode);
    EXPECT_EQ (editor->lengthSlider.getTooltip(), trovan::LengthSlider::timeTooltip);
}

TEST_F (EditorFixture, LaneChangesMarkTheLaneViewsAndKnobs)
{
    editor->setSize (1280, 880);
    // Clearing the lanes and ticking once starts the test with the flag down, so a later true can
    // come only from the steps below.
    processor->laneModel.clearAll();
    editor->timerCallback();
    EXPECT_FALSE (editor->lanesDirty);

    // A parameter change is not a lane change.
    setReal ("cutoff", 2000.0f);
    EXPECT_FALSE (editor->lanesDirty);

    auto& model = processor->laneModel;
    model.setCurve ("cutoff", { { 0.0f, 0.1f, 0.0f, 0 }, { 1.0f, 0.9f, 0.0f, 0 } }, 0.5f);
    // The flag is up as soon as the model has changed, without a tick in between. The marks on
    // knobs and tabs follow only when timerCallback deals with it.
    EXPECT_TRUE (editor->lanesDirty);

    editor->timerCallback();
    EXPECT_FALSE (knobFor ("cutoff")->getModMarks().empty());
    EXPECT_TRUE (knobFor ("reso")->getModMarks().empty());
    EXPECT_EQ (editor->badgedParams.count ("cutoff"), 1u);

    auto* filterTabs = editor->soundSections.tabs[(size_t) sectionIndex (editor->soundSections, "FILTER")];
    EXPECT_EQ (filterTabs->markedPages, 1);

    // A BUILD lane marks the knobs it is routed to.
    const auto build = model.addBuildLane();
    ASSERT_TRUE (build.isNotEmpty());
    // reso has no lane of its own and had no marks above, so the ones it gets now come from the
    // route alone.
    model.setRoutes (build, { { "reso", 0.5f, 0.0f, false, -1 } });
    editor->timerCallback();
    EXPECT_FALSE (knobFor ("reso")->getModMarks().empty());

    // Switching a lane off clears its marks on the next tick.
    model.setLaneEnabled ("cutoff", false);
    editor->timerCallback();
    EXPECT_TRUE (knobFor ("cutoff")->getModMarks().empty());
    EXPECT_EQ (filterTabs->markedPages, 0);
}

TEST_F (EditorFixture, AutomationMenuItemsActOnTheLane)
{
    editor->setSize (1280, 880);
    auto& model = processor->laneModel;
    model.clearAll();

    // Lists each item as "id:text", which ties the visible words to the numbers that
    // handleAutomationMenuResult acts on.
    const auto texts = [] (const juce::PopupMenu& menu) {
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            out.add (juce::String (it.getItem().itemID) + ":" + it.getItem().text);
        return out;
    };

    // Without a lane the menu offers only item 1; once the lane exists, items 2 to 4 take its
    // place.
    EXPECT_EQ (texts (editor->buildAutomationMenu ("cutoff")).joinIntoString ("|"), "1:Draw automation for Filter Cutoff");

    editor->handleAutomationMenuResult ("cutoff", 1);
    EXPECT_TRUE (model.hasLane ("cutoff"));
    EXPECT_TRUE (editor->lanesDirty);
    EXPECT_EQ (texts (editor->buildAutomationMenu ("cutoff")).joinIntoString ("|"),
               "2:Edit its automation|3:Turn automation off (use the knob)|4:Remove automation");

    // Starts a fresh undo step, so the description read below belongs to the switch-off and not to
    // the drawing of the lane.
    processor->undoManager.beginNewTransaction();
    editor->handleAutomationMenuResult ("cutoff", 3);
    EXPECT_FALSE (model.isLaneEnabled ("cutoff"));
    EXPECT_EQ (processor->undoManager.getUndoDescription(), "Automation");
    EXPECT_TRUE (texts (editor->buildAutomationMenu ("cutoff")).contains ("3:Turn automation back on"));

    // "Edit" on a lane that is off turns it back on.
    editor->handleAutomationMenuResult ("cutoff", 2);
    EXPECT_TRUE (model.isLaneEnabled ("cutoff"));

    editor->handleAutomationMenuResult ("cutoff", 4);
    EXPECT_FALSE (model.hasLane ("cutoff"));
    processor->undoManager.undo();
    EXPECT_TRUE (model.hasLane ("cutoff")) << "the removal is one undo step";

    // No tick runs in this test, so the flag is still up from the edits and is lowered by hand. A
    // result of 0 is what a JUCE menu gives when it is closed without a choice, and it must change
    // nothing.
    editor->lanesDirty = false;
    editor->handleAutomationMenuResult ("cutoff", 0);
    EXPECT_FALSE (editor->lanesDirty);
}

TEST_F (EditorFixture, TickFollowsThePlayCursorThePresetAndAWaitingDrag)
{
    editor->setSize (1280, 880);
    auto& view = *editor->passView;

    processor->sounding.store (true);
    processor->playPositionSeconds.store (1.0);
    editor->timerCallback();
    EXPECT_TRUE (view.playing);
    EXPECT_FLOAT_EQ (view.playPad.lit, 1.0f);
    EXPECT_FLOAT_EQ (view.cursorX, view.timeToX (1.0));
    EXPECT_GT (view.cursorX, 0.0f);

    processor->sounding.store (false);
    editor->timerCallback();
    EXPECT_FALSE (view.playing);
    EXPECT_FLOAT_EQ (view.playPad.lit, 0.0f);
    // A cursor position of -1 lies left of the canvas and stands for no cursor, since 0 would be a
    // real place on it.
    EXPECT_FLOAT_EQ (view.cursorX, -1.0f);

    // An edit shows as modified and can be undone from the preset bar.
    processor->undoManager.clearUndoHistory();
    // With an empty undo history the tick must show both flags as off, so the lane added next is
    // what turns them on.
    editor->timerCallback();
    EXPECT_FALSE (editor->presetBar.modified);
    EXPECT_FALSE (editor->presetBar.canUndo);
    processor->undoManager.beginNewTransaction();
    processor->laneModel.addBuildLane();
    editor->timerCallback();
    EXPECT_TRUE (editor->presetBar.modified);
    EXPECT_TRUE (editor->presetBar.canUndo);
    EXPECT_EQ (editor->presetBar.presetName, processor->presetManager.getCurrentPresetName());

    // With the button already up, a drag that waits for its render is given up.
    editor->dragOut.waitingForDrag = true;
    editor->dragOut.rendering = true;
    editor->timerCallback();
    EXPECT_FALSE (editor->dragOut.waitingForDrag);
    EXPECT_FALSE (editor->dragOut.rendering);
}

namespace
{
/** Takes the place of a window's repaint queue for one component: records what it is asked to repaint. */
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    // JUCE comes here for a repaint of the whole component and to invalidate() for a part of it,
    // which lets the tests tell the two apart. Returning true lets the repaint go on to the parent
    // as usual.
    bool invalidateAll() override
    {
        whole = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    void reset()
    {
        whole = false;
        areas.clear();
    }

    bool whole = false;
    juce::RectangleList<int> areas;
};

/** The canvas of a real editor with one lane, "cutoff", selected and a recorder on its repaints. */
struct EditorLaneResync : EditorFixture
{
    void SetUp() override
    {
        EditorFixture::SetUp();
        editor->setSize (1280, 880);
        // The fixture keeps only a plain pointer, which is good for as long as the canvas holds on
        // to this image.
        recorder = new RepaintRecorder();
        editor->passView->setCachedComponentImage (recorder); // the canvas owns it from here on
        startWithOneLane();
    }

    void startWithOneLane()
    {
        processor->laneModel.clearAll();
        processor->laneModel.setCurve ("cutoff", { { 0.0f, 0.2f, 0.0f, 0 }, { 0.5f, 0.5f, 0.0f, 0 }, { 1.0f, 0.8f, 0.0f, 0 } },
                                       0.5f);
        // Settled twice: first so that the canvas has the new lane before it is selected, then so
        // that the work caused by the selection is done before a test starts recording.
        settle();
        editor->passView->selectLane ("cutoff");
        settle();
    }

    /** Lets the processor publish what changed, then one tick of the editor. */
    void settle()
    {
        hoven::test::pumpMessages (30);
        editor->timerCallback();
    }

    /** Presses on the lane's middle point and drags it up; the press stays down. */
    void beginDrag()
    {
        auto& view = *editor->passView;
        // The middle one of three points, at half height, so it has room to move up without
        // running into the limit.
        const auto& p = view.selectedLane()->points[1];
        pressAt = view.pointToScreen (0, p.x, p.y);
        view.mouseDown (kittest::mouseAt (view, pressAt));
        dragBy (-12.0f);
    }

    void dragBy (float dy)
    {
        auto& view = *editor->passView;
        // The offset counts from where the press began, not from the last position: -14 after -12
        // moves the pointer only 2 pixels further. A negative offset is upwards and raises the
        // value.
        view.mouseDrag (kittest::mouseAt (view, pressAt.translated (0.0f, dy), juce::ModifierKeys::leftButtonModifier, pressAt, true));
    }

    void endDrag()
    {
        auto& view = *editor->passView;
        // Sent without a button in the modifiers, because the button is already up at the time of
        // the release.
        view.mouseUp (kittest::mouseAt (view, pressAt, {}, pressAt, true));
    }

    // Reads the model and not the canvas's copy, so it shows what the drag has really written. It
    // needs the cutoff lane to exist with at least two points.
    float middleValue() { return hoven::readPoints (processor->laneModel.findLane ("cutoff"))[1].y; }

    RepaintRecorder* recorder = nullptr;
    juce::Point<float> pressAt;
};
} // namespace

TEST_F (EditorLaneResync, ADragsOwnWritesCostTheTickNoCanvasRepaint)
{
    const auto before = middleValue();
    beginDrag();
    // Makes sure that the press has caught something; without a running drag the missing repaint
    // below would prove nothing.
    ASSERT_NE (editor->passView->dragMode, 0);
    ASSERT_GT (middleValue(), before) << "the drag writes the curve as it goes";

    for (int step = 0; step < 3; ++step)
    {
        // The offsets are -14, -16 and -18, so each step moves the point and writes the curve
        // again. That raises lanesDirty and gives the tick something to resync.
        dragBy (-14.0f - 2.0f * (float) step);
        ASSERT_TRUE (editor->lanesDirty);
        // Reset after the drag step, so that repaints the canvas asks for while handling the mouse
        // are not charged to the tick. Repaints of single areas are still allowed; only a whole
        // one fails.
        recorder->reset();
        settle();

        EXPECT_FALSE (recorder->whole) << "step " << step;
        EXPECT_FALSE (editor->lanesDirty);
    }

    endDrag();
    settle();
    EXPECT_EQ (editor->laneBar->getChips().size(), 1u);
}

TEST_F (EditorLaneResync, AChangeFromElsewhereDuringADragRepaintsTheCanvas)
{
    struct Case
    {
        const char* what;
        std::function<void (EditorLaneResync&)> change;
    };

    // Saved before the loop because each case starts by clearing the lanes. The state holds cutoff
    // and reso, so restoring it brings back a lane that the running case does not have.
    juce::MemoryBlock withTwoLanes;
    processor->laneModel.setCurve ("reso", { { 0.0f, 0.9f, 0.0f, 0 }, { 1.0f, 0.1f, 0.0f, 0 } }, 0.5f);
    processor->getStateInformation (withTwoLanes);

    const Case cases[] {
        { "another lane's curve", [] (EditorLaneResync& t) {
             t.processor->laneModel.setCurve ("pitch", { { 0.0f, 0.5f, 0.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } }, 0.5f);
         } },
        { "an undo", [] (EditorLaneResync& t) { t.processor->undoManager.undo(); } },
        { "a preset load", [] (EditorLaneResync& t) { t.processor->presetManager.stepPreset (1); } },
        { "a restored state", [&withTwoLanes] (EditorLaneResync& t) {
             t.processor->setStateInformation (withTwoLanes.getData(), (int) withTwoLanes.getSize());
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startWithOneLane();

        // Something the undo can take back that the drag did not write itself.
        processor->undoManager.beginNewTransaction();
        // Off and on again leaves cutoff as it was, but gives the undo history entries. The
        // noiseLevel lane is a second change outside the dragged curve.
        processor->laneModel.setLaneEnabled ("cutoff", false);
        processor->laneModel.setLaneEnabled ("cutoff", true);
        processor->laneModel.setCurve ("noiseLevel", { { 0.0f, 0.3f, 0.0f, 0 }, { 1.0f, 0.6f, 0.0f, 0 } }, 0.5f);
        settle();

        beginDrag();
        // Lets the tick deal with the drag's own write before the recorder is reset, so that a
        // whole repaint seen afterwards belongs to the change under test.
        settle();
        recorder->reset();

        c.change (*this);
        settle();
        EXPECT_TRUE (recorder->whole);
        // The canvas must also have rebuilt its lanes to match the model, as a repaint of the old
        // ones would show the wrong curves.
        EXPECT_EQ (editor->passView->laneViews.size(), processor->laneModel.getLaneIds().size());

        // Lets go even though the change may have replaced the dragged lane, so that the next case
        // does not begin with a press still held.
        endDrag();
        settle();
    }
}
