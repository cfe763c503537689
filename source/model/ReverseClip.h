#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace hoven
{
/** A reversed render of the current sound, played by the engine in reverse mode. Immutable once
    published; whoever drops the last reference deletes it on their own thread, so the processor
    keeps every published clip in its release pool.
*/
struct ReverseClip : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<ReverseClip>;

    juce::AudioBuffer<float> buffer; // channel 0 plays left, channel 1 right
    double sampleRate = 0.0;         // the rate the clip was rendered at
    int stamp = 0;                   // the sound-change count of the sound it was made from
};
} // namespace hoven
