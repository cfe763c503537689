/*
 * Checks that processBlock neither allocates nor frees memory on its own thread while other
 * threads keep handing it work. The first test shows that the counter registers heap use; the
 * second builds states and lane snapshots up front, then runs an audio thread against a publisher
 * thread, a host thread and a pumped message loop. Those three loops end once the audio thread
 * sets audioDone, and the counts are read only after the joins.
 */
#include "processor/HovenAudioProcessor.h"

#include "engine/AllocationCounter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

using namespace hoven;

namespace
{
std::unique_ptr<HovenAudioProcessor> makePreparedProcessor (int blockSize)
{
    std::unique_ptr<HovenAudioProcessor> p (static_cast<HovenAudioProcessor*> (createPluginFilter()));
    p->setPlayConfigDetails (0, 2, 48000.0, blockSize);
    p->prepareToPlay (48000.0, blockSize);
    return p;
}

juce::MemoryBlock stateWithCutoff (HovenAudioProcessor& p, float cutoff, bool withPitchLane)
{
    auto* parameter = p.apvts.getParameter ("cutoff");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (cutoff));
    // The removal stays in p's lane model, so later states taken from the same processor lack the
    // lane as well.
    if (! withPitchLane)
        p.laneModel.removeLane ("pitch");

    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

void* volatile escapedPointers[2];

// The proof below is only as good as the counter: it must see what JUCE allocates with malloc as well.
TEST (ProcessorRealTime, TheCounterSeesHeapBlocksAndNew)
{
    test::AllocationCounter counter;
    auto object = std::make_unique<int> (1);
    juce::HeapBlock<float> block (64);
    escapedPointers[0] = object.get(); // stops the compiler from eliding the pair
    escapedPointers[1] = block.get();
   #if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
    EXPECT_EQ (counter.allocations(), 2);
   #else
    EXPECT_GE (counter.allocations(), 1);
   #endif
}

TEST (ProcessorRealTime, TheAudioThreadNeitherAllocatesNorFreesWhileOtherThreadsPublishAndLoad)
{
    constexpr int blockSize = 256;
    auto p = makePreparedProcessor (blockSize);

    // Two states to restore, and a set of snapshots to publish, all made up front on this thread.
    auto donor = makePreparedProcessor (blockSize);
    // Order matters: making stateB removes the pitch lane from the donor for good, so stateA,
    // which must carry it, is taken first.
    const auto stateA = stateWithCutoff (*donor, 900.0f, true);
    const auto stateB = stateWithCutoff (*donor, 5000.0f, false);

    std::vector<LaneSnapshot::Ptr> snapshots;
    for (int i = 0; i < 16; ++i)
    {
        // The first point climbs from 0 to 0.75 in steps of 0.05, so each snapshot differs from
        // the one before.
        p->laneModel.setCurve ("reso", { { 0.0f, 0.05f * (float) i, 0.0f, 0 }, { 1.0f, 0.5f, 0.0f, 0 } }, 0.0f);
        snapshots.push_back (p->buildLaneSnapshot());
    }

    std::atomic<bool> audioDone { false };
    // Starting at -1 makes the final checks fail if the audio thread never stores its counts.
    std::int64_t allocations = -1, deallocations = -1;

    std::thread audio ([&]
    {
        // The buffers are filled before the counter exists, so their own allocations stay out of
        // the result.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer noteOn, stop, none;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 120), 17);
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90), 17);
        stop.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 100);

        {
            test::AllocationCounter counter;
            for (int block = 0; block < 3000; ++block)
            {
                // Notes start at blocks 0, 40, 80 and so on, and controller 123, all notes off,
                // follows at blocks 31, 71, 111, so starts and stops recur through the run.
                auto& midi = block % 40 == 0 ? noteOn : (block % 40 == 31 ? stop : none);
                p->processBlock (buffer, midi);
            }
            allocations = counter.allocations();
            deallocations = counter.deallocations();
        }

        audioDone = true;
    });

    std::thread publisher ([&]
    {
        for (int i = 0; ! audioDone; ++i)
        {
            p->publishLaneSnapshot (snapshots[(size_t) i % snapshots.size()]);
            std::this_thread::yield();
        }
    });

    std::thread host ([&]
    {
        for (int i = 0; ! audioDone; ++i)
        {
            const auto& blob = i % 2 == 0 ? stateA : stateB;
            p->setStateInformation (blob.getData(), (int) blob.getSize());

            auto* volume = p->apvts.getParameter ("volume");
            volume->setValueNotifyingHost ((float) (i % 10) * 0.1f);
            juce::Thread::sleep (1);
        }
    });

    // The message thread finishes the posted restores and rebuilds snapshots while the audio runs.
    while (! audioDone)
        test::pumpMessages (5);

    audio.join();
    publisher.join();
    host.join();
    test::pumpMessages (50);

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (deallocations, 0);
}
} // namespace
