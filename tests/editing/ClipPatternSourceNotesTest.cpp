// Cross-pass link patterns of a looped clip read the clip notes of the
// source notes they name, not every note. The same random pattern edits
// (links across adjacent passes, ratio sets, deletes) and clip note edits
// between them (moves, notes added that repeat another's source note, notes
// removed, now and then a negative id) run on two note models, one taking
// every pattern edit through the whole projection; after every step both
// hold the same links and patterns.

#include "editing/ScopedNoteLock.h"
#include "model/TimelineProjection.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "support/NotesAndLinksRig.h"
#include "support/ScopedTempHome.h"
#include "model/Clip.h"
#include "model/ClipNote.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Pair = zibrotest::PartialAndWholeRigs;
constexpr int clipId = 7101;

const Sonvale::Clip& clipOf (const zibrotest::NotesAndLinksRig& p) { return p.tracks().front().clips.front(); }

void expectSameLinksAndPatterns (const zibrotest::NotesAndLinksRig& a, const zibrotest::NotesAndLinksRig& b)
{
    const auto& la = a.getNotesAndLinks().getLinkStore().links();
    const auto& lb = b.getNotesAndLinks().getLinkStore().links();
    ASSERT_EQ (la.size(), lb.size());
    for (size_t i = 0; i < la.size(); ++i)
    {
        ASSERT_EQ (la[i].id, lb[i].id) << "at " << i;
        ASSERT_EQ (la[i].slaveNoteId, lb[i].slaveNoteId) << "link " << la[i].id;
        ASSERT_EQ (la[i].masterNoteId, lb[i].masterNoteId) << "link " << la[i].id;
        ASSERT_EQ (la[i].slaveHarmonic, lb[i].slaveHarmonic) << "link " << la[i].id;
        ASSERT_EQ (la[i].masterHarmonic, lb[i].masterHarmonic) << "link " << la[i].id;
        ASSERT_EQ (la[i].octaveTranspose, lb[i].octaveTranspose) << "link " << la[i].id;
    }
    const auto& pa = clipOf (a).crossLinks;
    const auto& pb = clipOf (b).crossLinks;
    ASSERT_EQ (pa.size(), pb.size());
    for (size_t i = 0; i < pa.size(); ++i)
    {
        EXPECT_EQ (pa[i].prevNoteId, pb[i].prevNoteId) << "pattern " << i;
        EXPECT_EQ (pa[i].nextNoteId, pb[i].nextNoteId) << "pattern " << i;
        EXPECT_EQ (pa[i].slaveH, pb[i].slaveH) << "pattern " << i;
        EXPECT_EQ (pa[i].masterH, pb[i].masterH) << "pattern " << i;
        EXPECT_EQ (pa[i].octave, pb[i].octave) << "pattern " << i;
    }
}

// A clip looped four times; a few of its notes repeat another's source note.
void addLoopedClip (Pair& pair, std::mt19937& rng)
{
    std::vector<std::pair<int, int>> keysAndSteps;
    for (int k = 0; k < 16; ++k)
        keysAndSteps.emplace_back (40 + (int) (rng() % 40), (int) (rng() % 16));
    pair.both ([&] (zibrotest::NotesAndLinksRig& p) {
        auto held = p.getNotesAndLinks().lockNotes();
        auto& track = p.tracksForEdit().front();
        Sonvale::Clip c;
        c.id = clipId;
        c.trackId = track.id;
        c.kind = Sonvale::Clip::kindMidi;
        c.loopCount = 4;
        c.loopLengthBeats = 4.0f;
        c.lengthBeats = 16.0f;
        for (size_t k = 0; k < keysAndSteps.size(); ++k)
        {
            Sonvale::ClipNote cn;
            cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
            cn.midiNote = keysAndSteps[k].first;
            cn.startBeat = 0.25f * (float) keysAndSteps[k].second;
            cn.lengthBeats = 0.25f;
            if (k % 5 == 4)
                cn.sourceNoteId = c.notes[k - 2].id;
            c.notes.edit().push_back (cn);
        }
        track.clips.push_back (std::move (c));
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
    });
}

// A note of the clip as it sounds in a pass: the clip note id in the first.
int inPass (const Sonvale::ClipNote& cn, int pass) { return pass == 0 ? cn.id : Sonvale::projectedClipNoteId (clipId, cn.id, pass); }
} // namespace

TEST (ClipPatternSourceNotes, PatternEditsBetweenClipNoteEditsMatchTheWholeProjection)
{
    for (const unsigned seed : { 11u, 12u, 13u })
    {
        SCOPED_TRACE (seed);
        zibrotest::ScopedTempHome home;
        Pair pair;
        std::mt19937 rng (seed);
        addLoopedClip (pair, rng);
        int patternsSeen = 0;
        for (int step = 0; step < 250; ++step)
        {
            SCOPED_TRACE (step);
            const auto& notes = clipOf (*pair.partial).notes;
            const auto& links = pair.partial->getNotesAndLinks().getLinkStore().links();
            const auto op = rng() % 10;
            if (op < 4 && ! notes.empty())
            {
                const int pass = (int) (rng() % 3);
                const int slave = inPass (notes[rng() % notes.size()], pass + 1);
                const int master = inPass (notes[rng() % notes.size()], pass);
                const int sh = 1 + (int) (rng() % 9), mh = 1 + (int) (rng() % 9);
                pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().createLinkWithRatio (slave, master, sh, mh, false, true); });
            }
            else if (op < 6 && ! links.empty())
            {
                const int id = links[rng() % links.size()].id;
                const int sh = 1 + (int) (rng() % 9);
                pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().setLinkRatio (id, sh, 2, false); });
            }
            else if (op == 6 && ! links.empty())
            {
                const int id = links[rng() % links.size()].id;
                pair.both ([&] (zibrotest::NotesAndLinksRig& p) { p.getNotesAndLinks().deleteLinkById (id); });
            }
            else if (! notes.empty())
            {
                // A clip note edit: a move, a note repeating another's
                // source, a note removed, or now and then a negative id.
                const auto at = rng() % notes.size();
                const auto kind = rng() % 8;
                const float start = 0.25f * (float) (rng() % 16);
                pair.both ([&] (zibrotest::NotesAndLinksRig& p) {
                    auto held = p.getNotesAndLinks().lockNotes();
                    auto& edited = p.tracksForEdit().front().clips.front().notes;
                    if (kind < 3)
                        edited.edit()[at].startBeat = start;
                    else if (kind < 6)
                    {
                        auto cn = edited[at];
                        cn.sourceNoteId = cn.sourceNoteId >= 0 ? cn.sourceNoteId : cn.id;
                        cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
                        cn.startBeat = start;
                        edited.edit().insert (at, cn);
                    }
                    else if (kind < 7 && edited.size() > 4)
                        edited.edit().erase (at);
                    else if (edited[at].id > 0)
                        edited.edit()[at].id = -edited[at].id;
                    p.getNotesAndLinks().markNoteLinkDataChanged (true);
                });
            }
            expectSameLinksAndPatterns (*pair.partial, *pair.whole);
            if (::testing::Test::HasFatalFailure())
                return;
            patternsSeen = std::max (patternsSeen, (int) clipOf (*pair.partial).crossLinks.size());
        }
        // The edits did make patterns worth comparing.
        EXPECT_GT (patternsSeen, 2);
    }
}
