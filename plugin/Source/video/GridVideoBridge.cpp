/*
 * Derives video modulation routings by walking the compiled graph's order and tracing each video
 * sink backwards. The trace takes one edge, or two when a curve node lies between, and must end at
 * a node kind that sourceCodeOf knows. A trace that fails adds a warning and no routing, and the
 * walk goes on with the next sink. Numbers in node payloads are read through numberOr and then
 * narrowed by toFloatOr or truncatedOr, so unusable text ends as a default.
 */
#include "video/GridVideoBridge.h"

#include "safeio/UntrustedText.h"

#include <cmath>
#include <limits>

namespace Sonvale
{
namespace gridvideo_detail
{
void pushNotExpressible (std::vector<grid::Diagnostic>& diagnostics, int sinkNodeId, const juce::String& destination,
                         const juce::String& reason)
{
    grid::Diagnostic d;
    d.severity = grid::Severity::warning;
    d.code = grid::DiagnosticCode::videoRouting;
    d.message = "Video routing not expressible (" + reason + "): " + (destination.isNotEmpty() ? destination : juce::String ("<no destination>"));
    d.node = sinkNodeId;
    d.edge = -1;
    diagnostics.push_back (std::move (d));
}
} // namespace gridvideo_detail

namespace
{
// Payloads come from project files: text that is no finite number keeps the fallback.
double numberOr (const juce::XmlElement* e, const char* name, double fallback)
{
    // A null element is accepted, so callers can pass the payload of a node that has none.
    if (e == nullptr || ! e->hasAttribute (name))
        return fallback;
    return zibro::safeio::parseUntrustedDouble (e->getStringAttribute (name)).value_or (fallback);
}

// A float conversion out of range is undefined: such a value keeps the fallback.
float toFloatOr (double v, float fallback)
{
    // NaN fails the comparison too and so gets the fallback.
    return std::abs (v) <= (double) std::numeric_limits<float>::max() ? (float) v : fallback;
}

int truncatedOr (double v, int fallback)
{
    // Truncating before the range check lets 2147483647.5 pass as 2147483647, and -0.9 becomes 0.
    // NaN fails both comparisons.
    const double t = std::trunc (v);
    return t >= (double) std::numeric_limits<int>::min() && t <= (double) std::numeric_limits<int>::max() ? (int) t : fallback;
}

// The node feeding the first input port of n through the first non-feedback
// edge in document order, or null.
const grid::Node* feedingNode (const grid::GraphDoc& doc, const grid::Node& n)
{
    // The index counts all ports, outputs included, because edges address ports that way: with an
    // output at 0 and an input at 1, port is 1.
    int port = -1;
    for (size_t i = 0; i < n.ports.size(); ++i)
        if (n.ports[i].dir == grid::PortDirection::in)
        {
            port = (int) i;
            break;
        }
    if (port < 0)
        return nullptr;
    for (const auto& e : doc.edges)
    {
        if (e.isFeedback || e.to.node != n.id.value || e.to.port != port)
            continue;
        // The first matching edge decides; if its source is negative or not found, later edges are
        // not tried.
        return e.from.node < 0 ? nullptr : grid::detail::findNode (doc, e.from.node);
    }
    return nullptr;
}

int32_t curveOf (const grid::Node& curveNode)
{
    const auto* e = curveNode.payload.get();
    if (e == nullptr)
        return videomod::linear;
    const double amount = numberOr (e, "amount", 0.0);
    // Shape outranks amount: shape 0.7 with amount 0.9 gives the S curve, while shape 0.2 leaves
    // the choice to amount. Amounts from -0.1 to 0.1 inclusive count as linear.
    if (e->hasAttribute ("shape") && numberOr (e, "shape", 0.5) > 0.5)
        return videomod::sCurve;
    if (amount > 0.1)
        return videomod::exponential;
    if (amount < -0.1)
        return videomod::logarithmic;
    return videomod::linear;
}

// Leaves code untouched when it returns false.
bool sourceCodeOf (const grid::NodeKindId& kind, int32_t& code)
{
    if (kind == "control.clock.phase")
        code = videomod::clockBeatPhase;
    else if (kind == "score.note.pitch")
        code = videomod::notePitch;
    else if (kind == "score.note.velocity")
        code = videomod::noteVelocity;
    else if (kind == "score.link.ratio")
        code = videomod::harmLinkRatio;
    else
        return false;
    return true;
}
} // namespace

std::vector<VideoModRouting> gridVideoRoutings (const grid::CompiledGraph& graph, std::vector<grid::Diagnostic>& diagnostics)
{
    std::vector<VideoModRouting> routings;
    if (graph.doc == nullptr)
        return routings;
    const auto& doc = *graph.doc;
    for (const auto id : graph.order)
    {
        const auto* sink = grid::detail::findNode (doc, id.value);
        if (sink == nullptr || sink->kind != "control.paramsink" || sink->payload == nullptr)
            continue;
        const auto& p = *sink->payload;
        // A sink without the attribute counts as audio, so only an explicit "video" goes on.
        if (p.getStringAttribute ("sinkKind", "audio") != "video")
            continue;
        const auto destination = p.getStringAttribute ("destination");
        if (destination.isEmpty())
            continue;

        const auto* source = feedingNode (doc, *sink);
        if (source == nullptr)
        {
            gridvideo_detail::pushNotExpressible (diagnostics, sink->id.value, destination, "no source feeds this sink");
            continue;
        }
        int32_t curve = videomod::linear;
        if (source->kind == "control.curve")
        {
            curve = curveOf (*source);
            // Only one curve is followed. If a second one feeds it, that node's kind has no source
            // code and the sink is reported below.
            source = feedingNode (doc, *source);
            if (source == nullptr)
            {
                gridvideo_detail::pushNotExpressible (diagnostics, sink->id.value, destination, "curve has no source");
                continue;
            }
        }
        int32_t sourceType = 0;
        if (! sourceCodeOf (source->kind, sourceType))
        {
            gridvideo_detail::pushNotExpressible (diagnostics, sink->id.value, destination, "source is not a single mappable signal");
            continue;
        }

        VideoModRouting r;
        r.id = 0;
        r.sourceType = sourceType;
        // -1 stands when the source names no usable track; 3.9 becomes track 3.
        r.sourceTrackId = truncatedOr (numberOr (source->payload.get(), "track", -1.0), -1);
        r.destination = destination;
        // Depth and smoothing are only kept within float range here, not clamped to a narrower
        // one.
        r.depth = toFloatOr (numberOr (&p, "depth", 1.0), 1.0f);
        r.curve = curve;
        r.smoothing = toFloatOr (numberOr (&p, "smoothing", 0.0), 0.0f);
        r.mode = videomod::modeCodeOf (p.getStringAttribute ("mode", "Add"));
        r.enabled = true;
        r.derivedFromGraph = true;
        routings.push_back (std::move (r));
    }
    return routings;
}
} // namespace Sonvale
