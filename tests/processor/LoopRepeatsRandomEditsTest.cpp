// A note loop's repeats regenerated through the stores' erase and append
// calls give what regenerating the whole lists gives: random loops with
// source notes, links among the sources, to notes outside and across
// iterations, and random repetition, layer and crossfade changes between
// plain edits; the second test also puts notes into the loops (some with a
// plain note where a repeat goes), takes notes out, carries a source's
// change to its repeats, and deletes or dissolves loops and makes them
// again, some right after another loop edit, moves a loop's bounds in time
// and in key, puts edits that change no loop's notes between two loop edits
// (the second must read the loop's kept ids alone: a count of full reads),
// and tags a note by a write no loop edit tells of (the next loop edit must
// read every note). After each change the notes, links and loop equal the
// whole-list regeneration below (the plain form), every note and link is
// found through the indexes where it stands, the snapshot sounds the full
// solve, and undo and redo give back each step exactly; loop edits after an
// undo match the whole lists too. The same with two loops whose windows overlap.

#include "processor/NotesAndLinks.h"
#include "editing/KeptLoopNotes.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "processor/RenderCopies.h"
#include "processor/UndoSteps.h"
#include "EditingFixture.h"

#include "editing/NoteLoopRegeneration.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/NoteLoop.h"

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
    loop.repetitions = ed::clampLoopRepetitions (loop.repetitions);
    loop.verticalRepUp = ed::clampLoopLayers (loop.verticalRepUp);
    loop.verticalRepDown = ed::clampLoopLayers (loop.verticalRepDown);
    std::set<int32_t> removed;
    for (const auto& n : notes)
        if (ed::isLoopRepeatOf (n, loop.id))
            removed.insert (n.id);
    notes.erase (std::remove_if (notes.begin(), notes.end(), [&] (const auto& n) { return ed::isLoopRepeatOf (n, loop.id); }),
                 notes.end());
    links.erase (std::remove_if (links.begin(), links.end(),
                                 [&] (const auto& l) { return removed.count (l.slaveNoteId) != 0 || removed.count (l.masterNoteId) != 0; }),
                 links.end());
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
        const int64_t perIteration = (int64_t) sources.size() * (1 + loop.verticalRepUp + loop.verticalRepDown);
        loop.repetitions = (int32_t) std::min<int64_t> (loop.repetitions, std::max<int64_t> (0, ed::maxLoopGeneratedNotes / perIteration - 1));
    }
    std::vector<Sonvale::HarmonicLink> intra;
    for (const auto& l : links)
        if (sourceIds.count (l.slaveNoteId) != 0 && sourceIds.count (l.masterNoteId) != 0)
            intra.push_back (l);
    const float L = loop.endBeat - loop.startBeat;
    std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> placed; // (source, iteration, layer) -> id
    for (const auto& s : sources)
        placed[{ s.id, 0, 0 }] = s.id;
    for (int32_t v = -loop.verticalRepDown; v <= loop.verticalRepUp; ++v)
        for (int32_t j = 0; j <= loop.repetitions; ++j)
        {
            if (j == 0 && v == 0)
                continue;
            for (const auto& s : sources)
            {
                if (s.midiNote + 12 * v < 0 || s.midiNote + 12 * v > 127)
                    continue;
                auto c = s;
                c.id = nextNoteId++;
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
    if (loop.crossfadeBeats > 0.0f && loop.repetitions > 0)
    {
        const float m = std::min (0.5f * L, loop.crossfadeBeats);
        for (auto& n : notes)
        {
            if (n.loopId != loop.id || n.loopVerticalOctave != 0)
                continue;
            const float windowStart = loop.startBeat + (float) n.loopIteration * L;
            if (n.loopIteration > 0 && n.startBeat - windowStart < m + 0.01f)
                n.fadeInBeats = std::max (0.0f, m - (n.startBeat - windowStart));
            const float g = (windowStart + L) - (n.startBeat + n.lengthBeats);
            if (n.loopIteration < loop.repetitions && g < m + 0.01f)
                n.fadeOutBeats = std::max (0.0f, m - g);
        }
    }
}

struct Step
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
};

void eraseNotesAndTheirLinks (Step& step, const std::set<int32_t>& ids)
{
    auto& notes = step.notes;
    auto& links = step.links;
    notes.erase (std::remove_if (notes.begin(), notes.end(), [&] (const auto& n) { return ids.count (n.id) != 0; }), notes.end());
    links.erase (std::remove_if (links.begin(), links.end(),
                                 [&] (const auto& l) { return ids.count (l.slaveNoteId) != 0 || ids.count (l.masterNoteId) != 0; }),
                 links.end());
}

// A note of no loop put into the loop: plain notes like it where its
// repeats go (same key, track and length, not linked to it) are erased with
// their links, then the loop regenerated.
void addToLoopWholeLists (Step& step, Sonvale::NoteLoop& loop, int32_t noteId, int32_t nextNoteId, int32_t nextLinkId)
{
    const auto it = std::find_if (step.notes.begin(), step.notes.end(), [&] (const auto& n) { return n.id == noteId; });
    if (it == step.notes.end() || it->loopId >= 0)
        return;
    it->loopId = loop.id;
    it->loopIteration = 0;
    it->sourceNoteId = -1;
    loop.sourceNoteIds.insert (noteId);
    const auto added = *it;
    std::set<int32_t> partners;
    for (const auto& l : step.links)
    {
        if (l.slaveNoteId == noteId)
            partners.insert (l.masterNoteId);
        if (l.masterNoteId == noteId)
            partners.insert (l.slaveNoteId);
    }
    const float L = loop.endBeat - loop.startBeat;
    std::set<int32_t> occupying;
    for (const auto& n : step.notes)
    {
        if (n.id == noteId || n.loopId >= 0 || partners.count (n.id) != 0 || n.midiNote != added.midiNote
            || n.trackId != added.trackId || std::abs (n.lengthBeats - added.lengthBeats) >= 0.01f)
            continue;
        for (int j = 1; j <= loop.repetitions; ++j)
            if (std::abs (n.startBeat - (added.startBeat + (float) j * L)) < 0.01f)
                occupying.insert (n.id);
    }
    eraseNotesAndTheirLinks (step, occupying);
    regenerateWholeLists (step.notes, step.links, loop, nextNoteId, nextLinkId);
}

// A loop deleted: its repeats and their links go, its other notes leave it.
void deleteLoopWholeLists (Step& step, int32_t loopId)
{
    std::set<int32_t> repeats;
    for (const auto& n : step.notes)
        if (ed::isLoopRepeatOf (n, loopId))
            repeats.insert (n.id);
    eraseNotesAndTheirLinks (step, repeats);
    for (auto& n : step.notes)
        if (n.loopId == loopId)
            ed::untagLoopNote (n);
}

// A loop's bounds moved: its sources outside them leave it, every note in
// its window and in no loop joins it, then it is regenerated.
void resizeWholeLists (Step& step, Sonvale::NoteLoop& loop, bool inTime, float start, float end, float top, float bottom,
                       int32_t nextNoteId, int32_t nextLinkId)
{
    if (inTime)
    {
        loop.startBeat = start;
        loop.endBeat = end;
    }
    else
    {
        loop.yTop = top;
        loop.yBottom = bottom;
    }
    const auto inBounds = [&] (const Sonvale::Note& n) {
        return inTime ? n.startBeat >= start && n.startBeat < end : (float) n.midiNote >= bottom && (float) n.midiNote <= top;
    };
    for (const int member : std::set<int> (loop.sourceNoteIds))
        for (auto& n : step.notes)
            if (n.id == member && ! inBounds (n))
            {
                ed::untagLoopNote (n);
                loop.sourceNoteIds.erase (member);
            }
    for (auto& n : step.notes)
        if (n.loopId < 0 && n.startBeat >= loop.startBeat && n.startBeat < loop.endBeat && (float) n.midiNote >= loop.yBottom
            && (float) n.midiNote <= loop.yTop)
        {
            n.loopId = loop.id;
            n.loopIteration = 0;
            n.sourceNoteId = -1;
            loop.sourceNoteIds.insert (n.id);
        }
    regenerateWholeLists (step.notes, step.links, loop, nextNoteId, nextLinkId);
}

class LoopRepeatsRandomEdits : public EditingFixture
{
protected:
    std::mt19937 rng { 23 };

    int pick (int below) { return (int) (rng() % (unsigned) below); }
    Step now() const { return { p.getNotesAndLinks().getNotes(), p.getNotesAndLinks().getLinkStore().links() }; }

    void expectSame (const Step& got, const Step& want, const std::string& what)
    {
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
        const auto& notes = p.getNotesAndLinks().getNoteStore().notes();
        for (std::size_t i = 0; i < notes.size(); ++i)
            ASSERT_EQ (p.getNotesAndLinks().getNoteStore().findNoteById (notes[i].id), &notes[i]) << what << " note " << i;
        const auto& store = p.getNotesAndLinks().getLinkStore();
        const auto& links = store.links();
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
        ASSERT_TRUE (p.getRenderCopies().refreshRenderSnapshot()) << what;
        for (const auto& n : notes)
            ASSERT_EQ (p.getRenderCopies().getActualNoteFrequencySafe (n.id), p.getNotesAndLinks().getActualNoteFrequency (n.id)) << what << " note " << n.id;
    }

    Sonvale::NoteLoop loopNow (int loopId)
    {
        for (const auto& l : p.getNotesAndLinks().getNoteLoops())
            if (l.id == loopId)
                return l;
        ADD_FAILURE() << "no loop " << loopId;
        return {};
    }

    // The stored notes of the loop at an iteration (layer 0), in stored order.
    std::vector<int> loopNotes (int loopId, int iteration)
    {
        std::vector<int> ids;
        for (const auto& n : p.getNotesAndLinks().getNoteStore().notes())
            if (n.loopId == loopId && n.loopIteration == iteration && n.loopVerticalOctave == 0)
                ids.push_back (n.id);
        return ids;
    }

    // A stored note written as an editing command does.
    template <typename Write>
    void writeNote (int id, Write&& write)
    {
        {
            auto held = p.getNotesAndLinks().lockNotes();
            auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (id);
            ASSERT_NE (n, nullptr) << id;
            write (*n);
        }
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
    }

    std::size_t fullReads() const { return p.getNotesAndLinks().getKeptLoopNotes().fullReads(); }

    // Rounds of random edits over two loops, each compared with the
    // whole-list forms, then undone and redone to every step.
    void editAtRandom (bool joinsAndDeletes, int rounds, const std::vector<float>& windows = { 4.0f, 20.0f })
    {
        // Plain notes before, between and after two loops' windows.
        std::vector<int> plain;
        for (int i = 0; i < 12; ++i)
            plain.push_back (note (40 + pick (40), (float) (i * 3 % 40) + 0.25f));
        std::vector<int> loops;
        for (const float from : windows)
        {
            std::vector<int> sources;
            // Spread over the window, the last reaching its end (a crossfade there).
            const int count = 3 + pick (3);
            for (int k = 0; k < count; ++k)
                sources.push_back (note (50 + pick (30), from + 3.6f * (float) k / (float) (count - 1) + 0.1f * (float) pick (3),
                                         0.25f + 0.25f * (float) pick (4)));
            for (std::size_t k = 1; k < sources.size(); ++k)
                link (sources[k], sources[(std::size_t) pick ((int) k)], 3 + pick (3), 2);
            link (sources.front(), plain[(std::size_t) pick ((int) plain.size())], 5, 4);
            const int loop = p.getNotesAndLinks().createNoteLoop (from, from + 4.0f, 127.0f, 0.0f, 0);
            ASSERT_GE (loop, 1);
            loops.push_back (loop);
        }
        for (std::size_t i = 1; i < plain.size(); i += 2)
            link (plain[i], plain[i - 1], 6, 5);
        for (const int loop : loops)
            p.getNotesAndLinks().setLoopRepetitions (loop, 2);

        std::vector<Step> steps { now() };
        for (int round = 0; round < rounds; ++round)
        {
            const auto which = (std::size_t) pick ((int) loops.size());
            int loopId = loops[which];
            const std::string what = "round " + std::to_string (round);
            p.getUndoSteps().saveUndoState ("Edit");
            auto want = now();
            auto loop = loopNow (loopId);
            bool regenerates = true;
            // Edits 9 and up: bounds moved, an edit of no loop's notes between
            // two loop edits, a tag no loop edit tells of.
            static constexpr int joining[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 5, 5, 5, 9, 9, 10, 11 };
            static constexpr int regenerating[] = { 0, 1, 2, 3, 4, 8, 10, 10 };
            int edit = joinsAndDeletes ? joining[pick (16)] : regenerating[pick (8)];
            switch (edit)
            {
                case 0:
                case 1:
                {
                    const int requested = pick (5);
                    loop.repetitions = requested;
                    regenerateWholeLists (want.notes, want.links, loop, p.getNotesAndLinks().getNoteStore().peekNextNoteId(), p.getNotesAndLinks().getLinkStore().nextLinkId());
                    p.getNotesAndLinks().setLoopRepetitions (loopId, requested);
                    break;
                }
                case 2:
                    loop.verticalRepUp = pick (3);
                    loop.verticalRepDown = pick (3);
                    regenerateWholeLists (want.notes, want.links, loop, p.getNotesAndLinks().getNoteStore().peekNextNoteId(), p.getNotesAndLinks().getLinkStore().nextLinkId());
                    p.getNotesAndLinks().setLoopVerticalReps (loopId, loop.verticalRepUp, loop.verticalRepDown);
                    break;
                case 3:
                    loop.crossfadeBeats = 0.25f * (float) pick (4);
                    regenerateWholeLists (want.notes, want.links, loop, p.getNotesAndLinks().getNoteStore().peekNextNoteId(), p.getNotesAndLinks().getLinkStore().nextLinkId());
                    p.getNotesAndLinks().setLoopCrossfade (loopId, loop.crossfadeBeats);
                    break;
                case 4:
                {
                    // A link from a repeat to a source of the iteration before, read into a pattern.
                    const auto later = loopNotes (loopId, 1), earlier = loopNotes (loopId, 0);
                    if (later.empty() || earlier.empty())
                    {
                        regenerates = false;
                        break;
                    }
                    link (later[(std::size_t) pick ((int) later.size())], earlier[(std::size_t) pick ((int) earlier.size())], 7, 4);
                    want = now();
                    const auto nextNote = p.getNotesAndLinks().getNoteStore().peekNextNoteId();
                    const auto nextLink = p.getNotesAndLinks().getLinkStore().nextLinkId();
                    const auto repetitions = loopNow (loopId).repetitions;
                    p.getNotesAndLinks().replicateCrossIterationLinks (loopId);
                    // The patterns as read, regenerated from the lists before.
                    loop = loopNow (loopId);
                    loop.repetitions = repetitions;
                    regenerateWholeLists (want.notes, want.links, loop, nextNote, nextLink);
                    break;
                }
                case 5:
                {
                    // A note leaves the loop (a source takes its repeats with
                    // it), a source's change reaches its repeats, or the loop
                    // is dissolved and made again.
                    if (pick (2) == 0)
                        p.getNotesAndLinks().regenerateLoopRepetitions (loops[(std::size_t) pick ((int) loops.size())]);
                    const int kind = pick (3);
                    const auto sources = loopNotes (loopId, 0), repeats = loopNotes (loopId, 1);
                    if (kind < 2 && sources.empty())
                    {
                        regenerates = false;
                        break;
                    }
                    if (kind == 0)
                    {
                        const bool ofSource = repeats.empty() || pick (2) == 0;
                        const int leaving = ofSource ? sources[(std::size_t) pick ((int) sources.size())]
                                                     : repeats[(std::size_t) pick ((int) repeats.size())];
                        want = now();
                        for (auto& n : want.notes)
                            if (n.id == leaving || (ofSource && n.loopId == loopId && n.sourceNoteId == leaving))
                                ed::untagLoopNote (n);
                        p.getNotesAndLinks().detachNoteFromLoop (leaving);
                    }
                    else if (kind == 1)
                    {
                        const int moved = sources[(std::size_t) pick ((int) sources.size())];
                        {
                            auto held = p.getNotesAndLinks().lockNotes();
                            auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (moved);
                            n->midiNote += pick (5) - 2;
                            n->startBeat += 0.05f * (float) pick (3);
                        }
                        want = now();
                        const auto source = *std::find_if (want.notes.begin(), want.notes.end(), [&] (const auto& n) { return n.id == moved; });
                        const float L = loop.endBeat - loop.startBeat;
                        for (auto& n : want.notes)
                            if (n.loopId == loopId && n.sourceNoteId == moved && n.loopIteration > 0)
                            {
                                n.startBeat = (float) n.loopIteration * L + source.startBeat;
                                n.midiNote = source.midiNote + 12 * n.loopVerticalOctave;
                                n.lengthBeats = source.lengthBeats;
                            }
                        p.getNotesAndLinks().propagateSourceNoteChange (moved);
                    }
                    else
                    {
                        want = now();
                        for (auto& n : want.notes)
                            if (n.loopId == loopId)
                                ed::untagLoopNote (n);
                        p.getNotesAndLinks().dissolveNoteLoop (loopId);
                        expectSame (now(), want, what + " dissolved");
                        loopId = loops[which] = p.getNotesAndLinks().createNoteLoop (windows[which], windows[which] + 4.0f, 127.0f, 0.0f, 0);
                        ASSERT_GE (loopId, 1) << what;
                        want = now();
                        loop = loopNow (loopId);
                        loop.repetitions = pick (4);
                        regenerateWholeLists (want.notes, want.links, loop, p.getNotesAndLinks().getNoteStore().peekNextNoteId(), p.getNotesAndLinks().getLinkStore().nextLinkId());
                        p.getNotesAndLinks().setLoopRepetitions (loopId, loop.repetitions);
                        break;
                    }
                    loop = loopNow (loopId);
                    break;
                }
                case 6:
                {
                    // A new note in the window put into the loop, some with a
                    // plain note where a repeat goes (linked to it or not).
                    // The start at the loop's bounds now and then; the twin
                    // near a repeat's place, inside the tolerance or just past it.
                    const auto bounds = loopNow (loopId);
                    const float L = bounds.endBeat - bounds.startBeat;
                    const int key = 50 + pick (30);
                    const float length = 0.25f + 0.25f * (float) pick (3);
                    float start = bounds.startBeat + 0.25f * (float) pick (15);
                    if (pick (4) == 0)
                        start = pick (2) == 0 ? bounds.startBeat : bounds.endBeat - 0.001f;
                    const int joiningNote = note (key, start, length);
                    if (pick (3) != 0)
                    {
                        static constexpr float off[] = { 0.0f, 0.0f, 0.009f, -0.009f, 0.011f, -0.015f };
                        const int twin = note (key, start + L * (float) (1 + pick (3)) + off[pick (6)], length);
                        if (pick (2) == 0)
                            link (twin, pick (2) == 0 ? joiningNote : plain[(std::size_t) pick ((int) plain.size())], 7, 6);
                    }
                    if (pick (2) == 0)
                        p.getNotesAndLinks().regenerateLoopRepetitions (loops[(std::size_t) pick ((int) loops.size())]);
                    want = now();
                    loop = loopNow (loopId);
                    addToLoopWholeLists (want, loop, joiningNote, p.getNotesAndLinks().getNoteStore().peekNextNoteId(), p.getNotesAndLinks().getLinkStore().nextLinkId());
                    p.getNotesAndLinks().addNoteToLoop (joiningNote, loopId);
                    break;
                }
                case 7:
                {
                    // The loop deleted, then made again over its window.
                    if (pick (2) == 0)
                        p.getNotesAndLinks().regenerateLoopRepetitions (loops[(std::size_t) pick ((int) loops.size())]);
                    want = now();
                    deleteLoopWholeLists (want, loopId);
                    p.getNotesAndLinks().deleteNoteLoop (loopId);
                    expectSame (now(), want, what + " deleted");
                    ASSERT_TRUE (p.getNotesAndLinks().getNoteLoops().size() == loops.size() - 1) << what;
                    loopId = loops[which] = p.getNotesAndLinks().createNoteLoop (windows[which], windows[which] + 4.0f, 127.0f, 0.0f, 0);
                    ASSERT_GE (loopId, 1) << what;
                    want = now();
                    loop = loopNow (loopId);
                    loop.repetitions = pick (4);
                    regenerateWholeLists (want.notes, want.links, loop, p.getNotesAndLinks().getNoteStore().peekNextNoteId(), p.getNotesAndLinks().getLinkStore().nextLinkId());
                    p.getNotesAndLinks().setLoopRepetitions (loopId, loop.repetitions);
                    break;
                }
                case 9:
                {
                    // The loop's bounds moved in time or in key: notes leave and join it.
                    if (pick (2) == 0)
                        p.getNotesAndLinks().regenerateLoopRepetitions (loops[(std::size_t) pick ((int) loops.size())]);
                    want = now();
                    loop = loopNow (loopId);
                    const bool inTime = pick (2) == 0;
                    float start = loop.startBeat, end = loop.endBeat, top = loop.yTop, bottom = loop.yBottom;
                    if (inTime)
                    {
                        start = windows[which] - 1.0f + 0.25f * (float) pick (9);
                        end = start + 2.0f + 0.5f * (float) pick (6);
                    }
                    else
                    {
                        top = (float) (55 + pick (73));
                        bottom = (float) pick (60);
                    }
                    resizeWholeLists (want, loop, inTime, start, end, top, bottom, p.getNotesAndLinks().getNoteStore().peekNextNoteId(),
                                      p.getNotesAndLinks().getLinkStore().nextLinkId());
                    if (inTime)
                        p.getNotesAndLinks().resizeNoteLoop (loopId, start, end);
                    else
                        p.getNotesAndLinks().resizeNoteLoopVertical (loopId, top, bottom);
                    break;
                }
                case 10:
                {
                    // An edit that changes no loop's notes between two loop
                    // edits: the second reads the loop's kept ids alone.
                    p.getNotesAndLinks().regenerateLoopRepetitions (loopId);
                    const auto reads = fullReads();
                    const auto bounds = loopNow (loopId);
                    const std::vector<float> near { bounds.startBeat, bounds.endBeat, bounds.endBeat - 0.001f, bounds.startBeat - 0.001f,
                                                    bounds.startBeat + 1.0f, 60.0f + (float) round };
                    const auto somePlain = [&] { return plain[(std::size_t) pick ((int) plain.size())]; };
                    switch (pick (6))
                    {
                        case 0: writeNote (somePlain(), [&] (Sonvale::Note& n) { n.velocity = 20 + pick (100); }); break;
                        case 1:
                            // Into the loop's window, onto its bounds or out of it: no tag changes.
                            writeNote (somePlain(), [&] (Sonvale::Note& n) { n.startBeat = near[(std::size_t) pick ((int) near.size())]; });
                            break;
                        case 2: plain.push_back (note (40 + pick (40), near[(std::size_t) pick ((int) near.size())])); break;
                        case 3: link (somePlain(), note (30 + pick (20), 70.0f + (float) round), 9, 8); break;
                        case 4:
                            if (plain.size() > 4)
                            {
                                const auto at = (std::size_t) pick ((int) plain.size());
                                p.getNotesAndLinks().deleteNoteById (plain[at]);
                                plain.erase (plain.begin() + (std::ptrdiff_t) at);
                            }
                            break;
                        default:
                        {
                            // A note of the loop sounded differently, its tags kept.
                            const auto ofLoop = loopNotes (loopId, pick (2));
                            if (! ofLoop.empty())
                                writeNote (ofLoop[(std::size_t) pick ((int) ofLoop.size())], [&] (Sonvale::Note& n) {
                                    n.velocity = 20 + pick (100);
                                    n.muted = ! n.muted;
                                });
                            break;
                        }
                    }
                    want = now();
                    loop = loopNow (loopId);
                    loop.repetitions = pick (5);
                    regenerateWholeLists (want.notes, want.links, loop, p.getNotesAndLinks().getNoteStore().peekNextNoteId(), p.getNotesAndLinks().getLinkStore().nextLinkId());
                    p.getNotesAndLinks().setLoopRepetitions (loopId, loop.repetitions);
                    EXPECT_EQ (fullReads(), reads) << what;
                    break;
                }
                case 11:
                {
                    // A plain note given the loop's tags by a write no loop
                    // edit tells of (as a pasted copy of a source carries
                    // them): the next loop edit reads every note and
                    // repeats it as a source.
                    p.getNotesAndLinks().regenerateLoopRepetitions (loopId);
                    const auto reads = fullReads();
                    const auto bounds = loopNow (loopId);
                    const int tagged = note (50 + pick (30), bounds.startBeat + 0.25f * (float) pick (8), 0.5f);
                    writeNote (tagged, [&] (Sonvale::Note& n) {
                        n.loopId = loopId;
                        n.loopIteration = 0;
                        n.sourceNoteId = -1;
                    });
                    want = now();
                    loop = loopNow (loopId);
                    regenerateWholeLists (want.notes, want.links, loop, p.getNotesAndLinks().getNoteStore().peekNextNoteId(), p.getNotesAndLinks().getLinkStore().nextLinkId());
                    p.getNotesAndLinks().regenerateLoopRepetitions (loopId);
                    EXPECT_EQ (fullReads(), reads + 1) << what;
                    break;
                }
                default:
                    // A plain edit between: a link among plain notes, or a plain note deleted.
                    regenerates = false;
                    if (pick (2) == 0 || plain.size() < 4)
                        link (plain[(std::size_t) pick ((int) plain.size())], note (30 + pick (20), 60.0f + (float) round), 9, 8);
                    else
                    {
                        const auto at = (std::size_t) pick ((int) plain.size());
                        p.getNotesAndLinks().deleteNoteById (plain[at]);
                        plain.erase (plain.begin() + (std::ptrdiff_t) at);
                    }
                    break;
            }
            if (regenerates)
            {
                expectSame (now(), want, what);
                EXPECT_EQ (loopNow (loopId).repetitions, loop.repetitions) << what;
            }
            expectInStep (what);
            steps.push_back (now());
        }
        for (auto i = steps.size() - 1; i > 0; --i)
        {
            p.getUndoSteps().undo();
            expectSame (now(), steps[i - 1], "undone to " + std::to_string (i - 1));
        }
        expectInStep ("all undone");
        for (std::size_t i = 1; i < steps.size(); ++i)
        {
            p.getUndoSteps().redo();
            expectSame (now(), steps[i], "redone to " + std::to_string (i));
        }
        expectInStep ("all redone");

        // Undo puts tagged notes back without a loop edit telling of them:
        // loop edits after it still match the whole lists.
        for (int k = pick ((int) steps.size() / 2); k > 0; --k)
            p.getUndoSteps().undo();
        for (const auto& undone : p.getNotesAndLinks().getNoteLoops())
        {
            auto want = now();
            auto loop = undone;
            loop.repetitions = pick (4);
            regenerateWholeLists (want.notes, want.links, loop, p.getNotesAndLinks().getNoteStore().peekNextNoteId(), p.getNotesAndLinks().getLinkStore().nextLinkId());
            p.getNotesAndLinks().setLoopRepetitions (undone.id, loop.repetitions);
            expectSame (now(), want, "loop " + std::to_string (undone.id) + " after undo");
        }
        expectInStep ("after undo");
    }
};
} // namespace

TEST_F (LoopRepeatsRandomEdits, RegenerationMatchesTheWholeListsThroughUndoAndRedo) { editAtRandom (false, 40); }

// Within the undo history's depth, so a few seeds instead of more rounds.
class LoopEditsAtRandom : public LoopRepeatsRandomEdits, public ::testing::WithParamInterface<unsigned>
{
};

TEST_P (LoopEditsAtRandom, JoiningNotesAndDeletingLoopsMatchTheWholeListsThroughUndoAndRedo)
{
    rng.seed (GetParam());
    editAtRandom (true, 40);
}

INSTANTIATE_TEST_SUITE_P (Seeds, LoopEditsAtRandom, ::testing::Values (41u, 42u, 43u, 44u));

// The second loop's window starts inside the first's: making it takes only
// the notes the first left, and each loop's edits leave the other's notes.
TEST_P (LoopEditsAtRandom, OverlappingLoopsMatchTheWholeLists)
{
    rng.seed (GetParam() + 100u);
    editAtRandom (true, 40, { 4.0f, 6.0f });
}
