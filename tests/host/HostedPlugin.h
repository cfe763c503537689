#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loads the built Qelta.vst3 through JUCE's VST3 hosting, the way a host does. */
std::unique_ptr<juce::AudioPluginInstance> loadQelta (double sampleRate = 48000.0, int blockSize = 512);

/** The instrument's own state blob, as the VST3 component writes it (JUCE's hosting wraps it). */
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin);

/** Hands the component a state blob, wrapped the way JUCE's hosting expects it. */
void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& state);
juce::MemoryBlock blobOf (const juce::XmlElement& xml);
