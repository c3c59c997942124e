/*
 * Runs g::validate on small documents and compares the code, severity and edge of what it reports,
 * including the order. Edge tests mostly use nodes of an unregistered kind, so the stored ports
 * alone decide the outcome, and edgeFindings removes the unknown-kind errors such nodes cause.
 * Documents built from registered kinds then cover stored ports that no longer match their
 * declaration. The last tests call the g::detail helpers directly, including the key that packs
 * both ends of an edge.
 */
#include "GraphTestUtil.h"

using namespace graphtest;
using g::Carrier;
using g::Severity;

namespace
{
const auto A = Carrier::audio;
const auto C = Carrier::control;
const auto S = Carrier::score;
const auto F = Carrier::frame;

// A node of an unregistered kind, so only the stored ports matter.
g::Node free (int id, std::vector<g::Port> ports)
{
    return node (id, "test.freeform", std::move (ports));
}

struct Finding
{
    // Codes that occur in the tables: 1 carrier mismatch, 2 duplicate edge, 3 endpoint not found,
    // 4 wrong direction, 8 channel counts differ, 10 stored port differs from its declaration.
    int code;
    Severity severity;
    int edge;

    // Needed for comparing whole vectors of findings. Message text and node id are not part of a
    // Finding, so the tables do not check them.
    friend bool operator== (const Finding&, const Finding&) = default;
};

std::vector<Finding> edgeFindings (const g::GraphDoc& d)
{
    std::vector<Finding> out;
    for (const auto& diag : g::validate (d))
        if (diag.code != g::DiagnosticCode::unknownKind)
            out.push_back ({ diag.code, diag.severity, diag.edge });
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Finding;
// otherwise a failure prints raw bytes.
void PrintTo (const Finding& f, std::ostream* os)
{
    *os << "{code " << f.code << ", sev " << (int) f.severity << ", edge " << f.edge << "}";
}
} // namespace

TEST (Validate, EmptyDocumentIsClean)
{
    EXPECT_TRUE (g::validate (g::GraphDoc {}).empty());
}

TEST (Validate, UnknownKindIsOneErrorOnTheNode)
{
    g::GraphDoc d;
    d.nodes.push_back (kindNode (1, "audio.osc"));
    // Differs from a registered id only in case, and must still be unknown.
    d.nodes.push_back (node (5, "audio.Osc"));
    const auto diags = g::validate (d);
    ASSERT_EQ (diags.size(), 1u);
    EXPECT_EQ (diags[0].code, 0);
    EXPECT_EQ (diags[0].severity, Severity::error);
    EXPECT_EQ (diags[0].message, "Unknown node kind: audio.Osc");
    EXPECT_EQ (diags[0].node, 5);
    // -1 marks a finding that belongs to a node and not to an edge.
    EXPECT_EQ (diags[0].edge, -1);
}

TEST (Validate, EdgeRules)
{
    struct Case
    {
        const char* what;
        std::vector<g::Node> nodes;
        std::vector<g::Edge> edges;
        std::vector<Finding> expected;
    };

    const auto E = Severity::error;
    const auto W = Severity::warning;

    // Findings follow the order of the edges; within one edge, direction (4) precedes carrier (1),
    // and carrier precedes duplicate (2) or channels (8). A missing endpoint ends the checks for
    // that edge, so two equal edges to node 9 give two 3s and no 2. Channels are compared only
    // when both ports have the same carrier. Example: a control edge from a two-channel to a
    // one-channel audio port gives 1 for the edge's carrier, then 8 as an error because the ports
    // themselves are audio.
    const std::vector<Case> cases {
        { "clean audio edge",
          { free (1, { outPort (A, 2) }), free (2, { inPort (A, 2) }) },
          { edge (1, { 1, 0 }, { 2, 0 }, A) },
          {} },
        { "missing to node, twice: no duplicate report",
          { free (1, { outPort (A, 2) }) },
          { edge (1, { 1, 0 }, { 9, 0 }, A), edge (2, { 1, 0 }, { 9, 0 }, A) },
          { { 3, E, 1 }, { 3, E, 2 } } },
        { "port index out of range",
          { free (1, { outPort (A, 2) }), free (2, { inPort (A, 2) }) },
          { edge (1, { 1, 1 }, { 2, 0 }), edge (2, { 1, 0 }, { 2, -1 }) },
          { { 3, E, 1 }, { 3, E, 2 } } },
        { "input to input of another carrier: direction then carrier",
          { free (1, { inPort (A, 2) }), free (2, { inPort (C, 1) }) },
          { edge (1, { 1, 0 }, { 2, 0 }) },
          { { 4, E, 1 }, { 1, E, 1 } } },
        { "channel counts: control warns, audio errs, score silent, frame silent",
          { free (1, { outPort (C, 1), outPort (A, 2), outPort (S, 1), outPort (F, 1) }),
            free (2, { inPort (C, 2), inPort (A, 1), inPort (S, 3), inPort (F, 2) }) },
          { edge (1, { 1, 0 }, { 2, 0 }), edge (2, { 1, 1 }, { 2, 1 }), edge (3, { 1, 2 }, { 2, 2 }),
            edge (4, { 1, 3 }, { 2, 3 }) },
          { { 8, W, 1 }, { 8, E, 2 } } },
        { "edge carrier none between audio ports is fine; control on audio ports is a mismatch",
          { free (1, { outPort (A, 2) }), free (2, { inPort (A, 1) }), free (3, { inPort (A, 2) }) },
          { edge (1, { 1, 0 }, { 3, 0 }, Carrier::none), edge (2, { 1, 0 }, { 3, 0 }, C),
            edge (3, { 1, 0 }, { 2, 0 }, C) },
          { { 1, E, 2 }, { 2, W, 2 }, { 1, E, 3 }, { 8, E, 3 } } },
        { "duplicate with feedback flag still a duplicate, on the later edge",
          { free (1, { outPort (C, 1) }), free (2, { inPort (C, 1) }) },
          { edge (1, { 1, 0 }, { 2, 0 }, C, true), edge (2, { 1, 0 }, { 2, 0 }, C, false),
            edge (3, { 1, 0 }, { 2, 0 }, Carrier::none) },
          { { 2, W, 2 }, { 2, W, 3 } } },
        { "negative node ids take part in the duplicate test",
          { free (-2, { outPort (C, 1) }), free (-3, { inPort (C, 1) }) },
          { edge (1, { -2, 0 }, { -3, 0 }), edge (2, { -2, 0 }, { -3, 0 }) },
          { { 2, W, 2 } } },
        { "mismatched carriers do not skip the channel test when the ports agree",
          { free (1, { outPort (C, 1) }), free (2, { inPort (C, 2) }) },
          { edge (1, { 1, 0 }, { 2, 0 }, A) },
          { { 1, E, 1 }, { 8, W, 1 } } },
    };

    for (const auto& c : cases)
    {
        g::GraphDoc d;
        d.nodes = c.nodes;
        d.edges = c.edges;
        EXPECT_EQ (edgeFindings (d), c.expected) << c.what;
    }
}

TEST (Validate, StoredLayoutDriftIsReportedOnlyOnUsedDeclaredPorts)
{
    g::GraphDoc d;
    auto gain = kindNode (1, "audio.gain");      // in, gain, out
    gain.ports[0].carrier = C;                   // declared audio: drifted
    // The stored port now looks like one-channel control while the kind declares audio. Edge 2
    // must report just the drift, with no carrier or channel finding beside it.
    gain.ports[0].channels = 1;
    gain.ports.push_back (outPort (F, 1));       // beyond the declared ports
    d.nodes.push_back (gain);
    d.nodes.push_back (kindNode (2, "audio.out"));
    d.nodes.push_back (kindNode (3, "control.const"));
    auto drifted = kindNode (4, "audio.in");
    drifted.ports[0].carrier = C;
    drifted.ports[0].channels = 1;
    d.nodes.push_back (drifted);

    d.edges = {
        edge (1, { 1, 2 }, { 2, 0 }, A),   // uses the clean "out" port: fine
        edge (2, { 3, 0 }, { 1, 0 }, C),   // into the drifted port: code 10
        edge (3, { 1, 3 }, { 2, 0 }),      // undeclared stored port: carrier mismatch only
        edge (4, { 4, 0 }, { 1, 0 }, C),   // both ends drifted: one code 10
    };

    // Edge 1 touches the drifted node through an intact port and is absent here: drift is judged
    // per port used, not per node.
    const auto f = edgeFindings (d);
    const std::vector<Finding> expected { { 10, Severity::error, 2 }, { 1, Severity::error, 3 },
                                          { 10, Severity::error, 4 } };
    EXPECT_EQ (f, expected);
    EXPECT_TRUE (g::detail::endpointDrift (d, { 1, 0 }));
    // Port 3 is stored but has no declaration to differ from, and node 9 does not exist. Neither
    // counts as drift.
    EXPECT_FALSE (g::detail::endpointDrift (d, { 1, 3 }));
    EXPECT_FALSE (g::detail::endpointDrift (d, { 9, 0 }));

    g::Carrier c {};
    g::PortDirection dir {};
    int channels = 0;
    EXPECT_TRUE (g::detail::endpointCarrier (d, { 1, 2 }, c, dir, channels));
    EXPECT_EQ (c, A);
    EXPECT_EQ (dir, g::PortDirection::out);
    EXPECT_EQ (channels, 2);
    // The gain node has four stored ports, three declared plus the one appended, so index 4 is the
    // first one out of range.
    EXPECT_FALSE (g::detail::endpointCarrier (d, { 1, 4 }, c, dir, channels));
}

TEST (Validate, EdgeKeyTakesEachFieldAsUnsigned32Bits)
{
    constexpr std::uint64_t prime = 0x100000001B3ull;
    // Each end packs its node into the high 32 bits and its port into the low 32. Only the source
    // is multiplied before the XOR, so swapping the ends normally gives another key.
    EXPECT_EQ (g::detail::edgeKey ({ 1, 2 }, { 3, 4 }), ((1ull << 32 | 2ull) * prime) ^ (3ull << 32 | 4ull));
    // As unsigned 32-bit values, -1 and -1 fill all 64 bits. The target packs to 0, so the XOR
    // leaves the product, which wraps modulo 2^64.
    EXPECT_EQ (g::detail::edgeKey ({ -1, -1 }, { 0, 0 }), 0xFFFFFFFFFFFFFFFFull * prime);
    // A sign-extended port would flood the node bits and make these collide.
    EXPECT_NE (g::detail::edgeKey ({ 1, -1 }, { 2, 0 }), g::detail::edgeKey ({ 3, -1 }, { 2, 0 }));
    // The same check for the target end: with sign extension, port -1 would set all the high bits
    // and nodes 2 and 5 would look alike.
    EXPECT_NE (g::detail::edgeKey ({ 1, 0 }, { 2, -1 }), g::detail::edgeKey ({ 1, 0 }, { 5, -1 }));
}

TEST (Validate, SeverityNames)
{
    EXPECT_STREQ (g::severityName (Severity::info), "info");
    EXPECT_STREQ (g::severityName (Severity::warning), "warning");
    EXPECT_STREQ (g::severityName (Severity::error), "error");
}
