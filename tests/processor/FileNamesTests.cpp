/*
 * Checks that a requested preset name becomes a legal file name of limited byte length, and that a
 * preset is saved and found under that name. The first suites call the naming functions directly
 * with control characters, illegal characters and multi-byte text. The PresetSaveNames tests then
 * run a whole processor in a temporary home, where the file on disk, the current preset name and
 * the preset list must agree.
 */
#include "processor/FileNames.h"

#include "processor/HovenAudioProcessor.h"
#include "processor/PresetManager.h"

#include "TemporaryFolders.h"

#include <gtest/gtest.h>

namespace
{
using namespace hoven;

juce::String repeated (const char* utf8, int count)
{
    juce::String s;
    for (int i = 0; i < count; ++i)
        s << juce::String::fromUTF8 (utf8);
    return s;
}

bool isWholeUtf8 (const juce::String& s)
{
    const auto bytes = s.toStdString();
    return juce::CharPointer_UTF8::isValidString (bytes.c_str(), (int) bytes.size());
}

struct NameCase
{
    const char* given;
    const char* legal;
};

class FileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P (FileNames, ControlAndIllegalCharactersAreDroppedAndTheRestTrimmed)
{
    // The 4 reserves room for a suffix as long as ".xml".
    EXPECT_EQ (legalFileName (juce::String::fromUTF8 (GetParam().given), 4), juce::String::fromUTF8 (GetParam().legal));
}

// U+0080, written as bytes C2 80, is a control character outside ASCII and is kept, while 0x7F is
// dropped.
INSTANTIATE_TEST_SUITE_P (Names, FileNames,
                          ::testing::Values (NameCase { "Riser", "Riser" },
                                             NameCase { "  Riser  ", "Riser" },
                                             NameCase { "a/b:c?", "abc" },
                                             NameCase { "tab\there", "tabhere" },
                                             NameCase { "\x01\x1f\x7f", "" },
                                             NameCase { "new\nline\r", "newline" },
                                             NameCase { " Lift ? ", "Lift" },
                                             NameCase { "\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac" },
                                             NameCase { "\xc2\x80 C1 stays", "\xc2\x80 C1 stays" }));

TEST (FileNameBytes, LongNamesAreCutAtWholeCharactersToFitWithTheirSuffix)
{
    struct Case
    {
        juce::String name;
        int suffixBytes;
    };

    for (const auto& c : { Case { repeated ("\xe2\x82\xac", 200), 4 },          // 3-byte characters
                           Case { repeated ("\xf0\x9f\x94\x8a", 100), 16 },     // 4-byte characters
                           Case { repeated ("\xc3\xa9", 200), 16 },             // 2-byte characters
                           Case { "a" + repeated ("\xe2\x82\xac", 120), 4 } })  // cut lands inside a character
    {
        const auto legal = legalFileName (c.name, c.suffixBytes);
        EXPECT_LE ((int) legal.getNumBytesAsUTF8() + c.suffixBytes, maxFileNameBytes);
        // A whole-character cut wastes at most 3 bytes, since the longest UTF-8 character has 4.
        EXPECT_GT ((int) legal.getNumBytesAsUTF8() + c.suffixBytes, maxFileNameBytes - 4) << "no more is cut than needed";
        EXPECT_TRUE (isWholeUtf8 (legal));
        EXPECT_TRUE (c.name.startsWith (legal));
    }

    // JUCE's own limit of 128 characters still applies to plain names.
    EXPECT_EQ (legalFileName (repeated ("x", 300), 4).length(), 128);

    // A cut that leaves white space at the end takes it too.
    EXPECT_EQ (legalFileName (repeated ("\xe2\x82\xac", 83) + "   tail", 4), repeated ("\xe2\x82\xac", 83));

    // The string takes 1 + 3 + 1 bytes. A limit of 3 would split the middle character, so it goes
    // entirely; a limit of 4 just fits it. The literal is split before "b" because b is a hex
    // digit and would extend the escape.
    EXPECT_EQ (truncatedToUtf8Bytes (juce::String::fromUTF8 ("a\xe2\x82\xac" "b"), 3), "a");
    EXPECT_EQ (truncatedToUtf8Bytes (juce::String::fromUTF8 ("a\xe2\x82\xac" "b"), 4), juce::String::fromUTF8 ("a\xe2\x82\xac"));
    EXPECT_EQ (truncatedToUtf8Bytes ("abc", 0), "");
}

//==============================================================================
struct PresetSaveNames : public ::testing::Test
{
    // Declared before the processor, so it is set up first and torn down last.
    test::ScopedHome home;
    std::unique_ptr<HovenAudioProcessor> processor { static_cast<HovenAudioProcessor*> (createPluginFilter()) };
    PresetManager& manager() { return processor->presetManager; }
};

TEST_F (PresetSaveNames, TheSavedFileAndTheCurrentNameAreTheLegalName)
{
    for (auto [given, saved] : { std::pair { "  Riser  ", "Riser" }, { "a/b:c?", "abc" }, { "Lift\tName\n", "LiftName" } })
    {
        ASSERT_TRUE (manager().saveUserPreset (given)) << given;
        EXPECT_TRUE (home.presets().getChildFile (juce::String (saved) + ".xml").existsAsFile()) << given;
        EXPECT_EQ (manager().getCurrentPresetName(), saved);
    }

    // Saved as Riser, abc, LiftName but listed alphabetically without regard to case; plain ASCII
    // order would put "abc" last.
    EXPECT_EQ (manager().getUserPresetNames(), juce::StringArray ({ "abc", "LiftName", "Riser" }));
    // Nothing is left of this name once control characters are dropped, so the save fails and the
    // current name stays as it was.
    EXPECT_FALSE (manager().saveUserPreset ("\t\x01"));
    EXPECT_EQ (manager().getCurrentPresetName(), "LiftName");
}

TEST_F (PresetSaveNames, AVeryLongNameIsSavedShortenedAndLoadsAgain)
{
    // 200 characters of 3 bytes make 600 bytes.
    const auto name = repeated ("\xe2\x82\xac", 200);
    ASSERT_TRUE (manager().saveUserPreset (name));

    const auto files = home.presets().findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (files.size(), 1);
    EXPECT_LE ((int) files[0].getFileName().getNumBytesAsUTF8(), maxFileNameBytes);

    const auto current = manager().getCurrentPresetName();
    EXPECT_EQ (files[0].getFileNameWithoutExtension(), current);
    EXPECT_TRUE (name.startsWith (current));

    const auto list = manager().getPresetList();
    // The test relies on the user's preset coming last in the list.
    ASSERT_EQ (list.back().name, current);
    EXPECT_TRUE (manager().loadPreset (list.back()));
}
} // namespace
