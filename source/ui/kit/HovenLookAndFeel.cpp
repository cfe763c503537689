/*
 * Gives JUCE's stock widgets the kit's appearance. The constructor fills the colour table; the
 * drawing overrides take some colours from it through findColour and others straight from the
 * tokens, so a change to the table does not reach all of them. JUCE calls the overrides when a
 * component paints, lays itself out or needs a font. Buttons, toggles and combo boxes pass their
 * hover, pressed and enabled state to the shared paint helpers, while rotary sliders go to the
 * dialPainter member.
 */
#include "ui/kit/HovenLookAndFeel.h"

#include "ui/kit/DialSlider.h"
#include "ui/kit/Paint.h"
#include "ui/kit/Typefaces.h"
#include "ui/kit/ValueParsing.h"

#include <cmath>

namespace trovan
{
namespace
{
    // Alpha runs from 0 to 255, so 20 is about 8 % white.
    juce::Colour whiteAlpha (int alpha)
    {
        return juce::Colours::white.withAlpha ((juce::uint8) alpha);
    }

    // The same scale applied to the accent colour: 51 is 20 % and 178 about 70 %.
    juce::Colour accentAlpha (int alpha)
    {
        return tokens::accent.withAlpha ((juce::uint8) alpha);
    }
} // namespace

HovenLookAndFeel::HovenLookAndFeel()
{
    using namespace tokens;
    const juce::Colour clear (0x00000000);

    // The LookAndFeel_V4 constructor has already run, so these calls replace its defaults, and ids
    // not listed here keep theirs. A colour set on a component itself still wins when it is looked
    // up through that component.
    setColour (juce::Slider::textBoxTextColourId, textBright);
    setColour (juce::Slider::textBoxBackgroundColourId, clear);
    setColour (juce::Slider::textBoxOutlineColourId, clear);
    setColour (juce::Slider::textBoxHighlightColourId, accentAlpha (89));
    setColour (juce::Label::textColourId, text);
    setColour (juce::TooltipWindow::backgroundColourId, controlTop.withAlpha ((juce::uint8) 240));
    setColour (juce::TooltipWindow::textColourId, textBright);
    setColour (juce::TooltipWindow::outlineColourId, whiteAlpha (20));
    setColour (juce::PopupMenu::backgroundColourId, cardBottom.withAlpha ((juce::uint8) 250));
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::headerTextColourId, textMuted);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accentAlpha (51));
    setColour (juce::PopupMenu::highlightedTextColourId, textBright);
    setColour (juce::AlertWindow::backgroundColourId, cardBottom);
    setColour (juce::AlertWindow::textColourId, textBright);
    setColour (juce::AlertWindow::outlineColourId, whiteAlpha (20));
    setColour (juce::TextEditor::backgroundColourId, well);
    setColour (juce::TextEditor::textColourId, textBright);
    setColour (juce::TextEditor::outlineColourId, whiteAlpha (26));
    setColour (juce::TextEditor::focusedOutlineColourId, accentAlpha (178));
    setColour (juce::TextEditor::highlightColourId, accentAlpha (89));
    setColour (juce::CaretComponent::caretColourId, accent);
    setColour (juce::TextButton::buttonColourId, controlTop);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::TextButton::textColourOnId, textBright);
    setColour (juce::ToggleButton::tickColourId, accent);
    setColour (juce::ComboBox::textColourId, textBright);
    // An alert window gives its text fields the combo-box outline colour while they are unfocused.
    setColour (juce::ComboBox::outlineColourId, whiteAlpha (26));
    setColour (juce::ScrollBar::thumbColourId, whiteAlpha (46));
}

juce::Typeface::Ptr HovenLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Redirects the default sans-serif name alone, so fonts that name another typeface pass
    // through. A null entry falls back to the stock lookup, as the text still needs a face.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        if (auto face = tokens::typefaces()[(size_t) (font.isBold() ? tokens::plexSemiBold : tokens::plexRegular)])
            return face;

    return juce::LookAndFeel::getTypefaceForFont (font);
}

void HovenLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                             bool highlighted, bool down)
{
    // A fully transparent background is the way to ask for no face: StageLamp sets both of its
    // button's colours so and paints its own chip. Beyond this test the background colour is not
    // used, as the surface is given the accent instead.
    if (background.getAlpha() == 0)
        return;

    // The half-pixel inset lets a one-pixel edge line fall on whole pixels; a 100 by 30 button
    // gives 99 by 29 at (0.5, 0.5).
    const juce::Rectangle<float> area (0.5f, 0.5f, juce::jmax ((float) button.getWidth() - 1.0f, 0.0f),
                                       juce::jmax ((float) button.getHeight() - 1.0f, 0.0f));
    paint::buttonSurface (g, area, button.getToggleState(), tokens::accent, { highlighted, down, button.isEnabled() });
}

void HovenLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    g.setFont (tokens::fontFor (tokens::type::button));
    // Disabled is tested first, so a disabled button stays muted even when it is toggled on or
    // under the mouse.
    g.setColour (! button.isEnabled() ? tokens::textMuted
                 : (button.getToggleState() || highlighted) ? tokens::textBright
                                                             : tokens::text);
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

void HovenLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto font = tokens::fontFor (tokens::type::toggleLabel);
    const auto text = button.getButtonText().toUpperCase();
    const auto height = juce::jmin (26.0f, (float) button.getHeight());
    // Measures the upper-cased text that is drawn, with the same 32 px allowance as
    // StageLamp::chipWidth. A 41.3 px caption makes a chip of 42 + 32 = 74 px, which in a 100 by
    // 30 button sits at x 13, y 2; a smaller button caps both sizes.
    const auto width = juce::jmin (std::ceil (font.getStringWidthFloat (text)) + 32.0f, (float) button.getWidth());
    const auto chip = juce::Rectangle<float> (width, height).withCentre (button.getLocalBounds().toFloat().getCentre());

    // The tick colour carries the chip's accent, so a single toggle can be given its own.
    paint::toggleChip (g, chip, text, font, button.getToggleState(), button.findColour (juce::ToggleButton::tickColourId),
                       { highlighted, down, button.isEnabled() });
}

void HovenLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    // The 6 px corner has to match the one in drawTextEditorOutline, or the fill would show
    // outside the line.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
}

void HovenLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Passing true also counts focus held by a child of the editor.
    g.setColour (editor.findColour (editor.hasKeyboardFocus (true) ? juce::TextEditor::focusedOutlineColourId
                                                                    : juce::TextEditor::outlineColourId));
    // Pulling the 1 px stroke in by half a pixel keeps it inside the bounds; on the bare edge half
    // of it would be clipped.
    g.drawRoundedRectangle (juce::Rectangle<float> ((float) width, (float) height).reduced (0.5f), 6.0f, 1.0f);
}

void HovenLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>& textArea,
                                     juce::TextLayout& layout)
{
    const auto bounds = window.getLocalBounds().toFloat();
    g.setColour (findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 10.0f);
    g.setColour (whiteAlpha (23));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 10.0f, 1.0f);

    // Shifts the text down 4 px and takes the same 4 px off the height, so the bottom edge stays
    // put: an area at y 40, 100 px high, becomes y 44, 96 px high.
    layout.draw (g, textArea.toFloat().withY ((float) textArea.getY() + 4.0f)
                        .withHeight (juce::jmax ((float) textArea.getHeight() - 4.0f, 0.0f)));
}

int HovenLookAndFeel::getAlertWindowButtonHeight() { return 30; }
// JUCE also measures the alert's text with these fonts, so a new size changes the window's layout
// as well as its look.
juce::Font HovenLookAndFeel::getAlertWindowTitleFont() { return tokens::fontFor (tokens::type::title, 15.0f); }
juce::Font HovenLookAndFeel::getAlertWindowMessageFont() { return tokens::fontFor (tokens::type::body, 12.5f); }
juce::Font HovenLookAndFeel::getAlertWindowFont() { return tokens::fontFor (tokens::type::body, 12.5f); }

void HovenLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (whiteAlpha (20));
    g.drawRect (0, 0, width, height, 1);
}

void HovenLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   const juce::String& sectionName)
{
    g.setFont (tokens::fontFor (tokens::type::eyebrow));
    g.setColour (tokens::textMuted);
    // Insets the title 12 px from the left and 4 px from the top, so a 200 by 24 area leaves 188
    // by 20. The clamps stop a tiny area from giving a negative size.
    const juce::Rectangle<int> inset (area.getX() + 12, area.getY() + 4, juce::jmax (area.getWidth() - 12, 0),
                                      juce::jmax (area.getHeight() - 4, 0));
    g.drawText (sectionName.toUpperCase(), inset, juce::Justification::centredLeft, false);
}

juce::Font HovenLookAndFeel::getPopupMenuFont() { return tokens::fontFor (tokens::type::body, 12.5f); }

void HovenLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool down, int, int, int, int,
                                     juce::ComboBox& box)
{
    // Draws the chip and chevron and leaves the text to the combo box's own label, which
    // positionComboBoxText places. The button rectangle JUCE passes is ignored because the whole
    // box is the chip.
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) width, (float) height);
    paint::chip (g, area, { box.isMouseOver (true), down, box.isEnabled() }, 7.0f, whiteAlpha (20));
    paint::chevron (g, area, tokens::textMuted);
}

juce::Font HovenLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // Applies the same test as FxChoice::fontForChoice, so a choice is set alike in both kinds of
    // drop-down.
    return tokens::fontFor (isWordLabel (box.getText()) ? tokens::type::choiceWord : tokens::type::choiceCode);
}

void HovenLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // A label has a default border of its own; left in place, it would start the text further
    // right than the 9 px set below.
    label.setBorderSize ({});
    // The 24 is 9 px on the left plus 15 px for the chevron, so a 100 px box leaves 76 px.
    // FxChoice::paint uses the same figures.
    label.setBounds (9, 0, juce::jmax (box.getWidth() - 24, 0), box.getHeight());
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setColour (juce::Label::textColourId, box.isEnabled() ? tokens::textBright : tokens::textMuted);
}

void HovenLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                         juce::Slider& slider)
{
    // The drawing below assumes one thumb on a horizontal track, so vertical, bar and multi-thumb
    // styles keep the stock look.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto left = (float) x;
    // Centres a 6 px track in the height: with y 0 and height 24 it covers y 9 to 15.
    const juce::Rectangle<float> track (left, (float) y + (float) (height - 6) / 2.0f, (float) width, 6.0f);
    g.setColour (tokens::well);
    g.fillRoundedRectangle (track, 3.0f);
    // A second pass over the track, dark at the top edge and clear 3 px down, makes it look
    // recessed.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0xb2), 0.0f, track.getY(),
                                             juce::Colours::transparentBlack, 0.0f, track.getY() + 3.0f, false));
    g.fillRoundedRectangle (track, 3.0f);

    // A NaN or infinite position would carry on into the gradient and the thumb, so it is shown at
    // the left end; finite ones are clamped to the track.
    const auto fill = std::isfinite (sliderPos) ? juce::jlimit (left, left + (float) width, sliderPos) : left;
    // The gradient spans the filled part, not the full track, so its light end meets the thumb
    // wherever that is. Fills of 1 px or less are skipped, as the gradient's two ends would almost
    // coincide.
    if (fill - left > 1.0f)
    {
        juce::ColourGradient gradient (tokens::accentDark, left, 0.0f, tokens::accentLight, fill, 0.0f, false);
        gradient.addColour (0.7, tokens::accent);
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (track.withRight (fill), 3.0f);
    }

    const juce::Point<float> centre { fill, track.getCentreY() };
    juce::Path thumb;
    thumb.addEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (centre));
    // Drawn before the thumb is filled, so that the shadow lies beneath it.
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x99), 6, { 0, 2 }).drawForPath (g, thumb);

    const auto active = slider.isMouseOverOrDragging();
    g.setColour (tokens::accent.withAlpha (active ? 0.4f : 0.25f));
    // A 3 px stroke on a 17 px circle covers radii 7 to 10, so the ring starts right at the edge
    // of the 14 px thumb.
    g.drawEllipse (juce::Rectangle<float> (17.0f, 17.0f).withCentre (centre), 3.0f);
    g.setColour (tokens::textBright);
    g.fillPath (thumb);
}

void HovenLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float, float, juce::Slider& slider)
{
    const auto* dial = dynamic_cast<const pelor::DialSlider*> (&slider);
    // A DialSlider can ask for a dial smaller than its bounds: FxKnob makes its slider 54 px and
    // its dial 42, leaving a 6 px rim. Without such a size the dial takes the shorter side.
    const auto side = dial != nullptr && dial->dialSize > 0 ? (float) dial->dialSize : (float) juce::jmin (width, height);
    const auto area = juce::Rectangle<float> (side, side)
                          .withCentre (juce::Rectangle<int> (x, y, width, height).toFloat().getCentre());

    const auto palette = tokens::accentPaletteFor (slider.findColour (juce::Slider::rotarySliderFillColourId));
    // Dials under 60 px get an empty label. FxKnob's is one of them, and its cell writes the value
    // below the dial.
    const auto label = side >= 60.0f ? pelor::partsFromSlider (slider) : pelor::Parts {};

    pelor::DialState state;
    // Inactive dims the dial but leaves its hover look, which depends on isEnabled; a disabled
    // dial is dimmed and shows no hover.
    state.dim = ! slider.isEnabled() || (dial != nullptr && dial->inactive);
    state.hover = slider.isMouseOverOrDragging() && slider.isEnabled();
    state.origin = dial != nullptr ? dial->origin : 0.0f;

    dialPainter.paintDial (g, area, sliderPos, palette, state, label, {});
}

juce::Label* HovenLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class makes the label and copies the slider's text-box colours onto it, so the
    // settings below have to come after it to take effect.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (tokens::fontFor (tokens::type::value));
    label->setJustificationType (juce::Justification::centredRight);
    label->setColour (juce::Label::textColourId, tokens::textBright);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineWhenEditingColourId, tokens::accent);
    return label;
}

juce::Rectangle<int> HovenLookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    const auto box = juce::LookAndFeel_V4::getTooltipBounds (text, screenPos, parentArea);
    // Grows the stock box by 4 px at each side and 2 px above and below, to make room for the
    // insets in drawTooltip: 100 by 20 at (50, 50) becomes 108 by 24 at (46, 48).
    return { box.getX() - 4, box.getY() - 2, box.getWidth() + 8, box.getHeight() + 4 };
}

void HovenLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto bounds = juce::Rectangle<float> ((float) width, (float) height);
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    g.setColour (tokens::textBright);
    g.setFont (tokens::fontFor (tokens::type::body, 12.0f));
    // Keeps 10 px free at the sides and 4 px above and below, so a 108 by 24 tooltip has 88 by 16
    // for its text, which may wrap to three lines.
    g.drawFittedText (text, { 10, 4, juce::jmax (width - 20, 0), juce::jmax (height - 8, 0) },
                      juce::Justification::centredLeft, 3);
}
} // namespace trovan
