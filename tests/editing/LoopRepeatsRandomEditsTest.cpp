// A note loop's repeats regenerated through the stores' erase and append
// calls give what regenerating the whole lists gives: random loops with
// source notes, links among the sources, to notes outside and across
// iterations, and random repetition, layer and crossfade changes between
// plain edits. After each change the notes, links and loop equal the
// whole-list regeneration below (the plain form), every note and link is
// found through the indexes where it stands, the snapshot sounds the full
// solve, and undo and redo give back each step exactly.

#include "EditingFixture.h"

#include "editing/NoteLoopRegeneration.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

using editingtest::EditingFixture;

namespace
{
namespace ed = Sonvale::editing;

// The whole-list regeneration: every repeat and every link touching one
// erased from the lists, the repeats made again and appended.
void regenerateWholeLists (std::vector<Sonvale::Note>& notes, std::vector<Sonvale::HarmonicLink>& links, Sonvale::NoteLoop& loop,
                           int32_t nextNoteId, int32_t nextLinkId)
{
    // The loop is changed in place: the clamps here and the cap below may lower what the caller
    // asked for, and the test then reads the resulting repetitions back from it.
    loop.repetitions = ed::clampLoopRepetitions (loop.repetitions);
    loop.verticalRepUp = ed::clampLoopLayers (loop.verticalRepUp);
    loop.verticalRepDown = ed::clampLoopLayers (loop.verticalRepDown);
    // The ids are gathered before the notes go, because the links are matched against them after
    // the erase.
    std::set<int32_t> removed;
    for (const auto& n : notes)
        if (ed::isLoopRepeatOf (n, loop.id))
            removed.insert (n.id);
    notes.erase (std::remove_if (notes.begin(), notes.end(), [&] (const auto& n) { return ed::isLoopRepeatOf (n, loop.id); }),
                 notes.end());
    // One end on a repeat is enough to drop a link, so links across iterations go as well; those
    // come back only through the loop's patterns.
    links.erase (std::remove_if (links.begin(), links.end(),
                                 [&] (const auto& l) { return removed.count (l.slaveNoteId) != 0 || removed.count (l.masterNoteId) != 0; }),
                 links.end());
    // Sources are held as copies, since the appends below can move the notes vector and would
    // leave references into it dangling.
    std::vector<Sonvale::Note> sources;
    std::set<int32_t> sourceIds;
    for (const auto& n : notes)
        if (ed::isLoopSourceOf (n, loop.id))
        {
            sources.push_back (n);
            sourceIds.insert (n.id);
        }
    if (! sources.empty())
    {
        // Iteration 0 counts towards the cap, hence the minus one. With 4 sources, one layer up
        // and one down, an iteration is 12 notes, so the repetitions may reach the limit divided
        // by 12, less one, and never fall below 0.
        const int64_t perIteration = (int64_t) sources.size() * (1 + loop.verticalRepUp + loop.verticalRepDown);
        loop.repetitions = (int32_t) std::min<int64_t> (loop.repetitions, std::max<int64_t> (0, ed::maxLoopGeneratedNotes / perIteration - 1));
    }
    // Only links with both ends among the sources are repeated. A source's link to a note outside
    // the loop stays as it is and gets no copies.
    std::vector<Sonvale::HarmonicLink> intra;
    for (const auto& l : links)
        if (sourceIds.count (l.slaveNoteId) != 0 && sourceIds.count (l.masterNoteId) != 0)
            intra.push_back (l);
    const float L = loop.endBeat - loop.startBeat;
    // The sources are entered as iteration 0 of layer 0, so that a pattern's first link can find
    // its master there.
    std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> placed; // (source, iteration, layer) -> id
    for (const auto& s : sources)
        placed[{ s.id, 0, 0 }] = s.id;
    // Ids are handed out in this order and compared exactly, so the order matters: lowest layer
    // first, then iterations, and within each its notes before its links. One layer down and 2
    // repetitions give (-1,0), (-1,1), (-1,2), (0,1), (0,2), written as (layer, iteration).
    for (int32_t v = -loop.verticalRepDown; v <= loop.verticalRepUp; ++v)
        for (int32_t j = 0; j <= loop.repetitions; ++j)
        {
            if (j == 0 && v == 0)
                continue;
            for (const auto& s : sources)
            {
                // A copy outside 0 to 127 is not made and uses up no id: a source at 120 has no
                // copy one layer up, at 132. It is missing from the placed map too, which the
                // links below check for.
                if (s.midiNote + 12 * v < 0 || s.midiNote + 12 * v > 127)
                    continue;
                auto c = s;
                c.id = nextNoteId++;
                // The offset is multiplied out from the source rather than added up from repeat to
                // repeat, as the starts are later compared with exact float equality.
                c.startBeat = s.startBeat + (float) j * L;
                if (c.hasSwingBase)
                    c.swingBaseStartBeat = s.swingBaseStartBeat + (float) j * L;
                c.midiNote = s.midiNote + 12 * v;
                c.loopIteration = j;
                c.loopVerticalOctave = v;
                c.sourceNoteId = s.id;
                placed[{ s.id, j, v }] = c.id;
                notes.push_back (c);
            }
            for (const auto& l : intra)
            {
                // Both ends are looked up in the same iteration and layer. If either copy was left
                // out, the link is dropped and takes no id.
                const auto s = placed.find ({ l.slaveNoteId, j, v });
                const auto m = placed.find ({ l.masterNoteId, j, v });
                if (s == placed.end() || m == placed.end())
                    continue;
                auto c = l;
                c.id = nextLinkId++;
                c.slaveNoteId = s->second;
                c.masterNoteId = m->second;
                links.push_back (c);
            }
        }
    // Patterns join neighbouring iterations of layer 0 only: the next note in iteration k is the
    // slave of the previous note in k - 1. With 3 repetitions one pattern gives 1 to 0, 2 to 1 and
    // 3 to 2, all appended before the next pattern's links.
    if (loop.repetitions > 0)
        for (const auto& pattern : loop.crossLinks)
            for (int32_t k = 1; k <= loop.repetitions; ++k)
            {
                const auto s = placed.find ({ pattern.nextNoteId, k, 0 });
                const auto m = placed.find ({ pattern.prevNoteId, k - 1, 0 });
                if (s == placed.end() || m == placed.end())
                    continue;
                Sonvale::HarmonicLink c;
                c.id = nextLinkId++;
                c.slaveNoteId = s->second;
                c.masterNoteId = m->second;
                c.slaveHarmonic = pattern.slaveH;
                c.masterHarmonic = pattern.masterH;
                c.octaveTranspose = pattern.octave;
                links.push_back (c);
            }
    // With a crossfade of 0 no fade is written, so sources keep the fades they have and the
    // repeats keep those copied from them.
    if (loop.crossfadeBeats > 0.0f && loop.repetitions > 0)
    {
        // The fade is at most half an iteration. Sources and repeats of layer 0 both get it; other
        // layers are skipped.
        const float m = std::min (0.5f * L, loop.crossfadeBeats);
        for (auto& n : notes)
        {
            if (n.loopId != loop.id || n.loopVerticalOctave != 0)
                continue;
            // Iteration 0 gets no fade-in, as nothing sounds before it. With m at 0.75, a repeat
            // starting 0.25 into its window fades in over 0.5. The 0.01 margin makes a note
            // starting right at m get an explicit 0.
            const float windowStart = loop.startBeat + (float) n.loopIteration * L;
            if (n.loopIteration > 0 && n.startBeat - windowStart < m + 0.01f)
                n.fadeInBeats = std::max (0.0f, m - (n.startBeat - windowStart));
            // The gap is negative when a note runs past its window, which lengthens the fade:
            // ending 0.5 late with m at 0.75 gives 1.25. The last iteration gets no fade-out, as
            // none follows it.
            const float g = (windowStart + L) - (n.startBeat + n.lengthBeats);
            if (n.loopIteration < loop.repetitions && g < m + 0.01f)
                n.fadeOutBeats = std::max (0.0f, m - g);
        }
    }
}

// A copy of both lists at one moment, so later edits leave it alone. It serves as the expected
// result of a round and as the record undo and redo are held against.
struct Step
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
};

class LoopRepeatsRandomEdits : public EditingFixture
{
protected:
    // The seed is fixed, so a failing round comes back when the same build runs again.
    std::mt19937 rng { 23 };

    // The bound must be above 0, as it is the divisor of a remainder; callers pass sizes they know
    // are not empty.
    int pick (int below) { return (int) (rng() % (unsigned) below); }
    Step now() const { return { p.getNotes(), p.getLinkStore().links() }; }

    void expectSame (const Step& got, const Step& want, const std::string& what)
    {
        // Notes and links are compared position by position, so a right set in the wrong order
        // fails. A failed ASSERT leaves only this method, and the test carries on with its next
        // step.
        ASSERT_EQ (got.notes.size(), want.notes.size()) << what;
        for (std::size_t i = 0; i < want.notes.size(); ++i)
        {
            const auto &g = got.notes[i], &w = want.notes[i];
            const auto same = g.id == w.id && g.startBeat == w.startBeat && g.midiNote == w.midiNote && g.lengthBeats == w.lengthBeats
                              && g.loopId == w.loopId && g.loopIteration == w.loopIteration
                              && g.loopVerticalOctave == w.loopVerticalOctave && g.sourceNoteId == w.sourceNoteId
                              && g.fadeInBeats == w.fadeInBeats && g.fadeOutBeats == w.fadeOutBeats && g.trackId == w.trackId;
            ASSERT_TRUE (same) << what << " note " << i << " id " << g.id << " want " << w.id;
        }
        ASSERT_EQ (got.links.size(), want.links.size()) << what;
        for (std::size_t i = 0; i < want.links.size(); ++i)
        {
            const auto &g = got.links[i], &w = want.links[i];
            const auto same = g.id == w.id && g.slaveNoteId == w.slaveNoteId && g.masterNoteId == w.masterNoteId
                              && g.slaveHarmonic == w.slaveHarmonic && g.masterHarmonic == w.masterHarmonic
                              && g.octaveTranspose == w.octaveTranspose;
            ASSERT_TRUE (same) << what << " link " << i << " id " << g.id << " want " << w.id;
        }
    }

    // The indexes equal a rebuild's, and the snapshot sounds the full solve.
    void expectInStep (const std::string& what)
    {
        // The lists are taken by reference because the lookup is checked by address: it must
        // return the very element in the store, not an equal note elsewhere.
        const auto& notes = p.getNoteStore().notes();
        for (std::size_t i = 0; i < notes.size(); ++i)
            ASSERT_EQ (p.getNoteStore().findNoteById (notes[i].id), &notes[i]) << what << " note " << i;
        const auto& store = p.getLinkStore();
        const auto& links = store.links();
        // Positions are collected in ascending order, so the store's link lists must come back
        // ascending as well.
        std::map<int32_t, std::vector<std::size_t>> slaves, masters;
        for (std::size_t i = 0; i < links.size(); ++i)
        {
            ASSERT_EQ (store.positionOfLink (links[i].id), i) << what << " link " << i;
            slaves[links[i].slaveNoteId].push_back (i);
            masters[links[i].masterNoteId].push_back (i);
        }
        for (const auto& [id, at] : slaves)
            ASSERT_EQ (store.linksWithSlave (id).toVector(), at) << what << " slave " << id;
        for (const auto& [id, at] : masters)
            ASSERT_EQ (store.linksWithMaster (id).toVector(), at) << what << " master " << id;
        // The refresh comes first, so the snapshot's frequencies and the direct ones describe the
        // same edit. They must be equal to the last bit.
        ASSERT_TRUE (p.refreshRenderSnapshot()) << what;
        for (const auto& n : notes)
            ASSERT_EQ (p.getActualNoteFrequencySafe (n.id), p.getActualNoteFrequency (n.id)) << what << " note " << n.id;
    }

    // Returns a copy, which lets a round change the loop's settings for the expected result before
    // the real call is made.
    Sonvale::NoteLoop loopNow (int loopId)
    {
        for (const auto& l : p.getNoteLoops())
            if (l.id == loopId)
                return l;
        ADD_FAILURE() << "no loop " << loopId;
        return {};
    }

    // The stored notes of the loop at an iteration (layer 0), in stored order.
    std::vector<int> loopNotes (int loopId, int iteration)
    {
        std::vector<int> ids;
        for (const auto& n : p.getNoteStore().notes())
            if (n.loopId == loopId && n.loopIteration == iteration && n.loopVerticalOctave == 0)
                ids.push_back (n.id);
        return ids;
    }
};
} // namespace

TEST_F (LoopRepeatsRandomEdits, RegenerationMatchesTheWholeListsThroughUndoAndRedo)
{
    // Plain notes before, between and after two loops' windows.
    std::vector<int> plain;
    // The starts run from 0.25 to 33.25 in steps of 3 beats; those at 6.25 and 21.25 lie inside
    // the two loop windows.
    for (int i = 0; i < 12; ++i)
        plain.push_back (note (40 + pick (40), (float) (i * 3 % 40) + 0.25f));
    std::vector<int> loops;
    for (const float from : { 4.0f, 20.0f })
    {
        std::vector<int> sources;
        // Spread over the window, the last reaching its end (a crossfade there).
        const int count = 3 + pick (3);
        // There are at least 3 sources, so the divisor is never 0. The last starts 3.6 to 3.8
        // beats in and, at up to 1 beat long, can run past the 4-beat window.
        for (int k = 0; k < count; ++k)
            sources.push_back (note (50 + pick (30), from + 3.6f * (float) k / (float) (count - 1) + 0.1f * (float) pick (3),
                                     0.25f + 0.25f * (float) pick (4)));
        // Each source links to one made before it, so these links cannot form a cycle.
        for (std::size_t k = 1; k < sources.size(); ++k)
            link (sources[k], sources[(std::size_t) pick ((int) k)], 3 + pick (3), 2);
        link (sources.front(), plain[(std::size_t) pick ((int) plain.size())], 5, 4);
        const int loop = p.createNoteLoop (from, from + 4.0f, 127.0f, 0.0f, 0);
        ASSERT_GE (loop, 1);
        loops.push_back (loop);
    }
    for (std::size_t i = 1; i < plain.size(); i += 2)
        link (plain[i], plain[i - 1], 6, 5);
    for (const int loop : loops)
        p.setLoopRepetitions (loop, 2);

    // The first entry is the state before any round, so entry i is the state after i rounds.
    std::vector<Step> steps { now() };
    for (int round = 0; round < 40; ++round)
    {
        const int loopId = loops[(std::size_t) pick ((int) loops.size())];
        const std::string what = "round " + std::to_string (round);
        // Saved once per round, before any edit, so that one undo takes back everything the round
        // does.
        p.saveUndoState ("Edit");
        auto want = now();
        auto loop = loopNow (loopId);
        bool regenerates = true;
        switch (pick (6))
        {
            case 0:
            case 1:
            {
                // The request is kept apart because the regeneration may lower the loop's own
                // count; the project gets the raw number and must arrive at the same limit. The
                // next ids are peeked before the call, which would use them up.
                const int requested = pick (5);
                loop.repetitions = requested;
                regenerateWholeLists (want.notes, want.links, loop, p.getNoteStore().peekNextNoteId(), p.getLinkStore().nextLinkId());
                p.setLoopRepetitions (loopId, requested);
                break;
            }
            case 2:
                loop.verticalRepUp = pick (3);
                loop.verticalRepDown = pick (3);
                regenerateWholeLists (want.notes, want.links, loop, p.getNoteStore().peekNextNoteId(), p.getLinkStore().nextLinkId());
                p.setLoopVerticalReps (loopId, loop.verticalRepUp, loop.verticalRepDown);
                break;
            case 3:
                loop.crossfadeBeats = 0.25f * (float) pick (4);
                regenerateWholeLists (want.notes, want.links, loop, p.getNoteStore().peekNextNoteId(), p.getLinkStore().nextLinkId());
                p.setLoopCrossfade (loopId, loop.crossfadeBeats);
                break;
            case 4:
            {
                // A link from a repeat to a source of the iteration before, read into a pattern.
                const auto later = loopNotes (loopId, 1), earlier = loopNotes (loopId, 0);
                // A loop left with 0 repetitions has no iteration 1. The round then edits nothing,
                // but its step is still recorded.
                if (later.empty() || earlier.empty())
                {
                    regenerates = false;
                    break;
                }
                link (later[(std::size_t) pick ((int) later.size())], earlier[(std::size_t) pick ((int) earlier.size())], 7, 4);
                // Read again after the link, as the link must be in the starting lists and adding
                // it may already have changed the loop. The next ids follow for the same reason.
                want = now();
                const auto nextNote = p.getNoteStore().peekNextNoteId();
                const auto nextLink = p.getLinkStore().nextLinkId();
                const auto repetitions = loopNow (loopId).repetitions;
                p.replicateCrossIterationLinks (loopId);
                // The patterns as read, regenerated from the lists before.
                loop = loopNow (loopId);
                // The patterns come from after the call, but the repetitions from before it, so
                // the cap is worked out from the same input.
                loop.repetitions = repetitions;
                regenerateWholeLists (want.notes, want.links, loop, nextNote, nextLink);
                break;
            }
            default:
                // A plain edit between: a link among plain notes, or a plain note deleted.
                regenerates = false;
                // Deleting needs at least 4 plain notes, so at least 3 always remain to pick from.
                // The new note starts at beat 60 or later, past both loops, and is not added to
                // the plain list.
                if (pick (2) == 0 || plain.size() < 4)
                    link (plain[(std::size_t) pick ((int) plain.size())], note (30 + pick (20), 60.0f + (float) round), 9, 8);
                else
                {
                    const auto at = (std::size_t) pick ((int) plain.size());
                    p.deleteNoteById (plain[at]);
                    // The id is forgotten with the note, so no later round links or deletes it
                    // again.
                    plain.erase (plain.begin() + (std::ptrdiff_t) at);
                }
                break;
        }
        if (regenerates)
        {
            expectSame (now(), want, what);
            // The repetitions are not part of a step, so the clamped or capped count is compared
            // separately.
            EXPECT_EQ (loopNow (loopId).repetitions, loop.repetitions) << what;
        }
        expectInStep (what);
        steps.push_back (now());
    }
    // Counting stops at 1 because each undo is compared with the entry before; an unsigned index
    // going below 0 would wrap round.
    for (auto i = steps.size() - 1; i > 0; --i)
    {
        p.undo();
        expectSame (now(), steps[i - 1], "undone to " + std::to_string (i - 1));
    }
    // The comparisons above look only at the lists, so the indexes and the snapshot are checked
    // once undo has reached the start, and again after the last redo.
    expectInStep ("all undone");
    for (std::size_t i = 1; i < steps.size(); ++i)
    {
        p.redo();
        expectSame (now(), steps[i], "redone to " + std::to_string (i));
    }
    expectInStep ("all redone");
}
