// Node-graph instruments: one patch record per track, the default patch, the
// install that compiles a copy of the shared document and binds it under the
// graph-instrument lock, and the audio thread's render of one track's patch.

#include "processor/ProcessorFacets.h"
#include "processor/SessionGraphs.h"
#include "processor/TunedOutput.h"
#include "playback/output/InternalVoices.h"

#include "graph/Compile.h"
#include "graph/NodeRegistry.h"
#include "graph/GraphDoc.h"
#include "graph/engine/AudioModulation.h"
#include "graph/engine/BlockIO.h"
#include "graph/engine/EvalState.h"
#include "graph/engine/SessionGraph.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "processor/GraphInstrument.h"
#include "processor/GraphInstrumentNotes.h"
#include "effects/FiniteBlock.h"

#include <algorithm>

namespace grid = Sonvale::grid;

// Falls back to 44100 while no positive rate has been prepared.
double SessionGraphs::graphEngineRate() const noexcept { return owner.getPreparedSampleRate() > 0.0 ? owner.getPreparedSampleRate() : 44100.0; }

int SessionGraphs::graphEngineBlockSize() const noexcept
{
    // Takes the larger of the two sizes, so 0 and 256 give 256; with both below 1 the fallback is
    // 512.
    const int block = std::max (graphInstrumentBlockSize, owner.getBlockSize());
    return block >= 1 ? block : 512;
}

// Message thread: room for every sounding note, so the render never grows it.
void SessionGraphs::reserveGraphInstrumentEval()
{
    // The lock is taken just when room is missing, because reserving may move storage that the
    // render is filling. Once both have their room, a call costs two comparisons.
    if (graphInstrumentEval.notes.capacity() < (size_t) zibro::graphinst::SoundingNotes::capacity
        || graphInstrumentEval.links.capacity() < grid::AudioModulation::defaultLinkRoom)
    {
        const juce::SpinLock::ScopedLockType held (graphInstrumentLock);
        graphInstrumentEval.notes.reserve ((size_t) zibro::graphinst::SoundingNotes::capacity);
        graphInstrumentEval.links.reserve (grid::AudioModulation::defaultLinkRoom); // the session graph's links
    }
}

// The note node drives the oscillator and the envelope, and both meet in the vca ahead of the
// output. Each end of an edge is a node id and a port index, so these numbers must match the ports
// of the node kinds.
std::shared_ptr<grid::GraphDoc> SessionGraphs::makeDefaultGraphInstrumentDoc()
{
    auto doc = std::make_shared<grid::GraphDoc>();
    const auto note = grid::addNodeOfKind (*doc, "inst.note", 40.0, 120.0).value;
    const auto osc = grid::addNodeOfKind (*doc, "audio.osc", 220.0, 60.0).value;
    const auto env = grid::addNodeOfKind (*doc, "audio.env", 220.0, 200.0).value;
    const auto vca = grid::addNodeOfKind (*doc, "audio.vca", 400.0, 120.0).value;
    const auto out = grid::addNodeOfKind (*doc, "audio.out", 560.0, 120.0).value;
    doc->addEdge ({ note, 0 }, { osc, 2 }, grid::Carrier::control); // pitch
    doc->addEdge ({ note, 1 }, { env, 0 }, grid::Carrier::control); // gate
    doc->addEdge ({ osc, 1 }, { vca, 0 }, grid::Carrier::audio);
    doc->addEdge ({ env, 1 }, { vca, 1 }, grid::Carrier::audio);
    doc->addEdge ({ vca, 2 }, { out, 0 }, grid::Carrier::audio);
    return doc;
}

// The reference stays good after the lock is let go, because an unordered_map doesn't move its
// elements when it grows.
SessionGraphs::GraphInstrument& SessionGraphs::getOrCreateTrackGraphInstrument (int trackId)
{
    // Only the message thread changes the map, so it reads it without the lock.
    if (auto it = graphInstruments.find (trackId); it != graphInstruments.end())
        return it->second;
    reserveGraphInstrumentEval();
    auto engine = std::make_unique<grid::ZibroGraphEngine>();
    engine->prepare (graphEngineRate(), graphEngineBlockSize());
    GraphInstrument record;
    record.engine = std::move (engine);
    // The node is made before the lock; only linking it into the map happens under it.
    std::unordered_map<int, GraphInstrument> staged;
    staged.emplace (trackId, std::move (record));
    const juce::SpinLock::ScopedLockType held (graphInstrumentLock);
    // merge relinks the staged node without copying the record. It would skip a key already
    // present, which the lookup above has ruled out.
    graphInstruments.merge (staged);
    return graphInstruments.find (trackId)->second;
}

// A null document installs the default patch and an empty name becomes "Patch". The record keeps
// the caller's document, shared, while the engine gets a plan compiled from a copy.
void SessionGraphs::setTrackGraphInstrumentDoc (int trackId, std::shared_ptr<grid::GraphDoc> doc, const juce::String& name)
{
    if (doc == nullptr)
        doc = makeDefaultGraphInstrumentDoc();
    auto& record = getOrCreateTrackGraphInstrument (trackId);
    // The copy keeps later edits of the shared document, such as a latency written in place, out
    // of the running plan until the next install. Compiling before the lock keeps the time short
    // in which the render has to skip its block.
    auto compiled = grid::compile (std::make_shared<const grid::GraphDoc> (*doc));
    // Preparing and binding both rebuild what the audio thread reads, so both
    // happen under the lock, which the render only tries.
    const juce::SpinLock::ScopedLockType held (graphInstrumentLock);
    record.engine->prepare (graphEngineRate(), graphEngineBlockSize());
    record.doc = std::move (doc);
    record.name = name.isEmpty() ? juce::String ("Patch") : name;
    record.engine->bind (std::move (compiled));
    // A new patch gets a fresh start after a fault in the old one.
    record.mutedByFault = false;
}

// Gives 0 for a track without a record, the id that stands for no scope. Reads the map without the
// lock, so it belongs on the message thread.
juce::int64 SessionGraphs::trackGraphInstrumentScope (int trackId) const
{
    const auto it = graphInstruments.find (trackId);
    return it != graphInstruments.end() ? (juce::int64) reinterpret_cast<std::uintptr_t> (it->second.engine.get()) : 0;
}

// The pointer leads into the map and is read without the lock, so it is for the message thread and
// lasts as long as the record.
const SessionGraphs::GraphInstrument* SessionGraphs::findTrackGraphInstrument (int trackId) const
{
    const auto it = graphInstruments.find (trackId);
    return it != graphInstruments.end() ? &it->second : nullptr;
}

std::vector<int> SessionGraphs::getGraphInstrumentTrackIds() const
{
    std::vector<int> ids;
    for (const auto& [id, record] : graphInstruments)
        ids.push_back (id);
    return ids;
}

// Hands out a shared pointer to the record's document, not a copy of its contents, so edits
// through it reach the record. On false both outputs keep their old values.
bool SessionGraphs::copyTrackGraphInstrumentDoc (int trackId, std::shared_ptr<Sonvale::grid::GraphDoc>& doc,
                                                 juce::String& name) const
{
    const juce::SpinLock::ScopedLockType held (graphInstrumentLock);
    const auto it = graphInstruments.find (trackId);
    if (it == graphInstruments.end() || it->second.doc == nullptr)
        return false;
    doc = it->second.doc;
    name = it->second.name;
    return true;
}

// Message thread, from prepareToPlay.
void SessionGraphs::prepareGraphInstruments (double rate, int blockSize)
{
    // Remembered for engines made later, which take their size from graphEngineBlockSize.
    graphInstrumentBlockSize = blockSize;
    reserveGraphInstrumentEval();
    const juce::SpinLock::ScopedLockType held (graphInstrumentLock);
    for (auto& [id, record] : graphInstruments)
        if (record.engine != nullptr)
        {
            record.engine->prepare (rate > 0.0 ? rate : 44100.0, blockSize >= 1 ? blockSize : 512);
            record.mutedByFault = false;
        }
}

// Also lifts the mute left by a fault, so a silenced patch is rendered again.
void SessionGraphs::restartGraphInstruments() noexcept
{
    const juce::SpinLock::ScopedLockType held (graphInstrumentLock);
    for (auto& [id, record] : graphInstruments)
        if (record.engine != nullptr)
        {
            record.engine->restart();
            record.mutedByFault = false;
        }
}

// The render writes this flag on the audio thread, so reading it takes the same lock.
bool SessionGraphs::isGraphInstrumentMutedByFault (int trackId) const
{
    const juce::SpinLock::ScopedLockType held (graphInstrumentLock);
    const auto it = graphInstruments.find (trackId);
    return it != graphInstruments.end() && it->second.mutedByFault;
}

// Tries the lock and never waits, so the audio thread isn't held up by an install. On false the
// lock isn't held: skip the renders and don't call endGraphInstrumentBlock.
bool SessionGraphs::beginGraphInstrumentBlock() noexcept { return graphInstrumentLock.tryEnter(); }

void SessionGraphs::endGraphInstrumentBlock() noexcept { graphInstrumentLock.exit(); }

// Takes no lock itself, so it must run between a successful beginGraphInstrumentBlock and its end.
// False means that the patch was left out and neither buffer was touched; true means that the
// buffers hold this block, which may be silence after a fault.
bool SessionGraphs::renderGraphInstrument (int trackId, float* left, float* right, int numSamples, double beat,
                                           double bpm) noexcept
{
    const auto it = graphInstruments.find (trackId);
    if (it == graphInstruments.end() || it->second.engine == nullptr || ! it->second.engine->hasRunnablePlan()
        || numSamples < 1 || it->second.mutedByFault)
        return false;
    auto& engine = *it->second.engine;
    // The notes live under the voice table: a block that finds it busy
    // leaves the patch out for this block.
    if (! owner.getTunedOutput().withInternalVoices ([this, trackId] (zibro::output::InternalVoiceTable&) {
            graphInstrumentNotes.collect (trackId, graphInstrumentEval.notes);
        }))
        return false;
    graphInstrumentEval.beat = beat;
    graphInstrumentEval.bpm = bpm;
    applyGridModulationToGraphInstrument (trackId, engine, graphInstrumentEval);

    // A block longer than the engine was prepared for runs in chunks.
    const int step = std::max (1, (int) engine.getBlockSize());
    for (int offset = 0; offset < numSamples; offset += step)
    {
        float* outs[2] = { left + offset, right + offset };
        grid::RawBlockIO io;
        io.outputs = outs;
        io.channels = 2;
        io.samples = std::min (step, numSamples - offset);
        engine.processBlock (io, graphInstrumentEval);
    }
    // Checked once after all chunks, so a single bad sample silences the whole block on both
    // sides.
    if (! zibro::fx::allFinite (left, right, numSamples))
    {
        // A NaN from a node (a hosted plug-in's among them) would stay in the
        // track's effects and the mix.
        std::fill_n (left, numSamples, 0.0f);
        std::fill_n (right, numSamples, 0.0f);
        // Further renders return false at the top until a new document, a prepare or a restart
        // clears the flag.
        it->second.mutedByFault = true;
    }
    return true;
}

// Owns the objects that SessionGraphs reaches through references, so their full types are needed
// here and not where the class is declared.
struct SessionGraphs::Held
{
    Sonvale::grid::SessionGraph sessionGraph;
    std::unordered_map<int, GraphInstrument> graphInstruments;
    zibro::graphinst::SoundingNotes graphInstrumentNotes;
    Sonvale::grid::EvalState graphInstrumentEval;
};

// The references bind to what held points at, so held must be declared before them in the class:
// members are initialised in order of declaration, whatever the order of this list.
SessionGraphs::SessionGraphs (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes)
    : owner (processor), model (notes), held (std::make_unique<Held>()), sessionGraph (held->sessionGraph),
      graphInstruments (held->graphInstruments), graphInstrumentNotes (held->graphInstrumentNotes),
      graphInstrumentEval (held->graphInstrumentEval)
{
}

// Defaulted here because destroying the unique_ptr needs the complete Held.
SessionGraphs::~SessionGraphs() = default;

AreaPtr<SessionGraphs> ProcessorFacets::makeSessionGraphs (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<SessionGraphs> (new SessionGraphs (facets, notes));
}

// Deletes where SessionGraphs is complete, so its destructor runs.
void dropArea (SessionGraphs* area) noexcept { delete area; }

// The record owns its engine through a unique_ptr, whose destruction needs the engine's full type,
// so these members are defined here.
GraphInstrument::GraphInstrument() = default;
GraphInstrument::~GraphInstrument() = default;
GraphInstrument::GraphInstrument (GraphInstrument&&) noexcept = default;
GraphInstrument& GraphInstrument::operator= (GraphInstrument&&) noexcept = default;
