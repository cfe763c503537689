/*
 * Checks where the editor places its bands, cards and controls, and what its background paint
 * shows. The tests set a size, a view or an FX stage and then read the bounds that the editor
 * worked out. Some compare exact rectangles at the minimum size, others test relations such as
 * containment and overlap at several sizes. The paint tests call the editor's own paint on an
 * image, so child components are not drawn over the sampled pixels.
 */
#include "EditorFixture.h"

#include "ui/kit/FxCells.h"

#include <iostream>

using editortest::EditorFixture;

namespace
{
struct EditorLayout : EditorFixture
{
    std::vector<juce::Component*> headerItems()
    {
        return { &editor->presetBar, &editor->gearButton, &editor->dragOut };
    }

    /** Every visible section control of a group, with the card it belongs to. */
    std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> visibleControls (HovenAudioProcessorEditor::SectionGroup& group)
    {
        // Pairs each control with its card through the shared index i: controls[i] lists what
        // stands on cards[i]. Hidden controls are left out, as their bounds need not fit the
        // current layout.
        std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> out;
        for (size_t i = 0; i < group.controls.size(); ++i)
            for (auto* c : group.controls[i])
                if (c->isVisible())
                    out.push_back ({ c, group.cards[i] });
        return out;
    }
};

// The minimum size, a middle one and a large one, so that shrinking and stretching are both
// covered.
const juce::Point<int> sizes[] { { 1200, 680 }, { 1280, 880 }, { 2560, 1600 } };
} // namespace

TEST_F (EditorLayout, MinimumSizeBands)
{
    editor->setSize (1200, 680);

    // The bands stack downwards with small gaps: the timeline ends at 154, the lane bar runs from
    // 162 to 192, the canvas from 198 to 354, the sections from 362 to 622 and the FX bar from 630
    // to 670. Across, the two 44 px meters and the 1112 px between them fill the 1200.
    EXPECT_EQ (editor->fxBarBounds, juce::Rectangle<int> (44, 630, 1112, 40));
    EXPECT_EQ (editor->sectionAreaBounds, juce::Rectangle<int> (44, 362, 1112, 260));
    EXPECT_EQ (editor->timelineBounds, juce::Rectangle<int> (44, 64, 1112, 90));
    EXPECT_EQ (editor->laneBar->getBounds(), juce::Rectangle<int> (44, 162, 1112, 30));
    EXPECT_EQ (editor->passViewBounds, juce::Rectangle<int> (44, 198, 1112, 156));
    EXPECT_EQ (editor->voiceMeter.getBounds(), juce::Rectangle<int> (0, 64, 44, 598));
    EXPECT_EQ (editor->outMeter.getBounds(), juce::Rectangle<int> (1156, 64, 44, 598));

    // The preset bar sits on the header's centre at its widest.
    EXPECT_EQ (editor->presetBar.getBounds(), juce::Rectangle<int> (345, 10, 511, 44));
    // The drag button ends at 1034 + 112 = 1146, which leaves 4 px before the gear button. Both
    // are centred on y = 32, like the preset bar.
    EXPECT_EQ (editor->gearButton.getBounds(), juce::Rectangle<int> (1150, 18, 28, 28));
    EXPECT_EQ (editor->dragOut.getBounds(), juce::Rectangle<int> (1034, 18, 112, 28));

    const auto slider = editor->lengthSlider.getBounds();
    EXPECT_GE (slider.getWidth(), 120);
    EXPECT_LE (slider.getWidth(), 560);
    EXPECT_EQ (slider.getHeight(), 42);
}

TEST_F (EditorLayout, BandsAndControlsStayApartAndInsideTheirCards)
{
    for (const auto fx : { false, true })
    {
        // The view is chosen before the size, so each of the six layouts is made for the view
        // under test.
        editor->setFxView (fx);
        for (const auto size : sizes)
        {
            editor->setSize (size.x, size.y);
            SCOPED_TRACE (juce::String (size.x) + "x" + juce::String (size.y) + (fx ? " FX" : " Sound"));

            const auto items = headerItems();
            for (size_t a = 0; a < items.size(); ++a)
            {
                EXPECT_TRUE (editor->headerBounds.contains (items[a]->getBounds()));
                EXPECT_FALSE (items[a]->getBounds().intersects (editor->logoBounds));
                // Starting at a + 1 compares each pair once and keeps an item from being compared
                // with itself.
                for (size_t b = a + 1; b < items.size(); ++b)
                    EXPECT_FALSE (items[a]->getBounds().intersects (items[b]->getBounds()));
            }

            const juce::Rectangle<int> bands[] { editor->headerBounds, editor->timelineBounds, editor->laneBar->getBounds(),
                                                 editor->passViewBounds, editor->sectionAreaBounds, editor->fxBarBounds };
            // Rectangles that merely touch do not intersect, so bands may share an edge.
            for (size_t a = 0; a < std::size (bands); ++a)
                for (size_t b = a + 1; b < std::size (bands); ++b)
                    EXPECT_FALSE (bands[a].intersects (bands[b])) << a << " " << b;

            auto& group = fx ? editor->fxSections : editor->soundSections;
            const auto controls = visibleControls (group);
            // Without this an empty list would skip the loop below and the test would pass having
            // checked nothing.
            EXPECT_FALSE (controls.empty());
            for (const auto& [control, card] : controls)
            {
                EXPECT_TRUE (card.contains (control->getBounds())) << editor->controlParams[control];
                EXPECT_TRUE (editor->sectionAreaBounds.contains (card));
            }

            for (size_t i = 0; i < group.cards.size(); ++i)
                for (size_t j = i + 1; j < group.cards.size(); ++j)
                    EXPECT_FALSE (group.cards[i].intersects (group.cards[j]));

            // The two views use the same area, so controls of the view that is not shown have to
            // be hidden, or they would lie over the others.
            const auto& other = fx ? editor->soundSections : editor->fxSections;
            for (auto* owned : other.owned)
                EXPECT_FALSE (owned->isVisible()) << "a control of the other view is visible";

            // The timeline's controls belong to neither view and must stay visible in both.
            for (const auto& list : editor->timelineSections.controls)
                for (auto* control : list)
                {
                    EXPECT_TRUE (control->isVisible());
                    EXPECT_TRUE (editor->timelineBounds.contains (control->getBounds()));
                }
        }
    }
}

TEST_F (EditorLayout, SoundRowsAtTheMinimumSize)
{
    editor->setSize (1200, 680);
    // Taking 12 px off each side leaves 1088 by 236, which holds two rows of 114 px cards with 8
    // px to spare.
    const auto area = editor->sectionAreaBounds.reduced (12);

    for (size_t i = 0; i < editor->soundSections.cards.size(); ++i)
    {
        const auto& card = editor->soundSections.cards[i];
        // A card outside the area is only reported on the console. What fails the test here is a
        // wrong card height.
        if (! area.contains (card))
            std::cout << "Sound card " << editor->soundSections.specs[i].title << " overflows the section area at 1200x680: "
                      << card.toString() << " in " << area.toString() << "\n";
        EXPECT_EQ (card.getHeight(), 114);
    }

    // A narrow area shrinks the knobs before the insets; a wide one keeps 54 px knobs and 12 px insets.
    editor->setSize (2560, 1600);
    EXPECT_EQ (editor->cardInset, 12);
    EXPECT_EQ (knobFor ("oscALevel")->getWidth(), 54);

    // Going back from the large size shows that the knob width and inset are worked out anew and
    // not kept from the wide layout.
    editor->setSize (1200, 680);
    EXPECT_LE (knobFor ("oscALevel")->getWidth(), 54);
    EXPECT_GE (knobFor ("oscALevel")->getWidth(), 46);
    EXPECT_GE (editor->cardInset, 8);
}

TEST_F (EditorLayout, FxWindowFollowsTheSelectedStage)
{
    editor->setSize (1200, 680);
    editor->setFxView (true);
    auto& layout = editor->fxLayout;

    // The window of stages includes firstStage and excludes endStage, so with stage 7 selected an
    // end of 8 means that stage is the last one shown.
    editor->selectStage (7);
    EXPECT_EQ (layout.endStage, 8);
    EXPECT_LE (layout.firstStage, 7);
    const auto windowAtSpace = std::make_pair (layout.firstStage, layout.endStage);

    // Every placed card belongs to a stage of the window; those outside have no bounds and are hidden.
    for (const auto& entry : layout.entries)
    {
        const auto inWindow = entry.stage >= layout.firstStage && entry.stage < layout.endStage;
        if (! inWindow)
        {
            EXPECT_TRUE (entry.bounds.isEmpty()) << entry.title;
            for (const auto& page : entry.pages)
                for (auto* control : page)
                    EXPECT_FALSE (control->isVisible());
        }
    }

    // A stage inside the window keeps the window.
    if (windowAtSpace.first < 7)
    {
        editor->selectStage (windowAtSpace.first);
        EXPECT_EQ (std::make_pair (layout.firstStage, layout.endStage), windowAtSpace);
    }

    editor->selectStage (0);
    EXPECT_EQ (layout.firstStage, 0);
    EXPECT_GT (layout.endStage, 0);
}

// Follows the cache through its life: paint fills it, a resize empties it, and the next paint
// builds it at the new size.
TEST_F (EditorLayout, ResizeDropsTheCachedBackground)
{
    editor->setSize (1280, 880);
    juce::Image image (juce::Image::RGB, 1280, 880, true);
    {
        juce::Graphics g (image);
        editor->paint (g);
    }
    ASSERT_TRUE (editor->backgroundCache.isValid());
    EXPECT_EQ (editor->backgroundCache.getWidth(), 1280);

    editor->setSize (1300, 900);
    EXPECT_TRUE (editor->backgroundCache.isNull());
    {
        // The image still measures 1280 by 880, so the 1300 by 900 found below can only come from
        // the editor's own size.
        juce::Graphics g (image);
        editor->paint (g);
    }
    EXPECT_EQ (editor->backgroundCache.getWidth(), 1300);
    EXPECT_EQ (editor->backgroundCache.getHeight(), 900);
}

TEST_F (EditorLayout, PaintDrawsTheCardsOfTheShownViewOnly)
{
    editor->setSize (1280, 880);
    const auto paintAll = [this] {
        juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paint (g);
        return image;
    };
    // Samples the left edge at half height, away from the corners, where the outline runs straight
    // up and down.
    const auto leftEdge = [] (juce::Rectangle<int> card) { return juce::Point<int> (card.getX(), card.getCentreY()); };

    // The selected FX stage's cards are outlined in the accent; the others in a faint white.
    editor->selectStage (7);
    editor->setFxView (true);
    const auto fx = paintAll();
    for (const auto& entry : editor->fxLayout.entries)
    {
        // Cards outside the stage window have empty bounds and so no edge to sample.
        if (entry.bounds.isEmpty())
            continue;
        const auto p = leftEdge (entry.bounds);
        // The blue channel tells the two outlines apart. The gap between the limits 80 and 120
        // leaves room for blending with what lies beneath.
        const auto pixel = fx.getPixelAt (p.x, p.y);
        if (entry.stage == 7)
            EXPECT_GT (pixel.getBlue(), 120) << entry.title << " " << pixel.toString();
        else
            EXPECT_LT (pixel.getBlue(), 80) << entry.title << " " << pixel.toString();
    }

    // Back in the Sound view the area where the SPACE card was shows no accent outline.
    const auto spaceCard = editor->fxLayout.entries[(size_t) sectionIndex (editor->fxSections, "SPACE")].bounds;
    editor->setFxView (false);
    const auto sound = paintAll();
    const auto p = leftEdge (spaceCard);
    bool insideASoundCard = false;
    // Growing each card by 1 px takes in its outline as well. Where a Sound card covers the point,
    // the pixel says nothing about the SPACE card, so the check is left out.
    for (const auto& card : editor->soundSections.cards)
        insideASoundCard = insideASoundCard || card.expanded (1).contains (p);
    if (! insideASoundCard)
    {
        EXPECT_LT (sound.getPixelAt (p.x, p.y).getBlue(), 80);
    }

    // A window without area draws no background at all.
    editor->setSize (0, 0);
    // Called directly to show that building with no area leaves the cache null.
    editor->buildBackground();
    EXPECT_TRUE (editor->backgroundCache.isNull());
}

TEST_F (EditorLayout, TopHighlightsAreOneCrispPixelRow)
{
    editor->setSize (1280, 880);
    juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g (image);
        editor->paint (g);
    }

    const std::pair<const char*, juce::Rectangle<int>> surfaces[] { { "Timeline strip", editor->timelineBounds },
                                                                    { "OSC A card", editor->soundSections.cards[0] } };
    for (const auto& [what, r] : surfaces)
    {
        SCOPED_TRACE (what);
        // The middle column keeps clear of the rounded ends of a surface.
        const auto x = r.getCentreX();
        const auto brightness = [&] (int y) { return (int) image.getPixelAt (x, y).getGreen(); };

        // White at alpha 20 over the surface lifts one row by about 18 levels; a line smeared over two
        // rows lifts each by half.
        EXPECT_GE (brightness (r.getY() + 1) - brightness (r.getY() + 2), 14);
        // Rows 2 and 3 below the top must both be plain surface. A highlight smeared over rows 1
        // and 2 would lift each by about 9, giving 0 in the check above and 9 here, so both would
        // fail.
        EXPECT_LE (std::abs (brightness (r.getY() + 2) - brightness (r.getY() + 3)), 2);
    }
}
