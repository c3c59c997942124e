// A solve of the linked groups that reach clip notes must answer exactly as
// the whole-project solve does for every note of those groups, or decline.
// Random projects put free notes beside looped clips (some cut by their
// window, some sharing source notes, some with equal ids, some with a free
// note's id or source; some stored notes carrying a clip instance's
// fields), with links among
// clip notes, free notes and across clips, links to projected repeat notes,
// to missing notes, self links and zero harmonics, and starts within the
// timeline's start tolerance of each other. Between solves the clips are
// edited, moved, copied and removed, so the kept index of clip notes is
// brought up to date each time.

#include "harmony/ClipNoteSources.h"
#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"
#include "harmony/SolvedProject.h"
#include "model/NoteIdRanges.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

namespace
{
using Sonvale::Clip;
using Sonvale::ClipNote;
using Sonvale::HarmonicLink;
using Sonvale::Note;
using Sonvale::Track;
namespace hy = Sonvale::harmony;

struct RandomProject
{
    std::vector<Note> notes;
    std::vector<Track> tracks;
    hy::LinkStore store;
    std::vector<int32_t> ids; // every id a link or a seed may name
};

int pick (std::mt19937& rng, int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }

// Starts on a grid, some just after a grid point: within the timeline's
// start tolerance of it, at its edge, or in a chain of such steps, so the
// whole timeline's runs decide their order.
float gridStart (std::mt19937& rng, int cells, float step)
{
    static constexpr float nudges[] = { 0.00005f, 0.00005f, 0.0001f, 0.00009f, 0.00015f, 0.00019f };
    const float grid = static_cast<float> (pick (rng, cells)) * step;
    return pick (rng, 6) == 0 ? grid + nudges[pick (rng, 6)] : grid;
}

void makeProject (RandomProject& p, std::mt19937& rng)
{
    int32_t nextId = 1;
    for (int i = 0, count = 4 + pick (rng, 10); i < count; ++i)
    {
        Note n;
        n.id = nextId++;
        n.midiNote = 36 + pick (rng, 48);
        n.startBeat = gridStart (rng, 24, 0.5f);
        n.lengthBeats = 0.5f;
        n.isRoot = pick (rng, 8) == 0;
        n.centsOffset = pick (rng, 5) == 0 ? static_cast<float> (pick (rng, 30) - 15) : 0.0f;
        p.notes.push_back (n);
        p.ids.push_back (n.id);
    }
    std::vector<int32_t> clipNoteIds;
    for (int t = 0, tracks = 1 + pick (rng, 2); t < tracks; ++t)
    {
        Track track (t + 1);
        for (int c = 0, clips = 1 + pick (rng, 3); c < clips; ++c)
        {
            Clip clip;
            clip.id = 10 * (t + 1) + c;
            clip.trackId = track.id;
            clip.kind = pick (rng, 10) == 0 ? Clip::kindAudio : Clip::kindMidi;
            clip.startBeat = static_cast<float> (pick (rng, 8));
            clip.lengthBeats = 2.0f + static_cast<float> (pick (rng, 6));
            clip.loopCount = pick (rng, 3) == 0 ? 1 : 2 + pick (rng, 3);
            clip.loopStartBeat = pick (rng, 2) == 0 ? 0.0f : 0.5f;
            clip.loopLengthBeats = 1.0f + static_cast<float> (pick (rng, 2));
            clip.loopEventMode = static_cast<Clip::LoopEventMode> (pick (rng, 2));
            std::vector<ClipNote> notes;
            for (int k = 0, count = 1 + pick (rng, 6); k < count; ++k)
            {
                ClipNote cn;
                cn.id = pick (rng, 12) == 0 && ! clipNoteIds.empty() ? clipNoteIds[(size_t) pick (rng, (int) clipNoteIds.size())]
                                                                      : nextId++;
                if (pick (rng, 40) == 0)
                    cn.id = p.notes[(size_t) pick (rng, (int) p.notes.size())].id; // a free note's id
                cn.midiNote = 40 + pick (rng, 40);
                cn.startBeat = gridStart (rng, 12, 0.25f);
                cn.lengthBeats = 0.25f + 0.25f * static_cast<float> (pick (rng, 4));
                cn.isRoot = pick (rng, 10) == 0;
                if (pick (rng, 6) == 0 && ! clipNoteIds.empty())
                    cn.sourceNoteId = clipNoteIds[(size_t) pick (rng, (int) clipNoteIds.size())];
                else if (pick (rng, 40) == 0)
                    cn.sourceNoteId = p.notes[(size_t) pick (rng, (int) p.notes.size())].id; // names a free note
                clipNoteIds.push_back (cn.id);
                p.ids.push_back (cn.id);
                notes.push_back (cn);
            }
            clip.notes = std::move (notes);
            track.clips.push_back (std::move (clip));
        }
        p.tracks.push_back (std::move (track));
    }
    // A few projected repeat notes, as links to cross passes name them.
    for (const auto& note : Sonvale::buildTimelineNotesWithClips (p.notes, p.tracks))
        if (note.id < 0 && pick (rng, 10) == 0)
            p.ids.push_back (note.id);

    for (int i = 0, links = static_cast<int> (p.ids.size()) + pick (rng, (int) p.ids.size()); i < links; ++i)
    {
        auto l = hy::blankLink();
        l.id = i + 1;
        const auto any = [&] {
            const auto id = p.ids[(size_t) pick (rng, (int) p.ids.size())];
            return id < 0 && pick (rng, 4) != 0 ? p.ids[(size_t) pick (rng, (int) p.ids.size())] : id;
        };
        l.slaveNoteId = any();
        l.masterNoteId = pick (rng, 30) == 0 ? 5000 + pick (rng, 5) : any(); // sometimes a missing note
        if (pick (rng, 40) == 0)
            l.masterNoteId = l.slaveNoteId;
        l.slaveHarmonic = pick (rng, 15) == 0 ? 0 : 1 + pick (rng, 9);
        l.masterHarmonic = 1 + pick (rng, 9);
        l.octaveTranspose = pick (rng, 3) - 1;
        p.store.appendLink (l);
    }
}

bool clipsName (const std::vector<Track>& tracks, int32_t id)
{
    bool any = false;
    for (const auto& t : tracks)
        for (const auto& c : t.clips)
            if (c.kind == Clip::kindMidi)
                for (const auto& n : c.notes)
                {
                    any = true;
                    if (n.id == id || n.sourceNoteId == id)
                        return true;
                }
    return any && id < 0;
}

hy::SolvedProject::PartSource sourceFor (const RandomProject& p, const hy::ClipNoteSources& index)
{
    hy::SolvedProject::PartSource source;
    // As the processor gives them: a stored note carrying a clip instance's
    // fields is no free note, and its id names a projected note.
    source.freeNote = [&p] (int32_t id) -> const Note* {
        for (const auto& n : p.notes)
            if (n.id == id)
                return n.fromClipId < 0 ? &n : nullptr;
        return nullptr;
    };
    source.namesOtherNote = [&p] (int32_t id) {
        return clipsName (p.tracks, id)
               || std::any_of (p.notes.begin(), p.notes.end(), [id] (const Note& n) { return n.id == id && n.fromClipId >= 0; });
    };
    source.clipNotes = &index;
    return source;
}

// An edit the kept index must follow: a pitch (same ids, new revision), a
// note's id or source, a note added or removed, or a clip moved.
void editClips (RandomProject& p, std::mt19937& rng, int32_t& nextId)
{
    auto& track = p.tracks[(size_t) pick (rng, (int) p.tracks.size())];
    const auto at = (size_t) pick (rng, (int) track.clips.size());
    const int op = pick (rng, 8);
    if (op >= 5)
    {
        // The clips' layout: a clip moved to any place of any track, a copy
        // of it (its own clip id, the same notes) put in anywhere, or a
        // clip removed, where its track keeps one.
        const bool alone = track.clips.size() == 1;
        if (op == 7 && ! alone)
        {
            track.clips.erase (track.clips.begin() + (std::ptrdiff_t) at);
            return;
        }
        auto moved = track.clips[at];
        if (op == 5 && ! alone)
            track.clips.erase (track.clips.begin() + (std::ptrdiff_t) at);
        else
            moved.id = nextId++;
        auto& to = p.tracks[(size_t) pick (rng, (int) p.tracks.size())];
        moved.trackId = to.id;
        to.clips.insert (to.clips.begin() + pick (rng, (int) to.clips.size() + 1), moved);
        return;
    }
    auto& clip = track.clips[at];
    auto& notes = clip.notes.edit();
    switch (op)
    {
        case 0:
            if (! notes.empty())
                notes[(size_t) pick (rng, (int) notes.size())].midiNote = 40 + pick (rng, 40);
            break;
        case 1:
            if (! notes.empty())
            {
                auto& n = notes[(size_t) pick (rng, (int) notes.size())];
                n.id = nextId;
                p.ids.push_back (nextId++);
            }
            break;
        case 2:
            if (! notes.empty())
                notes[(size_t) pick (rng, (int) notes.size())].sourceNoteId = p.ids[(size_t) pick (rng, (int) p.ids.size())];
            break;
        case 3:
        {
            ClipNote cn;
            cn.id = nextId;
            cn.startBeat = gridStart (rng, 12, 0.25f);
            cn.lengthBeats = 0.5f;
            notes.insert (notes.begin() + pick (rng, (int) notes.size() + 1), cn);
            p.ids.push_back (nextId++);
            break;
        }
        default:
            clip.startBeat += 0.5f;
            if (notes.size() > 1)
                notes.erase (notes.begin() + pick (rng, (int) notes.size()));
            break;
    }
}

// Every answer the part gives for the seeds and the notes it holds.
void expectSameAnswers (const hy::SolvedProject& whole, const hy::SolvedProject& part, const std::vector<int32_t>& seeds,
                        int trial)
{
    std::set<int32_t> asked (seeds.begin(), seeds.end());
    for (const auto& n : part.timeline())
    {
        if (n.id >= 0)
            asked.insert (n.id);
        asked.insert (n.sourceNoteId >= 0 ? n.sourceNoteId : n.id);
    }
    for (const auto id : asked)
    {
        // Repeat ids are answered for when asked about: the seeds.
        if (id < 0 && std::find (seeds.begin(), seeds.end(), id) == seeds.end())
            continue;
        EXPECT_EQ (whole.solvedFrequencyOf (id), part.solvedFrequencyOf (id)) << "trial " << trial << " id " << id;
        EXPECT_EQ (whole.frequencyOf (id), part.frequencyOf (id)) << "trial " << trial << " id " << id;
        const auto* a = whole.timelineNote (id);
        const auto* b = part.timelineNote (id);
        ASSERT_EQ (a == nullptr, b == nullptr) << "trial " << trial << " id " << id;
        if (a != nullptr)
        {
            EXPECT_EQ (a->startBeat, b->startBeat) << "trial " << trial << " id " << id;
            EXPECT_EQ (a->midiNote, b->midiNote) << "trial " << trial << " id " << id;
            EXPECT_EQ (a->fromClipId, b->fromClipId) << "trial " << trial << " id " << id;
            EXPECT_EQ (a->fromClipRepeatIndex, b->fromClipRepeatIndex) << "trial " << trial << " id " << id;
            EXPECT_EQ (a->lengthBeats, b->lengthBeats) << "trial " << trial << " id " << id;
        }
        EXPECT_EQ (part.covers (id), b != nullptr) << "trial " << trial << " id " << id;
    }
    // With clip notes, whose graph ids rise in timeline order, the part's
    // notes in the whole timeline's order (those whose id names one
    // timeline note alone). A part of free notes alone needs only its
    // first member in place.
    const auto& held = part.timeline();
    if (std::none_of (held.begin(), held.end(), [] (const Note& n) { return n.fromClipId >= 0; }))
        return;
    std::map<int32_t, int> countOf, placeOf;
    for (size_t at = 0; at < whole.timeline().size(); ++at)
    {
        const auto id = whole.timeline()[at].id;
        ++countOf[id];
        placeOf[id] = static_cast<int> (at);
    }
    int last = -1;
    for (const auto& n : held)
        if (countOf[n.id] == 1)
        {
            EXPECT_LT (last, placeOf[n.id]) << "trial " << trial << " id " << n.id << " out of timeline order";
            last = placeOf[n.id];
        }
}
} // namespace

TEST (SolvedProjectClipPart, GroupsReachingClipNotesAnswerAsTheWholeProjectDoes)
{
    std::mt19937 rng (4242);
    hy::ClipNoteSources index; // kept across projects and edits, as the processor keeps it
    int answered = 0, declined = 0, withClipNotes = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        RandomProject p;
        makeProject (p, rng);
        int32_t nextId = 1000 + trial * 100;
        // A third of the projects hold stored notes carrying a clip
        // instance's fields, as loaded data may: copies of timeline notes,
        // with a new id or the one they were projected with.
        if (trial % 3 == 0)
        {
            std::mt19937 extra (static_cast<unsigned> (trial));
            const auto timeline = Sonvale::buildTimelineNotesWithClips (p.notes, p.tracks);
            for (int k = 0, count = 1 + pick (extra, 2); k < count && ! timeline.empty(); ++k)
            {
                auto copy = timeline[(size_t) pick (extra, (int) timeline.size())];
                if (copy.fromClipId < 0)
                    continue;
                if (pick (extra, 2) == 0)
                {
                    copy.id = nextId++;
                    p.ids.push_back (copy.id);
                }
                p.notes.push_back (copy);
            }
        }
        for (int round = 0; round < 4; ++round)
        {
            if (round > 0)
                editClips (p, rng, nextId);
            index.refresh (p.tracks);
            const hy::SolvedProject whole (p.notes, p.tracks, p.store.links());
            for (int ask = 0; ask < 4; ++ask)
            {
                std::vector<int32_t> seeds;
                for (int s = 0, count = 1 + pick (rng, 2); s < count; ++s)
                    seeds.push_back (p.ids[(size_t) pick (rng, (int) p.ids.size())]);
                // Half the asks read the stored starts from a kept index.
                auto source = sourceFor (p, index);
                hy::StoredNoteStarts starts;
                if (ask % 2 == 1)
                    source.storedStarts = [&]() -> const hy::StoredNoteStarts& {
                        starts.refresh (p.notes, Sonvale::NoteChangeHint {});
                        return starts;
                    };
                const auto part = hy::SolvedProject::solveGroupsOf (seeds, p.notes, p.tracks, p.store, source);
                if (! part)
                {
                    ++declined;
                    continue;
                }
                ++answered;
                const auto& held = part->timeline();
                withClipNotes += std::any_of (held.begin(), held.end(), [] (const Note& n) { return n.fromClipId >= 0; }) ? 1 : 0;
                expectSameAnswers (whole, *part, seeds, trial);
                if (HasFatalFailure())
                    return;
            }
        }
    }
    // Many asks are answered alone (the mix above declines often on
    // purpose): the comparison is not empty.
    EXPECT_GT (2 * answered, declined);
    EXPECT_GT (2 * withClipNotes, answered) << "most answered groups hold clip notes";
}

// Each group the solve once left to the whole-project solve, in a small
// project: a free note (id 1) before a clip looped over four passes whose
// notes 2 and 3 are linked 3:2, with 4 in a second clip beside it.
TEST (SolvedProjectClipPart, GroupsOnceLeftToTheWholeSolveAnswerAsItDoes)
{
    const auto base = [] (RandomProject& p) {
        Note free;
        free.id = 1;
        free.midiNote = 57;
        free.startBeat = 0.25f;
        free.lengthBeats = 0.5f;
        p.notes.push_back (free);
        Track track (1);
        for (const auto& [clipId, start, firstNote] : { std::tuple { 10, 1.0f, 2 }, std::tuple { 11, 9.0f, 4 } })
        {
            Clip clip;
            clip.id = clipId;
            clip.trackId = 1;
            clip.startBeat = start;
            clip.lengthBeats = 8.0f;
            clip.loopCount = 4;
            clip.loopLengthBeats = 2.0f;
            std::vector<ClipNote> notes;
            for (int k = 0; k < (clipId == 10 ? 2 : 1); ++k)
            {
                ClipNote cn;
                cn.id = firstNote + k;
                cn.midiNote = 48 + 7 * k;
                cn.startBeat = 0.5f * static_cast<float> (k);
                cn.lengthBeats = 0.5f;
                cn.isRoot = k == 0 && clipId == 10;
                notes.push_back (cn);
            }
            clip.notes = std::move (notes);
            track.clips.push_back (std::move (clip));
        }
        p.tracks.push_back (std::move (track));
        p.store.appendLink ({ 1, 3, 2, 3, 2, 0 });
    };
    const auto repeat = [] (int32_t noteId, int pass) { return Sonvale::projectedClipNoteId (10, noteId, pass); };
    struct Case
    {
        const char* name;
        void (*change) (RandomProject&);
        std::vector<int32_t> seeds;
        bool alone;
    };
    const std::vector<Case> cases {
        { "a link across passes asked about by its repeat ids",
          [] (RandomProject& p) { p.store.appendLink ({ 2, Sonvale::projectedClipNoteId (10, 3, 2), Sonvale::projectedClipNoteId (10, 2, 1), 5, 4, 0 }); },
          { repeat (3, 2), repeat (2, 1) }, true },
        { "a repeat id no link names", [] (RandomProject&) {}, { repeat (3, 3) }, true },
        { "a live note's id", [] (RandomProject&) {}, { Sonvale::liveInputNoteId (0, 60), 2 }, true },
        { "a free note whose id another clip's note has as its source",
          [] (RandomProject& p) {
              p.tracks[0].clips[1].notes.edit()[0].sourceNoteId = 1;
              p.store.appendLink ({ 2, 1, 2, 5, 4, 0 });
          },
          { 2 }, true },
        { "a clip note with a free note's id",
          [] (RandomProject& p) {
              p.tracks[0].clips[1].notes.edit()[0].id = 1;
              p.store.appendLink ({ 2, 1, 3, 5, 4, 0 });
          },
          { 3 }, true },
        { "a link from an id two clip notes have to a repeat",
          [] (RandomProject& p) {
              p.tracks[0].clips[1].notes.edit()[0].id = 3;
              p.store.appendLink ({ 2, 3, Sonvale::projectedClipNoteId (10, 2, 1), 5, 4, 0 });
          },
          { 2 }, true },
        { "a link from a repeat to a free note whose id a clip note has",
          [] (RandomProject& p) {
              p.tracks[0].clips[1].notes.edit()[0].id = 1;
              p.store.appendLink ({ 2, Sonvale::projectedClipNoteId (10, 3, 1), 1, 5, 4, 0 });
          },
          { 2 }, true },
        { "a clip note with a free note's id and another note as its source",
          [] (RandomProject& p) {
              auto& other = p.tracks[0].clips[1].notes.edit()[0];
              other.id = 1;
              other.sourceNoteId = 2;
          },
          { 2 }, true },
        { "a link to a free note's id from its clip note's next pass",
          [] (RandomProject& p) {
              p.tracks[0].clips[0].notes.edit()[1].id = 1;
              p.store.appendLink ({ 2, Sonvale::projectedClipNoteId (10, 1, 1), 1, 5, 4, 0 });
              p.store.appendLink ({ 3, 1, 2, 3, 2, 0 });
          },
          { 2, repeat (1, 3) }, true },
        { "a stored note carrying a clip instance's fields, outside the group",
          [] (RandomProject& p) { p.notes.front().fromClipId = 10; }, { 2 }, true },
        { "a stored note carrying the fields of an instance of the group's note",
          [] (RandomProject& p) {
              p.notes.front().fromClipId = 10;
              p.notes.front().sourceNoteId = 2;
          },
          { 2 }, false },
        { "a stored note with the id of the group's repeat",
          [] (RandomProject& p) {
              p.notes.front().fromClipId = 10;
              p.notes.front().id = Sonvale::projectedClipNoteId (10, 3, 1);
          },
          { 2 }, false },
        { "a stored note with a repeat id no clip note has, linked to the group",
          [] (RandomProject& p) {
              p.notes.front().fromClipId = 10;
              p.notes.front().id = Sonvale::projectedClipNoteId (10, 2, 9);
              p.store.appendLink ({ 2, p.notes.front().id, 2, 5, 4, 0 });
          },
          { 2 }, false },
    };
    for (size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE (cases[c].name);
        RandomProject p;
        base (p);
        cases[c].change (p);
        hy::ClipNoteSources index;
        index.refresh (p.tracks);
        const hy::SolvedProject whole (p.notes, p.tracks, p.store.links());
        const auto part = hy::SolvedProject::solveGroupsOf (cases[c].seeds, p.notes, p.tracks, p.store, sourceFor (p, index));
        ASSERT_EQ (part.has_value(), cases[c].alone);
        if (part)
            expectSameAnswers (whole, *part, cases[c].seeds, static_cast<int> (c));
    }
}

TEST (SolvedProjectClipPart, KeptIndexFindsClipNotesAsAFreshOneDoes)
{
    std::mt19937 rng (99);
    hy::ClipNoteSources kept;
    for (int trial = 0; trial < 100; ++trial)
    {
        RandomProject p;
        makeProject (p, rng);
        int32_t nextId = 1000;
        for (int round = 0; round < 6; ++round)
        {
            editClips (p, rng, nextId);
            kept.refresh (p.tracks);
            hy::ClipNoteSources fresh;
            fresh.refresh (p.tracks);
            for (const auto id : p.ids)
            {
                const auto same = [&] (auto a, auto b) {
                    ASSERT_EQ (a.size(), b.size()) << "trial " << trial << " id " << id;
                    for (size_t i = 0; i < a.size(); ++i)
                    {
                        EXPECT_EQ (a[i].clip, b[i].clip);
                        EXPECT_EQ (a[i].note, b[i].note);
                    }
                };
                same (kept.withId (id), fresh.withId (id));
                same (kept.withSource (id), fresh.withSource (id));
            }
        }
    }
}
