#include "SnapshotDifferential.h"

#include "SnapshotComparison.h"
#include "SnapshotDifferentialSession.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace snapshotdiff
{
std::vector<Edit> randomEdits (uint64_t seed, size_t count)
{
    std::mt19937_64 rng (seed * 0x9E3779B97F4A7C15ull + 17);
    static constexpr int weights[] = {
#define ZIBRO_DIFF_WEIGHT(kind, weight) weight,
        ZIBRO_DIFF_EDITS (ZIBRO_DIFF_WEIGHT)
#undef ZIBRO_DIFF_WEIGHT
    };
    std::discrete_distribution<int> pick (std::begin (weights), std::end (weights));
    std::vector<Edit> edits (count);
    for (auto& e : edits)
    {
        e.kind = rng() % loadEvery == 0 ? Kind::loadProject : static_cast<Kind> (pick (rng));
        for (auto& word : e.r)
            word = static_cast<uint32_t> (rng());
    }
    return edits;
}

void Session::restoreState (const StateSnapshot& s)
{
    const auto record = notes.changeRecord();
    UndoNoteRuns::Restored made;
    notes.editTelling ([&] (StoredNoteChunks& stored, std::vector<size_t>& written, NoteSplice& moved) {
        made = s.notes.restoreTelling (
            stored, noteReference, [&record] (size_t begin, size_t end) { return record.mayDiffer (begin, end); }, record.splice);
        written = std::move (made.written);
        moved = made.moved;
        return made.told;
    });
    const auto linkRecord = links.linkChangeRecord();
    const auto linkCount = links.links().size();
    const bool untouched = ! linkRecord.everyLink && linkRecord.sameFront == linkCount;
    if ((linksAreReference || untouched) && linkReference.size() == linkCount)
    {
        std::vector<harmony::LinkStore::LinkSplice> splices;
        for (const auto& d : s.links.splicesFrom (linkReference))
            splices.push_back ({ d.at, d.removed, d.targetAt, d.inserted });
        links.restoreLinksSpliced (s.links.pieces(), splices, generation);
    }
    else
        links.restoreLinks (s.links.pieces(), generation);
    s.tracks.restoreInto (tracks);
    notes.setNextNoteId (s.nextNoteId);
    links.setNextLinkId (s.nextLinkId);
    nextTrackId = s.nextTrackId;
    if (made.idsKeptOutside && made.stretch.any() && ! made.sameIds)
        notes.reindexStretch (made.stretch, made.goneIds);
    else if (! made.sameIds || ! notes.indexInStep())
        notes.rebuildNoteIdIndex();
    noteReference = s.notes;
    notes.markUnchanged();
    linkReference = s.links;
    links.markLinksUnchanged();
    linksAreReference = false;
}

void Session::load (std::vector<Note> stored, std::vector<HarmonicLink> linked, std::vector<Track> trackList, int nextNote, int nextLink)
{
    history.clear();
    {
        const juce::SpinLock::ScopedLockType lock (notes.lock());
        notes.editAllNotes ([&stored] (std::vector<Note>& all) { all = std::move (stored); });
        links.mutableLinks() = std::move (linked);
        tracks = std::move (trackList);
        notes.setNextNoteId (nextNote);
        links.setNextLinkId (nextLink);
        notes.rebuildNoteIdIndex();
        links.rebuildLinkIdIndex (generation);
    }
    nextTrackId = 0;
    for (const auto& t : tracks)
        nextTrackId = std::max (nextTrackId, t.id + 1);
}

StateSnapshot Session::capture (const StateSnapshot* similar)
{
    StateSnapshot s;
    const auto record = notes.changeRecord();
    s.notes.capture (
        notes.notes(), similar != nullptr ? &similar->notes : nullptr, noteReference,
        [&record] (size_t begin, size_t end) { return record.mayDiffer (begin, end); }, record.splice);
    noteReference = s.notes;
    notes.markUnchanged();
    const auto linkRecord = links.linkChangeRecord();
    if (linkRecord.everyLink)
        s.links.capture (links.links(), similar != nullptr ? &similar->links : nullptr);
    else
        s.links.capture (links.links(), &linkReference, linkRecord.sameFront, linkRecord.sameBack);
    linkReference = s.links;
    links.markLinksUnchanged();
    linksAreReference = true;
    s.tracks.capture (tracks, similar != nullptr ? &similar->tracks : nullptr);
    s.nextNoteId = notes.peekNextNoteId();
    s.nextLinkId = links.nextLinkId();
    s.nextTrackId = nextTrackId;
    return s;
}

ProjectRecipe makeProject (uint64_t seed, size_t timelineNotes)
{
    std::mt19937 rng (static_cast<uint32_t> (seed * 2654435761u + 5));
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };
    ProjectRecipe p;
    const auto link = [&] (int32_t slave, int32_t master, int sh, int mh, int oct) {
        HarmonicLink l = harmony::blankLink();
        l.id = p.nextLink++;
        l.slaveNoteId = slave;
        l.masterNoteId = master;
        l.slaveHarmonic = sh;
        l.masterHarmonic = mh;
        l.octaveTranspose = oct;
        p.links.push_back (l);
    };
    static constexpr int ratios[][2] = { { 3, 2 }, { 5, 4 }, { 6, 5 }, { 4, 3 }, { 7, 4 }, { 9, 8 }, { 5, 3 } };
    const auto someRatio = [&] (int32_t slave, int32_t master) {
        const auto& r = ratios[pick (7)];
        link (slave, master, r[0], r[1], pick (3) - 1);
    };

    const int trackCount = 4;
    for (int t = 0; t < trackCount; ++t)
        p.tracks.emplace_back (t);
    // Clips: three a track, half of them looped.
    std::vector<std::pair<int, int>> clipNotes; // (clip id, clip note id)
    int clipId = 1;
    for (auto& track : p.tracks)
        for (int c = 0; c < 3; ++c)
        {
            Clip clip;
            clip.id = clipId++;
            clip.trackId = track.id;
            clip.startBeat = static_cast<float> (64 * c + 4 * pick (8));
            clip.lengthBeats = static_cast<float> (8 + 4 * pick (3));
            if (pick (2) == 0)
            {
                clip.loopCount = 2 + pick (3);
                clip.loopLengthBeats = 4.0f;
                clip.lengthBeats = 4.0f * static_cast<float> (clip.loopCount);
            }
            for (int n = 0, count = 20 + pick (20); n < count; ++n)
            {
                ClipNote note;
                note.id = p.nextNote++;
                note.startBeat = static_cast<float> (pick (32)) * 0.25f;
                note.lengthBeats = 0.25f * static_cast<float> (1 + pick (8));
                note.midiNote = 48 + pick (24);
                clip.notes.edit().push_back (note);
                clipNotes.emplace_back (clip.id, note.id);
            }
            track.clips.push_back (std::move (clip));
        }
    const auto clipTimeline = buildTimelineNotesWithClips (std::vector<Note> {}, p.tracks).size();
    const auto freeCount = std::max<size_t> (600, timelineNotes > clipTimeline ? timelineNotes - clipTimeline : 0);

    const auto addNote = [&] (float start, int key) {
        Note n;
        n.id = p.nextNote++;
        n.trackId = pick (trackCount);
        n.startBeat = start;
        n.lengthBeats = 0.25f * static_cast<float> (1 + pick (8));
        n.midiNote = key;
        n.velocity = 40 + pick (80);
        p.notes.push_back (n);
        return n.id;
    };
    // Chords: a root and two or three notes over it at the same start.
    while (p.notes.size() + 4 < freeCount / 3)
    {
        const float start = static_cast<float> (pick (1024)) * 0.25f;
        const int key = 40 + pick (24);
        const auto root = addNote (start, key);
        p.notes.back().isRoot = true;
        for (int k = 0, more = 2 + pick (2); k < more; ++k)
            someRatio (addNote (start, key + 3 + 4 * k), root);
    }
    // Long chains: each note the slave of the one before.
    for (int chain = 0; chain < 3; ++chain)
    {
        auto last = addNote (static_cast<float> (pick (64)), 60);
        for (int k = 0; k < 60; ++k)
        {
            const auto next = addNote (p.notes.back().startBeat + 0.5f * static_cast<float> (1 + pick (4)), 48 + pick (24));
            someRatio (next, last);
            last = next;
        }
    }
    // Trees: three children a note, four levels.
    for (int tree = 0; tree < 2; ++tree)
    {
        std::vector<int32_t> level { addNote (static_cast<float> (pick (256)), 50) };
        for (int depth = 0; depth < 4; ++depth)
        {
            std::vector<int32_t> below;
            for (const auto parent : level)
                for (int k = 0; k < 3; ++k)
                {
                    below.push_back (addNote (static_cast<float> (pick (1024)) * 0.25f, 40 + pick (40)));
                    someRatio (below.back(), parent);
                }
            level = std::move (below);
        }
    }
    // The rest unlinked.
    while (p.notes.size() < freeCount)
        addNote (static_cast<float> (pick (1024)) * 0.25f, 36 + pick (48));
    // Clip notes linked among themselves, to free notes, to a later pass's
    // copy, and a few links to no note.
    for (int k = 0; k < 150; ++k)
    {
        const auto& a = clipNotes[static_cast<size_t> (pick (static_cast<int> (clipNotes.size())))];
        const auto& b = clipNotes[static_cast<size_t> (pick (static_cast<int> (clipNotes.size())))];
        switch (pick (4))
        {
            case 0: someRatio (a.second, b.second); break;
            case 1: someRatio (a.second, p.notes[static_cast<size_t> (pick (static_cast<int> (p.notes.size())))].id); break;
            case 2: someRatio (projectedClipNoteId (a.first, a.second, 1), b.second); break;
            default: someRatio (p.notes[static_cast<size_t> (pick (static_cast<int> (p.notes.size())))].id, a.second); break;
        }
    }
    for (int k = 0; k < 10; ++k)
        someRatio (900000 + k, p.notes[static_cast<size_t> (pick (static_cast<int> (p.notes.size())))].id);
    return p;
}

EditRun::EditRun (uint64_t seed)
    : ownSession (std::make_unique<Session>()),
      ownIncremental (std::make_unique<harmony::RenderSnapshotBuilder>()),
      ownScratch (std::make_unique<harmony::RenderSnapshotBuilder>()),
      session (*ownSession),
      incremental (*ownIncremental),
      scratch (*ownScratch),
      projectSeed (seed)
{
    loadProject (seed);
}

EditRun::~EditRun() = default;

std::optional<Failure> EditRun::apply (const std::vector<Edit>& edits, std::string* log)
{
    for (size_t i = 0; i < edits.size(); ++i)
    {
        const auto what = applyOne (edits[i], log != nullptr);
        if (log != nullptr)
            *log += "  " + std::to_string (i) + ": " + what + "\n";
        if (auto difference = check (i); ! difference.empty())
            return Failure { i, std::move (difference) };
    }
    return std::nullopt;
}

std::unique_ptr<harmony::FrequencySnapshot> EditRun::buildFromScratch (uint64_t generation)
{
    const std::vector<HarmonicLink> linkList (session.links.links().begin(), session.links.links().end());
    scratch.reset();
    scratch.take (session.notes.notes(), session.tracks, linkList);
    return scratch.build (generation);
}

const std::vector<Track>& EditRun::tracks() const
{
    return session.tracks;
}

std::string EditRun::sameAnswers (const harmony::FrequencySnapshot& got, const harmony::FrequencySnapshot& want)
{
    std::vector<int32_t> ids { 0, -1, 900000, 987654 };
    for (const auto* s : { &got, &want })
    {
        s->noteIndex.forEach ([&ids] (int32_t id, size_t) { ids.push_back (id); });
        for (const auto& [key, members] : s->noteGroups)
            ids.push_back (key);
        for (const auto& n : s->notes)
            ids.push_back (n.sourceNoteId);
    }
    for (const auto id : ids)
        if (zibrotest::bitsOf (harmony::frequencyIn (got, id)) != zibrotest::bitsOf (harmony::frequencyIn (want, id)))
            return "query answer for id " + std::to_string (id) + ": " + std::to_string (harmony::frequencyIn (got, id)) + " != "
                   + std::to_string (harmony::frequencyIn (want, id));
    return {};
}

void EditRun::loadProject (uint64_t seed)
{
    auto p = makeProject (seed);
    session.load (std::move (p.notes), std::move (p.links), std::move (p.tracks), p.nextNote, p.nextLink);
}

std::string EditRun::check (size_t at)
{
    const auto generation = session.generation.load();
    std::unique_ptr<harmony::FrequencySnapshot> got;
    if (at >= staleAfter)
    {
        if (at == staleAfter)
        {
            staleNotes = session.notes.notes().toVector();
            staleLinks.assign (session.links.links().begin(), session.links.links().end());
            staleTracks = session.tracks;
        }
        incremental.take (staleNotes, staleTracks, staleLinks);
    }
    else
    {
        const juce::SpinLock::ScopedLockType lock (session.notes.lock());
        const auto hint = session.notes.takeChangeHint();
        incremental.take (session.notes.notes(), session.tracks, session.links, &hint, session.links.takeLinkChangeHint());
    }
    got = incremental.build (generation);
    reusedBuilds += incremental.lastBuildReused() ? 1 : 0;
    auto want = buildFromScratch (generation);
    if (got == nullptr || want == nullptr)
        return "no snapshot built";
    auto difference = zibrotest::snapshotDifference (*got, *want, zibrotest::GroupOrder::any);
    if (difference.empty() && at % answersEvery == 0)
        difference = sameAnswers (*got, *want);
    if (difference.empty() && alsoCheck)
        difference = alsoCheck (got, want, at);
    return difference;
}

std::optional<EditRun::ClipAt> EditRun::someClip (uint32_t word) const
{
    size_t count = 0;
    for (const auto& t : session.tracks)
        count += t.clips.size();
    if (count == 0)
        return std::nullopt;
    auto k = below (word, count);
    for (size_t t = 0; t < session.tracks.size(); ++t)
    {
        if (k < session.tracks[t].clips.size())
            return ClipAt { t, k };
        k -= session.tracks[t].clips.size();
    }
    return std::nullopt;
}

int32_t EditRun::someEnd (uint32_t word, uint32_t other) const
{
    const auto stored = session.notes.notes();
    switch (other % 8)
    {
        case 0:
        case 1:
        case 2:
        case 3:
            if (stored.size() > 0)
                return stored[below (word, stored.size())].id;
            [[fallthrough]];
        case 4:
        case 5:
        case 6:
            if (const auto at = someClip (word); at && ! clip (*at).notes.empty())
            {
                const auto& c = clip (*at);
                const auto& n = c.notes[below (other >> 3, c.notes.size())];
                return (other % 8) == 6 ? projectedClipNoteId (c.id, n.id, 1) : n.id;
            }
            [[fallthrough]];
        default: return 900000 + static_cast<int32_t> (word % 4);
    }
}

const Clip& EditRun::clip (ClipAt at) const
{
    return session.tracks[at.track].clips[at.clip];
}

Clip& EditRun::clip (ClipAt at)
{
    return session.tracks[at.track].clips[at.clip];
}

std::string describe (const Edit& e)
{
    std::string out = nameOf (e.kind);
    out += " {";
    for (int k = 0; k < 4; ++k)
        out += (k == 0 ? "" : ", ") + std::to_string (e.r[k]) + "u";
    return out + "}";
}

std::string replay (uint64_t seed, const std::vector<Edit>& edits, const RunSetUp& setUp)
{
    EditRun run (seed);
    if (setUp)
        setUp (run);
    std::string log;
    const auto failure = run.apply (edits, &log);
    std::string values;
    for (const auto& e : edits)
        values += "    { Kind::" + describe (e) + " },\n";
    return log + (failure ? "  fails at " + std::to_string (failure->at) + ": " + failure->what + "\n" : "  (passes alone)\n")
           + "  as values:\n" + values;
}

std::vector<Edit> shrinkSequence (std::vector<Edit> edits, const std::function<bool (const std::vector<Edit>&)>& fails,
                                         std::chrono::seconds budget)
{
    const auto until = std::chrono::steady_clock::now() + budget;
    size_t parts = 2;
    while (edits.size() >= 2 && std::chrono::steady_clock::now() < until)
    {
        const size_t step = (edits.size() + parts - 1) / parts;
        bool dropped = false;
        for (size_t from = 0; from < edits.size(); from += step)
        {
            std::vector<Edit> rest (edits.begin(), edits.begin() + static_cast<std::ptrdiff_t> (from));
            rest.insert (rest.end(), edits.begin() + static_cast<std::ptrdiff_t> (std::min (from + step, edits.size())), edits.end());
            if (fails (rest))
            {
                edits = std::move (rest);
                parts = std::max<size_t> (parts - 1, 2);
                dropped = true;
                break;
            }
        }
        if (dropped)
            continue;
        if (step == 1)
            break;
        parts = std::min (parts * 2, edits.size());
    }
    return edits;
}

std::vector<Edit> shrink (uint64_t seed, const std::vector<Edit>& edits, const Failure& failure, const RunSetUp& setUp)
{
    const std::vector<Edit> upTo (edits.begin(), edits.begin() + static_cast<std::ptrdiff_t> (failure.at + 1));
    return shrinkSequence (upTo, [seed, &setUp] (const std::vector<Edit>& tried) {
        EditRun run (seed);
        if (setUp)
            setUp (run);
        return run.apply (tried).has_value();
    });
}
} // namespace snapshotdiff
