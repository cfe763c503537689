#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <map>
#include <vector>

namespace hoven::test
{
/** The software renderer, noting each glyph it draws with the font and colour it is drawn in, so that a
    test can read back what text a paint routine wrote and in which type. */
class TextRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Glyph
    {
        juce::Font font;
        juce::Colour colour;
        int glyph;
        juce::Point<float> position;
    };

    explicit TextRecorder (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        juce::Point<float> at;
        t.transformPoint (at.x, at.y);
        glyphs.push_back ({ stack->font, stack->fillType.colour, glyph, at });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    std::vector<Glyph> glyphs;
};

/** One run of text as drawn: its characters, font and colour, and where its first glyph sits. Spaces
    are never drawn, so a run holds the words without them. */
struct DrawnText
{
    juce::String text;
    juce::Font font;
    juce::Colour colour;
    juce::Point<float> start;
};

/** The character a typeface draws with a glyph, among the printable ASCII ones; '?' for any other. */
inline juce::juce_wchar characterOf (const juce::Font& font, int glyph)
{
    static std::map<juce::Typeface*, std::map<int, juce::juce_wchar>> tables;
    auto* face = font.getTypefacePtr().get();
    auto& table = tables[face];
    if (table.empty() && face != nullptr)
    {
        for (juce::juce_wchar c = 0x21; c < 0x7f; ++c)
        {
            juce::Array<int> ids;
            juce::Array<float> offsets;
            face->getGlyphPositions (juce::String::charToString (c), ids, offsets);
            if (! ids.isEmpty())
                table.emplace (ids[0], c);
        }
    }
    const auto found = table.find (glyph);
    return found != table.end() ? found->second : (juce::juce_wchar) '?';
}

/** The recorded glyphs as runs of one font and colour on one baseline. */
inline std::vector<DrawnText> textsOf (const TextRecorder& recorder)
{
    std::vector<DrawnText> out;
    float lastX = 0.0f;
    for (const auto& g : recorder.glyphs)
    {
        // Children paint in their own coordinates, so a glyph left of the one before starts a new text.
        const auto sameRun = ! out.empty() && std::abs (g.position.y - out.back().start.y) < 0.5f && g.position.x > lastX
                             && out.back().font == g.font && out.back().colour == g.colour;
        if (! sameRun)
            out.push_back ({ {}, g.font, g.colour, g.position });
        out.back().text += juce::String::charToString (characterOf (g.font, g.glyph));
        lastX = g.position.x;
    }
    return out;
}

/** Everything a component paints, itself and its children, as text runs. */
inline std::vector<DrawnText> textsPaintedBy (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true,
                       juce::SoftwareImageType());
    TextRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        c.paintEntireComponent (g, false);
    }
    return textsOf (recorder);
}
} // namespace hoven::test
