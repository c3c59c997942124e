/*
 * Drives whole processors through their track settings and checks what follows. The first test
 * walks the selection through real, repeated and unknown ids and expects a dirty signal only when
 * the selection changes: through the host's marks and the stateDirty parameter in a plug-in,
 * through the modified flag in a standalone program. The second gives three tracks notes, a looped
 * clip and links among them, removes the middle track and checks which links, index entries and
 * notes are left. Both helpers take their ids from the processor's own stores, as later lookups go
 * by id.
 */
#include <gtest/gtest.h>

#include "model/TimelineProjection.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "processor/TrackSettings.h"
#include "processor/ProjectSession.h"
#include "support/HostChangeCounter.h"
#include "support/HostParameters.h"
#include "support/ScopedTempHome.h"
#include "harmony/LinkStore.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"

#include <optional>

namespace
{
// Builds the link without storing it, so a caller can keep a copy and look for its id after the
// removal. The two harmonics are fixed, since these tests tell links apart by id and note ends
// alone.
Sonvale::HarmonicLink link (ProcessorFacets& p, int slave, int master)
{
    auto l = Sonvale::harmony::blankLink();
    l.id = p.getNotesAndLinks().getLinkStore().allocateLinkId();
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = 3;
    l.masterHarmonic = 2;
    return l;
}

// Sets only the id and the track and leaves the rest at its defaults, because removal is judged by
// the note's track. The returned id is what links name.
int addNote (ProcessorFacets& p, int trackId)
{
    Sonvale::Note n;
    n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    n.trackId = trackId;
    p.getNotesAndLinks().appendStoredNote (n);
    return n.id;
}
} // namespace

TEST (ProcessorTrackList, SelectionFallsBackAndSignalsOnlyAChange)
{
    // Declared ahead of the processor, so it is destroyed after it.
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& p = *owned;
    ASSERT_TRUE (zibrotest::hasParameter (p, "stateDirty"));
    // The optional lets reset() end the counter before the standalone processor is made, without a
    // nested scope.
    std::optional<zibrotest::HostChangeCounter> counter (std::in_place, p);
    const int first = p.getTrackSettings().getTracks().front().id;
    // Needs a new plug-in processor to have at least three tracks.
    const int third = p.getTrackSettings().getTracks()[2].id;

    // The rows share one processor, so their order matters: each starts from the selection the row
    // before it left. The -7 row signals because -1 was selected until then.
    struct Case
    {
        int request, selected;
        bool signalled;
    } cases[] = {
        { third, third, true },   // a track
        { third, third, false },  // the same again: nothing
        { 4242, first, true },    // names nothing: the first track
        { -1, -1, true },         // clears
        { -1, -1, false },
        { -7, first, true },      // other negative ids name nothing either
    };
    for (const auto& c : cases)
    {
        const float before = zibrotest::normalisedParameter (p, "stateDirty");
        const int marksBefore = counter->stateMarks();
        p.getTrackSettings().setSelectedTrackId (c.request);
        EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), c.selected) << c.request;
        EXPECT_EQ (counter->stateMarks() - marksBefore, c.signalled ? 1 : 0) << c.request;
        // One signal moves the parameter by 0.0001. The tolerance is a hundredth of that, so a
        // missed or doubled step fails.
        EXPECT_NEAR (zibrotest::normalisedParameter (p, "stateDirty") - before, c.signalled ? 0.0001f : 0.0f, 1e-6f) << c.request;
    }
    counter.reset();

    auto ownedStandalone = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& standalone = *ownedStandalone;
    // Selecting what is already selected must not mark the project, which also shows that it
    // started out unmodified.
    standalone.getTrackSettings().setSelectedTrackId (standalone.getTrackSettings().getSelectedTrackId());
    EXPECT_FALSE (standalone.getProjectSession().isProjectModified());
    standalone.getTrackSettings().setSelectedTrackId (-1);
    EXPECT_TRUE (standalone.getProjectSession().isProjectModified());
}

TEST (ProcessorTrackList, RemovingATrackDropsEveryLinkTouchingItsNotes)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    const int a = p.getTrackSettings().getTracks().front().id;
    const int b = p.getTrackSettings().addTrack (false);
    const int c = p.getTrackSettings().addTrack (false);
    const int a1 = addNote (p, a), a2 = addNote (p, a), b1 = addNote (p, b), c1 = addNote (p, c);

    // A clip on track b looped over two passes; its note has a projected id in pass 1.
    Sonvale::Clip clip;
    clip.id = 5;
    clip.kind = Sonvale::Clip::kindMidi;
    clip.trackId = b;
    // Two passes of 4 beats fill the 8 beats.
    clip.lengthBeats = 8.0f;
    clip.loopCount = 2;
    clip.loopLengthBeats = 4.0f;
    Sonvale::ClipNote cn;
    cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    cn.lengthBeats = 1.0f;
    clip.notes.edit().push_back (cn);
    // Relies on b sitting at index 1, right behind the first track, so that the clip lies on the
    // track its trackId names.
    p.getTrackSettings().getTracksForEdit()[1].clips.push_back (clip);
    const int pass1 = Sonvale::projectedClipNoteId (clip.id, cn.id, 1);
    // Proves the projected id resolves now; otherwise its absence after the removal would show
    // nothing.
    ASSERT_TRUE (p.getNotesAndLinks().findTimelineNoteById (pass1).has_value());

    const auto keptAcross = link (p, a1, c1); // a and c: stays
    const auto keptWithin = link (p, a2, a1);
    {
        const auto held = p.getNotesAndLinks().lockNotes();
        auto& store = p.getNotesAndLinks().getLinkStore();
        // The kept links go in at positions 1 and 5, among four that must go: one with its slave
        // on b, one naming the clip note's own id, one its projected id, and one with its master
        // on b.
        store.appendLink (link (p, b1, a1));
        store.appendLink (keptAcross);
        store.appendLink (link (p, cn.id, c1));
        store.appendLink (link (p, pass1, a2));
        store.appendLink (link (p, c1, b1));
        store.appendLink (keptWithin);
    }

    // Read after the appends, so they cannot account for the rise.
    const auto generation = p.getNotesAndLinks().getNoteLinkGeneration();
    p.getTrackSettings().removeTrack (b);
    EXPECT_GT (p.getNotesAndLinks().getNoteLinkGeneration(), generation);

    const auto links = p.getNotesAndLinks().getLinks();
    ASSERT_EQ (links.size(), 2u);
    EXPECT_EQ (links[0].id, keptAcross.id);
    EXPECT_EQ (links[1].id, keptWithin.id);
    // Both indexes point at the new positions.
    const auto& store = p.getNotesAndLinks().getLinkStore();
    ASSERT_NE (store.findLinkById (keptWithin.id), nullptr);
    EXPECT_EQ (store.findLinkById (keptWithin.id)->slaveNoteId, a2);
    EXPECT_EQ (store.linkIdToIndex().size(), 2u);
    // keptWithin moved from position 5 to 1 as the four links went; a stale index would still say
    // 5.
    EXPECT_EQ (store.slaveLinkIndex().at (a2), (std::vector<size_t> { 1 }));
    EXPECT_EQ (store.slaveLinkIndex().count (b1), 0u);
    // Notes of the other tracks stay, the clip went with its track.
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), 3u);
    // Of the four stored notes only b1 went. c1 lost its link to b1 but stays, still the master's
    // end of keptAcross.
    EXPECT_NE (p.getNotesAndLinks().findNoteById (c1), nullptr);
    EXPECT_FALSE (p.getNotesAndLinks().findTimelineNoteById (pass1).has_value());
}
