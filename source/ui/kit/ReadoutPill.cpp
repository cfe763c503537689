/*
 * Shows a knob's exact value in a small floating label that one window's knobs share. A request
 * from a knob either shows the label at once or starts a hover delay; tick() then moves it from
 * pending to shown, through the fade-in, and after a hide request through a hold and a fade-out.
 * The knob that asked last owns the label, and text or hide requests from other knobs are ignored.
 * Ticks come from a vertical blank attachment that exists only while something is being timed, so
 * a path that waits for time to pass must start it.
 */
#include "ui/kit/ReadoutPill.h"

#include "ui/kit/Tokens.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace trovan::pelor
{
namespace
{
    constexpr float bodyHeight = 24.0f;
    constexpr int shadowRoom = 16;
    const juce::String fineTag { "FINE" };
} // namespace

ReadoutPill::ReadoutPill (juce::Font value, juce::Font unit, juce::Font tag)
    : valueFont (std::move (value)), unitFont (std::move (unit)), tagFont (std::move (tag))
{
    // The pill floats over knobs; it must never take the pointer away from them.
    setInterceptsMouseClicks (false, false);
}

ReadoutPill::~ReadoutPill()
{
    // host is null if the pill was not made by findOrCreateFor(), or once componentBeingDeleted()
    // has already unregistered it.
    if (host != nullptr)
        host->removeComponentListener (this);
}

ReadoutPill* ReadoutPill::findOrCreateFor (juce::Component& knob, juce::Font valueFont, juce::Font unitFont,
                                           juce::Font tagFont)
{
    juce::Component* host = knob.findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (host == nullptr)
        host = knob.getTopLevelComponent();

    // getTopLevelComponent() returns the knob itself when it has no parent, and a pill inside its
    // own knob would be useless.
    if (host == nullptr || host == &knob)
        return nullptr;

    // An existing pill keeps the fonts it was created with; the ones passed in now are dropped.
    for (auto* child : host->getChildren())
        if (auto* existing = dynamic_cast<ReadoutPill*> (child))
            return existing;

    auto* pill = new ReadoutPill (std::move (valueFont), std::move (unitFont), std::move (tagFont));
    // A JUCE parent does not delete its children, so the pill listens to the host and deletes
    // itself when the host goes. It is added invisible.
    host->addChildComponent (pill);
    pill->host = host;
    host->addComponentListener (pill);
    return pill;
}

void ReadoutPill::componentBeingDeleted (juce::Component& component)
{
    if (&component != host)
        return;

    // Unregister before clearing host, because the destructor skips that step when host is null.
    // Nothing may touch a member after the delete.
    host->removeComponentListener (this);
    host = nullptr;
    delete this;
}

void ReadoutPill::requestShow (juce::Component& owner, juce::Rectangle<float> ownerDialArea, juce::Colour ownerAccent,
                               bool immediate)
{
    const auto sameKnob = knob.getComponent() == &owner;

    // A hover on another knob removes the visible label at once and starts a new delay; an
    // immediate request moves the label across without hiding it.
    if (! sameKnob && ! immediate && isVisible())
        hideNow();

    knob = &owner;
    dialArea = ownerDialArea;
    accent = ownerAccent;
    // Zero means that no hide is due, so asking again during the hold or fade-out cancels it.
    hideRequestedAt = 0.0;

    if (immediate || (sameKnob && state == shown))
    {
        showNow();
        return;
    }

    // A repeated request from the same knob while pending does not restart the delay.
    if (state == hidden || ! sameKnob)
    {
        state = pending;
        hoverStart = now();

        if (canAnimate())
            startAnimation();
        else
            state = hidden;
    }
}

void ReadoutPill::updateText (juce::Component& owner, const Parts& newParts, bool newFine)
{
    if (knob.getComponent() != &owner)
        return;

    if (parts.number == newParts.number && parts.unit == newParts.unit && fine == newFine)
        return;

    parts = newParts;
    fine = newFine;

    // While hidden, only the text is stored; showNow() works out the bounds later.
    if (isVisible())
    {
        updateBounds();
        repaint();
    }
}

void ReadoutPill::requestHide (juce::Component& owner)
{
    if (knob.getComponent() != &owner)
        return;

    if (state == pending)
    {
        state = hidden;
        stopAnimation();
    }
    else if (state == shown)
    {
        if (! canAnimate())
        {
            hideNow();
        }
        else
        {
            // The label stays up for holdMs after this moment, and a further hide request starts
            // the hold again.
            hideRequestedAt = now();
            startAnimation();
        }
    }
}

void ReadoutPill::showNow()
{
    state = shown;
    hideRequestedAt = 0.0;

    // Only an invisible label fades in from zero. One caught in its fade-out keeps its alpha here,
    // and the next tick takes it to full, since fadeStart is long past.
    if (canAnimate() && ! isVisible())
    {
        alpha = 0.0f;
        fadeStart = now();
        startAnimation();
    }
    else if (! canAnimate())
    {
        alpha = 1.0f;
    }

    setAlpha (alpha);
    updateBounds();
    setVisible (true);
    toFront (false);
    repaint();
}

void ReadoutPill::hideNow()
{
    state = hidden;
    alpha = 0.0f;
    setVisible (false);
    stopAnimation();
}

void ReadoutPill::startAnimation()
{
    if (vblank == nullptr)
        vblank = std::make_unique<juce::VBlankAttachment> (this, [this] { tick (now()); });
}

void ReadoutPill::stopAnimation()
{
    vblank.reset();
}

bool ReadoutPill::canAnimate() const
{
    if (auto* parent = getParentComponent())
        return parent->getPeer() != nullptr;

    return getPeer() != nullptr;
}

void ReadoutPill::tick (double nowMs)
{
    // The safe pointer becomes null when the knob is deleted, which leaves the label without an
    // owner.
    if (knob == nullptr)
    {
        hideNow();
        return;
    }

    if (state == pending)
    {
        if (nowMs - hoverStart >= hoverDelayMs)
            showNow();
        return;
    }

    if (state != shown)
    {
        stopAnimation();
        return;
    }

    if (hideRequestedAt > 0.0)
    {
        // g is the time since the hold ended. For a hide requested at 1000 ms, g is 45 at 1645,
        // giving alpha 0.5, and at 1690 the label is hidden. The minimum with the current alpha
        // keeps a label that was not yet fully faded in from brightening.
        const auto g = nowMs - hideRequestedAt - holdMs;

        if (g >= fadeMs)
        {
            hideNow();
            return;
        }

        if (g > 0.0)
            applyAlpha (juce::jmin (1.0f - (float) (g / fadeMs), alpha));
        return; // still inside the hold or fading: keep ticking
    }

    if (alpha < 1.0f)
    {
        applyAlpha ((float) juce::jmin ((nowMs - fadeStart) / fadeMs, 1.0));
        return;
    }

    stopAnimation();
}

void ReadoutPill::applyAlpha (float newAlpha)
{
    alpha = newAlpha;
    setAlpha (alpha);
    updateBounds();
}

void ReadoutPill::updateBounds()
{
    auto* owner = knob.getComponent();
    auto* parent = getParentComponent();
    if (owner == nullptr || parent == nullptr)
        return;

    const auto dial = parent->getLocalArea (owner, dialArea);

    auto content = valueFont.getStringWidthFloat (parts.number);
    if (parts.unit.isNotEmpty())
        content += 6.0f + unitFont.getStringWidthFloat (parts.unit);
    if (fine)
        content += 6.0f + tagFont.getStringWidthFloat (fineTag);
    // 18 px is the 9 px margin on both sides of the text. The gaps of 6 must match those in
    // paint(), or the text will not fit the body.
    const auto d = std::ceil (content + 18.0f);

    const auto parentWidth = (float) parent->getWidth();
    const auto parentHeight = (float) parent->getHeight();

    auto x = dial.getCentreX() - d * 0.5f;
    // Keeps the body 2 px inside the parent: at parent width 400 and d 60, x ends at 338 at most.
    // If the body is too wide, x becomes 2 and the width is cut below.
    x = juce::jmin (juce::jmax (x, 2.0f), juce::jmax (parentWidth - 4.0f - d, 0.0f) + 2.0f);
    // At full alpha the 24 px body ends 6 px above the dial. It starts 4 px lower and rises as
    // alpha grows, which is why applyAlpha() also updates the bounds.
    auto y = dial.getY() - 30.0f + 4.0f * (1.0f - alpha);
    y = juce::jmin (juce::jmax (y, 2.0f), juce::jmax (parentHeight - 4.0f - bodyHeight, 0.0f) + 2.0f);

    const auto width = juce::jmin (juce::jmax (parentWidth - 4.0f, 0.0f), d);
    const auto height = juce::jmin (juce::jmax (parentHeight - 4.0f, 0.0f), bodyHeight);
    // The component is 16 px larger than the body on each side to leave room for the shadow;
    // paint() insets the body by the same amount.
    setBounds (juce::roundToInt (x) - shadowRoom, juce::roundToInt (y) - shadowRoom,
               juce::roundToInt (width) + 2 * shadowRoom, juce::roundToInt (height) + 2 * shadowRoom);
}

void ReadoutPill::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> body ((float) shadowRoom, (float) shadowRoom,
                                       juce::jmax ((float) getWidth() - 2.0f * (float) shadowRoom, 0.0f), bodyHeight);
    juce::Path shape;
    shape.addRoundedRectangle (body, 7.0f);

    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 128), 14, { 0, 6 }).drawForPath (g, shape);
    g.setColour (tokens::controlTop.withAlpha ((juce::uint8) 242));
    g.fillPath (shape);
    g.setColour (accent);
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    // 28 is the vertical middle of the body, 16 + 24 / 2. With ascent 12 and descent 4 the
    // baseline is 32, so the text spans 20 to 36 around it.
    const auto baseline = 28.0f + (valueFont.getAscent() - valueFont.getDescent()) * 0.5f;
    auto x = 25.0f;

    g.setColour (tokens::textBright);
    g.setFont (valueFont);
    g.drawSingleLineText (parts.number, juce::roundToInt (x), juce::roundToInt (baseline));
    x += valueFont.getStringWidthFloat (parts.number);

    if (parts.unit.isNotEmpty())
    {
        x += 6.0f;
        g.setColour (tokens::textMuted);
        g.setFont (unitFont);
        g.drawSingleLineText (parts.unit, juce::roundToInt (x), juce::roundToInt (baseline));
        x += unitFont.getStringWidthFloat (parts.unit);
    }

    if (fine)
    {
        g.setColour (accent);
        g.setFont (tagFont);
        g.drawSingleLineText (fineTag, juce::roundToInt (x + 6.0f), juce::roundToInt (baseline));
    }
}

double ReadoutPill::now()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace trovan::pelor
