#pragma once

#include "model/LaneModel.h"
#include "ui/kit/Tokens.h"
#include "ui/lanes/KnobInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace hoven
{
/** The routes panel of a BUILD lane: each row sends the lane's curve to one knob with an amount, a
    response curve and a left/right flip. Every edit goes through the lanes model and the undo manager. */
class RouteList : public juce::Component,
                  public juce::TooltipClient
{
public:
    /** What a point of the list hits. */
    enum Part
    {
        none = 0,
        knobName = 1,
        amountBar = 2,
        responseCurve = 3,
        flipButton = 4,
        removeButton = 5,
        addButton = 6
    };

    struct PartHit
    {
        int part = none;
        int row = -1;

        bool operator== (const PartHit& other) const noexcept { return part == other.part && row == other.row; }
        bool operator!= (const PartHit& other) const noexcept { return ! operator== (other); }
    };

    struct RowLayout
    {
        juce::Rectangle<float> row, name, amount, curve, flip, remove;
    };

    static constexpr int maxRoutes = 8;

    RouteList (LaneModel* model, juce::UndoManager* undo, ParameterLookup lookup, std::vector<KnobInfo> catalogue);
    ~RouteList() override;

    std::function<void()> onChanged;

    // Written by the pass view before it calls refresh.
    juce::String laneId;
    juce::Colour colour = trovan::tokens::accent;

    /** Reloads the lane's routes from the model and lays them out. */
    void refresh();
    void layoutRows();

    PartHit partAt (juce::Point<float> position) const;

    void addRoute (const KnobInfo& knob, float amount);
    void setRouteTarget (int row, const KnobInfo& knob);
    void writeRoute (int row, const LaneRoute& route);
    void setAmount (int row, float value);

    void showRouteMenu (int row);

    /** The knob menu of a row, or of the add button for row < 0. */
    juce::PopupMenu buildRouteMenu (int row) const;

    /** Applies a knob menu's result; a result for another lane than the one now shown is dropped. */
    void onRouteMenuResult (const juce::String& menuLaneId, int row, int result);

    /** The name a row shows for its knob: the catalogue's label, else the parameter's name, else the id. */
    juce::String targetName (const juce::String& paramId) const;

    static juce::String tooltipFor (int part);

    /** The shown amount as text: "+50 %", "−25 %" (a minus sign), "0 %". */
    static juce::String amountText (float amount);

    const std::vector<LaneRoute>& getRoutes() const noexcept { return routes; }
    const std::vector<RowLayout>& getRowLayouts() const noexcept { return rowLayouts; }
    juce::Rectangle<float> getAddArea() const noexcept { return addArea; }
    PartHit getHover() const noexcept { return hover; }
    float getDragValue() const noexcept { return dragValue; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override;

protected:
    /** Opens a menu at the mouse; the callback checks that the list still exists. */
    virtual void showMenu (juce::PopupMenu menu, std::function<void (int)> callback);

private:
    bool isRow (int row) const noexcept { return row >= 0 && row < (int) routes.size(); }
    void beginTransaction();
    void paintRow (juce::Graphics& g, int row);

    LaneModel* laneModel = nullptr;
    juce::UndoManager* undoManager = nullptr;
    ParameterLookup parameterLookup;
    std::vector<KnobInfo> knobCatalogue;
    std::vector<LaneRoute> routes;
    std::vector<RowLayout> rowLayouts;
    juce::Rectangle<float> addArea;
    PartHit hover;
    PartHit pressed;
    juce::Point<float> lastMouse;
    float dragValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RouteList)
};
} // namespace hoven
