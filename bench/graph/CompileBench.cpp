// Compiling on the message thread after every edit: a 1,000-node patch should
// compile well under 50 ms.

#include "graph/Graph.h"

#include <benchmark/benchmark.h>

namespace g = Sonvale::grid;

namespace
{
// Chains of oscillator -> filter -> gain -> mixer, plus islands holding a
// filter between an inlet and an outlet, 1,000 nodes in all.
void registerAllKinds()
{
    // Kinds already present are skipped, so makePatch can call this each time it runs.
    for (const auto& spec : g::detail::builtinKindTable())
        if (! g::NodeRegistry::instance().contains (spec.id))
            g::NodeRegistry::instance().registerKind (spec);
}

g::GraphDoc makePatch (int nodeCount, bool withIslands)
{
    registerAllKinds();
    g::GraphDoc doc;
    g::NodeId previous;

    // i counts passes, not nodes: an ordinary pass adds two and an island pass one. With islands,
    // ten passes add 19 nodes, so 520 passes give 988 and six more reach exactly 1,000. The three
    // nodes inside each of the 52 islands are not counted.
    for (int i = 0; doc.nodes.size() < (size_t) nodeCount; ++i)
    {
        if (withIslands && i % 10 == 9)
        {
            g::GraphDoc inner;
            const auto in = g::addNodeOfKind (inner, "structure.inlet", 0, 0);
            const auto f = g::addNodeOfKind (inner, "audio.svf", 0, 0);
            const auto out = g::addNodeOfKind (inner, "structure.outlet", 0, 0);
            inner.addEdge ({ in.value, 0 }, { f.value, 0 }, g::Carrier::control);
            inner.addEdge ({ f.value, 3 }, { out.value, 0 }, g::Carrier::control);

            const auto island = g::addNodeOfKind (doc, "structure.island", i, 0);
            // Relies on the new island being the last node in the document. The inner graph is
            // finished first because it becomes const here.
            doc.nodes.back().subgraph = std::make_shared<const g::GraphDoc> (std::move (inner));
            if (! previous.isNone())
                doc.addEdge ({ previous.value, 3 }, { island.value, 0 }, g::Carrier::none);
            // Breaks the chain, so the next filter starts a new one. Without islands all 500
            // filters form a single chain.
            previous = {};
            continue;
        }

        const auto osc = g::addNodeOfKind (doc, "audio.osc", i, 0);
        const auto svf = g::addNodeOfKind (doc, "audio.svf", i, 1);
        doc.addEdge ({ osc.value, 1 }, { svf.value, 0 }, g::Carrier::audio);

        if (! previous.isNone())
            doc.addEdge ({ previous.value, 3 }, { svf.value, 0 }, g::Carrier::audio);

        // The filter was added last, so back() is that node. Adding i gives every filter its own
        // cutoff: 500, 501 and so on.
        g::setNodeParam (doc.nodes.back(), "cutoff", 500.0 + i);
        previous = svf;
    }

    return doc;
}

void BM_Compile1000Nodes (benchmark::State& state)
{
    // Argument 0 builds the flat patch and 1 the one with islands. It is built once, outside the
    // loop, and the same document is compiled in each iteration.
    const auto doc = std::make_shared<const g::GraphDoc> (makePatch (1000, state.range (0) != 0));

    for (auto _ : state)
    {
        auto compiled = g::compile (doc);
        benchmark::DoNotOptimize (compiled);
        if (! compiled->runnable)
            state.SkipWithError ("patch not runnable");
    }
}
BENCHMARK (BM_Compile1000Nodes)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_XmlRoundTrip1000Nodes (benchmark::State& state)
{
    const auto doc = makePatch (1000, true);

    for (auto _ : state)
    {
        // Writing and parsing are timed together, along with freeing the XML tree and the rebuilt
        // document at the end of each iteration.
        auto xml = g::toXml (doc);
        auto back = g::fromXml (*xml);
        benchmark::DoNotOptimize (back);
    }
}
BENCHMARK (BM_XmlRoundTrip1000Nodes)->Unit (benchmark::kMillisecond);
} // namespace
