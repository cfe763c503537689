/*
 * Draws and operates a track with one stop per choice of a parameter. The parameter holds the
 * position: a press, drag or wheel turn sends an index through the attachment, and the
 * attachment's callback asks for the repaint. stepX maps an index to a position and indexAt
 * inverts it, so drawing and mouse handling share one geometry. Presses open a host gesture that
 * mouseUp must close, with dragging as the record that one is open.
 */
#include "ui/kit/LengthSlider.h"

#include "ui/kit/RepaintOwner.h"
#include "ui/kit/SmallControls.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"

#include <cmath>

namespace trovan
{
LengthSlider::LengthSlider (juce::AudioProcessorValueTreeState& state, const juce::String& paramId)
    : parameter (dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (paramId)))
{
    // Another kind of parameter is a caller's mistake; the slider then stays inert rather than crash.
    jassert (parameter != nullptr);
    if (parameter != nullptr)
    {
        // The callback ignores the value it is given, since paint reads the index afresh from the
        // parameter.
        attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float) { repaintOwner (*this); }, nullptr);
        attachment->sendInitialUpdate();
    }
    setTooltip (barsTooltip);
}

LengthSlider::~LengthSlider()
{
    attachment.reset();
}

int LengthSlider::numSteps() const
{
    return parameter != nullptr ? parameter->choices.size() : 0;
}

int LengthSlider::currentIndex() const
{
    return parameter != nullptr ? parameter->getIndex() : 0;
}

float LengthSlider::span() const
{
    // Leaves 14 px at either end, room for the thumb and its ring at the outermost stops. The
    // floor of 1 keeps the span positive on a very narrow component.
    return std::max (1.0f, (float) getWidth() - 28.0f);
}

float LengthSlider::stepX (int i) const
{
    // At width 328 with four choices the span is 300 and the stops lie at 14, 114, 214 and 314.
    // The max avoids a division by zero when there is a single choice.
    return 14.0f + (float) i * span() / (float) std::max (1, numSteps() - 1);
}

int LengthSlider::indexAt (float x) const
{
    const int n = numSteps();
    if (n < 2)
        return 0;

    int best = 0;
    for (int i = 1; i < n; ++i)
        if (std::abs (stepX (i) - x) < std::abs (stepX (best) - x))
            best = i;
    return best;
}

juce::MouseCursor LengthSlider::getMouseCursor()
{
    return getPointingHandCursor();
}

void LengthSlider::stepTo (float x)
{
    const int i = indexAt (x);
    // Sends only when the step changes, so moving the pointer within one step does not flood the
    // host with equal values.
    if (attachment != nullptr && i != currentIndex())
        attachment->setValueAsPartOfGesture ((float) i);
}

void LengthSlider::mouseMove (const juce::MouseEvent& e)
{
    const int i = indexAt (e.position.x);
    if (i != hovered)
    {
        hovered = i;
        repaint();
    }
}

void LengthSlider::mouseExit (const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

void LengthSlider::mouseDown (const juce::MouseEvent& e)
{
    // Returning before dragging is set means that mouseDrag and mouseUp ignore this press too, so
    // no gesture is ended that was never begun.
    if (e.mods.isRightButtonDown() || attachment == nullptr)
        return;

    dragging = true;
    attachment->beginGesture();
    stepTo (e.position.x);
}

void LengthSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        stepTo (e.position.x);
}

void LengthSlider::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    dragging = false;
    attachment->endGesture();
    repaint();
}

void LengthSlider::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (attachment == nullptr)
        return;

    const bool up = (wheel.deltaY > 0.0f) != wheel.isReversed;
    const int cur = currentIndex();
    const int next = juce::jlimit (0, std::max (0, numSteps() - 1), cur + (up ? 1 : -1));
    // At either end the clamp gives next == cur, and no empty gesture reaches the host.
    if (next != cur)
        attachment->setValueAsCompleteGesture ((float) next);
}

void LengthSlider::paint (juce::Graphics& g)
{
    const float trackSpan = span();
    const int n = numSteps();
    const int cur = currentIndex();
    const juce::Rectangle<float> track (14.0f, 12.0f, trackSpan, 6.0f);

    g.setColour (tokens::well);
    g.fillRoundedRectangle (track, 3.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xb2000000), 0.0f, 12.0f, juce::Colours::transparentBlack, 0.0f, 14.0f, false));
    g.fillRoundedRectangle (track, 3.0f);

    // In time mode the thumb and step captions stay hidden, with the hint in their place, until
    // the pointer is over the slider or dragging.
    const bool shown = ! timeMode || hovered >= 0 || dragging;
    const float xCur = stepX (cur);

    // At the first step xCur is 14 and the fill would have no width.
    if (shown && ! timeMode && xCur > 14.0f)
    {
        juce::ColourGradient fill (tokens::accentDark, 14.0f, 0.0f, tokens::accentLight, xCur, 0.0f, false);
        fill.addColour (0.7, tokens::accent);
        g.setGradientFill (fill);
        g.fillRoundedRectangle ({ 14.0f, 12.0f, xCur - 14.0f, 6.0f }, 3.0f);
    }

    g.setFont (tokens::fontFor (tokens::type::monoSmall));
    for (int i = 0; i < n; ++i)
    {
        const float x = stepX (i);
        // Ticks up to the current step lie on the bright fill and need the dark colour. Time mode
        // has no fill, so its ticks are all faint.
        g.setColour (timeMode || i > cur ? tokens::textFaint : tokens::well);
        g.fillRect (x - 1.0f, 14.0f, 2.0f, 2.0f);

        if (! shown)
            continue;

        juce::Colour colour = tokens::textMuted;
        if (timeMode)
            colour = i == cur || i == hovered ? tokens::text : tokens::textMuted;
        else if (i == cur)
            colour = tokens::textBright;
        else if (i == hovered)
            colour = tokens::text;
        g.setColour (colour);
        // Without a parameter n is 0, so this dereference is not reached.
        g.drawText (parameter->choices[i], juce::Rectangle<float> (x - 20.0f, 24.0f, 40.0f, 14.0f), juce::Justification::centred, false);
    }

    if (shown)
    {
        const auto thumb = juce::Rectangle<float> (14.0f, 14.0f).withCentre ({ xCur, 15.0f });
        juce::Path circle;
        circle.addEllipse (thumb);
        juce::DropShadow (juce::Colour (0x99000000), 6, { 0, 2 }).drawForPath (g, circle);

        if (! timeMode)
        {
            g.setColour (tokens::accent.withAlpha ((juce::uint8) 64));
            g.drawEllipse ({ xCur - 8.5f, 6.5f, 17.0f, 17.0f }, 3.0f);
        }

        auto face = timeMode ? tokens::textMuted : tokens::textBright;
        if (hovered == cur || dragging)
        {
            // Shrinks each channel's distance to 255 by a factor of 1.06, which brightens without
            // overflow: 200 becomes 203 and 255 stays 255.
            const auto lift = [] (juce::uint8 c) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) c) / 1.06f); };
            face = juce::Colour (lift (face.getRed()), lift (face.getGreen()), lift (face.getBlue()), face.getAlpha());
        }
        g.setColour (face);
        g.fillEllipse (thumb);
    }
    else
    {
        g.setFont (tokens::fontFor (tokens::type::hint));
        g.setColour (tokens::textMuted);
        g.drawFittedText ("Set as a time on AMP / OUT, PAN+TIME. Bars not used.",
                          juce::Rectangle<int> (14, 24, juce::roundToInt (trackSpan), 14), juce::Justification::centred, 1, 0.9f);
    }
}
} // namespace trovan
