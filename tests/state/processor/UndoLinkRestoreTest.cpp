// Undo and redo of link edits on a real processor: the links come back bit
// for bit, and the link store's indexes (patched on most steps) equal those a
// rebuild of the same list gives.

#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"

#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "harmony/LinkStore.h"
#include "model/HarmonicLink.h"
#include "state/UndoHistory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

namespace
{
using Sonvale::HarmonicLink;

// A plain copy of the state, taken before a capture and held against the processor after the
// matching undo or redo. Links are kept whole for a byte comparison, while notes are kept as a
// count and tracks as ids and banks.
struct Shadow
{
    std::vector<HarmonicLink> links;
    std::vector<int> trackIds;
    std::vector<int> trackBanks;
    std::size_t noteCount = 0;
};

Shadow shadowOf (const ProcessorFacets& p)
{
    // The braces fill the members in the order Shadow declares them, so the two must change
    // together.
    Shadow s { p.getNotesAndLinks().getLinkStore().links(), {}, {}, p.getNotesAndLinks().getNoteStore().notes().size() };
    for (const auto& t : p.getTrackSettings().getTracks())
    {
        s.trackIds.push_back (t.id);
        s.trackBanks.push_back (t.soundfontBank);
    }
    return s;
}

::testing::AssertionResult sameAs (const ProcessorFacets& p, const Shadow& expected)
{
    const auto now = shadowOf (p);
    if (now.noteCount != expected.noteCount)
        return ::testing::AssertionFailure() << "notes " << now.noteCount << " != " << expected.noteCount;
    // Sizes come first so that memcmp stays inside both buffers, and an empty list skips it
    // because data() may then be null. Whole objects are compared, so any padding in HarmonicLink
    // counts too.
    if (now.links.size() != expected.links.size()
        || (! now.links.empty() && std::memcmp (now.links.data(), expected.links.data(), now.links.size() * sizeof (HarmonicLink)) != 0))
        return ::testing::AssertionFailure() << "links differ (" << now.links.size() << " vs " << expected.links.size() << ")";
    if (now.trackIds != expected.trackIds || now.trackBanks != expected.trackBanks)
        return ::testing::AssertionFailure() << "tracks differ";

    // The store's indexes against a rebuild of its own list.
    const auto& store = p.getNotesAndLinks().getLinkStore();
    Sonvale::harmony::LinkStore fresh;
    // The list has to be in place before rebuildLinkIdIndex runs, since the indexes are derived
    // from it.
    fresh.mutableLinks() = store.links();
    std::atomic<uint64_t> unused { 0 };
    fresh.rebuildLinkIdIndex (unused);
    if (store.linkIdToIndex() != fresh.linkIdToIndex())
        return ::testing::AssertionFailure() << "link id index differs from a rebuild";
    if (store.slaveLinkIndex() != fresh.slaveLinkIndex())
        return ::testing::AssertionFailure() << "slave index differs from a rebuild";
    if (store.masterLinkIndex() != fresh.masterLinkIndex())
        return ::testing::AssertionFailure() << "master index differs from a rebuild";
    return ::testing::AssertionSuccess();
}

// 400 random steps against a shadow history: links made, deleted and
// re-ratioed, linked notes deleted (their links go with them), tracks added
// and edited, with undos and redos between and a full unwind at the end.
TEST (UndoLinkRestore, RandomLinkAndTrackEditsUndoAndRedoBitForBit)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& p = *owned;
    std::mt19937 rng (4242);
    // The links start at i = 1, 4 and so on up to 598, which makes 200, each joining a note to the
    // one before it. No capture is taken here, so the history cannot unwind past this set-up.
    for (int i = 0; i < 600; ++i)
        zibrotest::addStoredNote (p, 48 + i % 24, 0.25f * (float) i);
    // Links over the whole list, so a delete or a ratio change lands mid-list.
    for (int i = 1; i < 600; i += 3)
        p.getNotesAndLinks().createLinkWithRatio (p.getNotesAndLinks().getNoteStore().notes()[(std::size_t) i].id, p.getNotesAndLinks().getNoteStore().notes()[(std::size_t) i - 1].id, 3, 2,
                               false, true);

    const auto anyId = [&p, &rng] { return p.getNotesAndLinks().getNoteStore().notes()[rng() % p.getNotesAndLinks().getNoteStore().notes().size()].id; };
    // Returns a copy, so its ids stay usable once the link is gone. The list must not be empty,
    // since a remainder by zero is undefined; the callers below test for that first.
    const auto anyLink = [&p, &rng] { return p.getNotesAndLinks().getLinkStore().links()[rng() % p.getNotesAndLinks().getLinkStore().links().size()]; };

    std::deque<Shadow> undos, redos;
    int cascades = 0, patchedSteps = 0;
    for (int op = 0; op < 400; ++op)
    {
        SCOPED_TRACE ("op " + std::to_string (op));
        // Kinds 0 and 1 undo and kind 2 redoes. With nothing on the matching stack they go on to
        // the default case and add a note.
        const int kind = (int) (rng() % 10);
        if (kind <= 1 && ! undos.empty())
        {
            redos.push_back (shadowOf (p));
            p.getUndoSteps().undo();
            ASSERT_TRUE (sameAs (p, undos.back())) << "undo";
            undos.pop_back();
            // Asked straight after the undo, because the next restore would replace the answer.
            patchedSteps += p.getNotesAndLinks().getLinkStore().lastRestoreRebuilt() ? 0 : 1;
            continue;
        }
        if (kind == 2 && ! redos.empty())
        {
            undos.push_back (shadowOf (p));
            p.getUndoSteps().redo();
            ASSERT_TRUE (sameAs (p, redos.back())) << "redo";
            redos.pop_back();
            continue;
        }
        undos.push_back (shadowOf (p));
        // The shadow drops its oldest state at the history's own limit, or the final unwind would
        // expect steps the history no longer has. Redos need no such cut: undo and redo move one
        // state across and a new edit empties redos, so both together stay within maxEntries.
        if (undos.size() > UndoHistory::maxEntries)
            undos.pop_front();
        redos.clear();
        p.getUndoSteps().saveUndoState();
        switch (kind)
        {
            // The two ids are drawn separately and may name the same note. The step is saved
            // already, so shadow and history stay level whether or not a link results.
            case 3: p.getNotesAndLinks().createLinkWithRatio (anyId(), anyId(), 5, 4, rng() % 2 == 0, true); break;
            case 4:
                if (! p.getNotesAndLinks().getLinkStore().links().empty())
                    p.getNotesAndLinks().deleteLinkById (anyLink().id);
                break;
            case 5:
                if (! p.getNotesAndLinks().getLinkStore().links().empty())
                    p.getNotesAndLinks().setLinkRatio (anyLink().id, 1 + (int) (rng() % 7), 1 + (int) (rng() % 7), rng() % 2 == 0);
                break;
            case 6:
                if (! p.getNotesAndLinks().getLinkStore().links().empty())
                {
                    // A linked note: its links go too.
                    const auto l = anyLink();
                    p.getNotesAndLinks().deleteNoteById (rng() % 2 == 0 ? l.slaveNoteId : l.masterNoteId);
                    ++cascades;
                }
                break;
            case 7:
                if (p.getTrackSettings().getTracks().size() < 6)
                    p.getTrackSettings().addTrack (false);
                break;
            case 8: p.getTrackInstruments().setTrackSoundfontBank (p.getTrackSettings().getTracks()[rng() % p.getTrackSettings().getTracks().size()].id, (int) (rng() % 3)); break;
            default: p.getNotesAndLinks().addNoteWithParams (40 + (int) (rng() % 40), 0.5f * (float) (rng() % 400), 1.0f, 90, 0); break;
        }
    }
    // These floors keep the test from passing on a run that deleted few linked notes or rebuilt
    // the indexes at nearly all undos.
    EXPECT_GT (cascades, 10);
    EXPECT_GT (patchedSteps, 10);
    while (! undos.empty())
    {
        redos.push_back (shadowOf (p));
        p.getUndoSteps().undo();
        ASSERT_TRUE (sameAs (p, undos.back())) << "undo to the start, " << undos.size() << " left";
        undos.pop_back();
    }
    // The list also still holds states the random loop had undone and not redone, so this replay
    // can run past the point where the unwind began.
    while (! redos.empty())
    {
        p.getUndoSteps().redo();
        ASSERT_TRUE (sameAs (p, redos.back())) << "redo to the end, " << redos.size() << " left";
        redos.pop_back();
    }
}
} // namespace
