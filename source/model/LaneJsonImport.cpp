/*
 * Reads lanes from parsed preset JSON into a LaneModel. importJsonLane takes the points, then the
 * optional motion and routes, and passes each to the model's own setters. The helpers turn missing
 * keys and wrongly typed containers into defaults or empty lists instead of failing, so a partial
 * preset still loads what it can.
 */
#include "LaneJsonImport.h"

#include "LaneModel.h"

namespace hoven
{
namespace
{
    // JSON keys of the factory presets' lane values; they differ from the tree's names in places.
    const juce::Identifier ptsKey { "pts" };
    const juce::Identifier motionKey { "motion" };
    const juce::Identifier routesKey { "routes" };
    const juce::Identifier onKey { "on" };
    const juce::Identifier shapeKey { "shape" };
    const juce::Identifier polKey { "pol" };
    const juce::Identifier syncKey { "sync" };
    const juce::Identifier stereoKey { "stereo" };
    const juce::Identifier dutyKey { "duty" };
    const juce::Identifier seedKey { "seed" };
    const juce::Identifier rateKey { "rate" };
    const juce::Identifier depthKey { "depth" };
    const juce::Identifier drawKey { "draw" };
    const juce::Identifier toKey { "to" };
    const juce::Identifier amtKey { "amt" };
    const juce::Identifier curveKey { "curve" };
    const juce::Identifier flipKey { "flip" };

    constexpr float defaultRouteAmount = 0.5f;

    // Gives the fallback both when the key is missing and when the value isn't an object at all,
    // so callers needn't check the type first. A key that is present wins, even if its value is
    // null.
    juce::var valueOr (const juce::var& object, const juce::Identifier& key, const juce::var& fallback)
    {
        if (auto* dynamic = object.getDynamicObject(); dynamic != nullptr && dynamic->hasProperty (key))
            return dynamic->getProperty (key);

        return fallback;
    }

    LaneRoute routeFromJson (const juce::var& element)
    {
        LaneRoute route;
        route.to = valueOr (element, toKey, juce::String()).toString();
        route.amount = safeNumbers::readFloat (valueOr (element, amtKey, {}), defaultRouteAmount);
        route.curve = safeNumbers::readFloat (valueOr (element, curveKey, {}), 0.0f);
        route.flip = (bool) valueOr (element, flipKey, false);
        // Only the target's name is read from the JSON; the index stays at -1, which is no
        // parameter's index.
        route.targetIndex = -1;
        return route;
    }
} // namespace

LanePoints pointsFromJson (const juce::var& points)
{
    LanePoints result;

    if (const auto* elements = points.getArray())
    {
        for (const auto& element : *elements)
        {
            const auto* entries = element.getArray();

            if (entries == nullptr || entries->size() < 2)
                continue;

            const auto size = entries->size();
            result.push_back ({ safeNumbers::readFloat ((*entries)[0], 0.0f),
                                safeNumbers::readFloat ((*entries)[1], 0.0f),
                                size > 2 ? safeNumbers::readFloat ((*entries)[2], 0.0f) : 0.0f,
                                size > 3 ? safeNumbers::readMode ((*entries)[3]) : 0 });
        }
    }

    return result;
}

MotionSettings motionFromJson (const juce::var& motionValue)
{
    MotionSettings settings;
    settings.shape = motion::shapeFromName (valueOr (motionValue, shapeKey, "sine").toString());
    settings.polarity = motion::polarityFromName (valueOr (motionValue, polKey, "around").toString());
    settings.sync = (bool) valueOr (motionValue, syncKey, true);
    settings.stereo = safeNumbers::readFloat (valueOr (motionValue, stereoKey, {}), 0.0f);
    settings.duty = safeNumbers::readFloat (valueOr (motionValue, dutyKey, {}), 0.5f);
    settings.seed = safeNumbers::readSeed (valueOr (motionValue, seedKey, {}), 1u);

    const auto readCurve = [&motionValue] (const juce::Identifier& key, LanePoints& target)
    {
        auto points = pointsFromJson (valueOr (motionValue, key, {}));

        // A curve needs two points to have a segment; with fewer, the target keeps what
        // MotionSettings gave it by default.
        if (points.size() >= 2)
            target = std::move (points);
    };

    readCurve (rateKey, settings.rate);
    readCurve (depthKey, settings.depth);
    readCurve (drawKey, settings.draw);
    return settings;
}

void LaneModel::importJsonLane (const juce::String& id, const juce::var& lane)
{
    const auto isObject = lane.getDynamicObject() != nullptr;
    // A lane comes in two forms: a bare array of points, or an object holding them under "pts"
    // beside its motion and routes.
    auto points = pointsFromJson (isObject ? valueOr (lane, ptsKey, {}) : lane);

    // Returning before the first setter means a lane without a usable curve leaves the model as it
    // was, and its motion and routes are ignored too.
    if (points.size() < 2)
        return;

    setCurve (id, std::move (points), 0.5f);

    if (! isObject)
        return;

    if (const auto motionValue = valueOr (lane, motionKey, {}); motionValue.getDynamicObject() != nullptr)
    {
        setMotion (id, motionFromJson (motionValue));
        // A motion object without "on" counts as enabled.
        setMotionEnabled (id, (bool) valueOr (motionValue, onKey, true));
    }

    // Routes are taken only for build lanes; on any other id they are dropped while the curve and
    // motion stay imported. An empty array still reaches setRoutes, as an empty list.
    if (const auto routesValue = valueOr (lane, routesKey, {}); routesValue.isArray() && isBuildLaneId (id))
    {
        std::vector<LaneRoute> routes;

        for (const auto& element : *routesValue.getArray())
            routes.push_back (routeFromJson (element));

        setRoutes (id, routes);
    }
}
} // namespace hoven
