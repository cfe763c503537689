/*
 * Feeds the sound engine block by block: processBlock takes over parameter values, a lane snapshot
 * and a reversed clip, renders the stretches between MIDI events, then guards and meters the
 * result. Loads raise loadsInProgress and loadGeneration, which the audio thread checks on both
 * sides of its copy so that it keeps the previous sound until a load is complete. Edits to the
 * lanes are gathered by the async updater into one new snapshot. soundChangeCounter ties the rest
 * together: parameters, lanes, tempo and time signature raise it, and the timer requests a new
 * reversed clip when it has moved.
 */
#include "processor/HovenAudioProcessor.h"

#include "model/LaneTree.h"
#include "model/ParamValuesAction.h"
#include "model/ParameterLayout.h"
#include "processor/OfflineRender.h"
#include "processor/StateBlob.h"
#include "ui/editor/HovenAudioProcessorEditor.h"

#include <cmath>

namespace
{
    constexpr int engineLatencySamples = 32; // one control block in the engine's output ring
    constexpr int handOffTimerMs = 100;
    constexpr double defaultSampleRate = 48000.0;
    constexpr double effectsTailSeconds = 8.0;
    // Used when no effect rings on or when the tail mode cuts the ring; the release time is added
    // to either tail.
    constexpr double dryTailSeconds = 0.05;
    constexpr double roundedTempoStep = 0.05; // smaller drifts do not count as a new sound
    // Compared with normalised parameter values, so rounding noise between the start and end of a
    // gesture makes no undo step.
    constexpr float gestureTolerance = 1.0e-7f;
    constexpr int auditionNote = 60;
    constexpr int allSoundOff = 120;
    constexpr int allNotesOff = 123;

    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };
    const juce::Identifier presetNameProperty { "presetName" };
    const juce::Identifier stateType { "PARAMETERS" };

    // ParameterLayout takes ownership of the parameters, so they are moved out of the container
    // instead of copied.
    juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        auto parameters = hoven::createParameterLayout();
        return { std::make_move_iterator (parameters.begin()), std::make_move_iterator (parameters.end()) };
    }
} // namespace

//==============================================================================
HovenAudioProcessor::HovenAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, makeLayout()),
      laneModel (apvts.state, &undoManager),
      presetManager (*this, apvts, undoManager, laneModel)
{
    const auto& defaults = hoven::ParamSpecTable::get().defaults;
    for (size_t i = 0; i < (size_t) hoven::numParams; ++i)
    {
        // The lookup returns null for an ID the state does not know. Such an entry stays null in
        // rawValues, while liveSources points at the stored default, which lets the audio thread
        // load through liveSources without a test.
        rawValues[i] = apvts.getRawParameterValue (hoven::paramIdTable[i]);
        missingValues[i].store (defaults[i], std::memory_order_relaxed);
        liveSources[i] = rawValues[i] != nullptr ? rawValues[i] : &missingValues[i];
    }

    // processBlock copies no values while a load is running, so the settings must already hold a
    // usable sound before the first copy.
    liveSettings.values = hoven::ParamSpecTable::get().defaults;

    const auto& parameters = getParameters();
    // Indexed by the parameter index that parameterGestureChanged receives, hence sized by the
    // full parameter list and not by numParams.
    gestureStartValues.assign ((size_t) parameters.size(), 0.0f);
    gestureOpen.assign ((size_t) parameters.size(), false);

    for (auto* parameter : parameters)
        parameter->addListener (this);

    for (int i = 0; i < hoven::numParams; ++i)
        apvts.addParameterListener (hoven::paramIdTable[i], &liveValueWatcher);

    apvts.state.addListener (this);

    // Set before the startup preset is loaded, so that a load reported from there is already
    // bracketed for the audio thread.
    presetManager.onLoadStateChanged = [this] (bool starting) { onPresetLoadStateChanged (starting); };
    presetManager.loadStartupPreset();
    updateProgramName();
    // Published directly, after the preset has filled the tree, so the first block finds lanes
    // without waiting for the message loop to deliver an async update.
    publishLaneSnapshot (buildLaneSnapshot());
    startTimer (handOffTimerMs);
}

// The order matters: first the flag that turns queued state restores into no-ops, then the timer,
// which could otherwise create or feed a renderer, then the renderer itself.
HovenAudioProcessor::~HovenAudioProcessor()
{
    *alive = false;
    stopTimer();
    // The renderer's callback publishes through the hand-off and its lock, so it is destroyed here
    // while those members still exist.
    std::unique_ptr<hoven::ReverseRenderer> renderer (std::move (reverseRenderer));
    renderer.reset();
    cancelPendingUpdate();

    apvts.state.removeListener (this);
    for (auto* parameter : getParameters())
        parameter->removeListener (this);

    // The watcher is declared after apvts and therefore destroyed before it; left registered,
    // apvts would keep a pointer to a dead listener.
    for (int i = 0; i < hoven::numParams; ++i)
        apvts.removeParameterListener (hoven::paramIdTable[i], &liveValueWatcher);
}

//==============================================================================
const juce::String HovenAudioProcessor::getName() const { return "Qelta"; }

void HovenAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Allocated here so that meterAndGuard never has to. The last argument keeps the existing
    // memory when the new size fits into it, and jmax covers a host that announces zero samples.
    preGuard.setSize (2, juce::jmax (1, maximumExpectedSamplesPerBlock), false, false, true);
    engine.prepare (sampleRate);
    setLatencySamples (engineLatencySamples);
    voiceMeter.prepare (sampleRate);
    outMeter.prepare (sampleRate);
    liveSettings.sampleRate = sampleRate;
    // Does not advance copiedGeneration, so a change that has not yet been copied by a block is
    // still picked up by the next one.
    hoven::readParamValues (rawValues, liveSettings);
    // Kept for the timer, which renders the reversed clip at the rate the engine runs at.
    preparedSampleRate = sampleRate;
}

void HovenAudioProcessor::releaseResources() {}

// A release of 500 ms gives 8.5 s with the echo on and the tail not cut, and 0.55 s with the
// effects off or the tail cut.
double HovenAudioProcessor::getTailLengthSeconds() const
{
    auto read = [this] (int index)
    {
        // A missing parameter reads as 0, which means an effect that is off, a tail that is not
        // cut and no release.
        const auto* value = rawValues[(size_t) index];
        return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
    };

    const bool effectsRing = read (hoven::pid::fxSpaceOn) > 0.5f || read (hoven::pid::fxRelayOn) > 0.5f
                          || read (hoven::pid::fxEchoOn) > 0.5f;
    const auto tailMode = read (hoven::pid::tailMode);
    // Converting a float to int is undefined for NaN and for values out of range, so finiteness is
    // tested first and the value is limited before the cast. The cast truncates: 1.9 still counts
    // as mode 1.
    const bool tailCut = std::isfinite (tailMode) && (int) juce::jlimit (-1.0f, 3.0f, tailMode) == 1;

    const auto releaseMs = read (hoven::pid::release);
    const auto release = std::isfinite (releaseMs) ? (double) releaseMs * 0.001 : 0.0;

    return (effectsRing && ! tailCut ? effectsTailSeconds : dryTailSeconds) + release;
}

bool HovenAudioProcessor::acceptsMidi() const { return true; }
bool HovenAudioProcessor::producesMidi() const { return false; }
juce::AudioProcessorEditor* HovenAudioProcessor::createEditor() { return new HovenAudioProcessorEditor (*this); }
bool HovenAudioProcessor::hasEditor() const { return true; }
int HovenAudioProcessor::getNumPrograms() { return 1; }
int HovenAudioProcessor::getCurrentProgram() { return 0; }
void HovenAudioProcessor::setCurrentProgram (int) {}

const juce::String HovenAudioProcessor::getProgramName (int index)
{
    // Hosts list the one program by this name; a nameless entry fails the format's conformance checks.
    if (index != 0)
        return {};

    const juce::ScopedLock lock (programNameLock);
    return programName;
}

void HovenAudioProcessor::updateProgramName()
{
    // The preset name is fetched before the lock is taken, so a host asking for the name waits for
    // no more than the assignment.
    auto name = presetManager.getCurrentPresetName();
    if (name.trim().isEmpty())
        name = "Init";

    const juce::ScopedLock lock (programNameLock);
    programName = name;
}

// Renaming by the host is ignored; the name follows the preset through updateProgramName.
void HovenAudioProcessor::changeProgramName (int, const juce::String&) {}

bool HovenAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
void HovenAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    if (numSamples == 0)
    {
        readPlayHead();
        return;
    }

    // There is no input bus, so whatever the host left in the buffer is wiped before rendering.
    buffer.clear();

    // True just for the block in which the transport stops, so the fade is requested once per
    // stop.
    if (readPlayHead())
        engine.requestFadeOut();

    // Read before the values so that a load falling entirely within the copy is noticed. If 4 is
    // read here and a load starts and ends meanwhile, loadsInProgress is 0 again but
    // loadGeneration is 5, and the copy is rejected.
    const auto generation = loadGeneration.load();
    if (loadsInProgress.load() == 0)
    {
        const bool copied = readLiveValues();

        if (loadsInProgress.load() != 0 || loadGeneration.load() != generation)
        {
            // The copy may mix old and new values, so the last complete set is put back.
            // copiedGeneration stays as it was, which makes a later block copy again.
            if (copied)
                liveSettings.values = previousValues;
        }
        else
        {
            // The change count is accepted together with the values it stands for, once the copy
            // is known to be undisturbed by a load.
            if (copied)
                copiedGeneration = pendingGeneration;

            // Inside this branch so that lanes published during a load wait along with its values.
            adoptPendingSnapshot();
        }
    }

    if (liveSettings.lanes != audioSnapshot)
        liveSettings.lanes = audioSnapshot;

    // Live playing follows the exact host tempo; makeSettings uses the rounded one, so that clips
    // are not rendered anew for tiny drifts.
    liveSettings.bpm = hostBpm.load (std::memory_order_relaxed);
    liveSettings.timeSigNumerator = hostTimeSigNumerator.load (std::memory_order_relaxed);
    liveSettings.timeSigDenominator = hostTimeSigDenominator.load (std::memory_order_relaxed);

    // Outside the load check, unlike the snapshot: a clip that is ready is taken during a load
    // too.
    adoptPendingClip();
    if (liveSettings.reverseClip != audioClip)
        liveSettings.reverseClip = audioClip;

    // Acquire pairs with the release in triggerAudition: the velocity read below is the one stored with it.
    if (auditionTrigger.exchange (false, std::memory_order_acquire))
    {
        // Has to come before noteOn, which receives the clip through liveSettings.
        renderReverseClipIfOffline();
        engine.noteOn (auditionNote, auditionVelocity.load (std::memory_order_relaxed), liveSettings);
    }

    int position = 0;
    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        // Note-on and controller messages have three bytes. Skipping shorter ones also guarantees
        // that data[1] and data[2] can be read.
        if (metadata.numBytes < 3)
            continue;

        // Drops the channel, so 0x93 is treated like 0x90 and all sixteen channels play the same
        // instrument.
        const auto status = data[0] & 0xf0;
        // By the MIDI standard a note-on with velocity 0 is a note-off. Note-offs are passed over,
        // so releasing a key does not reach the engine.
        const bool noteOn = status == 0x90 && data[2] != 0;
        const bool stopAll = status == 0xb0 && (data[1] == allSoundOff || data[1] == allNotesOff);

        if (! noteOn && ! stopAll)
            continue;

        // Keeps positions ascending and inside the block. With 512 samples and position at 100, an
        // event at 40 is handled at 100 and one at 700 at 512; without this a render length could
        // be negative or run past the buffer.
        const auto eventPosition = juce::jlimit (position, numSamples, metadata.samplePosition);
        if (eventPosition > position)
        {
            // Everything before the event is rendered first, so that the event takes effect at its
            // own sample and not at the start of the block.
            engine.render (buffer, position, eventPosition - position, liveSettings);
            position = eventPosition;
        }

        if (stopAll)
        {
            engine.requestFadeOut();
        }
        else
        {
            renderReverseClipIfOffline();
            // Maps the MIDI velocity to a range up to 1: 127 gives 1.0 and 64 about 0.504.
            engine.noteOn (data[1], (float) data[2] * (1.0f / 127.0f), liveSettings);
        }
    }

    // Renders what follows the last event, or the whole block when there was none; nothing is left
    // if an event was placed at the very end.
    if (position < numSamples)
        engine.render (buffer, position, numSamples - position, liveSettings);

    meterAndGuard (buffer, numSamples);
    updatePlayState();
}

// Returns true when it has overwritten liveSettings.values. The copy is provisional: processBlock
// either confirms it by moving copiedGeneration or restores previousValues.
bool HovenAudioProcessor::readLiveValues() noexcept
{
    // Nothing moved since the last complete copy: the values in place are exactly what a copy would give.
    // The watcher counts after JUCE has stored each new raw value, so a count seen here (acquire) comes
    // with every value it counted.
    const auto generation = liveValueWatcher.generation.load (std::memory_order_acquire);
    // copiedGeneration starts at 0 and the watcher at 1, so the first attempt always copies.
    if (generation == copiedGeneration)
        return false;

    // The count was read before the values. A change arriving during the loop raises it further,
    // so the next block sees a difference and copies once more.
    pendingGeneration = generation;
    previousValues = liveSettings.values;

    // The same values as hoven::readParamValues, in a loop without a null test.
    const auto& defaults = hoven::ParamSpecTable::get().defaults;
    for (size_t i = 0; i < (size_t) hoven::numParams; ++i)
    {
        const auto value = liveSources[i]->load (std::memory_order_relaxed);
        // A NaN or infinite value is replaced by the parameter's default before it can reach the
        // engine.
        liveSettings.values[i] = std::isfinite (value) ? value : defaults[i];
    }

    return true;
}

void HovenAudioProcessor::meterAndGuard (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr;

    // Both meters in one pass after the guard, the voice meter reading a copy taken before it. A block
    // longer than the host announced falls back to metering on either side of the guard.
    if (numSamples > preGuard.getNumSamples())
    {
        // Enlarging preGuard here would allocate on the audio thread. Instead the same pointers
        // are metered twice, before and after the guard has worked on the buffer.
        voiceMeter.process (left, right, numSamples);
        engine.applyOutputGuard (buffer, numSamples, liveSettings);
        outMeter.process (left, right, numSamples);
        return;
    }

    preGuard.copyFrom (0, 0, buffer, 0, 0, numSamples);
    if (right != nullptr)
        preGuard.copyFrom (1, 0, buffer, 1, 0, numSamples);

    engine.applyOutputGuard (buffer, numSamples, liveSettings);
    hoven::LevelMeter::processPair (voiceMeter, preGuard.getReadPointer (0), right != nullptr ? preGuard.getReadPointer (1) : nullptr,
                                    outMeter, left, right, numSamples);
}

// Stores the host's tempo and time signature, and returns true when the transport has gone from
// playing to stopped since the last known position.
bool HovenAudioProcessor::readPlayHead()
{
    auto* host = getPlayHead();
    if (host == nullptr)
        return false;

    const auto position = host->getPosition();
    // wasPlaying is left alone when no position is given, so a stop during the gap is still
    // noticed with the next position.
    if (! position.hasValue())
        return false;

    const bool playing = position->getIsPlaying();
    const bool stopped = wasPlaying && ! playing;
    wasPlaying = playing;

    if (const auto tempo = position->getBpm(); tempo.hasValue() && *tempo > 0.0 && std::isfinite (*tempo))
    {
        hostBpm.store (*tempo, std::memory_order_relaxed);

        // Measured against the last stored tempo, not the previous block's, so a slow drift adds
        // up. From 120.0, a tempo of 120.03 changes nothing here, while 120.06 is stored and
        // counted as a new sound.
        if (std::abs (*tempo - roundedBpm.load (std::memory_order_relaxed)) >= roundedTempoStep)
        {
            roundedBpm.store (std::round (*tempo * 100.0) / 100.0, std::memory_order_relaxed);
            ++soundChangeCounter;
        }
    }

    // Zero or negative parts are refused, and the last valid signature stays in use.
    if (const auto signature = position->getTimeSignature(); signature.hasValue()
        && signature->numerator >= 1 && signature->denominator >= 1)
    {
        if (signature->numerator != hostTimeSigNumerator.load (std::memory_order_relaxed)
            || signature->denominator != hostTimeSigDenominator.load (std::memory_order_relaxed))
        {
            hostTimeSigNumerator.store (signature->numerator, std::memory_order_relaxed);
            hostTimeSigDenominator.store (signature->denominator, std::memory_order_relaxed);
            // Raised after both stores, so a timer callback that sees the new count also reads the
            // new signature.
            ++soundChangeCounter;
        }
    }

    return stopped;
}

void HovenAudioProcessor::renderReverseClipIfOffline()
{
    // In real time a render here would hold up the audio thread; the clip then comes from the
    // background renderer through the timer.
    if (! isNonRealtime() || ! (liveSettings.values[hoven::pid::reverse] >= 0.5f))
        return;

    // Taken before rendering, so a change made meanwhile leaves the clip with an older stamp and
    // the next note renders it again.
    const auto stamp = soundChangeCounter.load();
    if (audioClip != nullptr && audioClip->stamp == stamp && audioClip->sampleRate == liveSettings.sampleRate)
        return;

    auto clip = hoven::renderReverseClipNow (liveSettings, liveSettings.sampleRate);
    // Without a new clip the previous one stays in place.
    if (clip == nullptr)
        return;

    clip->stamp = stamp;
    // Publishing puts the clip into the pool, which keeps it alive after the audio side drops it,
    // and replaces an older pending clip that the next block would otherwise adopt over this one.
    publishReverseClip (clip);
    audioClip = clip;
    liveSettings.reverseClip = clip;
}

// Triggers are not queued: two that arrive before the audio thread looks become one note, at the
// later velocity.
void HovenAudioProcessor::triggerAudition (float velocity) noexcept
{
    auditionVelocity.store (velocity, std::memory_order_relaxed);
    auditionTrigger.store (true, std::memory_order_release);
}

// The three values are stored independently, so a reader on another thread may briefly see them
// from two different blocks.
void HovenAudioProcessor::updatePlayState() noexcept
{
    sounding.store (engine.isSounding(), std::memory_order_relaxed);
    playPositionSeconds.store (engine.playPositionSeconds(), std::memory_order_relaxed);
    playLengthSeconds.store (engine.playLengthSeconds(), std::memory_order_relaxed);
}

//==============================================================================
void HovenAudioProcessor::publishLaneSnapshot (hoven::LaneSnapshot::Ptr snapshot)
{
    const juce::ScopedLock lock (handOffLock);
    snapshotHandOff.publish (std::move (snapshot));
    // New lanes make the current reversed clip outdated; the higher count lets the timer request
    // another.
    ++soundChangeCounter;
}

// Leaves soundChangeCounter alone. If a clip raised it, each delivered clip would cause the next
// request without end.
void HovenAudioProcessor::publishReverseClip (hoven::ReverseClip::Ptr clip)
{
    const juce::ScopedLock lock (handOffLock);
    clipHandOff.publish (std::move (clip));
}

void HovenAudioProcessor::adoptPendingSnapshot() noexcept { snapshotHandOff.adopt (audioSnapshot); }
void HovenAudioProcessor::adoptPendingClip() noexcept { clipHandOff.adopt (audioClip); }

hoven::LaneSnapshot::Ptr HovenAudioProcessor::buildLaneSnapshot()
{
    return hoven::LaneSnapshot::buildPrepared (laneModel);
}

hoven::HovenSettings HovenAudioProcessor::makeSettings()
{
    hoven::HovenSettings settings;
    hoven::readParamValues (rawValues, settings);
    settings.lanes = buildLaneSnapshot();
    settings.bpm = roundedBpm.load (std::memory_order_relaxed);
    settings.timeSigNumerator = hostTimeSigNumerator.load (std::memory_order_relaxed);
    settings.timeSigDenominator = hostTimeSigDenominator.load (std::memory_order_relaxed);
    // The host may not have set a rate yet, in which case getSampleRate is not positive.
    settings.sampleRate = getSampleRate() > 0.0 ? getSampleRate() : defaultSampleRate;
    return settings;
}

//==============================================================================
void HovenAudioProcessor::valueTreeChanged (const juce::ValueTree& tree)
{
    // Climbs from the changed tree to the root, so an edit at whatever depth inside LANES counts,
    // while changes to parameter entries build no snapshot.
    for (auto t = tree; t.isValid(); t = t.getParent())
    {
        if (t.hasType (hoven::laneIds::LANES))
        {
            presetManager.lanesDirty = true;
            // Triggers that arrive before the message loop gets round to them merge, so an edit
            // touching many properties builds one snapshot.
            triggerAsyncUpdate();
            return;
        }
    }
}

void HovenAudioProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The name counts only on the state's root, not on a nested tree with a property of the same
    // name.
    if (property == presetNameProperty && tree == apvts.state)
        updateProgramName();

    valueTreeChanged (tree);
}

void HovenAudioProcessor::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) { valueTreeChanged (parent); }
// Starts from the parent because a removed child no longer has a way up to LANES.
void HovenAudioProcessor::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) { valueTreeChanged (parent); }
void HovenAudioProcessor::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) { valueTreeChanged (parent); }

// The whole state has been replaced, which sends no separate property or child callbacks, so the
// name and the lanes are both brought up to date here.
void HovenAudioProcessor::valueTreeRedirected (juce::ValueTree&)
{
    updateProgramName();
    triggerAsyncUpdate();
}

// Can be called on whichever thread sets the parameter, the audio thread included, so it touches
// nothing but atomics.
void HovenAudioProcessor::parameterValueChanged (int, float)
{
    ++soundChangeCounter;
    presetManager.paramsDirty.store (true, std::memory_order_relaxed);
}

void HovenAudioProcessor::parameterGestureChanged (int index, bool starting)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // The undo history and the gesture arrays belong to the message thread; gestures from
    // elsewhere are not recorded.
    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
        return;

    if (index < 0 || index >= (int) gestureStartValues.size())
        return;

    auto* parameter = getParameters()[index];
    const auto i = (size_t) index;

    if (starting)
    {
        gestureStartValues[i] = parameter->getValue();
        gestureOpen[i] = true;
        return;
    }

    // An end without a recorded start has no old value to return to.
    if (! gestureOpen[i])
        return;

    gestureOpen[i] = false;
    const auto now = parameter->getValue();

    // One undo step covers the whole drag: from 0.2 to 0.7 it holds just these two values, and a
    // click that moves nothing adds no step.
    if (std::abs (now - gestureStartValues[i]) > gestureTolerance)
        undoManager.perform (new hoven::ParamValuesAction (*this, { index }, { gestureStartValues[i] }, { now }));
}

void HovenAudioProcessor::handleAsyncUpdate()
{
    publishLaneSnapshot (buildLaneSnapshot());
}

void HovenAudioProcessor::onPresetLoadStateChanged (bool starting)
{
    if (starting)
    {
        // Raised before the parameters change, so the audio thread stops taking values over.
        // loadGeneration also exposes a load that begins and ends within one copy.
        ++loadsInProgress;
        ++loadGeneration;
        return;
    }

    // The snapshot built next already contains the edits an outstanding update would have
    // published.
    cancelPendingUpdate();
    publishLaneSnapshot (buildLaneSnapshot());
    // Lowered after publishing, so the first block that accepts the new values can adopt the new
    // lanes with them.
    --loadsInProgress;
}

void HovenAudioProcessor::timerCallback()
{
    const auto* reverse = rawValues[hoven::pid::reverse];
    // Written as a negated comparison so that NaN counts as off.
    if (reverse == nullptr || ! (reverse->load() >= 0.5f))
        return;

    // Read before the settings are gathered; a change in between gives a different count at the
    // next tick and therefore another request.
    const auto stamp = soundChangeCounter.load();
    const auto rate = preparedSampleRate > 0.0 ? preparedSampleRate : defaultSampleRate;
    if (stamp == lastRequestStamp && rate == lastRequestRate)
        return;

    lastRequestStamp = stamp;
    lastRequestRate = rate;

    if (reverseRenderer == nullptr)
        reverseRenderer = std::make_unique<hoven::ReverseRenderer> ([this] (hoven::ReverseClip::Ptr clip) { onReverseClipReady (clip); });

    auto settings = makeSettings();
    // Uses the rate that was compared above, so the request matches what lastRequestRate records.
    settings.sampleRate = rate;
    reverseRenderer->request (settings, stamp);
}

void HovenAudioProcessor::onReverseClipReady (hoven::ReverseClip::Ptr clip)
{
    publishReverseClip (std::move (clip));
}

//==============================================================================
void HovenAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    hoven::writeStateBlob (apvts.copyState(), destination);
}

void HovenAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The state type is a constant, not read from the tree: a host thread may restore while the message
    // thread replaces that tree.
    auto root = hoven::readStateBlob (data, sizeInBytes, stateType.toString());
    // Data that cannot be read leaves the current sound untouched.
    if (root == nullptr)
        return;

    const auto newState = juce::ValueTree::fromXml (*root);

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && messageManager->isThisTheMessageThread())
    {
        applyStateOnMessageThread (newState);
        return;
    }

    // Off the message thread the restore has two parts: parameters and lanes take effect here at
    // once, and the state tree is replaced later by the queued call.
    ++loadsInProgress;
    ++loadGeneration;
    resetMissingParameters (newState);

    for (auto* child = root->getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (! child->getTagName().equalsIgnoreCase ("PARAM"))
            continue;

        auto* parameter = apvts.getParameter (child->getStringAttribute (idProperty));
        if (parameter == nullptr)
            continue;

        // Stored values are in the parameter's own units and are converted to 0..1 below. An entry
        // without a value gets the default, and one that is not finite is skipped.
        const auto value = child->hasAttribute (valueProperty)
                             ? (float) child->getStringAttribute (valueProperty).getDoubleValue()
                             : parameter->convertFrom0to1 (parameter->getDefaultValue());

        if (std::isfinite (value))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    auto restoredState = newState;
    // apvts.state still holds the old lanes at this point, so the snapshot is built from the
    // restored tree through a temporary model without undo history.
    hoven::LaneModel restoredLanes (restoredState, nullptr);
    auto snapshot = hoven::LaneSnapshot::build (restoredLanes);
    snapshot->prepare();
    publishLaneSnapshot (snapshot);
    --loadsInProgress;

    juce::MessageManager::callAsync ([this, weakAlive = std::weak_ptr<bool> (alive), newState]
    {
        // The call may run after the processor is gone. The weak pointer has then expired, and
        // nothing of this object is touched.
        if (auto stillAlive = weakAlive.lock(); stillAlive != nullptr && *stillAlive)
            applyStateOnMessageThread (newState);
    });
}

void HovenAudioProcessor::applyStateOnMessageThread (const juce::ValueTree& newState)
{
    // Counted and not a flag, so overlapping loads keep the audio thread waiting until the last
    // one ends.
    ++loadsInProgress;
    ++loadGeneration;
    resetMissingParameters (newState);

    // A value that is not a number would reach the parameter as it stands; it keeps its current value.
    auto state = newState;
    for (auto child : state)
    {
        auto* parameter = apvts.getParameter (child.getProperty (idProperty).toString());
        if (parameter != nullptr && child.hasProperty (valueProperty)
            && ! std::isfinite ((float) child.getProperty (valueProperty).toString().getDoubleValue()))
            child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getValue()), nullptr);
    }

    apvts.replaceState (state);
    // replaceState has just triggered an update through valueTreeRedirected; the next line does
    // its work directly, before the load is declared finished.
    cancelPendingUpdate();
    publishLaneSnapshot (buildLaneSnapshot());
    --loadsInProgress;
    // The recorded steps belong to the replaced state. apvts was built without an undo manager, so
    // the history is cleared here explicitly.
    undoManager.clearUndoHistory();
    presetManager.onStateRestored();
}

// Without this, a state saved without some parameter would inherit that parameter's value from the
// sound before it.
void HovenAudioProcessor::resetMissingParameters (const juce::ValueTree& newState)
{
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        if (! newState.getChildWithProperty (idProperty, ranged->paramID).isValid())
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership and deletes the processor.
    return new HovenAudioProcessor();
}
