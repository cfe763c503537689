/*
 * Exercises the editor as a window: opening, closing, opening size, size limits, knob undo, the
 * automation menu, auditioning and the lane selected at the start. Some tests build their own
 * processor and editor, while the others take both from the fixture. Pointer input goes through
 * PeerMouse into the editor's peer, so those tests first put the editor on the desktop, show it
 * and pump messages, and they skip without a display. The results are read from the processor: its
 * parameters, undo history, active editor and audition flags.
 */
#include "EditorFixture.h"
#include "PeerInput.h"

#include "ui/kit/LengthSlider.h"

using editortest::centreIn;
using editortest::EditorFixture;
using editortest::hasDisplay;
using editortest::PeerMouse;
using hoven::test::pumpMessages;

TEST (EditorWindow, OpensOnTheDesktopAndClosesThreeTimes)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display (the test set-up starts Xvfb)";

    auto processor = editortest::makeProcessor();
    // One processor serves all three cycles, so anything a closing editor leaves behind in it can
    // upset the next opening.
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<HovenAudioProcessorEditor*> (editor.get()), nullptr);

        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
        editor->setVisible (true);
        ASSERT_NE (editor->getPeer(), nullptr);
        pumpMessages (300);

        EXPECT_EQ (editor->getWidth(), 1280);
        EXPECT_EQ (editor->getHeight(), 880);
        EXPECT_EQ (processor->getActiveEditor(), editor.get());

        // Destroying the editor has to clear the processor's active editor. JUCE hands back an
        // editor it still has on record instead of making a new one, so the next cycle would get a
        // dangling pointer.
        editor.reset();
        EXPECT_EQ (processor->getActiveEditor(), nullptr);
        pumpMessages (20);
    }
}

TEST (EditorWindow, OpeningSizeFollowsTheScreen)
{
    struct Case
    {
        std::optional<juce::Rectangle<double>> userArea;
        int width, height;
    };
    // The figures agree with a margin of 80 on each axis, held between 1200 x 680 and 1280 x 880.
    // A height of 768 gives 688, while 720 gives 640 and is raised to 680. With no known screen
    // area the full size is used.
    const Case cases[] {
        { juce::Rectangle<double> (0, 0, 1920, 1080), 1280, 880 },
        { juce::Rectangle<double> (0, 0, 1366, 768), 1280, 688 },
        { juce::Rectangle<double> (0, 0, 1280, 720), 1200, 680 },
        { juce::Rectangle<double> (0, 0, 1279.6, 759.5), 1200, 680 },
        { std::nullopt, 1280, 880 },
    };

    for (const auto& c : cases)
    {
        const auto size = HovenAudioProcessorEditor::initialSizeFor (c.userArea);
        EXPECT_EQ (size.x, c.width);
        EXPECT_EQ (size.y, c.height);
    }
}

TEST_F (EditorFixture, ResizingStaysWithinTheLimits)
{
    // One request below the minimum, one above the maximum and one between them that must come
    // back unchanged.
    const std::pair<juce::Point<int>, juce::Point<int>> cases[] {
        { { 800, 500 }, { 1200, 680 } },
        { { 3000, 2000 }, { 2560, 1600 } },
        { { 1500, 900 }, { 1500, 900 } },
    };

    for (const auto& [asked, expected] : cases)
    {
        // This call applies the editor's constrainer; a plain setBounds would take the size as
        // asked.
        editor->setBoundsConstrained ({ 0, 0, asked.x, asked.y });
        EXPECT_EQ (editor->getWidth(), expected.x);
        EXPECT_EQ (editor->getHeight(), expected.y);
    }
}

TEST_F (EditorFixture, EveryKnobDragIsItsOwnUndoStep)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display (the test set-up starts Xvfb)";

    // PeerMouse sends nothing to a window without a peer, so the drags below depend on this step.
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (50);

    auto* volume = knobFor ("volume");
    ASSERT_NE (volume, nullptr);
    ASSERT_TRUE (volume->isShowing());

    auto* parameter = processor->apvts.getParameter ("volume");
    parameter->setValueNotifyingHost (0.3f);
    // Setting the start value must not count as an undo step, so the history is emptied after it
    // and before the first drag.
    processor->undoManager.clearUndoHistory();
    const auto start = parameter->getValue();

    PeerMouse mouse (*editor);
    const auto dial = centreIn (*editor, volume->getSlider());
    // Screen y grows downwards, so 30 pixels up raises the value. Both drags start at the same
    // spot; the second that drag() adds to its clock keeps the next press from being a
    // double-click.
    mouse.drag (dial, dial + juce::Point<float> (0.0f, -30.0f));
    const auto afterFirst = parameter->getValue();
    mouse.drag (dial, dial + juce::Point<float> (0.0f, -30.0f));
    const auto afterSecond = parameter->getValue();

    ASSERT_GT (afterFirst, start);
    ASSERT_GT (afterSecond, afterFirst);

    // Had the two drags merged into one step, this first undo would land on the start value
    // instead of the value between them.
    processor->undoManager.undo();
    EXPECT_NEAR (parameter->getValue(), afterFirst, 1e-6);
    processor->undoManager.undo();
    EXPECT_NEAR (parameter->getValue(), start, 1e-6);
}

TEST_F (EditorFixture, RightClickOpensTheAutomationMenuOnlyOnALaneableControl)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display (the test set-up starts Xvfb)";

    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (50);
    // The check below asks whether a dismissal found a menu open, so one left from earlier would
    // give a false hit.
    juce::PopupMenu::dismissAllActiveMenus();

    auto* volume = knobFor ("volume");
    ASSERT_NE (volume, nullptr);
    auto* reverseToggle = [this]() -> juce::Component* {
        // The toggle is looked up by its parameter id; a null result stops the test at the
        // assertion below.
        for (const auto& [control, id] : editor->controlParams)
            if (id == "reverse")
                return control;
        return nullptr;
    }();
    ASSERT_NE (reverseToggle, nullptr);

    const struct
    {
        juce::Point<float> at;
        bool opens;
    } cases[] {
        { centreIn (*editor, volume->getSlider()), true },  // a knob's dial: found through its parents
        { centreIn (*editor, *reverseToggle), false },       // a switch is never drawn as a lane
        { centreIn (*editor, editor->lengthSlider), false }, // the length in bars is not laneable
        { { 300.0f, 30.0f }, false },                        // empty header space
    };

    // The menu opens within the press; it is looked for at once, since a window manager still settling
    // the new window may have JUCE close it again a moment later.
    PeerMouse mouse (*editor);
    for (const auto& c : cases)
    {
        mouse.press (c.at, juce::ModifierKeys::rightButtonModifier);
        mouse.send (c.at, {});
        // Dismissing returns true when at least one menu was open, so one call both measures the
        // result and clears up for the next case.
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), c.opens) << c.at.toString();
        pumpMessages (30);
    }
}

TEST_F (EditorFixture, PlayAndAPickedPresetAuditionAtFullVelocity)
{
    // Both values start different from what playing must leave, so the checks show that onPlay
    // wrote them.
    processor->auditionVelocity.store (0.25f);
    processor->auditionTrigger.store (false);
    editor->onPlay();
    EXPECT_FLOAT_EQ (processor->auditionVelocity.load(), 1.0f);
    EXPECT_TRUE (processor->auditionTrigger.load());

    const auto list = processor->presetManager.getPresetList();
    ASSERT_GE (list.size(), 2u);

    processor->auditionTrigger.store (false);
    // Result ids count from 1, so 2 picks list[1], and 0 is the dismissal.
    editor->handlePresetBrowserResult (list, 2);
    EXPECT_EQ (processor->presetManager.getCurrentPresetName(), list[1].name);
    EXPECT_TRUE (processor->auditionTrigger.load());

    // A user preset whose file has gone cannot load, so nothing plays.
    processor->auditionTrigger.store (false);
    std::vector<hoven::PresetEntry> missing { { "Gone", "User", false, 0 } };
    editor->handlePresetBrowserResult (missing, 1);
    EXPECT_FALSE (processor->auditionTrigger.load());

    // Ids outside the captured list and the dismissal do nothing.
    for (const auto id : { 0, -1, 3 })
    {
        // The 3 only marks the case past the end: it becomes the list's size plus one, the first
        // id with no entry. The ids 0 and -1 go in as they are.
        editor->handlePresetBrowserResult (list, id > 0 ? (int) list.size() + 1 : id);
        EXPECT_FALSE (processor->auditionTrigger.load());
    }
}

TEST (EditorWindow, ANewWindowSelectsTheFirstLaneOrNone)
{
    hasDisplay();
    auto processor = editortest::makeProcessor();
    auto& model = processor->laneModel;

    model.clearAll();
    {
        // The lane is chosen while the editor is built, so no peer or message is needed before the
        // checks. The lane bar and the pass view must agree.
        HovenAudioProcessorEditor editor (*processor);
        EXPECT_TRUE (editor.laneBar->getSelectedLaneId().isEmpty());
        EXPECT_TRUE (editor.passView->selectedLaneId.isEmpty());
    }
    pumpMessages (20);

    // "reso" is added before "cutoff", so the first lane is the one added first and not the first
    // by alphabet.
    model.setCurve ("reso", { { 0.0f, 0.2f, 0.0f, 0 }, { 1.0f, 0.8f, 0.0f, 0 } }, 0.5f);
    model.setCurve ("cutoff", { { 0.0f, 0.8f, 0.0f, 0 }, { 1.0f, 0.2f, 0.0f, 0 } }, 0.5f);
    ASSERT_EQ (model.getLaneIds()[0], "reso");
    {
        HovenAudioProcessorEditor editor (*processor);
        EXPECT_EQ (editor.laneBar->getSelectedLaneId(), "reso");
        EXPECT_EQ (editor.passView->selectedLaneId, "reso");
    }
    pumpMessages (20);
}
