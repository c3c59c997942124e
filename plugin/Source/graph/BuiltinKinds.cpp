/*
 * Builds the fixed table of node kinds, each with its carrier, ports and parameters, and answers
 * lookups by kind id. makeTable fills the rows through NodeRegistry::meta, with small helpers
 * shaping each port and parameter. builtinKindTable runs it once and hands out that same table
 * from then on; builtinKind searches it and returns a copy of the match. Row order matters because
 * the registry installs the leading rows on its own, and port order matters because wires refer to
 * ports by position.
 */
#include "graph/BuiltinKinds.h"

namespace Sonvale::grid::detail
{
namespace
{
// smooth is true unless a row turns it off, as three inputs do: pitch of audio.osc, gate of
// audio.env and angle of video.select. The braces fill PortSpec by position, so the values must
// follow its member order.
PortSpec in (const char* name, Carrier c, int channels, bool smooth = true)
{
    return { c, PortDirection::in, channels, name, smooth };
}

// Outputs get no choice of smooth; the flag is fixed to true.
PortSpec out (const char* name, Carrier c, int channels)
{
    return { c, PortDirection::out, channels, name, true };
}

// The three floats go in as minimum, maximum, default. Swapping two of them still compiles, so
// check the order when adding a row.
ParamSpec param (const char* id, const char* label, float min, float max, float def)
{
    return { id, label, min, max, def };
}

constexpr auto C = Carrier::control;
constexpr auto A = Carrier::audio;
constexpr auto F = Carrier::frame;

// The first 16 rows end with structure.outlet and must stay in step with registryBuiltinCount. A
// row added among them needs that constant raised; other rows belong after them.
std::vector<NodeKindSpec> makeTable()
{
    using R = NodeRegistry;
    std::vector<NodeKindSpec> t;
    // Equals the number of rows pushed below. A stale figure would cost a reallocation or some
    // spare memory, not correctness.
    t.reserve (34);

    // Shared by the two note kinds and audio.tracktap. The upper bound is still exact as a float,
    // which holds whole numbers exactly up to 16,777,216.
    const auto track = param ("track", "Source Track", -1.0f, 1000000.0f, -1.0f);
    // The default of 0 agrees with boundaryIndex in Flatten.cpp, which gives 0 for an inlet or
    // outlet without a payload.
    const auto index = param ("index", "Port Index", 0.0f, 1000000.0f, 0.0f);

    // Structural and control kinds (the registry's own built-ins).
    t.push_back (R::meta ("control.const", "Constant", C, { out ("out", C, 1) },
                          { param ("value", "Value", 0.0f, 1.0f, 0.0f) }));
    t.push_back (R::meta ("control.clock.phase", "Clock Phase", C, { out ("phase", C, 1) },
                          { param ("mult", "Rate", 0.0625f, 16.0f, 1.0f) }));
    t.push_back (R::meta ("score.note.pitch", "Note Pitch", C, { out ("pitch", C, 1) }, { track }));
    t.push_back (R::meta ("score.note.velocity", "Note Velocity", C, { out ("vel", C, 1) }, { track }));
    t.push_back (R::meta ("score.root.freq", "Root Frequency", C, { out ("freq", C, 1) }, {}));
    t.push_back (R::meta ("score.link.ratio", "Link Ratio", C, { out ("ratio", C, 1) }, {}));
    t.push_back (R::meta ("control.curve", "Curve", C, { in ("in", C, 1), out ("out", C, 1) },
                          { param ("amount", "Amount", -1.0f, 1.0f, 0.0f),
                            param ("shape", "Shape", 0.0f, 1.0f, 0.5f) }));
    t.push_back (R::meta ("control.math", "Math", C, { in ("a", C, 1), in ("b", C, 1), out ("out", C, 1) },
                          { param ("op", "Op", 0.0f, 5.0f, 0.0f) }));
    t.push_back (R::meta ("control.mix", "Mix", C, { in ("a", C, 1), in ("b", C, 1), out ("out", C, 1) },
                          { param ("balance", "Balance", 0.0f, 1.0f, 0.5f) }));
    t.push_back (R::meta ("control.paramsink", "Param Sink", C, { in ("in", C, 1) },
                          { param ("depth", "Depth", -1.0f, 1.0f, 1.0f) }));
    t.push_back (R::meta ("control.param.source", "Param Source", C, { out ("out", C, 1) }, {}));
    t.push_back (R::meta ("control.lfo", "LFO", C, { out ("out", C, 1) },
                          { param ("rate", "Rate (cyc/beat)", 0.01f, 32.0f, 1.0f),
                            param ("shape", "Shape", 0.0f, 3.0f, 0.0f),
                            param ("depth", "Depth", 0.0f, 1.0f, 1.0f),
                            param ("phase", "Phase", 0.0f, 1.0f, 0.0f) }));
    // No ports are listed here: flattening matches a wire's port number at an island against the
    // index stored on the inlets and outlets inside it, so the set differs from island to island.
    t.push_back (R::meta ("structure.island", "Island", C, {}, {}));
    t.push_back (R::meta ("structure.deviceref", "Device", C, {}, {}));
    // Inside an island an inlet feeds the inner graph and an outlet collects
    // from it, hence an output named "in" and an input named "out".
    t.push_back (R::meta ("structure.inlet", "Inlet", C, { out ("in", C, 1) }, { index }));
    t.push_back (R::meta ("structure.outlet", "Outlet", C, { in ("out", C, 1) }, { index }));

    // Audio kinds.
    t.push_back (R::meta ("audio.in", "Audio In", A, { out ("out", A, 2) }, {}));
    t.push_back (R::meta ("audio.out", "Audio Out", A, { in ("in", A, 2) }, {}));
    // The control input and the parameter share the id "gain" but sit in separate lists. As ports,
    // "in" is 0, "gain" is 1 and "out" is 2.
    t.push_back (R::meta ("audio.gain", "Gain", A, { in ("in", A, 2), in ("gain", C, 1), out ("out", A, 2) },
                          { param ("gain", "Gain", 0.0f, 4.0f, 1.0f) }));
    t.push_back (R::meta ("audio.tracktap", "Track Tap", A, { out ("out", A, 2) }, { track }));
    // The pitch input follows the output; saved documents index it as port 2.
    t.push_back (R::meta ("audio.osc", "Oscillator", A,
                          { in ("fm", C, 1), out ("out", A, 2), in ("pitch", C, 1, false) },
                          { param ("freq", "Frequency", 20.0f, 20000.0f, 220.0f),
                            param ("wave", "Wave", 0.0f, 2.0f, 0.0f),
                            param ("level", "Level", 0.0f, 1.0f, 0.5f) }));
    t.push_back (R::meta ("audio.svf", "Filter", A,
                          { in ("in", A, 2), in ("cutoff", C, 1), in ("res", C, 1), out ("out", A, 2) },
                          { param ("cutoff", "Cutoff", 20.0f, 20000.0f, 1000.0f),
                            param ("res", "Reso", 0.0f, 1.0f, 0.2f),
                            param ("mode", "Mode", 0.0f, 2.0f, 0.0f) }));
    // The output is a two-channel audio port although the gate is a control, which gives it the
    // same carrier and width as the "cv" input of audio.vca.
    t.push_back (R::meta ("audio.env", "Envelope", A, { in ("gate", C, 1, false), out ("env", A, 2) },
                          { param ("attack", "Attack", 0.0001f, 10.0f, 0.01f),
                            param ("decay", "Decay", 0.0001f, 10.0f, 0.1f),
                            param ("sustain", "Sustain", 0.0f, 1.0f, 0.7f),
                            param ("release", "Release", 0.0001f, 10.0f, 0.2f) }));
    t.push_back (R::meta ("audio.vca", "VCA", A, { in ("in", A, 2), in ("cv", A, 2), out ("out", A, 2) },
                          { param ("depth", "Depth", 0.0f, 1.0f, 1.0f) }));
    t.push_back (R::meta ("audio.shaper", "Shaper", A, { in ("in", A, 2), in ("drive", C, 1), out ("out", A, 2) },
                          { param ("drive", "Drive", 0.0f, 20.0f, 1.0f),
                            param ("type", "Type", 0.0f, 1.0f, 0.0f) }));
    // Only the first gain defaults to 1, the others to 0. The four inputs are ports 0 to 3, so the
    // output is port 4; a fifth input would have to go after it to keep stored port numbers valid.
    t.push_back (R::meta ("audio.mixer", "Mixer", A,
                          { in ("in1", A, 2), in ("in2", A, 2), in ("in3", A, 2), in ("in4", A, 2), out ("out", A, 2) },
                          { param ("gain1", "Gain 1", 0.0f, 2.0f, 1.0f),
                            param ("gain2", "Gain 2", 0.0f, 2.0f, 0.0f),
                            param ("gain3", "Gain 3", 0.0f, 2.0f, 0.0f),
                            param ("gain4", "Gain 4", 0.0f, 2.0f, 0.0f) }));
    // The feedback range ends at 0.99, below the gain of 1 at which a delay loop no longer dies
    // away.
    t.push_back (R::meta ("audio.delay", "Delay", A,
                          { in ("in", A, 2), in ("time", C, 1), in ("feedback", C, 1), out ("out", A, 2) },
                          { param ("time", "Time", 0.001f, 2.0f, 0.25f),
                            param ("feedback", "Feedback", 0.0f, 0.99f, 0.3f),
                            param ("mix", "Mix", 0.0f, 1.0f, 0.5f) }));

    // Instrument note source and hosted plug-ins.
    t.push_back (R::meta ("inst.note", "Note", C, { out ("pitch", C, 1), out ("gate", C, 1), out ("vel", C, 1) }, {}));
    t.push_back (R::meta ("fx.hosted", "Hosted Effect", A, { in ("in", A, 2), out ("out", A, 2) }, {}));
    t.push_back (R::meta ("inst.hosted", "Hosted Instrument", A, { out ("out", A, 2) }, {}));

    // Video kinds.
    t.push_back (R::meta ("video.source", "Video Source", F, { out ("out", F, 1) },
                          { param ("index", "Source", 0.0f, 64.0f, 0.0f) }));
    t.push_back (R::meta ("video.matte", "Matte (AI Roto)", F,
                          { in ("image", F, 1), in ("matte", F, 1), out ("out", F, 1) }, {}));
    // The four pictures are ports 0 to 3, the control input "angle" is port 4 and the output is
    // port 5.
    t.push_back (R::meta ("video.select", "Multicam Select", F,
                          { in ("a", F, 1), in ("b", F, 1), in ("c", F, 1), in ("d", F, 1),
                            in ("angle", C, 1, false), out ("out", F, 1) },
                          {}));
    t.push_back (R::meta ("video.out", "Video Out", F, { in ("in", F, 1) }, {}));
    return t;
}
} // namespace

const std::vector<NodeKindSpec>& builtinKindTable()
{
    // A function-local static is built on the first call, exactly once even when several threads
    // arrive together, so the returned reference stays good while the program runs.
    static const std::vector<NodeKindSpec> table = makeTable();
    return table;
}

// A linear search that returns the first row whose id equals kind. The caller gets its own copy
// and may change it, for example to attach a factory, without touching the shared table.
std::optional<NodeKindSpec> builtinKind (juce::StringRef kind)
{
    for (const auto& spec : builtinKindTable())
        if (spec.id == kind)
            return spec;
    return std::nullopt;
}
} // namespace Sonvale::grid::detail
