/*
 * Draws and runs a bar with two view tabs and a chain of effect stages, each with an on/off dot
 * and a name. Painting and hit testing both go through computeLayout, so what is clicked matches
 * what is drawn. The on/off states live in the parameters and are mirrored as bits in onBits by
 * syncFromParameters, which has to be called again to pick up changes made elsewhere. Hits carry a
 * kind, 1 for a tab, 2 for a dot, 3 for a name and 0 for nothing, plus an index; the hover fields
 * store the same pair.
 */
#include "ui/kit/FxBar.h"

#include "ui/kit/Paint.h"
#include "ui/kit/SmallControls.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"

#include <cmath>

namespace trovan
{
namespace
{
    // Shared by drawing and hit testing of the tab row, so the two agree on where each tab lies.
    const paint::TabRowStyle viewTabStyle { 12.0f, false };

    const juce::StringArray& viewLabels()
    {
        static const juce::StringArray labels { "SOUND", "FX" };
        return labels;
    }

    juce::String hintText()
    {
        return "Stage name opens it " + juce::String::charToString ((juce::juce_wchar) 0x00b7) + " dot bypasses it";
    }

    juce::Font viewFont() { return tokens::fontFor (tokens::type::viewTab); }
    juce::Font nameFont() { return tokens::fontFor (tokens::type::stageName); }
    juce::Font hintFont (float size = 0.0f) { return tokens::fontFor (tokens::type::hint, size); }

    float widthOf (const juce::Font& font, const juce::String& text) { return font.getStringWidthFloat (text); }
} // namespace

// Names and ids are matched by index, so both lists must be in the same stage order. The state is
// kept as a pointer and must outlive the bar.
FxBar::FxBar (juce::AudioProcessorValueTreeState& stateToUse, juce::StringArray stageNames, juce::StringArray onIds)
    : state (&stateToUse), names (std::move (stageNames)), stageOnIds (std::move (onIds))
{
    syncFromParameters();
    repaint();
    setWantsKeyboardFocus (true);
    // Clicks leave the focus where it was, so the arrow keys work here only once focus arrives
    // another way, such as by Tab.
    setMouseClickGrabsKeyboardFocus (false);
}

void FxBar::syncFromParameters()
{
    int bits = 0;
    // One bit per stage: stages past the 32nd count as off.
    for (int i = 0; i < std::min (names.size(), 32); ++i)
        if (auto* raw = state->getRawParameterValue (stageOnIds[i]); raw != nullptr && raw->load() > 0.5f)
            bits |= (int) (1u << (unsigned) i);

    if (bits != onBits)
    {
        onBits = bits;
        repaint();
    }
}

void FxBar::setView (View newView)
{
    // Choosing the current view again does nothing, so the callbacks fire only on a real change.
    if (newView == view)
        return;

    view = newView;
    repaint();
    if (onViewChange)
        onViewChange (newView);
    if (onChange)
        onChange();
}

juce::String FxBar::stageDetail (int index) const
{
    return juce::isPositiveAndBelow (index, details.size()) ? details[index] : juce::String();
}

// Places the tabs, then as many stages as fit from left to right, then the hint if room is left.
// Mode 0 shows names alone, mode 1 puts the detail beside the name and mode 2 puts it below in a
// smaller font, which needs a taller cell.
FxBar::Layout FxBar::layoutFor (int mode) const
{
    Layout layout;
    layout.mode = mode;

    const float w = (float) getWidth();
    const float cy = (float) getHeight() / 2.0f;
    const float right = w - 9.0f;

    const auto vf = viewFont();
    float tabsWidth = 4.0f + 2.0f;
    for (const auto& label : viewLabels())
        tabsWidth += std::ceil (widthOf (vf, label)) + 24.0f;
    layout.tabs = { 9.0f, cy - 14.0f, std::ceil (tabsWidth), 28.0f };

    float x = layout.tabs.getRight() + 18.0f;
    const auto nf = nameFont();
    const auto hf = hintFont();
    const auto smallHint = hintFont (10.0f);
    const float u = mode == 2 ? 34.0f : 26.0f;

    // Every stage gets an entry, and those that do not fit stay empty, so a position in this list
    // is always the stage index.
    layout.stages.assign ((size_t) names.size(), {});
    for (int i = 0; i < names.size(); ++i)
    {
        if (i > 0)
            x += 12.0f;

        const float nameWidth = widthOf (nf, names[i]);
        float o = nameWidth;
        if (mode == 1)
            o = nameWidth + 6.0f + widthOf (hf, stageDetail (i));
        else if (mode == 2)
            o = std::max (nameWidth, widthOf (smallHint, stageDetail (i)));

        // 24 pixels before the text hold the dot and 10 follow it, so a text width of 40 makes a
        // cell of 74.
        const float t = o + 34.0f;
        // The first stage that does not fit ends the row, even if a later one is narrower. An
        // empty last cell therefore means that something was left out.
        if (x + t > right)
            break;

        layout.stages[(size_t) i] = { x, cy - u / 2.0f, t, u };
        x += t + 6.0f;
    }

    const float hw = widthOf (hf, hintText()) + 2.0f;
    // The hint is dropped unless 16 pixels stay clear between it and the stages.
    if (right - x >= hw + 16.0f)
        layout.hint = { right - hw, cy - 8.0f, hw, 16.0f };

    return layout;
}

FxBar::Layout FxBar::computeLayout() const
{
    // Takes the richest layout that shows every stage: details beside, then details below, then
    // names alone, where stages may be cut off at the right. Details are used only when there is
    // one for each name, and the check for no names comes first because back() needs an element.
    if (! names.isEmpty() && details.size() == names.size())
        for (int mode : { 1, 2 })
        {
            auto layout = layoutFor (mode);
            if (! layout.stages.back().isEmpty())
                return layout;
        }

    return layoutFor (0);
}

FxBar::Hit FxBar::hitTest (juce::Point<float> point) const
{
    const auto layout = computeLayout();

    const int tab = paint::tabRowHitTest (layout.tabs, viewFont(), viewLabels(), point, viewTabStyle);
    if (tab >= 0)
        return { 1, tab };

    for (int i = 0; i < (int) layout.stages.size(); ++i)
    {
        const auto& cell = layout.stages[(size_t) i];
        if (cell.isEmpty())
            continue;
        // Cells lie 18 pixels apart, so widening each by 3 at the sides leaves no overlap. The dot
        // ends at 17 and the name starts at 24; the split at 20.5 is halfway between.
        if (cell.expanded (3.0f, 7.0f).contains (point))
            return { point.x < cell.getX() + 20.5f ? 2 : 3, i };
    }

    return {};
}

void FxBar::setHover (Hit hit)
{
    // The tooltip is rebuilt only when the target changes, so a caller that alters a stage's state
    // under a still pointer must clear the hover fields first.
    if (hit == Hit { hoverKind, hoverIndex })
        return;

    hoverKind = hit.kind;
    hoverIndex = hit.index;

    juce::String tip;
    if (hit.kind == 2)
    {
        const bool on = (((unsigned) onBits >> (unsigned) hit.index) & 1u) != 0;
        tip = (on ? "Bypass " : "Turn on ") + names[hit.index];
    }
    else if (hit.kind == 3)
    {
        tip = "Open " + names[hit.index];
        const auto detail = stageDetail (hit.index);
        if (detail.isNotEmpty())
            tip << " (" << detail.toLowerCase() << ")";
    }

    setTooltip (tip);
    repaint();
}

void FxBar::mouseMove (const juce::MouseEvent& e)
{
    setHover (hitTest (e.position));
}

void FxBar::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void FxBar::mouseExit (const juce::MouseEvent&)
{
    if (hoverKind != 0 || hoverIndex != -1)
    {
        hoverKind = 0;
        hoverIndex = -1;
        setTooltip ({});
        repaint();
    }
}

void FxBar::mouseUp (const juce::MouseEvent& e)
{
    // Actions happen on release, at the release point; letting go outside the bar cancels the
    // click.
    if (e.mods.isRightButtonDown() || ! getLocalBounds().contains (e.getPosition()))
        return;

    const auto hit = hitTest (e.position);

    if (hit.kind == 1)
    {
        setView (hit.index == 0 ? sound : fx);
    }
    else if (hit.kind == 2)
    {
        if (auto* p = state->getParameter (stageOnIds[hit.index]))
        {
            // The begin and end calls let the host treat the toggle as one complete user edit, for
            // example when recording automation.
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);
            p->endChangeGesture();
        }
        syncFromParameters();
        // The pointer is still on the same dot, so setHover would return early and keep the old
        // tip. Clearing the fields makes it switch between "Bypass" and "Turn on", using the bits
        // just synced.
        hoverKind = 0;
        hoverIndex = -1;
        setHover (hit);
    }
    else if (hit.kind == 3)
    {
        // Set before setView so that its callbacks already see the new stage. The repaint is
        // needed here because setView returns early when the fx view is already open.
        selectedStage = hit.index;
        repaint();
        setView (fx);
        if (onStageOpen)
            onStageOpen (hit.index);
    }
}

bool FxBar::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());

    // The key is consumed even if the view is already the chosen one; with Shift, Ctrl or Alt held
    // it is passed on.
    if (plain && key.getKeyCode() == juce::KeyPress::leftKey)
    {
        setView (sound);
        return true;
    }
    if (plain && key.getKeyCode() == juce::KeyPress::rightKey)
    {
        setView (fx);
        return true;
    }
    return false;
}

juce::MouseCursor FxBar::getMouseCursor()
{
    return hoverKind != 0 ? getPointingHandCursor() : juce::MouseCursor::NormalCursor;
}

void FxBar::paint (juce::Graphics& g)
{
    const auto layout = computeLayout();
    paintViewTabs (g, layout.tabs);

    for (int i = 0; i < (int) layout.stages.size(); ++i)
        if (layout.stages[(size_t) i].getWidth() > 0.0f && layout.stages[(size_t) i].getHeight() > 0.0f)
            paintStage (g, i, layout.stages[(size_t) i], layout.mode);

    if (! layout.hint.isEmpty())
    {
        g.setFont (hintFont());
        g.setColour (tokens::textMuted);
        g.drawText (hintText(), layout.hint, juce::Justification::centredRight, false);
    }
}

void FxBar::paintViewTabs (juce::Graphics& g, juce::Rectangle<float> tabs) const
{
    paint::tabRow (g, tabs, viewLabels(), viewFont(), (int) view, hoverKind == 1 ? hoverIndex : -1, 0, tokens::accent, viewTabStyle);

    if (hasKeyboardFocus (false))
    {
        g.setColour (tokens::accentLight.withAlpha ((juce::uint8) 178));
        g.drawRoundedRectangle (tabs.expanded (2.0f), 9.0f, 1.5f);
    }
}

void FxBar::paintStage (juce::Graphics& g, int i, juce::Rectangle<float> cell, int mode) const
{
    const bool on = (((unsigned) onBits >> (unsigned) i) & 1u) != 0;
    // The selection is remembered while the sound view is open but shown only in the fx view.
    const bool selected = view == fx && selectedStage == i;
    const bool nameHover = hoverKind == 3 && hoverIndex == i;
    const bool dotHover = hoverKind == 2 && hoverIndex == i;
    const float x = cell.getX();
    const float cy = cell.getCentreY();

    if (i > 0)
    {
        juce::Path arrow;
        // The arrow is centred 9 pixels left of the cell, the middle of the 18 pixel gap between
        // stages.
        arrow.startNewSubPath (x - 10.5f, cy - 3.0f);
        arrow.lineTo (x - 7.5f, cy);
        arrow.lineTo (x - 10.5f, cy + 3.0f);
        g.setColour (tokens::textFaint);
        g.strokePath (arrow, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (selected)
    {
        paint::chip (g, cell, paint::Interaction { nameHover, false, true }, 7.0f, juce::Colour (0x12ffffff));
        juce::Path shape;
        shape.addRoundedRectangle (cell, 7.0f);
        juce::Graphics::ScopedSaveState saved (g);
        // Clipping to the rounded shape makes the accent line follow the bottom corners; the saved
        // state lifts the clip when this block ends.
        g.reduceClipRegion (shape);
        g.setColour (tokens::accent);
        g.fillRect (cell.withTop (cell.getBottom() - 2.0f));
    }
    else if (nameHover)
    {
        g.setColour (juce::Colour (0x0affffff));
        g.fillRoundedRectangle (cell, 7.0f);
    }

    const juce::Rectangle<float> dot (x + 10.0f, cy - 3.5f, 7.0f, 7.0f);
    if (on)
    {
        g.setColour (tokens::accent.withAlpha ((juce::uint8) 26));
        // Three translucent discs overlap, so the halo is strongest next to the dot and fades
        // outwards.
        for (int k = 1; k <= 3; ++k)
            g.fillEllipse (dot.expanded ((float) k));
        g.setColour (dotHover ? tokens::accentLight : tokens::accent);
        g.fillEllipse (dot);
    }
    else
    {
        g.setColour (dotHover ? tokens::textBright : tokens::textMuted);
        // Half of the 1 pixel stroke falls outside this 6 pixel circle, so the ring measures 7
        // like the filled dot and the size holds when toggled.
        g.drawEllipse ({ x + 10.5f, cy - 3.0f, 6.0f, 6.0f }, 1.0f);
    }

    const auto lit = selected || nameHover;
    const auto nameColour = lit ? tokens::textBright : tokens::text;
    const auto detailColour = lit ? tokens::text : tokens::textMuted;
    const float textX = x + 24.0f;
    const float areaWidth = cell.getWidth() - 24.0f;
    const auto nf = nameFont();

    if (mode == 2)
    {
        // The two lines take 15 + 13 = 28 pixels, which leaves 3 above and below in the 34 pixel
        // cell of this mode.
        const float top = cell.getY() + (cell.getHeight() - 28.0f) / 2.0f;
        g.setFont (nf);
        g.setColour (nameColour);
        g.drawText (names[i], juce::Rectangle<float> (textX, top, areaWidth, 15.0f), juce::Justification::bottomLeft, false);
        g.setFont (hintFont (10.0f));
        g.setColour (detailColour);
        g.drawText (stageDetail (i), juce::Rectangle<float> (textX, top + 15.0f, areaWidth, 13.0f), juce::Justification::topLeft, false);
        return;
    }

    g.setFont (nf);
    g.setColour (nameColour);
    g.drawText (names[i], juce::Rectangle<float> (textX, cell.getY(), areaWidth, cell.getHeight()), juce::Justification::centredLeft, false);

    if (mode == 1)
    {
        // The same 6 pixel gap that layoutFor allowed for; the limit keeps the remaining width
        // from going negative.
        const float detailX = textX + std::min (areaWidth, widthOf (nf, names[i]) + 6.0f);
        g.setFont (hintFont());
        g.setColour (detailColour);
        g.drawText (stageDetail (i), juce::Rectangle<float> (detailX, cell.getY(), textX + areaWidth - detailX, cell.getHeight()),
                    juce::Justification::centredLeft, false);
    }
}
} // namespace trovan
