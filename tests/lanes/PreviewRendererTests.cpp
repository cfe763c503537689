/*
 * Sends sound settings to a PreviewRenderer and checks the pictures that come back: their render
 * rate, envelope, timing, serials and number. A test calls start, which builds the renderer with a
 * callback that appends to the fixture's pictures, then calls request. Pictures arrive only while
 * the message loop is pumped, so a test that wants one waits in awaitFinal, and a test that wants
 * none delivered sleeps instead. The last tests destroy the renderer at awkward moments and then
 * pump, to show that nothing reaches the callback afterwards.
 */
#include "ui/lanes/PreviewRenderer.h"

#include "engine/EngineTestSounds.h"
#include "processor/OfflineRender.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace hoven
{
namespace
{
    using test::sineSound;

    // With this length mode the sound's length comes from lengthMs; shortSound depends on it for
    // its 0.3 s.
    constexpr float lengthModeTime = 1.0f;
    // Generous: the thread-sanitizer build renders about fifty times slower, and the longest render here
    // (256 s of sound) then takes more than a minute.
    constexpr int pictureWaitMs = 300000;

    // Meant for differences between two readings, such as deadlines and elapsed times; a single
    // value says nothing about the time of day.
    double nowMs()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    /** A sine of a few hundred milliseconds: renders in a blink at any rate. */
    HovenSettings shortSound (double sampleRate = 48000.0)
    {
        auto s = sineSound();
        s.values[pid::lengthMode] = lengthModeTime;
        s.values[pid::lengthMs] = 300.0f;
        s.sampleRate = sampleRate;
        return s;
    }

    /** 32 bars at the given tempo: minutes of sound, long enough to be caught mid-render. */
    HovenSettings longSound (double bpm)
    {
        auto s = sineSound();
        s.values[pid::lengthBars] = 7.0f; // 32 bars
        // A beat lasts 60 / bpm seconds, so at 30 bpm the 32 bars of four beats make 32 * 4 * 2 =
        // 256 s, the length the progress test expects.
        s.bpm = bpm;
        return s;
    }

    // Takes the settings by value, so the caller's copy keeps its direction and just the returned
    // one is reversed.
    HovenSettings reversed (HovenSettings s)
    {
        s.values[pid::reverse] = 1.0f;
        return s;
    }

    struct PreviewRendererTest : public ::testing::Test
    {
        std::vector<PassPicture> pictures;
        std::vector<double> arrivals;
        // Declared after the vectors its callback writes to, so that it is destroyed before them.
        std::unique_ptr<PreviewRenderer> renderer;

        // Replaces any renderer from an earlier round, which lets a test call it inside a loop. A
        // fixedRate of 0 leaves the render rate to follow each request.
        void start (double fixedRate = 0.0, bool progress = false)
        {
            renderer = std::make_unique<PreviewRenderer> ([this] (const PassPicture& p)
                                                          {
                                                              pictures.push_back (p);
                                                              arrivals.push_back (nowMs());
                                                          },
                                                          fixedRate);
            renderer->setProgressPictures (progress);
        }

        void TearDown() override
        {
            // The renderer goes first; the short pump then runs whatever it had already posted
            // while the fixture still exists.
            renderer = nullptr;
            test::pumpMessages (10);
        }

        // Tests the condition before the deadline, so a condition that already holds gives true
        // without pumping. False means that timeoutMs passed first.
        bool pumpUntil (const std::function<bool()>& done, int timeoutMs = pictureWaitMs)
        {
            const auto end = nowMs() + timeoutMs;

            while (! done())
            {
                if (nowMs() > end)
                    return false;

                test::pumpMessages (5);
            }

            return true;
        }

        // Progress pictures are left out of the count, so a wait built on it ends at a finished
        // render.
        int finalPictures() const
        {
            return (int) std::count_if (pictures.begin(), pictures.end(), [] (const PassPicture& p) { return p.complete; });
        }

        /** Waits for the next complete picture; false when none came. */
        bool awaitFinal (int finalsBefore)
        {
            // The caller counts before making its request, so pictures from earlier requests
            // cannot end the wait. After pictures.clear() the count to pass is 0.
            return pumpUntil ([this, finalsBefore] { return finalPictures() > finalsBefore; });
        }
    };

    //==============================================================================
    TEST_F (PreviewRendererTest, RenderRateFollowsTheRequest)
    {
        start();

        struct Case
        {
            double requestRate;
            double renderRate;
        };

        // High rates are halved until they are at most 48 kHz: 176400 / 4 = 44100 and 192000 / 4 =
        // 48000. Rates below 22050 are raised to it, and zero, negative, NaN or infinite rates
        // fall back to 48000.
        const Case cases[] {
            { 96000.0, 48000.0 },  { 88200.0, 44100.0 }, { 176400.0, 44100.0 }, { 192000.0, 48000.0 },
            { 44100.0, 44100.0 },  { 48000.0, 48000.0 }, { 16000.0, 22050.0 },  { 8000.0, 22050.0 },
            { 0.0, 48000.0 },      { -44100.0, 48000.0 }, { std::numeric_limits<double>::quiet_NaN(), 48000.0 },
            { std::numeric_limits<double>::infinity(), 48000.0 },
        };

        juce::int64 serial = 0;

        for (const auto& c : cases)
        {
            const auto before = finalPictures();
            renderer->request (shortSound (c.requestRate), ++serial);
            ASSERT_TRUE (awaitFinal (before)) << "request at " << c.requestRate;

            EXPECT_DOUBLE_EQ (renderer->getLastRenderRate(), c.renderRate) << "request at " << c.requestRate;
            EXPECT_EQ (pictures.back().requestSerial, serial);
            EXPECT_TRUE (pictures.back().valid);
        }

        EXPECT_EQ ((int) pictures.size(), (int) std::size (cases)) << "no progress pictures unless asked for";

        // The delivery count starts at 1 and runs on across requests; it does not restart with
        // each new serial.
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_EQ (pictures[i].deliveryCount, (int) i + 1);
    }

    // Following the request would give 48000 here, and 30000 is not a rate the usual rule yields
    // for it, so the check can pass only through the override.
    TEST_F (PreviewRendererTest, AFixedRateOverridesTheRequest)
    {
        start (30000.0);
        renderer->request (shortSound (96000.0), 1);
        ASSERT_TRUE (awaitFinal (0));
        EXPECT_DOUBLE_EQ (renderer->getLastRenderRate(), 30000.0);
    }

    TEST_F (PreviewRendererTest, ForwardPictureMatchesTheOfflineRender)
    {
        start();
        const auto settings = shortSound (48000.0);

        // Columns of about 500 samples each hold a few cycles of the sine, whatever the bin edges.
        constexpr int columns = 32;
        renderer->columns = columns;
        renderer->request (settings, 5);
        ASSERT_TRUE (awaitFinal (0));

        const auto& p = pictures.back();
        // This buffer ends where the sound falls quiet, so its length serves as the expected
        // total, and binning it into the same 32 columns gives an envelope to compare with.
        const auto offline = renderForward (settings, 48000.0, {}, true);
        PassPicture reference;
        reference.fromBuffer (offline, settings, 48000.0, columns);

        ASSERT_EQ (p.maxima.size(), (size_t) columns);
        EXPECT_NEAR (p.totalSeconds, offline.getNumSamples() / 48000.0, 1.0e-9) << "where the sound falls quiet";
        // The total includes what sounds after the note and may exceed 0.3 s, while lengthSeconds
        // below stays at the note's own length.
        EXPECT_GE (p.totalSeconds, 0.3);
        EXPECT_DOUBLE_EQ (p.secondsRendered, p.totalSeconds);
        EXPECT_DOUBLE_EQ (p.lengthSeconds, 0.3);
        EXPECT_TRUE (p.timing == PassTiming::fromSettings (settings));

        // Column for column the same envelope; the offline render fades its last 3 ms, the picture does not.
        for (int j = 0; j + 1 < columns; ++j)
        {
            // The loop stops one column short because the fade of 3 ms, 144 samples at 48000 Hz,
            // falls inside the last column.
            EXPECT_NEAR (p.maxima[(size_t) j], reference.maxima[(size_t) j], 0.03f) << "column " << j;
            EXPECT_NEAR (p.minima[(size_t) j], reference.minima[(size_t) j], 0.03f) << "column " << j;
        }

        // Without this, two silent pictures would agree in every column and pass.
        EXPECT_GT (*std::max_element (p.maxima.begin(), p.maxima.end()), 0.1f);
    }

    // Zero, a negative number and a small positive number must all end at the same minimum, so a
    // caller may pass the width of a view that has no size yet.
    TEST_F (PreviewRendererTest, ColumnsHaveAFloor)
    {
        start();

        for (const auto requested : { 0, -10, 3 })
        {
            const auto before = finalPictures();
            renderer->columns = requested;
            renderer->request (shortSound(), before + 1);
            ASSERT_TRUE (awaitFinal (before));
            EXPECT_EQ (pictures.back().maxima.size(), (size_t) PreviewRenderer::minColumns) << requested;
        }
    }

    TEST_F (PreviewRendererTest, ATailThatOutlastsTheReleaseWidensThePicture)
    {
        auto settings = shortSound (48000.0);
        // With no release, whatever sounds after 0.3 s comes from the echo, so the extra length
        // measures the tail alone.
        settings.values[pid::release] = 0.0f;
        settings.values[pid::fxEchoOn] = 1.0f;
        settings.values[pid::fxEchoTime] = 300.0f;
        settings.values[pid::fxEchoFeedback] = 60.0f;
        settings.values[pid::fxEchoMix] = 50.0f;

        start();
        renderer->request (settings, 1);
        ASSERT_TRUE (awaitFinal (0));

        const auto sounding = renderForward (settings, 48000.0, {}, true).getNumSamples();
        EXPECT_GT (pictures.back().totalSeconds, 1.0) << "the echoes ring on well past the 0.3 s note";
        EXPECT_NEAR (pictures.back().totalSeconds, sounding / 48000.0, 1.5 / 48000.0)
            << "the sounding length less the engine's one block of delay";

        // The engine is reused from render to render: a second render of the same sound is the same picture.
        renderer->request (settings, 2);
        ASSERT_TRUE (awaitFinal (1));
        // The vectors must be equal without tolerance: echo left in the engine from the first
        // render would add to the columns of the second.
        EXPECT_EQ (pictures[1].maxima, pictures[0].maxima);
        EXPECT_EQ (pictures[1].minima, pictures[0].minima);
    }

    //==============================================================================
    TEST_F (PreviewRendererTest, ANewerRequestAbandonsTheRenderInProgress)
    {
        start();

        for (const bool letTheFirstStart : { false, true })
        {
            pictures.clear();
            renderer->request (longSound (30.0), 1);

            if (letTheFirstStart)
                juce::Thread::sleep (60);

            // The first request is replaced both before its render has had time to start and after
            // 60 ms of running, since the two cases may take different paths through the worker.
            renderer->request (shortSound(), 2);
            ASSERT_TRUE (awaitFinal (0));
            // The extra pumping gives a late picture from request 1 the time to turn up before the
            // pictures are counted.
            test::pumpMessages (300);

            ASSERT_EQ (pictures.size(), 1u) << (letTheFirstStart ? "after a running render" : "back to back");
            EXPECT_EQ (pictures[0].requestSerial, 2);
            EXPECT_TRUE (pictures[0].complete);
            EXPECT_LT (pictures[0].totalSeconds, 1.0) << "the short sound's picture";
        }
    }

    TEST_F (PreviewRendererTest, ProgressPicturesComeAtMostEveryTenthOfASecond)
    {
        start (0.0, true);
        renderer->columns = 512;
        const auto started = nowMs();
        renderer->request (longSound (30.0), 7); // 256 s of sound
        ASSERT_TRUE (awaitFinal (0));
        const auto elapsed = nowMs() - started;

        ASSERT_GE (pictures.size(), 3u) << "a render of " << elapsed << " ms";
        const auto progressCount = (int) pictures.size() - 1;
        // A render of 950 ms allows 9 + 1 = 10 progress pictures; the one added covers the started
        // tenth of a second that the cast cuts off.
        EXPECT_LE (progressCount, (int) (elapsed / 100.0) + 1) << "a render of " << elapsed << " ms";

        for (size_t i = 0; i < pictures.size(); ++i)
        {
            const auto& p = pictures[i];
            const bool last = i + 1 == pictures.size();
            EXPECT_EQ (p.complete, last) << "picture " << i;
            EXPECT_EQ (p.requestSerial, 7) << "picture " << i;
            EXPECT_EQ (p.deliveryCount, (int) i + 1) << "picture " << i;
            EXPECT_EQ (p.maxima.size(), 512u) << "picture " << i;
            EXPECT_TRUE (p.valid) << "picture " << i;

            // Progress counts every sample rendered, the quiet run that ends the render included; the final
            // picture counts only up to where the sound falls quiet, so a progress picture posted during
            // that last run (likely in a slow build) may read a little more than the final one.
            if (i > 0 && ! last)
            {
                EXPECT_GT (p.secondsRendered, pictures[i - 1].secondsRendered) << "picture " << i;
            }
        }

        // The first progress picture shows the start of the pass and nothing of what is still to come.
        const auto& first = pictures.front();
        EXPECT_LT (first.secondsRendered, 256.0);
        EXPECT_GT (first.maxima.front(), 0.1f);
        EXPECT_FLOAT_EQ (first.maxima.back(), 0.0f);
        EXPECT_DOUBLE_EQ (first.totalSeconds, 256.0) << "progress pictures span the whole pass";
        EXPECT_GE (pictures.back().secondsRendered, 256.0);
        // What sounds after the 256 s of the pass must stay under a tenth of a second.
        EXPECT_LT (pictures.back().secondsRendered, 256.1);
    }

    TEST_F (PreviewRendererTest, AReversedPassGivesOnePicture)
    {
        start (0.0, true);

        // A loop is timed as reversed too, although that round never sets the reverse parameter;
        // both must give a single picture even with progress pictures switched on.
        for (const bool loop : { false, true })
        {
            pictures.clear();
            auto settings = shortSound (48000.0);
            settings.values[pid::release] = 200.0f;

            if (loop)
                settings.values[pid::tailMode] = 2.0f;
            else
                settings = reversed (settings);

            renderer->request (settings, 3);
            ASSERT_TRUE (awaitFinal (0));
            test::pumpMessages (200);

            ASSERT_EQ (pictures.size(), 1u) << (loop ? "loop" : "reverse");
            const auto& p = pictures[0];
            EXPECT_TRUE (p.complete);
            EXPECT_DOUBLE_EQ (p.lengthSeconds, p.totalSeconds);
            EXPECT_DOUBLE_EQ (p.secondsRendered, p.totalSeconds);
            EXPECT_DOUBLE_EQ (p.releaseSeconds, 0.0);
            EXPECT_TRUE (p.timing.reversed);
            EXPECT_TRUE (p.timing == PassTiming::fromSettings (settings));

            // In the reversed case 0.5 + 0.2 s of release makes 0.7 s, which is padded to two
            // beats, 1.0 s. The loop stays at 0.3 s, so the release adds nothing to it.
            if (loop)
                EXPECT_DOUBLE_EQ (p.totalSeconds, 0.3) << "one cycle of the loop";
            else
                EXPECT_NEAR (p.totalSeconds, 1.0, 1.0e-9) << "0.5 s and its release, padded to whole beats of 0.5 s";
        }
    }

    //==============================================================================
    TEST_F (PreviewRendererTest, DestroyedMidRenderStopsQuicklyAndDeliversNothing)
    {
        for (const bool reverse : { false, true })
        {
            pictures.clear();
            start (0.0, true);
            // At 20 bpm the sound lasts 32 * 4 * 3 = 384 s, so the render should still be running
            // when the renderer is destroyed.
            renderer->request (reverse ? reversed (longSound (20.0)) : longSound (20.0), 1);

            // Long enough for progress pictures to be posted; none is delivered, since nothing pumps.
            juce::Thread::sleep (350);

            const auto before = nowMs();
            renderer = nullptr;
            // The destructor has to interrupt the render; waiting for it to finish would break
            // this limit.
            EXPECT_LT (nowMs() - before, 1000.0) << (reverse ? "reversed" : "forward");

            test::pumpMessages (300);
            EXPECT_TRUE (pictures.empty()) << (reverse ? "reversed" : "forward");
        }
    }

    TEST_F (PreviewRendererTest, PostedPicturesAreDroppedOnceTheRendererIsGone)
    {
        start();
        renderer->request (shortSound(), 1);

        // The picture is posted without being delivered; then the renderer goes.
        juce::Thread::sleep (500);
        // Destroying before pumping matters: the queued message first runs when the renderer is
        // already gone, and must then leave the callback alone.
        renderer = nullptr;
        test::pumpMessages (200);
        EXPECT_TRUE (pictures.empty());
    }

    TEST_F (PreviewRendererTest, AnIdleRendererStopsAtOnce)
    {
        start();
        // Gives the renderer time to settle with nothing requested, so that the destructor is
        // timed against an idle one.
        juce::Thread::sleep (20);
        const auto before = nowMs();
        renderer = nullptr;
        EXPECT_LT (nowMs() - before, 1000.0);
    }
} // namespace
} // namespace hoven
