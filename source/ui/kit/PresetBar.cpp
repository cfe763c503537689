/*
 * Lays out, hit-tests and paints a one-row strip of preset controls. resized() rebuilds the
 * segments list, and painting and mouse handling both read it, so what is drawn and what reacts
 * share one geometry. Mouse movement only records the hovered segment type and asks for a repaint,
 * while a completed click is turned into one of the callbacks. The name, tag, modified mark and
 * undo/redo flags are only read here, so whoever writes them has to trigger the repaint.
 */
#include "ui/kit/PresetBar.h"

#include "ui/kit/Paint.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"

namespace trovan
{
namespace
{
    juce::Rectangle<float> boundsOf (const PresetBar::Segment& s)
    {
        return juce::Rectangle<int> (s.x, s.y, s.width, s.height).toFloat();
    }

    juce::PathStrokeType lineStroke()
    {
        return juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    }
} // namespace

void PresetBar::resized()
{
    const int w = getWidth();
    const int y = (getHeight() - 28) / 2;
    // 211 is the sum of the fixed widths and gaps in the table below, so the name box takes what
    // is left: a 500 px bar gives it 289. It stays at 160 below 371 px and at 300 above 511 px,
    // where the spare room stays empty on the right. Changing a width or gap below means changing
    // 211 too.
    const int nameWidth = juce::jlimit (160, 300, w - 211);

    struct Cut
    {
        int type, width, gap;
    };
    const Cut cuts[] = { { previous, 28, 4 }, { nameBox, nameWidth, 4 }, { next, 28, 4 }, { save, 50, 16 },
                         { separator, 1, 16 }, { undo, 28, 4 }, { redo, 28, 0 } };

    segments.clear();
    int x = 0;
    for (const auto& cut : cuts)
    {
        // Width and gap are both clipped to the room left, so x does not run past the bar. At 300
        // px, save ends at 278, the separator sits at 294, its gap shrinks to 5, and undo and redo
        // get zero width, which no point can hit.
        const int width = std::min (cut.width, std::max (0, w - x));
        segments.push_back ({ cut.type, x, y, width, 28 });
        x += width;
        x += std::min (cut.gap, std::max (0, w - x));
    }
}

int PresetBar::segmentAt (juce::Point<int> point) const
{
    for (const auto& s : segments)
        if (s.type != separator && juce::Rectangle<int> (s.x, s.y, s.width, s.height).contains (point))
            return s.type;
    return none;
}

juce::String PresetBar::getTooltip()
{
    // Looks up the current mouse position instead of relying on hovered. Over a gap or the
    // separator the text is empty, which shows no tooltip.
    switch (segmentAt (getMouseXYRelative()))
    {
        case previous: return "Previous preset";
        case nameBox: return "Browse presets";
        case next: return "Next preset";
        case save: return "Save a preset, or make this sound the default for new instances";
        case undo: return "Undo";
        case redo: return "Redo";
        default: return {};
    }
}

void PresetBar::mouseMove (const juce::MouseEvent& e)
{
    const int t = segmentAt (e.getPosition());
    if (t != hovered)
    {
        hovered = t;
        repaint();
    }
}

void PresetBar::mouseExit (const juce::MouseEvent&)
{
    if (hovered != 0)
    {
        hovered = 0;
        repaint();
    }
}

void PresetBar::mouseUp (const juce::MouseEvent& e)
{
    const int t = segmentAt (e.getPosition());
    // Press and release must land on the same segment, so dragging off cancels the click. The test
    // for none is needed as well, because two points in gaps would compare equal.
    if (t == none || t != segmentAt (e.getMouseDownPosition()))
        return;

    const auto call = [] (const std::function<void()>& f)
    {
        // Calling an empty std::function throws, so callbacks that were left unset are skipped.
        if (f)
            f();
    };

    switch (t)
    {
        case previous: call (onPrevious); break;
        case nameBox: call (onBrowse); break;
        case next: call (onNext); break;
        case save: call (onSave); break;
        // Availability is tested here and not in segmentAt(), so an unavailable undo or redo still
        // shows its tooltip.
        case undo: if (canUndo) call (onUndo); break;
        case redo: if (canRedo) call (onRedo); break;
        default: break;
    }
}

void PresetBar::paint (juce::Graphics& g)
{
    for (const auto& s : segments)
    {
        const bool hover = s.type == hovered;
        const auto area = boundsOf (s);

        switch (s.type)
        {
            case previous:
            case next:
                paintArrow (g, s, hover);
                break;
            case nameBox:
                paintNameBox (g, s, hover);
                break;
            case save:
                paint::field (g, area, hover, false, 7.0f);
                g.setFont (tokens::fontFor (tokens::type::body, 12.0f));
                g.setColour (hover ? tokens::textBright : tokens::text);
                g.drawText ("Save", area, juce::Justification::centred, false);
                break;
            case separator:
                g.setColour (juce::Colour (0x12ffffff));
                g.fillRect (juce::Rectangle<float> (1.0f, 22.0f).withCentre (area.getCentre()));
                break;
            case undo:
                paintUndoRedo (g, s, hover, canUndo);
                break;
            case redo:
                paintUndoRedo (g, s, hover, canRedo);
                break;
            default:
                break;
        }
    }
}

void PresetBar::paintArrow (juce::Graphics& g, const Segment& s, bool hover) const
{
    const auto area = boundsOf (s);
    paint::field (g, area, hover, false, 7.0f);

    const auto c = area.getCentre();
    // The sign of d mirrors the chevron: with 2 the tip lies left of the centre, with -2 right of
    // it.
    const float d = s.type == previous ? 2.0f : -2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (c.x + d, c.y - 4.0f);
    chevron.lineTo (c.x - d, c.y);
    chevron.lineTo (c.x + d, c.y + 4.0f);
    g.setColour (hover ? tokens::textBright : tokens::text);
    g.strokePath (chevron, lineStroke());
}

void PresetBar::paintNameBox (juce::Graphics& g, const Segment& s, bool hover) const
{
    const auto area = boundsOf (s);
    paint::field (g, area, hover, false, 7.0f);

    const float x0 = area.getX() + 12.0f;
    // 12 px are kept free on the left and 10 on the right; a is the width still to be shared out
    // between tag, name and star.
    float a = std::max (0.0f, area.getWidth() - 22.0f);

    const auto tagText = (tag.isEmpty() ? juce::String ("Factory") : tag).toUpperCase();
    const auto tagFont = tokens::fontFor (tokens::type::eyebrow);
    // The tag is placed first, at the right end, and may take at most 45% of the space, so a long
    // tag cannot push out the name. In a 289 px box a is 267 and the cap is about 120.
    const float m = std::min ({ tagFont.getStringWidthFloat (tagText) + 2.0f, 0.45f * a, a });
    g.setFont (tagFont);
    g.setColour (tokens::textMuted);
    g.drawFittedText (tagText, juce::Rectangle<float> (x0 + a - m, area.getY(), m, area.getHeight()).toNearestInt(),
                      juce::Justification::centredRight, 1, 0.95f);
    a -= m;
    a -= std::min (a, 10.0f);

    const auto titleFont = tokens::fontFor (tokens::type::title);
    const float star = modified ? titleFont.getStringWidthFloat (" *") + 2.0f : 0.0f;
    // The star's width is set aside before the name is fitted, so a long name is squeezed or
    // shortened while the star stays visible right behind it.
    const float n = std::max (0.0f, std::min (titleFont.getStringWidthFloat (presetName) + 1.0f, a - star));
    g.setFont (titleFont);
    g.setColour (tokens::textBright);
    g.drawFittedText (presetName, juce::Rectangle<float> (x0, area.getY(), n, area.getHeight()).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.9f);

    if (modified)
    {
        g.setColour (tokens::textMuted);
        g.drawText (" *", juce::Rectangle<float> (x0 + n, area.getY(), std::max (0.0f, star), area.getHeight()),
                    juce::Justification::centredLeft, false);
    }
}

void PresetBar::paintUndoRedo (juce::Graphics& g, const Segment& s, bool hover, bool available) const
{
    const auto area = boundsOf (s);
    paint::field (g, area, hover && available, false, 7.0f);

    const auto c = area.getCentre();
    // Undo is drawn with its arrowhead to the left; a negative d mirrors each x offset around the
    // centre to give redo.
    const float d = s.type == undo ? 1.0f : -1.0f;

    juce::Path path;
    path.startNewSubPath (c.x - 1.5f * d, c.y - 5.0f);
    path.lineTo (c.x - 5.0f * d, c.y - 1.5f);
    path.lineTo (c.x - 1.5f * d, c.y + 2.0f);
    path.startNewSubPath (c.x - 4.5f * d, c.y - 1.5f);
    path.lineTo (c.x + 1.5f * d, c.y - 1.5f);
    path.quadraticTo (c.x + 5.0f * d, c.y - 1.5f, c.x + 5.0f * d, c.y + 2.0f);
    path.quadraticTo (c.x + 5.0f * d, c.y + 5.5f, c.x + 1.5f * d, c.y + 5.5f);

    g.setColour (! available ? tokens::textFaint : hover ? tokens::textBright : tokens::text);
    g.strokePath (path, lineStroke());
}
} // namespace trovan
