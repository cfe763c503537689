#pragma once

#include "model/LaneModel.h"
#include "processor/LanesComparison.h"
#include "processor/PresetFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

namespace hoven
{
/** One row of the preset list. */
struct PresetEntry
{
    juce::String name;
    juce::String bank;    // the factory category, or "User"
    bool isFactory = false;
    int index = 0;        // position in the factory list, or in the user preset names
};

/** The entries, by list position, that the preset arrows try in turn when stepping by delta from the
    entry at current (-1 when the current preset is not in the list): first the entry the step lands on,
    then, for as long as loads fail, each further entry in the direction of the step, once round the
    list at most and never the current entry again. */
std::vector<size_t> presetStepOrder (size_t count, int current, int delta);

/** Lists, loads and saves the factory presets and the user presets (one XML file each in the Presets
    folder), keeps the current preset's name in the state tree and answers cheaply whether the sound
    has changed since. A load is one undo step "Load preset" that sets every parameter outside the
    output guard and replaces every lane.

    Message thread only, except paramsDirty and lanesDirty, which the processor's listeners set from
    any thread.
*/
class PresetManager
{
public:
    /** Takes over an older product folder, then scans the user presets; creates no folder. */
    PresetManager (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& apvts,
                   juce::UndoManager& undoManager, LaneModel& laneModel);

    /** The same with the maker folder given (the application data's "Olvane Media"). */
    PresetManager (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& apvts,
                   juce::UndoManager& undoManager, LaneModel& laneModel, const juce::File& makerFolder);

    /** Called with true before a load changes anything and with false once it is complete. */
    std::function<void (bool)> onLoadStateChanged;

    std::vector<PresetEntry> getPresetList() const;
    void rescanUserPresets();

    bool loadPreset (const PresetEntry& entry);
    void applyFactoryPreset (const FactoryPreset& preset);
    bool loadPresetFile (const juce::File& file, const juce::String& name);
    void loadStartupPreset();

    /** Loads the entry delta steps away in the list, passing over entries that fail to load; false, with
        the sound and its name unchanged, when none loads. */
    bool stepPreset (int delta);

    bool saveUserPreset (const juce::String& name);
    bool saveAsDefault();
    void resetDefault();
    bool hasSavedDefault() const;
    bool writePresetFile (const juce::File& file, const juce::String& name) const;

    juce::String getCurrentPresetName() const;
    juce::String getCurrentBank() const { return currentBank; }
    juce::String bankForName (const juce::String& name) const;
    void setCurrentPreset (const juce::String& name);
    void onStateRestored();

    /** Cheap when nothing changed since the last call: values are compared only after a parameter
        change, and only the lanes changed since the last call are written to text again. */
    bool isModified();

    std::vector<float> captureValues() const;
    std::vector<float> valuesForLoad() const;
    void setValuesDirect (const std::vector<float>& values);
    void recordValuesChange (const std::vector<float>& before);

    const juce::File& getProductFolder() const noexcept { return productFolder; }
    const juce::File& getPresetsFolder() const noexcept { return presetsFolder; }
    const juce::StringArray& getUserPresetNames() const noexcept { return userPresetNames; }

    std::atomic<bool> paramsDirty { true };
    std::atomic<bool> lanesDirty { true };

private:
    /** The one load sequence of both preset forms: fillValues writes the preset's values (normalised)
        over the defaults, importLanes builds its lanes after every lane has been removed. */
    void applyPreset (const std::function<void (std::vector<float>&)>& fillValues,
                      const std::function<void()>& importLanes, const juce::String& name);
    void putValue (std::vector<float>& values, const juce::String& id, float realValue) const;
    bool isOutputGuard (int parameterIndex) const;

    juce::AudioProcessor* processor;
    juce::AudioProcessorValueTreeState* apvts;
    juce::UndoManager* undoManager;
    LaneModel* laneModel;
    juce::File productFolder;
    juce::File presetsFolder;
    juce::StringArray userPresetNames;
    std::vector<float> storedValues;
    LanesComparison storedLanes;
    juce::String currentBank { "Factory" };
    bool lanesDiffer = false;
    bool modified = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
} // namespace hoven
