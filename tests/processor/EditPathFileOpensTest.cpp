// No file is opened by an edit, a frequency query, an undo capture, a publish
// or an audio block: the debug log lines they write (a cascade's key jumps
// above all) are queued for the log's writer thread. A project whose stored
// keys disagree with its linked pitches makes every cascade log.

#include "processor/ProcessorFacets.h"
#include "processor/NoteFrequencies.h"
#include "processor/NotesAndLinks.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "log/DebugLog.h"
#include "model/Note.h"
#include "support/FileOpenCounter.h"
#include "support/ScopedTempHome.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

// Counts file opens while one thread edits a long chain of linked notes and another renders audio
// blocks, and expects none from either. A first test makes sure the counter works, since one that
// saw nothing would read zero and let the main test pass. Each thread keeps its own counter in
// scope around its loop, and the counts are compared once the audio thread has been joined.
TEST (EditPathFileOpens, TheCounterSeesOpens)
{
    EXPECT_TRUE (zibrotest::ScopedFileOpenCounter::countingWorks());
}

TEST (EditPathFileOpens, EditsQueriesUndoPublishesAndBlocksOpenNoFile)
{
    constexpr int numNotes = 2000, numEdits = 1000, numBlocks = 1000, blockSize = 256;
    constexpr double rate = 48000.0;
    // Comes before the log reset and the processor, so both start under the temporary home.
    zibrotest::ScopedTempHome home;
    debuglog::resetProcessStateForTesting();
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
    const int track = p.getTrackSettings().getTracks().front().id;

    // A chain a fifth up and down by turns, every stored key far below
    // where the links put it.
    auto& notes = p.getNotesAndLinks();
    std::vector<int> ids;
    const auto addNote = [&] (int key, float start) {
        Sonvale::Note n;
        n.id = notes.getNoteStore().allocateNoteId();
        n.midiNote = key;
        n.startBeat = start;
        n.lengthBeats = 0.5f;
        n.trackId = track;
        notes.appendStoredNote (n);
        return n.id;
    };
    // The root sits at key 60 and the rest at 20. The division is on whole numbers, so sixteen
    // notes share each start: notes 0 to 15 at beat 0, 16 to 31 at 0.25, the last at 31.
    for (int k = 0; k < numNotes; ++k)
        ids.push_back (addNote (k == 0 ? 60 : 20, 0.25f * (float) (k / 16)));
    std::vector<int> links;
    {
        auto held = notes.lockNotes();
        for (int k = 1; k < numNotes; ++k)
        {
            const int id = notes.getLinkStore().allocateLinkId();
            // The ratios 2:3 and 3:2 cancel in pairs, so the linked pitch stays within a fifth of
            // the root through all 1999 links; one ratio repeated would soon leave the key range.
            notes.getLinkStore().appendLink ({ id, ids[(size_t) k], ids[(size_t) k - 1], k % 2 == 0 ? 3 : 2, k % 2 == 0 ? 2 : 3, 0 });
            links.push_back (id);
        }
    }
    // The links went straight into the store, so the change is marked here, before the snapshot is
    // built from them.
    notes.markNoteLinkDataChanged (true);
    ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot());
    p.getTransport().startPreviewTransport (false);

    std::atomic<std::uint64_t> blockOpens { 0 };
    // A plain string is enough: the audio thread writes it and this thread reads it only after the
    // join.
    std::string blockPath;
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (64 * 1024);
        // Made after the buffers are set up, so that only the block loop is counted.
        zibrotest::ScopedFileOpenCounter opens;
        for (int b = 0; b < numBlocks; ++b)
        {
            buffer.clear();
            midi.clear();
            p.processBlock (buffer, midi);
        }
        blockOpens = opens.opens();
        blockPath = opens.lastPath();
    });

    // A fixed seed gives the same random picks on each run, though their timing against the audio
    // thread varies.
    std::mt19937 rng (181);
    const auto pick = [&] (const std::vector<int>& from) { return from[rng() % from.size()]; };
    std::uint64_t editOpens = 0;
    std::string editPath;
    {
        zibrotest::ScopedFileOpenCounter opens;
        // With 1000 edits over eight cases, each case runs 125 times, and a snapshot refresh
        // follows every edit.
        for (int e = 0; e < numEdits; ++e)
        {
            switch (e % 8)
            {
                case 0: // the root link: its cascade rewrites every key below
                    (void) notes.setLinkRatio (links.front(), 3 + (int) (rng() % 3), 2, true);
                    break;
                // The pick may name a link that went with a deleted note, as the list drops ids
                // only in the link delete below; the result is therefore ignored.
                case 1:
                    (void) notes.setLinkRatio (pick (links), 5, 4, true);
                    break;
                case 2:
                {
                    const int id = addNote (20, 0.25f * (float) (rng() % 200));
                    // The new id joins the list only after the master is picked, so a note is
                    // never linked to itself, and only if the link was made.
                    if (notes.createLink (id, pick (ids)).linkId >= 0)
                        ids.push_back (id);
                    break;
                }
                case 3:
                {
                    const int id = addNote (90, 0.25f * (float) (rng() % 200));
                    (void) notes.createLinkWithRatio (id, pick (ids), 7, 4, true, true);
                    ids.push_back (id);
                    break;
                }
                case 4:
                    (void) p.getNoteFrequencies().getActualNoteFrequency (pick (ids));
                    break;
                case 5:
                    (void) p.getUndoSteps().saveUndoState ("Edit");
                    break;
                case 6:
                {
                    // Picking from 1 up keeps the first link in the list for the root case above.
                    const auto at = 1 + rng() % (links.size() - 1);
                    notes.deleteLinkById (links[at]);
                    links.erase (links.begin() + (std::ptrdiff_t) at);
                    break;
                }
                default:
                {
                    // Index 0 is spared here too, so the root note at the head of the chain is
                    // never deleted.
                    const auto at = 1 + rng() % (ids.size() - 1);
                    notes.deleteNoteById (ids[at]);
                    ids.erase (ids.begin() + (std::ptrdiff_t) at);
                    break;
                }
            }
            (void) p.getRenderCopies().refreshRenderSnapshot();
        }
        editOpens = opens.opens();
        editPath = opens.lastPath();
    }
    audio.join();

    EXPECT_EQ (editOpens, 0u) << editPath;
    EXPECT_EQ (blockOpens.load(), 0u) << blockPath;
    // The cascades did log: their lines reached the file through the writer.
    const auto log = debuglog::writtenTextForTesting();
    // Without these two checks, a count of zero could simply mean that nothing was logged.
    EXPECT_TRUE (log.contains (" jumped ")) << "no cascade logged a key jump";
    EXPECT_TRUE (log.contains (" more slave(s) jumped more than an octave")) << "a long cascade logs a count";
    p.releaseResources();
}
