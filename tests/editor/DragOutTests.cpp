/*
 * Checks the path of a sound from the box to a dropped file: a preset name becomes a file name, a
 * finished render is copied under that name into a renders folder, and the copy's path becomes a
 * URI. The mouse tests drive one box by calling its handlers directly, while its renderer works in
 * the background and keys files by serial, so they wait for a render before relying on its file.
 * Those tests share the folder getRendersFolder() names and empty it before and after themselves,
 * because file numbering and copy counts depend on what is already there.
 */
#include "ui/editor/DragOut.h"

#include "engine/EngineTestSounds.h"
#include "processor/DataFolders.h"
#include "processor/FileNames.h"
#include "processor/TemporaryFolders.h"
#include "ui/KitMouse.h"
#include "ui/kit/Tokens.h"

#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace
{
using namespace hoven;
using trovan::DragOut;

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

using hoven::test::waitFor;

// The text is not playable audio, which is enough here because the export tests compare bytes. The
// name is fixed, so a second call for the same folder overwrites the first file.
juce::File someRender (const juce::File& folder, const juce::String& text = "RIFF....WAVE")
{
    const auto file = folder.getChildFile ("render-1.wav");
    file.replaceWithText (text);
    return file;
}

//==============================================================================
struct NameCase
{
    const char* preset;
    const char* fileName;
};

class DragOutNames : public ::testing::TestWithParam<NameCase> {};

TEST_P (DragOutNames, ThePresetNameBecomesALegalFileName)
{
    // Both strings are decoded as UTF-8 because the last case holds the three bytes of a euro
    // sign.
    EXPECT_EQ (DragOut::exportFileNameFor (juce::String::fromUTF8 (GetParam().preset)), juce::String::fromUTF8 (GetParam().fileName));
}

INSTANTIATE_TEST_SUITE_P (Presets, DragOutNames,
                          ::testing::Values (NameCase { "Init", "Qelta - Init.wav" },
                                             NameCase { "", "Qelta - Qelta.wav" },
                                             NameCase { "a:b?", "Qelta - ab.wav" },
                                             NameCase { "a\tb", "Qelta - ab.wav" },
                                             NameCase { "line\r\nbreak\x7f", "Qelta - linebreak.wav" },
                                             NameCase { "  Riser  ", "Qelta - Riser.wav" },
                                             NameCase { "???", "Qelta - Qelta.wav" },
                                             NameCase { "\t", "Qelta - Qelta.wav" },
                                             NameCase { "Noise + Saw Hoven", "Qelta - Noise + Saw Hoven.wav" },
                                             NameCase { "Sub Drops & Zaps \xe2\x82\xac", "Qelta - Sub Drops & Zaps \xe2\x82\xac.wav" }));

//==============================================================================
struct DragOutExport : public ::testing::Test
{
    // Must stay the first member: the two below are initialised from its folder, and members are
    // initialised in declaration order.
    test::TemporaryFolder temp;
    // Just a path at this point. Neither it nor its parent exists until an export or a test
    // creates them.
    juce::File renders = temp.folder.getChildFile ("Olvane Media").getChildFile ("Qelta Renders");
    juce::File source = someRender (temp.folder);
};

TEST_F (DragOutExport, EachDragIsANewNumberedCopyOfTheRender)
{
    const auto first = DragOut::exportFileFor (source, "Init", renders);
    const auto second = DragOut::exportFileFor (source, "Init", renders);
    const auto third = DragOut::exportFileFor (source, "Init", renders);

    EXPECT_EQ (first, renders.getChildFile ("Qelta - Init.wav"));
    // The first copy has no number and the second gets (2), so the number counts copies of that
    // name.
    EXPECT_EQ (second, renders.getChildFile ("Qelta - Init(2).wav"));
    EXPECT_EQ (third, renders.getChildFile ("Qelta - Init(3).wav"));
    for (const auto& copy : { first, second, third })
        EXPECT_TRUE (copy.hasIdenticalContentTo (source)) << copy.getFileName();

    EXPECT_TRUE (source.existsAsFile()) << "the render stays for the next drag";
}

TEST_F (DragOutExport, ALongNonAsciiNameStillFitsTheFileSystem)
{
    juce::String euros;
    // 200 euro signs take 600 bytes in UTF-8. The limit on a file name counts bytes, so a check on
    // 200 characters would miss this.
    for (int i = 0; i < 200; ++i)
        euros << juce::String::fromUTF8 ("\xe2\x82\xac");

    const auto first = DragOut::exportFileFor (source, euros, renders);
    const auto second = DragOut::exportFileFor (source, euros, renders);

    for (const auto& copy : { first, second })
    {
        ASSERT_TRUE (copy.existsAsFile());
        EXPECT_LE ((int) copy.getFileName().getNumBytesAsUTF8(), maxFileNameBytes);
        // A whole euro sign after the prefix shows that shortening the name keeps its start.
        EXPECT_TRUE (copy.getFileName().startsWith ("Qelta - " + juce::String::fromUTF8 ("\xe2\x82\xac")));
        EXPECT_TRUE (copy.getFileName().endsWith (".wav"));
    }
    // The number has to survive the shortening. If it were cut off with the rest, the second copy
    // would get the first one's name.
    EXPECT_TRUE (second.getFileNameWithoutExtension().endsWith ("(2)"));
}

TEST_F (DragOutExport, NothingIsExportedWithoutASourceOrAFolder)
{
    EXPECT_EQ (DragOut::exportFileFor (temp.folder.getChildFile ("gone.wav"), "Init", renders), juce::File());
    EXPECT_EQ (DragOut::exportFileFor (juce::File(), "Init", renders), juce::File());
    EXPECT_EQ (DragOut::exportFileFor (temp.folder, "Init", renders), juce::File()) << "a folder is not a render";
    // The three refusals above must come before the folder is made, so a failed drag leaves no
    // empty folder behind.
    EXPECT_FALSE (renders.exists());

    // The renders folder cannot be made where a file stands in its way.
    const auto blocked = temp.folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    EXPECT_EQ (DragOut::exportFileFor (source, "Init", blocked.getChildFile ("Qelta Renders")), juce::File());
    EXPECT_EQ (DragOut::exportFileFor (source, "Init", juce::File()), juce::File());
}

TEST_F (DragOutExport, ACopyCutShortByAFullDiskIsNotOffered)
{
    // 100000 zero bytes, written to the source before the limit is lowered, so the source itself
    // is complete.
    juce::MemoryBlock bytes (100000, true);
    ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));
    // Made beforehand, so that the copy is the step that fails and not the creation of the folder.
    ASSERT_TRUE (renders.createDirectory());

    // The file-size limit makes writes fail as a full disk does: here only the copy's last bytes.
    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    // A write past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error instead, as it does on a full disk.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Gives 99900 bytes, so nearly the whole copy succeeds before the failure. Only the soft limit
    // is lowered, since an unprivileged process could not raise the hard one again.
    limited.rlim_cur = (rlim_t) bytes.getSize() - 100;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

    const auto copy = DragOut::exportFileFor (source, "Init", renders);

    // Limit and handler belong to the whole process, so both are put back before any expectation
    // can report or later tests write files.
    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (copy, juce::File());
    // The partial copy has to be deleted as well as not returned, or the user would find a
    // truncated file in the folder.
    EXPECT_EQ (renders.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (DragOutExport, TheUsualFolderIsTheRendersFolderOfTheDocuments)
{
    // Leaves out the folder argument to test its default. The file name is not checked, because a
    // copy already in that shared folder would change the number.
    const auto copy = DragOut::exportFileFor (source, "Init");
    ASSERT_NE (copy, juce::File());
    EXPECT_EQ (copy.getParentDirectory(), getRendersFolder());
    EXPECT_TRUE (copy.getParentDirectory().getFullPathName().endsWith ("Olvane Media/Qelta Renders"));
    copy.deleteFile();
}

TEST (DragOutUri, PathsWithSpacesAndBracketsAreValidFileUris)
{
    // The file need not exist, as the URI is built from the path alone.
    const juce::File file ("/tmp/Olvane Media/Qelta Renders/Qelta - Init(2) " + juce::String::fromUTF8 ("\xe2\x82\xac") + ".wav");
    const auto uri = DragOut::dragUriFor (file);

    // The third slash is the start of the absolute path. Spaces become %20 and the euro sign its
    // three UTF-8 bytes, while the brackets stay as they are.
    EXPECT_EQ (uri, "file:///tmp/Olvane%20Media/Qelta%20Renders/Qelta%20-%20Init(2)%20%E2%82%AC.wav");
    EXPECT_FALSE (uri.containsChar (' '));
    EXPECT_EQ (juce::URL (uri).getLocalFile(), file);
}

//==============================================================================
/** A box wired as the editor wires it, to a short sound whose serial the test sets. */
struct DragOutMouse : public ::testing::Test
{
    DragOutMouse()
    {
        box.setSize (120, 32);
        box.settingsProvider = []
        {
            auto s = test::sineSound();
            s.values[pid::lengthMode] = 1.0f;
            // 100 ms in "Time" mode keeps the real render short enough to wait for.
            s.values[pid::lengthMs] = 100.0f;
            return s;
        };
        // Counting the calls lets a test show that a gesture did not even ask for the sound.
        box.serialProvider = [this] { ++serialAsks; return serial; };
        box.presetNameProvider = [] { return juce::String ("Init"); };
        box.onClick = [this] { ++clicks; };
        // Starts from an empty folder, so the first copy is "Qelta - Init.wav" without a number
        // and the counts begin at 0.
        getRendersFolder().deleteRecursively();
    }

    ~DragOutMouse() override { getRendersFolder().deleteRecursively(); }

    juce::MouseEvent at (float x, float y, juce::ModifierKeys mods = leftButton, juce::Point<float> down = { 10.0f, 16.0f })
    {
        // The last flag marks the event as moved when it differs from the press point at all, so
        // (13, 16) is flagged although the box still takes it for a click.
        return kittest::mouseAt (box, { x, y }, mods, down, x != down.x || y != down.y);
    }

    // Polls for the serial as it is now, so a test that changes the sound sets serial before
    // calling this.
    bool waitForRender() { return waitFor ([this] { return box.renderer.finishedFileFor (serial) != juce::File(); }); }

    int copiesInRenders() const
    {
        return getRendersFolder().findChildFiles (juce::File::findFiles, false).size();
    }

    DragOut box;
    // Not 0, because 0 stands for no sound and would render nothing.
    juce::uint32 serial = 7;
    int serialAsks = 0;
    int clicks = 0;
};

TEST_F (DragOutMouse, HoverRendersTheCurrentSoundAheadOfTheDrag)
{
    box.mouseEnter (at (10, 16));
    EXPECT_TRUE (box.hovered);
    ASSERT_TRUE (waitForRender());
    const auto file = box.renderer.finishedFileFor (serial);
    EXPECT_EQ (file.getFileName(), "render-7.wav");

    box.mouseExit (at (200, 16));
    EXPECT_FALSE (box.hovered);

    // Unchanged sound: the same file; a changed one: a render of its own.
    box.mouseEnter (at (10, 16));
    // 0 means that no render is under way: the second hover found the file for serial 7 and asked
    // for no other.
    EXPECT_EQ (box.renderer.getRenderingSerial(), 0u);
    EXPECT_EQ (box.renderer.finishedFileFor (serial), file);

    serial = 8;
    box.mouseEnter (at (10, 16));
    ASSERT_TRUE (waitForRender());
    // The renderer keeps just the newest finished file, so render-7.wav goes once render-8.wav is
    // done.
    EXPECT_FALSE (file.exists());
}

TEST_F (DragOutMouse, ADragFromAFinishedRenderExportsItAtOnce)
{
    box.mouseDown (at (10, 16));
    ASSERT_TRUE (waitForRender());

    box.mouseDrag (at (13, 16)); // 3 px: still a click
    EXPECT_FALSE (box.dragStarted);
    EXPECT_EQ (copiesInRenders(), 0);

    // 4 px from the press at x = 10 starts the drag, where 3 px did not.
    box.mouseDrag (at (14, 16));
    EXPECT_TRUE (box.dragStarted);
    EXPECT_FALSE (box.rendering);
    EXPECT_FALSE (box.waitingForDrag);
    EXPECT_TRUE (getRendersFolder().getChildFile ("Qelta - Init.wav").existsAsFile());

    box.mouseDrag (at (40, 16)); // the same drag goes on: no second copy
    box.mouseUp (at (40, 16));
    EXPECT_EQ (copiesInRenders(), 1);
    EXPECT_EQ (clicks, 0) << "a drag is not a click";
    EXPECT_FALSE (box.dragStarted);

    // The next drag of the unchanged sound is a copy of its own.
    box.mouseDown (at (10, 16));
    box.mouseDrag (at (30, 16));
    box.mouseUp (at (30, 16));
    // The serial is still 7, so the same render is copied again and takes the next number.
    EXPECT_TRUE (getRendersFolder().getChildFile ("Qelta - Init(2).wav").existsAsFile());
}

TEST_F (DragOutMouse, ADragBeforeTheRenderWaitsAndAReleaseAbandonsIt)
{
    serial = 0; // no sound to render yet, so the drag has to wait
    box.mouseDown (at (10, 16));
    // 14 px straight down: distance counts in either direction, and y = 30 is still inside the 32
    // px box.
    box.mouseDrag (at (10, 30));
    EXPECT_TRUE (box.rendering);
    EXPECT_TRUE (box.waitingForDrag);

    box.mouseUp (at (10, 30));
    EXPECT_FALSE (box.rendering);
    EXPECT_FALSE (box.waitingForDrag);
    EXPECT_EQ (clicks, 0);
    EXPECT_EQ (copiesInRenders(), 0);

    // Waiting again; the sound arrives while the button is held, and the editor's timer finishes the drag.
    box.mouseDown (at (10, 16));
    box.mouseDrag (at (10, 30));
    ASSERT_TRUE (box.waitingForDrag);
    serial = 9;
    // Asks again after serial has changed, since the request made at the press found 0.
    box.requestRender();
    ASSERT_TRUE (waitForRender());
    // Stands in for the editor's timer, which is not running here.
    box.startExternalDrag (box.renderer.finishedFileFor (serial));

    EXPECT_FALSE (box.rendering);
    EXPECT_FALSE (box.waitingForDrag);
    EXPECT_TRUE (getRendersFolder().getChildFile ("Qelta - Init.wav").existsAsFile());
    box.mouseUp (at (10, 30));
    EXPECT_EQ (clicks, 0);
}

TEST_F (DragOutMouse, AClickOpensTheFolderAndStillRenders)
{
    box.mouseDown (at (10, 16));
    // About 2 px from the press and inside the box, so it counts as a click.
    box.mouseUp (at (12, 17));
    EXPECT_EQ (clicks, 1);
    ASSERT_TRUE (waitForRender());

    // Released outside the box, or with the right button: no click, and the right press renders nothing.
    box.mouseDown (at (10, 16));
    box.mouseUp (at (10, 40));
    // The box is 120 px wide, so its last column is 119 and x = 120 is already outside.
    box.mouseUp (at (120, 16));
    EXPECT_EQ (clicks, 1);

    // Taken after the left presses, so any later increase could come only from the right button.
    const auto asks = serialAsks;
    box.mouseDown (at (10, 16, rightButton));
    box.mouseDrag (at (60, 16, rightButton));
    box.mouseUp (at (10, 16, rightButton));
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (serialAsks, asks);
    EXPECT_FALSE (box.dragStarted);
}

TEST (DragOutHooks, WithoutProvidersNothingIsRendered)
{
    DragOut box;
    box.setSize (120, 32);
    box.mouseEnter (kittest::mouseAt (box, { 10, 16 }));
    box.mouseDown (kittest::mouseAt (box, { 10, 16 }));
    box.mouseDrag (kittest::mouseAt (box, { 40, 16 }, leftButton, { 10, 16 }, true));
    box.mouseUp (kittest::mouseAt (box, { 40, 16 }));
    // Gives the background thread time to show a render that was started by mistake.
    juce::Thread::sleep (20);
    EXPECT_EQ (box.renderer.getRenderingSerial(), 0u);
    // The folder is created with the first render, so its absence shows that none ran.
    EXPECT_FALSE (box.renderer.getTempFolder().exists());
}

//==============================================================================
/** Brightest pixel of an area: the icon and text are the lightest things on the field. */
float brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // An empty area leaves this at 0, the same as black.
    float best = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = std::max (best, image.getPixelAt (x, y).getPerceivedBrightness());
    return best;
}

bool sameIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

TEST (DragOutPaint, HoverLightsTheBoxAndRenderingChangesOnlyTheText)
{
    DragOut box;
    box.setSize (130, 36);
    const juce::Rectangle<int> iconArea (10, 10, 16, 16);
    const juce::Rectangle<int> textArea (32, 8, 96, 20);

    const auto idle = kittest::paintOf (box);
    box.hovered = true;
    const auto hovered = kittest::paintOf (box);
    // Cleared before the next picture, so that a lit icon there can come from rendering alone.
    box.hovered = false;
    box.rendering = true;
    const auto rendering = kittest::paintOf (box);

    // The field: nothing painted outside its 27 px band, something inside it.
    for (const auto& image : { idle, hovered, rendering })
    {
        EXPECT_EQ (image.getPixelAt (60, 2).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (60, 33).getAlpha(), 0);
        EXPECT_GT (image.getPixelAt (60, 18).getAlpha(), 0);
    }

    // The margin of 0.02 asks for a visible change, not a rounding difference.
    EXPECT_GT (brightestIn (hovered, iconArea), brightestIn (idle, iconArea) + 0.02f);
    EXPECT_GT (brightestIn (idle, textArea), 0.5f) << "the text is drawn";
    EXPECT_TRUE (sameIn (hovered, rendering, iconArea)) << "rendering lights the box as hover does";
    // Both pictures are lit alike, so a difference in this area comes from the words.
    EXPECT_FALSE (sameIn (hovered, rendering, textArea)) << "\"Rendering\" in place of \"Drag audio\"";
}

} // namespace
