#include "ui/kit/Typefaces.h"

#include "BinaryData.h"

#include <cmath>

namespace trovan::tokens
{
namespace
{
    juce::Typeface::Ptr load (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    int slotOfFamily (int family)
    {
        switch (family)
        {
            case Display:       return groteskBold;
            case DisplayMedium: return groteskMedium;
            case Text:          return plexRegular;
            case TextMedium:    return plexMedium;
            case TextSemiBold:  return plexSemiBold;
            case Mono:          return monoSemiBold;
            default:            return plexRegular;
        }
    }
} // namespace

const TypefaceTable& typefaces()
{
    // Loaded from memory, never by family name: the Medium and SemiBold files carry family names of
    // their own, and no system font may stand in for the kit's.
    static const TypefaceTable table {
        load (BinaryData::IBMPlexSansRegular_ttf, BinaryData::IBMPlexSansRegular_ttfSize),
        load (BinaryData::IBMPlexSansMedium_ttf, BinaryData::IBMPlexSansMedium_ttfSize),
        load (BinaryData::IBMPlexSansSemiBold_ttf, BinaryData::IBMPlexSansSemiBold_ttfSize),
        load (BinaryData::JetBrainsMonoSemiBold_ttf, BinaryData::JetBrainsMonoSemiBold_ttfSize),
        load (BinaryData::SpaceGroteskBold_ttf, BinaryData::SpaceGroteskBold_ttfSize),
        load (BinaryData::SpaceGroteskMedium_ttf, BinaryData::SpaceGroteskMedium_ttfSize),
    };
    return table;
}

juce::Typeface::Ptr typefaceFor (int family)
{
    return typefaces()[(size_t) slotOfFamily (family)];
}

juce::Font fontFor (const TypeRole& role, float size)
{
    // An infinite height would reach the glyph rasteriser's integer maths.
    const auto height = (size > 0.0f && std::isfinite (size)) ? size : role.size;

    auto font = juce::Font (typefaceFor (role.family)).withHeight (height);
    font.setExtraKerningFactor (role.tracking);
    return font;
}
} // namespace trovan::tokens
