/*
 * Computes where everything in the editor goes and paints the frames of the cards. resized() cuts
 * the window into bands and gives the same card area to the sound sections and to the effects
 * page. Sound cards shrink step by step until their rows fit, while effects cards keep their
 * widths and are packed into rows, with a range of stages shown when not all fit. Widths are
 * measured by the same helpers that placement uses, so the numbers in the measuring, placing and
 * painting code must change together. Visibility follows from placement: an effects card without
 * bounds is hidden.
 */
#include "ui/editor/HovenAudioProcessorEditor.h"

#include "ui/kit/FxCells.h"
#include "ui/kit/Knob.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"

#include <cmath>

namespace
{
constexpr int meterWidth = 44;
constexpr int headerTop = 10;
constexpr int headerHeight = 44;
constexpr int contentTop = 64;
constexpr int fxBarHeight = 40;
constexpr int sectionAreaHeight = 260;
constexpr int timelineHeight = 90;
constexpr int laneBarHeight = 30;
constexpr int cardHeight = 114;
// A card of 114 plus the gap of 8. Since the last row needs no gap below it, the row arithmetic
// adds 8 to a height before dividing by this pitch.
constexpr int rowPitch = 122;
constexpr int cardGap = 8;
constexpr int controlTop = 28;
constexpr int controlHeight = 78;
constexpr int fxCellWidthForOthers = 56;
constexpr int presetBarMaxWidth = 511;

// Clamps the stored page, so a control is never lost or indexed out of range: with two pages a
// value of 3 lands on page 1, and a section without page names counts as one page.
int pageOf (const hoven::KnobInfo& entry, int pageCount)
{
    return juce::jlimit (0, juce::jmax (1, pageCount) - 1, entry.value);
}

// The 7 is the gap between title and detail that paintCard leaves; without a detail there is no
// gap either.
int detailWidth (const juce::String& detail)
{
    if (detail.isEmpty())
        return 0;
    return (int) std::ceil (trovan::tokens::fontFor (trovan::tokens::type::hint).getStringWidthFloat (detail) + 7.0f);
}

int fxCellWidth (juce::Component* control)
{
    if (auto* cell = dynamic_cast<trovan::FxCell*> (control))
        return cell->getPreferredWidth();
    return fxCellWidthForOthers;
}

/** The parts of a card both kinds share: surface, outline, highlight, title and the rule after it. */
void paintCardFrame (juce::Graphics& g, juce::Rectangle<int> card, juce::Colour outline)
{
    const auto r = card.toFloat();
    g.setGradientFill (juce::ColourGradient (trovan::tokens::cardTop, r.getX(), r.getY(), trovan::tokens::cardBottom,
                                             r.getX(), r.getBottom(), false));
    g.fillRoundedRectangle (r, 10.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (r.reduced (0.5f), 10.0f, 1.0f);

    if (r.getWidth() > 20.0f)
    {
        // The cast picks the 0 to 255 overload of withAlpha, so 20 is about 8 percent. The line is
        // inset by the corner radius of 10 at both ends, which is why cards of 20 pixels or less
        // go without it.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 20));
        g.fillRect (juce::Rectangle<float> (r.getX() + 10.0f, r.getY() + 1.0f, r.getWidth() - 20.0f, 1.0f));
    }
}

// Draws a one-pixel line that fades out to the right, and nothing when 8 pixels or less remain, as
// beside a long title.
void paintRule (juce::Graphics& g, float fromX, float toX, float y, juce::Colour colour)
{
    if (toX - fromX <= 8.0f)
        return;
    g.setGradientFill (juce::ColourGradient (colour, fromX, y, colour.withAlpha (0.0f), toX, y, false));
    g.fillRect (juce::Rectangle<float> (fromX, y, toX - fromX, 1.0f));
}
} // namespace

// Measured in upper case because the cards paint their titles that way; the stored spelling would
// come out too narrow.
int HovenAudioProcessorEditor::titleWidth (const juce::String& text)
{
    return (int) std::ceil (trovan::tokens::fontFor (trovan::tokens::type::eyebrow).getStringWidthFloat (text.toUpperCase()));
}

void HovenAudioProcessorEditor::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();

    // 82 is the content top of 64 plus 18 pixels left free below the meter.
    voiceMeter.setBounds (0, contentTop, meterWidth, H - 82);
    outMeter.setBounds (W - meterWidth, contentTop, meterWidth, H - 82);

    headerBounds = { 10, headerTop, W - 20, headerHeight };
    juce::Rectangle<int> inner (22, headerTop, juce::jmax (W - 44, 0), headerHeight);

    logoBounds = inner.removeFromLeft (160);

    const auto gearBand = inner.removeFromRight (28);
    gearButton.setBounds (juce::Rectangle<int> (28, 28).withCentre (gearBand.getCentre()));
    inner.removeFromRight (4);

    const auto dragBand = inner.removeFromRight (112);
    dragOut.setBounds (juce::Rectangle<int> (112, 28).withCentre (dragBand.getCentre()));

    {
        const auto space = inner.reduced (16, 0);
        const auto pw = juce::jmin (space.getWidth(), presetBarMaxWidth);
        const auto lo = space.getX() + pw / 2;
        const auto hi = space.getRight() - pw / 2;
        // Aims for the middle of the window, then clamps so the bar stays clear of the logo and
        // the drag box. At a width of 1280 the middle, 640, lies between the limits 453 and 843
        // and is kept; at 900 the limits are 453 and 463, so the centre moves from 450 to 453.
        auto centre = 10 + (W - 20) / 2;
        centre = juce::jmax (lo, juce::jmin (hi, centre));
        presetBar.setBounds (centre - pw / 2, headerTop, juce::jmax (pw, 0), headerHeight);
    }

    // 88 is the two meters of 44. The bands below are cut from the bottom and then from the top,
    // and the pass view gets what is left.
    juce::Rectangle<int> content (meterWidth, contentTop, W - 88, H - 74);

    fxBarBounds = content.removeFromBottom (fxBarHeight);
    if (fxBar != nullptr)
        fxBar->setBounds (fxBarBounds);
    content.removeFromBottom (8);
    sectionAreaBounds = content.removeFromBottom (sectionAreaHeight);
    content.removeFromBottom (8);

    const auto cardArea = juce::Rectangle<int> (sectionAreaBounds.getX() + 12, sectionAreaBounds.getY() + 12,
                                                juce::jmax (0, sectionAreaBounds.getWidth() - 24),
                                                juce::jmax (0, sectionAreaBounds.getHeight() - 24));
    layoutSectionArea (cardArea);
    updateSectionVisibility();

    fxLayout.bounds = cardArea;
    // Old bounds are wiped first, because only the cards that place() reaches get new ones, and
    // updateVisibility() hides the rest.
    for (auto& entry : fxLayout.entries)
        entry.bounds = {};

    if (fxLayout.visible && ! fxLayout.entries.empty())
    {
        // The area is normally 260 - 24 = 236 high, and (236 + 8) / 122 gives two rows.
        const auto rows = juce::jmax (1, (fxLayout.bounds.getHeight() + 8) / rowPitch);
        const auto [first, end] = fxLayout.visibleRange (rows);
        // Stored for the next layout, where visibleRange() tries to keep the same stages on
        // screen.
        fxLayout.firstStage = first;
        fxLayout.endStage = juce::jmax (first, end);
        fxLayout.place (fxLayout.packRows (first, end), rows);
    }

    // Has to follow place(), as it reads the new bounds.
    fxLayout.updateVisibility();
    fxLayout.updateDimmed (true);
    // The entries were built in the order of the effects sections, so the same index means the
    // same card; the double limit covers lists of different length.
    for (size_t i = 0; i < fxLayout.entries.size() && i < fxSections.cards.size(); ++i)
        fxSections.cards[i] = fxLayout.entries[i].bounds;
    updateSectionStates (true);

    const auto timelineBand = content.removeFromTop (timelineHeight);
    timelineBounds = { meterWidth, contentTop, W - 88, timelineBand.getHeight() };
    layoutTimelineStrip (timelineBounds);

    content.removeFromTop (8);
    if (laneBar != nullptr)
        laneBar->setBounds (content.removeFromTop (laneBarHeight));
    else
        content.removeFromTop (laneBarHeight);
    content.removeFromTop (6);
    passViewBounds = content;
    if (passView != nullptr)
        passView->setBounds (passViewBounds);

    // What was cached for the old bounds is dropped, so the background is made again for the new
    // ones.
    backgroundCache = {};
    repaint();
}

void HovenAudioProcessorEditor::layoutTimelineStrip (juce::Rectangle<int> strip)
{
    juce::Rectangle<int> row (strip.getX() + 18, strip.getY(), juce::jmax (strip.getWidth() - 36, 0),
                              juce::jmax (strip.getHeight(), 0));

    summaryBounds = row.removeFromRight (170);
    row.removeFromRight (22);
    lengthLabelBounds = row.removeFromLeft (62);
    row.removeFromLeft (22);

    // The controls are measured first, because the slider takes what they leave over.
    int total = 0;
    for (const auto& list : timelineSections.controls)
        for (auto* control : list)
            total += controlWidth (control, 58, noCap);

    // With 880 pixels in the row and 400 of controls, the slider gets 880 - 400 - 28 = 452. It
    // stays between 120 and 560 even when the row has less or more to give.
    const auto sw = juce::jlimit (120, 560, row.getWidth() - total - 28);
    const auto sliderBand = row.removeFromLeft (sw);
    lengthSlider.setBounds (juce::Rectangle<int> (sw, 42).withCentre (sliderBand.getCentre()));
    row.removeFromLeft (28);

    // 39 is half the control height of 78, which centres the controls in the strip.
    const auto y = strip.getY() + strip.getHeight() / 2 - 39;
    for (const auto& list : timelineSections.controls)
    {
        for (auto* control : list)
        {
            const auto width = controlWidth (control, 58, noCap);
            control->setBounds (row.getX(), y, width, controlHeight);
            row.removeFromLeft (width);
        }
    }
}

// The one measure of a control for the sound cards and the timeline. Measuring and placing must
// pass the same knob width and cap, or the controls no longer match their card.
int HovenAudioProcessorEditor::controlWidth (juce::Component* control, int knobWidth, int choiceCap) const
{
    if (auto* cell = dynamic_cast<trovan::FxCell*> (control))
    {
        const auto p = cell->getPreferredWidth();
        auto w = p;
        // Only choices obey the cap, and it never pushes them below the knob width; other cells
        // keep their preferred width.
        if (dynamic_cast<trovan::FxChoice*> (cell) != nullptr && juce::jmax (choiceCap, knobWidth) < p)
            w = juce::jmax (choiceCap, knobWidth);
        // Cells narrower than 57 take the common knob width and so shrink along with the knobs: at
        // a knob width of 54, a cell of 56 becomes 54 and one of 60 stays 60.
        return w < 57 ? knobWidth : w;
    }

    if (const auto found = minControlWidths.find (control); found != minControlWidths.end())
        return juce::jmax (knobWidth, found->second);
    return knobWidth;
}

// A card is as wide as its widest page or its title line, whichever is larger, plus the inset on
// both sides. All pages share the card, so switching pages does not change its width. Three knobs
// of 54 under a short title give 162 + 24 = 186 at an inset of 12.
int HovenAudioProcessorEditor::soundCardWidth (int section, int knobWidth, int inset, int choiceCap) const
{
    const auto& desc = soundSections.specs[(size_t) section];
    const auto pages = juce::jmax (1, desc.pageNames.size());
    std::vector<int> sums ((size_t) pages, 0);

    const auto& controls = soundSections.controls[(size_t) section];
    for (size_t c = 0; c < controls.size(); ++c)
        sums[(size_t) pageOf (desc.controls[c], pages)] += controlWidth (controls[c], knobWidth, choiceCap);

    const auto m = *std::max_element (sums.begin(), sums.end());
    auto* tabs = soundSections.tabs[(size_t) section];
    // 22 is the lamp. The 24 beside tabs is the 8 pixels between title box and tabs plus the same
    // 16 that a card without tabs keeps after its title.
    const auto head = (soundSections.lamps[(size_t) section] != nullptr ? 22 : 0)
                      + (tabs != nullptr ? tabs->getPreferredWidth() + 24 : 16) + titleWidth (desc.title);
    return juce::jmax (m, head) + 2 * inset;
}

// Places the sound cards in rows and narrows them until they fit: knobs first, then insets, then
// the choices of each row that is still too wide. If even that is not enough, the row stays wider
// than the area and runs over its right edge.
void HovenAudioProcessorEditor::layoutSectionArea (juce::Rectangle<int> area)
{
    const auto count = (int) soundSections.specs.size();
    soundSections.cards.assign ((size_t) count, {});
    if (count == 0)
        return;

    std::vector<std::vector<int>> rows (1);
    for (int i = 0; i < count; ++i)
    {
        rows.back().push_back (i);
        // The row breaks after the card titled "SUB", so renaming that section changes the layout.
        // No empty row is opened when it is the last card.
        if (soundSections.specs[(size_t) i].title == "SUB" && i + 1 < count)
            rows.emplace_back();
    }

    auto knobWidth = 54;
    auto inset = 12;
    std::vector<int> caps (rows.size(), noCap);

    const auto rowWidth = [&] (size_t r) {
        int width = 0;
        for (size_t k = 0; k < rows[r].size(); ++k)
            width += soundCardWidth (rows[r][k], knobWidth, inset, caps[r]) + (k > 0 ? cardGap : 0);
        return width;
    };
    const auto widestRow = [&] {
        int widest = 0;
        for (size_t r = 0; r < rows.size(); ++r)
            widest = juce::jmax (widest, rowWidth (r));
        return widest;
    };

    const auto w = area.getWidth();
    // The knob width and the inset are shared by all rows, so the widest row decides for everyone.
    // Every step measures again, because a narrower knob does not help a card whose title line
    // sets its width.
    while (knobWidth > 46 && widestRow() > w)
        --knobWidth;
    while (inset > 8 && widestRow() > w)
        --inset;

    for (size_t r = 0; r < rows.size(); ++r)
    {
        // The cap belongs to one row, so a crowded row does not squeeze the choices of another.
        // Each pass sets it one pixel below the widest choice, so that width falls every time and
        // the loop ends.
        while (rowWidth (r) > w)
        {
            int widestChoice = 0;
            for (auto section : rows[r])
                for (auto* control : soundSections.controls[(size_t) section])
                    if (dynamic_cast<trovan::FxChoice*> (control) != nullptr)
                        widestChoice = juce::jmax (widestChoice, controlWidth (control, knobWidth, caps[r]));

            // Choices stop at 64 pixels; this also ends the loop for a row without choices, where
            // the widest stays 0.
            if (widestChoice <= 64)
                break;
            caps[r] = widestChoice - 1;
        }
    }

    // Kept because the title has to be painted with the inset that the lamps and tabs were placed
    // with.
    cardInset = inset;

    const auto widest = widestRow();
    // The widest row is centred and the others start at the same left edge. When it is wider than
    // the area, the left edge of the area wins.
    const auto x0 = juce::jmax (area.getX(), area.getX() + w / 2 - widest / 2);
    const auto y0 = area.getY() + juce::jmax (0, (area.getHeight() - (int) rows.size() * rowPitch + 8) / 2);

    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto y = y0 + rowPitch * (int) r;
        auto cardX = x0;

        for (auto section : rows[r])
        {
            const auto s = (size_t) section;
            const auto& desc = soundSections.specs[s];
            const auto cw = soundCardWidth (section, knobWidth, inset, caps[r]);
            soundSections.cards[s] = { cardX, y, cw, cardHeight };

            if (auto* lamp = soundSections.lamps[s])
                lamp->setBounds (cardX + inset - 4, y + 1, 22, 24);
            if (auto* tabs = soundSections.tabs[s])
            {
                const auto tw = tabs->getPreferredWidth();
                tabs->setBounds (cardX + cw - tw - inset, y + 1, tw, 24);
            }

            const auto pages = juce::jmax (1, desc.pageNames.size());
            const auto& controls = soundSections.controls[s];
            for (int page = 0; page < pages; ++page)
            {
                // The card may be wider than this page needs, because another page or the title
                // set its width. A page that fits with its choices at full width is therefore left
                // uncapped; only one that would overflow uses the cap of the row.
                int uncapped = 0;
                for (size_t c = 0; c < controls.size(); ++c)
                    if (pageOf (desc.controls[c], pages) == page)
                        uncapped += controlWidth (controls[c], knobWidth, noCap);
                const auto cap = uncapped > cw - 2 * inset ? caps[r] : noCap;

                // Every page starts at the same left edge, so the pages lie on top of each other
                // and visibility decides which one is seen.
                auto pageCursor = cardX + inset;
                for (size_t c = 0; c < controls.size(); ++c)
                {
                    if (pageOf (desc.controls[c], pages) != page)
                        continue;
                    const auto width = controlWidth (controls[c], knobWidth, cap);
                    controls[c]->setBounds (pageCursor, y + controlTop, width, controlHeight);
                    pageCursor += width;
                }
            }

            cardX += cw + cardGap;
        }
    }
}

// Turns the effects sections into the entries that the page layout works on. It needs the lamps,
// tabs and controls to exist already, since the entries only point to them, and must run again
// when they are replaced.
void HovenAudioProcessorEditor::buildFxLayout()
{
    fxLayout.stageSwitches = fxStageSwitches;
    fxLayout.entries.clear();

    for (size_t i = 0; i < fxSections.specs.size(); ++i)
    {
        const auto& desc = fxSections.specs[i];
        SectionLayout entry;
        // indexOf gives -1 for an unknown stage name; such a section joins stage 0.
        entry.stage = juce::jmax (0, fxStageNames.indexOf (desc.stage));
        entry.title = desc.title;
        entry.detail = desc.title == desc.stage ? fxStageCategories[entry.stage] : juce::String();
        // A switch that is also the switch of the stage is left out, because isDimmed() tests the
        // stage on its own.
        entry.ownSwitch = desc.switchParamId == fxStageSwitches[entry.stage] ? juce::String() : desc.switchParamId;
        entry.lamp = fxSections.lamps[i];
        entry.tabs = fxSections.tabs[i];
        entry.tabsWidth = entry.tabs != nullptr ? entry.tabs->getPreferredWidth() : 0;

        const auto pages = juce::jmax (1, desc.pageNames.size());
        entry.pages.assign ((size_t) pages, {});
        for (size_t c = 0; c < desc.controls.size(); ++c)
            entry.pages[(size_t) pageOf (desc.controls[c], pages)].push_back (fxSections.controls[i][c]);

        fxLayout.entries.push_back (std::move (entry));
    }
}

// The counterpart of soundCardWidth with a fixed inset of 12, hence the 24, and no shrinking.
// place() and packRows() both use it, so a row that was counted as fitting also fits when placed.
int HovenAudioProcessorEditor::FxPageLayout::cardWidth (const SectionLayout& entry) const
{
    const auto head = (entry.lamp != nullptr ? 22 : 0) + (entry.tabs != nullptr ? entry.tabsWidth + 24 : 16)
                      + detailWidth (entry.detail) + titleWidth (entry.title);
    int widestPage = 0;
    for (const auto& page : entry.pages)
    {
        int sum = 0;
        for (auto* control : page)
            sum += fxCellWidth (control);
        widestPage = juce::jmax (widestPage, sum);
    }
    return juce::jmax (head, widestPage) + 24;
}

// The width of all cards of a stage side by side with their gaps; 0 means that the stage has no
// cards, which packRows() uses to skip it.
int HovenAudioProcessorEditor::FxPageLayout::stageWidth (int stageIndex) const
{
    int width = 0;
    bool any = false;
    for (const auto& entry : entries)
    {
        if (entry.stage != stageIndex)
            continue;
        width += cardWidth (entry) + (any ? cardGap : 0);
        any = true;
    }
    return width;
}

// Fills rows from left to right with the cards of stages first to end - 1 and returns entry
// indices. It begins with one empty row, so even an empty range counts as one row.
HovenAudioProcessorEditor::FxPageLayout::Rows HovenAudioProcessorEditor::FxPageLayout::packRows (int first, int end) const
{
    Rows rows (1);
    int content = 0;
    const auto areaWidth = bounds.getWidth();

    for (int s = first; s < end; ++s)
    {
        const auto sw = stageWidth (s);
        if (sw == 0)
            continue;

        // A stage that fits in a row of its own is moved down whole instead of being split. In an
        // area of 1168 with 700 used, a stage of 500 would need 700 + 8 + 500 = 1208, so it opens
        // a new row. A stage wider than the area is broken up card by card below.
        if (! rows.back().empty() && sw <= areaWidth && content + cardGap + sw > areaWidth)
        {
            rows.emplace_back();
            content = 0;
        }

        for (int i = 0; i < (int) entries.size(); ++i)
        {
            if (entries[(size_t) i].stage != s)
                continue;
            const auto cw = cardWidth (entries[(size_t) i]);
            // The first card of a row is accepted at any width, so a card wider than the area
            // cannot open empty rows without end.
            if (! rows.back().empty() && content + cardGap + cw > areaWidth)
            {
                rows.emplace_back();
                content = 0;
            }
            content += cw + (rows.back().empty() ? 0 : cardGap);
            rows.back().push_back (i);
        }
    }
    return rows;
}

bool HovenAudioProcessorEditor::FxPageLayout::fitsRows (int first, int end, int rows) const
{
    return (int) packRows (first, end).size() <= rows;
}

// Picks the stages to show as a half-open range: all of them if they fit, otherwise the range
// already on screen, otherwise a new one around the selected stage.
std::pair<int, int> HovenAudioProcessorEditor::FxPageLayout::visibleRange (int rows) const
{
    int n = 0;
    for (const auto& entry : entries)
        n = juce::jmax (n, entry.stage + 1);

    if (fitsRows (0, n, rows))
        return { 0, n };

    const auto s = juce::jlimit (0, juce::jmax (0, n - 1), stage);
    // Choosing a stage that is already visible leaves the cards where they are. The range is
    // tested again because the window or the stages may have changed since it was stored.
    if (s >= firstStage && s < endStage && endStage <= n && fitsRows (firstStage, endStage, rows))
        return { firstStage, endStage };

    // Grows outwards from the selected stage, one later and one earlier stage per pass, until
    // neither side fits. The selected stage is returned even if it needs too many rows by itself;
    // place() then leaves out the surplus.
    auto start = s;
    auto end = s + 1;
    for (;;)
    {
        bool grew = false;
        if (end < n && fitsRows (start, end + 1, rows))
        {
            ++end;
            grew = true;
        }
        if (start > 0 && fitsRows (start - 1, end, rows))
        {
            --start;
            grew = true;
        }
        if (! grew)
            break;
    }
    return { start, end };
}

// Gives bounds to at most limit rows. Cards in later rows keep the empty bounds set in resized()
// and end up hidden.
void HovenAudioProcessorEditor::FxPageLayout::place (const Rows& packed, int limit)
{
    const auto n = juce::jmin (limit, (int) packed.size());

    int widest = 0;
    for (int r = 0; r < n; ++r)
    {
        int width = 0;
        for (size_t k = 0; k < packed[(size_t) r].size(); ++k)
            width += cardWidth (entries[(size_t) packed[(size_t) r][k]]) + (k > 0 ? cardGap : 0);
        widest = juce::jmax (widest, width);
    }

    const auto x0 = juce::jmax (bounds.getX(), bounds.getX() + bounds.getWidth() / 2 - widest / 2);
    const auto y0 = bounds.getY() + juce::jmax (0, (bounds.getHeight() - n * rowPitch + 8) / 2);

    for (int r = 0; r < n; ++r)
    {
        const auto y = y0 + rowPitch * r;
        auto x = x0;
        for (auto index : packed[(size_t) r])
        {
            auto& entry = entries[(size_t) index];
            const auto cw = cardWidth (entry);
            entry.bounds = { x, y, cw, cardHeight };

            if (entry.lamp != nullptr)
                entry.lamp->setBounds (x + 8, y + 1, 22, 24);
            if (entry.tabs != nullptr)
                entry.tabs->setBounds (x + cw - entry.tabsWidth - 12, y + 2, entry.tabsWidth, 22);

            // Hidden pages are placed too, all from the same left edge, so turning a page needs
            // only a change of visibility.
            for (const auto& page : entry.pages)
            {
                auto cursor = x + 12;
                for (auto* control : page)
                {
                    const auto width = fxCellWidth (control);
                    control->setBounds (cursor, y + controlTop, width, controlHeight);
                    cursor += width;
                }
            }
            x += cw + cardGap;
        }
    }
}

// Shows the selected page of each placed card and hides everything else, including the lamps and
// tabs of cards that got no bounds. To be called after a layout or a change of page.
void HovenAudioProcessorEditor::FxPageLayout::updateVisibility()
{
    for (auto& entry : entries)
    {
        const auto placed = entry.bounds.getWidth() >= 1 && entry.bounds.getHeight() >= 1;
        for (size_t p = 0; p < entry.pages.size(); ++p)
            for (auto* control : entry.pages[p])
                control->setVisible (placed && (int) p == entry.selectedPage);

        if (entry.lamp != nullptr)
            entry.lamp->setVisible (placed);
        if (entry.tabs != nullptr)
            entry.tabs->setVisible (placed);
    }
}

// An empty or unknown id counts as on, so a card without a switch is not greyed out for lack of
// one.
bool HovenAudioProcessorEditor::FxPageLayout::isSwitchOn (const juce::String& paramId) const
{
    if (paramId.isEmpty())
        return true;
    if (auto* value = state.getRawParameterValue (paramId))
        return value->load() > 0.5f;
    return true;
}

// A card is dimmed when it is forced to be, when its stage is off, or when its own switch is off.
// A card that is on still looks dimmed inside a stage that is off.
bool HovenAudioProcessorEditor::FxPageLayout::isDimmed (const SectionLayout& entry) const
{
    if (entry.forcedDim)
        return true;

    const auto stageSwitch = stageSwitches[entry.stage];
    if (stageSwitch.isNotEmpty())
        if (auto* value = state.getRawParameterValue (stageSwitch))
            if (value->load() <= 0.5f)
                return true;

    return entry.ownSwitch.isNotEmpty() && ! isSwitchOn (entry.ownSwitch);
}

// Compares each card with the state remembered from the last call and passes changes on to its
// cells. The result tells whether any card was handled; with force that is so whenever there are
// entries.
bool HovenAudioProcessorEditor::FxPageLayout::updateDimmed (bool force)
{
    dimmedBits.resize (entries.size(), false);
    bool changed = false;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto dimmed = isDimmed (entries[i]);
        if (dimmed == dimmedBits[i] && ! force)
            continue;

        dimmedBits[i] = dimmed;
        for (const auto& page : entries[i].pages)
        {
            for (auto* control : page)
            {
                // Even a forced pass touches only cells whose flag differs, so it catches up cells
                // that are out of step without repainting the others.
                if (auto* cell = dynamic_cast<trovan::FxCell*> (control); cell != nullptr && cell->inactive != dimmed)
                {
                    cell->inactive = dimmed;
                    cell->inactiveChanged();
                    cell->repaint();
                }
            }
        }
        changed = true;
    }
    return changed;
}

void HovenAudioProcessorEditor::FxPageLayout::paintCard (juce::Graphics& g, const SectionLayout& entry, bool dimmed,
                                                         bool highlighted) const
{
    using namespace trovan::tokens;
    const auto card = entry.bounds;
    paintCardFrame (g, card, highlighted ? accent : juce::Colours::white.withAlpha ((juce::uint8) 19));

    // The title starts 12 pixels in, or 34 behind a lamp, which place() puts at 8 to 30.
    auto boxX = card.getX() + 12 + (entry.lamp != nullptr ? 22 : 0);
    auto boxW = juce::jmax (card.getWidth() - 24, 0) - (entry.lamp != nullptr ? 22 : 0);
    // Ends the title box 8 pixels before the tabs, so neither the title nor the rule runs beneath
    // them.
    if (entry.tabs != nullptr)
        boxW -= juce::jmin (boxW, entry.tabsWidth + 8);
    boxW = juce::jmax (boxW, 0);

    const juce::Rectangle<float> box ((float) boxX, (float) card.getY() + 1.0f, (float) boxW, 24.0f);
    const auto titleText = entry.title.toUpperCase();
    const auto titleFont = fontFor (type::eyebrow);
    g.setFont (titleFont);
    g.setColour (dimmed ? textMuted : accent);
    g.drawText (titleText, box, juce::Justification::centredLeft, false);

    auto end = box.getX() + titleFont.getStringWidthFloat (titleText);
    if (entry.detail.isNotEmpty())
    {
        const auto hintFont = fontFor (type::hint);
        const auto detailX = end + 7.0f;
        g.setFont (hintFont);
        g.setColour (dimmed ? textMuted : trovan::tokens::text);
        g.drawText (entry.detail, juce::Rectangle<float> (detailX, box.getY(), juce::jmax (0.0f, box.getRight() - detailX), 24.0f),
                    juce::Justification::centredLeft, false);
        // The rule starts after whichever text came last, title or detail.
        end = detailX + hintFont.getStringWidthFloat (entry.detail);
    }

    paintRule (g, end + 8.0f, box.getRight(), (float) card.getY() + 13.0f,
               dimmed ? textFaint.withAlpha ((juce::uint8) 76) : accent.withAlpha ((juce::uint8) 115));
}

// Paints the frame and title line of a sound card. The inset must be the one layoutSectionArea()
// stored in cardInset, and a tabsWidth below 1 means there are no tabs. The title takes the
// palette colour looked up by its name, or the muted one when the section is off.
void HovenAudioProcessorEditor::paintSoundCard (juce::Graphics& g, juce::Rectangle<int> card, const juce::String& title,
                                                bool hasLamp, bool on, int tabsWidth, int inset)
{
    using namespace trovan::tokens;
    paintCardFrame (g, card, juce::Colours::white.withAlpha ((juce::uint8) 19));

    const auto boxX = card.getX() + inset + (hasLamp ? 22 : 0);
    auto boxW = juce::jmax (card.getWidth() - 2 * inset, 0) - (hasLamp ? 22 : 0);
    if (tabsWidth >= 1)
        boxW -= juce::jmin (boxW, tabsWidth + 8);
    boxW = juce::jmax (boxW, 0);

    const juce::Rectangle<float> box ((float) boxX, (float) card.getY() + 1.0f, (float) boxW, 24.0f);
    const auto key = paletteKeyFor (title);
    const auto titleText = title.toUpperCase();
    const auto font = fontFor (type::eyebrow);
    g.setFont (font);
    g.setColour (on ? key : textMuted);
    g.drawText (titleText, box, juce::Justification::centredLeft, false);

    paintRule (g, box.getX() + font.getStringWidthFloat (titleText) + 8.0f, box.getRight(), (float) card.getY() + 13.0f,
               on ? key.withAlpha ((juce::uint8) 115) : textFaint.withAlpha ((juce::uint8) 76));
}
