/*
 * Tests PresetBar without a window: layout by resizing it, clicks and hover by calling its mouse
 * handlers, and drawing by comparing painted images. The helpers look up a segment by type in the
 * bar's own list and give its centre, so mouse positions follow the layout and the bar needs its
 * size first.
 */
#include "KitMouse.h"

#include "ui/kit/PresetBar.h"

#include <gtest/gtest.h>

namespace
{
using trovan::PresetBar;

const PresetBar::Segment& segmentOf (const PresetBar& bar, int type)
{
    for (const auto& s : bar.segments)
        if (s.type == type)
            return s;
    // Gives the returned reference something to point at when the type is absent; otherwise it
    // points into the bar's list and lasts only until that list is rebuilt.
    static const PresetBar::Segment none;
    return none;
}

juce::Point<float> centreOf (const PresetBar& bar, int type)
{
    const auto& s = segmentOf (bar, type);
    return juce::Rectangle<int> (s.x, s.y, s.width, s.height).getCentre().toFloat();
}

TEST (KitPresetBar, NameBoxTakesTheRestWithinItsLimits)
{
    struct Case { int width, nameWidth, redoWidth; };
    // The other segments take 211 px, so 451 leaves 240 for the name box, which is held between
    // 160 and 300 while there is room. At 360 the 160 minimum is 11 px too wide and redo shrinks
    // from 28 to 17; at 300 redo is gone, and at 100 even the name box is cut.
    for (const auto c : { Case { 511, 300, 28 }, Case { 600, 300, 28 }, Case { 451, 240, 28 }, Case { 371, 160, 28 },
                          Case { 360, 160, 17 }, Case { 300, 160, 0 }, Case { 100, 68, 0 } })
    {
        PresetBar bar;
        bar.setSize (c.width, 40);
        ASSERT_EQ (bar.segments.size(), 7u);
        EXPECT_EQ (segmentOf (bar, PresetBar::nameBox).width, c.nameWidth) << c.width;
        EXPECT_EQ (segmentOf (bar, PresetBar::redo).width, c.redoWidth) << c.width;
        const auto& last = bar.segments.back();
        EXPECT_LE (last.x + last.width, c.width);
        EXPECT_EQ (last.y, 6);
    }
}

TEST (KitPresetBar, ReleaseActsOnlyOnTheSegmentWhereThePressBegan)
{
    PresetBar bar;
    bar.setSize (511, 28);
    std::vector<juce::String> calls;
    bar.onPrevious = [&] { calls.push_back ("previous"); };
    bar.onNext = [&] { calls.push_back ("next"); };
    bar.onBrowse = [&] { calls.push_back ("browse"); };
    bar.onSave = [&] { calls.push_back ("save"); };
    bar.onUndo = [&] { calls.push_back ("undo"); };
    bar.onRedo = [&] { calls.push_back ("redo"); };

    const auto click = [&] (int downType, int upType)
    {
        // No mouseDown is sent: the event carries the press position as its last argument, and the
        // bar has to work out the pressed segment from that.
        bar.mouseUp (kittest::mouseAt (bar, centreOf (bar, upType), juce::ModifierKeys::leftButtonModifier, centreOf (bar, downType)));
    };

    click (PresetBar::next, PresetBar::nameBox);
    click (PresetBar::nameBox, PresetBar::nameBox);
    click (PresetBar::separator, PresetBar::separator);
    // Does nothing until canUndo is set; the redo click below is likewise expected to stay silent.
    click (PresetBar::undo, PresetBar::undo);
    bar.canUndo = true;
    click (PresetBar::undo, PresetBar::undo);
    click (PresetBar::redo, PresetBar::redo);
    click (PresetBar::save, PresetBar::save);
    click (PresetBar::next, PresetBar::next);

    EXPECT_EQ (calls, (std::vector<juce::String> { "browse", "undo", "save", "next" }));
    EXPECT_EQ (bar.segmentAt (centreOf (bar, PresetBar::separator).toInt()), 0);

    bar.mouseMove (kittest::mouseAt (bar, centreOf (bar, PresetBar::save)));
    EXPECT_EQ (bar.hovered, PresetBar::save);
    bar.mouseExit (kittest::mouseAt (bar, { 0.0f, 0.0f }));
    EXPECT_EQ (bar.hovered, 0);
}

TEST (KitPresetBar, EmptyTagReadsFactoryAndTheStarKeepsItsRoom)
{
    PresetBar bar;
    bar.setSize (511, 28);
    const auto blank = kittest::paintOf (bar);
    bar.tag = "factory";
    const auto factory = kittest::paintOf (bar);
    bar.tag = "User";
    const auto user = kittest::paintOf (bar);

    // Both count pixels that differ, so zero for the first means identical images.
    int sameAsFactory = 0, differsFromUser = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 511; ++x)
        {
            sameAsFactory += blank.getPixelAt (x, y) == factory.getPixelAt (x, y) ? 0 : 1;
            differsFromUser += blank.getPixelAt (x, y) == user.getPixelAt (x, y) ? 0 : 1;
        }
    EXPECT_EQ (sameAsFactory, 0);
    EXPECT_GT (differsFromUser, 0);

    // A long modified name is cut short of the tag, with the star drawn after it.
    bar.presetName = juce::String::repeatedString ("Wide ", 40);
    bar.modified = true;
    const auto image = kittest::paintOf (bar);
    const auto& box = segmentOf (bar, PresetBar::nameBox);
    int lastBright = 0;
    for (int x = box.x; x < box.x + box.width; ++x)
        for (int y = 8; y < 20; ++y)
            if (image.getPixelAt (x, y).getBrightness() > 0.8f)
                lastBright = x;
    // The scan runs left to right, so lastBright ends as the rightmost bright column; it must stay
    // 40 px clear of the box's right end.
    EXPECT_LT (lastBright, box.x + box.width - 40);
}
} // namespace
