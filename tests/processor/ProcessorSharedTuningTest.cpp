// Tuning shared between instances, driven through the audio block: the
// sounding DAW notes reach the instance registry when their number changes,
// a shared tuning left without an outside MTS-ESP master falls back to 12-TET
// once, neither allocates on the audio thread, and the MTS-ESP switches
// travel with the session state; and an instance publishing as MTS-ESP master
// reaches the instances that share its tuning, over a stand-in MTS-ESP library.

#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/TuningSharing.h"
#include "processor/ProcessorFacets.h"
#include "BlockRig.h"

#include "harmony/mts/MtsEspClient.h"
#include "instances/GlobalInstanceRegistry.h"
#include "instances/MTSMasterWrapper.h"
#include "instances/TrustedLibrary.h"
#include "log/DebugLog.h"
#include "state/StatePacking.h"
#include "userdata/ZibroPaths.h"

#include "support/AllocationCounter.h"
#include "support/PlayingHost.h"
#include "support/ProjectBuilders.h"
#include "model/Note.h"

#include "FakeMtsState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <dlfcn.h>
#include <thread>

namespace
{
constexpr int block = 256;
// Not "rate": in a rig built on blocktest::Rig that name is the base's member,
// still unset while the base is constructed.
constexpr double sampleRate = 48000.0;

struct MovingPlayHead : zibrotest::PlayingHost
{
    MovingPlayHead() : PlayingHost (block, sampleRate) {}
};

Sonvale::Note storedNote (ProcessorFacets& p, int midi, float start, float length)
{
    Sonvale::Note n;
    n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    n.midiNote = midi;
    n.startBeat = start;
    n.lengthBeats = length;
    n.velocity = 100;
    n.trackId = p.getTrackSettings().getTracks().front().id;
    p.getNotesAndLinks().appendStoredNote (n);
    return n;
}

// This instance's snapshot notes: the registry lists one snapshot per
// instance that published, and the test's processor is the only one.
std::vector<std::pair<int, float>> publishedNotes()
{
    const auto all = GlobalInstanceRegistry::getNoteSnapshots();
    return all.empty() ? std::vector<std::pair<int, float>> {} : all.back().notes;
}

struct SharedTuningRig : blocktest::Rig
{
    MovingPlayHead head;
    SharedTuningRig() : blocktest::Rig (blocktest::pluginFlavour, block, sampleRate) { p->setPlayHead (&head); }
    ~SharedTuningRig() { p->setPlayHead (nullptr); }
    void blocks (int count)
    {
        for (int b = 0; b < count; ++b)
            run (block);
    }
};

// The stand-in library in place of libMTS.so for the MTS-ESP master and
// clients made while this lives.
struct StandInMtsLibrary
{
    StandInMtsLibrary()
    {
        zibro::instances::setMtsLibraryPathsForTesting ({ ZIBRO_FAKE_MTS_PATH });
        state() = FakeMtsState {};
    }
    ~StandInMtsLibrary() { zibro::instances::setMtsLibraryPathsForTesting ({}); }
    // The same image the master and the clients load.
    static FakeMtsState& state()
    {
        static void* handle = dlopen (ZIBRO_FAKE_MTS_PATH, RTLD_NOW | RTLD_LOCAL);
        using StateFn = FakeMtsState* (*) ();
        return *reinterpret_cast<StateFn> (dlsym (handle, "fakeMts_state"))();
    }
};

double cents (double a, double b) { return 1200.0 * std::log2 (a / b); }
} // namespace

TEST (ProcessorSharedTuningBlocks, BlocksPublishTheSoundingNotesWhenTheirNumberChanges)
{
    SharedTuningRig rig;
    ASSERT_TRUE (rig.p->getTuningSharing().isMasterInstance());
    // Two notes over the whole run, a third that ends at beat 0.1 (10 blocks).
    const auto root = storedNote (*rig.p, 60, 0.0f, 16.0f);
    const auto third = storedNote (*rig.p, 64, 0.0f, 16.0f);
    storedNote (*rig.p, 67, 0.0f, 0.1f);
    zibrotest::addLink (*rig.p, third.id, root.id, 5, 4);
    rig.p->getRenderCopies().refreshRenderSnapshot();

    rig.blocks (2);
    EXPECT_EQ (rig.p->getTuningSharing().getLastSnapshotNoteCount(), 3);
    auto notes = publishedNotes();
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].first, 60);
    EXPECT_NEAR (notes[0].second, 261.6256f, 0.01f);
    // The linked note's pitch is its tuned frequency (5/4 above C4) as the
    // output sends it: on the pitch-wheel grid (48 semitones: 0.59 cent steps).
    EXPECT_EQ (notes[1].first, 64);
    EXPECT_NEAR (1200.0 * std::log2 (notes[1].second / (261.6256 * 1.25)), 0.0, 0.3);

    // Steady blocks and the block where the short note ends: the snapshot
    // follows the count and the audio thread allocates nothing for it.
    {
        zibrotest::ScopedAllocationCounter counter;
        rig.blocks (20);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_EQ (rig.p->getTuningSharing().getLastSnapshotNoteCount(), 2);
    notes = publishedNotes();
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[1].first, 64);
}

TEST (ProcessorSharedTuningBlocks, AStaleSharedTuningFallsBackToTwelveTetOnce)
{
    SharedTuningRig rig;
    ASSERT_TRUE (rig.p->getTuningSharing().isMasterInstance());
    auto table = SharedTuningTable::twelveTet();
    table.frequencies[69] = 432.0;
    table.valid = true;
    table.setName ("left by an outside master");
    GlobalInstanceRegistry::setSharedTuning (table);
    ASSERT_TRUE (rig.p->getTuningSharing().hasSharedTuning());

    {
        zibrotest::ScopedAllocationCounter counter;
        rig.blocks (1);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_FALSE (rig.p->getTuningSharing().hasSharedTuning());
    const auto fallback = rig.p->getTuningSharing().getSharedTuning();
    EXPECT_DOUBLE_EQ (fallback.frequencies[69], 440.0);
    EXPECT_NEAR (fallback.frequencies[60], 261.6256, 1e-4);

    // Later blocks write nothing: a table put there by hand stays as it is.
    auto marker = SharedTuningTable::twelveTet();
    marker.frequencies[0] = 1.0;
    GlobalInstanceRegistry::setSharedTuning (marker);
    rig.blocks (3);
    EXPECT_DOUBLE_EQ (rig.p->getTuningSharing().getSharedTuning().frequencies[0], 1.0);
}

// Message-thread readers of the registry (the editor's overlay of other
// instances' notes) while blocks run: the block only tries the registry.
TEST (ProcessorSharedTuningConcurrency, RegistryReadersWhileBlocksPublish)
{
    SharedTuningRig rig;
    for (int k = 0; k < 8; ++k)
        storedNote (*rig.p, 48 + k, 0.02f * (float) k, 0.05f); // all over by beat 0.2 (19 blocks)
    rig.p->getRenderCopies().refreshRenderSnapshot();
    std::atomic<bool> stop { false };
    std::thread reader ([&stop] {
        while (! stop.load())
        {
            (void) GlobalInstanceRegistry::getNoteSnapshots();
            (void) GlobalInstanceRegistry::hasSharedTuning();
        }
    });
    rig.blocks (60);
    stop.store (true);
    reader.join();
    // Every note has ended by now; the last count the registry took is 0
    // unless its lock was busy in that very block, and the next block retries.
    rig.blocks (2);
    EXPECT_EQ (rig.p->getTuningSharing().getLastSnapshotNoteCount(), 0);
}

TEST (ProcessorSharedTuningBlocks, SwitchesTravelWithTheSessionState)
{
    juce::MemoryBlock saved;
    {
        blocktest::Rig a (blocktest::pluginFlavour);
        a.p->getTuningSharing().setUseMTSESP (true);
        a.p->getStateInformation (saved);
    }
    blocktest::Rig b (blocktest::pluginFlavour);
    b.p->releaseResources(); // no device: a restore need not wait for a block
    ASSERT_FALSE (b.p->getTuningSharing().isUsingMTSESP());
    b.p->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (b.p->getTuningSharing().isUsingMTSESP());
    EXPECT_FALSE (b.p->getTuningSharing().isPublishingMTSESPMaster());

    // A session saved while publishing asks for publication again on restore.
    b.p->getTuningSharing().setUseMTSESP (false);
    juce::MemoryBlock again;
    b.p->getStateInformation (again);
    juce::String error;
    auto doc = zibro::state::unpackXml (again.getData(), again.getSize(), error);
    ASSERT_NE (doc, nullptr) << error;
    auto* synth = doc->getChildByName ("InternalSynth");
    ASSERT_NE (synth, nullptr);
    EXPECT_EQ (synth->getStringAttribute ("useMTSESP"), "0");
    synth->setAttribute ("publishMTSESPMaster", 1);
    juce::MemoryBlock publishing;
    zibro::state::packXml (*doc, publishing);

    blocktest::Rig c (blocktest::pluginFlavour);
    c.p->releaseResources();
    // The log file of this rig's own home, from here on.
    debuglog::resetProcessStateForTesting();
    (void) ZibroPaths::getDebugLogFile().deleteFile();
    c.p->setStateInformation (publishing.getData(), (int) publishing.getSize());
    EXPECT_FALSE (c.p->getTuningSharing().isUsingMTSESP());
    const auto log = debuglog::writtenTextForTesting();
    if (MTSMasterWrapper().isLibraryAvailable())
        EXPECT_TRUE (c.p->getTuningSharing().isPublishingMTSESPMaster() || log.contains ("another master may already be active"));
    else
    {
        EXPECT_FALSE (c.p->getTuningSharing().isPublishingMTSESPMaster());
        EXPECT_TRUE (log.contains ("[MTS-ESP] master publisher unavailable (libMTS not found)")) << log;
    }
}

// One instance publishes as MTS-ESP master, another shares its tuning: after
// each ratio edit in the source, one block of each brings the new pitch to the
// MTS-ESP table, to the shared tuning table the registry's master instance
// mirrors from it, and to the source's notes as the other instance sees them.
TEST (ProcessorSharedTuningInstances, EveryRatioEditReachesTheOtherInstancesInTheNextBlock)
{
    StandInMtsLibrary library;
    SharedTuningRig client; // registered first: the registry's master instance
    SharedTuningRig source;
    ASSERT_TRUE (client.p->getTuningSharing().isMasterInstance());
    client.p->getTuningSharing().setUseMTSESP (true);
    ASSERT_TRUE (source.p->getTuningSharing().setPublishMTSESPMaster (true, false));
    const mts::MtsEspClient outside; // another program reading the MTS-ESP table

    const auto root = storedNote (*source.p, 69, 0.0f, 16.0f);
    const auto fifth = storedNote (*source.p, 76, 0.0f, 16.0f);
    const int link = zibrotest::addLink (*source.p, fifth.id, root.id, 3, 2);
    source.p->getRenderCopies().refreshRenderSnapshot();
    source.blocks (2);

    const auto sourceNoteHz = [&client] {
        for (const auto& snapshot : client.p->getTuningSharing().getCrossInstanceNoteSnapshots())
            for (const auto& [key, hz] : snapshot.notes)
                if (key == 76)
                    return (double) hz;
        return 0.0;
    };
    // As linked, then three edits, the last back to the start.
    const std::pair<int, int> ratios[] = { { 3, 2 }, { 5, 3 }, { 7, 4 }, { 3, 2 } };
    for (size_t i = 0; i < std::size (ratios); ++i)
    {
        const auto [upper, lower] = ratios[i];
        SCOPED_TRACE (std::to_string (upper) + "/" + std::to_string (lower));
        if (i > 0)
        {
            ASSERT_TRUE (source.p->getNotesAndLinks().setLinkRatio (link, upper, lower, false));
        }
        source.blocks (1);
        client.blocks (1);
        const double want = 440.0 * upper / lower;
        ASSERT_NEAR (cents (source.p->getRenderCopies().getActualNoteFrequencySafe (fifth.id), want), 0.0, 1e-3);
        EXPECT_NEAR (cents (outside.noteToFrequency (76, -1), want), 0.0, 0.01);
        EXPECT_NEAR (cents (client.p->getTuningSharing().getSharedTuning().frequencies[76], want), 0.0, 0.01);
        EXPECT_TRUE (client.p->getTuningSharing().hasSharedTuning());
        EXPECT_NEAR (cents (sourceNoteHz(), want), 0.0, 0.01);
    }
}
