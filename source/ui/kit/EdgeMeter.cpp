/*
 * Turns the peak and RMS gains of two channels into a painted level meter. Each tick updateAt
 * copies the readings, latches the clip lamp, moves the held peak and builds a picture of what
 * would be drawn; it asks for a repaint on a clear change or when that picture differs visibly
 * from the last one requested. paint works from the same fields, and shares WellLayout with the
 * comparison so both agree on the bar height. A click clears the lamp and the held peak.
 */
#include "ui/kit/EdgeMeter.h"

#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"

#include <cmath>

namespace trovan
{
namespace
{
    // Converts a linear gain to dB with a floor of -60: 1.0 gives 0, 0.5 about -6, and 0.001 or
    // less gives -60.
    float dbOf (float gain)
    {
        // NaN and zero fail the test and count as silence.
        if (! (gain > 0.0f))
            return -60.0f;
        return std::max (-60.0f, 20.0f * std::log10 (gain));
    }

    constexpr float textAreaHeight = 34.0f;
    constexpr float wellWidth = 24.0f;
    constexpr float wellInset = 3.0f;
    constexpr float smallestBarHeight = 8.0f; // below it a bar is not drawn at all

    /** The vertical layout of the well's contents for a meter height. */
    struct WellLayout
    {
        // Space is handed out in order of need: text first, then lamp, gap and bar, so the bar is
        // the first to vanish in a short meter. A height of 200 gives a well of 166, an inner
        // height of 160, a bar top of 10 and a bar of 153.
        explicit WellLayout (float meterHeight)
            : wellHeight (meterHeight - std::min (meterHeight, textAreaHeight)),
              inner (std::max (0.0f, wellHeight - 2.0f * wellInset)),
              lampHeight (std::min (inner, 4.0f)),
              gap (std::min (inner - lampHeight, 3.0f)),
              barTop (wellInset + lampHeight + gap),
              barHeight (std::max (0.0f, inner - lampHeight - gap))
        {
        }

        // Members are initialised in this declaration order and each uses earlier ones, so
        // reordering them would read unset values.
        float wellHeight, inner, lampHeight, gap, barTop, barHeight;
    };
} // namespace

EdgeMeter::EdgeMeter (const hoven::LevelMeter* sourceToRead, const juce::String& meterName)
    : source (sourceToRead), name (meterName)
{
    setTooltip (name + " peak level in dBFS (held 1.5 s) - 0.0 in red on OUT means the guard is clipping. Click to clear.");
    drawn = drawnNow();
}

void EdgeMeter::update()
{
    updateAt (juce::Time::getMillisecondCounter());
}

void EdgeMeter::updateAt (juce::uint32 now)
{
    bool changed = false;

    if (source != nullptr)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float a = source->peak (c);
            const float b = source->rms (c);
            if (std::abs (a - peak[c]) > 0.0001f || std::abs (b - rms[c]) > 0.0001f)
                changed = true;
            // Stored even when the change was too small to count, so the next tick compares with
            // this reading and not with the last one painted.
            peak[c] = a;
            rms[c] = b;
            // The lamp latches: once a peak passes full scale it stays lit until a click, however
            // quiet the signal becomes.
            if (a > 1.0f && ! clip)
            {
                clip = true;
                changed = true;
            }
        }
    }

    const float d = dbOf (std::max (peak[0], peak[1]));

    // An equal or louder level takes over at once and restarts the hold. After 1.5 s without one,
    // the held value drops straight to the current level and follows it down on each tick, because
    // holdStart is left alone until the level meets or passes it again. The unsigned subtraction
    // stays right when the millisecond counter wraps.
    if (d >= heldDb || now - holdStart > 1500u)
    {
        if (std::abs (d - heldDb) >= 0.05f)
            changed = true;
        if (d >= heldDb)
            holdStart = now;
        heldDb = d;
    }

    // The thresholds above miss a level that creeps: near the floor the RMS falls by less than they
    // catch in a tick, and the last bar drawn would stay up over a silent meter. What counts is whether
    // the picture would change.
    const auto picture = drawnNow();
    if (changed || drawsDifferently (picture, drawn))
    {
        // Replaced only together with a repaint, so small movements add up against the last
        // requested picture until they show.
        drawn = picture;
        repaint();
    }
}

EdgeMeter::Drawn EdgeMeter::drawnNow() const
{
    Drawn state;
    for (int c = 0; c < 2; ++c)
    {
        state.rms[c] = proportionOf (rms[c]);
        state.peak[c] = proportionOf (peak[c]);
        state.over[c] = peak[c] > 1.0f;
    }
    state.heldText = heldText (heldDb);
    state.heldColour = heldColour (heldDb);
    return state;
}

bool EdgeMeter::drawsDifferently (const Drawn& a, const Drawn& b) const
{
    if (a.heldText != b.heldText || a.heldColour != b.heldColour)
        return true;

    const auto layout = WellLayout ((float) getHeight());
    // With a bar too short to be painted, h is 0 and no movement counts as visible. At a bar
    // height of 153, one pixel is about 0.4 dB.
    const float h = layout.barHeight >= smallestBarHeight ? layout.barHeight : 0.0f;

    // A bar or tick is drawn once it is over a pixel high, and a move of a pixel shows.
    const auto moved = [h] (float from, float to)
    {
        const bool shownFrom = from * h > 1.0f;
        const bool shownTo = to * h > 1.0f;
        return shownFrom != shownTo || (shownTo && std::abs (to - from) * h >= 1.0f);
    };

    for (int c = 0; c < 2; ++c)
        if (a.over[c] != b.over[c] || moved (a.rms[c], b.rms[c]) || moved (a.peak[c], b.peak[c]))
            return true;

    return false;
}

float EdgeMeter::proportionOf (float gain)
{
    return juce::jlimit (0.0f, 1.0f, (dbOf (gain) + 60.0f) / 60.0f);
}

void EdgeMeter::mouseDown (const juce::MouseEvent&)
{
    clip = false;
    // The hold start needs no reset: every level is at least -60, so the next reading from
    // updateAt takes over and restarts the hold.
    heldDb = -60.0f;
    drawn = drawnNow();
    repaint();
}

juce::String EdgeMeter::heldText (float held)
{
    if (held <= -59.5f)
        return "-inf";

    // The ASCII hyphen is swapped for U+2212, the true minus sign.
    auto text = juce::String (held, 1).replace ("-", juce::String::charToString ((juce::juce_wchar) 0x2212));
    return held > 0.05f ? "+" + text : text;
}

juce::Colour EdgeMeter::heldColour (float held)
{
    if (held <= -59.5f)
        return tokens::textMuted;
    // The tests run from loudest down, so the order matters: -0.05 dB and above is danger, then
    // anything above -6 is warning.
    if (held >= -0.05f)
        return tokens::danger;
    if (held > -6.0f)
        return tokens::warning;
    return tokens::text;
}

void EdgeMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float t = std::min (h, textAreaHeight);
    // The text strip is split into 17 pixels for the held number and the rest for the name; both
    // shrink to nothing as the height does.
    const float upper = std::min (t, 17.0f);

    g.setFont (tokens::fontFor (tokens::type::monoSmall));
    g.setColour (heldColour (heldDb));
    g.drawText (heldText (heldDb), juce::Rectangle<float> (0.0f, h - t + 3.0f, w, std::max (0.0f, upper - 3.0f)),
                juce::Justification::centred, false);

    g.setFont (tokens::fontFor (tokens::type::eyebrow, 10.0f));
    g.setColour (tokens::textMuted);
    g.drawText (name.toUpperCase(), juce::Rectangle<float> (0.0f, h - t + upper, w, std::min (t - upper, 13.0f)),
                juce::Justification::centred, false);

    const WellLayout layout (h);
    const juce::Rectangle<float> wellArea ((w - wellWidth) / 2.0f, 0.0f, wellWidth, layout.wellHeight);
    if (layout.wellHeight <= 0.0f)
        return;

    g.setColour (tokens::well);
    g.fillRoundedRectangle (wellArea, 6.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xb2000000), 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f, 5.0f, false));
    g.fillRoundedRectangle (wellArea, 6.0f);

    // The 24 pixel well less its two insets leaves 18, which the lamp fills and the two 8 pixel
    // bars share with a gap of 2.
    const float x = wellArea.getX() + wellInset;
    const float y = wellInset;
    const float j = layout.lampHeight;

    if (clip)
    {
        g.setColour (tokens::danger);
        g.fillRoundedRectangle (x, y, 18.0f, j, 2.0f);
    }
    else
    {
        g.setColour (tokens::textFaint);
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, 17.0f, std::max (0.0f, j - 1.0f), 2.0f, 1.0f);
    }

    paintBar (g, { x, layout.barTop, 8.0f, layout.barHeight }, peak[0], rms[0]);
    paintBar (g, { x + 10.0f, layout.barTop, 8.0f, layout.barHeight }, peak[1], rms[1]);
}

void EdgeMeter::paintBar (juce::Graphics& g, juce::Rectangle<float> area, float barPeak, float barRms) const
{
    if (area.getWidth() < 2.0f || area.getHeight() < smallestBarHeight)
        return;

    const float bottom = area.getBottom();
    const float h = area.getHeight();

    g.setColour (juce::Colour (0x0dffffff));
    for (float db : { -6.0f, -12.0f, -24.0f, -36.0f, -48.0f })
        g.fillRect (area.getX(), bottom - (db + 60.0f) / 60.0f * h, area.getWidth(), 1.0f);

    const float r = proportionOf (barRms) * h;
    if (r > 1.0f)
    {
        // The gradient spans the whole bar and not just the filled part, so a colour marks a fixed
        // level: green up to 0.7 (-18 dB), then blending to the warning colour at 0.88 (-7.2 dB)
        // and to red at 0 dB.
        juce::ColourGradient gradient (tokens::good, 0.0f, bottom, tokens::danger, 0.0f, area.getY(), false);
        gradient.addColour (0.7, tokens::good);
        gradient.addColour (0.88, tokens::warning);
        g.saveState();
        g.setOpacity (0.9f);
        g.setGradientFill (gradient);
        g.setOpacity (0.9f);
        g.fillRoundedRectangle (area.getX(), bottom - r, area.getWidth(), r, 2.0f);
        g.restoreState();
    }

    const float k = proportionOf (barPeak) * h;
    if (k > 1.0f)
    {
        g.setColour (barPeak > 1.0f ? tokens::danger : tokens::textBright);
        // The tick is kept 1.5 pixels below the top so that it stays inside the bar at full scale.
        g.fillRect (area.getX(), bottom - std::min (h - 1.5f, k), area.getWidth(), 1.5f);
    }

    // The cap follows the current peak and goes out with it, unlike the latched lamp.
    if (barPeak > 1.0f)
    {
        g.setColour (tokens::danger);
        g.fillRect (area.getX(), area.getY(), area.getWidth(), 3.0f);
    }
}
} // namespace trovan
