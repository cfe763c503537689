/*
 * Pins down the factory presets and the handling of preset files. The factory tests walk the list
 * from factoryPresets() or pick entries by name, and compare them with the table below, with the
 * raw JSON resource and with the parameter table's ranges. The parser tests feed in small
 * hand-written JSON, and the file tests cover naming, reading and writing of preset XML. What the
 * parser lets through, such as an infinite value, is what the range test then rules out for the
 * shipped list.
 */
#include "processor/HovenAudioProcessor.h"
#include "processor/PresetFiles.h"

#include "model/LaneJsonImport.h"
#include "model/LaneTree.h"
#include "model/ParamIds.h"
#include "model/ParamSpecTable.h"

#include "TemporaryFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace hoven;
using hoven::test::ScopedHome;
using hoven::test::TemporaryFolder;

namespace
{
// The shipped list: names and categories in the order of the preset list and of stepping.
const std::pair<const char*, const char*> shippedPresets[] = {
    { "Init", "Basics" }, { "Clean Slate", "Basics" }, { "Festival Lift", "Classic Up" }, { "Supersaw Climb", "Classic Up" },
    { "Big Room Build", "Classic Up" }, { "Snare Roll Lift", "Classic Up" }, { "Quick Lift", "Classic Up" },
    { "Half Bar Zip", "Classic Up" }, { "Octave Ladder", "Classic Up" }, { "Drop Exhale", "Downlifters" },
    { "Sub Dive", "Downlifters" }, { "Falling Static", "Downlifters" }, { "Reverse Swallow", "Downlifters" },
    { "Tape Stop Down", "Downlifters" }, { "White Wash", "Noise Sweeps" }, { "Pink Surge", "Noise Sweeps" },
    { "Resonant Airlock", "Noise Sweeps" }, { "Brown Rumble Build", "Noise Sweeps" }, { "Violet Hiss Up", "Noise Sweeps" },
    { "Noise + Saw Hoven", "Noise Sweeps" }, { "Endless Stair", "Shepard" }, { "Shepard Tension", "Shepard" },
    { "Falling Forever", "Shepard" }, { "Accelerating Gate", "Gated" }, { "Sixteenth Chop", "Gated" },
    { "Triplet Stutter", "Gated" }, { "Pump Build", "Gated" }, { "Fifths Rising", "Tonal" }, { "Glass Choir", "Tonal" },
    { "Detune Bloom", "Tonal" }, { "Pulse Lead Lift", "Tonal" }, { "Minor Swell", "Tonal" }, { "Long Horizon", "Cinematic" },
    { "Thirty-Two Bar Ascent", "Cinematic" }, { "Dark Tension", "Cinematic" }, { "Impact Breath", "Cinematic" },
    { "Tech Snap Up", "Club" }, { "House Filter Lift", "Club" }, { "DnB Siren", "Club" }, { "Garage Shuffle Rise", "Club" },
    { "Dusty Tape Rise", "Lo-fi" }, { "Bitter Fuzz Climb", "Lo-fi" }, { "Crushed Static", "Lo-fi" }, { "Comb Tunnel", "FX" },
    { "Dub Echo Throw", "FX" }, { "Wobble Ascent", "FX" }, { "Laser Sweep", "FX" }, { "Air Raid", "FX" },
    { "Wobble Accelerator", "Club" }, { "Gate Shifter", "Gated" }, { "Macro Build", "Classic Up" }, { "Two-Stage Lift", "Club" },
    { "Jet Stream", "FX" }, { "Phaser Climb", "Tonal" }, { "Ensemble Bloom", "Cinematic" }, { "Grit Ascent", "Lo-fi" },
    { "Tape Wow Throw", "FX" }, { "Ping-Pong Spiral", "Club" }, { "Rising Fan", "Classic Up" }, { "Fifths Tower", "Tonal" },
    { "Sync Scream", "Club" }, { "Window Formant Rise", "Tonal" }, { "Metal Ascent", "FX" }, { "Comb Resonator", "Noise Sweeps" },
    { "Pitched Whoosh", "Noise Sweeps" }, { "Drive Morph Sweep", "Club" }, { "Drift Choir", "Cinematic" },
    { "Frozen Lift", "Cinematic" }, { "Deep Boom", "Impacts" }, { "Boom + Crash", "Impacts" }, { "Long Rumble Hit", "Impacts" },
    { "Cinematic Slam", "Impacts" }, { "Air Burst", "Impacts" }, { "Sub Drop 1 Bar", "Sub Drops & Zaps" },
    { "808 Dive", "Sub Drops & Zaps" }, { "Laser Zap Down", "Sub Drops & Zaps" }, { "Zap Up Fill", "Sub Drops & Zaps" },
    { "Tape Stop Long", "Sub Drops & Zaps" }, { "Noise Downer 4 Bar", "Downlifters" }, { "Supersaw Fall", "Downlifters" },
    { "Siren Fall", "Downlifters" }, { "Breakdown Exhale 8 Bar", "Downlifters" }, { "Festival Drop", "Downlifters" },
    { "Pitched Static Fall", "Downlifters" }, { "Washout Downer", "Downlifters" }, { "Short Downer 1 Bar", "Downlifters" },
    { "Falling Fifths", "Downlifters" }, { "Fly-By", "Whooshes" }, { "Short Swish", "Whooshes" }, { "Jet Pass", "Whooshes" },
    { "Fake Reverse Swell", "Reverse" }, { "Drop Air Bed", "Beds & Pumps" }, { "Chord Drone 8 Bar", "Beds & Pumps" },
    { "Sidechain Noise Pump", "Beds & Pumps" }, { "Atmos Swell", "Pads & Stabs" }, { "Stab + Verb", "Pads & Stabs" },
    { "Snare Roll 8 Bar Accel", "Rolls & Fills" }, { "Glitch Fill 1 Bar", "Rolls & Fills" }, { "White Lift 2 Bar", "Noise Sweeps" },
    { "Wide Pink Lift 4 Bar", "Noise Sweeps" }, { "Punch Hit", "Impacts" }, { "Tuned Impact", "Impacts" },
    { "Reverse Boom", "Reverse" }, { "Reverse Crash", "Reverse" }, { "Reverse Pad Suck", "Reverse" },
    { "Drift Away", "Downlifters" }, { "Offbeat Air", "Beds & Pumps" },
};

// Returns a reference into the shared list. An unknown name gives an empty preset, static so that
// the reference stays valid after the return.
const FactoryPreset& factoryNamed (const juce::String& name)
{
    for (const auto& preset : factoryPresets())
        if (preset.name == name)
            return preset;

    static const FactoryPreset none;
    return none;
}

// Returns the first match. A missing id gives NaN, which equals nothing, so a comparison fails
// even where 0 is expected; returning 0 would hide the gap.
float valueOf (const FactoryPreset& preset, const juce::String& id)
{
    for (const auto& [key, value] : preset.values)
        if (key == id)
            return value;

    return std::numeric_limits<float>::quiet_NaN();
}

juce::String resourceText()
{
    int size = 0;
    const auto* data = getNamedResource ("hoven_json", size);
    // The length is passed along, so the data needs no terminating zero. A failed lookup becomes
    // an empty string, which the caller asserts against.
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}

// Compares an array of points, each an array of numbers. The ASSERTs leave just this helper, so
// the calling test goes on after a failure here.
void expectPoints (const juce::var& points, std::initializer_list<std::initializer_list<double>> expected)
{
    const auto* array = points.getArray();
    ASSERT_NE (array, nullptr);
    ASSERT_EQ ((size_t) array->size(), expected.size());

    int i = 0;
    for (const auto& point : expected)
    {
        int j = 0;
        // Compares as many numbers as the expected point lists, so points of three and four
        // numbers can be mixed; further numbers in the JSON point are not looked at.
        for (const auto coordinate : point)
            EXPECT_DOUBLE_EQ ((double) (*array)[i][j++], coordinate) << "point " << i;
        ++i;
    }
}
} // namespace

//==============================================================================
TEST (FactoryPresets, TheShippedListHasEveryPresetInOrderWithItsCategory)
{
    const auto& list = factoryPresets();
    ASSERT_EQ (list.size(), std::size (shippedPresets));
    // The literal count catches an entry removed from both the list and the table, which the
    // comparison above would accept.
    EXPECT_EQ (list.size(), 107u);

    juce::StringArray categories;
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i].name, shippedPresets[i].first) << i;
        EXPECT_EQ (list[i].category, shippedPresets[i].second) << i;
        categories.addIfNotAlreadyThere (list[i].category);
    }

    // Categories stand in order of first appearance. "Wobble Accelerator" comes after the FX
    // presets but adds nothing, since "Club" was already met at "Tech Snap Up".
    EXPECT_EQ (categories, juce::StringArray ({ "Basics", "Classic Up", "Downlifters", "Noise Sweeps", "Shepard", "Gated",
                                                "Tonal", "Cinematic", "Club", "Lo-fi", "FX", "Impacts", "Sub Drops & Zaps",
                                                "Whooshes", "Reverse", "Beds & Pumps", "Pads & Stabs", "Rolls & Fills" }));

    // The second call has to return the same object, which is what lets tests keep references into
    // the list.
    EXPECT_EQ (&factoryPresets(), &list);
}

TEST (FactoryPresets, TheResourceParsesWithoutLossAndUsesWindowsLineEnds)
{
    const auto text = resourceText();
    ASSERT_TRUE (text.isNotEmpty());
    EXPECT_TRUE (text.contains ("\r\n"));
    // With each CR LF pair removed, a line feed that is left stood alone: "a\r\nb\n" becomes
    // "ab\n" and fails.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto parsed = juce::JSON::parse (text);
    ASSERT_TRUE (parsed.isArray());
    ASSERT_EQ ((size_t) parsed.size(), factoryPresets().size());

    for (int i = 0; i < parsed.size(); ++i)
    {
        // Pairing by index works because the sizes were asserted equal; had the parser dropped an
        // entry, the later ones would be compared with the wrong neighbour.
        const auto& preset = factoryPresets()[(size_t) i];
        auto* values = parsed[i]["values"].getDynamicObject();
        ASSERT_NE (values, nullptr) << i;
        // Equal counts show that no value was dropped on the way from the JSON object to the list
        // of pairs.
        EXPECT_EQ ((size_t) values->getProperties().size(), preset.values.size()) << preset.name;
        // Objects held in a var compare by pointer, and these two trees come from separate parses,
        // so their JSON text is compared instead.
        EXPECT_EQ (juce::JSON::toString (parsed[i]["lanes"]), juce::JSON::toString (preset.lanes)) << preset.name;
    }
}

TEST (FactoryPresets, EveryValueAndLaneIsOneThisInstrumentCanPlay)
{
    const auto& spec = ParamSpecTable::get();

    for (const auto& preset : factoryPresets())
    {
        for (const auto& [id, value] : preset.values)
        {
            const auto index = paramIndexOf (id);
            // An unknown id gives a negative index, so this must stop the test before the index
            // reaches the range table.
            ASSERT_GE (index, 0) << preset.name << ": " << id;
            // The output guard is kept out of the shipped presets just as createPresetXml keeps it
            // out of written ones.
            EXPECT_FALSE (isOutputGuardId (id)) << preset.name;
            // The parser turns numbers beyond the float range into infinity instead of dropping
            // them, so they would show up here.
            ASSERT_TRUE (std::isfinite (value)) << preset.name << ": " << id;

            const auto& range = spec.ranges[(size_t) index];
            EXPECT_GE (value, range.start) << preset.name << ": " << id;
            EXPECT_LE (value, range.end) << preset.name << ": " << id;
        }

        auto* lanes = preset.lanes.getDynamicObject();
        // Lanes may be absent altogether, which leaves a void var, but an array or a number in
        // their place is an error.
        ASSERT_TRUE (lanes != nullptr || preset.lanes.isVoid()) << preset.name;
        if (lanes == nullptr)
            continue;

        for (const auto& property : lanes->getProperties())
        {
            const auto id = property.name.toString();
            const auto index = paramIndexOf (id);
            // A build lane passes by its id alone. Any other lane must belong to a parameter
            // marked laneable, and the index is checked first so that -1 never reaches the table.
            EXPECT_TRUE (isBuildLaneId (id) || (index >= 0 && spec.laneable[(size_t) index])) << preset.name << ": " << id;

            const auto& lane = property.value;
            // A lane comes in two forms: a bare array of points, as in Init's "pitch", or an
            // object with the points under "pts" beside extras such as routes or motion, as in
            // Macro Build's "buildA".
            const auto points = pointsFromJson (lane.isArray() ? lane : lane["pts"]);
            EXPECT_GE (points.size(), 2u) << preset.name << ": " << id;

            for (const auto& point : points)
            {
                // Positions and heights are normalised to 0..1, not given in the parameter's own
                // unit; Init's cutoff lane, for example, runs from 0.4337 to 0.9677.
                EXPECT_TRUE (point.x >= 0.0f && point.x <= 1.0f && point.y >= 0.0f && point.y <= 1.0f) << preset.name << ": " << id;
                EXPECT_TRUE (point.curve >= -1.0f && point.curve <= 1.0f) << preset.name << ": " << id;
            }
        }
    }
}

TEST (FactoryPresets, TheTellingEntriesAreAsShipped)
{
    const auto& init = factoryNamed ("Init");
    EXPECT_EQ (init.category, "Basics");
    ASSERT_EQ (init.values.size(), 2u);
    EXPECT_FLOAT_EQ (valueOf (init, "lengthBars"), 4.0f);
    EXPECT_FLOAT_EQ (valueOf (init, "output"), -1.7f);
    // The count makes the four lanes checked below the complete set.
    EXPECT_EQ (init.lanes.getDynamicObject()->getProperties().size(), 4);
    expectPoints (init.lanes["pitch"], { { 0, 0.5, -0.6 }, { 1, 0.75, 0 } });
    expectPoints (init.lanes["cutoff"], { { 0, 0.4337, -0.3 }, { 1, 0.9677, 0 } });
    expectPoints (init.lanes["volume"], { { 0, 0.35, 0 }, { 1, 1.0, 0 } });
    expectPoints (init.lanes["noiseLevel"], { { 0, 0.1, -0.4 }, { 1, 0.6, 0 } });

    const auto& clean = factoryNamed ("Clean Slate");
    // Comparing the whole vector fixes the order of the values as well and leaves no room for an
    // extra one.
    EXPECT_EQ (clean.values, (std::vector<std::pair<juce::String, float>> { { "noiseOn", 0.0f }, { "subOn", 0.0f }, { "oscAVoices", 1.0f },
                                                                            { "lengthBars", 4.0f }, { "output", -3.1f } }));
    // Clean Slate carries an empty lanes object, not a void var, so getDynamicObject() has
    // something to return here.
    EXPECT_EQ (clean.lanes.getDynamicObject()->getProperties().size(), 0);

    const auto& macro = factoryNamed ("Macro Build");
    EXPECT_EQ (macro.category, "Classic Up");
    expectPoints (macro.lanes["buildA"]["pts"], { { 0, 0.0, -0.5 }, { 1, 1.0, 0 } });
    EXPECT_TRUE (macro.lanes.hasProperty ("volume"));

    const auto* routes = macro.lanes["buildA"]["routes"].getArray();
    ASSERT_NE (routes, nullptr);
    ASSERT_EQ (routes->size(), 4);
    const std::pair<const char*, double> expectedRoutes[] = { { "cutoff", 0.5844 }, { "fxSpaceMix", 0.35 },
                                                             { "fxEchoFeedback", 0.2368 }, { "pitch", 0.125 } };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ ((*routes)[i]["to"].toString(), expectedRoutes[i].first);
        EXPECT_DOUBLE_EQ ((double) (*routes)[i]["amt"], expectedRoutes[i].second);
        // The default of 0 lets a route leave out its curve; an absent one and a stored 0 both
        // pass. The flip below works the same way with false.
        EXPECT_DOUBLE_EQ ((double) (*routes)[i].getProperty ("curve", 0), 0.0);
        EXPECT_FALSE ((bool) (*routes)[i].getProperty ("flip", false));
    }

    const auto motion = factoryNamed ("Sidechain Noise Pump").lanes["volume"]["motion"];
    // A motion without "on" counts as switched on, so only a stored false fails.
    EXPECT_TRUE ((bool) motion.getProperty ("on", true));
    EXPECT_EQ (motion["shape"].toString(), "drawn");
    EXPECT_EQ (motion["pol"].toString(), "below");
    EXPECT_TRUE ((bool) motion["sync"]);
    EXPECT_EQ ((double) motion["stereo"], 0.0);
    EXPECT_EQ ((double) motion["duty"], 0.5);
    EXPECT_EQ ((int) motion["seed"], 1);
    expectPoints (motion["rate"], { { 0, 0.5, 0 }, { 1, 0.5, 0 } });
    expectPoints (motion["depth"], { { 0, 0.85, 0 }, { 1, 0.85, 0 } });
    // The first drawn point has a fourth number, the others have three.
    expectPoints (motion["draw"], { { 0, 0.0, 0, 1 }, { 0.08, 1.0, 0.5 }, { 0.85, 0.35, 0.6 }, { 1, 0.15, 0 } });
}

TEST (FactoryPresets, NamesDescribeTheSound)
{
    // Exact comparison is fine here because the values asked for, 1 and 5, are exact as floats. A
    // preset without the id gives NaN and so false.
    auto hasValue = [] (const FactoryPreset& p, const char* id, float value) { return valueOf (p, id) == value; };
    // Looks at the two ends only, so a dip in between goes unnoticed: Init's volume, 0.35 to 1.0,
    // rises. A flat lane, or one with fewer than two points, does not; the lane test above rules
    // out the latter for shipped presets.
    auto laneRises = [] (const FactoryPreset& p, const char* id)
    {
        const auto points = pointsFromJson (p.lanes[id].isArray() ? p.lanes[id] : p.lanes[id]["pts"]);
        return points.size() >= 2 && points.back().y > points.front().y;
    };

    for (const auto& preset : factoryPresets())
    {
        const auto& name = preset.name;

        if (name.contains ("Shepard") || name == "Endless Stair" || name == "Falling Forever")
        {
            EXPECT_TRUE (hasValue (preset, "oscAWave", 5.0f)) << name;
        }

        if (preset.category == "Impacts")
        {
            EXPECT_TRUE (hasValue (preset, "lengthMode", 1.0f)) << name;
        }

        // Both conditions are needed: "Reverse Swallow" is a downlifter, and "Fake Reverse Swell"
        // is in the category but does not start with "Reverse ".
        if (name.startsWith ("Reverse ") && preset.category == "Reverse")
        {
            EXPECT_TRUE (hasValue (preset, "reverse", 1.0f)) << name;
        }

        // Presets without a volume lane are passed over, here and for the downlifters below.
        if (preset.category == "Classic Up" && preset.lanes.hasProperty ("volume"))
        {
            EXPECT_TRUE (laneRises (preset, "volume")) << name;
        }

        // "Reverse Swallow" is exempt from the rule that a downlifter's volume must not end higher
        // than it began.
        if (preset.category == "Downlifters" && preset.lanes.hasProperty ("volume") && name != "Reverse Swallow")
        {
            EXPECT_FALSE (laneRises (preset, "volume")) << name;
        }

        if (preset.category == "Gated" && name != "Pump Build")
        {
            // A preset with no volume lane, motion or shape gives an empty string here, which
            // matches neither name and fails.
            const auto shape = preset.lanes["volume"]["motion"]["shape"].toString();
            EXPECT_TRUE (shape == "gate" || shape == "square") << name;
        }
    }
}

//==============================================================================
TEST (FactoryPresetParser, KeepsOrderDropsNamelessEntriesAndFallsBackToInit)
{
    const auto list = parseFactoryPresets (R"([
        {"name": "A", "category": "One", "values": {"cutoff": 500, "pitch": "7", "reso": 1e300}, "lanes": {"pitch": [[0, 0], [1, 1]]}},
        {"name": "", "category": "Two"},
        42,
        {"category": "Three"},
        {"name": "B", "values": []}
    ])");

    // Five entries go in and two come out: the empty name, the bare 42 and the entry without a
    // name are dropped, and the rest keep their order.
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].name, "A");
    EXPECT_EQ (list[0].category, "One");
    ASSERT_EQ (list[0].values.size(), 3u);
    EXPECT_EQ (list[0].values[0], std::make_pair (juce::String ("cutoff"), 500.0f));
    // A number written as a string is converted, so "7" becomes 7.
    EXPECT_EQ (list[0].values[1].second, 7.0f);
    EXPECT_TRUE (std::isinf (list[0].values[2].second)); // beyond the float range: skipped when loaded
    EXPECT_TRUE (list[0].lanes.hasProperty ("pitch"));
    EXPECT_EQ (list[1].name, "B");
    // An array where the values object belongs gives no values, but the entry itself stays.
    EXPECT_TRUE (list[1].values.empty());

    // Empty text, a lone object, a truncated array, plain words and a bare number all give an
    // empty list, with nothing salvaged from the truncated one.
    for (const auto* notAList : { "", "{\"name\": \"A\"}", "[{\"name\": \"A\"", "not json", "17" })
        EXPECT_TRUE (parseFactoryPresets (notAList).empty()) << notAList;

    // The largest float is about 3.4e38, and C++ leaves a plain cast of a double beyond the range
    // undefined; toFloatValue gives an infinity that keeps the sign.
    EXPECT_EQ (toFloatValue (-1.0e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ (toFloatValue (1.5), 1.5f);
}

TEST (FactoryPresetParser, TheResourceIsFoundByTheHashOfItsName)
{
    // Starts at -1 so that a lookup which never sets the size fails the check below.
    int size = -1;
    const auto* data = getNamedResource ("hoven_json", size);
    ASSERT_NE (data, nullptr);
    EXPECT_GT (size, 0);

    // "iP" adds to the hash what "ho" does: 31 * 'i' + 'P' == 31 * 'h' + 'o'.
    int collidingSize = 0;
    // Both sums are 3335 and the remaining characters are the same, so the full hashes agree.
    // Getting the same pointer back shows that the name's text is not compared after the hash.
    EXPECT_EQ (getNamedResource ("iPven_json", collidingSize), data);
    EXPECT_EQ (collidingSize, size);

    // The size still holds the length from the first lookup, so the next check proves that a miss
    // resets it to 0.
    EXPECT_EQ (getNamedResource ("hoven_jso", size), nullptr);
    EXPECT_EQ (size, 0);
    // Set to a nonzero value again so that the reset is visible for a null name too.
    size = 5;
    EXPECT_EQ (getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

//==============================================================================
TEST (PresetFileNames, AFileNameNeverLeavesThePresetsFolder)
{
    const TemporaryFolder presets;

    EXPECT_EQ (presetFileIn (presets.folder, "My Lift"), presets.folder.getChildFile ("My Lift.xml"));
    // Leading dots are harmless within a longer name; just the exact names "." and ".." are
    // refused below.
    EXPECT_EQ (presetFileIn (presets.folder, "..escape"), presets.folder.getChildFile ("..escape.xml"));
    // On POSIX systems getChildFile takes a path that starts with a tilde as absolute and would
    // resolve it to a home folder, so the result's parent is what has to be checked.
    EXPECT_EQ (presetFileIn (presets.folder, "~root").getParentDirectory(), presets.folder);
    EXPECT_EQ (presetFileIn (presets.folder, "~").getFileName(), "~.xml");

    // Refused names give an empty File instead of a cleaned-up name. A backslash counts as a
    // separator on every platform, even where a file name may hold one.
    for (const auto* unsafe : { "", ".", "..", "../up", "a/b", "a\\b", "/etc/passwd" })
        EXPECT_EQ (presetFileIn (presets.folder, unsafe), juce::File()) << unsafe;

    // Without a folder there is no place for the file, so even a good name gives an empty File.
    EXPECT_EQ (presetFileIn (juce::File(), "My Lift"), juce::File());
}

TEST (PresetFileReader, RejectsWhatIsNotAPresetDocument)
{
    const TemporaryFolder folder;
    auto write = [&] (const char* name, const juce::String& text)
    {
        const auto file = folder.folder.getChildFile (name);
        file.replaceWithText (text);
        return file;
    };

    EXPECT_NE (readPresetXml (write ("ok.xml", "<HovenPreset product=\"Qelta\"><PARAM id=\"cutoff\" value=\"500\"/></HovenPreset>")), nullptr);
    // The root tag is matched without regard to case, and neither a product attribute nor a PARAM
    // is required.
    EXPECT_NE (readPresetXml (write ("lower.xml", "<hovenpreset/>")), nullptr);

    EXPECT_EQ (readPresetXml (write ("other.xml", "<PARAMETERS/>")), nullptr);
    EXPECT_EQ (readPresetXml (write ("broken.xml", "<HovenPreset><PARAM")), nullptr);
    EXPECT_EQ (readPresetXml (write ("empty.xml", "")), nullptr);
    // "&b;" would expand to just 4 * 8 = 32 characters, so even a small document with nested
    // entities has to be refused.
    EXPECT_EQ (readPresetXml (write ("entities.xml", "<?xml version=\"1.0\"?><!DOCTYPE HovenPreset [<!ENTITY a \"aaaaaaaa\">"
                                                     "<!ENTITY b \"&a;&a;&a;&a;\">]><HovenPreset name=\"&b;\"/>")), nullptr);
    // The tags are balanced, so it is the 5000 levels of nesting that must lead to the refusal; a
    // recursive parser uses stack for each level.
    EXPECT_EQ (readPresetXml (write ("deep.xml", "<HovenPreset>" + juce::String::repeatedString ("<a>", 5000)
                                                     + juce::String::repeatedString ("</a>", 5000) + "</HovenPreset>")), nullptr);
    EXPECT_EQ (readPresetXml (folder.folder.getChildFile ("missing.xml")), nullptr);
    // A folder exists but holds no text to parse, and gives null just like a missing file.
    EXPECT_EQ (readPresetXml (folder.folder), nullptr);
}

TEST (PresetFileWriter, WritesEveryParameterButTheOutputGuardAndLanesOnlyWhenThereAreAny)
{
    // Declared before the processor so that it outlives it: the processor is created, used and
    // destroyed within the scoped home.
    const ScopedHome home;
    // createPluginFilter hands over ownership through a base pointer. The static_cast is not
    // checked at run time and relies on the plugin creating a HovenAudioProcessor.
    std::unique_ptr<HovenAudioProcessor> p (static_cast<HovenAudioProcessor*> (createPluginFilter()));

    auto xml = createPresetXml (*p, p->apvts.state, "Mine");
    EXPECT_EQ (xml->getTagName(), "HovenPreset");
    EXPECT_EQ (xml->getStringAttribute ("product"), "Qelta");
    EXPECT_EQ (xml->getStringAttribute ("name"), "Mine");

    juce::StringArray ids;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        ids.add (child->getStringAttribute ("id"));

    juce::StringArray expected;
    for (int i = 0; i < numParams; ++i)
        if (! isOutputGuardId (paramIdTable[i]))
            expected.add (paramIdTable[i]);

    // Comparing whole arrays checks the order of paramIdTable too, and catches an id written twice
    // as well as a missing one.
    EXPECT_EQ (ids, expected);
    // LANES follows all the PARAM elements. Its presence also shows that a new processor already
    // has lanes, since they are left out once cleared below.
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getTagName(), "LANES");
    // The nearest float to -1.7 differs slightly from the double, hence the tolerance. A new
    // processor has the same output level as the Init preset.
    EXPECT_NEAR (xml->getChildByAttribute ("id", "output")->getDoubleAttribute ("value"), -1.7, 1.0e-4);

    p->laneModel.clearAll();
    // The state argument is the same as before, so clearing the lane model alone must make the
    // LANES element disappear.
    xml = createPresetXml (*p, p->apvts.state, "Mine");
    EXPECT_EQ (xml->getChildByName ("LANES"), nullptr);
}
