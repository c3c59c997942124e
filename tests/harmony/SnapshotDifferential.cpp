/*
 * Makes projects and edit lists from seeds, moves a session's state in and out of undo snapshots,
 * and cuts a failing edit list down. A run starts from its seed's project and applies edits in
 * order, so replay and shrink repeat a failure by starting a new run from the same seed. Session's
 * capture and restoreState share noteReference and linkReference, the states that the stores'
 * change records are read against. Both therefore replace a reference and mark its store unchanged
 * together.
 */
#include "SnapshotDifferential.h"

#include "SnapshotDifferentialSession.h"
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
    // Kind and this table expand from the same list, so a drawn index is the Kind of that value.
    // The weights add up to 347: addNote, at 32, comes up in about 9 of 100 picks.
    static constexpr int weights[] = {
#define ZIBRO_DIFF_WEIGHT(kind, weight) weight,
        ZIBRO_DIFF_EDITS (ZIBRO_DIFF_WEIGHT)
#undef ZIBRO_DIFF_WEIGHT
    };
    std::discrete_distribution<int> pick (std::begin (weights), std::end (weights));
    std::vector<Edit> edits (count);
    for (auto& e : edits)
    {
        // loadProject has weight 0 and so is never picked by weight; it comes only from this
        // one-in-loadEvery draw.
        e.kind = rng() % loadEvery == 0 ? Kind::loadProject : static_cast<Kind> (pick (rng));
        for (auto& word : e.r)
            word = static_cast<uint32_t> (rng());
    }
    return edits;
}

void Session::restoreState (const StateSnapshot& s)
{
    // Read before the edit, while it still tells where the store may differ from noteReference.
    // The restore uses it to limit what it has to look at.
    const auto record = notes.changeRecord();
    UndoNoteRuns::Restored made;
    notes.editTelling ([&] (StoredNoteChunks& stored, std::vector<size_t>& written, NoteSplice& moved) {
        made = s.notes.restoreTelling (
            stored, noteReference, [&record] (size_t begin, size_t end) { return record.mayDiffer (begin, end); }, record.splice);
        // Only `written` is moved out of `made`; its stretch, goneIds and flags are still needed
        // for the id index below.
        written = std::move (made.written);
        moved = made.moved;
        return made.told;
    });
    const auto linkRecord = links.linkChangeRecord();
    const auto linkCount = links.links().size();
    // Untouched means that the unchanged front run covers the whole list.
    const bool untouched = ! linkRecord.everyLink && linkRecord.sameFront == linkCount;
    // The splices lead from linkReference to the target, so they fit only a store that still holds
    // the reference's links. With one link added since, 51 against 50, the sizes differ and the
    // links are restored whole.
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
    // Three outcomes: ids that changed within a known stretch are reindexed there alone; other id
    // changes, or an index out of step, rebuild it all; the same ids with an index in step need no
    // work.
    if (made.idsKeptOutside && made.stretch.any() && ! made.sameIds)
        notes.reindexStretch (made.stretch, made.goneIds);
    else if (! made.sameIds || ! notes.indexInStep())
        notes.rebuildNoteIdIndex();
    // The next change record counts from markUnchanged, so the reference has to be the state
    // restored here. An older one would make later captures and restores trust stretches that
    // differ.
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
        // Contents, next ids and both indexes change under one hold of the lock, so that no holder
        // of the lock meets new notes with an old index.
        const juce::SpinLock::ScopedLockType lock (notes.lock());
        notes.editAllNotes ([&stored] (std::vector<Note>& all) { all = std::move (stored); });
        links.mutableLinks() = std::move (linked);
        tracks = std::move (trackList);
        notes.setNextNoteId (nextNote);
        links.setNextLinkId (nextLink);
        notes.rebuildNoteIdIndex();
        links.rebuildLinkIdIndex (generation);
    }
    // One above the highest track id: ids 0 to 3 give 4, and an empty list gives 0.
    nextTrackId = 0;
    for (const auto& t : tracks)
        nextTrackId = std::max (nextTrackId, t.id + 1);
}

// `similar` may be null; it is a state handed to the parts' captures to compare with. Notes are
// also taken against noteReference, using the change record.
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
    // When any link may have changed, the record's counts are of no use and `similar` serves
    // instead. Otherwise linkReference is the base, with the lengths of the unchanged runs at the
    // front and back.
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
    // Gives 0 to n - 1; n must be above zero, since it is the divisor.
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
            // Clips of one track never overlap: the latest offset is 28 beats and the longest clip
            // 16, looped or not, so each ends by beat 44 of its 64.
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
                // Starts run up to 7.75 beats, so a clip looped every 4 beats can also hold notes
                // that start after its loop's end.
                note.startBeat = static_cast<float> (pick (32)) * 0.25f;
                note.lengthBeats = 0.25f * static_cast<float> (1 + pick (8));
                note.midiNote = 48 + pick (24);
                clip.notes.edit().push_back (note);
                clipNotes.emplace_back (clip.id, note.id);
            }
            track.clips.push_back (std::move (clip));
        }
    // Counted as projected, loop passes included, because timelineNotes is a size of the timeline
    // and not of the stored notes.
    const auto clipTimeline = buildTimelineNotesWithClips (std::vector<Note> {}, p.tracks).size();
    // Testing before subtracting keeps the unsigned difference from wrapping. If clips give 700 of
    // 2000 notes, 1300 are free; if they give 1600, the floor makes it 600 and not 400.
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
        // A chord has at most four notes, which is why the loop stops four short of a third of the
        // free notes.
        const float start = static_cast<float> (pick (1024)) * 0.25f;
        const int key = 40 + pick (24);
        const auto root = addNote (start, key);
        // Must come before the chord's other notes are added, while the root is still the last
        // note.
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
            // addNote appends, so the last note is the chain's previous link and the starts climb
            // by 0.5 to 2 beats. Each chain has 61 notes and 60 links.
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
            // Children gather apart from `level`, which is being walked, and replace it
            // afterwards. One tree comes to 1 + 3 + 9 + 27 + 81 = 121 notes.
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
        // Both picks can hit the same clip note, so a link from a note to itself can occur.
        const auto& a = clipNotes[static_cast<size_t> (pick (static_cast<int> (clipNotes.size())))];
        const auto& b = clipNotes[static_cast<size_t> (pick (static_cast<int> (clipNotes.size())))];
        switch (pick (4))
        {
            case 0: someRatio (a.second, b.second); break;
            case 1: someRatio (a.second, p.notes[static_cast<size_t> (pick (static_cast<int> (p.notes.size())))].id); break;
            // Pass 1 is asked for whether or not the picked clip loops.
            case 2: someRatio (projectedClipNoteId (a.first, a.second, 1), b.second); break;
            default: someRatio (p.notes[static_cast<size_t> (pick (static_cast<int> (p.notes.size())))].id, a.second); break;
        }
    }
    // Note ids count up from 1 and stay far below 900000 at the default size, so these slaves name
    // no stored note.
    for (int k = 0; k < 10; ++k)
        someRatio (900000 + k, p.notes[static_cast<size_t> (pick (static_cast<int> (p.notes.size())))].id);
    return p;
}

// Gives text such as `addNote {1u, 2u, 3u, 4u}`, which replay wraps into an initialiser for an
// Edit that can be pasted into a test.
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
    // Runs before the first edit, so that an extra check it installs sees every build.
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

// Expects a list that already fails and does not test that itself. Unless the budget runs out,
// dropping any single edit of a result of two or more makes it pass. The clock is read only
// between rounds, so a round of trials can overrun it.
std::vector<Edit> shrinkSequence (std::vector<Edit> edits, const std::function<bool (const std::vector<Edit>&)>& fails,
                                         std::chrono::seconds budget)
{
    const auto until = std::chrono::steady_clock::now() + budget;
    size_t parts = 2;
    while (edits.size() >= 2 && std::chrono::steady_clock::now() < until)
    {
        // Rounded up, so the last part may be shorter: 5 edits in 2 parts are cut as 3 and 2, and
        // the min below keeps the second cut inside the list.
        const size_t step = (edits.size() + parts - 1) / parts;
        bool dropped = false;
        for (size_t from = 0; from < edits.size(); from += step)
        {
            std::vector<Edit> rest (edits.begin(), edits.begin() + static_cast<std::ptrdiff_t> (from));
            rest.insert (rest.end(), edits.begin() + static_cast<std::ptrdiff_t> (std::min (from + step, edits.size())), edits.end());
            if (fails (rest))
            {
                edits = std::move (rest);
                // One part fewer keeps the cut size about the same: 8 edits in 4 parts drop 2,
                // then 6 in 3 parts are again cut by 2.
                parts = std::max<size_t> (parts - 1, 2);
                dropped = true;
                break;
            }
        }
        if (dropped)
            continue;
        if (step == 1)
            break;
        // Nothing could be dropped, so the cuts get finer: 8 edits go from steps of 4 to 2 to 1,
        // and a fruitless round at 1 ends the search.
        parts = std::min (parts * 2, edits.size());
    }
    return edits;
}

std::vector<Edit> shrink (uint64_t seed, const std::vector<Edit>& edits, const Failure& failure, const RunSetUp& setUp)
{
    // `failure` must come from these same edits, as its index marks the last one kept; later edits
    // had no part in it.
    const std::vector<Edit> upTo (edits.begin(), edits.begin() + static_cast<std::ptrdiff_t> (failure.at + 1));
    return shrinkSequence (upTo, [seed, &setUp] (const std::vector<Edit>& tried) {
        EditRun run (seed);
        if (setUp)
            setUp (run);
        // Any failure counts, even at another edit or with another difference than the first.
        return run.apply (tried).has_value();
    });
}
} // namespace snapshotdiff
