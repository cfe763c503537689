/*
 * Checks, through a plug-in instance loaded as a host loads it, that saved state comes back
 * complete and that a rejected blob changes nothing. The tests read the state with componentState,
 * edit it as XML, pack it with blobOf and hand it back with setComponentState. Parameters are
 * compared through the hosted parameter list, the lanes through the XML of a newly read state.
 * Since the lanes can arrive after the parameters, the round trip waits for a known point before
 * it compares.
 */
#include "HostedPlugin.h"

#include "model/ParamIds.h"

#include <gtest/gtest.h>

namespace
{
// Reads a fresh copy of the state on each call, so it can be polled. A missing element at any
// level gives -1.0 instead of a crash.
double firstPointY (juce::AudioPluginInstance& plugin)
{
    auto xml = xmlOf (componentState (plugin));
    auto* lanes = xml != nullptr ? xml->getChildByName ("LANES") : nullptr;
    auto* lane = lanes != nullptr ? lanes->getFirstChildElement() : nullptr;
    auto* point = lane != nullptr ? lane->getFirstChildElement() : nullptr;
    return point != nullptr ? point->getDoubleAttribute ("y") : -1.0;
}

/** The plug-in finishes a restore on its own message thread (JUCE runs one inside the module on Linux
    when the host has no run loop), so the state tree follows the parameters a moment later. */
bool waitForFirstPoint (juce::AudioPluginInstance& plugin, double y)
{
    // 200 tries with 10 ms between them give the restore about two seconds; the tolerance allows
    // for y having passed through text.
    for (int i = 0; i < 200; ++i)
    {
        if (std::abs (firstPointY (plugin) - y) < 1.0e-9)
            return true;
        juce::Thread::sleep (10);
    }
    return false;
}

float parameterValue (juce::AudioPluginInstance& plugin, const char* id)
{
    return plugin.getParameters()[hoven::paramIndexOf (id)]->getValue();
}

TEST (HostedPluginState, ARoundTripToAFreshInstanceRestoresEveryParameterAndTheLanes)
{
    auto source = loadQelta();
    ASSERT_NE (source, nullptr);

    const auto& params = source->getParameters();
    // Every third parameter gets a different value, wrapped into 0..1: index 0 gives 0.37, index 3
    // gives 0.70, index 6 gives 1.03 and so 0.03.
    for (int i = 0; i < hoven::numParams; i += 3)
        params[i]->setValueNotifyingHost (std::fmod (0.37f + 0.11f * (float) i, 1.0f));

    // Edit the lanes through the state itself: one point of the first lane moves.
    auto xml = xmlOf (componentState (*source));
    ASSERT_NE (xml, nullptr);
    auto* lanes = xml->getChildByName ("LANES");
    ASSERT_NE (lanes, nullptr);
    ASSERT_NE (lanes->getFirstChildElement(), nullptr);
    lanes->getFirstChildElement()->getFirstChildElement()->setAttribute ("y", 0.123);
    // A blob without the count is accepted too, as the "no count" case below shows; the last check
    // of this test expects the plug-in to write it again.
    xml->removeAttribute ("hovenElements");
    setComponentState (*source, blobOf (*xml));
    ASSERT_TRUE (waitForFirstPoint (*source, 0.123));

    const auto saved = componentState (*source);
    auto target = loadQelta();
    ASSERT_NE (target, nullptr);
    setComponentState (*target, saved);
    ASSERT_TRUE (waitForFirstPoint (*target, 0.123));

    for (int i = 0; i < hoven::numParams; ++i)
        EXPECT_NEAR (target->getParameters()[i]->getValue(), params[i]->getValue(), 1.0e-6f) << hoven::paramIdTable[i];

    auto restored = xmlOf (componentState (*target));
    ASSERT_NE (restored, nullptr);
    ASSERT_NE (restored->getChildByName ("LANES"), nullptr);
    // Passing false makes the order of attributes count as well.
    EXPECT_TRUE (restored->getChildByName ("LANES")->isEquivalentTo (xmlOf (saved)->getChildByName ("LANES"), false));
    EXPECT_DOUBLE_EQ (restored->getChildByName ("LANES")->getFirstChildElement()->getFirstChildElement()->getDoubleAttribute ("y"), 0.123);
    EXPECT_EQ (restored->getStringAttribute ("hovenStateVersion"), "1");
    EXPECT_TRUE (restored->hasAttribute ("hovenElements"));
}

// One way to alter a good blob; the name both selects the alteration in the test body and becomes
// part of the test's name.
struct RejectionCase
{
    const char* name;
    bool accepted;
};

class HostedPluginBlobs : public ::testing::TestWithParam<RejectionCase> {};

TEST_P (HostedPluginBlobs, AreAppliedWholeOrIgnoredWhole)
{
    auto plugin = loadQelta();
    ASSERT_NE (plugin, nullptr);

    // A good blob of a sound whose cutoff differs from the instance's.
    auto xml = xmlOf (componentState (*plugin));
    ASSERT_NE (xml, nullptr);
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "cutoff")
            param->setAttribute ("value", 440.0);

    // As a juce::String, the name is compared by its text below, not by its pointer.
    const juce::String name (GetParam().name);
    const auto count = xml->getIntAttribute ("hovenElements");
    juce::MemoryBlock blob;

    // Each case spoils one thing only. The literal for "not xml" holds zero bytes, so its length
    // is given explicitly. A name that matches no branch would leave the blob empty.
    if (name == "short")                { blob = blobOf (*xml); blob.setSize (7); }
    else if (name == "truncated")       { blob = blobOf (*xml); blob.setSize (blob.getSize() / 2); }
    else if (name == "not xml")         { blob.append ("VC2!\x10\0\0\0this is not xml!", 24); }
    else if (name == "count too high")  { xml->setAttribute ("hovenElements", count + 1); blob = blobOf (*xml); }
    else if (name == "wrong root")      { xml->setTagName ("SOMETHING"); blob = blobOf (*xml); }
    else if (name == "no count")        { xml->removeAttribute ("hovenElements"); blob = blobOf (*xml); }
    else if (name == "lower-case root") { xml->setTagName ("parameters"); blob = blobOf (*xml); }

    // Taken from the instance, which has not yet seen the edited XML.
    const auto before = parameterValue (*plugin, "cutoff");
    const auto lanesBefore = xmlOf (componentState (*plugin))->getChildByName ("LANES")->toString();
    setComponentState (*plugin, blob);

    if (GetParam().accepted)
    {
        EXPECT_NE (parameterValue (*plugin, "cutoff"), before);
    }
    else
    {
        EXPECT_EQ (parameterValue (*plugin, "cutoff"), before);
        EXPECT_EQ (xmlOf (componentState (*plugin))->getChildByName ("LANES")->toString(), lanesBefore);
    }
}

// GoogleTest takes only letters, digits and underscores in these names, so "lower-case root"
// becomes "lower_case_root".
INSTANTIATE_TEST_SUITE_P (Table, HostedPluginBlobs, ::testing::Values (
    RejectionCase { "short", false },
    RejectionCase { "truncated", false },
    RejectionCase { "not xml", false },
    RejectionCase { "count too high", false },
    RejectionCase { "wrong root", false },
    RejectionCase { "no count", true },
    RejectionCase { "lower-case root", true }),
    [] (const auto& info) { return juce::String (info.param.name).replaceCharacter (' ', '_').replaceCharacter ('-', '_').toStdString(); });
} // namespace
