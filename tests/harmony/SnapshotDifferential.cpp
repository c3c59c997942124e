#include "SnapshotDifferential.h"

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

std::string EditRun::addLinkBetween (int32_t slave, int32_t master, uint32_t ratioWord)
{
    auto& store = session.links;
    // As the program refuses them: a link to itself, one already there, one closing a loop.
    if (slave == master || store.hasLinkBetween (slave, master) || store.wouldCreateCycle (slave, master))
        return "link " + std::to_string (slave) + " -> " + std::to_string (master) + " refused";
    auto l = harmony::blankLink();
    l.id = store.allocateLinkId();
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = 1 + static_cast<int32_t> (ratioWord % 9);
    l.masterHarmonic = 1 + static_cast<int32_t> ((ratioWord >> 4) % 8);
    l.octaveTranspose = static_cast<int32_t> ((ratioWord >> 8) % 3) - 1;
    const juce::SpinLock::ScopedLockType lock (session.notes.lock());
    store.appendLink (l);
    session.generation.fetch_add (1);
    return "link " + std::to_string (l.id) + ": " + std::to_string (slave) + " = " + std::to_string (master) + " * "
           + std::to_string (l.slaveHarmonic) + "/" + std::to_string (l.masterHarmonic) + " oct " + std::to_string (l.octaveTranspose);
}

std::string EditRun::splitClip (ClipAt at, uint32_t where)
{
    auto& track = session.tracks[at.track];
    const Clip source = track.clips[at.clip];
    const float end = source.startBeat + std::max (source.lengthBeats, 0.0f);
    const float splitBeat = source.startBeat + 0.25f * static_cast<float> (1 + where % 64);
    if (! (splitBeat < end))
        return "split of clip " + std::to_string (source.id) + " past its end refused";
    const int leftId = editing::nextFreeClipId (session.tracks);
    Clip left = source, right;
    left.notes.edit().clear();
    left.id = leftId;
    left.loopCount = 1;
    left.lengthBeats = splitBeat - source.startBeat;
    right.id = leftId + 1;
    right.trackId = source.trackId;
    right.kind = source.kind;
    right.startBeat = splitBeat;
    right.lengthBeats = end - splitBeat;
    right.loopCount = 1;
    int counter = session.notes.peekNextNoteId();
    std::vector<editing::ClipNoteOrigin> origins;
    editing::appendClipNotesInTimelineRange (left, source, source.notes, source.startBeat, splitBeat, counter, &origins, 0);
    editing::appendClipNotesInTimelineRange (right, source, source.notes, splitBeat, end, counter, &origins, 1);
    editing::ReplacedClipNotes replaced;
    for (const auto& o : origins)
        replaced.record (o);
    replaced.removeClipContent (source);
    left.crossLinks.clear();
    const juce::SpinLock::ScopedLockType lock (session.notes.lock());
    track.clips.erase (track.clips.begin() + static_cast<std::ptrdiff_t> (at.clip));
    track.clips.push_back (std::move (left));
    track.clips.push_back (std::move (right));
    session.notes.setNextNoteId (counter);
    editing::applyClipLinkRemap (session.links, replaced, source.crossLinks, session.generation);
    session.generation.fetch_add (1);
    return "split clip " + std::to_string (source.id) + " at " + std::to_string (splitBeat) + " into " + std::to_string (leftId) + " and "
           + std::to_string (leftId + 1);
}

std::string EditRun::applyOne (const Edit& e, bool say)
{
    auto& s = session;
    auto& store = s.notes;
    const auto r = e.r;
    const auto text = [say] (auto&&... parts) {
        if (! say)
            return std::string();
        std::string out;
        ((out += parts), ...);
        return out;
    };
    const auto num = [] (auto v) { return std::to_string (v); };
    const auto lock = [&store] { return juce::SpinLock::ScopedLockType (store.lock()); };
    const auto stored = store.notes();

    if (e.kind == Kind::undo)
        return s.history.undo (s, false) ? "undo" : "undo (nothing to undo)";
    if (e.kind == Kind::redo)
        return s.history.redo (s, false) ? "redo" : "redo (nothing to redo)";
    if (e.kind == Kind::loadProject)
    {
        loadProject (projectSeed + 1000 + r[0] % 8);
        return text ("load project ", num (projectSeed + 1000 + r[0] % 8));
    }

    s.saveUndoStep();
    switch (e.kind)
    {
        case Kind::addNote:
        {
            Note n;
            n.id = store.allocateNoteId();
            n.trackId = s.tracks.empty() ? 0 : s.tracks[below (r[0], s.tracks.size())].id;
            n.startBeat = gridBeat (r[1], 1024) + (r[3] % 7 == 0 ? 0.00005f : 0.0f);
            n.lengthBeats = 0.25f * static_cast<float> (1 + r[2] % 8);
            n.midiNote = 36 + static_cast<int> (r[2] >> 8) % 48;
            n.isRoot = r[3] % 5 == 0;
            const auto l = lock();
            store.appendIndexed (n);
            s.generation.fetch_add (1);
            return text ("add note ", num (n.id), " at ", num (n.startBeat), " key ", num (n.midiNote), " track ", num (n.trackId));
        }
        case Kind::deleteNote:
        {
            if (stored.size() == 0)
                return "delete note (none)";
            const auto id = stored[below (r[0], stored.size())].id;
            const auto l = lock();
            store.eraseNotesWithId (id);
            auto ends = s.links.linksWithSlave (id).toVector();
            for (const auto p : s.links.linksWithMaster (id))
                ends.push_back (p);
            s.links.eraseLinksAt (std::move (ends), s.generation);
            s.generation.fetch_add (1);
            return text ("delete note ", num (id), " with its links");
        }
        case Kind::moveNote:
        case Kind::retimeNote:
        case Kind::editNote:
        {
            if (stored.size() == 0)
                return "edit note (none)";
            const auto id = stored[below (r[0], stored.size())].id;
            const auto l = lock();
            auto* n = store.findNoteForEdit (id);
            if (n == nullptr)
                return "edit note (not found)";
            std::string did;
            if (e.kind == Kind::moveNote)
            {
                n->startBeat = gridBeat (r[1], 1024) + (r[3] % 5 == 0 ? 0.00007f : 0.0f);
                if (r[2] % 3 == 0)
                    n->midiNote = 36 + static_cast<int> (r[2] >> 4) % 48;
                did = text ("move note ", num (id), " to ", num (n->startBeat), " key ", num (n->midiNote));
            }
            else if (e.kind == Kind::retimeNote)
            {
                n->lengthBeats = 0.125f * static_cast<float> (1 + r[1] % 32);
                did = text ("retime note ", num (id), " to length ", num (n->lengthBeats));
            }
            else
            {
                switch (r[1] % 5)
                {
                    case 0: n->velocity = 1 + static_cast<int> (r[2] % 127); break;
                    case 1: n->centsOffset = static_cast<float> (static_cast<int> (r[2] % 41) - 20); break;
                    case 2: n->isRoot = ! n->isRoot; break;
                    case 3: n->midiNote = 36 + static_cast<int> (r[2] % 48); break;
                    default: n->editDetails().samplePath = n->details().samplePath.isEmpty() ? "s.wav" : ""; break;
                }
                did = text ("edit note ", num (id), " field ", num (r[1] % 5));
            }
            s.generation.fetch_add (1);
            return did;
        }
        case Kind::addChord:
        {
            // A root and two notes over it at one start, each linked to it.
            const float start = gridBeat (r[0], 1024);
            const int key = 40 + static_cast<int> (r[1] % 24);
            const int track = s.tracks.empty() ? 0 : s.tracks[below (r[2], s.tracks.size())].id;
            std::vector<int32_t> ids;
            {
                const auto l = lock();
                for (int k = 0; k < 3; ++k)
                {
                    Note n;
                    n.id = store.allocateNoteId();
                    n.trackId = track;
                    n.startBeat = start;
                    n.midiNote = key + 4 * k;
                    n.isRoot = k == 0;
                    store.appendIndexed (n);
                    ids.push_back (n.id);
                }
                s.generation.fetch_add (1);
            }
            addLinkBetween (ids[1], ids[0], 5 + (4 << 4));
            addLinkBetween (ids[2], ids[0], 3 + (2 << 4));
            return text ("chord ", num (ids[0]), " ", num (ids[1]), " ", num (ids[2]), " at ", num (start));
        }
        case Kind::addLink: return addLinkBetween (someEnd (r[0], r[1]), someEnd (r[2], r[3] >> 1), r[3]);
        case Kind::chainLink:
        {
            // A link onto an end of the last one: chains and trees grow.
            const auto all = s.links.links();
            if (all.size() == 0)
                return "chain link (no links)";
            const auto last = all[all.size() - 1];
            return r[0] % 2 == 0 ? addLinkBetween (someEnd (r[1], r[2]), last.slaveNoteId, r[3])
                                 : addLinkBetween (last.slaveNoteId, someEnd (r[1], r[2]), r[3]);
        }
        case Kind::deleteLink:
        case Kind::changeRatio:
        case Kind::relinkEnds:
        {
            const auto count = s.links.links().size();
            if (count == 0)
                return "link edit (no links)";
            const auto p = below (r[0], count);
            const auto id = s.links.links()[p].id;
            const auto l = lock();
            if (e.kind == Kind::deleteLink)
            {
                s.links.eraseLinksAt ({ p }, s.generation);
                s.generation.fetch_add (1);
                return text ("delete link ", num (id));
            }
            if (e.kind == Kind::changeRatio)
            {
                auto& link = s.links.linkForEditAt (p);
                link.slaveHarmonic = r[1] % 10 == 0 ? 0 : 1 + static_cast<int32_t> (r[1] % 9);
                link.masterHarmonic = 1 + static_cast<int32_t> (r[2] % 8);
                link.octaveTranspose = static_cast<int32_t> (r[3] % 3) - 1;
                s.generation.fetch_add (1);
                return text ("ratio of link ", num (id), " ", num (link.slaveHarmonic), "/", num (link.masterHarmonic), " oct ",
                             num (link.octaveTranspose));
            }
            const auto master = someEnd (r[1], r[2]);
            const auto slave = s.links.links()[p].slaveNoteId;
            if (slave == master || s.links.wouldCreateCycle (slave, master))
                return text ("relink of link ", num (id), " refused");
            s.links.setLinkEnds (p, slave, master, s.generation);
            return text ("link ", num (id), " now to master ", num (master));
        }
        case Kind::addTrack:
        {
            const auto l = lock();
            s.tracks.emplace_back (s.nextTrackId++);
            s.generation.fetch_add (1);
            return text ("add track ", num (s.tracks.back().id));
        }
        case Kind::removeTrack:
        {
            if (s.tracks.size() <= 1)
                return "remove track (last one kept)";
            const auto j = below (r[0], s.tracks.size());
            const int trackId = s.tracks[j].id;
            // Every id that names a note of the track, as the track list's removal gathers them.
            std::unordered_set<int> gone;
            for (const auto& n : stored)
                if (n.trackId == trackId)
                    gone.insert (n.id);
            for (const auto& c : s.tracks[j].clips)
            {
                const auto passes = getClipLoopPasses (c);
                for (const auto& cn : c.notes)
                {
                    gone.insert (cn.id);
                    for (const auto& pass : passes)
                        gone.insert (projectedClipNoteId (c.id, cn.id, pass.repeatIndex));
                }
            }
            const auto l = lock();
            auto& all = s.links.mutableLinks();
            all.erase (std::remove_if (all.begin(), all.end(),
                                       [&gone] (const HarmonicLink& k) { return gone.count (k.slaveNoteId) != 0 || gone.count (k.masterNoteId) != 0; }),
                       all.end());
            store.editAllNotes ([trackId] (std::vector<Note>& notes) {
                notes.erase (std::remove_if (notes.begin(), notes.end(), [trackId] (const Note& n) { return n.trackId == trackId; }), notes.end());
            });
            s.tracks.erase (s.tracks.begin() + static_cast<std::ptrdiff_t> (j));
            store.rebuildNoteIdIndex();
            s.links.rebuildLinkIdIndex (s.generation);
            return text ("remove track ", num (trackId));
        }
        case Kind::reorderTracks:
        {
            if (s.tracks.size() < 2)
                return "reorder tracks (one track)";
            const auto a = below (r[0], s.tracks.size()), b = below (r[1], s.tracks.size());
            const auto l = lock();
            const auto moved = s.tracks[a].id;
            auto track = std::move (s.tracks[a]);
            s.tracks.erase (s.tracks.begin() + static_cast<std::ptrdiff_t> (a));
            s.tracks.insert (s.tracks.begin() + static_cast<std::ptrdiff_t> (std::min (b, s.tracks.size())), std::move (track));
            s.generation.fetch_add (1);
            return text ("move track ", num (moved), " to place ", num (std::min (b, s.tracks.size() - 1)));
        }
        case Kind::muteTrack:
        case Kind::soloTrack:
        {
            if (s.tracks.empty())
                return "mute/solo (no track)";
            auto& t = s.tracks[below (r[0], s.tracks.size())];
            auto& flag = e.kind == Kind::muteTrack ? t.muted : t.soloed;
            flag = ! flag;
            s.generation.fetch_add (1);
            return text (e.kind == Kind::muteTrack ? "mute" : "solo", " track ", num (t.id), flag ? " on" : " off");
        }
        case Kind::addClip:
        {
            if (s.tracks.empty())
                return "add clip (no track)";
            auto& track = s.tracks[below (r[0], s.tracks.size())];
            Clip c;
            c.id = editing::nextFreeClipId (s.tracks);
            c.trackId = track.id;
            c.startBeat = static_cast<float> (4 * (r[1] % 64));
            c.lengthBeats = 8.0f;
            if (r[2] % 2 == 0)
            {
                c.loopCount = 2 + static_cast<int> (r[2] % 3);
                c.loopLengthBeats = 4.0f;
                c.lengthBeats = 4.0f * static_cast<float> (c.loopCount);
            }
            for (uint32_t k = 0, count = 4 + r[3] % 12; k < count; ++k)
            {
                ClipNote n;
                n.id = store.allocateNoteId();
                n.startBeat = static_cast<float> ((r[3] >> k) % 16) * 0.25f;
                n.lengthBeats = 0.5f;
                n.midiNote = 48 + static_cast<int> ((r[2] >> k) % 24);
                c.notes.edit().push_back (n);
            }
            const auto l = lock();
            track.clips.push_back (std::move (c));
            s.generation.fetch_add (1);
            return text ("add clip ", num (track.clips.back().id), " on track ", num (track.id), " loop ", num (track.clips.back().loopCount));
        }
        case Kind::moveClip:
        case Kind::loopClip:
        case Kind::splitClip:
        case Kind::addClipNote:
        case Kind::deleteClipNote:
        case Kind::moveClipNote:
        {
            const auto at = someClip (r[0]);
            if (! at)
                return "clip edit (no clips)";
            if (e.kind == Kind::splitClip)
                return splitClip (*at, r[1]);
            auto& c = clip (*at);
            const auto l = lock();
            s.generation.fetch_add (1);
            switch (e.kind)
            {
                case Kind::moveClip:
                    c.startBeat = static_cast<float> (4 * (r[1] % 64)) + (r[2] % 5 == 0 ? 0.00005f : 0.0f);
                    return text ("move clip ", num (c.id), " to ", num (c.startBeat));
                case Kind::loopClip:
                    switch (r[1] % 4)
                    {
                        case 0: c.loopCount = 1 + static_cast<int> (r[2] % 4); break;
                        case 1: c.loopLengthBeats = static_cast<float> (r[2] % 3) * 2.0f; break;
                        case 2: c.loopStartBeat = static_cast<float> (r[2] % 3) * 0.5f; break;
                        default:
                            c.loopEventMode = c.loopEventMode == Clip::LoopEventMode::StartsOnly ? Clip::LoopEventMode::WindowOverlap
                                                                                                 : Clip::LoopEventMode::StartsOnly;
                            break;
                    }
                    c.lengthBeats = std::max (c.lengthBeats, c.loopLengthBeats * static_cast<float> (c.loopCount));
                    return text ("loop clip ", num (c.id), " count ", num (c.loopCount), " window ", num (c.loopStartBeat), "+",
                                 num (c.loopLengthBeats), " mode ", num (static_cast<int> (c.loopEventMode)));
                case Kind::addClipNote:
                {
                    ClipNote n;
                    n.id = store.allocateNoteId();
                    n.startBeat = static_cast<float> (r[1] % 32) * 0.25f;
                    n.lengthBeats = 0.25f * static_cast<float> (1 + r[2] % 8);
                    n.midiNote = 48 + static_cast<int> (r[3] % 24);
                    const auto place = c.notes.size() == 0 ? 0 : below (r[2] >> 8, c.notes.size() + 1);
                    c.notes.edit().insert (c.notes.begin() + static_cast<std::ptrdiff_t> (place), n);
                    return text ("add clip note ", num (n.id), " to clip ", num (c.id), " at ", num (n.startBeat));
                }
                case Kind::deleteClipNote:
                {
                    if (c.notes.empty())
                        return "delete clip note (empty clip)";
                    const auto k = below (r[1], c.notes.size());
                    const auto id = c.notes[k].id;
                    c.notes.edit().erase (c.notes.begin() + static_cast<std::ptrdiff_t> (k));
                    return text ("delete clip note ", num (id), " of clip ", num (c.id));
                }
                default:
                {
                    if (c.notes.empty())
                        return "move clip note (empty clip)";
                    auto& n = c.notes.edit()[below (r[1], c.notes.size())];
                    if (r[2] % 3 == 0)
                        n.lengthBeats = 0.25f * static_cast<float> (1 + r[3] % 8);
                    else
                        n.startBeat = static_cast<float> (r[3] % 32) * 0.25f;
                    if (r[2] % 4 == 1)
                        n.midiNote = 48 + static_cast<int> (r[3] % 24);
                    return text ("clip note ", num (n.id), " of clip ", num (c.id), " at ", num (n.startBeat), " length ",
                                 num (n.lengthBeats), " key ", num (n.midiNote));
                }
            }
        }
        default: return "?";
    }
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
