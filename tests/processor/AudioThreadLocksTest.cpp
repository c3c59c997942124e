// The audio thread neither waits for a lock nor allocates: blocks of the
// program's own transport over a project whose notes are all linked into one
// tree, while the message thread edits the tree's ratios and publishes each
// edit's snapshot.

#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "support/AllocationCounter.h"
#include "support/BlockingLockCounter.h"
#include "support/ScopedTempHome.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

TEST (AudioThreadLocks, TheCountersSeeMutexesAndSpinLocks)
{
    EXPECT_TRUE (zibrotest::ScopedBlockingLockCounter::countingWorks());
}

namespace
{
void runBlocksWhileTheMessageThreadEdits (ProcessorFlavour flavour)
{
    constexpr int numNotes = 10000;
    constexpr int numBlocks = 10000;
    constexpr int blockSize = 256;
    constexpr double rate = 48000.0;

    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (std::move (flavour));
    auto& p = *owned;
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
    ASSERT_FALSE (p.getTrackSettings().getTracks().empty());
    const int track = p.getTrackSettings().getTracks().front().id;

    // Chords of 24 a quarter beat apart, so the blocks start and end notes
    // all the way through; each note linked to a random earlier one, written
    // to the stores in bulk (one tree, rooted at the first note).
    auto& notes = p.getNotesAndLinks();
    std::mt19937 rng (89);
    std::vector<int> ids;
    for (int k = 0; k < numNotes; ++k)
    {
        Sonvale::Note n;
        n.id = notes.getNoteStore().allocateNoteId();
        n.midiNote = 48 + (int) (rng() % 36);
        n.startBeat = 0.25f * (float) (k / 24);
        n.lengthBeats = 0.5f;
        n.trackId = track;
        ids.push_back (n.id);
        notes.appendStoredNote (n);
    }
    std::vector<int> links;
    {
        auto held = notes.lockNotes();
        for (int k = 1; k < numNotes; ++k)
        {
            const int id = notes.getLinkStore().allocateLinkId();
            notes.getLinkStore().appendLink ({ id, ids[(size_t) k], ids[rng() % (size_t) k], 3 + (int) (rng() % 4), 2, 0 });
            links.push_back (id);
        }
    }
    notes.markNoteLinkDataChanged (true);
    ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot());
    p.getTransport().startPreviewTransport (false);

    std::atomic<bool> done { false };
    std::atomic<int> blocksRun { 0 };
    std::uint64_t allocations = 0, mutexLocks = 0, spinLocks = 0;
    int noteOns = 0;
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (64 * 1024);
        zibrotest::ScopedAllocationCounter allocationCounter;
        zibrotest::ScopedBlockingLockCounter lockCounter;
        for (int b = 0; b < numBlocks; ++b)
        {
            buffer.clear();
            midi.clear();
            p.processBlock (buffer, midi);
            for (const auto event : midi)
                noteOns += event.numBytes == 3 && (event.data[0] & 0xf0) == 0x90 && event.data[2] > 0 ? 1 : 0;
            blocksRun.store (b + 1, std::memory_order_relaxed);
        }
        allocations = allocationCounter.allocations();
        mutexLocks = lockCounter.mutexLocks();
        spinLocks = lockCounter.spinLockEnters();
        done.store (true);
    });

    int edits = 0;
    while (! done.load())
    {
        const int link = links[rng() % links.size()];
        notes.setLinkRatio (link, 3 + (int) (rng() % 5), 2 + (int) (rng() % 2), false);
        p.getRenderCopies().refreshRenderSnapshot();
        ++edits;
    }
    audio.join();

    EXPECT_EQ (blocksRun.load(), numBlocks);
    EXPECT_GT (edits, 0);
    EXPECT_GT (noteOns, 1000); // the blocks played the tree's notes
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (mutexLocks, 0u);
    EXPECT_EQ (spinLocks, 0u);
    EXPECT_TRUE (p.getTransport().isPreviewPlaying());
}
} // namespace

// The standalone program, and a plug-in, whose blocks also queue every note
// start's tuning for the host's wrapper.
TEST (AudioThreadLocks, BlocksWhileTheMessageThreadEditsOneLinkedTreeNeitherWaitNorAllocate)
{
    for (const bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        runBlocksWhileTheMessageThreadEdits (standalone ? ProcessorFlavour::standaloneProgram()
                                                        : ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    }
}
