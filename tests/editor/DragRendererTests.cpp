#include "ui/editor/DragRenderer.h"

#include "engine/EngineTestSounds.h"
#include "processor/TemporaryFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using namespace hoven;
using trovan::DragRenderer;

constexpr double quantum = 1.0 / 8388608.0; // one step of a 24-bit sample

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

using hoven::test::waitFor;

juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

/** A short, quiet-ending sine in "Time" mode at the given rate. */
HovenSettings shortSound (double sampleRate, float lengthMs = 120.0f)
{
    auto s = test::sineSound();
    s.values[pid::lengthMode] = 1.0f;
    s.values[pid::lengthMs] = lengthMs;
    s.values[pid::release] = 0.0f;
    s.sampleRate = sampleRate;
    return s;
}

//==============================================================================
/** What a WAV written from a buffer must read back as. */
struct WavCase
{
    const char* name;
    int frames;
    double sampleRate;
};

class DragRendererWav : public ::testing::TestWithParam<WavCase>
{
protected:
    static juce::AudioBuffer<float> signalFor (const WavCase& c)
    {
        juce::AudioBuffer<float> b (2, c.frames);
        for (int i = 0; i < c.frames; ++i)
        {
            if (juce::String (c.name).startsWith ("fullScale"))
            {
                // Both extremes on both channels, so the clip at +1 and the floor at -1 are both met.
                b.setSample (0, i, i % 2 == 0 ? 1.0f : -1.0f);
                b.setSample (1, i, i % 2 == 0 ? -1.0f : 1.0f);
            }
            else
            {
                const auto phase = juce::MathConstants<double>::twoPi * 1000.0 * i / c.sampleRate;
                b.setSample (0, i, (float) (0.8 * std::sin (phase)));
                b.setSample (1, i, (float) (0.5 * std::cos (phase)));
            }
        }
        return b;
    }

    test::TemporaryFolder temp;
};

TEST_P (DragRendererWav, ReadsBackAsTwentyFourBitStereoAtTheRate)
{
    const auto& c = GetParam();
    const auto buffer = signalFor (c);
    const auto file = temp.folder.getChildFile ("out.wav");

    ASSERT_TRUE (DragRenderer::writeWav (buffer, c.sampleRate, file));

    const auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_FALSE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, c.sampleRate);
    ASSERT_EQ (reader->lengthInSamples, c.frames);

    juce::AudioBuffer<float> back (2, c.frames);
    ASSERT_TRUE (reader->read (&back, 0, c.frames, 0, true, true));

    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < c.frames; ++i)
            worst = std::max (worst, (double) std::abs (back.getSample (ch, i) - buffer.getSample (ch, i)));

    EXPECT_LE (worst, quantum) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Signals, DragRendererWav,
                          ::testing::Values (WavCase { "oneFrame44", 1, 44100.0 }, WavCase { "oneFrame48", 1, 48000.0 },
                                             WavCase { "sine44", 1000, 44100.0 }, WavCase { "sine48", 1000, 48000.0 },
                                             WavCase { "fullScale44", 1000, 44100.0 }, WavCase { "fullScale48", 1000, 48000.0 }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (DragRendererWavFailures, NothingWritableGivesFalseAndLeavesNoFile)
{
    test::TemporaryFolder temp;
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();

    // Inside something that is a file, not a folder.
    const auto plainFile = temp.folder.getChildFile ("plain");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    const auto underFile = plainFile.getChildFile ("out.wav");
    EXPECT_FALSE (DragRenderer::writeWav (buffer, 48000.0, underFile));
    EXPECT_FALSE (underFile.exists());
    EXPECT_EQ (plainFile.loadFileAsString(), "x");

    // A folder of that name with something in it is left alone.
    const auto folder = temp.folder.getChildFile ("taken.wav");
    ASSERT_TRUE (folder.getChildFile ("keep").create());
    EXPECT_FALSE (DragRenderer::writeWav (buffer, 48000.0, folder));
    EXPECT_TRUE (folder.getChildFile ("keep").existsAsFile());

    // No frames, or no usable rate: nothing to write, and an older file there is gone rather than stale.
    const auto file = temp.folder.getChildFile ("out.wav");
    for (auto [frames, rate] : { std::pair { 0, 48000.0 }, { 64, 0.0 }, { 64, std::nan ("") } })
    {
        ASSERT_TRUE (file.replaceWithText ("an older render"));
        EXPECT_FALSE (DragRenderer::writeWav (juce::AudioBuffer<float> (2, frames), rate, file)) << frames << " " << rate;
        EXPECT_FALSE (file.exists());
    }
}

TEST (DragRendererWavFailures, AFullDiskLeavesNoPartialFile)
{
    test::TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("render-1.wav");

    juce::AudioBuffer<float> small (2, 16);
    small.clear();
    ASSERT_TRUE (DragRenderer::writeWav (small, 48000.0, file));

    // The file-size limit makes every write past 64 kB fail the way a full disk does.
    juce::AudioBuffer<float> large (2, 48000);
    large.clear();
    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

    const bool written = DragRenderer::writeWav (large, 48000.0, file);

    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (written);
    EXPECT_FALSE (file.exists());
}

//==============================================================================
/** A stand-in render that the tests can hold: a sound whose note is in `held` renders until it is
    cancelled (or 5 s pass, which the tests treat as a failure); every other returns 64 samples at once.
    The note carries the request's serial, so the log tells which requests were rendered. */
struct RenderLog
{
    DragRenderer::RenderFunction function()
    {
        return [this] (const HovenSettings& s, double, const std::atomic<bool>* cancel)
        {
            {
                const std::lock_guard<std::mutex> g (mutex);
                started.push_back (s.note);
            }

            if (held.count (s.note) != 0)
            {
                const auto start = std::chrono::steady_clock::now();
                while (! cancel->load())
                {
                    if (std::chrono::steady_clock::now() - start > std::chrono::seconds (5))
                    {
                        timedOut = true;
                        break;
                    }
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }

                const std::lock_guard<std::mutex> g (mutex);
                cancelled.push_back (s.note);
                return juce::AudioBuffer<float>();
            }

            juce::AudioBuffer<float> b (2, 64);
            b.clear();
            return b;
        };
    }

    std::vector<int> startedNotes()
    {
        const std::lock_guard<std::mutex> g (mutex);
        return started;
    }

    std::vector<int> cancelledNotes()
    {
        const std::lock_guard<std::mutex> g (mutex);
        return cancelled;
    }

    std::set<int> held;
    std::atomic<bool> timedOut { false };

private:
    std::mutex mutex;
    std::vector<int> started, cancelled;
};

HovenSettings soundNumbered (int serial)
{
    HovenSettings s;
    s.note = serial;
    return s;
}

TEST (DragRenderer, RendersAtTheSettingsRateIntoAPrivateFolder)
{
    DragRenderer renderer;
    const auto folder = renderer.getTempFolder();
    EXPECT_EQ (folder.getParentDirectory().getFileName(), "Qelta Drag");
    EXPECT_EQ (folder.getParentDirectory().getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_TRUE (folder.getFileName().containsOnly ("0123456789abcdef"));
    EXPECT_EQ (folder.getFileName().length(), 32);
    EXPECT_FALSE (folder.exists()) << "nothing is created before the first render";

    // A processor that has no rate yet renders at 48 kHz.
    for (auto [serial, rate, expectedRate] : { std::tuple { 10u, 0.0, 48000.0 }, { 11u, 44100.0, 44100.0 }, { 12u, 48000.0, 48000.0 } })
    {
        renderer.request (shortSound (rate), serial);
        ASSERT_TRUE (waitFor ([&renderer, s = serial] { return renderer.finishedFileFor (s) != juce::File(); }));

        const auto file = renderer.finishedFileFor (serial);
        EXPECT_EQ (file, folder.getChildFile ("render-" + juce::String (serial) + ".wav"));
        const auto reader = openWav (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, expectedRate);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_GT (reader->lengthInSamples, (juce::int64) (0.1 * expectedRate));
    }

    EXPECT_EQ (fileNamesIn (folder), juce::StringArray ({ "render-12.wav" })) << "a newer finished file replaces the older";
    EXPECT_EQ (renderer.finishedFileFor (11), juce::File());

    struct stat info {};
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

TEST (DragRenderer, ALoopedTailExportsExactlyOneCycle)
{
    DragRenderer renderer;
    auto s = shortSound (44100.0, 250.0f);
    s.values[pid::tailMode] = 2.0f; // "Loop"
    s.values[pid::release] = 400.0f;

    renderer.request (s, 5);
    ASSERT_TRUE (waitFor ([&] { return renderer.finishedFileFor (5) != juce::File(); }));

    const auto reader = openWav (renderer.finishedFileFor (5));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, std::llround (0.25 * 44100.0));
}

TEST (DragRenderer, TheSameSerialIsRenderedOnceWhileItsFileLasts)
{
    RenderLog log;
    log.held = {};
    DragRenderer renderer (log.function());

    renderer.request (soundNumbered (3), 3);
    renderer.request (soundNumbered (3), 3); // queued or rendering
    ASSERT_TRUE (waitFor ([&] { return renderer.finishedFileFor (3) != juce::File(); }));
    renderer.request (soundNumbered (3), 3); // finished
    juce::Thread::sleep (50);
    EXPECT_EQ (log.startedNotes(), std::vector<int> ({ 3 }));

    // Serial 0 means no sound.
    renderer.request (soundNumbered (0), 0);
    juce::Thread::sleep (50);
    EXPECT_EQ (log.startedNotes().size(), 1u);

    // The finished file removed from the temporary folder: the next request renders it again...
    ASSERT_TRUE (renderer.finishedFileFor (3).deleteFile());
    renderer.request (soundNumbered (3), 3);
    ASSERT_TRUE (waitFor ([&] { return renderer.finishedFileFor (3) != juce::File(); }));
    EXPECT_EQ (log.startedNotes(), std::vector<int> ({ 3, 3 }));

    // ...and so does the one after a drag found it gone.
    ASSERT_TRUE (renderer.finishedFileFor (3).deleteFile());
    EXPECT_EQ (renderer.finishedFileFor (3), juce::File());
    renderer.request (soundNumbered (3), 3);
    ASSERT_TRUE (waitFor ([&] { return renderer.finishedFileFor (3) != juce::File(); }));
    EXPECT_EQ (log.startedNotes(), std::vector<int> ({ 3, 3, 3 }));
}

TEST (DragRenderer, ANewerRequestCancelsTheOlderAndLeavesOneFile)
{
    RenderLog log;
    log.held = { 2 };
    DragRenderer renderer (log.function());

    renderer.request (soundNumbered (1), 1);
    ASSERT_TRUE (waitFor ([&] { return renderer.finishedFileFor (1) != juce::File(); }));

    renderer.request (soundNumbered (2), 2);
    ASSERT_TRUE (waitFor ([&] { return renderer.getRenderingSerial() == 2; }));
    renderer.request (soundNumbered (2), 2); // the running one again: no cancel
    juce::Thread::sleep (30);
    EXPECT_TRUE (log.cancelledNotes().empty());
    EXPECT_NE (renderer.finishedFileFor (1), juce::File()) << "the previous file stays until a newer one is finished";

    renderer.request (soundNumbered (3), 3); // cancels 2...
    renderer.request (soundNumbered (4), 4); // ...and replaces the queued 3
    ASSERT_TRUE (waitFor ([&] { return renderer.finishedFileFor (4) != juce::File(); }));

    EXPECT_EQ (log.startedNotes(), std::vector<int> ({ 1, 2, 4 }));
    EXPECT_EQ (log.cancelledNotes(), std::vector<int> ({ 2 }));
    EXPECT_FALSE (log.timedOut);
    EXPECT_EQ (fileNamesIn (renderer.getTempFolder()), juce::StringArray ({ "render-4.wav" }));
    EXPECT_EQ (renderer.finishedFileFor (2), juce::File());
    EXPECT_EQ (renderer.getRenderingSerial(), 0u);
}

TEST (DragRenderer, ClosingMidRenderIsQuickAndRemovesTheTempFolder)
{
    auto renderer = std::make_unique<DragRenderer>();
    const auto folder = renderer->getTempFolder();

    renderer->request (shortSound (48000.0), 1);
    ASSERT_TRUE (waitFor ([&] { return renderer->finishedFileFor (1) != juce::File(); }));

    // 32 bars at 40 BPM: over three minutes of sound, far more than the render gets before the close.
    auto longSound = test::sineSound();
    longSound.values[pid::lengthBars] = 7;
    longSound.bpm = 40.0;
    renderer->request (longSound, 2);
    ASSERT_TRUE (waitFor ([&] { return renderer->getRenderingSerial() == 2; }));
    juce::Thread::sleep (50);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    renderer.reset();
    const auto closingMs = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_LT (closingMs, 1000.0);
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (folder.getParentDirectory().isDirectory()) << "the shared parent folder stays";
}

TEST (DragRenderer, ClosingRightAfterARequestNeverWaitsForTheRender)
{
    // Whether the thread is still asleep, taking the request or already rendering when the close comes,
    // the render must see the close; one that missed it would run its full five seconds here.
    // The close is timed at many offsets from the request, busy-waiting so that even the narrow moment
    // between the thread's exit check and its taking the request is met now and then.
    juce::Random random (1234);
    for (int round = 0; round < 2000; ++round)
    {
        RenderLog log;
        log.held = { 9 };
        auto renderer = std::make_unique<DragRenderer> (log.function());
        renderer->request (soundNumbered (9), 9);

        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (random.nextInt (200));
        while (std::chrono::steady_clock::now() < until) {}

        const auto start = juce::Time::getMillisecondCounterHiRes();
        renderer.reset();
        ASSERT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << "round " << round;
        ASSERT_FALSE (log.timedOut) << "round " << round;
    }
}
} // namespace
