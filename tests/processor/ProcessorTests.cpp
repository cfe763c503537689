/*
 * Exercises the plug-in processor from outside: parameters, state, undo, tempo, meters and
 * rendered audio, then the hand-off between threads and the state blob parser. Tests either take a
 * bare processor from makeProcessor or use PreparedProcessor, which is ready to render, and drive
 * it block by block. Work that the processor posts to the message thread takes effect only when a
 * test calls pumpMessages, so the order of host call, join and pump is part of what is checked.
 * Extra threads stand in for the host and for a lock holder.
 */
#include "processor/HovenAudioProcessor.h"
#include "processor/StateBlob.h"

#include "model/LaneTree.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace hoven;

namespace
{
// createPluginFilter hands over a raw pointer that the caller owns, so it goes straight into the
// unique_ptr. The processor is not prepared yet; tests that render must call prepareToPlay first.
std::unique_ptr<HovenAudioProcessor> makeProcessor()
{
    return std::unique_ptr<HovenAudioProcessor> (static_cast<HovenAudioProcessor*> (createPluginFilter()));
}

juce::RangedAudioParameter& parameter (HovenAudioProcessor& p, const char* id)
{
    auto* result = p.apvts.getParameter (id);
    jassert (result != nullptr);
    return *result;
}

// Takes the value in the parameter's own units, such as 500 for a release in milliseconds, and
// converts it to the 0 to 1 range that setValueNotifyingHost expects. Listeners are told, so the
// processor sees it as a host or editor change.
void setReal (HovenAudioProcessor& p, const char* id, float value)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

// Reads the atomic that holds the value in real units, not the normalised 0 to 1 value that
// getValue returns.
float real (HovenAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

/** A play head whose position the test sets. */
struct TestPlayHead final : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    // Tests write this between blocks, on the same thread that calls processBlock, so it needs no
    // lock.
    PositionInfo info;
};

// The loudest absolute sample of all channels. The range from start to start + count must lie
// inside the buffer.
float peakOf (const juce::AudioBuffer<float>& b, int start, int count)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = std::max (peak, b.getMagnitude (ch, start, count));
    return peak;
}

// A processor prepared for stereo at 48 kHz with blocks of 512 samples, about 10.7 ms each. Sound
// carries over from one process call to the next, so a test that needs silence at the start takes
// a new fixture.
struct PreparedProcessor
{
    PreparedProcessor()
    {
        p->setPlayConfigDetails (0, 2, 48000.0, blockSize);
        p->prepareToPlay (48000.0, blockSize);
    }

    // Renders one block. The MIDI is copied because processBlock takes a buffer it may change,
    // while callers pass the same noteOn again. A new AudioBuffer is not cleared, so the result
    // relies on processBlock writing every sample.
    juce::AudioBuffer<float> process (const juce::MidiBuffer& midiIn = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi (midiIn);
        p->processBlock (buffer, midi);
        return buffer;
    }

    static constexpr int blockSize = 512;
    // Created by its initialiser before the constructor body runs, which is why the body can
    // already prepare it.
    std::unique_ptr<HovenAudioProcessor> p = makeProcessor();
};

//==============================================================================
TEST (Processor, StartsOnTheInitSoundWithAnEmptyHistory)
{
    auto p = makeProcessor();

    EXPECT_EQ (p->getName(), "Qelta");
    EXPECT_EQ (p->apvts.state.getType().toString(), "PARAMETERS");
    EXPECT_EQ (p->apvts.state.getProperty ("presetName").toString(), "Init");
    EXPECT_FLOAT_EQ (real (*p, "lengthBars"), 4.0f);
    EXPECT_NEAR (real (*p, "output"), -1.7f, 1.0e-4f);
    EXPECT_FLOAT_EQ (real (*p, "cutoff"), 20000.0f);

    for (auto* id : { "pitch", "cutoff", "volume", "noiseLevel" })
        EXPECT_TRUE (p->laneModel.hasLane (id)) << id;

    EXPECT_FALSE (p->undoManager.canUndo());
    EXPECT_TRUE (p->isBusesLayoutSupported (p->getBusesLayout()));
}

TEST (Processor, AnswersMakeSettingsBeforeItIsPrepared)
{
    auto p = makeProcessor();
    const auto settings = p->makeSettings();

    EXPECT_EQ (settings.sampleRate, 48000.0);
    EXPECT_EQ (settings.bpm, 120.0);
    EXPECT_EQ (settings.note, 60);
    EXPECT_NE (settings.lanes, nullptr);
    EXPECT_FLOAT_EQ (settings.values[pid::lengthBars], 4.0f);
}

TEST (Processor, TailLengthFollowsTheEffectsAndTheRelease)
{
    auto p = makeProcessor();
    setReal (*p, "release", 500.0f);
    // 500 ms of release is 0.5 s, and the expected tail adds 0.05 s to it.
    EXPECT_NEAR (p->getTailLengthSeconds(), 0.55, 1.0e-6);

    setReal (*p, "fxEchoOn", 1.0f);
    setReal (*p, "tailMode", 1.0f); // Cut
    EXPECT_NEAR (p->getTailLengthSeconds(), 0.55, 1.0e-6);

    // The echo has been on since the previous step, but only Ring lets it lengthen the tail, from
    // 0.55 s to 8.5 s.
    setReal (*p, "tailMode", 0.0f); // Ring
    EXPECT_NEAR (p->getTailLengthSeconds(), 8.5, 1.0e-6);
}

TEST (Processor, AcceptsOnlyAStereoMainOutput)
{
    auto p = makeProcessor();
    juce::AudioProcessor::BusesLayout layout;

    layout.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_FALSE (p->isBusesLayoutSupported (layout));

    layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE (p->isBusesLayoutSupported (layout));

    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    // An added mono input leaves the answer at true: the main output alone decides here.
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (p->isBusesLayoutSupported (layout));
}

TEST (Processor, ReportsItsLatencyToTheHostOnce)
{
    struct LatencyListener final : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            latencyReports += details.latencyChanged ? 1 : 0;
        }
        int latencyReports = 0;
    } listener;

    auto p = makeProcessor();
    // Added after construction, so the count covers only the two prepareToPlay calls. The second
    // one finds the latency at 32 samples already and must not report it again.
    p->addListener (&listener);
    p->prepareToPlay (48000.0, 512);
    p->prepareToPlay (48000.0, 512);
    p->removeListener (&listener);

    EXPECT_EQ (p->getLatencySamples(), 32);
    EXPECT_EQ (listener.latencyReports, 1);
}

TEST (Processor, TheOneProgramCarriesTheCurrentPresetName)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (0), "Init");
    EXPECT_EQ (p->getProgramName (1), "");

    const auto list = p->presetManager.getPresetList();
    // list[3] is read next, so the test has to stop here if there are fewer than four presets.
    ASSERT_GT (list.size(), 3u);
    ASSERT_TRUE (p->presetManager.loadPreset (list[3]));
    EXPECT_EQ (p->getProgramName (0), list[3].name);

    // A restored state brings its own name, on the message thread and through the posted application.
    auto source = makeProcessor();
    source->apvts.state.setProperty ("presetName", "My Lift", nullptr);
    juce::MemoryBlock blob;
    source->getStateInformation (blob);
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (p->getProgramName (0), "My Lift");

    source->apvts.state.setProperty ("presetName", "Host Restore", nullptr);
    source->getStateInformation (blob);
    // Off the message thread the call only posts the change to the tree, so the new name shows
    // after the pump and not after the join.
    std::thread host ([&] { p->setStateInformation (blob.getData(), (int) blob.getSize()); });
    host.join();
    test::pumpMessages (100);
    EXPECT_EQ (p->getProgramName (0), "Host Restore");

    // A blank name never reaches the host as a nameless program.
    for (auto* blank : { "", "   " })
    {
        p->apvts.state.setProperty ("presetName", blank, nullptr);
        EXPECT_EQ (p->getProgramName (0), "Init") << "'" << blank << "'";
    }

    EXPECT_EQ (p->getNumPrograms(), 1);
}

TEST (Processor, TheAuditionPlaysOneNoteAtTheVelocityHandedWithIt)
{
    // Each velocity gets its own fixture, so both notes start from the same state. Forty blocks of
    // 512 samples are 20480 samples, about 0.43 s, and the loudest sample among them is compared.
    auto levelAfterAudition = [] (float velocity)
    {
        PreparedProcessor fixture;
        fixture.p->triggerAudition (velocity);
        float peak = 0.0f;
        for (int block = 0; block < 40; ++block)
            peak = std::max (peak, peakOf (fixture.process(), 0, PreparedProcessor::blockSize));
        EXPECT_FALSE (fixture.p->auditionTrigger.load()); // taken by the first block
        EXPECT_TRUE (fixture.p->sounding.load());
        return peak;
    };

    const auto full = levelAfterAudition (1.0f);
    const auto quarter = levelAfterAudition (0.25f);
    ASSERT_GT (full, 1.0e-3f);
    // The level follows velocity in proportion: a quarter of the velocity gives a quarter of the
    // peak, with 0.2 to 0.3 accepted.
    EXPECT_NEAR (quarter / full, 0.25f, 0.05f);

    // Without a trigger nothing starts.
    PreparedProcessor idle;
    for (int block = 0; block < 4; ++block)
        EXPECT_EQ (peakOf (idle.process(), 0, PreparedProcessor::blockSize), 0.0f);
    EXPECT_FALSE (idle.p->sounding.load());
}

TEST (Processor, TheVoiceMeterShowsTheBlockBeforeTheGuardAndTheOutMeterAfterIt)
{
    // Blocks up to the announced size and one host block longer than announced take different paths.
    for (const int blockSize : { 256, 300 })
    {
        auto p = makeProcessor();
        p->setPlayConfigDetails (0, 2, 48000.0, 256);
        p->prepareToPlay (48000.0, 256);
        // Raises the level so that the voice peak passes full scale; otherwise the guard would
        // have nothing to hold down and both meters would agree.
        setReal (*p, "output", 12.0f);
        setReal (*p, "outClipOn", 1.0f);
        setReal (*p, "outClipMode", 0.0f);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer noteOn, none;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
        p->processBlock (buffer, noteOn);

        float voicePeak = 0.0f, outPeak = 0.0f, guardedPeak = 0.0f;
        // The start-up sound rises over its whole length: play it to its end.
        for (int block = 0; block < 3000 && p->sounding.load(); ++block)
        {
            p->processBlock (buffer, none);
            voicePeak = std::max (voicePeak, std::max (p->voiceMeter.peak (0), p->voiceMeter.peak (1)));
            outPeak = std::max (outPeak, std::max (p->outMeter.peak (0), p->outMeter.peak (1)));
            guardedPeak = std::max (guardedPeak, peakOf (buffer, 0, blockSize));
        }

        SCOPED_TRACE (blockSize);
        EXPECT_GT (voicePeak, 1.05f);
        EXPECT_LE (outPeak, 1.0f);
        EXPECT_NEAR (outPeak, guardedPeak, 0.05f);
    }
}

TEST (Processor, AValueChangedAfterQuietBlocksReachesTheNextBlocks)
{
    PreparedProcessor fixture;
    auto& p = *fixture.p;
    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    fixture.process (noteOn);
    for (int i = 0; i < 40; ++i)
        fixture.process(); // nothing changes: the blocks keep the values they have
    const auto before = peakOf (fixture.process(), 0, PreparedProcessor::blockSize);
    ASSERT_GT (before, 1.0e-3f);

    // From a host thread, as automation arrives, and then from the message thread.
    std::thread host ([&] { setReal (p, "output", -24.0f); });
    host.join();
    for (int i = 0; i < 4; ++i)
        fixture.process();
    EXPECT_LT (peakOf (fixture.process(), 0, PreparedProcessor::blockSize), 0.15f * before);

    // Brings the output to about 0 dB, slightly above where it began, so the peak has to return to
    // at least half of the earlier one.
    setReal (p, "output", real (p, "output") + 24.0f);
    for (int i = 0; i < 4; ++i)
        fixture.process();
    EXPECT_GT (peakOf (fixture.process(), 0, PreparedProcessor::blockSize), 0.5f * before);
}

//==============================================================================
TEST (Processor, AKnobGestureBecomesOneUndoStep)
{
    auto p = makeProcessor();
    auto& cutoff = parameter (*p, "cutoff");
    // Kept as a normalised value, since undo must bring back the value from before the gesture and
    // not the 0.3 passed on the way.
    const auto start = cutoff.getValue();

    cutoff.beginChangeGesture();
    cutoff.setValueNotifyingHost (0.3f);
    cutoff.setValueNotifyingHost (0.4f);
    cutoff.endChangeGesture();

    ASSERT_TRUE (p->undoManager.canUndo());
    p->undoManager.undo();
    EXPECT_NEAR (cutoff.getValue(), start, 1.0e-6f);
    p->undoManager.redo();
    EXPECT_NEAR (cutoff.getValue(), 0.4f, 1.0e-6f);
}

TEST (Processor, AGestureBackAtItsStartOrFromAnotherThreadLeavesNoStep)
{
    auto p = makeProcessor();
    auto& volume = parameter (*p, "volume");
    const auto start = volume.getValue();

    volume.beginChangeGesture();
    volume.setValueNotifyingHost (0.2f);
    // The start and end of a gesture are what count: a value that moved to 0.2 and came back
    // changed nothing worth undoing.
    volume.setValueNotifyingHost (start);
    volume.endChangeGesture();
    EXPECT_FALSE (p->undoManager.canUndo());

    // An end without a start (a gesture that began on another parameter) is ignored.
    parameter (*p, "reso").beginChangeGesture();
    volume.setValueNotifyingHost (0.1f);
    volume.endChangeGesture();
    EXPECT_FALSE (p->undoManager.canUndo());

    // A gesture made off the message thread, as a host may do, must not reach the undo history
    // even though the value really changes to 0.9.
    std::thread host ([&]
    {
        volume.beginChangeGesture();
        volume.setValueNotifyingHost (0.9f);
        volume.endChangeGesture();
    });
    host.join();
    EXPECT_FALSE (p->undoManager.canUndo());
}

TEST (Processor, CountsEverySoundChange)
{
    auto p = makeProcessor();
    const auto before = p->soundChangeCounter.load();

    setReal (*p, "cutoff", 1000.0f);
    // A parameter change is counted synchronously, so exactly one more is expected with no pump in
    // between.
    EXPECT_EQ (p->soundChangeCounter.load(), before + 1);

    p->laneModel.setCurve ("reso", { { 0.0f, 0.2f, 0.0f, 0 }, { 1.0f, 0.8f, 0.0f, 0 } }, 0.0f);
    // A lane edit is counted only once the message loop has run. The number of counts it causes is
    // left open, hence the check for greater than.
    test::pumpMessages (50);
    EXPECT_GT (p->soundChangeCounter.load(), before + 1);
}

//==============================================================================
TEST (Processor, FollowsTheHostTempoWithARoundedCopyForRenders)
{
    PreparedProcessor fixture;
    auto& p = *fixture.p;
    TestPlayHead playHead;
    p.setPlayHead (&playHead);

    playHead.info.setBpm (128.0);
    fixture.process();
    EXPECT_EQ (p.hostBpm.load(), 128.0);
    EXPECT_EQ (p.roundedBpm.load(), 128.0);

    const auto counter = p.soundChangeCounter.load();
    // Rounded to a tenth, 127.97 is still 128.0, so hostBpm follows exactly while roundedBpm and
    // the sound counter stay put. Small tempo jitter therefore does not count as a new sound.
    playHead.info.setBpm (127.97);
    fixture.process();
    EXPECT_EQ (p.hostBpm.load(), 127.97);
    EXPECT_EQ (p.roundedBpm.load(), 128.0);
    EXPECT_EQ (p.soundChangeCounter.load(), counter);

    // This time the tenth itself changes, from 128.0 to 127.9, which counts as one sound change.
    playHead.info.setBpm (127.9);
    fixture.process();
    EXPECT_NEAR (p.roundedBpm.load(), 127.9, 1.0e-9);
    EXPECT_EQ (p.soundChangeCounter.load(), counter + 1);

    playHead.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    fixture.process();
    EXPECT_EQ (p.hostTimeSigNumerator.load(), 7);
    EXPECT_EQ (p.hostTimeSigDenominator.load(), 8);
    EXPECT_EQ (p.makeSettings().timeSigNumerator, 7);

    // A tempo of 0 and a time signature with numerator 0 are unusable, so the processor has to
    // keep the last good values, 127.9 and 7.
    playHead.info.setBpm (0.0);
    playHead.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 0, 4 });
    fixture.process();
    EXPECT_NEAR (p.hostBpm.load(), 127.9, 1.0e-9);
    EXPECT_EQ (p.hostTimeSigNumerator.load(), 7);
    // playHead is declared after the fixture and dies before it, so the processor must let go of
    // the pointer first.
    p.setPlayHead (nullptr);
}

TEST (Processor, ATransportStopFadesTheSoundOut)
{
    PreparedProcessor fixture;
    auto& p = *fixture.p;
    TestPlayHead playHead;
    // The sound must begin while the transport runs, because it is the change from playing to
    // stopped that starts the fade.
    playHead.info.setIsPlaying (true);
    p.setPlayHead (&playHead);

    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    fixture.process (noteOn);
    for (int i = 0; i < 8; ++i)
        fixture.process();
    ASSERT_TRUE (p.sounding.load());
    ASSERT_GT (peakOf (fixture.process(), 0, PreparedProcessor::blockSize), 1.0e-3f);

    // The fade lasts 15 ms and the engine's output runs one 32-sample control block late.
    playHead.info.setIsPlaying (false);
    // Two blocks are kept because the fade does not fit in one: its last sample may come as late
    // as 784, and a block ends at 512.
    const auto first = fixture.process();
    const auto second = fixture.process();
    int lastSound = -1;
    // Walks both blocks as one stretch of 1024 samples. Index 700, for example, is sample 188 of
    // the second block. lastSound ends as the last index where either channel is not exactly zero.
    for (int i = 0; i < 2 * PreparedProcessor::blockSize; ++i)
    {
        const auto& b = i < PreparedProcessor::blockSize ? first : second;
        const auto j = i % PreparedProcessor::blockSize;
        if (std::abs (b.getSample (0, j)) > 0.0f || std::abs (b.getSample (1, j)) > 0.0f)
            lastSound = i;
    }
    EXPECT_GT (lastSound, 0);
    // 15 ms at 48 kHz are 720 samples, the late control block adds 32, and another 32 are allowed
    // as margin.
    EXPECT_LE (lastSound, 720 + 32 + 32);
    EXPECT_FALSE (p.sounding.load());
    p.setPlayHead (nullptr);
}

TEST (Processor, ABlockDuringALoadKeepsThePreviousValues)
{
    PreparedProcessor fixture;
    auto& p = *fixture.p;
    // With no lanes left, the level depends on the parameters alone. The pump lets the emptied
    // lane set reach the audio side before the first note.
    p.laneModel.clearAll();
    test::pumpMessages (50);

    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    fixture.process (noteOn);
    for (int i = 0; i < 4; ++i)
        fixture.process();
    const auto before = peakOf (fixture.process(), 0, PreparedProcessor::blockSize);

    // While a load is announced, the audio side keeps its old values, so the volume of 0 set next
    // stays unheard until the flag is cleared below.
    p.onPresetLoadStateChanged (true);
    setReal (p, "volume", 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_GT (peakOf (fixture.process(), 0, PreparedProcessor::blockSize), 0.5f * before);

    p.onPresetLoadStateChanged (false);
    for (int i = 0; i < 6; ++i)
        fixture.process();
    EXPECT_LT (peakOf (fixture.process(), 0, PreparedProcessor::blockSize), 0.01f * before);
}

//==============================================================================
void useShortReverseSound (HovenAudioProcessor& p)
{
    // At 100 ms and with no release the sound lasts 4800 samples, a little under ten blocks, so
    // the 40 blocks rendered by the callers cover it from end to end.
    setReal (p, "lengthMode", 1.0f);
    setReal (p, "lengthMs", 100.0f);
    setReal (p, "release", 0.0f);
    setReal (p, "reverse", 1.0f);
}

// Sends the MIDI with the first block only and renders the rest without any, so one note is heard
// over the given number of blocks. The first block is rendered even if blocks is below 1.
float loudestOfBlocks (PreparedProcessor& fixture, const juce::MidiBuffer& first, int blocks)
{
    float peak = peakOf (fixture.process (first), 0, PreparedProcessor::blockSize);
    for (int i = 1; i < blocks; ++i)
        peak = std::max (peak, peakOf (fixture.process(), 0, PreparedProcessor::blockSize));
    return peak;
}

TEST (Processor, InReverseTheBackgroundRendererDeliversTheClipTheNextNotePlays)
{
    PreparedProcessor fixture;
    auto& p = *fixture.p;
    useShortReverseSound (p);

    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

    // Without a clip yet, a reverse note has nothing to play.
    fixture.process();
    EXPECT_EQ (loudestOfBlocks (fixture, noteOn, 4), 0.0f);

    // The timer asks for a clip; the renderer thread publishes it; the next block adopts it. The pool
    // belongs to the publishers, so it is looked at under their lock.
    auto published = [&p]
    {
        const juce::ScopedLock lock (p.handOffLock);
        return p.clipHandOff.poolSize();
    };
    // Waits at most about 3 s, in steps of 10 ms. Pumping is required rather than sleeping, since
    // the timer that asks for the clip runs on the message thread.
    for (int i = 0; i < 300 && published() == 0; ++i)
        test::pumpMessages (10);
    ASSERT_EQ (published(), 1);

    // One block without a note lets the audio side adopt the clip before the next note needs it.
    fixture.process();
    EXPECT_GT (loudestOfBlocks (fixture, noteOn, 40), 1.0e-3f);
    EXPECT_TRUE (p.sounding.load() || p.playLengthSeconds.load() > 0.0);
}

TEST (Processor, OfflineTheAudioThreadRendersAStaleClipItselfAndReusesACurrentOne)
{
    PreparedProcessor fixture;
    auto& p = *fixture.p;
    // Offline there is time to render inside processBlock, so the first note already sounds
    // without a pump or a wait for the background renderer. It is set back to false at the end.
    p.setNonRealtime (true);
    useShortReverseSound (p);

    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

    EXPECT_GT (loudestOfBlocks (fixture, noteOn, 40), 1.0e-3f);
    EXPECT_EQ (p.clipHandOff.poolSize(), 1);

    // The same sound again: the clip is current, so no second one is made.
    EXPECT_GT (loudestOfBlocks (fixture, noteOn, 40), 1.0e-3f);
    EXPECT_EQ (p.clipHandOff.poolSize(), 1);

    // A changed sound makes the next note render a fresh clip.
    setReal (p, "lengthMs", 150.0f);
    EXPECT_GT (loudestOfBlocks (fixture, noteOn, 40), 1.0e-3f);
    // The old clip may still be in the pool beside the new one, depending on who holds it at the
    // moment of publishing, so the count is only bounded from below.
    EXPECT_GE (p.clipHandOff.poolSize(), 1);
    p.setNonRealtime (false);
}

//==============================================================================
TEST (Processor, StateRoundTripOnTheMessageThreadRestoresEverything)
{
    auto source = makeProcessor();
    setReal (*source, "cutoff", 1234.0f);
    setReal (*source, "oscBVoices", 7.0f);
    setReal (*source, "fxSpaceMix", 42.5f);
    source->apvts.state.setProperty ("presetName", "My Lift", nullptr);
    source->laneModel.setCurve ("reso", { { 0.0f, 0.1f, 0.5f, 2 }, { 1.0f, 0.9f, 0.0f, 0 } }, 0.0f);

    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    auto target = makeProcessor();
    // The source keeps its default output, so this value has to be overwritten. Without it, a
    // restore that skipped untouched parameters would pass the loop below.
    setReal (*target, "output", 6.0f);
    target->setStateInformation (blob.getData(), (int) blob.getSize());

    for (int i = 0; i < numParams; ++i)
        EXPECT_FLOAT_EQ (real (*target, paramIdTable[i]), real (*source, paramIdTable[i])) << paramIdTable[i];

    EXPECT_EQ (target->apvts.state.getProperty ("presetName").toString(), "My Lift");
    EXPECT_TRUE (target->laneModel.hasLane ("reso"));
    // Compares the whole lane subtree by content, including curve points, not just the presence of
    // a lane.
    EXPECT_TRUE (target->apvts.state.getChildWithName (laneIds::LANES)
                     .isEquivalentTo (source->apvts.state.getChildWithName (laneIds::LANES)));
    // A restore must not be undoable, or the first undo would take the user back into the sound
    // before the project was opened.
    EXPECT_FALSE (target->undoManager.canUndo());
}

TEST (Processor, StateFromAHostThreadSetsValuesAtOnceAndTheTreeLater)
{
    auto source = makeProcessor();
    setReal (*source, "cutoff", 777.0f);
    source->laneModel.removeLane ("pitch");
    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    auto target = makeProcessor();
    // Read before the restore, since values set from the host thread have to raise the counter at
    // once, without waiting for the message loop.
    const auto counterBefore = target->soundChangeCounter.load();

    std::thread host ([&] { target->setStateInformation (blob.getData(), (int) blob.getSize()); });
    host.join();

    EXPECT_NEAR (real (*target, "cutoff"), 777.0f, 0.01f);
    EXPECT_GT (target->soundChangeCounter.load(), counterBefore);
    EXPECT_TRUE (target->laneModel.hasLane ("pitch")); // the tree follows on the message thread

    test::pumpMessages (100);
    EXPECT_FALSE (target->laneModel.hasLane ("pitch"));
}

TEST (Processor, APostedStateApplicationAfterDestructionDoesNothing)
{
    auto source = makeProcessor();
    source->laneModel.removeLane ("pitch");
    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    auto target = makeProcessor();
    std::thread host ([&] { target->setStateInformation (blob.getData(), (int) blob.getSize()); });
    host.join();
    // Destroyed after the join and before any pump, so the posted application is still queued when
    // its target goes away.
    target.reset();

    test::pumpMessages (100); // must not touch the dead processor
    SUCCEED();
}

TEST (Processor, ANonFiniteStoredValueKeepsTheCurrentValue)
{
    auto source = makeProcessor();
    auto state = source->apvts.copyState();
    // Written as text straight into the tree, since the parameter itself could not be brought to
    // hold it. The cutoff must stay at the 500 set on the target, and reso must merely stay
    // finite.
    state.getChildWithProperty ("id", "cutoff").setProperty ("value", "nan", nullptr);
    state.getChildWithProperty ("id", "reso").setProperty ("value", "inf", nullptr);

    juce::MemoryBlock blob;
    writeStateBlob (state, blob);

    auto target = makeProcessor();
    setReal (*target, "cutoff", 500.0f);
    target->setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_NEAR (real (*target, "cutoff"), 500.0f, 0.01f);
    EXPECT_TRUE (std::isfinite (real (*target, "reso")));
}

//==============================================================================
struct Probe : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<Probe>;
    explicit Probe (std::atomic<int>& deaths) : deathCount (deaths) {}
    ~Probe() override { ++deathCount; }
    // Refers to a counter owned by the test. Each test declares the counter first, so it outlives
    // the hand-off and any probe still held there when the test ends.
    std::atomic<int>& deathCount;
};

TEST (HandOff, OnlyTheNewestOfSeveralPublicationsIsAdoptedAndOldOnesDieOnThePublisher)
{
    std::atomic<int> deaths { 0 };
    HandOff<Probe> handOff;
    Probe::Ptr audioSide;

    handOff.publish (new Probe (deaths));
    handOff.publish (new Probe (deaths));
    Probe::Ptr third (new Probe (deaths));
    handOff.publish (third);
    // publish frees older objects that nobody but the pool refers to. The third survives because
    // it has just been published and the test holds it too.
    EXPECT_EQ (deaths.load(), 2); // the first two were held by the pool alone

    handOff.adopt (audioSide);
    EXPECT_EQ (audioSide, third);

    // The pool keeps a reference of its own, so the count falls from three to one and the
    // destructor does not run on the audio side. The object waits there for the next publish.
    audioSide = nullptr; // the audio side dropping its reference frees nothing
    third = nullptr;
    EXPECT_EQ (deaths.load(), 2);

    handOff.publish (new Probe (deaths)); // the next publication frees the third
    EXPECT_EQ (deaths.load(), 3);
}

TEST (HandOff, AnObjectPublishedAgainIsHeldOnceAndStillDiesOnThePublisher)
{
    std::atomic<int> deaths { 0 };
    HandOff<Probe> handOff;
    Probe::Ptr audioSide;
    Probe::Ptr again (new Probe (deaths));

    handOff.publish (again);
    handOff.adopt (audioSide);
    // Publishing the same object twice must not add a second pool entry. Its extra reference would
    // make the object look used, and it would never be freed.
    handOff.publish (again);
    EXPECT_EQ (handOff.poolSize(), 1);

    handOff.adopt (audioSide);
    EXPECT_EQ (audioSide, again);

    audioSide = nullptr;
    again = nullptr;
    // With both outside references gone, this publish frees the old probe and leaves the new one
    // as the pool's only entry.
    handOff.publish (new Probe (deaths));
    EXPECT_EQ (deaths.load(), 1);
    EXPECT_EQ (handOff.poolSize(), 1);
}

TEST (HandOff, AHeldSpinLockOnlyDelaysAdoption)
{
    std::atomic<int> deaths { 0 };
    HandOff<Probe> handOff;
    Probe::Ptr audioSide;
    handOff.publish (new Probe (deaths));

    handOff.spinLock().enter();
    // adopt only tries the lock and returns at once if it is taken, leaving audioSide as it was.
    // The publication stays pending, so the second adopt gets it.
    handOff.adopt (audioSide);
    EXPECT_EQ (audioSide, nullptr);
    handOff.spinLock().exit();

    handOff.adopt (audioSide);
    EXPECT_NE (audioSide, nullptr);
}

TEST (Processor, ProcessBlockReturnsWhileAnotherThreadHoldsTheHandOffLocks)
{
    PreparedProcessor fixture;
    auto& p = *fixture.p;

    std::atomic<bool> held { false }, release { false };
    std::thread other ([&]
    {
        // Takes the publishers' lock and both spin locks, and keeps them until the main thread has
        // finished its blocks. The spin locks are released in reverse order, the scoped lock last.
        const juce::ScopedLock lock (p.handOffLock);
        p.snapshotHandOff.spinLock().enter();
        p.clipHandOff.spinLock().enter();
        held = true;
        while (! release)
            std::this_thread::yield();
        p.clipHandOff.spinLock().exit();
        p.snapshotHandOff.spinLock().exit();
    });

    // Without this wait the blocks could run before the locks are taken, and the test would show
    // nothing.
    while (! held)
        std::this_thread::yield();

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 10);
    // There is no value to check: if processBlock waited for a lock, release would never be set
    // and the test would hang here.
    for (int i = 0; i < 4; ++i)
        fixture.process (midi);

    release = true;
    other.join();
    SUCCEED();
}

//==============================================================================
TEST (StateBlob, CountsElementsWithoutRecursion)
{
    auto root = std::make_unique<juce::XmlElement> ("A");
    std::vector<juce::XmlElement*> chain { root.get() };
    for (int i = 0; i < 100000; ++i)
        chain.push_back (chain.back()->createNewChildElement ("B"));
    root->createNewChildElement ("C")->addTextElement ("text");

    // The root, 100000 nested B elements, C, and the text inside C, which JUCE stores as an
    // element of its own.
    EXPECT_EQ (countXmlElements (*root), 1 + 100000 + 1 + 1);

    // XmlElement deletes its children recursively, so take the chain apart from its deep end first.
    for (size_t i = chain.size() - 1; i > 0; --i)
        chain[i - 1]->removeChildElement (chain[i], true);
}

TEST (StateBlob, MeasuresNestingWithoutParsing)
{
    // The deepest path is a, c, d. The self-closing b closes its level at once, and the <e> inside
    // the quoted attribute is not a tag.
    EXPECT_EQ (xmlNestingDepth ("<a><b/><c><d x=\"<e>\"></d></c></a>"), 3);
    // The declaration and everything inside the comment are skipped, and a self-closing root still
    // counts as one level.
    EXPECT_EQ (xmlNestingDepth ("<?xml version=\"1.0\"?><!-- <x><y> --><a/>"), 1);
    EXPECT_EQ (xmlNestingDepth ("<a><![CDATA[<b><c>]]></a>"), 1);
}

TEST (StateBlob, ReadsNumbersAsAtoiWouldWithoutOverflow)
{
    int value = -1;
    EXPECT_TRUE (parseLeadingInt ("  42abc", value));
    EXPECT_EQ (value, 42);
    EXPECT_TRUE (parseLeadingInt ("-7", value));
    EXPECT_EQ (value, -7);
    // As with atoi, text without leading digits reads as 0 and is not an error; only a number that
    // does not fit in an int returns false.
    EXPECT_TRUE (parseLeadingInt ("x", value));
    EXPECT_EQ (value, 0);
    EXPECT_FALSE (parseLeadingInt ("99999999999999999999", value));
    // One above the largest int, 2147483647, whereas -2147483648 on the next line is the smallest
    // int and still fits.
    EXPECT_FALSE (parseLeadingInt ("2147483648", value));
    EXPECT_TRUE (parseLeadingInt ("-2147483648", value));
}

// Wraps text in the binary layout the reader expects: two 32-bit integers, the second being the
// length in UTF-8 bytes, then the text and a zero byte that the length leaves out. Unlike
// writeStateBlob it takes any text, so malformed documents can be tested.
juce::MemoryBlock blobOfText (const juce::String& text)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return blob;
}

TEST (StateBlob, RejectsHostileDocuments)
{
    juce::String deep;
    for (int i = 0; i < 20000; ++i) deep << "<PARAMETERS>";
    for (int i = 0; i < 20000; ++i) deep << "</PARAMETERS>";

    // Each entity level multiplies by eight: b stands for eight copies of a, or 64 letters. More
    // levels would grow without limit, so a document that declares entities is refused whatever
    // its size.
    const juce::String entities = "<?xml version=\"1.0\"?><!DOCTYPE PARAMETERS [<!ENTITY a \"aaaaaaaa\">"
                                  "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><PARAMETERS presetName=\"&b;\"/>";
    const juce::String outside = "<?xml version=\"1.0\"?><!DOCTYPE PARAMETERS SYSTEM \"/etc/passwd\"><PARAMETERS/>";
    // 4294967297 is 2^32 + 1. Cut down to 32 bits it would become 1, which matches the single
    // element here, so the count has to be refused as out of range.
    const juce::String hugeCount = "<PARAMETERS hovenElements=\"4294967297\"/>";

    for (const auto& text : { deep, entities, outside, hugeCount })
    {
        const auto blob = blobOfText (text);
        EXPECT_EQ (readStateBlob (blob.getData(), (int) blob.getSize(), "PARAMETERS"), nullptr) << text.substring (0, 60);
    }

    // The counterpart to the cases above: same wrapper, with a declared count that equals the one
    // element present. It shows that the refusals come from the documents and not from the way
    // blobOfText builds the blob.
    const auto fine = blobOfText ("<PARAMETERS hovenElements=\"1\"/>");
    EXPECT_NE (readStateBlob (fine.getData(), (int) fine.getSize(), "PARAMETERS"), nullptr);
}
} // namespace
