/*
 * Implements three small header controls: a gear push button, a lamp that switches a parameter,
 * and a row of page tabs. Each keeps its own hover state, repaints when that changes, and acts on
 * mouse release. The lamp stores no on/off state: a click writes the parameter, and the resulting
 * change notification repaints it. The tabs hold their selection themselves and report a change
 * through a callback.
 */
#include "ui/kit/SmallControls.h"

#include "ui/kit/Paint.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"

#include <cmath>

namespace trovan
{
juce::MouseCursor getPointingHandCursor()
{
    return juce::MouseCursor::PointingHandCursor;
}

//==============================================================================
void GearButton::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> box ((float) (getWidth() - 28) / 2.0f, (float) (getHeight() - 28) / 2.0f, 28.0f, 28.0f);
    paint::field (g, box, hover, down, 7.0f);

    const auto centre = box.getCentre();
    g.setColour (hover ? tokens::textBright : tokens::text);
    g.drawEllipse (juce::Rectangle<float> (4.4f, 4.4f).withCentre (centre), 1.4f);

    juce::Path spokes;
    for (int k = 0; k < 8; ++k)
    {
        // Steps of 45 degrees, clockwise from twelve o'clock because y grows downwards. For k = 2
        // the spoke runs level from 4.3 to 6 px right of the centre.
        const float a = juce::MathConstants<float>::pi * 0.25f * (float) k;
        spokes.startNewSubPath (centre.x + 4.3f * std::sin (a), centre.y - 4.3f * std::cos (a));
        spokes.lineTo (centre.x + 6.0f * std::sin (a), centre.y - 6.0f * std::cos (a));
    }
    g.strokePath (spokes, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void GearButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void GearButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void GearButton::mouseDown (const juce::MouseEvent&)
{
    down = true;
    repaint();
}

void GearButton::mouseUp (const juce::MouseEvent& e)
{
    down = false;
    repaint();
    // Releasing outside the button cancels the click, but the pressed look is cleared either way.
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

//==============================================================================
SectionLamp::SectionLamp (juce::AudioProcessorValueTreeState& state, const juce::String& paramId, const juce::String& title)
    : parameter (state.getParameter (paramId))
{
    // getParameter() gives null for an unknown id; the lamp then stays off and ignores clicks. No
    // initial update is sent, so onChange does not fire during construction.
    if (parameter != nullptr)
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float v) { parameterChanged (v); }, nullptr);
    setTooltip ("Turn " + title + " on or off");
}

SectionLamp::~SectionLamp()
{
    // The attachment's callback captures this, so it goes before the members it uses.
    attachment.reset();
}

bool SectionLamp::isOn() const
{
    // getValue() is normalised to 0..1, so the midpoint separates off from on whatever the
    // parameter's own range is.
    return parameter != nullptr && parameter->getValue() > 0.5f;
}

void SectionLamp::parameterChanged (float)
{
    // The value passed in is not needed, since paint() reads the parameter through isOn(). Host
    // automation arrives here just as clicks do, so onChange fires for both.
    repaint();
    if (onChange)
        onChange();
}

void SectionLamp::paint (juce::Graphics& g)
{
    paint::lamp (g, getLocalBounds().toFloat(), isOn(), tokens::accent, tokens::accentLight, paint::Interaction { hover, false, true });
}

void SectionLamp::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void SectionLamp::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void SectionLamp::mouseUp (const juce::MouseEvent& e)
{
    if (parameter == nullptr || e.mods.isRightButtonDown() || ! getLocalBounds().contains (e.getPosition()))
        return;

    // The gesture calls bracket the change so that a host can record it as one complete user edit.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
    parameter->endChangeGesture();
}

//==============================================================================
namespace
{
    const paint::TabRowStyle pageTabStyle { 8.0f, false };
}

PageTabs::PageTabs (const juce::StringArray& pageNames)
    : names (pageNames)
{
    setTooltip ("More controls for this section");
}

juce::StringArray PageTabs::getLabels() const
{
    // Measuring, hit-testing and painting all take their labels from here. Using the original
    // names in one of them would shift the tab edges, as capitals have other widths.
    juce::StringArray labels;
    for (const auto& n : names)
        labels.add (n.toUpperCase());
    return labels;
}

int PageTabs::getPreferredWidth() const
{
    return (int) std::ceil (paint::tabRowWidth (tokens::fontFor (tokens::type::tab), getLabels(), pageTabStyle));
}

juce::Rectangle<float> PageTabs::getRowArea() const
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    // The row is right-aligned, centred vertically and at most 22 px high. With a preferred width
    // of 120 in a 200 by 30 component it is at x 80, y 4. If space is short it shrinks to the
    // component's width.
    const float tw = std::min ((float) getPreferredWidth(), w);
    const float th = std::min (22.0f, h);
    return { w - tw, h / 2.0f - th / 2.0f, tw, th };
}

int PageTabs::tabAt (juce::Point<float> point) const
{
    return paint::tabRowHitTest (getRowArea(), tokens::fontFor (tokens::type::tab), getLabels(), point, pageTabStyle);
}

void PageTabs::paint (juce::Graphics& g)
{
    // Bit i of markedPages puts a dot on tab i.
    paint::tabRow (g, getRowArea(), getLabels(), tokens::fontFor (tokens::type::tab), selected, hovered,
                   (juce::uint32) markedPages, tokens::accent, pageTabStyle);
}

void PageTabs::mouseMove (const juce::MouseEvent& e)
{
    const int i = tabAt (e.position);
    if (i != hovered)
    {
        hovered = i;
        repaint();
    }
}

void PageTabs::mouseExit (const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

void PageTabs::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    const int i = tabAt (e.position);
    // A miss gives -1, and clicking the current tab does nothing. selected is updated before
    // onChange runs, so the callback already sees the new page.
    if (i >= 0 && i != selected)
    {
        selected = i;
        repaint();
        if (onChange)
            onChange (i);
    }
}
} // namespace trovan
