#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <utility>
#include <vector>

namespace hoven
{
/** One entry of the factory list compiled into the program. */
struct FactoryPreset
{
    juce::String name;     // never empty
    juce::String category; // the preset's bank word
    std::vector<std::pair<juce::String, float>> values; // (parameter id, real value) in document order
    juce::var lanes;       // the "lanes" object as parsed; imported lane by lane when loaded
};

using FactoryPresetList = std::vector<FactoryPreset>;

/** The program's embedded resource of that name (looked up by the 31-multiplier hash of the name, as
    the resource table does), or null with size 0. */
const char* getNamedResource (const char* resourceName, int& sizeInBytes);

/** The factory presets of a JSON document: an array of {"name", "category", "values", "lanes"}.
    Anything but an array gives an empty list; elements without a name are dropped. */
FactoryPresetList parseFactoryPresets (const juce::String& json);

/** Parses the resource "hoven_json"; when that yields nothing, the one preset {"Init", "Basics"}. */
FactoryPresetList loadFactoryPresets();

/** The static factory list, parsed on first use and kept until the program ends. */
const FactoryPresetList& factoryPresets();

/** The value as a float; values beyond the float range become infinite (and are then skipped by the
    loaders, like every value that is not finite). */
float toFloatValue (double value) noexcept;

/** True for the output guard's parameters, which presets neither load, store nor compare. */
bool isOutputGuardId (const juce::String& parameterId);

/** The preset document written to a file: root "HovenPreset" with the current value of every ranged
    parameter outside the output guard, and the state's LANES subtree when it has any lane. */
std::unique_ptr<juce::XmlElement> createPresetXml (const juce::AudioProcessor& processor,
                                                   const juce::ValueTree& state,
                                                   const juce::String& presetName);

/** The root of a preset file, or null when the file cannot be read, does not parse, carries a document
    type declaration, nests deeper than any preset does, or has a root other than "HovenPreset"
    (compared ignoring case). */
std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file);

/** folder / (name + ".xml") when that file lies directly in the folder; an empty juce::File when the
    folder is empty or the name could reach anywhere else (path separators, "." or ".."). */
juce::File presetFileIn (const juce::File& folder, const juce::String& name);
} // namespace hoven
