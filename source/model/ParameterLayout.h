#pragma once

#include "model/ParamText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace hoven
{
/** The host parameters in parameter-index order, owned by whoever asked for them. */
using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

/** The 165 host parameters in id-table order: the one place where ranges, defaults and texts are written. */
ParameterList createParameterLayout();

/** A logarithmic range with no grid: min * (max / min)^p, clamped into min..max. */
juce::NormalisableRange<float> logRange (float minimum, float maximum);

/** A stepped range whose normalised middle lands on centre. */
juce::NormalisableRange<float> centreSkewRange (float start, float end, float interval, float centre);

void addUnitFloat (ParameterList&, const juce::String& id, const juce::String& name,
                   juce::NormalisableRange<float> range, float defaultValue, const juce::String& unit, int decimals);
void addPercent (ParameterList&, const juce::String& id, const juce::String& name, float defaultValue, float maximum);
void addHz (ParameterList&, const juce::String& id, const juce::String& name,
            float minimum, float maximum, float skew, float defaultValue);
void addGainDb (ParameterList&, const juce::String& id, const juce::String& name);
void addSwitch (ParameterList&, const juce::String& id, const juce::String& name);
void addToggle (ParameterList&, const juce::String& id, const juce::String& name, bool defaultValue);
void addChoice (ParameterList&, const juce::String& id, const juce::String& name,
                const juce::StringArray& choices, int defaultIndex);
void addLogHz (ParameterList&, const juce::String& id, const juce::String& name,
               float minimum, float maximum, float defaultValue);
void addPitch (ParameterList&, const juce::String& id, const juce::String& name);

void addOscillatorParameters (ParameterList&, bool isA);
void addEffectParameters (ParameterList&);
void addMoreEffectParameters (ParameterList&);
void addLateParameters (ParameterList&);
} // namespace hoven
