/*
 * Paints the written parts of the lane view: the value axis, the header with its tabs, the pill
 * that follows a drag, and the ruler. The drawing methods read layout rectangles, timing and drag
 * state held by the view, so those must be up to date before painting. Small helpers turn a
 * position or value into text parts, and the same parts feed measuring, the dirty area and
 * painting of the pill. The view's state is left as it was, apart from a cached shadow image that
 * is built on first use.
 */
#include "ui/lanes/PassView.h"

#include "model/Curves.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"
#include "ui/kit/ValueText.h"
#include "ui/lanes/LaneHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hoven
{
namespace tk = trovan::tokens;
namespace pelor = trovan::pelor;

namespace
{
    // Room at the right end of the header text for the RENDERING note. headerTextRight() takes it
    // off whether or not the note shows, so the detail text keeps its place when rendering starts
    // or ends.
    constexpr float statusWidth = 104.0f;
    const juce::String separatorText = juce::String::fromUTF8 (" \xc2\xb7 ");

    juce::String fromUtf8 (const std::string& s) { return juce::String::fromUTF8 (s.c_str(), (int) s.size()); }

    // Shrinks the distance of each channel from 255 by a factor of 1.06 and keeps alpha. A channel
    // of 100 becomes 255 - 155 / 1.06, about 109, while 255 stays 255, so the result can't
    // overflow.
    juce::Colour hoverLifted (juce::Colour c)
    {
        auto lift = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) v) / 1.06f); };
        return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
    }

    // The separator goes in just when there is text before it, so a line whose first piece is
    // missing doesn't begin with a dot.
    void append (juce::String& text, const juce::String& piece)
    {
        if (text.isNotEmpty())
            text << separatorText;
        text << piece;
    }

    // With %g trailing zeros go and six significant digits stay: 12.0 gives "12" and 12.5 gives
    // "12.5". Such output fits the 32 byte buffer for any double.
    juce::String shortestNumber (double x)
    {
        char buffer[32];
        std::snprintf (buffer, sizeof (buffer), "%g", x);
        return buffer;
    }

    // Layout gives a rectangle without size to a tab that isn't shown; the header and drawTab()
    // both rely on this test to skip it.
    bool hasSize (juce::Rectangle<float> r) { return r.getWidth() > 0.0f && r.getHeight() > 0.0f; }
} // namespace

//==============================================================================
void PassView::drawValueAxis (juce::Graphics& g) const
{
    const auto* lane = selectedLane();
    if (lane == nullptr)
        return;

    g.setFont (tk::fontFor (tk::type::monoSmall));
    const auto allRows = curveArea.getHeight() >= 110.0f;
    auto* parameter = selectedParameter();

    // Rows run from the top down at 100, 75, 50, 25 and 0 percent of the range. Below 110 px of
    // curve height the odd rows drop out, which leaves 100, 50 and 0.
    for (int i = 0; i <= 4; ++i)
    {
        if (! allRows && (i % 2) != 0)
            continue;

        const auto v = 1.0f - 0.25f * (float) i;
        // The value 1 lies at the top edge of the curve area and 0 at its bottom, so Y falls as v
        // rises.
        const auto Y = curveArea.getBottom() - v * curveArea.getHeight();

        // The text box is 14 px high, so starting 7 px above the line centres it there. It moves
        // down if it would start more than 6 px above the plot.
        float T = Y - 7.0f;
        if (plotArea.getY() - 6.0f > Y - 7.0f)
            T = plotArea.getY() - 6.0f;
        else if (curveArea.getBottom() - 4.0f < Y - 7.0f)
            T = curveArea.getBottom() - 4.0f;

        juce::String text;
        if (parameter != nullptr)
        {
            const auto& range = parameter->getNormalisableRange();

            // A parameter with a unit label is converted to its real range and snapped, so the
            // axis names values the parameter can take. The last argument is true just for ranges
            // that run through zero, such as -24 to 24. Without a label the parameter writes its
            // own text, from the 0 to 1 value and with 12 characters at the longest.
            if (parameter->getLabel().isNotEmpty())
                text = pelor::formatWithUnit (range.snapToLegalValue (range.convertFrom0to1 (v)), parameter->getLabel(),
                                              range.start < 0.0f && range.end > 0.0f);
            else
                text = parameter->getText (v, 12);
        }
        else
        {
            text = juce::String (juce::roundToInt (v * 100.0f)) + " %";
        }

        const auto box = juce::Rectangle<float> (labelArea.getX() + 4.0f, T, labelArea.getWidth() - 18.0f, 14.0f).toNearestInt();

        // A narrow label column can leave no width for text after the 18 px of margins; the
        // coloured tick below is still drawn then.
        if (box.getWidth() > 0)
        {
            g.setColour (tk::textMuted);
            g.drawFittedText (text, box, juce::Justification::centredRight, 1, 0.85f);
        }

        g.setColour (lane->colour.withAlpha ((juce::uint8) 0x80));
        // Dropping the fraction of Y puts the 1 px mark on one pixel row instead of smearing it
        // over two.
        g.fillRect (juce::Rectangle<float> (labelArea.getRight() - 6.0f, std::trunc (Y), 5.0f, 1.0f));
    }

    // Same condition as the selected state of the motion tab in drawTabs(), so the strip names
    // appear together with the lit tab.
    if (panelMode == 1 && lane->hasMotion)
    {
        g.setFont (tk::fontFor (tk::type::eyebrow));
        g.setColour (tk::text);
        const auto w = juce::jmax (labelArea.getWidth() - 10.0f, 0.0f);
        g.drawText ("RATE", juce::Rectangle<float> (labelArea.getX(), rateArea.getY(), w, rateArea.getHeight()), juce::Justification::centredRight,
                    false);
        g.drawText ("DEPTH", juce::Rectangle<float> (labelArea.getX(), depthArea.getY(), w, depthArea.getHeight()),
                    juce::Justification::centredRight, false);
    }
}

//==============================================================================
float PassView::headerTextRight() const
{
    // Starts at the tail and moves left to the nearest visible tab. With the tail at 600 and tabs
    // at 500 and 420 the result is 420 - 8 - 104 = 308. A tab without size must be left out,
    // because the x of an empty rectangle, 0 by default, would pull the edge to the far left.
    auto right = tailStartX;

    if (hasSize (motionTab))
        right = juce::jmin (right, motionTab.getX());

    if (hasSize (routesTab))
        right = juce::jmin (right, routesTab.getX());

    return right - 8.0f - statusWidth;
}

// Tries the sources in order: the display name for a build lane, the knob catalogue, then the live
// parameter cut to 24 characters. The raw id is the last resort, so a lane whose knob can't be
// found still has a name. The lookup function may be unset and may return null.
juce::String PassView::laneNameText (const LaneView& lane) const
{
    if (lane.isBuild)
        return laneDisplayName (lane.paramId).toUpperCase();

    if (const auto* info = findKnobInfo (knobCatalogue, lane.paramId))
        return info->label.toUpperCase();

    if (parameterLookup)
        if (auto* parameter = parameterLookup (lane.paramId))
            return parameter->getName (24).toUpperCase();

    return lane.paramId.toUpperCase();
}

// Pieces are joined in a fixed order: what the lane is, whether it is off, whether it runs
// backwards. A build lane with one route that is off reads "ONE CURVE · 1 KNOB · OFF". Catalogue
// text may be empty, which append() copes with.
juce::String PassView::headerDetailText (const LaneView& lane) const
{
    juce::String text;

    if (lane.isBuild)
        text << "ONE CURVE" << separatorText << lane.routeCount << (lane.routeCount == 1 ? " KNOB" : " KNOBS");
    else if (const auto* info = findKnobInfo (knobCatalogue, lane.paramId))
        text = info->extra.toUpperCase();

    if (! lane.on)
        append (text, lane.isBuild ? "OFF" : "OFF, THE KNOB HAS IT");

    if (viewTiming.lanesReversed)
        append (text, "REVERSED (RIGHT TO LEFT)");

    return text;
}

void PassView::drawHeader (juce::Graphics& g) const
{
    // The same edge that headerTextRight() starts from, before the 8 px gap and the status width
    // come off. The two must agree, since the status note below is laid out between them.
    auto R = tailStartX;
    if (hasSize (motionTab))
        R = juce::jmin (R, motionTab.getX());
    if (hasSize (routesTab))
        R = juce::jmin (R, routesTab.getX());

    const auto x0 = labelArea.getX() + 14.0f;
    // Width from x0 to 8 px short of R: x0 already lies 14 px into the label area, and 14 + 8
    // makes the 22.
    const auto A = R - labelArea.getX() - 22.0f;
    const auto* lane = selectedLane();

    if (lane == nullptr)
    {
        g.setFont (tk::fontFor (tk::type::hint));
        g.setColour (tk::textMuted);
        g.drawText (laneViews.empty() ? "+ Automate a knob, then draw its move here" : "Pick a lane to draw",
                    juce::Rectangle<float> (x0, 10.0f, juce::jmax (A, 0.0f), 22.0f), juce::Justification::centredLeft, false);
    }
    else
    {
        // The dot gets a 10 px slot, or less if the header is narrower. F then centres the 10 px
        // dot on the slot that is left.
        const auto D0 = juce::jmin (A, 10.0f);
        const auto F = x0 + (D0 - 10.0f) / 2.0f;

        if (lane->on)
        {
            g.setColour (lane->colour.withAlpha ((juce::uint8) 0x4c));
            g.fillEllipse (F - 3.0f, 13.0f, 16.0f, 16.0f);
            // A lane in the accent colour starts its gradient from the lighter accent. Other
            // colours have both ends equal, which paints a flat dot.
            const auto c = lane->colour == tk::accent ? tk::accentLight : lane->colour;
            g.setGradientFill (juce::ColourGradient (c, F + 3.0f, 16.0f, lane->colour, F + 5.0f, 26.0f, false));
            g.fillEllipse (F, 16.0f, 10.0f, 10.0f);
        }
        else
        {
            g.setColour (tk::textMuted);
            // An inset of 0.6 px, half the 1.2 px line, keeps the outer edge of the ring on the
            // same 10 px circle as the filled dot.
            g.drawEllipse (F + 0.6f, 16.6f, 8.8f, 8.8f, 1.2f);
        }

        // The gap and the name share what the dot leaves over. Both shrink with the header, and
        // the name box is held at zero width or more when drawn.
        const auto gap = juce::jmin (A - D0, 8.0f);
        const auto D = x0 + D0 + gap;
        const auto E = A - D0 - gap;
        const auto font = tk::fontFor (tk::type::eyebrow);
        const auto name = laneNameText (*lane);

        g.setFont (font);
        g.setColour (lane->on ? lane->colour : tk::textMuted);
        g.drawText (name, juce::Rectangle<float> (D, 10.0f, juce::jmax (E, 0.0f), 22.0f), juce::Justification::centredLeft, false);

        // The detail text starts 10 px after the measured name, or at the end of the name's room
        // if the name is longer than that. Where K passes P the box has no width, so the detail
        // gives way before the status note is touched.
        const auto K = D + juce::jmin (E, font.getStringWidthFloat (name) + 10.0f);
        const auto P = headerTextRight() - 8.0f;

        g.setColour (tk::textMuted);
        g.drawText (headerDetailText (*lane), juce::Rectangle<float> (juce::jmin (P, K), 10.0f, juce::jmax (P - K, 0.0f), 22.0f),
                    juce::Justification::centredLeft, true);

        drawTabs (g, *lane);
    }

    // The note stays up while the picture is out of date and also before there is a valid one.
    if (stale || ! picture.valid)
    {
        // Works out to the status width of 104. The dot's 6 px slot sits at the right end and the
        // text ends 6 px before it, so the text box is 92 px wide.
        const auto U = R - 8.0f - headerTextRight();
        const auto s = juce::jmin (U, 6.0f);
        g.setColour (tk::warning);
        g.fillEllipse (headerTextRight() + U - s + (s - 5.0f) / 2.0f, 18.5f, 5.0f, 5.0f);
        g.setFont (tk::fontFor (tk::type::eyebrow));
        g.setColour (tk::textMuted);
        g.drawText ("RENDERING", juce::Rectangle<float> (headerTextRight(), 10.0f, juce::jmax (U - s - 6.0f, 0.0f), 22.0f),
                    juce::Justification::centredRight, false);
    }
}

void PassView::drawTabs (juce::Graphics& g, const LaneView& lane) const
{
    // Selected and lit are separate: a lane whose motion is switched off can have its panel open,
    // and then the tab is selected but not lit. The panel mode alone doesn't select the tab on a
    // lane without motion.
    drawTab (g, 0, lane.hasMotion ? "~ MOTION" : "+ MOTION", panelMode == 1 && lane.hasMotion, lane.hasMotion && lane.motionOn, lane);

    if (lane.isBuild)
        drawTab (g, 1, "ROUTES " + juce::String (lane.routeCount), panelMode == 2, lane.routeCount > 0, lane);
}

void PassView::drawTab (juce::Graphics& g, int index, const juce::String& text, bool selected, bool lit, const LaneView& lane) const
{
    const auto r = index == 0 ? motionTab : routesTab;
    if (! hasSize (r))
        return;

    // The hover lift is applied to whichever base colour was chosen, so it works on selected and
    // unselected tabs alike.
    auto body = selected ? tk::controlTop : tk::cardTop;
    if (hoverTab == index)
        body = hoverLifted (body);

    g.setColour (body.withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (r, 6.0f);

    juce::Colour outline;
    // A selected tab has a strong outline in the lane colour, lit or not. An unselected one shows
    // a third of that colour if lit, or else a faint white line.
    if (lit)
        outline = lane.colour.withAlpha (selected ? 0.8f : 0.33f);
    else
        outline = selected ? lane.colour.withAlpha (0.8f) : juce::Colours::white.withAlpha ((juce::uint8) 0x14);

    g.setColour (outline);
    // Moving in by half a pixel and losing one pixel of size lets the 1 px stroke cover whole
    // pixels inside the tab; very small tabs are held at zero size.
    g.drawRoundedRectangle ({ r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f), juce::jmax (r.getHeight() - 1.0f, 0.0f) }, 6.0f,
                            1.0f);

    g.setFont (tk::fontFor (tk::type::eyebrow));
    g.setColour (selected ? tk::textBright : (lit ? lane.colour : tk::text));
    g.drawText (text, r, juce::Justification::centred, false);
}

//==============================================================================
juce::String PassView::bendAmountText (float curve)
{
    // Rounding comes before the sign is chosen, so a tiny bend such as -0.004 reads "0" without a
    // sign. A bend of 0.25 reads "+25".
    const auto b = juce::roundToInt (curve * 100.0f);

    if (b >= 1)
        return "+" + juce::String (b);

    if (b < 0)
        return juce::String::fromUTF8 (pelor::minusSign) + juce::String (-b);

    return "0";
}

// Kind 3 counts x as phase. The others turn q into seconds along the lane, counted back from the
// end when lanes are reversed: with length and lane both 4 s, q = 0.25 gives 3 s instead of 1 s.
std::vector<PassView::ReadoutPart> PassView::timeReadoutParts (int kind, float q) const
{
    if (kind == 3)
        return { { juce::String (juce::roundToInt (q * 100.0f)), false }, { "% phase", true } };

    const auto& t = viewTiming;
    const auto seconds = t.lanesReversed ? t.lengthSeconds - (double) q * t.laneSeconds : (double) q * t.laneSeconds;

    if (t.timeMode)
    {
        const auto parts = pelor::formatValue (seconds * 1000.0, pelor::UnitKind::milliseconds, {}, {});
        return { { fromUtf8 (parts.number), false }, { fromUtf8 (parts.unit), true } };
    }

    // Both floors keep the divisions away from zero for an empty pass. Bars count from 1: 4 s over
    // 2 bars makes 2 s a bar, so 1 s reads 1.5.
    const auto secondsPerBar = juce::jmax (t.lengthSeconds / juce::jmax ((double) t.lengthBars, 0.001), 1e-6);
    return { { juce::String (seconds / secondsPerBar + 1.0, 1), false }, { "bar", true } };
}

std::vector<PassView::ReadoutPart> PassView::valueReadoutParts (int kind, float v) const
{
    switch (kind)
    {
        case 1:
        {
            const auto* lane = selectedLane();
            // With no lane selected the rate is worded as if it were synced.
            return { { rateLabel (v, lane == nullptr || lane->sync), false } };
        }
        case 2: return { { juce::String (juce::roundToInt (v * 100.0f)), false }, { "% depth", true } };
        case 3: return { { juce::String (juce::roundToInt (v * 100.0f)), false }, { "%", true } };
        default: break;
    }

    if (auto* parameter = selectedParameter())
    {
        const auto& range = parameter->getNormalisableRange();
        // The range conversion works on 0 to 1, so v is limited first; snapping then shows the
        // value the parameter would settle on.
        const auto real = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v)));
        const auto parts = pelor::formatParameterValue (*parameter, real);

        std::vector<ReadoutPart> result { { parts.number, false } };
        // A missing unit must be left out and not added as an empty part, because empty text is
        // the mark for the dot separator.
        if (parts.unit.isNotEmpty())
            result.push_back ({ parts.unit, true });
        return result;
    }

    return { { juce::String (juce::roundToInt (v * 100.0f)), false }, { "%", true } };
}

// Mode 1 drags a point and shows time and value; mode 2 bends a segment and shows the bend and the
// value at its middle. An empty result means there is no readout, and anchor is then left
// untouched, so callers test the parts first.
std::vector<PassView::ReadoutPart> PassView::dragReadoutParts (juce::Point<float>& anchor) const
{
    const auto* lane = selectedLane();
    if (lane == nullptr || (dragMode != 1 && dragMode != 2))
        return {};

    const auto* points = curveOfLane (*lane, dragKind);
    if (points == nullptr)
        return {};

    const auto i = dragIndex;

    if (dragMode == 1)
    {
        // The index is checked against the curve as it is now, in case it no longer matches the
        // point count.
        if (i < 0 || i >= (int) points->size())
            return {};

        const auto& p = (*points)[(size_t) i];
        auto parts = timeReadoutParts (dragKind, p.x);
        // A default part has empty text, which the readout helpers draw as a dot between time and
        // value.
        parts.push_back ({});
        const auto value = valueReadoutParts (dragKind, p.y);
        parts.insert (parts.end(), value.begin(), value.end());
        anchor = pointToScreen (dragKind, p.x, p.y);
        return parts;
    }

    // Segment i runs from point i to i + 1, so the last point has no segment to bend.
    if (i < 0 || i + 1 >= (int) points->size())
        return {};

    // The middle is taken in x and the height comes from the curve itself. Points at 0.2 and 0.6
    // give 0.4, and the pill is anchored on the bent line there, not on the straight line between
    // the points.
    const auto m = ((*points)[(size_t) i].x + (*points)[(size_t) i + 1].x) / 2.0f;
    const auto value = evaluateCurve (*points, m);

    std::vector<ReadoutPart> parts { { bendAmountText ((*points)[(size_t) i].curve), false }, { "% bend", true }, {} };
    const auto valueParts = valueReadoutParts (dragKind, value);
    parts.insert (parts.end(), valueParts.begin(), valueParts.end());
    anchor = pointToScreen (dragKind, m, value);
    return parts;
}

namespace
{
    juce::Font readoutFontOf (const PassView::ReadoutPart& part)
    {
        if (part.text.isEmpty())
            return tk::fontFor (tk::type::hint);

        return tk::fontFor (part.isUnit ? tk::type::unit : tk::type::value);
    }

    juce::String readoutTextOf (const PassView::ReadoutPart& part)
    {
        return part.text.isEmpty() ? juce::String::fromUTF8 ("\xc2\xb7") : part.text;
    }

    float readoutGapAfter (const std::vector<PassView::ReadoutPart>& parts, size_t i)
    {
        // A unit sits 3 px behind its number, other neighbours 6 px apart. The last part also gets
        // 6 px, which the pill width counts on.
        return (i + 1 < parts.size() && parts[i + 1].isUnit && parts[i + 1].text.isNotEmpty()) ? 3.0f : 6.0f;
    }
} // namespace

juce::Rectangle<float> PassView::readoutPillBounds (const std::vector<ReadoutPart>& parts, juce::Point<float> anchor) const
{
    // The 12 px here and the 6 px gap after the last part make 18, or 9 px of padding on both
    // sides, as drawDragReadout() starts its text 9 px in. Change these numbers together.
    auto W = 12.0f;
    for (size_t i = 0; i < parts.size(); ++i)
        W += readoutFontOf (parts[i]).getStringWidthFloat (readoutTextOf (parts[i])) + readoutGapAfter (parts, i);

    // The pill sits 14 px right of the anchor and flips to the left if it would pass the margin.
    // With the plot ending at 500, a width of 80 and an anchor at 420, it would end at 514, past
    // 496, so it moves to 326.
    auto x = anchor.x + 14.0f;
    if (x + W > plotArea.getRight() - 4.0f)
        x = anchor.x - 14.0f - W;

    // The inner jmax matters when the pill is wider than the plot: the left margin wins and the
    // start of the text stays in view.
    x = x < plotArea.getX() + 4.0f ? plotArea.getX() + 4.0f : juce::jmin (x, juce::jmax (plotArea.getRight() - W - 4.0f, plotArea.getX() + 4.0f));

    auto y = anchor.y - 12.0f;
    // Minus 12 centres the 24 px pill on the anchor, and 26 is its height with a 2 px margin
    // below.
    y = y < plotArea.getY() + 2.0f ? plotArea.getY() + 2.0f : juce::jmin (y, juce::jmax (plotArea.getBottom() - 26.0f, plotArea.getY() + 2.0f));

    return { x, y, W, 24.0f };
}

// Uses the same parts and bounds as drawDragReadout(). A change to the layout of one must reach
// the other, or the area no longer matches what is painted.
juce::Rectangle<int> PassView::readoutDirtyArea() const
{
    juce::Point<float> anchor;
    const auto parts = dragReadoutParts (anchor);
    if (parts.empty())
        return {};

    // The pill's drop shadow spreads 18 px and sits 6 px low.
    auto area = readoutPillBounds (parts, anchor).getSmallestIntegerContainer().expanded (20);
    return area.withHeight (area.getHeight() + 6);
}

void PassView::drawReadoutShadow (juce::Graphics& g, const juce::Path& shape, juce::Rectangle<float> pill) const
{
    constexpr int radius = 18;
    constexpr int spread = radius + 1;
    constexpr int pillHeight = 24;
    constexpr int referenceWidth = 320;
    constexpr int minimumWidth = 60; // narrower pills have ends whose blurs meet
    constexpr int edge = spread + 7 + radius + 2; // past this the blur of the corners no longer reaches
    const juce::DropShadow shadow (juce::Colours::black.withAlpha ((juce::uint8) 0x80), radius, { 0, 6 });

    // Blurring costs more than the rest of the readout; away from its ends a pill's shadow is the same
    // in every column, so one blurred pill serves every width (placed to the whole pixel). Its middle is
    // copied one to one, in as many pieces as a wide pill needs: a stretched copy costs a resampling.
    const juce::Rectangle<int> r (juce::roundToInt (pill.getX()), juce::roundToInt (pill.getY()), juce::roundToInt (pill.getWidth()),
                                  juce::roundToInt (pill.getHeight()));

    // At 60 px the pill with its spread is 98 px wide, just enough for two ends of 46 px. Smaller
    // or differently sized pills get a real blur of their own shape.
    if (r.getWidth() < minimumWidth || r.getHeight() != pillHeight)
    {
        shadow.drawForPath (g, shape);
        return;
    }

    // Built once and kept in the view. The inner scope ends the drawing context before the image
    // is read. Only the alpha counts, as the copies below are tinted with the shadow colour, and
    // the offset is left out here because it is added when placing.
    if (! readoutShadow.isValid())
    {
        readoutShadow = juce::Image (juce::Image::ARGB, referenceWidth + 2 * spread, pillHeight + 2 * spread, true);
        juce::Graphics mask (readoutShadow);
        juce::Path reference;
        reference.addRoundedRectangle ((float) spread, (float) spread, (float) referenceWidth, (float) pillHeight, 7.0f);
        juce::DropShadow (juce::Colours::white, radius, {}).drawForPath (mask, reference);
    }

    const auto h = readoutShadow.getHeight();
    const auto w = readoutShadow.getWidth();
    const auto x = r.getX() - spread + shadow.offset.x;
    const auto y = r.getY() - spread + shadow.offset.y;
    const auto fullWidth = r.getWidth() + 2 * spread;

    juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setColour (shadow.colour);
    g.drawImage (readoutShadow, x, y, edge, h, 0, 0, edge, h, true);
    g.drawImage (readoutShadow, x + fullWidth - edge, y, edge, h, w - edge, 0, edge, h, true);
    // The image is 358 px wide, so 266 px of middle remain between the ends. A 400 px pill needs
    // 438 - 92 = 346 px, copied as pieces of 266 and 80.
    const auto middle = w - 2 * edge;
    for (auto done = 0; done < fullWidth - 2 * edge; done += middle)
    {
        const auto piece = juce::jmin (middle, fullWidth - 2 * edge - done);
        g.drawImage (readoutShadow, x + edge + done, y, piece, h, edge, 0, piece, h, true);
    }
}

void PassView::drawDragReadout (juce::Graphics& g) const
{
    juce::Point<float> anchor;
    const auto parts = dragReadoutParts (anchor);
    if (parts.empty())
        return;

    // Safe to use without a null check: parts are empty when no lane is selected, and that case
    // has returned.
    const auto* lane = selectedLane();
    const auto pill = readoutPillBounds (parts, anchor);

    juce::Path shape;
    shape.addRoundedRectangle (pill, 7.0f);
    drawReadoutShadow (g, shape, pill);
    g.setColour (tk::controlTop.withAlpha ((juce::uint8) 0xf2));
    g.fillPath (shape);
    g.setColour (lane->colour);
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    auto x = pill.getX() + 9.0f;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];
        const auto font = readoutFontOf (part);
        const auto text = readoutTextOf (part);
        const auto w = font.getStringWidthFloat (text);

        g.setFont (font);
        g.setColour ((part.text.isNotEmpty() && ! part.isUnit) ? tk::textBright : tk::textMuted);
        g.drawText (text, juce::Rectangle<float> (x, pill.getY(), w + 2.0f, 24.0f), juce::Justification::centredLeft, false);
        // Advances by the same measured width and gap that readoutPillBounds() added up; the 2 px
        // of slack in the text box are not counted.
        x += w + readoutGapAfter (parts, i);
    }
}

//==============================================================================
double PassView::niceTimeStepMs() const
{
    const auto W = juce::jmax ((double) (tailStartX - plotArea.getX()), 1.0);
    const auto L = juce::jmax (viewTiming.lengthSeconds * 1000.0, 1.0);
    const auto p = W / L;

    for (double k = 1.0; k <= 100000.0; k *= 10.0)
        for (const auto m : { 1.0, 2.0, 5.0 })
            if (k * m * p >= 56.0)
                return k * m;

    return L;
}

void PassView::addRulerLabel (std::vector<RulerLabel>& labels, const juce::Font& font, const juce::String& text, float x, juce::Colour colour,
                              int priority) const
{
    const auto w = font.getStringWidthFloat (text) + 4.0f;
    // Centres the label on x but holds it between the plot's left edge and the tail, with 2 px of
    // overhang. The inner jmax keeps the upper limit from dropping below the lower one when the
    // text is wider than the space.
    const auto x0 = juce::jlimit (plotArea.getX() - 2.0f, juce::jmax (tailStartX - w + 2.0f, plotArea.getX() - 2.0f), x - w / 2.0f);
    labels.push_back ({ text, { x0, rulerArea.getBottom() - 17.0f, w, 14.0f }, colour, priority });
}

juce::String PassView::barBeatLabel (float position, float step) const
{
    const auto J = (double) juce::jmax (viewTiming.beatsPerBar, 1);
    // The small addition stops a position that rounding left just under a beat from being floored
    // to the one before.
    const auto beats = (double) viewTiming.lengthBars * J * (double) position + 0.0001;
    const auto bar = std::floor (beats / J);
    const auto r = beats - J * bar;
    const auto beat = std::floor (r);
    const auto sixteenth = std::floor ((r - beat) * 4.0);

    const auto barText = juce::String ((juce::int64) bar + 1);

    // Bar, beat and sixteenth count from 1, and the step decides how many are written. In two bars
    // of four, position 0.65625 is beat 5.25, which reads "2.2.2" at a quarter beat step and "2.2"
    // at a one beat step.
    if ((double) step >= J || (beat == 0.0 && sixteenth == 0.0 && step >= 1.0f))
        return barText;

    if (step >= 1.0f)
        return barText + "." + juce::String ((juce::int64) beat + 1);

    return barText + "." + juce::String ((juce::int64) beat + 1) + "." + juce::String ((juce::int64) sixteenth + 1);
}

void PassView::drawRuler (juce::Graphics& g) const
{
    const auto font = tk::fontFor (tk::type::monoSmall);
    g.setFont (font);

    const auto W = juce::jmax (tailStartX - plotArea.getX(), 1.0f);
    const auto& t = viewTiming;
    std::vector<RulerLabel> labels;

    auto tick = [&] (float x, float length, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (std::trunc (x), rulerArea.getY(), 1.0f, length));
    };

    if (t.timeMode)
    {
        const auto s = niceTimeStepMs();
        const auto T = juce::jmax (t.lengthSeconds * 1000.0, 0.001);
        // The small tolerance keeps the last mark when the division lands just under a whole
        // number.
        const auto n = (int) std::floor (T / s + 1e-6);

        pelor::FormatOptions options;
        options.significant = true;

        for (int e = 0; e <= n; ++e)
        {
            const auto ms = e * s;
            const auto x = plotArea.getX() + W * (float) (ms / T);
            tick (x, 6.0f, tk::text);
            addRulerLabel (labels, font, fromUtf8 (pelor::formatValue (ms, pelor::UnitKind::milliseconds, options, {}).toString()), x,
                           e == 0 ? tk::text : tk::textMuted, e == 0 ? 2 : 0);
        }

        // A length of 2300 ms with a 500 ms step has marks up to 2000, so the end gets its own
        // tick and label. If the last mark is within half a millisecond of the end, that label is
        // promoted instead of doubled.
        if (std::abs (n * s - T) > 0.5)
        {
            tick (tailStartX, 6.0f, tk::text);
            addRulerLabel (labels, font, pelor::formatWithUnit (T, "ms", false), tailStartX, tk::text, 3);
        }
        else if (! labels.empty())
        {
            labels.back().colour = tk::text;
            labels.back().priority = n == 0 ? 2 : 3;
        }
    }
    else
    {
        const auto J = (double) juce::jmax (t.beatsPerBar, 1);
        // In beats, from a sixteenth up to 16 bars, in rising order, so the first candidate that
        // fits is the finest.
        const double candidates[] { 0.25, 0.5, 1.0, J, 2.0 * J, 4.0 * J, 8.0 * J, 16.0 * J };
        const auto Bt = juce::jmax (J * (double) t.lengthBars, 0.25);
        const auto p = (double) W / Bt;

        auto f = 16.0 * J;
        for (const auto c : candidates)
            if (c * p >= 16.0)
            {
                f = c;
                break;
            }

        auto step = 16.0 * J;
        // Labels need more room than ticks: 48 px below a bar, where the text is longer, and 34 px
        // from a bar up. Four bars of four over 640 px give 40 px a beat, so ticks fall on half
        // beats and labels on bars.
        for (const auto c : candidates)
            if (c * p >= (c >= J ? 34.0 : 48.0))
            {
                step = c;
                break;
            }

        const auto count = (int) std::floor (Bt / f + 0.001);

        for (int k = 0; k <= count; ++k)
        {
            const auto l = k * f;
            const auto onBar = std::abs (std::fmod (l, J)) < 0.001;
            const auto x = plotArea.getX() + W * (float) (l / Bt);

            if (onBar)
                tick (x, 6.0f, tk::text);
            else
                tick (x, std::abs (l - std::round (l)) < 0.001 ? 4.0f : 2.5f, tk::disabled);

            const auto last = std::abs (l - Bt) < 0.001;
            const auto rem = std::fmod (l, step);

            // The remainder is checked near zero and near a full step, since rounding can leave a
            // multiple on either side.
            if (rem <= 0.001 || step - rem <= 0.001 || last)
            {
                const auto priority = last ? 3 : (k == 0 ? 2 : (onBar ? 1 : 0));
                // On a bar line the bar length is passed as the step, so the label shows the bar
                // number alone.
                addRulerLabel (labels, font, barBeatLabel ((float) (l / Bt), (float) (onBar ? J : step)), x, onBar ? tk::text : tk::textMuted,
                               priority);
            }
        }

        // A length that isn't a whole number of ticks still gets a mark at its end.
        if (std::abs (count * f - Bt) > 0.001)
        {
            tick (tailStartX, 6.0f, tk::text);
            addRulerLabel (labels, font, barBeatLabel (1.0f, (float) step), tailStartX, tk::text, 3);
        }
    }

    // Higher priority claims its space first: the end, then the start, then bar lines. The sort is
    // stable, so equal labels keep their left to right order and the leftmost wins a clash.
    std::stable_sort (labels.begin(), labels.end(), [] (const RulerLabel& a, const RulerLabel& b) { return a.priority > b.priority; });

    std::vector<juce::Rectangle<float>> claims;
    for (const auto& label : labels)
    {
        // Widening by 4 px on both sides leaves at least 8 px between labels that are kept. A
        // dropped label loses just its text; its tick has been drawn already.
        const auto claim = label.bounds.withX (label.bounds.getX() - 4.0f).withWidth (label.bounds.getWidth() + 8.0f);

        if (std::any_of (claims.begin(), claims.end(), [&] (const auto& other) { return other.intersects (claim); }))
            continue;

        claims.push_back (claim);
        g.setColour (label.colour);
        g.drawText (label.text, label.bounds, juce::Justification::centred, false);
    }

    if (t.tailSeconds > 0.0)
    {
        const auto r = t.releaseSeconds;
        const auto text = "+" + (r < 10.0 ? juce::String (r, 1) : shortestNumber (r)) + " s";
        const juce::Rectangle<float> box (tailStartX + 10.0f, rulerArea.getBottom() - 17.0f, plotArea.getRight() - tailStartX - 12.0f, 14.0f);

        // The tail text is left out when it doesn't fit, so it isn't cut off.
        if (box.getWidth() >= font.getStringWidthFloat (text) + 2.0f)
        {
            g.setColour (tk::text);
            g.drawText (text, box, juce::Justification::centredLeft, false);
        }
    }
}
} // namespace hoven
