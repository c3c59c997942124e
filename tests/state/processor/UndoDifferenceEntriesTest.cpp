// Undo steps of one-note and one-link edits in a large project linked in
// one chain: the entry an edit takes holds the difference it made (a few
// kilobytes beside the entry before it, not the project), and undo and redo
// still give the notes and links before and after it bit for bit.

#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include "support/ScopedTempHome.h"
#include "model/HarmonicLink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int numNotes = 20000;

bool sameNotes (const std::vector<Sonvale::Note>& a, const std::vector<Sonvale::Note>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (! sameUndoNote (a[i], b[i]))
            return false;
    return true;
}

// Compares raw bytes, padding included, so equal fields alone are not enough. The empty() test
// comes first because data() of an empty vector may be null, which memcmp must not be given.
bool sameLinks (const std::vector<Sonvale::HarmonicLink>& a, const std::vector<Sonvale::HarmonicLink>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (Sonvale::HarmonicLink)) == 0);
}

// Note i linked to note i - 1 at 3/2 up or down, put in through the stores.
std::vector<int> makeChain (ProcessorFacets& p)
{
    auto& nl = p.getNotesAndLinks();
    const int trackId = p.getTrackSettings().getTracks().front().id;
    std::vector<int> ids;
    {
        auto held = nl.lockNotes();
        int key = 48;
        for (int i = 0; i < numNotes; ++i)
        {
            Sonvale::Note n;
            n.id = nl.getNoteStore().allocateNoteId();
            n.midiNote = key;
            n.startBeat = 0.25f * (float) i;
            n.lengthBeats = 0.5f;
            n.trackId = trackId;
            n.isRoot = i == 0;
            nl.getNoteStore().appendIndexed (n);
            if (i > 0)
            {
                // ids.back() is still the previous note here, since the new id is pushed at the
                // end of the pass. Going up from 48 to 55 the new note is slave at 3 over master
                // 2; going down from 69 to 62 it is 2 over 3.
                const bool up = nl.getNoteStore().findNoteById (ids.back())->midiNote < key;
                auto link = Sonvale::harmony::blankLink();
                link.id = nl.getLinkStore().allocateLinkId();
                link.slaveNoteId = n.id;
                link.masterNoteId = ids.back();
                link.slaveHarmonic = up ? 3 : 2;
                link.masterHarmonic = up ? 2 : 3;
                nl.getLinkStore().appendLink (link);
            }
            ids.push_back (n.id);
            // Keys run 48, 55, 62, 69 and then alternate between 62 and 69. Neighbours are thus
            // always seven semitones apart, the step a 3/2 link stands for, and the chain stays in
            // range at any length.
            key += key < 66 ? 7 : -7;
        }
    }
    nl.markNoteLinkDataChanged (true);
    return ids;
}
} // namespace

TEST (UndoDifferenceEntries, AOneNoteEditTakesKilobytesAndUndoesExactly)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& p = *owned;
    auto& nl = p.getNotesAndLinks();
    const auto ids = makeChain (p);
    // Looks the link up when the edit runs, not when the cases are built, and gives -1 if the note
    // is slave of no link.
    const auto linkOf = [&nl] (int slave) {
        for (const auto pos : nl.getLinkStore().linksWithSlave (slave))
            return nl.getLinkStore().links()[pos].id;
        return -1;
    };
    // The id must name a note still in the store, as the result is dereferenced unchecked.
    const auto writeNote = [&nl] (int id, const std::function<void (Sonvale::Note&)>& write) {
        auto held = nl.lockNotes();
        write (*nl.findNoteForEdit (id));
    };
    const int trackId = p.getTrackSettings().getTracks().front().id;
    // The first deletion tunes every note of the chain from its root; after
    // it the edits below write only what they change.
    nl.deleteNoteById (ids.back());
    // ids.back() has just been deleted, so the chain now ends at index 19998.
    const int leaf = ids[numNotes - 2];

    struct Case
    {
        std::string name;
        std::function<void()> edit;
    };
    // The order matters, as each case starts from the notes the one before left. Deleting the
    // leaf's link leaves index 19997 as the end of the chain, which the next case then deletes.
    const std::vector<Case> cases = {
        { "the first note's velocity", [&] { writeNote (ids.front(), [] (Sonvale::Note& n) { n.velocity = 17; }); } },
        { "a middle note's length", [&] { writeNote (ids[numNotes / 2], [] (Sonvale::Note& n) { n.lengthBeats = 0.75f; }); } },
        { "a note added", [&] { nl.addNoteWithParams (60, 0.125f, 1.0f, 90, trackId); } },
        { "a note added and linked", [&] {
              const int id = nl.addNoteWithParams (64, 1000.125f, 1.0f, 90, trackId);
              nl.createLinkWithRatio (id, ids[4000], 5, 4, false, true);
          } },
        { "the leaf link's ratio", [&] { nl.setLinkRatio (linkOf (leaf), 5, 4, true); } },
        { "the leaf link deleted", [&] { nl.deleteLinkById (linkOf (leaf)); } },
        { "the next leaf deleted", [&] { nl.deleteNoteById (ids[numNotes - 3]); } },
        { "a middle note deleted", [&] { nl.deleteNoteById (ids[numNotes / 3]); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        p.getUndoSteps().saveUndoState ("Before");
        const auto notesBefore = nl.getNotes();
        const auto linksBefore = nl.getLinks();
        c.edit();
        const auto notesAfter = nl.getNotes();
        const auto linksAfter = nl.getLinks();
        // Without this check an edit that did nothing would pass everything below.
        ASSERT_FALSE (sameNotes (notesBefore, notesAfter) && sameLinks (linksBefore, linksAfter)) << "the edit changes nothing";

        // This second save makes the entry under test: its difference from "Before" is the edit
        // alone.
        p.getUndoSteps().saveUndoState ("After");
        EXPECT_LT (p.getUndoSteps().getUndoHistoriesForEdit().newestUndoEntryBytes(), 64u * 1024u);

        // The current state equals "After", so the first undo changes no notes and the second
        // reaches "Before". The two redos retrace the same steps.
        p.getUndoSteps().undo(); // to the entry just taken
        p.getUndoSteps().undo();
        EXPECT_TRUE (sameNotes (nl.getNotes(), notesBefore)) << "undo";
        EXPECT_TRUE (sameLinks (nl.getLinks(), linksBefore)) << "undo";
        p.getUndoSteps().redo();
        EXPECT_TRUE (sameNotes (nl.getNotes(), notesAfter)) << "redo";
        EXPECT_TRUE (sameLinks (nl.getLinks(), linksAfter)) << "redo";
        p.getUndoSteps().redo();
        // An ASSERT, because the next case builds on this state.
        ASSERT_TRUE (sameNotes (nl.getNotes(), notesAfter)) << "redo to the end";
    }
}
