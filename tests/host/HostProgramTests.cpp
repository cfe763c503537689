#include "HostedPlugin.h"

#include <gtest/gtest.h>

// The unit interfaces are not part of JUCE's hosting API; a host reads the program list through them.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

namespace
{
namespace vst = Steinberg::Vst;

/** The plug-in's unit information, reached from its component as a VST3 host reaches it. */
struct UnitInfo
{
    explicit UnitInfo (juce::AudioPluginInstance& plugin)
    {
        struct Visitor final : public juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            vst::IComponent* component = nullptr;
        } visitor;

        plugin.getExtensions (visitor);
        if (visitor.component != nullptr)
            visitor.component->queryInterface (vst::IUnitInfo::iid, (void**) &info);
    }

    ~UnitInfo()
    {
        if (info != nullptr)
            info->release();
    }

    /** Every program of every list by name, as a host lists them; an entry that cannot be read is "?". */
    juce::StringArray programNames() const
    {
        juce::StringArray names;
        for (Steinberg::int32 list = 0; list < info->getProgramListCount(); ++list)
        {
            vst::ProgramListInfo listInfo {};
            if (info->getProgramListInfo (list, listInfo) != Steinberg::kResultOk)
            {
                names.add ("?");
                continue;
            }

            for (Steinberg::int32 program = 0; program < listInfo.programCount; ++program)
            {
                vst::String128 name {};
                names.add (info->getProgramName (listInfo.id, program, name) == Steinberg::kResultOk
                               ? juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name))
                               : juce::String ("?"));
            }
        }
        return names;
    }

    vst::IUnitInfo* info = nullptr;

    JUCE_DECLARE_NON_COPYABLE (UnitInfo)
};

TEST (HostedPluginPrograms, TheProgramListHasOneProgramNamedAfterTheCurrentPreset)
{
    auto plugin = loadQelta();
    ASSERT_NE (plugin, nullptr);
    const UnitInfo units (*plugin);
    ASSERT_NE (units.info, nullptr);

    ASSERT_EQ (units.info->getProgramListCount(), 1);
    vst::ProgramListInfo list {};
    ASSERT_EQ (units.info->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);

    // The root unit points at that list, so a host shows it as the instrument's programs.
    vst::UnitInfo root {};
    ASSERT_EQ (units.info->getUnitInfo (0, root), Steinberg::kResultOk);
    EXPECT_EQ (root.programListId, list.id);

    EXPECT_EQ (units.programNames(), juce::StringArray ("Init"));
}

TEST (HostedPluginPrograms, TheProgramNameFollowsARestoredState)
{
    auto plugin = loadQelta();
    ASSERT_NE (plugin, nullptr);
    const UnitInfo units (*plugin);
    ASSERT_NE (units.info, nullptr);

    auto xml = xmlOf (componentState (*plugin));
    ASSERT_NE (xml, nullptr);

    for (const auto* restored : { "Sub Drop Riser", "   " })
    {
        xml->setAttribute ("presetName", restored);
        setComponentState (*plugin, blobOf (*xml));

        // The plug-in finishes a restore on its own message thread, so the name follows a moment later.
        const juce::String expected (juce::String (restored).trim().isEmpty() ? "Init" : restored);
        juce::StringArray names;
        for (int i = 0; i < 200 && names != juce::StringArray (expected); ++i)
        {
            juce::Thread::sleep (10);
            names = units.programNames();
        }
        EXPECT_EQ (names, juce::StringArray (expected)) << "'" << restored << "'";
    }
}
} // namespace
