// Deleting clip notes through the processor leaves the clips and links a
// plain walk gives: the first MIDI clip (in track and clip order) holding the
// id loses every note with that id, a loop source its repeats too, a repeat
// stands for its source, and every link of the note goes. Checked for the
// first, a middle and the last note of a clip, linked or not, naming a sample
// or not, with ids shared inside a clip and across clips, for deletes in a
// row (the kept note tables patched by each), by id or by address, and after
// undo and redo.

#include "EditingFixture.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace
{
using editingtest::EditingFixture;

struct State
{
    std::vector<std::vector<std::vector<Sonvale::ClipNote>>> clips; // per track, per clip
    std::multiset<std::tuple<int, int, int>> links;                // id, slave, master

    static State of (const SonvaleProcessor& p)
    {
        State s;
        for (const auto& t : p.getTracks())
        {
            auto& track = s.clips.emplace_back();
            for (const auto& c : t.clips)
                track.push_back (c.notes.get());
        }
        for (const auto& l : p.getLinkStore().links())
            s.links.insert ({ l.id, l.slaveNoteId, l.masterNoteId });
        return s;
    }
};

bool isRepeat (const Sonvale::ClipNote& n) { return n.loopIteration > 0 || n.loopVerticalOctave != 0; }

// The delete as a walk over every clip note does it.
State plainDelete (State s, const SonvaleProcessor& p, int id)
{
    const auto kinds = [&] (std::size_t t, std::size_t c) { return p.getTracks()[t].clips[c].kind; };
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
Sonvale::TimelineNoteAddress addressOf (const SonvaleProcessor& p, int id)
{
    Sonvale::TimelineNoteAddress a;
    a.noteId = id;
    for (const auto& t : p.getTracks())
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
                EXPECT_EQ (a[i].samplePath, b[i].samplePath) << what;
                EXPECT_EQ (a[i].lyrics, b[i].lyrics) << what;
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
            Sonvale::editing::ScopedNoteLock held (p.getNoteLock());
            Sonvale::Clip audio;
            audio.id = 2;
            audio.kind = Sonvale::Clip::kindAudio;
            audio.startBeat = 8.0f;
            audio.lengthBeats = 4.0f;
            p.getTracksForEdit()[0].clips.push_back (audio);
        }
        clip (0, 3, 12.0f, 8.0f, 1, 8.0f, { 48, 50, 52, 53, 55, 57 }, &b);
        clip (1, 4, 0.0f, 8.0f, 1, 8.0f, { 72, 74, 76 }, &c);
        {
            Sonvale::editing::ScopedNoteLock held (p.getNoteLock());
            auto& tracks = p.getTracksForEdit();
            auto& first = tracks[0].clips[0].notes.edit();
            first[1].samplePath = "/samples/one.wav";
            first[5].samplePath = "/samples/two.wav";
            first[2].lyrics = "la";
            // A loop source in the second clip with two repeats after it.
            auto& second = tracks[0].clips[2].notes.edit();
            source = second[1].id;
            second[1].loopId = 9;
            for (int k = 1; k <= 2; ++k)
            {
                Sonvale::ClipNote r = second[1];
                r.id = p.getNoteStore().allocateNoteId();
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
        p.markNoteLinkDataChanged (true);
        const int f1 = note (60, 0.0f), f2 = note (67, 2.0f), f3 = note (48, 12.0f);
        p.createLinkWithRatio (a[0], f1, 3, 2, false, true);
        p.createLinkWithRatio (a[3], f2, 5, 4, false, true);
        p.createLinkWithRatio (f2, a[5], 4, 5, false, true);
        p.createLinkWithRatio (b[5], f3, 3, 2, false, true);
        p.createLinkWithRatio (c[2], a[3], 3, 2, false, true);
        ASSERT_EQ (p.getLinkStore().links().size(), 5u);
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
            p.saveUndoState ("Delete");
            const auto want = plainDelete (states.back(), p, id);
            // Every second delete through the note's address, as the editor gives it.
            if (const auto address = addressOf (p, id); i % 2 == 1 && address.kind == Sonvale::TimelineNoteAddress::kindClipNote)
                EXPECT_TRUE (p.deleteTimelineNoteByAddress (address));
            else
                p.deleteNoteById (id);
            states.push_back (State::of (p));
            expectSame (states.back(), want, "delete " + std::to_string (id));
        }
        for (auto i = states.size() - 1; i > 0; --i)
        {
            p.undo();
            expectSame (State::of (p), states[i - 1], "undone to " + std::to_string (i - 1));
        }
        for (std::size_t i = 1; i < states.size(); ++i)
        {
            p.redo();
            expectSame (State::of (p), states[i], "redone to " + std::to_string (i));
        }
        // Deleting again after the restores, then undoing it all.
        const int again = k.deletes.front();
        p.saveUndoState ("Delete");
        const auto want = plainDelete (states.back(), p, again);
        p.deleteNoteById (again);
        expectSame (State::of (p), want, "after redo");
        for (std::size_t i = 0; i < states.size(); ++i)
            p.undo();
        expectSame (State::of (p), start, "all undone");
    }
}
