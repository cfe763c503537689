#pragma once

#include "engine/LevelMeter.h"
#include "engine/SoundEngine.h"
#include "model/HovenSettings.h"
#include "model/LaneModel.h"
#include "model/LaneSnapshot.h"
#include "model/ParamSpecTable.h"
#include "model/ReverseClip.h"
#include "processor/HandOff.h"
#include "processor/PresetManager.h"
#include "processor/ReverseRenderer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** The instrument as the host and the standalone wrapper see it. It owns everything that outlives an
    editor window: the parameters and their state tree, the undo history, the lane model, the engine of
    the audio thread, the meters and the hand-offs of lane snapshots and reversed clips to that thread.
*/
class HovenAudioProcessor final : public juce::AudioProcessor,
                                  private juce::ValueTree::Listener,
                                  private juce::AudioProcessorParameter::Listener,
                                  private juce::AsyncUpdater,
                                  private juce::Timer
{
public:
    HovenAudioProcessor();
    ~HovenAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** A complete render parameter block of the current sound for an offline render (message thread). */
    hoven::HovenSettings makeSettings();

    /** Publishes a lane snapshot or a reversed clip to the audio thread (never from the audio thread in
        real-time processing). */
    void publishLaneSnapshot (hoven::LaneSnapshot::Ptr snapshot);
    void publishReverseClip (hoven::ReverseClip::Ptr clip);

    /** A fresh, prepared snapshot of the current LANES tree (message thread). */
    hoven::LaneSnapshot::Ptr buildLaneSnapshot();

    /** Brackets a state or preset load so that the audio thread keeps the previous complete values. */
    void onPresetLoadStateChanged (bool starting);

    /** The play pad's audition (any thread): publishes the velocity, then the trigger with release order,
        so the audio thread, which takes the trigger with acquire order, plays the note at this velocity. */
    void triggerAudition (float velocity) noexcept;

    void applyStateOnMessageThread (const juce::ValueTree& newState);
    void resetMissingParameters (const juce::ValueTree& newState);

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;
    hoven::LaneModel laneModel;
    hoven::PresetManager presetManager;

    hoven::LevelMeter voiceMeter;
    hoven::LevelMeter outMeter;

    std::atomic<bool> auditionTrigger { false };
    std::atomic<float> auditionVelocity { 1.0f };
    std::atomic<bool> sounding { false };
    std::atomic<double> playPositionSeconds { 0.0 };
    std::atomic<double> playLengthSeconds { 0.0 };
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<double> roundedBpm { 120.0 };
    std::atomic<int> hostTimeSigNumerator { 4 };
    std::atomic<int> hostTimeSigDenominator { 4 };
    std::atomic<int> soundChangeCounter { 1 };
    std::atomic<int> loadsInProgress { 0 };
    std::atomic<int> loadGeneration { 0 };

    /** Held by every publisher of a snapshot or a clip; never taken by the audio thread in real time. */
    juce::CriticalSection handOffLock;
    hoven::HandOff<hoven::LaneSnapshot> snapshotHandOff;
    hoven::HandOff<hoven::ReverseClip> clipHandOff;

private:
    bool readPlayHead();
    void renderReverseClipIfOffline();
    void adoptPendingSnapshot() noexcept;
    void adoptPendingClip() noexcept;
    void updatePlayState() noexcept;
    bool readLiveValues() noexcept;
    void meterAndGuard (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void onReverseClipReady (hoven::ReverseClip::Ptr clip);

    void valueTreeChanged (const juce::ValueTree& tree);
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void parameterValueChanged (int index, float value) override;
    void parameterGestureChanged (int index, bool starting) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    bool wasPlaying = false;
    std::unique_ptr<hoven::ReverseRenderer> reverseRenderer;
    int lastRequestStamp = 0;
    double lastRequestRate = 0.0;
    double preparedSampleRate = 0.0;
    hoven::SoundEngine engine;
    hoven::RawParamValues rawValues {};
    // rawValues with every missing entry pointing at its default, so the per-block copy needs no null test.
    std::array<std::atomic<float>, hoven::numParams> missingValues {};
    hoven::RawParamValues liveSources {};
    // Counts changes of the raw values; the audio thread copies them only when the count has moved.
    struct LiveValueWatcher final : public juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override { generation.fetch_add (1, std::memory_order_release); }
        std::atomic<juce::uint32> generation { 1 };
    };

    LiveValueWatcher liveValueWatcher;
    juce::uint32 copiedGeneration = 0;
    juce::uint32 pendingGeneration = 0;
    std::array<float, hoven::numParams> previousValues {};

    // The block before the output guard, for the meter that shows it (sized in prepareToPlay).
    juce::AudioBuffer<float> preGuard;
    hoven::HovenSettings liveSettings;
    hoven::LaneSnapshot::Ptr audioSnapshot;
    hoven::ReverseClip::Ptr audioClip;
    std::vector<float> gestureStartValues;
    std::vector<bool> gestureOpen;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    // The one program's name for the host: a copy of the preset name, because a host may ask for it on a
    // thread other than the message thread, which alone writes the state tree.
    juce::CriticalSection programNameLock;
    juce::String programName { "Init" };
    void updateProgramName();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HovenAudioProcessor)
};
