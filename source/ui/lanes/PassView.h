#pragma once

#include "model/LaneModel.h"
#include "ui/lanes/DenseCurves.h"
#include "ui/lanes/KnobInfo.h"
#include "ui/lanes/PassPicture.h"
#include "ui/lanes/RouteList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace hoven
{
/** The lane canvas: the preview picture of the whole pass (the hoven and its tail) with every lane drawn
    over it, the selected lane in front and editable, and for that lane a motion panel (RATE, DEPTH, DRAW)
    or its routes.

    Curve kinds, also the numbers of the editable areas: 0 the lane's main curve, 1 RATE, 2 DEPTH, 3 DRAW;
    area 4 is the panel, which is not editable.

    The editor reads and writes several members directly, so they are public. The class is split over
    several source files by concern: structure and mapping, editing, menus, and three painting files.
*/
class PassView : public juce::Component
{
public:
    /** The timing the canvas is drawn with. */
    struct ViewTiming
    {
        double lengthSeconds = 8.0; // main part
        double tailSeconds = 2.0;   // drawn after the main part
        double releaseSeconds = 2.0;
        double bpm = 120.0;
        double laneSeconds = 8.0; // what the lane's 0..1 spans
        float lengthBars = 4.0f;
        int beatsPerBar = 4;
        bool lanesReversed = false;
        bool timeMode = false;

        bool operator== (const ViewTiming& other) const;
    };

    /** Where and over what time a lane's paths are drawn: with the lane itself, all they depend on. */
    struct PathsLayout
    {
        juce::Rectangle<float> plot, curve;
        float tailStart = 0.0f;
        ViewTiming timing;

        bool operator== (const PathsLayout& other) const;
    };

    /** The cached form of one LANE, with its drawing paths. */
    struct LaneView
    {
        juce::String paramId;
        juce::Colour colour;
        bool on = true;
        bool isBuild = false;
        LanePoints points;
        bool hasMotion = false;
        bool motionOn = false;
        int shape = 0;
        int polarity = 0;
        bool sync = true;
        float stereo = 0.0f;
        float duty = 0.5f;
        int seed = 1;
        LanePoints rate, depth, draw;
        LaneRuntime runtime;
        int routeCount = 0;
        juce::Path curvePath, tailPath, fillPath, motionPath;
        bool denseCurve = false; // the curve crowds more vertices into a pixel column than its path keeps

        // What the view and its paths were built from: while the model hands out the same reading of the
        // lane and the layout stays, a resync keeps them as they are.
        std::shared_ptr<const LaneReading> source;
        PathsLayout pathsLayout;
    };

    /** An edit that has started writing and becomes one undo step when it ends. */
    struct PendingEdit
    {
        bool active = false;
        int kind = 0;
        juce::String laneId;
        LanePoints pointsBefore;
    };

    /** The round play button in the corner of the canvas. */
    class PlayPad : public juce::Button
    {
    public:
        PlayPad();

        float lit = 0.0f; // glow while the hoven sounds, 0..1

        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayPad)
    };

    /** Menu item ids; the id is the menu result. */
    enum MenuId : int
    {
        shapeRampUp = 1,
        shapeRampDown,
        shapeEaseIn,
        shapeEaseOut,
        shapeSCurve,
        shapeSwell,
        shapeDip,
        shapeFlat,

        snapOff = 100,
        snapOneBar,
        snapHalfBar,
        snapQuarterBar,
        snapEighthBar,
        snapSixteenthBar,

        laneToggle = 200,
        laneRemove = 201,

        segmentCurve = 300,
        segmentStep,
        segmentSmooth,

        motionAdd = 400,
        motionShow,
        motionRemove,
        motionBypass,
        routesShow,
        mirrorLane,
        mirrorAllLanes,

        motionShapeFirst = 500,
        motionMovesFirst = 520,
        rateSynced = 530,
        rateFree = 531,
        stereoOffsetFirst = 540,
        newSeed = 550,
        gateDutyFirst = 560
    };

    struct SnapChoice
    {
        float bars;
        juce::String label;
    };

    /** The snap steps of the lane menu; item snapOff + i is entry i. */
    static const std::vector<SnapChoice>& snapChoices();

    /** One piece of the drag readout; an empty text is a separator, drawn as a dot. */
    struct ReadoutPart
    {
        juce::String text;
        bool isUnit = false;
    };

    /** A ruler label waiting for its place; higher priorities are placed first. */
    struct RulerLabel
    {
        juce::String text;
        juce::Rectangle<float> bounds;
        juce::Colour colour;
        int priority = 0;
    };

    PassView (LaneModel* model, juce::UndoManager* undo, ParameterLookup lookup, std::vector<KnobInfo> catalogue);
    ~PassView() override;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // Structure, timing and layout
    void selectLane (const juce::String& id);
    void syncFromModel();
    void buildLaneView (LaneView& view) const;
    void layoutPanels();
    void layoutTabs();
    void updateTiming();
    double paramLengthSeconds (double secondsPerBar, bool timeMode) const;
    bool isParamOn (const juce::String& paramId) const;

    LaneView* selectedLane();
    const LaneView* selectedLane() const;
    LanePoints* curveOf (int kind);
    bool isPanelShown() const;

    // Mapping and snapping
    float timeToX (double seconds) const;
    float xForPosition (float t) const;
    float positionForX (int kind, float x) const;
    float yForValue (int kind, float v) const;
    juce::Point<float> pointToScreen (int kind, float t, float v) const;
    float laneWidth() const;
    float snapTime (int kind, float t, bool altDown) const;
    float snapValue (int kind, float v, bool altDown) const;

    // Writes
    void writeCurve (int kind, LanePoints points);
    void endEdit();
    void setPanelMode (int mode);
    void addMotion();
    void reload();
    void reloadAndNotify (bool relayout);

    //==============================================================================
    // Pointer editing
    int tabAt (juce::Point<float> p) const;
    int areaAt (juce::Point<float> p) const;
    bool isEditable (int kind) const;
    bool isInEditArea (int kind, juce::Point<float> p) const;
    int pointAt (int kind, juce::Point<float> p) const;
    int segmentAt (int kind, juce::Point<float> p) const;
    void addPoint (juce::Point<float> p, juce::ModifierKeys mods);
    void movePoint (float dx, float dy, juce::ModifierKeys mods);

    //==============================================================================
    // Menus
    juce::PopupMenu buildLaneMenu (int area, juce::Point<float> position, int& segmentOut) const;
    juce::PopupMenu buildMotionMenu() const;
    void showLaneMenu (int area, juce::Point<float> position);
    void showMotionMenu();
    void handleMenuResult (int id, int kind, int segment);

    /** A menu result as it comes back: it applies only while the lane it was opened for is still
        selected and still exists. Snapping belongs to the view and applies regardless. */
    void handleMenuResultFor (const juce::String& openedLaneId, int id, int kind, int segment);

    void setMotionShape (int shape);
    void applyMotionItem (int id, double tempo);
    static void applyMotionItemTo (int id, double tempo, MotionSettings& settings);
    void writeMotion (const juce::String& laneId, const MotionSettings& before, const MotionSettings& settings);

    //==============================================================================
    // Painting
    void drawGrid (juce::Graphics& g) const;
    void verticalLines (juce::Graphics& g, float step, float minSpacing, juce::Colour colour) const;
    void drawPicture (juce::Graphics& g);
    void rebuildPictureImage (float scale);
    void drawTailRegion (juce::Graphics& g) const;
    void drawPlayCursor (juce::Graphics& g) const;

    /** Returns true for a curve too dense to keep every vertex, which strokeCurve and glowCurve then
        draw by its envelopes; middleLine, when given, receives the line that a dense curve's fill
        reaches up to (the curve itself where it is not crowded). */
    bool buildCurvePath (juce::Path& out, int kind, const LanePoints& points, juce::Path* middleLine = nullptr) const;
    void rebuildLanePaths (LaneView& view) const;
    void drawPanelBackground (juce::Graphics& g) const;
    void drawLaneCurves (juce::Graphics& g) const;
    void drawSegmentModeLabels (juce::Graphics& g, const LaneView& lane) const;
    void drawBendHandle (juce::Graphics& g, int kind, const LaneView& lane) const;
    void drawPoints (juce::Graphics& g, int kind, const LaneView& lane, float scale) const;

    /** Calls visit with the index of every point whose marker drawPoints draws, in point order: each
        point that stands apart on screen, the active one, and in a crowd of points one in every halo's
        width. */
    void visitMarkers (int kind, const LanePoints& points, int active, float scale, const std::function<void (int)>& visit) const;
    void drawMotionPanel (juce::Graphics& g) const;
    void drawShapeBox (juce::Graphics& g, const LaneView& lane) const;

    /** The kit's glow stroke of a polyline drawn as one layer (same look, far cheaper for dense lines);
        the image and the list are scratch space that may be kept between calls. */
    static void drawGlowPolyline (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width, float glow, juce::Image& layer,
                                  std::vector<float>& scratch);

    void drawValueAxis (juce::Graphics& g) const;
    void drawHeader (juce::Graphics& g) const;
    void drawTabs (juce::Graphics& g, const LaneView& lane) const;
    void drawTab (juce::Graphics& g, int index, const juce::String& text, bool selected, bool lit, const LaneView& lane) const;
    float headerTextRight() const;
    void drawDragReadout (juce::Graphics& g) const;
    std::vector<ReadoutPart> timeReadoutParts (int kind, float position) const;
    std::vector<ReadoutPart> valueReadoutParts (int kind, float value) const;

    /** The readout of the drag in progress, and the pill it is drawn in; empty parts when none shows. */
    std::vector<ReadoutPart> dragReadoutParts (juce::Point<float>& anchor) const;
    juce::Rectangle<float> readoutPillBounds (const std::vector<ReadoutPart>& parts, juce::Point<float> anchor) const;

    /** The pill's drop shadow (black at 0x80, radius 18, 6 px down), drawn from one blurred pill kept for every width. */
    void drawReadoutShadow (juce::Graphics& g, const juce::Path& shape, juce::Rectangle<float> pill) const;

    /** The header's detail text of a lane ("ONE CURVE · 2 KNOBS", a group, "OFF" and so on). */
    juce::String headerDetailText (const LaneView& lane) const;
    juce::String laneNameText (const LaneView& lane) const;

    void drawRuler (juce::Graphics& g) const;
    double niceTimeStepMs() const;
    void addRulerLabel (std::vector<RulerLabel>& labels, const juce::Font& font, const juce::String& text, float x,
                        juce::Colour colour, int priority) const;
    juce::String barBeatLabel (float position, float stepBeats) const;

    /** The text of a bend amount in the readout: "+12", "−12" (U+2212) or "0". */
    static juce::String bendAmountText (float curve);

    //==============================================================================
    std::function<void()> onPlay;
    std::function<void (const juce::String&)> onLaneSelected;
    std::function<void()> onLanesChanged;

    LaneModel* laneModel = nullptr;
    juce::UndoManager* undoManager = nullptr;
    ParameterLookup parameterLookup;
    std::vector<KnobInfo> knobCatalogue;

    PassPicture picture;
    PassTiming paramTiming;
    bool hasParamTiming = false;
    ViewTiming viewTiming;
    std::vector<LaneView> laneViews;
    juce::String selectedLaneId;

    int dragMode = 0; // 0 none, 1 point, 2 bend, 3 pending bend
    int dragKind = 0;
    int dragIndex = -1;
    juce::Point<float> lastMouse;
    float dragTime = 0.0f;
    float dragValue = 0.0f;
    LanePoints workingPoints;
    PendingEdit pendingEdit;

    int panelMode = 0; // 0 none, 1 motion, 2 routes
    float snapBars = 0.0625f;
    int hoverPoint = -1;
    int hoverSegment = -1;
    int hoverTab = -1;
    int hoverArea = 4;
    bool stale = true;
    juce::int64 highestSerial = 0;

    juce::Rectangle<float> labelArea, rulerArea, plotArea, curveArea, upperArea, panelArea, rateArea, depthArea,
        drawArea, motionTab, routesTab;
    float tailStartX = 0.0f;

    juce::Image pictureImage;
    bool imageDirty = true;
    float imageScale = 1.0f;

    bool playing = false;
    double playSeconds = 0.0;
    float cursorX = -1.0f;

    PlayPad playPad;
    RouteList routeList;

    /** What the view asked to repaint since its last paint, for checking that a drag stays local. */
    juce::Rectangle<int> pendingRepaint;

protected:
    /** Opens a menu at a point of the screen; the result arrives later, 0 when it was dismissed. */
    virtual void presentMenu (juce::PopupMenu menu, juce::Point<float> screenPosition, std::function<void (int)> onResult);

private:
    // Everything below the selected lane (background, grid, picture, tail, panel and the other lanes)
    // changes only with the layout, the timing, the picture, the other lanes or the stale flag, so it
    // is kept as one image at the display's scale; a drag then redraws only the selected lane and the
    // texts above it.
    juce::Image backgroundImage, baseImage;
    std::pair<juce::Rectangle<int>, float> backgroundFor;
    bool baseDirty = true;
    float baseScale = 1.0f;
    bool baseStale = true;
    float baseSnapBars = -1.0f;

    // The readout pill's blurred shadow, made once for a reference width and drawn in three slices.
    mutable juce::Image readoutShadow;

    // Scratch space of the selected lane's motion band, kept so a drag step allocates nothing new.
    mutable juce::Image bandLayer;
    mutable std::vector<float> bandDistances;
    mutable MonotoneStrokeScratch denseStroke;

    // What the cached images and lane paths were laid out for; the editor lays the canvas out again on
    // every lanes resync, also during a drag, and an unchanged layout needs none of them rebuilt.
    struct LayoutKey
    {
        juce::Rectangle<int> bounds;
        juce::Rectangle<float> plot, upper, curve, panel;
        float tailStart = 0.0f;
        ViewTiming timing;
        juce::String selected;
        int panelMode = 0;
        bool valid = false;

        bool operator== (const LayoutKey& other) const;
    };

    LayoutKey layoutKey;

    bool othersLookTheSame (const std::vector<LaneView>& before, const std::vector<bool>& keptInPlace) const;
    PathsLayout currentPathsLayout() const;
    void rebuildBaseImage (float scale);
    void drawOtherLanes (juce::Graphics& g) const;
    void drawSelectedLane (juce::Graphics& g) const;

    // A lane curve's strokes in the current colour, drawn by their envelopes when the curve is dense.
    void strokeCurve (juce::Graphics& g, const juce::Path& curve, bool dense, float width) const;
    void glowCurve (juce::Graphics& g, const juce::Path& curve, bool dense, juce::Colour colour, float width, float glow) const;

    juce::RangedAudioParameter* selectedParameter() const;
    const LanePoints* curveOfLane (const LaneView& lane, int kind) const;
    juce::Rectangle<float> areaOfKind (int kind) const;
    void beginTransaction();
    void resetDrag();
    void commitPendingEdit();
    void notifyLanesChanged();
    void repaintArea (juce::Rectangle<int> area);
    void repaintAll();
    juce::Rectangle<int> selectedLaneDirtyArea() const;
    juce::Rectangle<int> readoutDirtyArea() const;
    juce::Rectangle<int> hoverDirtyArea (int point, int segment, int area, int tab) const;
    void rebuildSelectedLane();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PassView)
};
} // namespace hoven
