/*
 * Loads, saves and steps through presets and tells whether the sound has moved since. Factory and
 * file presets both go through applyPreset, which takes one callback for the values and one for
 * the lanes and ends in setCurrentPreset. That call and onStateRestored take the reference,
 * storedValues and storedLanes, against which isModified compares. The dirty flags tell isModified
 * which half to look at again. A captured vector holds one normalised value per processor
 * parameter at that parameter's index, the output guard included, so one index fits all such
 * vectors.
 */
#include "processor/PresetManager.h"

#include "model/LaneTree.h"
#include "model/ParamValuesAction.h"
#include "platform/PlatformFolders.h"
#include "processor/DataFolders.h"
#include "processor/FileNames.h"

#include <cmath>

namespace hoven
{
namespace
{
    const juce::Identifier presetNameProperty { "presetName" };
    const juce::Identifier idAttribute { "id" };
    const juce::Identifier valueAttribute { "value" };

    constexpr float changeTolerance = 1.0e-7f;   // a value that moved less was not changed by the load
    constexpr float modifiedTolerance = 1.0e-5f; // a knob brought back this close counts as unmoved
    constexpr int presetExtensionBytes = 4;       // ".xml"

    const juce::String defaultFileName { "Default.xml" };
    // Doubles as the name shown after a saved default is loaded and as the key by which
    // bankForName recognises it.
    const juce::String defaultPresetName { "Default" };
    const juce::String userBank { "User" };

    // Gives an empty string for a parameter type that carries no id.
    juce::String parameterId (const juce::AudioProcessorParameter* parameter)
    {
        if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter))
            return withId->paramID;

        return {};
    }

    /** Calls the load-state hook with false on the way out, however the load leaves. */
    struct LoadBracket
    {
        explicit LoadBracket (const std::function<void (bool)>& hook) : onLoadStateChanged (hook)
        {
            if (onLoadStateChanged)
                onLoadStateChanged (true);
        }

        ~LoadBracket()
        {
            if (onLoadStateChanged)
                onLoadStateChanged (false);
        }

        // Held by reference, so the function must outlive the bracket; applyPreset passes the
        // manager's own member.
        const std::function<void (bool)>& onLoadStateChanged;
    };
} // namespace

PresetManager::PresetManager (juce::AudioProcessor& processorToUse, juce::AudioProcessorValueTreeState& state,
                              juce::UndoManager& undo, LaneModel& lanes)
    : PresetManager (processorToUse, state, undo, lanes, getMakerFolder())
{
}

PresetManager::PresetManager (juce::AudioProcessor& processorToUse, juce::AudioProcessorValueTreeState& state,
                              juce::UndoManager& undo, LaneModel& lanes, const juce::File& makerFolder)
    : processor (&processorToUse), apvts (&state), undoManager (&undo), laneModel (&lanes), storedLanes (state.state)
{
    // The migration comes before the scan, so that presets it brings into the product folder are
    // listed at once.
    migrateProductFolder (makerFolder);
    productFolder = platform::childOf (makerFolder, "Qelta");
    presetsFolder = platform::childOf (productFolder, "Presets");
    rescanUserPresets();
}

//==============================================================================
std::vector<PresetEntry> PresetManager::getPresetList() const
{
    const auto& factory = factoryPresets();

    std::vector<PresetEntry> list;
    list.reserve (factory.size() + (size_t) userPresetNames.size());

    for (size_t i = 0; i < factory.size(); ++i)
        list.push_back ({ factory[i].name, factory[i].category, true, (int) i });

    for (int i = 0; i < userPresetNames.size(); ++i)
        list.push_back ({ userPresetNames[i], userBank, false, i });

    return list;
}

void PresetManager::rescanUserPresets()
{
    // Cleared before the folder test, so a missing folder leaves an empty list and not the names
    // of the last scan.
    userPresetNames.clear();

    if (presetsFolder == juce::File() || ! presetsFolder.isDirectory())
        return;

    for (const auto& file : presetsFolder.findChildFiles (juce::File::findFiles, false, "*.xml"))
        userPresetNames.add (file.getFileNameWithoutExtension());

    userPresetNames.sort (true);
}

//==============================================================================
bool PresetManager::loadPreset (const PresetEntry& entry)
{
    if (entry.isFactory)
    {
        const auto& factory = factoryPresets();
        if (entry.index < 0 || entry.index >= (int) factory.size())
            return false;

        applyFactoryPreset (factory[(size_t) entry.index]);
        return true;
    }

    // User presets are found by name and not by index, so an entry taken before a rescan still
    // leads to its own file.
    const auto file = presetFileIn (presetsFolder, entry.name);
    return file != juce::File() && loadPresetFile (file, entry.name);
}

void PresetManager::applyFactoryPreset (const FactoryPreset& preset)
{
    applyPreset ([&] (std::vector<float>& values)
                 {
                     for (const auto& [id, value] : preset.values)
                         putValue (values, id, value);
                 },
                 [&]
                 {
                     // When the lanes value is not an object nothing is imported, and the preset
                     // ends with no lanes because applyPreset has already cleared them.
                     if (auto* lanes = preset.lanes.getDynamicObject())
                         for (const auto& property : lanes->getProperties())
                             laneModel->importJsonLane (property.name.toString(), property.value);
                 },
                 preset.name);
}

bool PresetManager::loadPresetFile (const juce::File& file, const juce::String& name)
{
    // The file is read and checked before applyPreset starts, so a bad file returns false with
    // values, lanes, name and undo history untouched.
    const auto root = readPresetXml (file);
    if (root == nullptr)
        return false;

    applyPreset ([&] (std::vector<float>& values)
                 {
                     // Elements are written in document order, so the last one counts when an id
                     // occurs twice. A value text that is not a number reads as 0.
                     for (auto* child = root->getFirstChildElement(); child != nullptr; child = child->getNextElement())
                         if (child->getTagName().equalsIgnoreCase ("PARAM"))
                             putValue (values, child->getStringAttribute (idAttribute),
                                       toFloatValue (child->getStringAttribute (valueAttribute).getDoubleValue()));
                 },
                 [&]
                 {
                     for (auto* child = root->getFirstChildElement(); child != nullptr; child = child->getNextElement())
                     {
                         if (child->getTagName().equalsIgnoreCase (laneIds::LANES.toString()))
                         {
                             laneModel->importTree (juce::ValueTree::fromXml (*child));
                             // Only the first LANES element is imported.
                             break;
                         }
                     }
                 },
                 name);

    return true;
}

void PresetManager::applyPreset (const std::function<void (std::vector<float>&)>& fillValues,
                                 const std::function<void()>& importLanes, const juce::String& name)
{
    // Declared first and so destroyed last: the hook hears false only after setCurrentPreset has
    // taken the new reference.
    const LoadBracket bracket (onLoadStateChanged);

    // Values and lanes join one transaction, so that one undo brings back the sound before the load.
    undoManager->beginNewTransaction ("Load preset");

    // Has to be captured before setValuesDirect, since recordValuesChange finds the undo step by
    // comparing this with the values after the load.
    const auto before = captureValues();
    auto values = valuesForLoad();
    fillValues (values);

    setValuesDirect (values);
    recordValuesChange (before);

    // Clearing first makes the load a replacement: lanes of the previous sound do not survive in a
    // preset that lacks them.
    laneModel->clearAll();
    importLanes();

    // Comes last because it captures values and lanes as the unmodified reference; any earlier and
    // the fresh load would count as modified.
    setCurrentPreset (name);
}

// Writes one preset value, given in real units, into its parameter's slot as a normalised value.
// Values that are not finite, guard ids and ids the processor does not know are passed over, and
// the slot keeps what valuesForLoad put there, which is the default for parameters outside the
// guard.
void PresetManager::putValue (std::vector<float>& values, const juce::String& id, float realValue) const
{
    if (! std::isfinite (realValue) || isOutputGuardId (id))
        return;

    auto* ranged = apvts->getParameter (id);
    if (ranged == nullptr)
        return;

    const auto index = ranged->getParameterIndex();
    if (index >= 0 && index < (int) values.size())
        values[(size_t) index] = ranged->convertTo0to1 (realValue);
}

// Tries the saved default, then the factory preset "Init". If neither loads, the parameters stay
// as they are and only take the name "Init", which also makes them the reference for isModified.
void PresetManager::loadStartupPreset()
{
    const auto loaded = [this]
    {
        if (hasSavedDefault() && loadPresetFile (productFolder.getChildFile (defaultFileName), defaultPresetName))
            return true;

        for (const auto& entry : getPresetList())
            if (entry.isFactory && entry.name == "Init")
                return loadPreset (entry);

        return false;
    }();

    if (! loaded)
        setCurrentPreset ("Init");

    // Without this the first undo would take back the startup load.
    undoManager->clearUndoHistory();
}

bool PresetManager::stepPreset (int delta)
{
    const auto list = getPresetList();
    const auto name = getCurrentPresetName();

    // Stays -1 when the current name is not listed, as after loading the saved default if no
    // preset is called "Default".
    int current = -1;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i].name == name)
        {
            current = (int) i;
            break;
        }
    }

    // A failed load changes nothing, so the sound and the name it is reported under stay together
    // until some entry does load.
    for (const auto index : presetStepOrder (list.size(), current, delta))
        if (loadPreset (list[index]))
            return true;

    return false;
}

std::vector<size_t> presetStepOrder (size_t count, int current, int delta)
{
    if (count == 0)
        return {};

    const auto size = (juce::int64) count;
    const auto found = current >= 0 && current < size;
    // With no current entry, a forward step of 1 starts from -1 and lands on entry 0, while a
    // backward step of 1 starts from 0 and wraps to the last entry.
    const juce::int64 from = found ? current : (delta > 0 ? -1 : 0);

    // Wide arithmetic: any int delta steps round the list without overflowing.
    const auto first = (size + ((juce::int64) delta + from) % size) % size;
    std::vector<size_t> order { (size_t) first };

    // A file that will not load must not trap the arrows: go on one entry at a time the way the step
    // went, once round at most, and never back onto the sound that is already there.
    const juce::int64 direction = delta > 0 ? 1 : (delta < 0 ? -1 : 0);
    if (direction == 0)
        return order;

    // With 4 entries, current 1 and delta 1 the order is 2, 3, 0; the last turn reaches 1 and
    // leaves it out. With delta 2 it is 3, 0, 2.
    for (juce::int64 i = 1; i < size; ++i)
    {
        const auto next = (size + (first + direction * i) % size) % size;
        if (! (found && next == current))
            order.push_back ((size_t) next);
    }

    return order;
}

//==============================================================================
bool PresetManager::saveUserPreset (const juce::String& name)
{
    // The name becomes a file name: no control characters, and short enough that the file system takes
    // it with its ".xml" and with the temporary sibling the file is written through.
    const auto legal = legalFileName (name, presetExtensionBytes + temporarySiblingReserveBytes + numberedNameReserveBytes);
    if (legal.isEmpty())
        return false;

    // The name is outside input: whatever it holds, the file must land directly in the Presets folder.
    const auto file = presetFileIn (presetsFolder, legal);
    if (file == juce::File())
        return false;

    if (! presetsFolder.createDirectory() || ! writePresetFile (file, legal))
        return false;

    // The rescan precedes setCurrentPreset, which looks up the bank by name and would otherwise
    // not find a newly saved preset in the list.
    rescanUserPresets();
    setCurrentPreset (legal);
    return true;
}

bool PresetManager::saveAsDefault()
{
    if (productFolder == juce::File() || ! productFolder.createDirectory())
        return false;

    // The file carries the current preset's name inside, but loadStartupPreset reports it as
    // "Default". The current name and the modified reference stay as they were.
    return writePresetFile (productFolder.getChildFile (defaultFileName), getCurrentPresetName());
}

// Affects the next startup only; the sound now loaded is not touched.
void PresetManager::resetDefault()
{
    if (productFolder != juce::File())
        productFolder.getChildFile (defaultFileName).deleteFile();
}

bool PresetManager::hasSavedDefault() const
{
    if (productFolder == juce::File())
        return false;

    const auto file = productFolder.getChildFile (defaultFileName);
    return file.exists() && ! file.isDirectory();
}

bool PresetManager::writePresetFile (const juce::File& file, const juce::String& name) const
{
    if (file == juce::File())
        return false;

    // Uses the live parameter values and state tree, so callers save what is set at this moment.
    const auto xml = createPresetXml (*processor, apvts->state, name);
    return xml != nullptr && xml->writeTo (file);
}

//==============================================================================
juce::String PresetManager::getCurrentPresetName() const
{
    // The name lives in the state tree, so it travels with the saved state.
    return apvts->state.getProperty (presetNameProperty, "Init").toString();
}

juce::String PresetManager::bankForName (const juce::String& name) const
{
    // Tested before the list, so the name "Default" gives this bank even when a listed preset is
    // called the same.
    if (name == defaultPresetName)
        return "Saved default";

    for (const auto& entry : getPresetList())
        if (entry.name == name)
            return entry.bank;

    return "Factory";
}

// Makes the sound as it is now the unmodified one under this name. The flags are reset after the
// captures, since setting parameters and lanes during a load may have marked them.
void PresetManager::setCurrentPreset (const juce::String& name)
{
    // Written without the undo manager, so undoing a load brings back the sound but not the
    // earlier name.
    apvts->state.setProperty (presetNameProperty, name, nullptr);
    storedValues = captureValues();
    storedLanes.takeAsReference();
    currentBank = bankForName (name);
    paramsDirty = false;
    lanesDirty = false;
    lanesDiffer = false;
    modified = false;
}

// Does what setCurrentPreset does, except that the name is read from the tree. It must therefore
// run after the restored state is in place.
void PresetManager::onStateRestored()
{
    storedValues = captureValues();
    storedLanes.takeAsReference();
    currentBank = bankForName (getCurrentPresetName());
    paramsDirty = false;
    lanesDirty = false;
    lanesDiffer = false;
    modified = false;
}

bool PresetManager::isModified()
{
    // The comparison also hears what the processor's mark misses: LANES taken out of the state or put
    // back, or another state tree swapped in.
    if (lanesDirty.exchange (false) || storedLanes.hasHeardChange())
    {
        lanesDiffer = storedLanes.differs();
        // The result joins both halves, so a new lane answer forces the values to be compared too;
        // lanes that are back to the reference must not hide a moved parameter.
        paramsDirty = true;
    }

    if (! paramsDirty.exchange (false))
        return modified;

    modified = lanesDiffer || [this]
    {
        const auto& parameters = processor->getParameters();
        if (parameters.isEmpty() || (size_t) parameters.size() != storedValues.size())
            return false;

        // A stored 0.5 that now reads 0.500004 counts as unmoved, while 0.50002 counts as
        // modified.
        for (int i = 0; i < parameters.size(); ++i)
            if (! isOutputGuard (i) && std::abs (parameters[i]->getValue() - storedValues[(size_t) i]) > modifiedTolerance)
                return true;

        return false;
    }();

    return modified;
}

//==============================================================================
std::vector<float> PresetManager::captureValues() const
{
    std::vector<float> values;
    for (auto* parameter : processor->getParameters())
        values.push_back (parameter->getValue());

    return values;
}

std::vector<float> PresetManager::valuesForLoad() const
{
    // Starting from the current values keeps the output guard where it is. The other parameters go
    // to their defaults, so one the preset does not mention does not keep the previous sound's
    // value.
    auto values = captureValues();
    const auto& parameters = processor->getParameters();

    for (int i = 0; i < parameters.size(); ++i)
        if (! isOutputGuard (i))
            values[(size_t) i] = parameters[i]->getDefaultValue();

    return values;
}

void PresetManager::setValuesDirect (const std::vector<float>& values)
{
    const auto& parameters = processor->getParameters();
    const auto count = std::min ((size_t) parameters.size(), values.size());

    for (size_t i = 0; i < count; ++i)
        if (! isOutputGuard ((int) i))
            parameters[(int) i]->setValueNotifyingHost (values[i]);
}

void PresetManager::recordValuesChange (const std::vector<float>& before)
{
    // Read back from the parameters and not taken from the requested values, so the undo step
    // records what they really hold.
    const auto after = captureValues();
    const auto count = std::min (before.size(), after.size());

    std::vector<int> indices;
    std::vector<float> from, to;

    for (size_t i = 0; i < count; ++i)
    {
        if (std::abs (after[i] - before[i]) > changeTolerance)
        {
            indices.push_back ((int) i);
            from.push_back (before[i]);
            to.push_back (after[i]);
        }
    }

    // The undo manager takes ownership of the action. The values are already set when it is
    // performed, and a load that moved nothing adds no action for them.
    if (! indices.empty())
        undoManager->perform (new ParamValuesAction (*processor, std::move (indices), std::move (from), std::move (to)));
}

bool PresetManager::isOutputGuard (int parameterIndex) const
{
    return isOutputGuardId (parameterId (processor->getParameters()[parameterIndex]));
}
} // namespace hoven
