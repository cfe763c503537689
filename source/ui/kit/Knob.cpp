/*
 * Binds one plugin parameter to a rotary slider and draws what surrounds it: value row, caption
 * and modulation marks. The parameter attachment moves the slider, the slider calls back into
 * sliderValueChanged, and that refreshes the readout and the value row. Mouse events arrive both
 * from the knob itself and from the slider it listens to, so the handlers compare eventComponent
 * first. resized() works out the areas that painting, hit testing and the text field share. A
 * typed entry runs from beginTypedEntry to endTypedEntry, which writes to the parameter and
 * removes the field later on the message loop.
 */
#include "ui/kit/Knob.h"

#include "ui/kit/ReadoutPill.h"
#include "ui/kit/Typefaces.h"
#include "ui/kit/ValueParsing.h"
#include "ui/kit/ValueText.h"

#include <cmath>

namespace trovan
{
namespace
{
    // The outer modulation mark with its live dot and glow reaches past a compact knob's top edge (its
    // dial sits 3 px below it); that part is painted outside the knob's bounds.
    constexpr float liveDotReach = 2.6f + 6.0f + 1.0f;

    // The square round the dial that marks, live dot and glow can touch, in the knob's own
    // coordinates. It may have a negative top or left; getSmallestIntegerContainer rounds outwards
    // so no partly covered pixel is missed.
    juce::Rectangle<int> ringAreaOf (const Knob& knob)
    {
        const auto dial = knob.getDialArea().toFloat();
        const auto geometry = pelor::DialGeometry::forArea (dial);
        const auto reach = geometry.ringWidth * 0.5f + geometry.ringRadius + 6.0f + 1.0f + liveDotReach;
        return juce::Rectangle<float> (2.0f * reach, 2.0f * reach).withCentre (dial.getCentre()).getSmallestIntegerContainer();
    }

    /** Repaints the knob and whatever of its marks lies outside it. */
    void repaintWithMarks (Knob& knob)
    {
        knob.repaint();
        // A component's repaint() covers its own bounds only, so the overhang has to be
        // invalidated through the parent, with the area shifted into the parent's coordinates.
        if (auto* parent = knob.getParentComponent())
            parent->repaint (ringAreaOf (knob) + knob.getPosition());
    }
} // namespace

Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& id, const juce::String& caption,
            juce::Colour accentColour)
    : label (caption), paramId (id), accent (accentColour), parameter (state.getParameter (id))
{
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    addAndMakeVisible (slider);

    // The marks round the dial are drawn whole even where they pass the knob's top edge.
    setPaintingIsUnclipped (true);

    // getParameter gives null for an unknown id. The knob then still shows its dial and caption,
    // but has no attachment, no value row and no typed entry.
    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, paramId, slider);

        // Comes after the attachment, whose constructor puts its own range and text functions on
        // the slider; in the other order those would replace what is set here.
        pelor::setUpForParameter (slider, *parameter);
        slider.setTooltip (parameter->getName (64));
    }

    slider.setValue (slider.getValue(), juce::dontSendNotification);
    // Registered only after the starting value is in place, so sliderValueChanged does not run
    // during the set-up above.
    slider.addListener (this);
    // The slider covers the dial and takes its mouse events; this passes them on to the knob's
    // handlers as well.
    slider.addMouseListener (this, false);
    resized();
    repaint();
}

Knob::~Knob()
{
    // A focused field loses its focus while it is being deleted; that must not reach a half-destroyed knob.
    if (typedEntry != nullptr)
    {
        typedEntry->onReturnKey = nullptr;
        typedEntry->onFocusLost = nullptr;
        typedEntry->onEscapeKey = nullptr;
    }

    slider.removeMouseListener (this);
    slider.removeListener (this);
    // The attachment refers to the slider and must go before it.
    attachment.reset();
    // Clears only the weak pointer; the pill itself is not deleted here.
    readout = nullptr;
}

void Knob::setInactive (bool shouldBeInactive)
{
    if (slider.inactive == shouldBeInactive)
        return;

    slider.inactive = shouldBeInactive;
    slider.repaint();
    if (modMarks.empty())
        repaint();
    else
        repaintWithMarks (*this);
}

// Takes over the marks only if they differ, so frequent calls with unchanged values cost no
// repaint. The comparison is exact and depends on order: the same marks in another sequence count
// as a change.
void Knob::setModMarks (std::vector<ModMark>&& marks)
{
    const auto same = marks.size() == modMarks.size()
                      && std::equal (marks.begin(), marks.end(), modMarks.begin(), [] (const ModMark& a, const ModMark& b) {
                             return a.colour == b.colour && a.lo == b.lo && a.hi == b.hi && a.live == b.live;
                         });
    if (same)
        return;

    const auto hadMarks = ! modMarks.empty();
    modMarks = std::move (marks);
    // hadMarks matters when the new list is empty: the old marks outside the bounds still have to
    // be wiped from the parent.
    if (hadMarks || ! modMarks.empty())
        repaintWithMarks (*this);
    else
        repaint();
}

pelor::ReadoutPill* Knob::pill() const
{
    return dynamic_cast<pelor::ReadoutPill*> (readout.getComponent());
}

void Knob::showReadout (bool immediate)
{
    // The pill is looked up on first use and again whenever the weak pointer has gone null because
    // the pill was deleted.
    if (readout == nullptr)
        readout = pelor::ReadoutPill::findOrCreateFor (*this, tokens::fontFor (tokens::type::value),
                                                       tokens::fontFor (tokens::type::unit),
                                                       tokens::fontFor (tokens::type::eyebrow));
    auto* p = pill();
    if (p == nullptr)
        return;

    p->requestShow (*this, dialArea.toFloat(), accent, immediate);
    updateReadout();
}

void Knob::updateReadout()
{
    // The fine flag is passed on only while a button is held, so it does not show on mere
    // hovering.
    if (auto* p = pill())
        p->updateText (*this, pelor::partsFromSlider (slider), slider.fine && slider.isMouseButtonDown());
}

void Knob::hideReadout()
{
    if (auto* p = pill())
        p->requestHide (*this);
}

void Knob::mouseEnter (const juce::MouseEvent& event)
{
    if (event.eventComponent != &slider)
        return;
    showReadout (false);
    repaint();
}

void Knob::mouseExit (const juce::MouseEvent& event)
{
    if (event.eventComponent != &slider)
        return;
    // During a drag the pointer may leave the dial while the value still changes, so the readout
    // stays; mouseUp then decides whether to hide it.
    if (! slider.isMouseButtonDown())
        hideReadout();
    repaint();
}

void Knob::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventComponent == &slider && ! event.mods.isRightButtonDown())
        showReadout (true);
}

void Knob::mouseUp (const juce::MouseEvent& event)
{
    if (event.eventComponent != &slider)
        return;
    if (slider.isMouseOver())
        updateReadout();
    else
        hideReadout();
}

void Knob::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails&)
{
    if (event.eventComponent == &slider)
        showReadout (true);
}

void Knob::mouseDoubleClick (const juce::MouseEvent& event)
{
    // Only double clicks on the knob's own surface count; those passed on from the slider have
    // another eventComponent. Two extra pixels above and below make the row easier to hit.
    if (event.eventComponent == this && compact == 1 && valueRow.expanded (0.0f, 2.0f).contains (event.position))
        beginTypedEntry();
}

void Knob::sliderValueChanged (juce::Slider*)
{
    updateReadout();
    if (compact == 1)
        repaint (valueRow.getSmallestIntegerContainer().expanded (2, 0));
}

// Stacks dial, gap, value row, gap and caption downwards, each taking at most what is left in
// rest, so a short knob loses its caption first and no height goes negative. For compact at height
// 78: top 3, dial row 42, value row from 48 to 63, caption from 64 to 78.
void Knob::resized()
{
    const auto& m = metrics();
    const auto w = getWidth();
    const auto h = getHeight();

    // Height beyond the nominal goes above the dial, so knobs of unequal height line up at the
    // bottom: compact at height 100 gets top = 22 + 3 = 25.
    const auto top = juce::jmin (h, juce::jmax (0, h - m.nominalHeight) + m.topPad);
    auto rest = h - top;
    const auto dialRow = juce::jmin (m.maxDial, rest);
    const auto d = juce::jmax (0, juce::jmin (w, m.maxDial, rest));

    // The dial is centred in its row when the width limits it: at width 30 the compact dial is 30
    // px and starts 6 px lower, while the rows below stay put.
    dialArea = { (w - d) / 2, top + (dialRow - d) / 2, d, d };
    slider.dialSize = d;
    const auto margin = m.sliderMargin;
    slider.setBounds (dialArea.getX() - margin, dialArea.getY() - margin, juce::jmax (0, d + 2 * margin),
                      juce::jmax (0, d + 2 * margin));
    rest -= dialRow;

    const auto gap1 = juce::jmin (m.dialGap, rest);
    rest -= gap1;
    const auto valueHeight = juce::jmax (0, juce::jmin (m.valueRowHeight, rest));
    valueRow = { 0.0f, (float) (top + dialRow + gap1), (float) w, (float) valueHeight };
    rest -= valueHeight;

    const auto gap2 = juce::jmax (0, juce::jmin (m.labelGap, rest));
    rest -= gap2;
    labelRow = { 0.0f, valueRow.getBottom() + (float) gap2, (float) w, (float) juce::jmax (0, juce::jmin (m.labelRowHeight, rest)) };

    if (typedEntry != nullptr)
        typedEntry->setBounds (typedEntryBounds());
}

juce::Rectangle<int> Knob::typedEntryBounds() const
{
    return valueRow.toNearestInt().expanded (1, 2);
}

void Knob::paint (juce::Graphics& g)
{
    const auto dim = slider.inactive || ! isEnabled();
    const auto hover = slider.isMouseOverOrDragging() && isEnabled();
    const auto centre = dialArea.toFloat().getCentre();

    if (! modMarks.empty())
        pelor::paintModMarks (g, centre, pelor::DialGeometry::forArea (dialArea.toFloat()), modMarks, dim);

    // The row is left out while the text field is open, since the field lies over the same place.
    if (compact == 1 && parameter != nullptr && typedEntry == nullptr)
    {
        const auto value = (float) slider.getValue();
        pelor::paintValueRow (g, valueRow, pelor::formatParameterValue (*parameter, value),
                              pelor::formatParameterCompact (*parameter, value),
                              { tokens::fontFor (tokens::type::value), tokens::fontFor (tokens::type::unit) }, dim);
    }

    g.setFont (compact == 1 ? tokens::fontFor (tokens::type::body) : tokens::fontFor (tokens::type::body, 12.0f));
    g.setColour (dim ? tokens::textMuted : hover ? tokens::textBright : tokens::text);
    g.drawFittedText (label, labelRow.toNearestInt(), juce::Justification::centred, 1, 0.85f);
}

// Drawn here rather than in paint() so that the badge lies above the slider, which is a child. It
// appears from three marks on and receives the full count.
void Knob::paintOverChildren (juce::Graphics& g)
{
    if (modMarks.size() > 2)
        pelor::paintMoreBadge (g, dialArea.toFloat().getCentre(), pelor::DialGeometry::forArea (dialArea.toFloat()),
                               (int) modMarks.size(), slider.inactive || ! isEnabled(),
                               tokens::fontFor (tokens::type::value, 11.0f));
}

void Knob::beginTypedEntry()
{
    // Also refuses while a closed field still waits for its deletion, because typedEntry is not
    // null until then.
    if (parameter == nullptr || typedEntry != nullptr)
        return;

    typedEntry = std::make_unique<juce::TextEditor> (juce::String(), (juce::juce_wchar) 0);
    typedEntry->setFont (tokens::fontFor (tokens::type::value));
    typedEntry->setJustification (juce::Justification::centred);
    typedEntry->setIndents (2, 0);
    typedEntry->setText (pelor::parameterValueText (*parameter, (float) slider.getValue()), false);
    typedEntry->onReturnKey = [this] { applyTypedEntry(); };
    // Losing focus commits the text just as Return does; only Escape discards it.
    typedEntry->onFocusLost = [this] { applyTypedEntry(); };
    typedEntry->onEscapeKey = [this] { cancelTypedEntry(); };
    addAndMakeVisible (*typedEntry);
    typedEntry->setBounds (typedEntryBounds());
    typedEntry->selectAll();
    // Focus can be taken only once the field is showing, hence after addAndMakeVisible.
    typedEntry->grabKeyboardFocus();
    repaint();
}

// Closes the field, writing its text to the parameter if apply is set. The first call wins:
// closing stays true until the field is gone, so a focus loss following Return or Escape does not
// apply the text again.
void Knob::endTypedEntry (bool apply)
{
    if (typedEntry == nullptr || closing)
        return;

    closing = true;

    if (apply && parameter != nullptr)
    {
        const auto& range = parameter->getNormalisableRange();
        const auto typed = pelor::parseTypedValue (typedEntry->getText(), parameter->getLabel());
        // The parser never fails, but a non-finite result must not reach the range's snapping.
        const auto limited = std::isfinite (typed) ? juce::jlimit ((double) range.start, (double) range.end, typed)
                                                   : (double) range.start;
        // Clamped first, then snapped to the range's steps, then normalised. On a linear range of
        // 0 to 100, a typed 250 becomes 100 and is sent as 1.0.
        const auto normalised = range.convertTo0to1 (range.snapToLegalValue ((float) limited));

        // The gesture brackets the single write so that the host sees one complete edit.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }

    // This usually runs inside one of the field's own callbacks, so deleting the field here would
    // destroy the object still executing. The safe pointer covers a knob that is deleted before
    // the message arrives.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<Knob> (this)] {
        if (auto* knob = safe.getComponent())
        {
            knob->typedEntry.reset();
            // Cleared after the reset, so a focus loss during the deletion still meets the guard.
            knob->closing = false;
            knob->repaint();
        }
    });
}
} // namespace trovan
