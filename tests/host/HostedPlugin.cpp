#include "HostedPlugin.h"

#include <gtest/gtest.h>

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
