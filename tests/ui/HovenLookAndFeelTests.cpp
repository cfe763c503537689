/*
 * Checks how the kit's look-and-feel colours, measures and draws stock JUCE widgets. Most tests
 * call a drawing method directly on an off-screen image and examine the pixels, so no window is
 * needed. Where the look-and-feel should keep or slightly adjust JUCE's behaviour, a plain
 * LookAndFeel_V4 serves as the reference. The section header is checked through a recording
 * graphics context, which gives the text, font and colour instead of pixels.
 */
#include "ui/kit/HovenLookAndFeel.h"
#include "ui/kit/DialSlider.h"
#include "ui/kit/Typefaces.h"
#include "support/DrawnText.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace trovan;

// The image starts out transparent and uses the software type, so its pixels hold exactly what the
// draw callback painted.
juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Counts a pixel as painted at any alpha above zero, however faint.
int paintedPixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return count;
}

// Walks the size of the first image, so both should have the same size for the result to mean
// equality.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

TEST (KitLookAndFeel, StockWidgetsTakeTheTokenColours)
{
    HovenLookAndFeel laf;
    // The values are ARGB with the opacity in the top byte. The text highlight and the focused
    // outline share one colour at different strengths: 0x59 is 89 / 255, about 35%, and 0xb2 is
    // 178 / 255, about 70%.
    EXPECT_EQ (laf.findColour (juce::Slider::textBoxHighlightColourId).getARGB(), 0x59a98bffu);
    EXPECT_EQ (laf.findColour (juce::TooltipWindow::backgroundColourId).getARGB(), 0xf01b1e24u);
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0xfa0d0f13u);
    EXPECT_EQ (laf.findColour (juce::TextEditor::focusedOutlineColourId).getARGB(), 0xb2a98bffu);
    EXPECT_EQ (laf.findColour (juce::ScrollBar::thumbColourId).getARGB(), 0x2effffffu);
    EXPECT_EQ (laf.getAlertWindowButtonHeight(), 30);

    juce::Font sans (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::bold);
    // Compares pointers, so the look-and-feel must hand out the shared typeface object and not an
    // equal copy. Bold maps to the semi-bold cut.
    EXPECT_EQ (laf.getTypefaceForFont (sans).get(), tokens::typefaces()[tokens::plexSemiBold].get());
    sans.setBold (false);
    EXPECT_EQ (laf.getTypefaceForFont (sans).get(), tokens::typefaces()[tokens::plexRegular].get());
}

TEST (KitLookAndFeel, TransparentButtonsDrawNoSurface)
{
    HovenLookAndFeel laf;
    juce::TextButton button ("Save");
    button.setBounds (0, 0, 80, 24);
    auto surface = [&] (juce::Colour colour) {
        return render (80, 24, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, colour, false, false); });
    };
    // A fully transparent button colour must suppress the whole surface, edges included. The
    // second check shows that the same call does paint when given a real colour.
    EXPECT_EQ (paintedPixels (surface (juce::Colours::transparentBlack)), 0);
    EXPECT_GT (paintedPixels (surface (tokens::controlTop)), 0);
}

TEST (KitLookAndFeel, DisabledComboBoxesWriteInMutedText)
{
    HovenLookAndFeel laf;
    juce::ComboBox box;
    box.setBounds (0, 0, 120, 26);
    juce::Label label;
    box.setEnabled (false);
    laf.positionComboBoxText (box, label);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), tokens::textMuted);
    // The text starts 9 px in and is 96 px wide, which leaves 15 px at the right of the 120 px
    // box.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (9, 0, 96, 26));
    box.setEnabled (true);
    // The colour is written into the label itself, so it changes only when this method runs again.
    // The second call must replace the muted colour set by the first.
    laf.positionComboBoxText (box, label);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), tokens::textBright);
}

TEST (KitLookAndFeel, PlainRotarySlidersAreDialsWithoutLabelsBelowSixtyPixels)
{
    HovenLookAndFeel laf;
    juce::Slider plain (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    plain.setRange (-1.0, 1.0);
    plain.setValue (-1.0, juce::dontSendNotification);
    // The fixed 0.0f is the slider's proportion, so the dial is drawn at its minimum whatever the
    // slider holds.
    auto dial = [&] (int side) {
        return render (side, side, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 0, 0, side, side, 0.0f, 0.0f, 1.0f, plain); });
    };

    // At proportion 0 there is no arc: the origin of a plain slider is 0, never its centre.
    const auto before = dial (59);
    // At 59 px, one below the limit, a new value text must not change a single pixel.
    plain.textFromValueFunction = [] (double) { return juce::String ("99 Hz"); };
    EXPECT_TRUE (samePixels (before, dial (59)));
    // The top middle of the ring: 59 / 2 gives x 29. A channel sum under 200 means an average
    // below 67, so this is dark ring and not a lit arc.
    const auto ringTop = before.getPixelAt (29, 3);
    EXPECT_LT (ringTop.getRed() + ringTop.getGreen() + ringTop.getBlue(), 200);

    pelor::DialSlider dialSlider;
    dialSlider.setRange (-1.0, 1.0);
    dialSlider.setValue (-1.0, juce::dontSendNotification);
    // With the origin at the centre, the same minimum position has an arc between 0 and 0.5, so
    // the picture must differ from the plain slider's.
    dialSlider.origin = 0.5f;
    const auto fromCentre = render (59, 59, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 0, 0, 59, 59, 0.0f, 0.0f, 1.0f, dialSlider); });
    EXPECT_FALSE (samePixels (before, fromCentre));
}

TEST (KitLookAndFeel, LinearSliders)
{
    HovenLookAndFeel laf;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    auto horizontal = [&] (float pos) {
        // The track starts at x 10 and is 100 px long, so positions run from 10 to 110.
        return render (120, 30, [&] (juce::Graphics& g) { laf.drawLinearSlider (g, 10, 0, 100, 30, pos, 10.0f, 110.0f, juce::Slider::LinearHorizontal, slider); });
    };
    // Recognises a violet by its channels and tolerates blending. 0xffa98bff passes with red 169,
    // blue 255 and green 139, which is below 225; a grey fails because its green equals its blue.
    auto accentish = [] (juce::Colour c) { return c.getBlue() > 150 && c.getRed() > 80 && c.getGreen() < c.getBlue() - 30; };

    // At the minimum the track beside the thumb stays dark; further along it carries the accent.
    EXPECT_FALSE (accentish (horizontal (10.0f).getPixelAt (50, 15)));
    // With the thumb at 100, x 50 lies on the part already passed and is filled. With the thumb at
    // 10 it lies ahead and is not.
    EXPECT_TRUE (accentish (horizontal (100.0f).getPixelAt (50, 15)));

    juce::LookAndFeel_V4 base;
    auto vertical = [&] (juce::LookAndFeel& lf) {
        return render (30, 120, [&] (juce::Graphics& g) { lf.drawLinearSlider (g, 0, 10, 30, 100, 60.0f, 110.0f, 10.0f, juce::Slider::LinearVertical, slider); });
    };
    // Vertical sliders keep JUCE's stock drawing, pixel for pixel.
    EXPECT_TRUE (samePixels (vertical (laf), vertical (base)));
}

TEST (KitLookAndFeel, MenuSectionHeadersAreMutedEyebrowCapitals)
{
    HovenLookAndFeel laf;
    juce::Image image (juce::Image::ARGB, 220, 24, true, juce::SoftwareImageType());
    // Stands in as the drawing target and notes each text with its font, colour and start.
    hoven::test::TextRecorder recorder (image);
    {
        // The inner block ends the Graphics object before the recorder is read.
        juce::Graphics g (recorder);
        laf.drawPopupMenuSectionHeader (g, { 0, 0, 220, 24 }, "Route BUILD A to");
    }

    const auto texts = hoven::test::textsOf (recorder);
    ASSERT_EQ (texts.size(), 1u);
    EXPECT_EQ (texts[0].text, "ROUTEBUILDATO"); // spaces are not drawn
    const auto eyebrow = tokens::fontFor (tokens::type::eyebrow);
    EXPECT_EQ (texts[0].font.getTypefacePtr(), eyebrow.getTypefacePtr());
    EXPECT_FLOAT_EQ (texts[0].font.getHeight(), eyebrow.getHeight());
    EXPECT_FLOAT_EQ (texts[0].font.getExtraKerningFactor(), eyebrow.getExtraKerningFactor());
    EXPECT_EQ (texts[0].colour, tokens::textMuted);
    EXPECT_GE (texts[0].start.x, 12.0f);
}

TEST (KitLookAndFeel, TooltipsNearTheBottomRightOpenAboveLeft)
{
    HovenLookAndFeel laf;
    const juce::Rectangle<int> screen (0, 0, 1920, 1080);
    // The pointer is 20 px from the right edge and 10 px from the bottom, so the box has to open
    // to the other side on both axes.
    const auto box = laf.getTooltipBounds ("Cutoff", { 1900, 1070 }, screen);
    EXPECT_LT (box.getRight(), 1900);
    EXPECT_LT (box.getBottom(), 1070);

    const auto below = laf.getTooltipBounds ("Cutoff", { 100, 100 }, screen);
    const auto plain = juce::LookAndFeel_V4().getTooltipBounds ("Cutoff", { 100, 100 }, screen);
    // Away from the edges the box is JUCE's own, grown by 4 px left and right and 2 px above and
    // below. JUCE starts it 24 px right of the pointer, so its left edge is at 100 + 24 - 4 = 120.
    EXPECT_EQ (below, plain.expanded (4, 2));
    EXPECT_EQ (below.getX(), 100 + 24 - 4);
}
} // namespace
