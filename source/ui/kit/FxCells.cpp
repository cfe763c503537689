/*
 * Wires and draws three kinds of effect control, a dial, an on/off chip and a drop-down chip, each
 * bound to one plug-in parameter by its id. A constructor looks the parameter up and attaches to
 * it; an id that is not found leaves the cell without an attachment, and it can still be laid out
 * and painted. The layout asks getPreferredWidth first, then resized or paint centres the control
 * in whatever width the cell was given. Changes lead to repaintOwner, and paint reads the value
 * afresh from the slider, button or parameter.
 */
#include "ui/kit/FxCells.h"

#include "ui/kit/DialPainter.h"
#include "ui/kit/Paint.h"
#include "ui/kit/RepaintOwner.h"
#include "ui/kit/Typefaces.h"
#include "ui/kit/ValueText.h"

#include <cmath>

namespace trovan
{
namespace
{
// Rounds up because the layout works in whole pixels: a text 30.2 px wide gets 31, where 30 would
// force it to shrink or be cut.
int ceilWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}
} // namespace

//==============================================================================
void FxCell::paintLabel (juce::Graphics& g, const juce::String& text, bool highlighted) const
{
    g.setFont (tokens::fontFor (tokens::type::body));
    // Inactive wins over the highlight, so the caption of a dimmed cell stays muted under the
    // mouse.
    g.setColour (inactive ? tokens::textMuted : highlighted ? tokens::textBright : tokens::text);
    g.drawFittedText (text, { 0, captionTop, getWidth(), captionHeight }, juce::Justification::centred, 1, 0.9f);
}

int FxCell::labelWidth (const juce::String& text)
{
    return ceilWidth (tokens::fontFor (tokens::type::body), text) + 6;
}

//==============================================================================
FxKnob::FxKnob (juce::AudioProcessorValueTreeState& state, const juce::String& paramId, const juce::String& caption,
                juce::Colour accent)
    : parameter (state.getParameter (paramId))
{
    label = caption;
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    addAndMakeVisible (slider);

    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, paramId, slider);

        // Has to follow the attachment, whose constructor puts its own range and text conversion
        // on the slider and would overwrite what was set there earlier.
        pelor::setUpForParameter (slider, *parameter);
    }

    // The cell, not the slider, draws the value row, so a new value has to repaint more than the
    // dial.
    slider.onValueChange = [this] { repaintOwner (*this); };
}

FxKnob::~FxKnob()
{
    // The attachment refers to the slider and must go first. Member order already ensures that, as
    // it is declared last; the reset keeps it true if the fields are reordered.
    attachment.reset();
}

int FxKnob::getPreferredWidth() const
{
    return juce::jmax (minimumWidth, labelWidth (label));
}

void FxKnob::inactiveChanged()
{
    // The look-and-feel dims the dial from the slider's own flag, while paint dims the value row
    // from the cell's, so the flag is copied and both are repainted.
    slider.inactive = inactive;
    slider.repaint();
    repaint();
}

void FxKnob::resized()
{
    const auto w = getWidth();
    slider.dialSize = dialSize;
    // Gives the slider 6 px beyond the dial on each side. In a 56 px cell it covers x 1 to 55 and
    // y -3 to 51, so the 42 px dial centred in it covers y 3 to 45 and ends above the value row at
    // 48.
    slider.setBounds ((w - dialSize) / 2 - 6, -3, dialSize + 12, dialSize + 12);
}

void FxKnob::paint (juce::Graphics& g)
{
    if (parameter != nullptr)
    {
        const auto value = slider.getValue();
        // A converter installed on the slider takes precedence over the parameter's general
        // formatting.
        const auto full = slider.partsFromValue != nullptr ? slider.partsFromValue (value)
                                                           : pelor::formatParameterValue (*parameter, (float) value);
        pelor::paintValueRow (g, { 0.0f, 48.0f, (float) getWidth(), 15.0f }, full,
                              pelor::formatParameterCompact (*parameter, (float) value),
                              { tokens::fontFor (tokens::type::value), tokens::fontFor (tokens::type::unit) }, inactive);
    }

    paintLabel (g, label, slider.isMouseOverOrDragging());
}

//==============================================================================
StageLamp::StageLamp (juce::AudioProcessorValueTreeState& state, const juce::String& paramId, const juce::String& caption,
                      juce::Colour accentColour)
    : accent (accentColour)
{
    // Stored in capitals because chipWidth measures this string and paint draws it; the tooltip
    // keeps the caption as given.
    label = caption.toUpperCase();

    button.setClickingTogglesState (true);
    // The chip is painted by the cell; the look-and-feel must draw no face of its own behind it.
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    // JUCE picks the background colour by toggle state, so both ids have to be clear or a face
    // would appear when the button is on.
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button.setTooltip (caption);
    addAndMakeVisible (button);

    if (state.getParameter (paramId) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, paramId, button);

    // The callback covers hover and press as well as toggling, and all three alter the chip that
    // paint draws.
    button.onStateChange = [this] { repaintOwner (*this); };
}

StageLamp::~StageLamp()
{
    attachment.reset();
}

int StageLamp::chipWidth() const
{
    // Lamp dot 18 px, two 6 px gaps and 2 px of air round the caption.
    return ceilWidth (tokens::fontFor (tokens::type::toggleLabel), label) + 32;
}

int StageLamp::getPreferredWidth() const
{
    // Adds 4 px on each side of the chip, so a 50 px caption asks for 50 + 32 + 8 = 90 px.
    return juce::jmax (minimumWidth, chipWidth() + 8);
}

void StageLamp::resized()
{
    const auto w = (float) getWidth();
    // A cell narrower than it asked for squeezes the chip but keeps 2 px free on each side. The
    // button gets the same rectangle, rounded, so the clickable area follows the drawn one.
    const auto c = juce::jmin ((float) chipWidth(), w - 4.0f);
    chip = { (w - c) / 2.0f, 11.0f, c, 26.0f };
    button.setBounds (chip.toNearestInt());
}

void StageLamp::paint (juce::Graphics& g)
{
    paint::Interaction state;
    state.hover = button.isOver() || button.isDown();
    state.down = button.isDown();
    state.enabled = ! inactive;
    paint::toggleChip (g, chip, label, tokens::fontFor (tokens::type::toggleLabel), button.getToggleState(), accent, state);
}

//==============================================================================
FxChoice::FxChoice (juce::AudioProcessorValueTreeState& state, const juce::String& paramId, const juce::String& caption)
    : parameter (dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (paramId)))
{
    label = caption;
    // An id that names another kind of parameter fails the cast and counts as not found. The
    // attachment serves as a change listener here: paint reads the index from the parameter
    // itself, so the callback ignores the value it is given.
    if (parameter != nullptr)
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float) { repaintOwner (*this); }, nullptr);
}

FxChoice::~FxChoice()
{
    attachment.reset();
}

juce::Font FxChoice::fontForChoice (const juce::String& text)
{
    return tokens::fontFor (isWordLabel (text) ? tokens::type::choiceWord : tokens::type::choiceCode);
}

int FxChoice::getPreferredWidth() const
{
    // Measures each choice in its own font, as words and codes differ, so the cell need not change
    // width with the selection.
    int widest = 0;
    if (parameter != nullptr)
        for (const auto& choice : parameter->choices)
            widest = juce::jmax (widest, ceilWidth (fontForChoice (choice), choice));

    // 28 px of chip round the text (padding and chevron) and 4 px of air outside it.
    return juce::jmax (minimumWidth, labelWidth (label), widest + 28 + 4);
}

juce::Rectangle<float> FxChoice::chipFor (float textWidth) const
{
    const auto w = (float) getWidth();
    // A 30.4 px text gives a chip of 31 + 28 = 59 px; in a 63 px cell that leaves 2 px at each
    // side.
    const auto cw = juce::jmin (w - 4.0f, std::ceil (textWidth) + 28.0f);
    return { (w - cw) / 2.0f, 11.0f, cw, 26.0f };
}

void FxChoice::paint (juce::Graphics& g)
{
    const auto text = parameter != nullptr ? parameter->choices[parameter->getIndex()] : juce::String();
    const auto font = fontForChoice (text);
    const auto hover = isMouseOver (true);
    const auto down = isMouseButtonDown();

    const auto box = chipFor (font.getStringWidthFloat (text));
    paint::Interaction state;
    state.hover = hover;
    state.down = down;
    state.enabled = ! inactive;
    paint::chip (g, box, state, 7.0f, juce::Colours::white.withAlpha ((juce::uint8) 20));
    paint::chevron (g, box, tokens::textMuted);

    g.setFont (font);
    g.setColour (inactive ? tokens::textMuted : tokens::textBright);
    // Takes off 9 px of padding on the left and 15 px for the chevron on the right, so a 59 px
    // chip leaves 35 px for text. The clamps keep the width from going negative in a very narrow
    // cell.
    const auto textWidth = juce::jmax (0.0f, juce::jmax (0.0f, box.getWidth() - 9.0f) - 15.0f);
    g.drawFittedText (text, juce::Rectangle<float> (box.getX() + 9.0f, 11.0f, textWidth, 26.0f).toNearestInt(),
                      juce::Justification::centredLeft, 1, 11.0f / 12.0f);

    paintLabel (g, label, hover);
}

juce::PopupMenu FxChoice::buildMenu() const
{
    juce::PopupMenu menu;
    if (parameter == nullptr)
        return menu;

    // Ids start at 1 because JUCE reports 0 for a dismissed menu.
    const auto current = parameter->getIndex();
    for (int i = 0; i < parameter->choices.size(); ++i)
        menu.addItem (i + 1, parameter->choices[i], true, i == current);
    return menu;
}

void FxChoice::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || parameter == nullptr)
        return;

    showMenu (buildMenu());
}

void FxChoice::showMenu (juce::PopupMenu menu)
{
    // A menu is a window of its own and would otherwise take the stock look, not the one its opener wears.
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe = juce::Component::SafePointer<FxChoice> (this)] (int result) {
                            if (auto* cell = safe.getComponent())
                                cell->onMenuResult (result);
                        });
}

void FxChoice::onMenuResult (int itemId)
{
    if (itemId <= 0 || parameter == nullptr)
        return;

    // The host takes values from 0 to 1: with five choices, item id 3 is index 2 and becomes 2 / 4
    // = 0.5. The begin and end calls let the host treat the pick as one complete gesture.
    const auto& range = parameter->getNormalisableRange();
    const auto normalised = range.convertTo0to1 (range.snapToLegalValue ((float) (itemId - 1)));
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}
} // namespace trovan
