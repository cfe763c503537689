/*
 * Tests GearButton, SectionLamp and PageTabs by calling their mouse handlers directly and checking
 * callbacks, parameter values or painted pixels. Mouse positions are local to the control, so each
 * control gets its size before its first event. Clicks act on release, and a release with the
 * right button or outside the control is tried where it must do nothing.
 */
#include "KitMouse.h"
#include "KitProcessor.h"

#include "ui/kit/SmallControls.h"
#include "ui/kit/Typefaces.h"

#include <gtest/gtest.h>

namespace
{
using namespace trovan;

const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

TEST (KitGearButton, ReleaseOutsideClearsPressAndCallsNothing)
{
    GearButton gear;
    gear.setSize (28, 28);
    int clicks = 0;
    gear.onClick = [&] { ++clicks; };

    gear.mouseDown (kittest::mouseAt (gear, { 14.0f, 14.0f }));
    EXPECT_TRUE (gear.isDown());
    gear.mouseUp (kittest::mouseAt (gear, { 40.0f, 14.0f }));
    EXPECT_FALSE (gear.isDown());
    EXPECT_EQ (clicks, 0);

    gear.mouseDown (kittest::mouseAt (gear, { 14.0f, 14.0f }));
    gear.mouseUp (kittest::mouseAt (gear, { 20.0f, 10.0f }));
    EXPECT_EQ (clicks, 1);
}

TEST (KitSectionLamp, ClicksToggleAndOutsideChangesFollow)
{
    kittest::ParamsProcessor processor (kittest::boolParam ("fxOn"));
    SectionLamp lamp (processor.state, "fxOn", "Space");
    lamp.setSize (14, 14);
    int changes = 0;
    lamp.onChange = [&] { ++changes; };
    EXPECT_EQ (lamp.getTooltip(), "Turn Space on or off");

    auto* p = processor.state.getParameter ("fxOn");
    lamp.mouseUp (kittest::mouseAt (lamp, { 7.0f, 7.0f }));
    EXPECT_EQ (p->getValue(), 1.0f);
    EXPECT_TRUE (lamp.isOn());
    // One call per change: the click must not report once itself and again when the parameter
    // notifies the lamp.
    EXPECT_EQ (changes, 1);

    // A right button release and a release outside the 14 px lamp both leave the parameter alone.
    // The total of 2 below shows that they made no callback either.
    lamp.mouseUp (kittest::mouseAt (lamp, { 7.0f, 7.0f }, rightButton));
    lamp.mouseUp (kittest::mouseAt (lamp, { 30.0f, 7.0f }));
    EXPECT_EQ (p->getValue(), 1.0f);

    p->setValueNotifyingHost (0.0f); // a preset load
    EXPECT_FALSE (lamp.isOn());
    EXPECT_EQ (changes, 2);

    // An unknown parameter ID gives a lamp that stays off and ignores clicks.
    SectionLamp missing (processor.state, "nothing", "Heat");
    missing.setSize (14, 14);
    missing.mouseUp (kittest::mouseAt (missing, { 7.0f, 7.0f }));
    EXPECT_FALSE (missing.isOn());
}

TEST (KitPageTabs, PreferredWidthRowAreaAndClicks)
{
    PageTabs tabs ({ "Main", "Motion", "Mix" });
    const auto font = tokens::fontFor (tokens::type::tab);
    // A 2 px border at both ends plus two 2 px gaps between three tabs; each label then adds its
    // upper-case width and 16 px of padding.
    float expected = 4.0f + 2.0f * 2.0f;
    for (auto label : { "MAIN", "MOTION", "MIX" })
        expected += std::ceil (font.getStringWidthFloat (label)) + 16.0f;
    EXPECT_NEAR ((float) tabs.getPreferredWidth(), std::ceil (expected), 1.0f);

    // Narrower than the tabs want: the row fills the 40 px from x 0 and keeps its 22 px height,
    // centred with 4 px above and below.
    tabs.setSize (40, 30);
    EXPECT_EQ (tabs.getRowArea(), juce::Rectangle<float> (0.0f, 4.0f, 40.0f, 22.0f));

    tabs.setSize (400, 30);
    const auto row = tabs.getRowArea();
    // With room to spare the row is right-aligned, so x 10 is left of it and hits no tab.
    EXPECT_FLOAT_EQ (row.getRight(), 400.0f);
    EXPECT_EQ (tabs.tabAt ({ 10.0f, 15.0f }), -1);

    std::vector<int> picked;
    tabs.onChange = [&] (int i) { picked.push_back (i); };
    const juce::Point<float> last (row.getRight() - 6.0f, 15.0f);
    tabs.mouseUp (kittest::mouseAt (tabs, last, rightButton));
    tabs.mouseUp (kittest::mouseAt (tabs, last));
    tabs.mouseUp (kittest::mouseAt (tabs, last)); // the selected tab again
    tabs.mouseUp (kittest::mouseAt (tabs, { row.getX() + 6.0f, 15.0f }));
    EXPECT_EQ (picked, (std::vector<int> { 2, 0 }));

    tabs.mouseMove (kittest::mouseAt (tabs, last));
    EXPECT_EQ (tabs.hovered, 2);
    tabs.mouseExit (kittest::mouseAt (tabs, { 0.0f, 0.0f }));
    EXPECT_EQ (tabs.hovered, -1);
}

TEST (KitPageTabs, MarkedPagesDrawTheirDots)
{
    PageTabs tabs ({ "One", "Two", "Six" });
    tabs.setSize (300, 22);
    tabs.selected = 1;
    const auto plain = kittest::paintOf (tabs);
    // Bits 0 and 2 mark the first and last pages; page 1 stays selected in both images, so only
    // the marks can differ.
    tabs.markedPages = 0b101;
    const auto marked = kittest::paintOf (tabs);

    std::array<int, 3> differing {};
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 300; ++x)
            if (plain.getPixelAt (x, y) != marked.getPixelAt (x, y))
            {
                // Charges each changed pixel to the tab under it; pixels outside the tabs give -1
                // and are skipped.
                const int i = tabs.tabAt ({ (float) x, (float) y });
                if (i >= 0)
                    ++differing[(size_t) i];
            }
    EXPECT_GT (differing[0], 0);
    EXPECT_EQ (differing[1], 0);
    EXPECT_GT (differing[2], 0);
}
} // namespace
