// Link edits find a link's ends on the timeline by id, not by projecting
// the whole timeline. The same random link edits run on two note models, one
// of them projecting the whole timeline for every edit (and solving the whole
// project), on notes of every kind: free notes, notes of a looped clip in
// every pass (later passes by their hashed ids, so links between passes make
// patterns), notes of a plain clip; links made, given new ratios, shifted by
// octaves, deleted one by one and all of a note's at once. After every edit
// both hold the same stored notes, clip notes, links and patterns, and now
// and then the same frequencies.

#include "editing/ScopedNoteLock.h"
#include "model/TimelineProjection.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "support/NotesAndLinksRig.h"
#include "support/NoteBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/Note.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace
{
using Pair = zibrotest::PartialAndWholeRigs;

void addClip (zibrotest::NotesAndLinksRig& p, int clipId, float start, int loopCount, const std::vector<std::pair<float, float>>& notes)
{
    auto held = p.getNotesAndLinks().lockNotes();
    auto& track = p.tracksForEdit().front();
    Sonvale::Clip c;
    c.id = clipId;
    c.trackId = track.id;
    c.kind = Sonvale::Clip::kindMidi;
    c.startBeat = start;
    c.lengthBeats = 4.0f * (float) loopCount;
    c.loopCount = loopCount;
    c.loopLengthBeats = 4.0f;
    int key = 55;
    for (const auto& [at, length] : notes)
    {
        Sonvale::ClipNote cn;
        cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        cn.midiNote = key;
        key += 4;
        cn.startBeat = at;
        cn.lengthBeats = length;
        c.notes.edit().push_back (cn);
    }
    track.clips.push_back (std::move (c));
    p.getNotesAndLinks().markNoteLinkDataChanged (true);
}

void expectSameProject (const zibrotest::NotesAndLinksRig& a, const zibrotest::NotesAndLinksRig& b)
{
    const auto& na = a.getNotesAndLinks().getNoteStore().notes();
    const auto& nb = b.getNotesAndLinks().getNoteStore().notes();
    ASSERT_EQ (na.size(), nb.size());
    for (size_t i = 0; i < na.size(); ++i)
    {
        ASSERT_EQ (na[i].id, nb[i].id);
        ASSERT_EQ (na[i].midiNote, nb[i].midiNote) << "note " << na[i].id;
        ASSERT_EQ (na[i].centsOffset, nb[i].centsOffset) << "note " << na[i].id;
        ASSERT_EQ (na[i].isRoot, nb[i].isRoot) << "note " << na[i].id;
    }
    const auto& ca = a.tracks().front().clips;
    const auto& cb = b.tracks().front().clips;
    ASSERT_EQ (ca.size(), cb.size());
    for (size_t c = 0; c < ca.size(); ++c)
    {
        ASSERT_EQ (ca[c].notes.size(), cb[c].notes.size());
        for (size_t i = 0; i < ca[c].notes.size(); ++i)
        {
            ASSERT_EQ (ca[c].notes[i].id, cb[c].notes[i].id);
            ASSERT_EQ (ca[c].notes[i].midiNote, cb[c].notes[i].midiNote) << "clip note " << ca[c].notes[i].id;
            ASSERT_EQ (ca[c].notes[i].centsOffset, cb[c].notes[i].centsOffset) << "clip note " << ca[c].notes[i].id;
        }
        ASSERT_EQ (ca[c].crossLinks.size(), cb[c].crossLinks.size());
        for (size_t i = 0; i < ca[c].crossLinks.size(); ++i)
        {
            const auto &x = ca[c].crossLinks[i], &y = cb[c].crossLinks[i];
            ASSERT_EQ (x.prevNoteId, y.prevNoteId);
            ASSERT_EQ (x.nextNoteId, y.nextNoteId);
            ASSERT_EQ (x.slaveH, y.slaveH);
            ASSERT_EQ (x.masterH, y.masterH);
            ASSERT_EQ (x.octave, y.octave);
        }
    }
    const auto& la = a.getNotesAndLinks().getLinkStore().links();
    const auto& lb = b.getNotesAndLinks().getLinkStore().links();
    ASSERT_EQ (la.size(), lb.size());
    for (size_t i = 0; i < la.size(); ++i)
    {
        ASSERT_EQ (la[i].id, lb[i].id);
        ASSERT_EQ (la[i].slaveNoteId, lb[i].slaveNoteId) << "link " << la[i].id;
        ASSERT_EQ (la[i].masterNoteId, lb[i].masterNoteId) << "link " << la[i].id;
        ASSERT_EQ (la[i].slaveHarmonic, lb[i].slaveHarmonic) << "link " << la[i].id;
        ASSERT_EQ (la[i].masterHarmonic, lb[i].masterHarmonic) << "link " << la[i].id;
        ASSERT_EQ (la[i].octaveTranspose, lb[i].octaveTranspose) << "link " << la[i].id;
    }
}

std::vector<int> timelineIds (const zibrotest::NotesAndLinksRig& p)
{
    std::vector<int> ids;
    for (const auto& n : Sonvale::buildTimelineNotesWithClips (p.getNotesAndLinks().getNoteStore().notes(), p.tracks()))
        ids.push_back (n.id);
    return ids;
}

// Whether the edits reached patterns and links to later passes.
struct Met
{
    bool pattern = false, laterPassLink = false;
};

void runRandomLinkEdits (unsigned seed, int steps, Met& met)
{
    zibrotest::ScopedTempHome home;
    Pair pair;
    std::mt19937 rng (seed);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    for (int i = 0; i < 40; ++i)
    {
        const int key = 40 + pick (40);
        const float start = 0.5f * (float) pick (48);
        pair.both ([&] (zibrotest::NotesAndLinksRig& p) { zibrotest::addStoredNote (p, key, start); });
    }
    // A looped clip, one note past the loop window, one across its end; a plain clip.
    pair.both ([] (zibrotest::NotesAndLinksRig& p) { addClip (p, 7001, 4.0f, 3, { { 0.0f, 1.0f }, { 1.0f, 0.5f }, { 2.5f, 1.0f }, { 3.5f, 1.0f }, { 5.0f, 1.0f } }); });
    pair.both ([] (zibrotest::NotesAndLinksRig& p) { addClip (p, 7002, 16.0f, 1, { { 0.0f, 1.0f }, { 0.0f, 0.5f }, { 1.5f, 1.0f }, { 3.0f, 1.0f } }); });

    for (int step = 0; step < steps; ++step)
    {
        const auto ids = timelineIds (*pair.partial);
        const auto& links = pair.partial->getNotesAndLinks().getLinkStore().links();
        const int op = pick (14);
        const int a = ids[(size_t) pick ((int) ids.size())];
        const int b = ids[(size_t) pick ((int) ids.size())];
        const int linkId = links.empty() ? 0 : links[(size_t) pick ((int) links.size())].id;
        const int sh = 1 + pick (7), mh = 1 + pick (7);
        const bool cascade = pick (2) == 0;
        SCOPED_TRACE (::testing::Message() << "seed " << seed << " step " << step << " op " << op << " a " << a << " b " << b
                                           << " link " << linkId);
        if (op < 5)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().createLinkWithRatio (a, b, sh, mh, cascade, true); });
        else if (op < 7)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().createLink (a, b); });
        else if (op < 9 && linkId != 0)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().setLinkRatio (linkId, sh, mh, cascade); });
        else if (op < 11 && linkId != 0)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().deleteLinkById (linkId); });
        else if (op == 13)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().removeAllLinksForNote (a); });
        else if (op == 12 && linkId != 0)
        {
            const int octaves = pick (3) - 1;
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().shiftLinkOctave (linkId, octaves, nullptr); });
        }
        else if (op == 11)
        {
            // A clip note moved: its passes' notes move or drop out of the window.
            const int clip = pick (2), note = pick (4);
            const float at = 0.5f * (float) pick (10);
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) {
                auto held = p.getNotesAndLinks().lockNotes();
                auto& notes = p.tracksForEdit().front().clips[(size_t) clip].notes.edit();
                notes[(size_t) note].startBeat = at;
                p.getNotesAndLinks().markNoteLinkDataChanged (true);
            });
        }
        expectSameProject (*pair.partial, *pair.whole);
        if (::testing::Test::HasFatalFailure())
            return;
        met.pattern = met.pattern || ! pair.partial->tracks().front().clips.front().crossLinks.empty();
        for (const auto& l : pair.partial->getNotesAndLinks().getLinkStore().links())
            met.laterPassLink = met.laterPassLink || l.slaveNoteId < 0 || l.masterNoteId < 0;
        if (step % 20 == 0)
        {
            for (const int id : timelineIds (*pair.partial))
                ASSERT_EQ (pair.partial->getNotesAndLinks().getResolvedNoteFrequency (id), pair.whole->getNotesAndLinks().getResolvedNoteFrequency (id)) << "note " << id;
        }
    }
    // The edits made links and patterns worth comparing.
    EXPECT_GT (pair.partial->getNotesAndLinks().getLinkStore().links().size(), 10u);
}
} // namespace

// Links between adjacent passes of looped clips become patterns of the clip
// (its links between every pair of passes made from them); ratios and
// deletions of such links reach the pattern. Random such edits on two
// looped clips, one with two notes of one source note and one whose notes
// sound across the loop window, and now and then a clip note moved (to the
// start of another too, where the order of new links is the projection's
// by id): the same notes, links and patterns as the whole timeline gives.
void runRandomPatternEdits (unsigned seed, int steps, int& patternsMet)
{
    zibrotest::ScopedTempHome home;
    Pair pair;
    std::mt19937 rng (seed);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    for (int i = 0; i < 16; ++i)
    {
        const int key = 40 + pick (40);
        const float start = 0.5f * (float) pick (48);
        pair.both ([&] (zibrotest::NotesAndLinksRig& p) { zibrotest::addStoredNote (p, key, start); });
    }
    pair.both ([] (zibrotest::NotesAndLinksRig& p) {
        addClip (p, 7101, 0.0f, 4, { { 0.0f, 1.0f }, { 1.0f, 0.5f }, { 2.0f, 1.0f }, { 3.0f, 0.5f }, { 2.5f, 0.5f } });
        addClip (p, 7102, 20.0f, 3, { { 0.5f, 1.0f }, { 1.5f, 3.0f }, { 3.5f, 1.0f } });
        auto held = p.getNotesAndLinks().lockNotes();
        auto& clips = p.tracksForEdit().front().clips;
        auto& copies = clips[0].notes.edit();
        copies[4].sourceNoteId = copies[0].id; // a second note of the first note's source
        clips[1].loopEventMode = Sonvale::Clip::LoopEventMode::WindowOverlap;
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
    });

    for (int step = 0; step < steps; ++step)
    {
        const auto timeline = Sonvale::buildTimelineNotesWithClips (pair.partial->getNotesAndLinks().getNoteStore().notes(), pair.partial->tracks());
        const auto& links = pair.partial->getNotesAndLinks().getLinkStore().links();
        std::vector<const Sonvale::Note*> passNotes;
        for (const auto& n : timeline)
            if (n.fromClipId >= 0)
                passNotes.push_back (&n);
        const auto& u = *passNotes[(size_t) pick ((int) passNotes.size())];
        // A note of the next pass of the same clip, when there is one.
        std::vector<int> next;
        for (const auto* n : passNotes)
            if (n->fromClipId == u.fromClipId && n->fromClipRepeatIndex == u.fromClipRepeatIndex + 1)
                next.push_back (n->id);
        const int v = next.empty() ? timeline[(size_t) pick ((int) timeline.size())].id : next[(size_t) pick ((int) next.size())];
        const int linkId = links.empty() ? 0 : links[(size_t) pick ((int) links.size())].id;
        const int op = pick (10);
        const int sh = 1 + pick (7), mh = 1 + pick (7);
        const bool cascade = pick (2) == 0;
        SCOPED_TRACE (::testing::Message() << "seed " << seed << " step " << step << " op " << op << " u " << u.id << " v " << v
                                           << " link " << linkId);
        if (op < 3)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().createLinkWithRatio (v, u.id, sh, mh, cascade, true); });
        else if (op == 3)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().createLink (u.id, v); });
        else if (op < 6 && linkId != 0)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().setLinkRatio (linkId, sh, mh, cascade); });
        else if (op < 8 && linkId != 0)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().deleteLinkById (linkId); });
        else if (op == 8)
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().removeAllLinksForNote (u.id); });
        else if (op == 9)
        {
            const int clip = pick (2);
            const int count = (int) pair.partial->tracks().front().clips[(size_t) clip].notes.size();
            const int note = pick (count), other = pick (count);
            const bool onto = pick (2) == 0;
            const float at = 0.5f * (float) pick (8);
            pair.both ([&] (zibrotest::NotesAndLinksRig& p) {
                auto held = p.getNotesAndLinks().lockNotes();
                auto& notes = p.tracksForEdit().front().clips[(size_t) clip].notes.edit();
                notes[(size_t) note].startBeat = onto ? notes[(size_t) other].startBeat + 0.00005f : at;
                p.getNotesAndLinks().markNoteLinkDataChanged (true);
            });
        }
        expectSameProject (*pair.partial, *pair.whole);
        if (::testing::Test::HasFatalFailure())
            return;
        for (const auto& clip : pair.partial->tracks().front().clips)
            patternsMet += (int) clip.crossLinks.size();
        if (step % 25 == 0)
        {
            for (const int id : timelineIds (*pair.partial))
                ASSERT_EQ (pair.partial->getNotesAndLinks().getResolvedNoteFrequency (id), pair.whole->getNotesAndLinks().getResolvedNoteFrequency (id)) << "note " << id;
        }
    }
}

TEST (LinkEndsBesideClips, RandomPatternEditsMatchTheWholeTimeline)
{
    int patternsMet = 0;
    for (const unsigned seed : { 1u, 2u, 3u, 4u })
    {
        runRandomPatternEdits (seed, 300, patternsMet);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_GT (patternsMet, 100);
}

TEST (LinkEndsBesideClips, RandomLinkEditsMatchTheWholeTimeline)
{
    Met met;
    for (const unsigned seed : { 1u, 2u, 3u, 4u })
    {
        runRandomLinkEdits (seed, 400, met);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_TRUE (met.pattern);
    EXPECT_TRUE (met.laterPassLink);
}
