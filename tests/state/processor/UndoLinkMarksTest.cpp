// Every public link operation of the processor, one per undo step in a
// project of many links: the capture after it holds the links as they are
// (the link store's change record saw the change), undo gives the links
// before it back and redo those after it, bit for bit.

#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/HarmonicLink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Sonvale::HarmonicLink;

// Compares raw bytes, which is stricter than comparing values: 0.0 and -0.0 count as different.
// Empty lists are settled first, because data() may then be null and must not reach memcmp.
bool sameLinks (const std::vector<HarmonicLink>& a, const std::vector<HarmonicLink>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (HarmonicLink)) == 0);
}

TEST (UndoLinkMarks, EveryLinkOperationIsSeenByTheNextCaptureAndUndoneExactly)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& p = *owned;
    // Notes a quarter beat apart, with pitches that run from 48 to 71 and start over.
    for (int i = 0; i < 1200; ++i)
        zibrotest::addStoredNote (p, 48 + i % 24, 0.25f * (float) i);
    // Looks the id up in the list as it is at the time of the call. The cases call it when they
    // run, so after a deletion an index can stand for another note than before.
    const auto noteAt = [&p] (std::size_t i) { return p.getNotesAndLinks().getNoteStore().notes()[i].id; };
    // Pairs each odd note with the one before it, 1 with 0, 3 with 2 and on to 1199 with 1198,
    // which asks for 600 links.
    for (std::size_t i = 1; i < 1200; i += 2)
        p.getNotesAndLinks().createLinkWithRatio (noteAt (i), noteAt (i - 1), 3, 2, false, true);
    const auto linkAt = [&p] (std::size_t i) { return p.getNotesAndLinks().getLinkStore().links()[i].id; };

    struct Case
    {
        std::string name;
        // Captures the locals of the test by reference, so a case must not outlive them.
        std::function<void()> edit;
    };
    // Links near the front, the middle and the end of the list.
    const std::vector<Case> cases = {
        { "create", [&] { p.getNotesAndLinks().createLinkWithRatio (noteAt (700), noteAt (500), 5, 4, false, true); } },
        { "create cascading", [&] { p.getNotesAndLinks().createLinkWithRatio (noteAt (40), noteAt (20), 7, 4, true, true); } },
        { "set ratio", [&] { p.getNotesAndLinks().setLinkRatio (linkAt (300), 5, 3, false); } },
        { "set ratio cascading", [&] { p.getNotesAndLinks().setLinkRatio (linkAt (10), 9, 8, true); } },
        { "slave harmonic", [&] { p.getNotesAndLinks().setLinkSlaveHarmonic (linkAt (450), 7); } },
        { "master harmonic", [&] { p.getNotesAndLinks().setLinkMasterHarmonic (linkAt (5), 3); } },
        { "recalculate ratio", [&] { p.getNotesAndLinks().recalculateLinkRatio (linkAt (200)); } },
        { "shift octave", [&] { p.getNotesAndLinks().shiftLinkOctave (linkAt (100), 1, nullptr); } },
        { "update harmonic", [&] { p.getNotesAndLinks().updateLinkHarmonic (linkAt (250), 67); } },
        { "delete link", [&] { p.getNotesAndLinks().deleteLinkById (linkAt (150)); } },
        { "delete the last link", [&] { p.getNotesAndLinks().deleteLinkById (p.getNotesAndLinks().getLinkStore().links().back().id); } },
        { "remove a note's links", [&] { p.getNotesAndLinks().removeAllLinksForNote (noteAt (601)); } },
        { "delete a linked note", [&] { p.getNotesAndLinks().deleteNoteById (noteAt (351)); } },
        { "delete a note linked both ways", [&] {
              // Two edits under one step: the new link and the deletion have to be taken back
              // together by a single undo.
              p.getNotesAndLinks().createLinkWithRatio (noteAt (800), noteAt (803), 3, 2, false, true);
              p.getNotesAndLinks().deleteNoteById (noteAt (803));
          } },
    };
    std::size_t changedSteps = 0;
    // The cases share one processor, and each ends with a redo to its edited state. Changes
    // therefore add up, and a new case or another order alters the lists that later indexes refer
    // to.
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        p.getUndoSteps().saveUndoState ("Before");
        // A copy, since the edit changes the store's own list.
        const std::vector<Sonvale::HarmonicLink> before = p.getNotesAndLinks().getLinkStore().links();
        tc.edit();
        const std::vector<Sonvale::HarmonicLink> after = p.getNotesAndLinks().getLinkStore().links();
        changedSteps += sameLinks (before, after) ? 0 : 1;
        // The capture of the edited state holds the links as they are.
        p.getUndoSteps().saveUndoState ("After");
        // Looks into the newest entry directly, before any undo. A change that the capture did not
        // see would show here as the links from before the edit.
        ASSERT_TRUE (sameLinks (std::vector<HarmonicLink> (p.getUndoSteps().getUndoHistories().undoStack().back().links), after)) << "capture missed the change";
        // Two entries were pushed in this pass, so two undos are needed. The first leads to the
        // state just captured and must change no link, the second leads to the state before the
        // edit.
        p.getUndoSteps().undo(); // to the entry just made
        ASSERT_TRUE (sameLinks (p.getNotesAndLinks().getLinkStore().links(), after)) << "undo to the capture";
        p.getUndoSteps().undo();
        ASSERT_TRUE (sameLinks (p.getNotesAndLinks().getLinkStore().links(), before)) << "undo";
        p.getUndoSteps().redo();
        ASSERT_TRUE (sameLinks (p.getNotesAndLinks().getLinkStore().links(), after)) << "redo";
        p.getUndoSteps().redo();
        ASSERT_TRUE (sameLinks (p.getNotesAndLinks().getLinkStore().links(), after)) << "redo to the end";
    }
    // Keeps the round trips from passing on edits without effect: of the 14 cases at least 12 must
    // change the links, which leaves room for two that find nothing to alter.
    EXPECT_GE (changedSteps, cases.size() - 2) << "the edits should change links";
}
} // namespace
