#include "processor/HovenAudioProcessor.h"

#include "model/ParameterLayout.h"

namespace
{
    juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        auto parameters = hoven::createParameterLayout();
        return { std::make_move_iterator (parameters.begin()), std::make_move_iterator (parameters.end()) };
    }
} // namespace

HovenAudioProcessor::HovenAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", makeLayout())
{
}

HovenAudioProcessor::~HovenAudioProcessor() = default;

void HovenAudioProcessor::prepareToPlay (double, int) {}
void HovenAudioProcessor::releaseResources() {}

bool HovenAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.inputBuses.isEmpty() && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void HovenAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

juce::AudioProcessorEditor* HovenAudioProcessor::createEditor() { return nullptr; }
bool HovenAudioProcessor::hasEditor() const { return false; }

const juce::String HovenAudioProcessor::getName() const { return "Qelta"; }
bool HovenAudioProcessor::acceptsMidi() const { return true; }
bool HovenAudioProcessor::producesMidi() const { return false; }
bool HovenAudioProcessor::isMidiEffect() const { return false; }
double HovenAudioProcessor::getTailLengthSeconds() const { return 0.0; }

int HovenAudioProcessor::getNumPrograms() { return 1; }
int HovenAudioProcessor::getCurrentProgram() { return 0; }
void HovenAudioProcessor::setCurrentProgram (int) {}
const juce::String HovenAudioProcessor::getProgramName (int) { return {}; }
void HovenAudioProcessor::changeProgramName (int, const juce::String&) {}

void HovenAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void HovenAudioProcessor::setStateInformation (const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HovenAudioProcessor();
}
