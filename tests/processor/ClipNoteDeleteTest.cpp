// Deleting clip notes through the processor leaves the clips and links a
// plain walk gives: the first MIDI clip (in track and clip order) holding the
// id loses every note with that id, a loop source its repeats too, a repeat
// stands for its source, and every link of the note goes. Checked for the
// first, a middle and the last note of a clip, linked or not, naming a sample
// or not, with ids shared inside a clip and across clips, for deletes in a
// row (the kept note tables patched by each), by id or by address, and after
// undo and redo; and after random adds into clips and moves of clip notes
// through their scratch notes.

#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "processor/ProcessorFacets.h"
#include "EditingFixture.h"
#include "editing/TimelineNoteAddress.h"
#include "model/Clip.h"
#include "model/ClipNote.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>

namespace
{
using editingtest::EditingFixture;

struct State
{
    std::vector<std::vector<std::vector<Sonvale::ClipNote>>> clips; // per track, per clip
    std::multiset<std::tuple<int, int, int>> links;                // id, slave, master

    static State of (const ProcessorFacets& p)
    {
        State s;
        for (const auto& t : p.getTrackSettings().getTracks())
        {
            auto& track = s.clips.emplace_back();
            for (const auto& c : t.clips)
                track.push_back (c.notes.toVector());
        }
        for (const auto& l : p.getNotesAndLinks().getLinkStore().links())
            s.links.insert ({ l.id, l.slaveNoteId, l.masterNoteId });
        return s;
    }
};

bool isRepeat (const Sonvale::ClipNote& n) { return n.loopIteration > 0 || n.loopVerticalOctave != 0; }

// The delete as a walk over every clip note does it.
State plainDelete (State s, const ProcessorFacets& p, int id)
{
    const auto kinds = [&] (std::size_t t, std::size_t c) { return p.getTrackSettings().getTracks()[t].clips[c].kind; };
    const auto find = [&] (int wanted) -> std::tuple<std::size_t, std::size_t, const Sonvale::ClipNote*> {
        for (std::size_t t = 0; t < s.clips.size(); ++t)
            for (std::size_t c = 0; c < s.clips[t].size(); ++c)
                if (kinds (t, c) == Sonvale::Clip::kindMidi)
                    for (const auto& n : s.clips[t][c])
                        if (n.id == wanted)
                            return { t, c, &n };
        return { 0, 0, nullptr };
    };
    for (std::set<int> seen { id };;)
    {
        const auto [t, c, n] = find (id);
        if (n == nullptr || ! isRepeat (*n) || n->sourceNoteId < 0 || ! seen.insert (n->sourceNoteId).second)
            break;
        id = n->sourceNoteId;
    }
    const auto [t, c, found] = find (id);
    if (found == nullptr)
        return s;
    const auto note = *found;
    const bool source = note.loopId >= 0 && note.sourceNoteId == -1;
    auto& notes = s.clips[t][c];
    notes.erase (std::remove_if (notes.begin(), notes.end(),
                                 [&] (const Sonvale::ClipNote& n) {
                                     return n.id == id || (source && n.loopId == note.loopId && n.sourceNoteId == id && isRepeat (n));
                                 }),
                 notes.end());
    for (auto it = s.links.begin(); it != s.links.end();)
        it = std::get<1> (*it) == id || std::get<2> (*it) == id ? s.links.erase (it) : std::next (it);
    return s;
}

// The clip note's address in the first clip a walk finds it in; a stored
// note's address when no clip holds it.
Sonvale::TimelineNoteAddress addressOf (const ProcessorFacets& p, int id)
{
    Sonvale::TimelineNoteAddress a;
    a.noteId = id;
    for (const auto& t : p.getTrackSettings().getTracks())
        for (const auto& c : t.clips)
            if (c.kind == Sonvale::Clip::kindMidi)
                for (const auto& n : c.notes)
                    if (n.id == id)
                    {
                        a.kind = Sonvale::TimelineNoteAddress::kindClipNote;
                        a.trackId = t.id;
                        a.clipId = c.id;
                        a.clipNoteId = id;
                        return a;
                    }
    return a;
}

void expectSame (const State& got, const State& want, const std::string& what)
{
    ASSERT_EQ (got.clips.size(), want.clips.size()) << what;
    for (std::size_t t = 0; t < got.clips.size(); ++t)
    {
        ASSERT_EQ (got.clips[t].size(), want.clips[t].size()) << what;
        for (std::size_t c = 0; c < got.clips[t].size(); ++c)
        {
            const auto& a = got.clips[t][c];
            const auto& b = want.clips[t][c];
            ASSERT_EQ (a.size(), b.size()) << what << " track " << t << " clip " << c;
            for (std::size_t i = 0; i < a.size(); ++i)
            {
                EXPECT_EQ (a[i].id, b[i].id) << what;
                EXPECT_EQ (a[i].midiNote, b[i].midiNote) << what;
                EXPECT_EQ (a[i].details().samplePath, b[i].details().samplePath) << what;
                EXPECT_EQ (a[i].details().lyrics, b[i].details().lyrics) << what;
            }
        }
    }
    EXPECT_EQ (got.links, want.links) << what;
}

class ClipNoteDelete : public EditingFixture
{
protected:
    std::vector<int> a, b, c; // clip notes of the clips on tracks 0, 0 and 1
    int source = -1, repeat = -1, shared = -1;

    void SetUp() override
    {
        clip (0, 1, 0.0f, 8.0f, 1, 8.0f, { 60, 62, 64, 65, 67, 69 }, &a);
        {
            auto held = p.getNotesAndLinks().lockNotes();
            Sonvale::Clip audio;
            audio.id = 2;
            audio.kind = Sonvale::Clip::kindAudio;
            audio.startBeat = 8.0f;
            audio.lengthBeats = 4.0f;
            p.getTrackSettings().getTracksForEdit()[0].clips.push_back (audio);
        }
        clip (0, 3, 12.0f, 8.0f, 1, 8.0f, { 48, 50, 52, 53, 55, 57 }, &b);
        clip (1, 4, 0.0f, 8.0f, 1, 8.0f, { 72, 74, 76 }, &c);
        {
            auto held = p.getNotesAndLinks().lockNotes();
            auto& tracks = p.getTrackSettings().getTracksForEdit();
            auto& first = tracks[0].clips[0].notes.edit();
            first[1].editDetails().samplePath = "/samples/one.wav";
            first[5].editDetails().samplePath = "/samples/two.wav";
            first[2].editDetails().lyrics = "la";
            // A loop source in the second clip with two repeats after it.
            auto& second = tracks[0].clips[2].notes.edit();
            source = second[1].id;
            second[1].loopId = 9;
            for (int k = 1; k <= 2; ++k)
            {
                Sonvale::ClipNote r = second[1];
                r.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
                r.loopIteration = k;
                r.sourceNoteId = source;
                r.startBeat += 2.0f * (float) k;
                second.push_back (r);
                repeat = r.id;
            }
            // An id held twice in the last clip and once in the second, which a walk meets first.
            shared = c[1];
            auto& third = tracks[1].clips[0].notes.edit();
            third.push_back (third[1]);
            third.back().midiNote = 79;
            auto copy = third[1];
            copy.midiNote = 40;
            tracks[0].clips[2].notes.edit().push_back (copy);
        }
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
        const int f1 = note (60, 0.0f), f2 = note (67, 2.0f), f3 = note (48, 12.0f);
        p.getNotesAndLinks().createLinkWithRatio (a[0], f1, 3, 2, false, true);
        p.getNotesAndLinks().createLinkWithRatio (a[3], f2, 5, 4, false, true);
        p.getNotesAndLinks().createLinkWithRatio (f2, a[5], 4, 5, false, true);
        p.getNotesAndLinks().createLinkWithRatio (b[5], f3, 3, 2, false, true);
        p.getNotesAndLinks().createLinkWithRatio (c[2], a[3], 3, 2, false, true);
        ASSERT_EQ (p.getNotesAndLinks().getLinkStore().links().size(), 5u);
    }
};
} // namespace

TEST_F (ClipNoteDelete, MatchesAPlainWalkInARowAndThroughUndoAndRedo)
{
    struct Case
    {
        const char* what;
        std::vector<int> deletes; // in order, each after the one before
    };
    const std::vector<Case> cases {
        { "first, linked as slave", { a[0], a[1], a[2] } },
        { "middle, linked both ways, then its neighbours", { a[3], a[2], a[4] } },
        { "last, naming a sample and a master", { a[5], a[1], a[0] } },
        { "unlinked middle then last of a clip", { b[2], b[5], b[0] } },
        { "loop source takes its repeats", { source, b[0], b[3] } },
        { "a repeat stands for its source", { repeat, b[4], b[5] } },
        { "an id shared inside a clip and with a later one", { shared, shared, c[0] } },
        { "every note of a clip, front to back", { c[0], c[1], c[2], shared } },
        { "an id no note has", { -5, a[4], 999999 } },
    };
    const auto start = State::of (p);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // Each case from the same project: back to the start through undo.
        std::vector<State> states { State::of (p) };
        expectSame (states.back(), start, "before");
        for (std::size_t i = 0; i < k.deletes.size(); ++i)
        {
            const int id = k.deletes[i];
            p.getUndoSteps().saveUndoState ("Delete");
            const auto want = plainDelete (states.back(), p, id);
            // Every second delete through the note's address, as the editor gives it.
            if (const auto address = addressOf (p, id); i % 2 == 1 && address.kind == Sonvale::TimelineNoteAddress::kindClipNote)
                EXPECT_TRUE (p.getNotesAndLinks().deleteTimelineNoteByAddress (address));
            else
                p.getNotesAndLinks().deleteNoteById (id);
            states.push_back (State::of (p));
            expectSame (states.back(), want, "delete " + std::to_string (id));
        }
        for (auto i = states.size() - 1; i > 0; --i)
        {
            p.getUndoSteps().undo();
            expectSame (State::of (p), states[i - 1], "undone to " + std::to_string (i - 1));
        }
        for (std::size_t i = 1; i < states.size(); ++i)
        {
            p.getUndoSteps().redo();
            expectSame (State::of (p), states[i], "redone to " + std::to_string (i));
        }
        // Deleting again after the restores, then undoing it all.
        const int again = k.deletes.front();
        p.getUndoSteps().saveUndoState ("Delete");
        const auto want = plainDelete (states.back(), p, again);
        p.getNotesAndLinks().deleteNoteById (again);
        expectSame (State::of (p), want, "after redo");
        for (std::size_t i = 0; i < states.size(); ++i)
            p.getUndoSteps().undo();
        expectSame (State::of (p), start, "all undone");
    }
}

namespace
{
// The link indexes name the positions a scan over the links finds.
void expectLinkIndexesInStep (const ProcessorFacets& p, const std::string& what)
{
    const auto& store = p.getNotesAndLinks().getLinkStore();
    const auto& links = store.links();
    std::map<int, std::set<std::size_t>> slaves, masters;
    for (std::size_t i = 0; i < links.size(); ++i)
    {
        slaves[links[i].slaveNoteId].insert (i);
        masters[links[i].masterNoteId].insert (i);
        EXPECT_EQ (store.findLinkById (links[i].id), &links[i]) << what;
    }
    for (const auto& [id, want] : slaves)
    {
        const auto got = store.linksWithSlave (id).toVector();
        EXPECT_EQ (std::set<std::size_t> (got.begin(), got.end()), want) << what << " slave " << id;
    }
    for (const auto& [id, want] : masters)
    {
        const auto got = store.linksWithMaster (id).toVector();
        EXPECT_EQ (std::set<std::size_t> (got.begin(), got.end()), want) << what << " master " << id;
    }
}

std::vector<int> clipNoteIds (const ProcessorFacets& p)
{
    std::vector<int> ids;
    for (const auto& t : p.getTrackSettings().getTracks())
        for (const auto& c : t.clips)
            if (c.kind == Sonvale::Clip::kindMidi)
                for (const auto& n : c.notes)
                    ids.push_back (n.id);
    return ids;
}
} // namespace

// Notes added into clips and clip notes moved through their scratch notes
// (linked while they stand as one) keep the kept note tables told: deletes
// after them still match a plain walk, a scratch note's links follow it to
// its clip note, and the link indexes stay in step, through undo and redo.
TEST_F (ClipNoteDelete, AddsAndMovesThenDeletesMatchAPlainWalk)
{
    std::mt19937 rng (5);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    const int free = note (55, 4.0f);
    std::vector<State> done { State::of (p) }, undone;
    int deletes = 0, moves = 0, relinked = 0;
    for (int step = 0; step < 400; ++step)
    {
        const int op = pick (7);
        const auto what = "step " + std::to_string (step) + " op " + std::to_string (op);
        auto ids = clipNoteIds (p);
        if ((op == 5 && done.size() < 2) || (op == 6 && undone.empty()))
            continue;
        if (op < 5)
            p.getUndoSteps().saveUndoState ("Edit");
        if (op <= 1)
        {
            // Into the first clip or the second (its loop included).
            const float at = (pick (2) == 0 ? 0.0f : 12.0f) + 0.25f * (float) pick (28);
            p.getNotesAndLinks().addNoteWithParamsTargetingClipByStart (48 + pick (30), at, 0.5f, 100, p.getTrackSettings().getTracks()[0].id);
        }
        else if (op == 2 && ! ids.empty())
        {
            const int id = ids[(std::size_t) pick ((int) ids.size())];
            const auto place = addressOf (p, id);
            int scratch = -1;
            if (p.getClipEditing().createLinkedMidiClipNoteEditableProjection (place.trackId, place.clipId, id, 0, &scratch, true, false))
            {
                {
                    auto held = p.getNotesAndLinks().lockNotes();
                    if (auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (scratch))
                        n->midiNote = 50 + pick (20);
                }
                if (pick (2) == 0 && p.getNotesAndLinks().createLinkWithRatio (scratch, free, 3, 2, false, true))
                    ++relinked;
                auto want = State::of (p).links;
                std::multiset<std::tuple<int, int, int>> mapped;
                for (auto [linkId, slave, master] : want)
                    mapped.insert ({ linkId, slave == scratch ? id : slave, master == scratch ? id : master });
                p.getClipEditing().commitLinkedMidiClipNoteEditableProjections ({ { scratch, place.trackId, place.clipId, id, 0 } });
                EXPECT_EQ (State::of (p).links, mapped) << what;
                EXPECT_EQ (p.getNotesAndLinks().findNoteById (scratch), nullptr) << what;
                ++moves;
            }
        }
        else if (op == 3)
        {
            // A note a walk finds, or one no note has.
            const int id = ids.empty() || pick (6) == 0 ? 999999 : ids[(std::size_t) pick ((int) ids.size())];
            const auto want = plainDelete (done.back(), p, id);
            p.getNotesAndLinks().deleteNoteById (id);
            expectSame (State::of (p), want, what);
            ++deletes;
        }
        else if (op == 4 && ids.size() >= 2)
            p.getNotesAndLinks().createLinkWithRatio (ids[(std::size_t) pick ((int) ids.size())], pick (2) == 0 ? free : ids[(std::size_t) pick ((int) ids.size())],
                                   5, 4, true, true);
        else if (op == 5)
        {
            p.getUndoSteps().undo();
            undone.push_back (std::move (done.back()));
            done.pop_back();
            expectSame (State::of (p), done.back(), what + " undo");
            expectLinkIndexesInStep (p, what);
            continue;
        }
        else if (op == 6)
        {
            p.getUndoSteps().redo();
            done.push_back (std::move (undone.back()));
            undone.pop_back();
            expectSame (State::of (p), done.back(), what + " redo");
            expectLinkIndexesInStep (p, what);
            continue;
        }
        done.push_back (State::of (p));
        undone.clear();
        expectLinkIndexesInStep (p, what);
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_GT (deletes, 10);
    EXPECT_GT (moves, 10);
    EXPECT_GT (relinked, 3);
}
