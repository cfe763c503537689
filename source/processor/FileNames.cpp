/*
 * Turns user text into a file name within a byte limit: control characters go first, then illegal
 * ones, and the rest is cut by its UTF-8 length.
 */
#include "processor/FileNames.h"

#include <algorithm>

namespace hoven
{
namespace
{
    bool isControlCharacter (juce::juce_wchar c) noexcept { return c < 0x20 || c == 0x7f; }
} // namespace

juce::String withoutControlCharacters (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); ! isControlCharacter (c))
            result += juce::String::charToString (c);

    return result;
}

juce::String truncatedToUtf8Bytes (const juce::String& text, int maxBytes)
{
    if (maxBytes <= 0)
        return {};

    if ((int) text.getNumBytesAsUTF8() <= maxBytes)
        return text;

    const auto start = text.getCharPointer();
    auto end = start;
    int bytes = 0;

    while (! end.isEmpty())
    {
        const auto next = (int) juce::CharPointer_UTF8::getBytesRequiredFor (*end);
        // Three two-byte letters with maxBytes 5: the count reaches 4, a third letter would make
        // 6, so two are kept.
        if (bytes + next > maxBytes)
            break;

        bytes += next;
        ++end;
    }

    return juce::String (start, end);
}

juce::String legalFileName (const juce::String& name, int suffixBytes)
{
    // The second trim catches spaces bared by a dropped character: "* Pad" becomes " Pad", then
    // "Pad".
    const auto legal = juce::File::createLegalFileName (withoutControlCharacters (name).trim()).trim();
    const auto room = maxFileNameBytes - std::max (0, suffixBytes);
    // The cut can fall right after a space, hence the last trim. A suffix of 255 bytes or more
    // leaves an empty name.
    return truncatedToUtf8Bytes (legal, room).trimEnd();
}
} // namespace hoven
