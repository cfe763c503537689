#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace hoven
{
/** Number of XML elements in the document under element, itself included (text elements count, as
    JUCE lists them among the children). Walks the tree with its own stack, so depth costs no recursion. */
int countXmlElements (const juce::XmlElement& element);

/** The state tree as the plug-in state blob: JUCE's binary XML of the tree, its root stamped with
    "hovenStateVersion" and "hovenElements". */
void writeStateBlob (const juce::ValueTree& state, juce::MemoryBlock& destination);

/** Checks a state blob and returns its root element, or null when any check fails: too short, a stored
    length beyond the data, not XML, a document type declaration, nesting deeper than any state this
    instrument writes, an element count that differs from "hovenElements", or a root other than
    rootType (compared ignoring case). The stamps are removed from the returned root. */
std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes, const juce::String& rootType);

/** Deepest element nesting of an XML text, found without parsing it (comments, declarations, CDATA and
    quoted attribute values are skipped). */
int xmlNestingDepth (const juce::String& text);

/** The attribute text read as C's atoi reads it (leading blanks, a sign, leading digits; no digits
    gives 0), but without overflow: false when the number does not fit an int. */
bool parseLeadingInt (const juce::String& text, int& result);
} // namespace hoven
