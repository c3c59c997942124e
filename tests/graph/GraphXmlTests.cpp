/*
 * Checks how graph documents are written to XML and read back, from whole random round trips down
 * to single attribute defaults. Three entry points are covered: fromXml takes parsed elements,
 * parseXmlBytes takes raw bytes, and graphFromXmlText goes from text to a document. The tests fix
 * which input is repaired, such as low counters or odd numbers, and which is refused with an error
 * message. The random generator must produce only documents that reading leaves unchanged, so its
 * ranges depend on the reader's repair rules.
 */
#include "GraphTestUtil.h"

#include <limits>
#include <random>

using namespace graphtest;
using g::Carrier;
using g::PortDirection;

namespace
{
std::unique_ptr<juce::XmlElement> parse (const char* text)
{
    auto e = juce::parseXML (juce::String (text));
    EXPECT_NE (e, nullptr) << text;
    return e;
}

// A parse failure has already been recorded by parse, so an empty document is returned to keep the
// caller from dereferencing null.
g::GraphDoc read (const char* text)
{
    auto e = parse (text);
    return e != nullptr ? g::fromXml (*e) : g::GraphDoc {};
}

juce::String randomText (std::mt19937& rng)
{
    // Covers the empty string, characters XML must escape, non-ASCII letters and whitespace that a
    // parser could normalise.
    static const char* words[] = { "", "Lead", "a & b", "<quoted \"x\">", "Grüße", "tab\tand\nnewline" };
    return words[rng() % 6];
}

// Builds a random document, calling itself for subgraphs with the depth raised by one. Values need
// not make sense as a graph: ids may repeat and edges may name absent nodes, since reading and
// writing do not check this.
g::GraphDoc randomDoc (std::mt19937& rng, int depth)
{
    std::uniform_int_distribution<int> small (0, 5);
    g::GraphDoc d;
    d.name = randomText (rng);
    d.cyclePolicy = rng() % 2 ? g::CyclePolicy::rejectStrict : g::CyclePolicy::allowWithUnitDelay;
    // Ranges from 1 to 3. Version 0 is left out because reading migrates a subgraph from 0 to 1,
    // and the comparison would then fail.
    d.schemaVersion = 1 + (int) (rng() % 3);
    const int nodeCount = small (rng);

    for (int i = 0; i < nodeCount; ++i)
    {
        g::Node n;
        // Gives -5 to 1994, so negative and repeated ids occur. The cast comes before the
        // subtraction, which would wrap around in unsigned arithmetic.
        n.id = g::NodeId { (int) (rng() % 2000) - 5 };
        n.kind = rng() % 2 ? "audio.osc" : "structure.island";
        n.name = randomText (rng);
        n.voiceCount = (int) (rng() % 8);
        n.latencySamples = (int) (rng() % 200) - 20;
        n.enabled = rng() % 2;
        n.x = std::uniform_real_distribution<double> (-5000, 5000) (rng);
        // Multiples of an eighth, from 0 to 12.375, are exact in binary. The x value above is
        // arbitrary, which is why positions are compared with a tolerance.
        n.y = (double) (int) (rng() % 100) / 8.0;

        // The start value is drawn once, giving 0 to 5 ports. Braces evaluate their items from
        // left to right, so the order of random draws is fixed. The last item is the port id, from
        // -1 (unset) to 2.
        for (int p = small (rng); p > 0; --p)
            n.ports.push_back ({ (Carrier) (rng() % 5), (PortDirection) (rng() % 2), (int) (rng() % 9),
                                 randomText (rng), (int) (rng() % 4) - 1 });

        if (rng() % 2)
        {
            auto payload = std::make_shared<juce::XmlElement> (rng() % 2 ? "NodeParams" : "Plugin");
            payload->setAttribute ("freq", (double) (rng() % 20000));
            payload->setAttribute ("label", randomText (rng));
            if (rng() % 2)
                payload->createNewChildElement ("State")->addTextElement ("abc123==");
            n.payload = payload;
        }

        // The root has depth 0 and a graph at depth 3 gets no children, so there are at most three
        // levels below the root and the recursion ends.
        if (depth < 3 && rng() % 3 == 0)
            n.subgraph = std::make_shared<const g::GraphDoc> (randomDoc (rng, depth + 1));

        d.nodes.push_back (std::move (n));
    }

    for (int i = small (rng); i > 0; --i)
    {
        g::Edge e;
        e.id = (int) (rng() % 500);
        e.from = { (int) (rng() % 2000) - 5, (int) (rng() % 4) - 1 };
        e.to = { (int) (rng() % 2000) - 5, (int) (rng() % 4) - 1 };
        e.carrier = (Carrier) (rng() % 5);
        e.isFeedback = rng() % 2;
        e.delayBlocks = (int) (rng() % 3);
        if (rng() % 3 == 0)
            e.payload = payloadWith ("gain", (int) (rng() % 10));
        d.edges.push_back (std::move (e));
    }

    // Counters ahead of every id, as documents keep them.
    int maxNode = 0, maxEdge = 0;
    for (const auto& n : d.nodes)
        maxNode = std::max (maxNode, n.id.value);
    for (const auto& e : d.edges)
        maxEdge = std::max (maxEdge, e.id);
    // Reading raises a counter that is not past the largest id, so a lower one here would not
    // survive the round trip. A largest id of 17 gives 18, 19 or 20; without positive ids the
    // result is 1 to 3.
    d.nextNodeId = maxNode + 1 + (int) (rng() % 3);
    d.nextEdgeId = maxEdge + 1 + (int) (rng() % 3);
    return d;
}
} // namespace

TEST (GraphXml, RandomDocumentsRoundTrip)
{
    // The fixed seed repeats the same engine sequence on each run, so a failing case number can be
    // reproduced. The distributions may still map it differently from one standard library to
    // another.
    std::mt19937 rng (1234);

    for (int i = 0; i < 200; ++i)
    {
        const auto doc = randomDoc (rng, 0);
        const auto xml = g::toXml (doc);
        // Through text as well, the way documents are stored.
        const auto reparsed = juce::parseXML (xml->toString());
        ASSERT_NE (reparsed, nullptr);
        juce::String error;
        const auto back = g::fromXml (*reparsed, &error);
        EXPECT_TRUE (error.isEmpty()) << error;
        expectSameDoc (doc, back, "case " + std::to_string (i));
        // Fatal checks inside expectSameDoc return only from that function, so the loop has to
        // look for failures itself. Stopping at the first bad document keeps the output readable.
        if (HasFailure())
            break;
    }
}

TEST (GraphXml, WritesAttributesOnlyWhereTheyCarrySomething)
{
    g::GraphDoc d;
    d.nodes.push_back (node (3, "audio.osc", { outPort (Carrier::audio, 2) }));
    // Node 4 does not exist. The edge is still stored and written, because neither step checks its
    // endpoints.
    d.addEdge ({ 3, 0 }, { 4, 1 }, Carrier::audio);
    const auto xml = g::toXml (d);

    EXPECT_EQ (xml->getTagName(), "Graph");
    EXPECT_FALSE (xml->hasAttribute ("name"));
    EXPECT_EQ (xml->getStringAttribute ("cyclePolicy"), "allowWithUnitDelay");
    const auto* n = xml->getChildByName ("Nodes")->getChildByName ("Node");
    EXPECT_FALSE (n->hasAttribute ("name"));
    // Written even though it holds the default, unlike the edge flags below.
    EXPECT_EQ (n->getStringAttribute ("enabled"), "1");
    EXPECT_EQ (n->getChildByName ("Payload"), nullptr);
    EXPECT_EQ (n->getChildByName ("Subgraph"), nullptr);
    const auto* p = n->getChildByName ("Ports")->getChildByName ("Port");
    EXPECT_EQ (p->getStringAttribute ("dir"), "out");
    // The helper leaves the port id at -1, which means unset and is not written.
    EXPECT_FALSE (p->hasAttribute ("id"));
    const auto* e = xml->getChildByName ("Edges")->getChildByName ("Edge");
    // False and 0 are what the reader assumes when these attributes are missing, so leaving them
    // out loses nothing.
    EXPECT_FALSE (e->hasAttribute ("isFeedback"));
    EXPECT_FALSE (e->hasAttribute ("delayBlocks"));
    EXPECT_EQ (e->getStringAttribute ("carrier"), "audio");

    // An empty document still writes both lists.
    const auto empty = g::toXml (g::GraphDoc {});
    EXPECT_NE (empty->getChildByName ("Nodes"), nullptr);
    EXPECT_NE (empty->getChildByName ("Edges"), nullptr);
}

TEST (GraphXml, BareElementReadsAsEmptyDocument)
{
    // The root's tag name is not checked: a differently named element reads just like an empty
    // graph.
    for (const char* text : { "<Graph/>", "<Anything/>" })
    {
        const auto d = read (text);
        EXPECT_TRUE (d.nodes.empty());
        EXPECT_TRUE (d.edges.empty());
        EXPECT_EQ (d.cyclePolicy, g::CyclePolicy::allowWithUnitDelay);
        EXPECT_EQ (d.nextNodeId, 1);
        EXPECT_EQ (d.nextEdgeId, 1);
        EXPECT_EQ (d.schemaVersion, 1);
    }
}

TEST (GraphXml, CountersAreRaisedPastTheLargestIds)
{
    // XML text with the two counters expected after reading it.
    struct Case
    {
        const char* text;
        int nextNode;
        int nextEdge;
    };
    // A counter becomes the largest of its stored value, the highest id plus one, and 1. In the
    // first case node ids 5 and 3 beat the stored 3 and give 6, and edge id 9 gives 10. In the
    // second the stored 50 and 60 are already ahead. Id -7 would give -6, so the floor of 1
    // applies. In the last case adding one would overflow, so the counter stays at the maximum.
    const std::vector<Case> cases {
        { "<Graph nextNodeId='3' nextEdgeId='2'><Nodes><Node id='5'/><Node id='3'/></Nodes>"
          "<Edges><Edge id='2'/><Edge id='9'/></Edges></Graph>", 6, 10 },
        { "<Graph nextNodeId='50' nextEdgeId='60'><Nodes><Node id='5'/></Nodes><Edges><Edge id='9'/></Edges></Graph>", 50, 60 },
        { "<Graph nextNodeId='0'/>", 1, 1 },
        { "<Graph nextNodeId='-4' nextEdgeId='-4'><Nodes><Node id='-7'/></Nodes></Graph>", 1, 1 },
        { "<Graph><Nodes><Node id='2147483647'/></Nodes></Graph>", 2147483647, 1 },
    };

    for (const auto& c : cases)
    {
        const auto d = read (c.text);
        EXPECT_EQ (d.nextNodeId, c.nextNode) << c.text;
        EXPECT_EQ (d.nextEdgeId, c.nextEdge) << c.text;
    }

    // At the top of the range no new id can be handed out again.
    auto full = read (cases.back().text);
    EXPECT_TRUE (g::addNodeOfKind (full, "control.const", 0, 0).isNone());
}

TEST (GraphXml, CyclePolicyNeedsTheExactWord)
{
    // An absent attribute and an empty one differ: absent means the permissive default, while a
    // present value other than the exact, case-sensitive word selects the strict policy. A
    // misspelling therefore never permits cycles.
    const std::vector<std::pair<const char*, g::CyclePolicy>> cases {
        { "<Graph cyclePolicy='allowWithUnitDelay'/>", g::CyclePolicy::allowWithUnitDelay },
        { "<Graph/>", g::CyclePolicy::allowWithUnitDelay },
        { "<Graph cyclePolicy='rejectStrict'/>", g::CyclePolicy::rejectStrict },
        { "<Graph cyclePolicy='AllowWithUnitDelay'/>", g::CyclePolicy::rejectStrict },
        { "<Graph cyclePolicy='none'/>", g::CyclePolicy::rejectStrict },
        { "<Graph cyclePolicy=''/>", g::CyclePolicy::rejectStrict },
    };
    for (const auto& [text, policy] : cases)
        EXPECT_EQ (read (text).cyclePolicy, policy) << text;
}

TEST (GraphXml, NodePortAndEdgeDefaults)
{
    // The Other and Skipped elements are unknown names in their lists and are passed over, which
    // leaves three ports and four nodes.
    const auto d = read ("<Graph><Nodes>"
                         "<Node><Ports><Port/><Port dir='OUT' carrier='Audio'/><Port dir='out' carrier='frame'/>"
                         "<Other/></Ports></Node>"
                         "<Node id='2' enabled='false'/><Node id='3' enabled='0'/><Node id='4' enabled=' yes'/>"
                         "<Skipped id='99'/></Nodes>"
                         "<Edges><Edge/><Edge id='7' isFeedback='true' delayBlocks='2' carrier='score'/></Edges></Graph>");

    ASSERT_EQ (d.nodes.size(), 4u);
    const auto& n = d.nodes[0];
    // A missing id reads as -1, not 0.
    EXPECT_EQ (n.id.value, -1);
    EXPECT_EQ (n.kind, "");
    EXPECT_EQ (n.voiceCount, 1);
    EXPECT_EQ (n.latencySamples, 0);
    EXPECT_TRUE (n.enabled);
    ASSERT_EQ (n.ports.size(), 3u);
    // A port without attributes gets two channels here, whereas the test helpers create ports with
    // one.
    EXPECT_EQ (n.ports[0], (g::Port { Carrier::none, PortDirection::in, 2, "", -1 }));
    // Words are matched by exact case, so 'OUT' and 'Audio' fall back to the defaults for input
    // and no carrier.
    EXPECT_EQ (n.ports[1].dir, PortDirection::in);
    EXPECT_EQ (n.ports[1].carrier, Carrier::none);
    EXPECT_EQ (n.ports[2].dir, PortDirection::out);
    EXPECT_EQ (n.ports[2].carrier, Carrier::frame);
    EXPECT_FALSE (d.nodes[1].enabled);
    EXPECT_FALSE (d.nodes[2].enabled);
    // This agrees with JUCE's boolean attributes, where the first character after leading
    // whitespace decides: 1, t or y in either case means true, so ' yes' counts as true.
    EXPECT_TRUE (d.nodes[3].enabled);

    ASSERT_EQ (d.edges.size(), 2u);
    EXPECT_EQ (d.edges[0].id, -1);
    EXPECT_EQ (d.edges[0].from, (g::PortRef { -1, -1 }));
    EXPECT_FALSE (d.edges[0].isFeedback);
    EXPECT_EQ (d.edges[0].delayBlocks, 0);
    EXPECT_EQ (d.edges[0].carrier, Carrier::none);
    EXPECT_TRUE (d.edges[1].isFeedback);
    EXPECT_EQ (d.edges[1].delayBlocks, 2);
    EXPECT_EQ (d.edges[1].carrier, Carrier::score);
}

TEST (GraphXml, PayloadKeepsOnlyItsFirstElementAndSubgraphsAreMigrated)
{
    const auto d = read ("<Graph><Nodes>"
                         "<Node id='1'><Payload><NodeParams value='0.5'/><Second/></Payload>"
                         "<Subgraph><Graph schemaVersion='0'><Nodes><Node id='4'/></Nodes></Graph></Subgraph></Node>"
                         "<Node id='2'><Payload/><Subgraph/></Node>"
                         "</Nodes><Edges><Edge id='1'><Payload><A/><B/></Payload></Edge><Edge id='2'><Payload/></Edge></Edges></Graph>");

    ASSERT_EQ (d.nodes.size(), 2u);
    ASSERT_NE (d.nodes[0].payload, nullptr);
    EXPECT_EQ (d.nodes[0].payload->getTagName(), "NodeParams");
    // The kept element must be detached from its old siblings. If it still linked to Second, that
    // element would travel along with the payload.
    EXPECT_EQ (d.nodes[0].payload->getNextElement(), nullptr);
    ASSERT_NE (d.nodes[0].subgraph, nullptr);
    EXPECT_EQ (d.nodes[0].subgraph->schemaVersion, 1);
    // Counter repair applies to nested graphs too: the inner node has id 4, so the next one is 5.
    EXPECT_EQ (d.nodes[0].subgraph->nextNodeId, 5);
    // An empty wrapper element means the same as a missing one, so the pointers stay null.
    EXPECT_EQ (d.nodes[1].payload, nullptr);
    EXPECT_EQ (d.nodes[1].subgraph, nullptr);
    ASSERT_NE (d.edges[0].payload, nullptr);
    EXPECT_EQ (d.edges[0].payload->getTagName(), "A");
    EXPECT_EQ (d.edges[1].payload, nullptr);
}

TEST (GraphXml, IntegersReadLikeJuceWithoutOverflow)
{
    // Covers the lowest 32-bit value, leading space with trailing letters (the digits before 'a'
    // give 12), text without digits (0), and 4294967297, which is 2^32 + 1 and so wraps to 1.
    const auto d = read ("<Graph><Nodes><Node id='-2147483648' voiceCount=' 12abc' latencySamples='x'/>"
                         "<Node id='4294967297'/></Nodes></Graph>");
    ASSERT_EQ (d.nodes.size(), 2u);
    EXPECT_EQ (d.nodes[0].id.value, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ (d.nodes[0].voiceCount, 12);
    EXPECT_EQ (d.nodes[0].latencySamples, 0);
    EXPECT_EQ (d.nodes[1].id.value, 1); // wraps modulo 2^32 as JUCE does
}

TEST (GraphXml, NonFinitePositionsAreWrittenAsZero)
{
    g::GraphDoc d;
    d.nodes.push_back (node (1, "audio.osc"));
    // Neither value is a usable position. Writing and reading back yields 0.0 for both, and the
    // node itself is kept.
    d.nodes[0].x = std::numeric_limits<double>::quiet_NaN();
    d.nodes[0].y = std::numeric_limits<double>::infinity();
    const auto back = g::fromXml (*g::toXml (d));
    EXPECT_EQ (back.nodes[0].x, 0.0);
    EXPECT_EQ (back.nodes[0].y, 0.0);
}

TEST (GraphXml, UntrustedDocumentsAreBounded)
{
    // Tiny limits let short texts cross each of them.
    g::GraphXmlLimits limits;
    limits.maxNodes = 3;
    limits.maxEdges = 2;
    limits.maxGraphDepth = 2;
    limits.maxPorts = 2;

    // XML text that crosses one limit, and a fragment of the message that must name it.
    struct Case
    {
        const char* text;
        const char* reason;
    };
    // The second case has one outer and three inner nodes. No single graph exceeds 3, so the
    // refusal shows that nodes are counted across nested graphs. The last case nests three graphs
    // below the root but holds just three nodes, so depth is what refuses it.
    const std::vector<Case> cases {
        { "<Graph><Nodes><Node/><Node/><Node/><Node/></Nodes></Graph>", "more than 3 nodes" },
        { "<Graph><Nodes><Node><Subgraph><Graph><Nodes><Node/><Node/><Node/></Nodes></Graph></Subgraph></Node>"
          "</Nodes></Graph>", "more than 3 nodes" },
        { "<Graph><Edges><Edge/><Edge/><Edge/></Edges></Graph>", "more than 2 edges" },
        { "<Graph><Nodes><Node><Ports><Port/><Port/><Port/></Ports></Node></Nodes></Graph>", "more than 2 ports" },
        { "<Graph><Nodes><Node><Subgraph><Graph><Nodes><Node><Subgraph><Graph><Nodes><Node><Subgraph><Graph/>"
          "</Subgraph></Node></Nodes></Graph></Subgraph></Node></Nodes></Graph></Subgraph></Node></Nodes></Graph>",
          "deeper than 2 levels" },
    };

    for (const auto& c : cases)
    {
        auto e = parse (c.text);
        ASSERT_NE (e, nullptr);
        juce::String error;
        const auto d = g::fromXml (*e, limits, &error);
        EXPECT_TRUE (error.contains (c.reason)) << c.text << " -> " << error;
        // A refusal returns an empty document, not the part read before the limit was hit.
        EXPECT_TRUE (d.nodes.empty());
        EXPECT_TRUE (d.edges.empty());
    }

    // Within the limits nothing is reported.
    juce::String error = "stale";
    // The old message must be cleared on success, so that an empty error can be taken to mean the
    // read worked. The parsed element is a temporary that lives until the end of this statement.
    g::fromXml (*parse ("<Graph><Nodes><Node/></Nodes></Graph>"), limits, &error);
    EXPECT_TRUE (error.isEmpty());
}

TEST (GraphXml, TextWithDeclarationsOrDeepNestingIsRefused)
{
    // The three texts cover an entity that expands to eight copies of another, an entity that
    // refers to itself, and an external document type. The declaration alone is enough for
    // refusal, whatever it would expand to.
    const juce::String laughs = "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'>"
                                "<!ENTITY lol2 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>]>"
                                "<Graph name='&lol2;'/>";
    const juce::String selfRef = "<!DOCTYPE g [<!ENTITY a '&a;'>]><Graph name='&a;'/>";
    const juce::String external = "<!DOCTYPE g SYSTEM 'file:///etc/passwd'><Graph name='&x;'/>";

    for (const auto& text : { laughs, selfRef, external })
    {
        g::GraphDoc out;
        // A marker value: a failed read must leave the caller's document as it was.
        out.name = "kept";
        juce::String error;
        EXPECT_FALSE (g::graphFromXmlText (text, out, error));
        EXPECT_TRUE (error.contains ("document type or entities")) << error;
        EXPECT_EQ (out.name, "kept");
    }

    // These tags are never closed, so getting the nesting message and not the parse message shows
    // that depth is checked first. JUCE's parser recurses for nested elements, and this many
    // levels could exhaust the stack.
    const auto deep = juce::String::repeatedString ("<a>", 200000);
    g::GraphDoc out;
    juce::String error;
    EXPECT_FALSE (g::graphFromXmlText (deep, out, error));
    EXPECT_TRUE (error.contains ("nested deeper")) << error;

    // Shallow but unfinished text gets the general parse message instead.
    EXPECT_FALSE (g::graphFromXmlText ("<Graph><Nodes>", out, error));
    EXPECT_TRUE (error.startsWith ("Graph XML could not be parsed")) << error;

    // Comments, processing instructions, CDATA and quoted '>' are not markup.
    ASSERT_TRUE (g::graphFromXmlText ("<?xml version='1.0'?><!-- <!DOCTYPE --><Graph name='a&gt;b' >"
                                      "<Nodes><Node id='4' name='x>y'><Payload><P><![CDATA[<!ENTITY>]]></P></Payload>"
                                      "</Node></Nodes></Graph>",
                                      out, error))
        << error;
    // The escaped bracket arrives decoded, and the unescaped one in the node's name does not end
    // its tag.
    EXPECT_EQ (out.name, "a>b");
    ASSERT_EQ (out.nodes.size(), 1u);
    EXPECT_EQ (out.nodes[0].name, "x>y");
    // Text input gets the same counter repair as parsed elements: id 4 leads to 5.
    EXPECT_EQ (out.nextNodeId, 5);
}

// Well-formed text that JUCE's parser never finishes (it rolls back before a
// processing instruction) and invalid UTF-8 it would read past.
TEST (GraphXml, TextJuceCannotFinishIsRefused)
{
    // Held as std::string so the raw bytes stay intact. 0xFA can never start a UTF-8 character,
    // and 0xC3 needs a continuation byte but is followed by a quote. The last text opens a comment
    // that never closes.
    const std::string cases[] = { "<a><?x?>b</a>", "<Graph><Nodes><?pi?></Nodes></Graph>", "<-\xFA",
                                  "<Graph name='\xC3'/>", "<Graph><!-- open" };
    for (const auto& bytes : cases)
    {
        juce::String error;
        // The empty braces select default limits. Failure means a null result together with a
        // message.
        EXPECT_EQ (g::parseXmlBytes (bytes, {}, error), nullptr) << bytes;
        EXPECT_TRUE (error.startsWith ("Graph XML")) << error;
    }

    g::GraphDoc out;
    out.name = "kept";
    juce::String error;
    EXPECT_FALSE (g::graphFromXmlText ("<Graph><?x?>b</Graph>", out, error));
    // An instruction inside the root is refused by name, while the XML declaration at the start of
    // a text is accepted, as the preceding test shows.
    EXPECT_TRUE (error.contains ("processing instruction")) << error;
    EXPECT_EQ (out.name, "kept");
}

TEST (GraphXml, HostilePositionsReadAsZeroOrTheirValue)
{
    // Position text with the number it must read as. Exponents too large for an int give 0
    // whatever their sign, while 1e308 is close to the largest double and must come through, so
    // large exponents cannot simply be cut off.
    struct Case
    {
        const char* text;
        double expected;
    } cases[] = {
        { "1e99999999999", 0.0 }, // exponent beyond int: undefined in JUCE's reader
        { "-1e99999999999", 0.0 },
        { "1e-99999999999", 0.0 },
        { "1e308", 1e308 },
        { "inf", 0.0 },
        { "12.5", 12.5 },
    };
    for (const auto& c : cases)
    {
        // The tree is built by hand, so the position text reaches fromXml directly without passing
        // through the text checks or the parser.
        juce::XmlElement root ("Graph");
        auto* node = root.createNewChildElement ("Nodes")->createNewChildElement ("Node");
        node->setAttribute ("id", 1);
        node->setAttribute ("x", c.text);
        node->setAttribute ("y", c.text);
        const auto d = g::fromXml (root);
        ASSERT_EQ (d.nodes.size(), 1u) << c.text;
        // Compares within four units in the last place, which leaves room for rounding when the
        // text is converted.
        EXPECT_DOUBLE_EQ (d.nodes[0].x, c.expected) << c.text;
        EXPECT_DOUBLE_EQ (d.nodes[0].y, c.expected) << c.text;
    }
}
