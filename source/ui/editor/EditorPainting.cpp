/*
 * Draws the parts of the editor that are not child components. paint() first lays down a cached
 * background image, then the logo, the length readout, the tempo with its summary row, and the
 * cards of whichever view is active. buildBackground() runs when the cache is null, so whatever
 * moves the panels or resizes the editor has to null backgroundCache for the change to show.
 * lengthReadout() and summaryRow() turn parameters and timings into text and leave fonts, colours
 * and positions to paint().
 */
#include "ui/editor/HovenAudioProcessorEditor.h"

#include "ui/kit/Paint.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"
#include "ui/kit/ValueText.h"

namespace
{
// The dot lies outside ASCII, which is what juce::String expects from a plain char pointer, so the
// bytes go through fromUTF8. The space that follows also ends the hex escape.
const juce::String dotSeparator = juce::String::fromUTF8 (" \xc2\xb7 ");

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}
} // namespace

// Returns number and unit separately because paint() draws them in different fonts. Time mode
// reads "lengthMs", otherwise the name of the current "lengthBars" choice is the number.
std::pair<juce::String, juce::String> HovenAudioProcessorEditor::lengthReadout() const
{
    if (isTimeMode())
    {
        if (auto* ms = processor.apvts.getParameter ("lengthMs"))
        {
            // getValue() is normalised to 0..1, so it has to be converted to the parameter's own
            // range before it is formatted.
            const auto parts = trovan::pelor::formatParameterValue (*ms, ms->convertFrom0to1 (ms->getValue()));
            return { parts.number, parts.unit };
        }
        return {};
    }

    juce::String number;
    if (auto* bars = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("lengthBars")))
        number = bars->getCurrentChoiceName();
    // One bar and fractions of a bar take the singular: "1" and "1/2" give "bar", "4" gives
    // "bars".
    const auto unit = (number == "1" || number.contains ("/")) ? "bar" : "bars";
    return { number, unit };
}

// Builds the row in reading order. isValue marks the pieces that paint() sets in the value font
// and brighter colour; the rest are separators and words.
std::vector<HovenAudioProcessorEditor::SummaryPart> HovenAudioProcessorEditor::summaryRow() const
{
    std::vector<SummaryPart> parts;
    parts.push_back ({ juce::String (processor.hostTimeSigNumerator.load()) + "/"
                           + juce::String (processor.hostTimeSigDenominator.load()),
                       false });

    // A rendered picture counts only while its timing equals the current one. After a length or
    // release change the row falls back to currentTiming until a new picture arrives.
    const auto matches = headerPicture.valid && headerPicture.timing == currentTiming;
    auto* reverse = processor.apvts.getRawParameterValue ("reverse");
    const auto reversed = reverse == nullptr || reverse->load() > 0.5f;

    // Without a release a reversed pass is one single stretch, so its total is shown: a total of 2
    // seconds adds "2.00 s reversed" after the dot.
    if (matches && reversed && ! (headerPicture.releaseSeconds > 0.0))
    {
        parts.push_back ({ dotSeparator, false });
        parts.push_back ({ juce::String (headerPicture.totalSeconds, 2) + " s", true });
        parts.push_back ({ " reversed", false });
    }
    else if (matches || currentTiming.lengthSeconds > 0.0)
    {
        // Both numbers come from the same source, so they belong together: 2 and 0.5 seconds give
        // "2.00 s + 0.5 s release". With no picture and no positive length, the row keeps just the
        // time signature.
        const auto length = matches ? headerPicture.lengthSeconds : currentTiming.lengthSeconds;
        const auto release = matches ? headerPicture.releaseSeconds : currentTiming.releaseSeconds;
        parts.push_back ({ dotSeparator, false });
        parts.push_back ({ juce::String (length, 2) + " s", true });
        parts.push_back ({ " + ", false });
        parts.push_back ({ juce::String (release, 1) + " s", true });
        parts.push_back ({ " release", false });
    }
    return parts;
}

void HovenAudioProcessorEditor::paint (juce::Graphics& g)
{
    using namespace trovan::tokens;

    if (backgroundCache.isNull())
        buildBackground();
    // Checked again because buildBackground() leaves the cache null when the editor has no size.
    // The image holds scaled pixels, so it is stretched back to the logical bounds.
    if (backgroundCache.isValid())
        g.drawImage (backgroundCache, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

    // Logo
    const auto displayFont = fontFor (type::display, 22.0f);
    g.setFont (displayFont);
    g.setColour (textBright);
    g.drawText ("Qelta", logoBounds, juce::Justification::centredLeft, false);
    {
        const auto x = (float) logoBounds.getX() + textWidth (displayFont, "Qelta") + 9.0f;
        g.setFont (fontFor (type::eyebrow));
        g.setColour (textMuted);
        g.drawText ("OLVANE",
                    juce::Rectangle<float> (x, (float) logoBounds.getY() + 2.5f, juce::jmax ((float) logoBounds.getRight() - x, 0.0f),
                                            (float) logoBounds.getHeight()),
                    juce::Justification::centredLeft, false);
    }

    // Length readout
    {
        // The block is 35 high: a label row of 14, then the number row starting at 17 with a
        // height of 18.
        const auto block = juce::Rectangle<int> (62, 35).withCentre (lengthLabelBounds.getCentre());
        const auto bx = (float) block.getX();
        const auto by = (float) block.getY();
        g.setFont (fontFor (type::eyebrow));
        g.setColour (accent);
        g.drawText (juce::String ("Length").toUpperCase(), juce::Rectangle<float> (bx, by, 62.0f, 14.0f),
                    juce::Justification::centredLeft, false);

        const auto [number, unit] = lengthReadout();
        const auto numberFont = fontFor (type::valueLarge, 15.0f);
        // The number takes what it needs, at most 62, and the unit gets the rest. A number 20 wide
        // gives w = 21 and leaves 41 for the unit.
        const auto w = juce::jmin (62.0f, textWidth (numberFont, number) + 1.0f);
        g.setFont (numberFont);
        g.setColour (textBright);
        g.drawText (number, juce::Rectangle<float> (bx, by + 17.0f, w, 18.0f), juce::Justification::centredLeft, false);
        g.setFont (fontFor (type::unit, 11.0f));
        g.setColour (textMuted);
        g.drawText (" " + unit, juce::Rectangle<float> (bx + w, by + 18.0f, 62.0f - w, 18.0f),
                    juce::Justification::centredLeft, false);
    }

    // Tempo and length summary
    {
        const auto x = (float) summaryBounds.getX();
        const auto sw = (float) summaryBounds.getWidth();
        // Centres two rows of 38 in total: the tempo row at the top, and the summary row 24 below
        // it with a height of 14. A height of 60 leaves 11 above.
        const auto ty = (float) summaryBounds.getY() + (float) (summaryBounds.getHeight() - 38) / 2.0f;

        const auto unitFont = fontFor (type::unit, 11.0f);
        const auto uw = juce::jmin (sw, textWidth (unitFont, " BPM") + 1.0f);
        g.setFont (unitFont);
        g.setColour (textMuted);
        g.drawText (" BPM", juce::Rectangle<float> (x + sw - uw, ty + 2.0f, uw, 22.0f), juce::Justification::centredRight, false);
        g.setFont (fontFor (type::valueLarge, 18.0f));
        g.setColour (textBright);
        g.drawText (juce::String (processor.hostBpm.load(), 1), juce::Rectangle<float> (x, ty, juce::jmax (0.0f, sw - uw), 22.0f),
                    juce::Justification::centredRight, false);

        const auto valueFont = fontFor (type::value, 11.0f);
        const auto hintFont = fontFor (type::hint);
        auto right = x + sw;
        const auto parts = summaryRow();
        // Walks the parts from last to first, because the row is anchored at its right edge. Each
        // part moves that edge left by its width; when room runs out, the clamp shrinks the
        // leftmost parts to nothing first.
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        {
            const auto& font = it->isValue ? valueFont : hintFont;
            const auto width = juce::jmin (juce::jmax (0.0f, right - x), textWidth (font, it->text) + 0.5f);
            g.setFont (font);
            g.setColour (it->isValue ? trovan::tokens::text : textMuted);
            g.drawText (it->text, juce::Rectangle<float> (right - width, ty + 24.0f, width, 14.0f),
                        juce::Justification::centredRight, false);
            right -= width;
        }
    }

    // Section cards
    if (! showingFx)
    {
        for (size_t i = 0; i < soundSections.specs.size(); ++i)
        {
            const auto& card = soundSections.cards[i];
            // A card without area has no place in the current layout.
            if (card.getWidth() <= 0 || card.getHeight() <= 0)
                continue;
            const auto& desc = soundSections.specs[i];
            auto* tabs = soundSections.tabs[i];
            paintSoundCard (g, card, desc.title, soundSections.lamps[i] != nullptr,
                            isSectionOn (processor.apvts, desc.switchParamId), tabs != nullptr ? tabs->getPreferredWidth() : 0,
                            cardInset);
        }
    }

    // setFxView() sets fxLayout.visible together with showingFx, so these cards replace the sound
    // cards above.
    if (fxLayout.visible)
        for (const auto& entry : fxLayout.entries)
            if (entry.bounds.getWidth() > 0 && entry.bounds.getHeight() > 0)
                fxLayout.paintCard (g, entry, fxLayout.isDimmed (entry), entry.stage == fxLayout.stage);
}

void HovenAudioProcessorEditor::buildBackground()
{
    using namespace trovan::tokens;

    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // The cache is made in physical pixels to stay sharp on scaled displays: 900 x 600 at 1.5
    // becomes 1350 x 900. The transform below lets all later drawing use logical coordinates.
    const auto scale = juce::jmax (1.0f, juce::Component::getApproximateScaleFactorForComponent (this));
    backgroundCache = juce::Image (juce::Image::RGB, juce::roundToInt ((float) getWidth() * scale),
                                   juce::roundToInt ((float) getHeight() * scale), true);
    juce::Graphics g (backgroundCache);
    g.addTransform (juce::AffineTransform::scale (scale));

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // A radial gradient whose centre lies above the top edge, so the upper middle of the editor
    // gets the colours nearest to backgroundTop.
    juce::ColourGradient gradient (backgroundTop, w * 0.5f, -0.12f * h, backgroundBottom, w * 0.5f + w * 0.55f, h, true);
    gradient.addColour (0.55, backgroundMid);
    g.setGradientFill (gradient);
    g.fillRect (0.0f, 0.0f, w, h);

    trovan::paint::panel (g, headerBounds.toFloat(), 10.0f, 1.0f);
    trovan::paint::panel (g, sectionAreaBounds.toFloat(), 14.0f, 1.0f);
    trovan::paint::panel (g, fxBarBounds.toFloat(), 10.0f, 1.0f);

    {
        juce::Path shadowShape;
        shadowShape.addRoundedRectangle (passViewBounds.toFloat(), 14.0f);
        juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 102), 30, { 0, 14 }).drawForPath (g, shadowShape);
    }

    const auto t = timelineBounds.toFloat();
    g.setGradientFill (juce::ColourGradient (cardTop, t.getX(), t.getY(), cardBottom, t.getX(), t.getBottom(), false));
    g.fillRoundedRectangle (t, 10.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 19));
    // The half pixel inset keeps the one pixel stroke inside the filled shape instead of
    // straddling its edge.
    g.drawRoundedRectangle (juce::Rectangle<float> (t.getX() + 0.5f, t.getY() + 0.5f, juce::jmax (t.getWidth() - 1.0f, 0.0f),
                                                    juce::jmax (t.getHeight() - 1.0f, 0.0f)),
                            10.0f, 1.0f);
    // The highlight leaves out 10 pixels at each end, the corner radius, so a width of 20 or less
    // has no straight edge left to light.
    if (t.getWidth() > 20.0f)
    {
        // The pixel row below the top edge: a stroked line centred on that row's edge would smear the
        // highlight over two rows at half its strength.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 20));
        g.fillRect (juce::Rectangle<float> (t.getX() + 10.0f, (float) (int) t.getY() + 1.0f, t.getWidth() - 20.0f, 1.0f));
    }
}
