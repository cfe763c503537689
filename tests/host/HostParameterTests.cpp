/*
 * Loads the built plugin as a host would and compares what the host sees with the parameter layout
 * built directly in the test. Position in the list is the link between the two sides, so index i
 * must mean the same parameter in both.
 */
#include "HostedPlugin.h"

#include "model/ParamIds.h"
#include "model/ParameterLayout.h"

#include <gtest/gtest.h>

TEST (HostedPlugin, IsAStereoInstrumentNamedQelta)
{
    auto plugin = loadQelta();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Qelta");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    juce::PluginDescription description;
    plugin->fillInPluginDescription (description);
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.manufacturerName, "Olvane Media");
}

TEST (HostedPlugin, ShowsTheParametersInIdTableOrderWithNamesAndDefaultTexts)
{
    auto plugin = loadQelta();
    ASSERT_NE (plugin, nullptr);

    const auto expected = hoven::createParameterLayout();
    const auto& hosted = plugin->getParameters();
    // The host may list further parameters, but these must come first and in table order; the play
    // tests also set values by that index.
    ASSERT_GE (hosted.size(), hoven::numParams);

    for (int i = 0; i < hoven::numParams; ++i)
    {
        const auto& mine = *expected[(size_t) i];
        auto* seen = hosted[i];

        EXPECT_EQ (seen->getName (128), mine.getName (128)) << "at index " << i;
        EXPECT_NEAR (seen->getDefaultValue(), mine.getDefaultValue(), 1.0e-6f) << mine.paramID;
        EXPECT_EQ (seen->getText (seen->getDefaultValue(), 128), mine.getText (mine.getDefaultValue(), 128)) << mine.paramID;

        // JUCE's VST3 client numbers each parameter by the hash of its string id.
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (seen);
        ASSERT_NE (withId, nullptr);
        // Masking off the top bit keeps the number non-negative when it is written as a signed
        // int.
        EXPECT_EQ (withId->getParameterID(), juce::String ((int) (mine.paramID.hashCode() & 0x7fffffff))) << mine.paramID;
    }
}
