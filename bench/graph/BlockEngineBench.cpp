// Per-block cost of a 100-node instrument graph: 20 voices of note source ->
// oscillator -> filter -> envelope-driven VCA, a mixer tree, a delay and the
// output, at 128 samples and 48 kHz.
#include "graph/Graph.h"
#include "graph/engine/Engine.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
namespace g = Sonvale::grid;

// Returns the bare id that wire() takes for its end points. All nodes sit at position 0, 0, as
// layout plays no part here.
int add (g::GraphDoc& doc, const char* kind) { return g::addNodeOfKind (doc, kind, 0, 0).value; }
void wire (g::GraphDoc& doc, int a, int ap, int b, int bp, g::Carrier c) { doc.addEdge ({ a, ap }, { b, bp }, c); }

g::GraphDoc instrumentGraph()
{
    g::GraphDoc doc;
    const int note = add (doc, "inst.note");
    std::vector<int> voices;
    // Starts from the note node and adds four nodes per voice, testing only between voices: 22
    // voices make 89 nodes, still under 92, so a 23rd brings it to 93.
    while ((int) doc.nodes.size() < 100 - 8)
    {
        const int osc = add (doc, "audio.osc");
        const int svf = add (doc, "audio.svf");
        const int env = add (doc, "audio.env");
        const int vca = add (doc, "audio.vca");
        wire (doc, note, 0, osc, 2, g::Carrier::control);
        wire (doc, note, 1, env, 0, g::Carrier::control);
        wire (doc, osc, 1, svf, 0, g::Carrier::audio);
        wire (doc, svf, 3, vca, 0, g::Carrier::audio);
        wire (doc, env, 1, vca, 1, g::Carrier::audio);
        voices.push_back (vca);
    }
    std::vector<int> layer = voices;
    int outPort = 2; // vca "out"; mixers use port 4
    // Each pass feeds groups of up to four outputs into one mixer until a single node is left: 23
    // voices become 6, then 2, then 1. These 9 mixers, the delay and the output bring the graph to
    // 104 nodes.
    while (layer.size() > 1)
    {
        std::vector<int> next;
        for (size_t i = 0; i < layer.size(); i += 4)
        {
            const int mix = add (doc, "audio.mixer");
            for (size_t j = 0; j < 4 && i + j < layer.size(); ++j)
                wire (doc, layer[i + j], outPort, mix, (int) j, g::Carrier::audio);
            next.push_back (mix);
        }
        layer = next;
        // From the second pass on, the sources are mixers rather than VCAs, so the port to read
        // from changes with them.
        outPort = 4;
    }
    const int del = add (doc, "audio.delay");
    const int out = add (doc, "audio.out");
    wire (doc, layer[0], outPort, del, 0, g::Carrier::audio);
    wire (doc, del, 3, out, 0, g::Carrier::audio);
    return doc;
}

void BM_InstrumentGraphBlock128 (benchmark::State& state)
{
    // The library may call this function several times while it settles on an iteration count; the
    // static initialiser runs the installation once per process.
    static bool installed = [] {
        auto& r = g::NodeRegistry::instance();
        r.installBuiltins();
        g::installControlNodeFactories();
        g::installInstrumentNodeFactories();
        g::installAudioNodeFactories();
        g::installAudioDspNodeFactories();
        return true;
    }();
    (void) installed;

    const auto doc = instrumentGraph();
    g::ZibroGraphEngine engine;
    engine.prepare (48000.0, 128);
    auto compiled = g::compile (std::make_shared<const g::GraphDoc> (doc));
    // An unrunnable graph stops here with its diagnostics on stderr, before it can be bound and
    // timed.
    if (! compiled->runnable)
    {
        for (const auto& d : compiled->diagnostics)
            std::fprintf (stderr, "%d %s\n", (int) d.code, d.message.toRawUTF8());
        state.SkipWithError ("graph does not compile");
        return;
    }
    engine.bind (compiled);
    std::vector<float> left (128), right (128);
    float* outs[] = { left.data(), right.data() };
    g::RawBlockIO io;
    // The block descriptor holds raw pointers to the two vectors, so they must not be resized
    // while the loop runs.
    io.outputs = outs;
    io.channels = 2;
    io.samples = 128;
    g::EvalState st;
    // One note, key 60 at 261.6 Hz, stays in the list for the whole run, so no block is timed with
    // an empty note list.
    st.notes = { { 0, 60, 0.8f, 0.0, 261.6 } };
    for (auto _ : state)
    {
        engine.processBlock (io, st);
        benchmark::DoNotOptimize (left.data());
        // Advances the position by one block at two beats per second (120 BPM): 128 / 48000 s is
        // 2.67 ms, or about 0.0053 beats.
        st.beat += 128.0 / 48000.0 * 2.0;
    }
    state.counters["nodes"] = (double) doc.nodes.size();
    // Reported beside the document's node count, so a difference between the graph and the
    // engine's plan shows up.
    state.counters["planNodes"] = (double) engine.getPlan().nodes.size();
}
BENCHMARK (BM_InstrumentGraphBlock128);
} // namespace
