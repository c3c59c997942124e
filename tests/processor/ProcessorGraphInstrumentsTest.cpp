/*
 * Checks the node-graph instrument of a track, from its stored record to the sound it renders. A
 * document set on a track is kept in that track's record together with a name and an engine, and a
 * block plays what was last installed through the setter, not later edits to the shared document.
 * Most tests put the default patch on the first track, start a voice and compare the peak of the
 * rendered buffer with silence. The last one keeps installing patches from one thread while
 * another renders blocks.
 */
#include "processor/SessionGraphs.h"
#include "processor/GraphInstrument.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "processor/TrackSettings.h"
#include "processor/TunedOutput.h"
#include "processor/ProcessorFacets.h"
#include "BlockRig.h"

#include "graph/NodeRegistry.h"
#include "support/AllocationCounter.h"
#include "graph/GraphDoc.h"
#include "model/Note.h"
#include "model/Track.h"
#include "synth/va/Oscillators.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using blocktest::pluginFlavour;
using blocktest::Rig;
namespace grid = Sonvale::grid;

namespace
{
// Reads channels 0 and 1 without checking, so the buffer must have at least two channels.
float peak (const juce::AudioBuffer<float>& b)
{
    return std::max (b.getMagnitude (0, 0, b.getNumSamples()), b.getMagnitude (1, 0, b.getNumSamples()));
}

// Track 0 plays the default patch with one note sounding on it.
int playDefaultPatch (ProcessorFacets& p)
{
    auto& track = p.getTrackSettings().getTracksForEdit()[0];
    track.synthType = Sonvale::SynthType::NodeGraph;
    track.volume = 1.0f;
    track.useExternalInstrument = false;
    // A null document with an empty name asks for the default patch, stored under the name
    // "Patch". The track settings are changed first, so the track is already a node-graph track
    // when the patch arrives.
    p.getSessionGraphs().setTrackGraphInstrumentDoc (track.id, nullptr, {});
    return track.id;
}

// 9001 is the voice's id; the note-off test stops the voice by the same number.
void holdNote (ProcessorFacets& p, int trackId) { p.getTunedOutput().startInternalSynthVoice (9001, 440.0f, trackId, 0); }
} // namespace

TEST (ProcessorGraphInstruments, DefaultPatchIsTheFiveNodeVoice)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const int id = p.getTrackSettings().getTracks()[0].id;
    p.getSessionGraphs().setTrackGraphInstrumentDoc (id, nullptr, {});
    const auto* record = p.getSessionGraphs().findTrackGraphInstrument (id);
    ASSERT_NE (record, nullptr);
    EXPECT_EQ (record->name, "Patch");
    ASSERT_NE (record->doc, nullptr);
    const auto& doc = *record->doc;

    struct N
    {
        const char* kind;
        const char* name;
        double x, y;
    };
    const N nodes[] = { { "inst.note", "Note", 40, 120 }, { "audio.osc", "Oscillator", 220, 60 },
                        { "audio.env", "Envelope", 220, 200 }, { "audio.vca", "VCA", 400, 120 },
                        { "audio.out", "Audio Out", 560, 120 } };
    ASSERT_EQ (doc.nodes.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (doc.nodes[i].kind, nodes[i].kind);
        EXPECT_EQ (doc.nodes[i].name, nodes[i].name);
        EXPECT_EQ (doc.nodes[i].x, nodes[i].x);
        EXPECT_EQ (doc.nodes[i].y, nodes[i].y);
    }
    // Node ids are given out when the document is made, so the expected edges name nodes by
    // position and this turns a position into the real id.
    auto id0 = [&] (size_t i) { return doc.nodes[i].id.value; };
    struct E
    {
        size_t from;
        int fromPort;
        size_t to;
        int toPort;
        grid::Carrier carrier;
    };
    // Each row is source node, source port, target node, target port and carrier. The third, { 1,
    // 1, 3, 0 }, runs from port 1 of the Oscillator to port 0 of the VCA. The order matters too:
    // other tests cut the output by removing the last edge.
    const E edges[] = { { 0, 0, 1, 2, grid::Carrier::control }, { 0, 1, 2, 0, grid::Carrier::control },
                        { 1, 1, 3, 0, grid::Carrier::audio },   { 2, 1, 3, 1, grid::Carrier::audio },
                        { 3, 2, 4, 0, grid::Carrier::audio } };
    ASSERT_EQ (doc.edges.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (doc.edges[i].from, (grid::PortRef { id0 (edges[i].from), edges[i].fromPort })) << i;
        EXPECT_EQ (doc.edges[i].to, (grid::PortRef { id0 (edges[i].to), edges[i].toPort })) << i;
        EXPECT_EQ (doc.edges[i].carrier, edges[i].carrier) << i;
    }
    // The engine must have a plan as soon as the document is set, although this processor was
    // never prepared and has rendered no block.
    EXPECT_TRUE (record->engine->hasRunnablePlan());
}

TEST (ProcessorGraphInstruments, RecordsAreMadeOnceAndKeepTheirScope)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned; // never prepared: the engine gets 44100 Hz and 512 samples
    const int id = p.getTrackSettings().getTracks()[0].id;
    // Scope 0 means the track has no record yet. Asking for the scope does not create one, which
    // is why the record made next is still empty.
    EXPECT_EQ (p.getSessionGraphs().trackGraphInstrumentScope (id), 0);
    auto& first = p.getSessionGraphs().getOrCreateTrackGraphInstrument (id);
    auto& second = p.getSessionGraphs().getOrCreateTrackGraphInstrument (id);
    EXPECT_EQ (&first, &second);
    EXPECT_EQ (first.doc, nullptr);
    EXPECT_TRUE (first.name.isEmpty());
    EXPECT_EQ (first.engine->getSampleRate(), 44100.0);
    EXPECT_EQ (first.engine->getBlockSize(), 512);
    const auto scope = p.getSessionGraphs().trackGraphInstrumentScope (id);
    EXPECT_NE (scope, 0);
    // Names the record "Lead" and then sets a document with an empty name. The name goes back to
    // "Patch" instead of keeping "Lead", while the scope stays the same through both calls.
    p.getSessionGraphs().setTrackGraphInstrumentDoc (id, nullptr, "Lead");
    p.getSessionGraphs().setTrackGraphInstrumentDoc (id, SessionGraphs::makeDefaultGraphInstrumentDoc(), {});
    EXPECT_EQ (p.getSessionGraphs().trackGraphInstrumentScope (id), scope);
    EXPECT_EQ (p.getSessionGraphs().findTrackGraphInstrument (id)->name, "Patch");
}

TEST (ProcessorGraphInstruments, TrackSoundsWithoutAllocatingAndFollowsOnlyInstalledEdits)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    const int id = playDefaultPatch (p);
    rig.run (512);
    EXPECT_EQ (peak (rig.buffer), 0.0f); // no note yet: the envelope is closed

    holdNote (p, id);
    // The first block lets the note start and the envelope open; the peak is taken from the second
    // one only.
    rig.run (512);
    rig.run (512);
    EXPECT_GT (peak (rig.buffer), 0.01f);
    {
        // The blocks above have already rendered with this patch and note, so first-use
        // allocations are over. The loop calls processBlock directly with the existing buffers,
        // which keeps the rig's own work out of the count.
        zibrotest::ScopedAllocationCounter counter;
        for (int b = 0; b < 20; ++b)
            p.processBlock (rig.buffer, rig.midi);
        EXPECT_EQ (counter.allocations(), 0u);
        EXPECT_EQ (counter.deallocations(), 0u);
    }

    // Cutting the shared document in place changes nothing until it is installed again.
    auto doc = p.getSessionGraphs().findTrackGraphInstrument (id)->doc;
    doc->edges.pop_back(); // VCA -> Audio Out
    rig.run (512);
    EXPECT_GT (peak (rig.buffer), 0.01f);
    p.getSessionGraphs().setTrackGraphInstrumentDoc (id, doc, "Cut");
    rig.run (512);
    // Exactly zero, not merely quiet: with no edge into the output node nothing reaches the
    // buffer, although the voice is still held.
    EXPECT_EQ (peak (rig.buffer), 0.0f);

    // Another instrument type and back: the patch is still the cut one.
    p.getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::SoundFont;
    rig.run (512);
    p.getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::NodeGraph;
    // Compares pointers, so switching the type away and back must keep the very same document and
    // not build an equal one.
    EXPECT_EQ (p.getSessionGraphs().findTrackGraphInstrument (id)->doc, doc);
    EXPECT_EQ (p.getSessionGraphs().findTrackGraphInstrument (id)->name, "Cut");
}

TEST (ProcessorGraphInstruments, NoteOffClosesTheEnvelope)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    const int id = playDefaultPatch (p);
    holdNote (p, id);
    rig.run (512);
    rig.run (512);
    ASSERT_GT (peak (rig.buffer), 0.01f);
    p.getTunedOutput().stopInternalSynthVoice (9001);
    // 400 blocks of 512 are 204800 samples, about 4.3 seconds at 48 kHz.
    for (int b = 0; b < 400; ++b) // well past any release
        rig.run (512);
    EXPECT_LT (peak (rig.buffer), 1.0e-4f);
}

TEST (ProcessorGraphInstrumentsStress, PatchesSwapInWhileBlocksRender)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    const int id = playDefaultPatch (p);
    holdNote (p, id);
    rig.run (512);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    // The thread renders into its own buffers, so the rig's buffer stays untouched until the main
    // thread uses it again after the join.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });
    for (int i = 0; i < 300; ++i)
    {
        auto doc = SessionGraphs::makeDefaultGraphInstrumentDoc();
        // Every third patch (1, 4, ... 298) loses its output edge, so sounding and silent plans
        // alternate. The last index, 299, leaves remainder 2 and is whole, which the checks after
        // the join depend on.
        if (i % 3 == 1)
            doc->edges.pop_back();
        p.getSessionGraphs().setTrackGraphInstrumentDoc (id, doc, "Take " + juce::String (i));
        // Touches a second track's record during rendering as well. The first round creates it,
        // and later rounds find it again.
        if (i % 7 == 0)
            p.getSessionGraphs().getOrCreateTrackGraphInstrument (p.getTrackSettings().getTracks()[1].id);
        // Paces the installs against the audio thread. Without it all 300 could finish before a
        // block had run; at i = 299 it waits for at least 74 blocks.
        while (blocks.load() < i / 4)
            std::this_thread::yield();
    }
    // Must come before the join, since the audio loop ends only on this flag.
    done = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);

    // The last patch installed is the one that plays: whole, it sounds; cut
    // before its output, it is silent; whole again, it sounds.
    EXPECT_EQ (p.getSessionGraphs().findTrackGraphInstrument (id)->name, "Take 299");
    rig.run (512);
    rig.run (512);
    EXPECT_GT (peak (rig.buffer), 0.01f);
    auto cut = SessionGraphs::makeDefaultGraphInstrumentDoc();
    cut->edges.pop_back();
    p.getSessionGraphs().setTrackGraphInstrumentDoc (id, cut, "Cut");
    rig.run (512);
    EXPECT_EQ (peak (rig.buffer), 0.0f);
    p.getSessionGraphs().setTrackGraphInstrumentDoc (id, SessionGraphs::makeDefaultGraphInstrumentDoc(), "Whole");
    rig.run (512);
    rig.run (512);
    EXPECT_GT (peak (rig.buffer), 0.01f);
}

