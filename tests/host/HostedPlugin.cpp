/*
 * Loads the plug-in through JUCE's VST3 hosting and converts between the host's state format and
 * the instrument's own blob. componentState unwraps the blob and setComponentState wraps one
 * again; xmlOf and blobOf translate between that blob and editable XML.
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstring>

// Returns null after recording a non-fatal test failure, so the caller has to check the result
// before using it.
std::unique_ptr<juce::AudioPluginInstance> loadQelta (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, QELTA_VST3_PATH);

    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << QELTA_VST3_PATH;
        return nullptr;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "could not load the plug-in: " << error;

    return instance;
}

/** JUCE's VST3 hosting keeps the component's state as base64 text inside its own XML. */
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostBlob;
    plugin.getStateInformation (hostBlob);
    auto head = juce::AudioProcessor::getXmlFromBinary (hostBlob.getData(), (int) hostBlob.getSize());
    // The empty block makes xmlOf return null, which callers can test for.
    if (head == nullptr || head->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock state;
    state.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText());

    // The plug-in side of JUCE appends its own private data after the instrument's blob.
    const juce::String marker ("JUCEPrivateData");
    const auto size = (juce::int64) state.getSize();
    const auto markerSize = (juce::int64) marker.length();
    // The tail is read backwards: the 15-character marker, 8 bytes of size, the private data, then
    // 8 more bytes. With 1000 bytes and a private size of 20, 949 remain.
    if (size >= markerSize + 16 && juce::String::fromUTF8 ((const char*) state.getData() + size - markerSize, (int) markerSize) == marker)
    {
        juce::int64 privateSize = 0;
        // Copied rather than cast, as the size may sit at an unaligned address.
        std::memcpy (&privateSize, (const char*) state.getData() + size - markerSize - 8, 8);
        state.setSize ((size_t) (size - markerSize - 8 - privateSize - 8));
    }

    return state;
}

// The inverse of componentState, except that the private data cut off there is not put back.
void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    juce::XmlElement head ("VST3PluginState");
    head.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock hostBlob;
    juce::AudioProcessor::copyXmlToBinary (head, hostBlob);
    plugin.setStateInformation (hostBlob.getData(), (int) hostBlob.getSize());
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& state)
{
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}
