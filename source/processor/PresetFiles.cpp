#include "processor/PresetFiles.h"

#include "model/LaneTree.h"
#include "processor/StateBlob.h"

#include <BinaryData.h>

#include <cmath>
#include <limits>

namespace hoven
{
namespace
{
    const char* const factoryResourceName = "hoven_json";

    const juce::Identifier presetTag { "HovenPreset" };
    const juce::Identifier productAttribute { "product" };
    const juce::Identifier nameAttribute { "name" };
    const juce::Identifier paramTag { "PARAM" };
    const juce::Identifier idAttribute { "id" };
    const juce::Identifier valueAttribute { "value" };

    // The deepest preset this instrument writes is HovenPreset > LANES > LANE > MOTION > RATE > PT.
    // Anything far deeper is not ours, and the XML parser and the value tree recurse per level.
    constexpr int maximumNestingDepth = 64;

    FactoryPreset presetFromJson (const juce::var& element)
    {
        FactoryPreset preset;
        preset.name = element.getProperty ("name", {}).toString();
        preset.category = element.getProperty ("category", {}).toString();
        preset.lanes = element.getProperty ("lanes", {});

        if (auto* values = element.getProperty ("values", {}).getDynamicObject())
            for (const auto& property : values->getProperties())
                preset.values.emplace_back (property.name.toString(), toFloatValue ((double) property.value));

        return preset;
    }
} // namespace

const char* getNamedResource (const char* resourceName, int& sizeInBytes)
{
    sizeInBytes = 0;
    if (resourceName == nullptr)
        return nullptr;

    return ::BinaryData::getNamedResource (resourceName, sizeInBytes);
}

FactoryPresetList parseFactoryPresets (const juce::String& json)
{
    FactoryPresetList list;
    const auto parsed = juce::JSON::parse (json);

    if (const auto* elements = parsed.getArray())
    {
        for (const auto& element : *elements)
        {
            // getProperty of something that is not an object gives the fallback, so such an
            // element has no name and is dropped like one whose name is empty.
            auto preset = presetFromJson (element);
            if (preset.name.isNotEmpty())
                list.push_back (std::move (preset));
        }
    }

    return list;
}

FactoryPresetList loadFactoryPresets()
{
    int size = 0;
    const auto* data = getNamedResource (factoryResourceName, size);
    const auto text = data != nullptr && size > 0 ? juce::String::fromUTF8 (data, size) : juce::String();

    auto list = parseFactoryPresets (text);
    if (list.empty())
        list.push_back ({ "Init", "Basics", {}, {} });

    return list;
}

const FactoryPresetList& factoryPresets()
{
    static const FactoryPresetList list = loadFactoryPresets();
    return list;
}

float toFloatValue (double value) noexcept
{
    // A double beyond the float range has no float value; infinity keeps it recognisably unusable.
    if (std::isnan (value))
        return std::numeric_limits<float>::quiet_NaN();

    if (std::abs (value) > (double) std::numeric_limits<float>::max())
        return value > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();

    return (float) value;
}

bool isOutputGuardId (const juce::String& parameterId)
{
    return parameterId.startsWith ("outClip");
}

std::unique_ptr<juce::XmlElement> createPresetXml (const juce::AudioProcessor& processor,
                                                   const juce::ValueTree& state,
                                                   const juce::String& presetName)
{
    auto root = std::make_unique<juce::XmlElement> (presetTag);
    root->setAttribute (productAttribute, "Qelta");
    root->setAttribute (nameAttribute, presetName);

    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || isOutputGuardId (ranged->paramID))
            continue;

        auto* param = root->createNewChildElement (paramTag);
        param->setAttribute (idAttribute, ranged->paramID);
        param->setAttribute (valueAttribute, (double) ranged->convertFrom0to1 (ranged->getValue()));
    }

    if (const auto lanes = state.getChildWithName (laneIds::LANES); lanes.isValid() && lanes.getNumChildren() > 0)
        if (auto lanesXml = lanes.createXml())
            root->addChildElement (lanesXml.release());

    return root;
}

std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    const auto text = file.loadFileAsString();

    // No document type: it is how a document would define entities or reach for outside files.
    if (text.containsIgnoreCase ("<!DOCTYPE") || xmlNestingDepth (text) > maximumNestingDepth)
        return {};

    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (presetTag.toString()))
        return {};

    return root;
}

juce::File presetFileIn (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("/\\"))
        return {};

    // Joined by hand: getChildFile would read a leading "~" as a home folder and ".." as the parent.
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + name + ".xml");
    return file.getParentDirectory() == folder ? file : juce::File();
}
} // namespace hoven
