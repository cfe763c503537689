#pragma once

#include <juce_core/juce_core.h>

namespace hoven
{
/** The longest file name, in bytes of UTF-8, that the usual file systems accept (ext4, NTFS, APFS). */
inline constexpr int maxFileNameBytes = 255;

/** Room kept for the "(n)" a free numbered sibling adds to a name: brackets around any 32-bit number. */
inline constexpr int numberedNameReserveBytes = 12;

/** Room kept for what juce::TemporaryFile adds to a name while a file is replaced through it: "_temp"
    and eight hexadecimal digits (XmlElement::writeTo writes every preset file that way). */
inline constexpr int temporarySiblingReserveBytes = 13;

/** A name that came from the user turned into a file name without its extension: control characters
    (U+0001 to U+001F and U+007F) dropped, then the characters that file names may not hold, surrounding
    white space trimmed, and the rest shortened (never inside a UTF-8 sequence) so that the name plus
    suffixBytes more stays within maxFileNameBytes. A name that was nothing but such characters comes
    back empty.

    Without the byte limit a long name of non-ASCII letters passes JUCE's character limit and still
    makes a name the file system refuses, so the write or copy fails although the name looked legal.
*/
juce::String legalFileName (const juce::String& name, int suffixBytes);

/** The string with every control character (U+0001 to U+001F and U+007F) removed. */
juce::String withoutControlCharacters (const juce::String& text);

/** The longest leading part of the text that is at most maxBytes long in UTF-8, whole characters only. */
juce::String truncatedToUtf8Bytes (const juce::String& text, int maxBytes);
} // namespace hoven
