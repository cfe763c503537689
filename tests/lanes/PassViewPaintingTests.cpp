/*
 * Checks what a PassView writes and paints: ruler, header and readout texts, the pass picture, the
 * release tail, lane and panel layers, and two faster drawing routines held against the slower
 * ones they stand in for. The painting tests render the view into an image and judge it by the
 * brightness or colour of chosen pixels, so they depend on the fixture's fixed view size. Most set
 * the view's fields directly and then call updateTiming and layoutPanels before painting, because
 * positions such as tailStartX follow from both. The picture is turned into a kept image, so a
 * test that swaps the picture also sets imageDirty.
 */
#include "PassViewTestFixture.h"

#include "model/LaneMotion.h"
#include "ui/kit/Paint.h"
#include "ui/kit/Tokens.h"

namespace hoven::passviewtest
{
namespace
{
    const LanePoints rampUp { { 0.0f, 0.0f, 0.0f, 0 }, { 1.0f, 1.0f, 0.0f, 0 } };
    // A juce::String made from a plain char literal expects ASCII, so texts with bytes above 127
    // have to go through fromUTF8.
    const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");
    const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

    // Brightness as the plain sum of red, green and blue, from 0 to 765. Alpha is left out, and a
    // position outside the image reads as transparent black, so it gives 0.
    int lum (const juce::Image& image, int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        return c.getRed() + c.getGreen() + c.getBlue();
    }

    // The right and bottom edges are exclusive and the comparison is strict: a pixel exactly at
    // the threshold does not count, and an empty area gives false.
    bool anyBright (const juce::Image& image, juce::Rectangle<int> area, int threshold)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (lum (image, x, y) > threshold)
                    return true;

        return false;
    }

    /** A picture of the default pass (8 s and a 2 s release over 4 bars), loud everywhere. */
    PassPicture loudPicture (int columns = 1024)
    {
        PassPicture p;
        p.valid = true;
        p.lengthSeconds = 8.0;
        // The total is the 8 s pass plus its 2 s release. These figures have to agree with the
        // view's timing, or the view refuses to draw the picture.
        p.totalSeconds = 10.0;
        p.releaseSeconds = 2.0;
        p.lengthBars = 4.0f;
        // Both arrays need the same number of columns; PaintingThePicture empties one of them to
        // get a picture that must be refused.
        p.minima.assign ((size_t) columns, -0.8f);
        p.maxima.assign ((size_t) columns, 0.8f);
        return p;
    }

    // Eight points from x = 0 to x = 1 with values between 0.1 and 0.9, so none is clipped at an
    // edge. Points 1, 4 and 7 are bent, 2 and 6 have mode 2, and 5 has mode 1, which brings the
    // three segment modes into one curve. A different phase keeps lanes from lying on top of one
    // another.
    LanePoints eightPoints (float phase)
    {
        LanePoints points;
        for (int i = 0; i < 8; ++i)
        {
            const auto x = (float) i / 7.0f;
            points.push_back ({ x, 0.5f + 0.4f * std::sin (6.0f * x + phase), i % 3 == 1 ? 0.4f : 0.0f, i % 4 == 2 ? 2 : (i == 5 ? 1 : 0) });
        }
        return points;
    }
} // namespace

TEST_F (PassViewTest, RulerAndReadoutTexts)
{
    auto& v = makeView();

    // 4 bars of 4/4: bar 3, beat 3, second sixteenth lies 10.25 beats in.
    struct LabelCase
    {
        float position, step;
        const char* text;
    };

    // The step is in beats and decides how fine the label gets. 10.25 beats are two whole bars (8)
    // plus 2.25 beats, hence "3" by bars, "3.3" by beats and "3.3.2" by sixteenths. On a bar line
    // with a step of one beat the beat is dropped: 0.5 is beat 8 and reads "3", not "3.1".
    // Position 1 names the bar after the last one.
    for (const auto& c : { LabelCase { 0.5f, 1.0f, "3" }, LabelCase { 10.25f / 16.0f, 4.0f, "3" }, LabelCase { 10.25f / 16.0f, 1.0f, "3.3" },
                           LabelCase { 10.25f / 16.0f, 0.25f, "3.3.2" }, LabelCase { 0.0f, 0.25f, "1.1.1" }, LabelCase { 1.0f, 4.0f, "5" } })
        EXPECT_EQ (v.barBeatLabel (c.position, c.step), c.text) << c.position << " at " << c.step;

    struct BendCase
    {
        float curve;
        juce::String text;
    };

    // The amount is the curve in percent, rounded before the sign is chosen: 0.004 is 0.4 %, which
    // becomes a bare "0" without plus or minus from either side.
    for (const auto& c : { BendCase { 0.5f, "+50" }, BendCase { 0.01f, "+1" }, BendCase { -0.12f, minus + "12" }, BendCase { 0.004f, "0" },
                           BendCase { -0.004f, "0" } })
        EXPECT_EQ (PassView::bendAmountText (c.curve), c.text) << c.curve;

    // 2000 ms over a 700 px main part: 100 ms would be 35 px apart, under the 56 px a label needs.
    v.paramTiming.lengthSeconds = 2.0;
    v.paramTiming.releaseSeconds = 0.5;
    v.hasParamTiming = true;
    v.updateTiming();
    // The plot gets 875 px between margins of 72 and 14. The main part is 2.0 of 2.5 seconds, so
    // 875 * 0.8 = 700 px; a 200 ms step is then 70 px wide and is the first to clear the label
    // width.
    v.setSize (72 + 875 + 14, viewHeight);
    EXPECT_NEAR (v.tailStartX - v.plotArea.getX(), 700.0f, 1.0e-3);
    EXPECT_DOUBLE_EQ (v.niceTimeStepMs(), 200.0);
}

TEST_F (PassViewTest, HeaderAndReadoutNameWhatIsEdited)
{
    // The catalogue knows just one of the three routed knobs, yet the header must say "3 KNOBS":
    // the count comes from the lane's routes, not from the knobs that have a name here.
    const std::vector<KnobInfo> catalogue { { "cutoff", "Cutoff", "Sound", 0 } };
    addLane ("cutoff", rampUp);
    const auto build = model.addBuildLane();
    model.setRoutes (build, { LaneRoute { "cutoff", 0.5f, 0.0f, false, -1 }, LaneRoute { "threeWay", 0.5f, 0.0f, false, -1 },
                              LaneRoute { "manySteps", 0.5f, 0.0f, false, -1 } });
    model.setLaneEnabled (build, false);
    undo.clearUndoHistory();
    auto& v = makeView (true, catalogue);
    show (build);

    EXPECT_EQ (v.laneNameText (*v.selectedLane()), "BUILD A");
    EXPECT_EQ (v.headerDetailText (*v.selectedLane()), "ONE CURVE" + dot + "3 KNOBS" + dot + "OFF");

    model.setRoutes (build, { LaneRoute { "cutoff", 0.5f, 0.0f, false, -1 } });
    model.setLaneEnabled (build, true);
    // The model was changed behind the view's back, and the header is built from the view's own
    // copy of the lane, so the copy is refreshed before it is read.
    v.syncFromModel();
    EXPECT_EQ (v.headerDetailText (*v.selectedLane()), "ONE CURVE" + dot + "1 KNOB");

    model.setLaneEnabled ("cutoff", false);
    v.syncFromModel();
    v.selectLane ("cutoff");
    EXPECT_EQ (v.laneNameText (*v.selectedLane()), "CUTOFF");
    EXPECT_EQ (v.headerDetailText (*v.selectedLane()), "SOUND" + dot + "OFF, THE KNOB HAS IT");

    showReversedPass();
    EXPECT_EQ (v.headerDetailText (*v.selectedLane()), "SOUND" + dot + "OFF, THE KNOB HAS IT" + dot + "REVERSED (RIGHT TO LEFT)");

    // A point at the middle of a 4-bar lane reads 3.0 bar; the parameter's own unit follows.
    parameters.set ("reverse", 0.0f);
    parameters.set ("lengthMode", 0.0f);
    // The reversed pass is cleared away before the timing is worked out again, so the readouts
    // below are those of a forward pass.
    v.picture = {};
    v.updateTiming();
    v.layoutPanels();
    const auto time = v.timeReadoutParts (0, 0.5f);
    ASSERT_EQ (time.size(), 2u);
    EXPECT_EQ (time[0].text, "3.0");
    EXPECT_EQ (time[1].text, "bar");
    EXPECT_TRUE (time[1].isUnit);
    const auto value = v.valueReadoutParts (0, 1.0f);
    ASSERT_EQ (value.size(), 2u);
    EXPECT_TRUE (value[1].isUnit);
    EXPECT_TRUE (value[1].text.contains ("Hz"));

    // During a bend the readout starts with the signed amount.
    const juce::Point<float> onRamp { plotX + 0.5f * 884.8f, curveTop + curveHeight * 0.5f };
    press (onRamp);
    dragTo (onRamp.translated (0.0f, -70.0f), onRamp);
    juce::Point<float> anchor;
    // Has to run while the button is still down, since the parts describe the drag in progress. It
    // also fills in the anchor that readoutPillBounds needs afterwards.
    const auto bend = v.dragReadoutParts (anchor);
    ASSERT_GE (bend.size(), 3u);
    EXPECT_EQ (bend[0].text, "+50");
    EXPECT_EQ (bend[1].text, "% bend");
    EXPECT_TRUE (bend[2].text.isEmpty());
    EXPECT_TRUE (v.plotArea.contains (v.readoutPillBounds (bend, anchor)));
    release (onRamp.translated (0.0f, -70.0f), onRamp);
}

TEST_F (PassViewTest, PaintingThePicture)
{
    auto& v = makeView();

    // No picture: a hairline through the middle of the plot, in the accent.
    v.layoutPanels();
    auto image = kittest::paintOf (v);
    EXPECT_FALSE (v.pictureImage.isValid());
    const auto hairline = image.getPixelAt (500, 183);
    const auto above = image.getPixelAt (500, 170);
    // Taking the difference to a pixel 13 px higher cancels the background. Blue must also rise
    // more than green, which a neutral grey line would not do.
    EXPECT_GT (hairline.getBlue() - above.getBlue(), 15);
    EXPECT_GT (hairline.getBlue() - above.getBlue(), hairline.getGreen() - above.getGreen());

    // A picture whose columns cannot all be read is not drawn.
    auto broken = loudPicture();
    // The valid flag stays true here, so the view has to compare the column arrays themselves and
    // not rely on the flag.
    broken.minima.clear();
    v.picture = broken;
    v.imageDirty = true;
    kittest::paintOf (v);
    EXPECT_FALSE (v.pictureImage.isValid());

    // A loud picture, fresh and then stale: the stale one lies 45 % of the way from the background.
    const auto background = lum (image, 300, 150);
    v.picture = loudPicture();
    v.imageDirty = true; // as the editor does with every picture it accepts
    v.updateTiming();
    v.layoutPanels();
    v.stale = false;
    const auto fresh = kittest::paintOf (v);
    ASSERT_TRUE (v.pictureImage.isValid());
    EXPECT_EQ (v.pictureImage.getWidth(), juce::roundToInt (v.upperArea.getWidth()));

    // imageDirty is not set again, so the stale flag alone must make the next paint dimmer.
    v.stale = true;
    const auto stale = kittest::paintOf (v);
    const auto freshRise = lum (fresh, 300, 150) - background;
    const auto staleRise = lum (stale, 300, 150) - background;
    // Guards the division below and keeps rounding small against the tolerance. With a background
    // of 60 and a fresh value of 300 the rise is 240, so the stale pixel should be near 60 + 0.45
    // * 240 = 168.
    ASSERT_GT (freshRise, 60);
    EXPECT_NEAR ((float) staleRise / (float) freshRise, 0.45f, 0.06f);

    // The same picture for other settings is not drawn at all.
    v.paramTiming.lengthSeconds = 3.0;
    v.hasParamTiming = true;
    // The picture is still valid and readable, but it says 8 s where the timing now says 3 s.
    // Marking it dirty makes the paint decide again instead of keeping the image it has.
    v.imageDirty = true;
    kittest::paintOf (v);
    EXPECT_FALSE (v.pictureImage.isValid());
}

TEST_F (PassViewTest, TailShadeOnlyWithATail)
{
    auto& v = makeView();
    v.layoutPanels();

    auto withTail = kittest::paintOf (v);
    // The cast picks the pixel column that holds the boundary line. The limits of 150 with a tail
    // and 100 without leave a gap, so a faint line cannot pass both checks.
    const auto boundary = (int) v.tailStartX;
    EXPECT_GT (lum (withTail, boundary, 200), 150);
    EXPECT_TRUE (anyBright (withTail, { boundary + 10, 16, 80, 14 }, 200)); // "RELEASE"

    v.paramTiming.lengthSeconds = 8.0;
    v.paramTiming.releaseSeconds = 0.0;
    v.hasParamTiming = true;
    v.updateTiming();
    v.layoutPanels();
    // Makes sure the zero release has reached the view's own timing; without that the dark pixels
    // below would prove nothing about the tail.
    ASSERT_EQ (v.viewTiming.tailSeconds, 0.0);

    const auto noTail = kittest::paintOf (v);
    const auto end = (int) v.tailStartX;
    EXPECT_LT (lum (noTail, end, 200), 100);
    EXPECT_FALSE (anyBright (noTail, { end + 10, 16, 80, 14 }, 200));
}

TEST_F (PassViewTest, OddSizesPaintWithoutTrouble)
{
    addLane ("cutoff", rampUp);
    addMotion ("cutoff");
    auto& v = makeView();
    show ("cutoff");
    v.setPanelMode (1);
    v.picture = loudPicture();
    v.updateTiming();

    // The sizes cover no area at all, a single pixel, a width below the 72 + 14 px of side
    // margins, and two heights too small for the usual layout with a panel open.
    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (60, viewHeight), juce::Point<int> (viewWidth, 20),
                             juce::Point<int> (viewWidth, 60) })
    {
        SCOPED_TRACE (size.toString());
        v.setSize (size.x, size.y);
        v.imageDirty = true;
        // An image needs at least one pixel each way, so the 0 x 0 view is painted into a 1 x 1
        // image.
        juce::Image image (juce::Image::ARGB, juce::jmax (size.x, 1), juce::jmax (size.y, 1), true);
        juce::Graphics g (image);
        v.paint (g);

        if (v.upperArea.getHeight() < 1.0f || v.upperArea.getWidth() < 1.0f)
        {
            EXPECT_FALSE (v.pictureImage.isValid());
        }
    }
}

// Puts many layers on screen together: three parameter lanes, a build lane routed to one of them,
// a drawn motion with a stereo offset, an open panel, the play cursor, the picture and a drag
// readout.
TEST_F (PassViewTest, AFullCanvasPaintsEveryLayer)
{
    addLane ("cutoff", eightPoints (0.0f));
    addLane ("threeWay", eightPoints (1.0f));
    addLane ("manySteps", eightPoints (2.0f));
    const auto build = model.addBuildLane();
    model.setCurve (build, eightPoints (3.0f), 0.5f);
    model.setRoutes (build, { LaneRoute { "cutoff", 0.5f, 0.0f, false, -1 } });
    MotionSettings wobble;
    wobble.shape = motion::drawn;
    wobble.stereo = 0.25f;
    addMotion ("cutoff", wobble);

    auto& v = makeView (true, { { "cutoff", "Cutoff", "Sound", 0 } });
    show ("cutoff");
    v.setPanelMode (1);
    v.picture = loudPicture();
    v.updateTiming();
    v.layoutPanels();
    v.playing = true;
    v.playSeconds = 3.0;
    // Comes after updateTiming and layoutPanels, because the conversion from seconds to pixels
    // needs the finished layout.
    v.cursorX = v.timeToX (3.0);

    for (const auto& lane : v.laneViews)
        EXPECT_FALSE (lane.curvePath.isEmpty()) << lane.paramId;
    ASSERT_FALSE (v.selectedLane()->motionPath.isEmpty());

    // Mid-drag, so the readout shows too.
    const auto& p = v.selectedLane()->points[3];
    // Worked out before the press, as p refers into the view's cached points and the drag changes
    // them.
    const auto start = v.pointToScreen (0, p.x, p.y);
    press (start);
    dragTo (start.translated (6.0f, -10.0f), start);

    const auto image = kittest::paintOf (v);
    EXPECT_TRUE (v.pictureImage.isValid());

    // The selected lane's dot colour shows around its dragged point; the frame corner stays clear.
    const auto moved = v.pointToScreen (0, v.curveOf (0)->at (3).x, v.curveOf (0)->at (3).y).toInt();
    // The place is read back from the curve instead of being taken as start plus (6, -10), since
    // snapping is on in a fresh view and may put the point elsewhere.
    EXPECT_TRUE (kittest::near (image.getPixelAt (moved.x, moved.y), v.selectedLane()->colour, 40));
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

    release (start.translated (6.0f, -10.0f), start);

    // The routes panel and a bypassed motion paint too.
    v.selectLane (build);
    v.setPanelMode (2);
    // No pixels are checked for this paint or the one after it; they only have to run through
    // their layers without failing.
    kittest::paintOf (v);
    model.setMotionEnabled ("cutoff", false);
    v.selectLane ("cutoff");
    v.setPanelMode (1);
    v.syncFromModel();
    kittest::paintOf (v);
}
} // namespace hoven::passviewtest

namespace hoven::passviewtest
{
TEST_F (PassViewTest, MotionCurvesWithoutPointsNameNoRange)
{
    addLane ("cutoff", rampUp);
    addMotion ("cutoff");
    auto& v = makeView();
    show ("cutoff");
    v.setPanelMode (1);

    const auto minX = v.xForPosition (0.0f);
    const auto rateLabel = juce::Rectangle<float> (minX + 8.0f, v.rateArea.getY() - 6.0f, 120.0f, 14.0f).toNearestInt();
    const auto depthLabel = juce::Rectangle<float> (minX + 8.0f, v.depthArea.getY() - 6.0f, 120.0f, 14.0f).toNearestInt();
    auto image = kittest::paintOf (v);
    // Shows first that the label rectangles do catch bright text. Otherwise their darkness after
    // the clearing could just mean that the wrong spot was searched.
    ASSERT_TRUE (anyBright (image, rateLabel, 450));
    ASSERT_TRUE (anyBright (image, depthLabel, 450));

    // The cached curves of a lane may be empty; the range labels then have no ends to read.
    v.selectedLane()->rate.clear();
    // Just the view's copy is emptied. A syncFromModel before the paint would fill it again from
    // the model, which still has the points.
    v.selectedLane()->depth.clear();
    image = kittest::paintOf (v);
    EXPECT_FALSE (anyBright (image, rateLabel, 450));
    EXPECT_FALSE (anyBright (image, depthLabel, 450));
}
} // namespace hoven::passviewtest

namespace hoven::passviewtest
{
TEST_F (PassViewTest, ADisplayOfTwiceTheScaleGetsImagesOfTwiceTheSize)
{
    auto& v = makeView();
    v.picture = loudPicture();
    v.stale = false;
    v.imageDirty = true;
    v.updateTiming();
    v.layoutPanels();
    const auto once = kittest::paintOf (v);

    juce::Image twice (juce::Image::ARGB, viewWidth * 2, viewHeight * 2, true, juce::SoftwareImageType());
    {
        juce::Graphics g (twice);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        v.paint (g);
    }

    // imageDirty was not set after the first paint, so the change of scale by itself must cause
    // the kept image to be made anew at double size.
    EXPECT_FLOAT_EQ (v.imageScale, 2.0f);
    EXPECT_EQ (v.pictureImage.getWidth(), juce::roundToInt (2.0f * v.upperArea.getWidth()));
    // Pixel (600, 300) of the doubled image is the same spot of the view as (300, 150) of the
    // plain one.
    EXPECT_NEAR (lum (twice, 600, 300), lum (once, 300, 150), 40); // the same picture, drawn finer
}

namespace
{
    struct GlowDifference
    {
        double mean = 0.0;
        int largest = 0;
    };

    // Draws the path once with the kit's glowStroke and once with drawGlowPolyline over the same
    // background, then compares the two channel by channel. The caller owns layer and scratch, so
    // they carry over from one call to the next.
    GlowDifference glowDifference (const juce::Path& path, float scale, juce::Rectangle<int> clip, juce::Image& layer, std::vector<float>& scratch)
    {
        const auto colour = trovan::tokens::accent.withAlpha (0.85f);
        auto draw = [&] (bool kit)
        {
            juce::Image image (juce::Image::ARGB, juce::roundToInt (300 * scale), juce::roundToInt (120 * scale), true, juce::SoftwareImageType());
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.fillAll (trovan::tokens::well);
            // Set after the transform, so the clip is given in unscaled units and covers the same
            // part of the path at either scale.
            g.reduceClipRegion (clip);

            if (kit)
                trovan::paint::glowStroke (g, path, colour, 1.1f, 1.5f);
            else
                PassView::drawGlowPolyline (g, path, colour, 1.1f, 1.5f, layer, scratch);

            return image;
        };

        const auto expected = draw (true);
        const auto actual = draw (false);
        GlowDifference result;
        double sum = 0.0;

        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
            {
                const auto a = expected.getPixelAt (x, y);
                const auto b = actual.getPixelAt (x, y);

                for (const auto d : { std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) })
                {
                    sum += d;
                    result.largest = juce::jmax (result.largest, d);
                }
            }

        // Three samples a pixel, background included: 108000 for a 300 x 120 image. A short path
        // therefore hardly moves the mean, which is why the largest single difference is kept as
        // well.
        result.mean = sum / (3.0 * expected.getWidth() * expected.getHeight());
        return result;
    }
} // namespace

TEST (PassViewBandGlow, LooksLikeTheKitsGlowStroke)
{
    // A motion band: a zigzag of 24 points per cycle, 14 px a cycle, over a slowly rising line.
    juce::Path band;
    // 480 steps make 20 cycles from x = 10 to x = 290. Phase runs from 0 to 1 in a cycle and peaks
    // at 0.5: step 12 lies at x = 17, y = 90 - 1.7 - 60 = 28.3.
    for (int i = 0; i <= 24 * 20; ++i)
    {
        const auto x = 10.0f + (float) i * 14.0f / 24.0f;
        const auto phase = std::fmod ((float) i / 24.0f, 1.0f);
        const auto y = 90.0f - 0.1f * x - 60.0f * (phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase);
        if (i == 0)
            band.startNewSubPath (x, y);
        else
            band.lineTo (x, y);
    }

    juce::Path diagonal;
    diagonal.startNewSubPath (20.0f, 100.0f);
    diagonal.lineTo (140.3f, 17.7f);
    diagonal.lineTo (280.0f, 60.2f);

    juce::Path closed; // and a second sub-path
    closed.startNewSubPath (40.0f, 20.0f);
    closed.lineTo (250.0f, 24.0f);
    closed.lineTo (262.0f, 100.0f);
    closed.lineTo (52.0f, 96.0f);
    closed.closeSubPath();

    struct Case
    {
        const char* name;
        const juce::Path& path;
        float scale;
        juce::Rectangle<int> clip;
    };

    // The order matters: the clipped band follows the double-size one, so it works in scratch
    // space that still holds a larger drawing. Its clip cuts through the zigzag, where a wrong
    // offset or edge would show.
    const Case cases[] {
        { "band", band, 1.0f, { 0, 0, 300, 120 } },
        { "band on a display of twice the scale", band, 2.0f, { 0, 0, 300, 120 } },
        { "band under a drag's clip", band, 1.0f, { 97, 10, 61, 80 } },
        { "lines at odd angles", diagonal, 1.0f, { 0, 0, 300, 120 } },
        { "a closed shape", closed, 1.0f, { 0, 0, 300, 120 } },
        { "a closed shape on a display of twice the scale", closed, 2.0f, { 0, 0, 300, 120 } },
    };

    // A few edge pixels differ by a little, as two renderers do; nothing shows to the eye. The scratch
    // space is shared, so a call after a larger one must not show what that one left.
    juce::Image layer;
    std::vector<float> scratch;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto difference = glowDifference (c.path, c.scale, c.clip, layer, scratch);
        EXPECT_LT (difference.mean, 1.0);
        EXPECT_LE (difference.largest, 40);
    }
}

TEST_F (PassViewTest, TheReadoutShadowIsTheDropShadowOfItsPill)
{
    auto& v = makeView();

    // From the narrowest pill that uses the kept blur to one whose middle takes several pieces; the
    // first call makes the kept blur, the later ones reuse it.
    for (const auto width : { 60.0f, 143.0f, 333.0f, 720.0f })
    {
        SCOPED_TRACE (width);
        // The shadow reaches 18 px around the pill and is shifted 6 px down. Starting at 40 leaves
        // room for it on all sides, even for the 720 px pill in an image 840 px wide.
        const juce::Rectangle<float> pill (40.0f, 40.0f, width, 24.0f);
        juce::Path shape;
        shape.addRoundedRectangle (pill, 7.0f);

        auto draw = [&] (bool kept)
        {
            juce::Image image (juce::Image::ARGB, 840, 120, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            // An opaque mid grey lets a black shadow show as darkening, equal in the three
            // channels, so comparing red is enough below.
            g.fillAll (juce::Colour (0xff808080));

            if (kept)
                v.drawReadoutShadow (g, shape, pill);
            else
                juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x80), 18, { 0, 6 }).drawForPath (g, shape);

            return image;
        };

        const auto expected = draw (false);
        const auto actual = draw (true);
        int largest = 0;

        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
                largest = juce::jmax (largest, std::abs (expected.getPixelAt (x, y).getRed() - actual.getPixelAt (x, y).getRed()));

        // Two steps of 255 allow for rounding where the kept blur is put together from pieces; a
        // visible seam between pieces would exceed that.
        EXPECT_LE (largest, 2);
    }
}
} // namespace hoven::passviewtest
