// The processor's list of video modulation routings: storing one, and
// replacing those the session graph derives after each of its recompiles.
// Message thread.

#include "processor/MediaPlayback.h"
#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"

#include "video/GridVideoBridge.h"

#include <algorithm>

// Stores one routing in videoModRoutings: an id of zero or less gets the next number, a known id
// is replaced in place, an unknown positive id is appended. syncGridVideoRoutings sends the
// graph's routings down the same path after erasing the earlier derived ones, so the others keep
// their ids and order.
int MediaPlayback::videoSetModRouting (const Sonvale::VideoModRouting& routing, juce::String& error)
{
    if (routing.destination.isEmpty())
    {
        error = "routing destination is empty";
        return -1;
    }
    auto stored = routing;
    if (stored.id <= 0)
    {
        stored.id = nextVideoModRoutingId++;
        videoModRoutings.push_back (std::move (stored));
        return videoModRoutings.back().id;
    }
    for (auto& r : videoModRoutings)
        if (r.id == stored.id)
        {
            r = stored;
            return stored.id;
        }
    // Keeps the counter above ids that callers bring along: storing id 7 while it stands at 3
    // moves it to 8.
    nextVideoModRoutingId = std::max (nextVideoModRoutingId, stored.id + 1);
    videoModRoutings.push_back (stored);
    return stored.id;
}

void MediaPlayback::syncGridVideoRoutings()
{
    std::erase_if (videoModRoutings, [] (const Sonvale::VideoModRouting& r) { return r.derivedFromGraph; });
    const auto plan = owner.getSessionGraphs().getSessionGraph().compiled;
    if (plan == nullptr)
        return;
    std::vector<Sonvale::grid::Diagnostic> dropped;
    for (auto routing : Sonvale::gridVideoRoutings (*plan, dropped))
    {
        // Zero forces a fresh id, so a derived routing can't replace a stored one.
        routing.id = 0;
        routing.derivedFromGraph = true;
        juce::String error;
        videoSetModRouting (routing, error);
    }
}
