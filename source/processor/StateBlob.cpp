/*
 * Writes the state tree as a binary XML blob and reads it back through a row of checks. Writing
 * stamps the root with a version and an element count. Reading goes from cheap to costly: header,
 * length, text scan, parse, then count and root name. The nesting scan has to come before the
 * parser, because the parser recurses and the scan does not.
 */
#include "processor/StateBlob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>
#include <string_view>
#include <vector>

namespace hoven
{
namespace
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!"
    // Four bytes of magic, then four bytes of text length, both little-endian.
    constexpr int headerBytes = 8;

    // The deepest state this instrument writes is PARAMETERS > LANES > LANE > MOTION > RATE > PT.
    // Anything far deeper is not ours, and JUCE's parser and ValueTree recurse per level.
    constexpr int maximumNestingDepth = 64;

    const juce::Identifier stateVersionAttribute { "hovenStateVersion" };
    const juce::Identifier elementCountAttribute { "hovenElements" };

    // Moves i behind the terminator, or returns false and leaves i alone when there is none.
    bool skipPast (std::string_view text, size_t& i, std::string_view terminator)
    {
        const auto end = text.find (terminator, i);
        if (end == std::string_view::npos)
            return false;

        i = end + terminator.size();
        return true;
    }

    bool startsAt (std::string_view text, size_t i, std::string_view prefix)
    {
        return text.substr (i, prefix.size()) == prefix;
    }
} // namespace

int countXmlElements (const juce::XmlElement& element)
{
    int count = 0;
    std::vector<const juce::XmlElement*> pending { &element };

    while (! pending.empty())
    {
        const auto* current = pending.back();
        pending.pop_back();
        ++count;

        for (auto* child = current->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            pending.push_back (child);
    }

    return count;
}

int xmlNestingDepth (const juce::String& xmlText)
{
    // Markup is ASCII, so the UTF-8 bytes can be scanned directly.
    const std::string_view text (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    int depth = 0, deepest = 0;

    for (size_t i = 0; i < text.size();)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        // Comments and CDATA are tested before the general "<!" case, because they may contain a
        // ">" that does not end them.
        if (startsAt (text, i, "<!--"))      { if (! skipPast (text, i, "-->")) break; continue; }
        if (startsAt (text, i, "<![CDATA[")) { if (! skipPast (text, i, "]]>")) break; continue; }
        if (startsAt (text, i, "<?") || startsAt (text, i, "<!")) { if (! skipPast (text, i, ">")) break; continue; }

        if (startsAt (text, i, "</"))
        {
            // Held at zero so that stray closing tags cannot push the depth below it and hide
            // later nesting.
            depth = std::max (0, depth - 1);
            if (! skipPast (text, i, ">"))
                break;
            continue;
        }

        // An opening tag: walk to its end, skipping quoted attribute values, and see if it closes itself.
        char quote = 0;
        size_t j = i + 1;
        for (; j < text.size(); ++j)
        {
            const auto c = text[j];
            if (quote != 0)                 { if (c == quote) quote = 0; }
            else if (c == '"' || c == '\'') quote = c;
            else if (c == '>')              break;
        }

        const bool selfClosing = j < text.size() && text[j - 1] == '/';
        // A self-closing element counts for the deepest level but opens none: "<A><B/></A>" gives
        // 2, with depth going 1, 1, 0.
        deepest = std::max (deepest, depth + 1);
        if (! selfClosing)
            ++depth;

        i = j + 1;
    }

    return deepest;
}

bool parseLeadingInt (const juce::String& text, int& result)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    juce::int64 value = 0;
    for (; p.isDigit(); ++p)
    {
        value = value * 10 + (*p - '0');
        // Checked at each digit, so value cannot overflow 64 bits. The limit is one above the
        // largest int because 2147483648 is still valid after a minus sign; the range test below
        // refuses it without one.
        if (value > (juce::int64) std::numeric_limits<int>::max() + 1)
            return false;
    }

    if (negative)
        value = -value;

    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return false;

    result = (int) value;
    return true;
}

void writeStateBlob (const juce::ValueTree& state, juce::MemoryBlock& destination)
{
    auto xml = state.createXml();
    if (xml == nullptr)
        return;

    xml->setAttribute (stateVersionAttribute, "1");
    // Counted on the finished element tree; attributes are not elements, so the stamps do not
    // alter the number.
    xml->setAttribute (elementCountAttribute, juce::String (countXmlElements (*xml)));

    juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes, const juce::String& rootType)
{
    if (data == nullptr || sizeInBytes < headerBytes)
        return {};

    const auto magic = juce::ByteOrder::littleEndianInt (data);
    const auto storedLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    // The sum is made in 64 bits so that a huge stored length cannot wrap. A stored length of 100
    // needs at least 108 bytes.
    if (magic == binaryXmlMagic && (juce::uint64) sizeInBytes < (juce::uint64) storedLength + headerBytes)
        return {};

    if (magic != binaryXmlMagic || sizeInBytes <= headerBytes || storedLength == 0 || (storedLength & 0x80000000u) != 0)
        return {};

    // Takes at most the stored length, so bytes after the text are ignored.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + headerBytes,
                                              (int) std::min ((juce::uint32) (sizeInBytes - headerBytes), storedLength));

    // No document type: it is how a document would define entities or reach for outside files.
    if (text.containsIgnoreCase ("<!DOCTYPE") || xmlNestingDepth (text) > maximumNestingDepth)
        return {};

    auto root = juce::parseXML (text);
    if (root == nullptr)
        return {};

    // A blob without the stamp is accepted uncounted; with it, a text that parses but has lost or
    // gained elements is refused.
    if (root->hasAttribute (elementCountAttribute))
    {
        int stamped = 0;
        if (! parseLeadingInt (root->getStringAttribute (elementCountAttribute), stamped)
            || stamped != countXmlElements (*root))
            return {};
    }

    if (! root->getTagName().equalsIgnoreCase (rootType))
        return {};

    // The stamps belong to the blob and not to the state, and would otherwise turn into properties
    // of a tree built from this root.
    root->removeAttribute (stateVersionAttribute);
    root->removeAttribute (elementCountAttribute);
    return root;
}
} // namespace hoven
