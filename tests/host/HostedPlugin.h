#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loads the built Qelta.vst3 through JUCE's VST3 hosting, the way a host does. */
std::unique_ptr<juce::AudioPluginInstance> loadQelta (double sampleRate = 48000.0, int blockSize = 512);
