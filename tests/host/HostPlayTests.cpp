/*
 * Plays the built plugin through a host session and measures where sound starts and stops, to the
 * sample. Parameters, tempo and MIDI events go in first, then render runs fixed-size blocks and
 * collects both channels, so positions count from the first rendered sample of the session.
 * Expected ends add up latency, build, release and end fade.
 */
#include "HostedPlugin.h"

#include "model/ParamIds.h"
#include "model/ParameterLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;
constexpr int latency = 32;

/** Drives a hosted instance block by block and keeps everything it rendered. */
struct HostedSession
{
    HostedSession()
    {
        plugin = loadQelta (sampleRate, blockSize);
        // A failed load leaves plugin null, so a test has to assert on it before calling set or
        // render, which use it unchecked.
        if (plugin == nullptr)
            return;

        plugin->setPlayHead (&playHead);
        plugin->enableAllBuses();
        plugin->prepareToPlay (sampleRate, blockSize);
    }

    ~HostedSession()
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    void set (const char* id, float realValue)
    {
        const auto index = hoven::paramIndexOf (id);
        // The host side takes a value from 0 to 1, so the real value is converted with the test's
        // own copy of the layout. The id has to exist in the table.
        plugin->getParameters()[index]->setValueNotifyingHost (layout[(size_t) index]->convertTo0to1 (realValue));
    }

    /** Renders blocks until at least numSamples more samples are collected; MIDI events are placed at
        absolute sample positions of the whole session. */
    void render (int numSamples)
    {
        // Only whole blocks are rendered, so up to 479 samples more than requested may be
        // collected.
        const auto target = (int) left.size() + numSamples;
        while ((int) left.size() < target)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            buffer.clear();
            juce::MidiBuffer midi;
            const auto start = (int) left.size();

            for (const auto& [position, message] : events)
                if (position >= start && position < start + blockSize)
                    midi.addEvent (message, position - start);

            plugin->processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
            {
                left.push_back (buffer.getSample (0, i));
                right.push_back (buffer.getSample (1, i));
            }
        }
    }

    int firstSound (int from = 0) const
    {
        // Silence means exactly 0 on both sides; -1 says that nothing sounded.
        for (int i = from; i < (int) left.size(); ++i)
            if (left[(size_t) i] != 0.0f || right[(size_t) i] != 0.0f)
                return i;
        return -1;
    }

    int lastSound() const
    {
        for (int i = (int) left.size(); --i >= 0;)
            if (left[(size_t) i] != 0.0f || right[(size_t) i] != 0.0f)
                return i;
        return -1;
    }

    // The plugin holds a plain pointer to this object. It is declared before the plugin and so
    // destroyed after it.
    struct TestPlayHead final : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } playHead;

    const hoven::ParameterList layout = hoven::createParameterLayout();
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<std::pair<int, juce::MidiMessage>> events;
    std::vector<float> left, right;
};

// A short hoven measured in Time mode: 200 ms of build, the 5 ms shortest release, then the 10 ms end fade.
constexpr int buildSamples = 9600;
constexpr int releaseSamples = 240;
constexpr int endFadeSamples = 480;

void useShortHoven (HostedSession& s)
{
    s.set ("lengthMode", 1.0f);
    s.set ("lengthMs", 200.0f);
    s.set ("release", 0.0f);
}

TEST (HostedPlugin, ReportsLatencyAndTail)
{
    HostedSession s;
    ASSERT_NE (s.plugin, nullptr);
    s.render (blockSize);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the latency change arrives as a restart
    EXPECT_EQ (s.plugin->getLatencySamples(), latency);

    // A block is rendered after each change before the tail is read, so that the plugin has
    // processed with the new setting.
    s.render (blockSize);
    EXPECT_NEAR (s.plugin->getTailLengthSeconds(), 2.05, 1.0e-3);

    s.set ("fxSpaceOn", 1.0f);
    s.render (blockSize);
    EXPECT_NEAR (s.plugin->getTailLengthSeconds(), 10.0, 1.0e-3);

    s.set ("tailMode", 1.0f); // Cut
    // Cutting the tail brings the length back to 2.05 s although the space effect is still on.
    s.render (blockSize);
    EXPECT_NEAR (s.plugin->getTailLengthSeconds(), 2.05, 1.0e-3);
}

TEST (HostedPlugin, ANoteIsHeardOneControlBlockLateForItsWholeLengthWhateverTheNoteOff)
{
    for (const bool withNoteOff : { false, true })
    {
        HostedSession s;
        ASSERT_NE (s.plugin, nullptr);
        useShortHoven (s);
        s.render (blockSize);

        // 123 is not a multiple of 32, so the note falls inside a control block and its start has
        // to be exact to the sample.
        const int noteAt = blockSize + 123;
        s.events.push_back ({ noteAt, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
        // This note-off comes well within the 9600 samples of build and must not shorten them.
        if (withNoteOff)
            s.events.push_back ({ noteAt + 1000, juce::MidiMessage::noteOff (1, 60) });

        s.render (noteAt + buildSamples + releaseSamples + endFadeSamples + 4 * blockSize);

        EXPECT_EQ (s.firstSound(), noteAt + latency) << "note-off " << withNoteOff;
        // The sound spans 10320 samples, so its last offset is 10319. The fade is already at zero
        // there, and 10318 is the last one heard: for the note at 603 that is sample 10953.
        EXPECT_EQ (s.lastSound(), noteAt + latency + buildSamples + releaseSamples + endFadeSamples - 2)
            << "note-off " << withNoteOff;
    }
}

TEST (HostedPlugin, AllNotesOffSilencesWithinFifteenMilliseconds)
{
    for (const int controller : { 123, 120 })
    {
        HostedSession s;
        ASSERT_NE (s.plugin, nullptr);
        s.events.push_back ({ 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110) });
        const int stopAt = 4 * blockSize + 7;
        // The note plays on channel 1 and the controller arrives on channel 5, so the stop must
        // work across channels.
        s.events.push_back ({ stopAt, juce::MidiMessage::controllerEvent (5, controller, 0) });
        s.render (stopAt + 6 * blockSize);

        EXPECT_GT (s.firstSound(), 0);
        const int fifteenMs = (int) (0.015 * sampleRate);
        // One latency is the delay of the output, the second allows for a control block of slack.
        // The lower bound below shows that the note was still sounding when the stop came.
        EXPECT_LT (s.lastSound(), stopAt + latency + fifteenMs + latency) << "controller " << controller;
        EXPECT_GT (s.lastSound(), stopAt) << "controller " << controller;
    }
}

TEST (HostedPlugin, LengthInBarsFollowsTheHostTempo)
{
    for (const double bpm : { 120.0, 60.0 })
    {
        HostedSession s;
        ASSERT_NE (s.plugin, nullptr);
        // Tempo and metre are in place before the first block, so the note starts with them known.
        s.playHead.info.setBpm (bpm);
        s.playHead.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        s.set ("lengthBars", 0.0f); // a quarter bar: one beat
        s.set ("release", 0.0f);
        s.render (blockSize);

        s.events.push_back ({ blockSize, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
        const int beat = (int) std::lround (60.0 / bpm * sampleRate);
        s.render (blockSize + beat + releaseSamples + endFadeSamples + 4 * blockSize);

        // Taking the difference cancels the latency. At 120 BPM a beat is 24000 samples and the
        // result 24718; at 60 BPM it is 48718.
        EXPECT_EQ (s.lastSound() - s.firstSound(), beat + releaseSamples + endFadeSamples - 2) << bpm << " BPM";
    }
}
} // namespace
