// The driver's edits, made through the stores' own calls and the editing
// steps as the program makes them.

#include "SnapshotDifferentialSession.h"
#include "editing/ClipIds.h"
#include "editing/ClipLinkRemap.h"
#include "editing/ClipRanges.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace snapshotdiff
{
// Adds one link, or returns a refusal without touching the store. It takes the notes' lock itself,
// and a juce::SpinLock is not re-entrant, so a caller must have let go of that lock first.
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
    // Three parts of one word give a slave harmonic of 1 to 9, a master harmonic of 1 to 8 and an
    // octave of -1 to 1. The word 291 gives 1 + 3 = 4, then 1 + 18 % 8 = 3, then 1 - 1 = 0, so 4/3
    // at octave 0.
    l.slaveHarmonic = 1 + static_cast<int32_t> (ratioWord % 9);
    l.masterHarmonic = 1 + static_cast<int32_t> ((ratioWord >> 4) % 8);
    l.octaveTranspose = static_cast<int32_t> ((ratioWord >> 8) % 3) - 1;
    const juce::SpinLock::ScopedLockType lock (session.notes.lock());
    store.appendLink (l);
    session.generation.fetch_add (1);
    return "link " + std::to_string (l.id) + ": " + std::to_string (slave) + " = " + std::to_string (master) + " * "
           + std::to_string (l.slaveHarmonic) + "/" + std::to_string (l.masterHarmonic) + " oct " + std::to_string (l.octaveTranspose);
}

// Replaces a clip by two unlooped ones that meet at the split beat, with the notes of each range
// written out and the links carried over to them. The halves are built first, and the lock is
// taken just for the swap, so it must not be held on entry.
std::string EditRun::splitClip (ClipAt at, uint32_t where)
{
    auto& track = session.tracks[at.track];
    // A copy, because the clip is erased from the track below while its id, notes and cross links
    // are still needed.
    const Clip source = track.clips[at.clip];
    const float end = source.startBeat + std::max (source.lengthBeats, 0.0f);
    // The split lies 0.25 to 16 beats after the start. In a clip of 8 beats, where = 30 splits at
    // 7.75, while 31 gives 8.0, which is the end and is refused, so the right half is never empty.
    const float splitBeat = source.startBeat + 0.25f * static_cast<float> (1 + where % 64);
    if (! (splitBeat < end))
        return "split of clip " + std::to_string (source.id) + " past its end refused";
    // Neither half is in the tracks yet, so asking again would give the same id. The right half
    // takes the next number instead.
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
    // The store's next id is only peeked at here and written back under the lock once both halves
    // are built. No other note id may be allocated in between, or two notes could share one.
    int counter = session.notes.peekNextNoteId();
    std::vector<editing::ClipNoteOrigin> origins;
    editing::appendClipNotesInTimelineRange (left, source, source.notes, source.startBeat, splitBeat, counter, &origins, 0);
    editing::appendClipNotesInTimelineRange (right, source, source.notes, splitBeat, end, counter, &origins, 1);
    editing::ReplacedClipNotes replaced;
    for (const auto& o : origins)
        replaced.record (o);
    replaced.removeClipContent (source);
    // The source's cross links are handed to the remap below, so the copy that came along with the
    // left half is dropped.
    left.crossLinks.clear();
    const juce::SpinLock::ScopedLockType lock (session.notes.lock());
    // The erase comes first, while the index still names the source. The halves go to the end of
    // the list, so splitting B in A, B, C leaves A, C, left, right.
    track.clips.erase (track.clips.begin() + static_cast<std::ptrdiff_t> (at.clip));
    track.clips.push_back (std::move (left));
    track.clips.push_back (std::move (right));
    session.notes.setNextNoteId (counter);
    // The remap runs after the halves are in the track and the note counter is stored, under the
    // same lock, so a reader that takes the lock never sees the new clips with the old links.
    editing::applyClipLinkRemap (session.links, replaced, source.crossLinks, session.generation);
    session.generation.fetch_add (1);
    return "split clip " + std::to_string (source.id) + " at " + std::to_string (splitBeat) + " into " + std::to_string (leftId) + " and "
           + std::to_string (leftId + 1);
}

// Makes one edit from its kind and its random words. The words are cut down to the present counts
// of notes, links, tracks and clips, so the same edit on the same state does the same thing. With
// say false most descriptions come back empty, but undo, redo, splits, new links and edits with
// nothing to work on still return their text.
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
    // The lock cannot be copied; it is built straight into the caller's variable. That variable
    // must be named, since an unnamed result would unlock at the end of its own statement.
    const auto lock = [&store] { return juce::SpinLock::ScopedLockType (store.lock()); };
    const auto stored = store.notes();

    // Undo, redo and loading return before saveUndoStep, so they do not record themselves as steps
    // to undo.
    if (e.kind == Kind::undo)
        return s.history.undo (s, false) ? "undo" : "undo (nothing to undo)";
    if (e.kind == Kind::redo)
        return s.history.redo (s, false) ? "redo" : "redo (nothing to redo)";
    if (e.kind == Kind::loadProject)
    {
        // One of eight projects, seeded from projectSeed + 1000 to + 1007: a word of 11 picks +
        // 1003. Few seeds mean that a run can come back to a project it has loaded before.
        loadProject (projectSeed + 1000 + r[0] % 8);
        return text ("load project ", num (projectSeed + 1000 + r[0] % 8));
    }

    // Saved before the switch, while the state is still the old one. An edit that then finds
    // nothing to do or is refused has saved its step all the same.
    s.saveUndoStep();
    switch (e.kind)
    {
        case Kind::addNote:
        {
            Note n;
            n.id = store.allocateNoteId();
            n.trackId = s.tracks.empty() ? 0 : s.tracks[below (r[0], s.tracks.size())].id;
            // When r[3] is a multiple of seven the start is nudged by 0.00005 beat, so that nearly
            // equal starts turn up beside exactly equal ones.
            n.startBeat = gridBeat (r[1], 1024) + (r[3] % 7 == 0 ? 0.00005f : 0.0f);
            n.lengthBeats = 0.25f * static_cast<float> (1 + r[2] % 8);
            // Keys run from 36 to 83. The shift takes other bits than the length above, which uses
            // the lowest three, so key and length vary independently.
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
            // Both lists hold positions in the link list, so they are gathered in full before
            // anything is erased: one erase would shift the positions after it. Links made here
            // never join a note to itself, so such a link is not listed twice.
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
            // The pointer leads into the store's own note, so it is used and dropped under the
            // lock. The branches below change the note in place.
            auto* n = store.findNoteForEdit (id);
            if (n == nullptr)
                return "edit note (not found)";
            std::string did;
            if (e.kind == Kind::moveNote)
            {
                // The nudge here is 0.00007, not the 0.00005 of addNote, so a moved note can start
                // a hair away from a nudged new one on the same grid beat.
                n->startBeat = gridBeat (r[1], 1024) + (r[3] % 5 == 0 ? 0.00007f : 0.0f);
                if (r[2] % 3 == 0)
                    n->midiNote = 36 + static_cast<int> (r[2] >> 4) % 48;
                did = text ("move note ", num (id), " to ", num (n->startBeat), " key ", num (n->midiNote));
            }
            else if (e.kind == Kind::retimeNote)
            {
                // Lengths run from 0.125 to 4 beats in steps of an eighth: a word of 33 gives 1 +
                // 1 = 2 steps, so 0.25.
                n->lengthBeats = 0.125f * static_cast<float> (1 + r[1] % 32);
                did = text ("retime note ", num (id), " to length ", num (n->lengthBeats));
            }
            else
            {
                // One field at a time. Velocity stays within 1 to 127, and 0 is not produced.
                // Cents run from -20 to 20: the cast to int comes before the subtraction, so a
                // word of 5 gives -15 and does not wrap. The sample path switches between empty
                // and one fixed name.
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
            // The root lies between 40 and 63 and the other two keys 4 and 8 above it, so a root
            // of 45 gives 45, 49 and 53.
            const int key = 40 + static_cast<int> (r[1] % 24);
            const int track = s.tracks.empty() ? 0 : s.tracks[below (r[2], s.tracks.size())].id;
            std::vector<int32_t> ids;
            {
                // The block ends the lock before the links are added, because addLinkBetween takes
                // the same lock and would spin forever if it were still held here.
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
            // The three notes are new and have no links yet, so none of the refusals applies and
            // the returned texts can be dropped.
            addLinkBetween (ids[1], ids[0], 5 + (4 << 4));
            addLinkBetween (ids[2], ids[0], 3 + (2 << 4));
            return text ("chord ", num (ids[0]), " ", num (ids[1]), " ", num (ids[2]), " at ", num (start));
        }
        // r[3] serves twice, shifted to help pick the master and whole as the ratio word.
        case Kind::addLink: return addLinkBetween (someEnd (r[0], r[1]), someEnd (r[2], r[3] >> 1), r[3]);
        case Kind::chainLink:
        {
            // A link onto an end of the last one: chains and trees grow.
            const auto all = s.links.links();
            if (all.size() == 0)
                return "chain link (no links)";
            const auto last = all[all.size() - 1];
            // An even word hangs a new slave under the last link's slave, which makes the chain
            // longer. An odd one gives that slave a further master. If the last link is 5 -> 3 and
            // the picked end is 9, the results are 9 -> 5 or 5 -> 9.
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
            // Read before the edit: after deleteLink the position p names another link or none.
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
                // A word that is a multiple of ten sets the slave harmonic to 0, which
                // addLinkBetween never makes, so the snapshots are also compared on a ratio with a
                // zero in it. 20 gives 0, and 21 gives 1 + 3 = 4.
                link.slaveHarmonic = r[1] % 10 == 0 ? 0 : 1 + static_cast<int32_t> (r[1] % 9);
                link.masterHarmonic = 1 + static_cast<int32_t> (r[2] % 8);
                link.octaveTranspose = static_cast<int32_t> (r[3] % 3) - 1;
                s.generation.fetch_add (1);
                return text ("ratio of link ", num (id), " ", num (link.slaveHarmonic), "/", num (link.masterHarmonic), " oct ",
                             num (link.octaveTranspose));
            }
            const auto master = someEnd (r[1], r[2]);
            // The slave stays and the master alone moves. A new master equal to the slave, or one
            // that closes a loop, leaves the link as it was.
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
            // One track always stays, so the edits that follow have a track to work on.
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
                    // A looped clip's note is also known by a projected id for each pass, and a
                    // link may name such an id. Gathering the stored ids alone would leave links
                    // to notes that are gone.
                    for (const auto& pass : passes)
                        gone.insert (projectedClipNoteId (c.id, cn.id, pass.repeatIndex));
                }
            }
            const auto l = lock();
            auto& all = s.links.mutableLinks();
            // A link goes when either of its ends is gone, even if the other end lies on a track
            // that stays.
            all.erase (std::remove_if (all.begin(), all.end(),
                                       [&gone] (const HarmonicLink& k) { return gone.count (k.slaveNoteId) != 0 || gone.count (k.masterNoteId) != 0; }),
                       all.end());
            store.editAllNotes ([trackId] (std::vector<Note>& notes) {
                notes.erase (std::remove_if (notes.begin(), notes.end(), [trackId] (const Note& n) { return n.trackId == trackId; }), notes.end());
            });
            s.tracks.erase (s.tracks.begin() + static_cast<std::ptrdiff_t> (j));
            // The notes and links were erased straight from their lists, which moves the ones
            // behind them, so both id indexes are rebuilt before the lock is let go.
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
            // b was drawn from the count before the erase, so it is at most the count now, where
            // insert appends. With A, B, C, a = 0 and b = 2, the erase leaves B, C and the insert
            // gives B, C, A. When a equals b the order does not change, but the generation still
            // moves on.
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
            // A reference to one of the two flags, so the lines below switch and report either
            // kind.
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
            // An even word makes a loop of 2 to 4 passes over a window of 4 beats, with the length
            // set to match: 10 gives 2 + 1 = 3 passes and 12 beats. An odd word leaves a plain
            // clip of 8 beats.
            if (r[2] % 2 == 0)
            {
                c.loopCount = 2 + static_cast<int> (r[2] % 3);
                c.loopLengthBeats = 4.0f;
                c.lengthBeats = 4.0f * static_cast<float> (c.loopCount);
            }
            // Adds 4 to 15 notes whose starts come from sliding along the bits of r[3], so they
            // are neither sorted nor all different. A word of 40 gives 8 notes at 2, 1, 2.5, 1.25,
            // 0.5, 0.25, 0 and 0. Starts end at 3.75, inside a loop window of 4 beats.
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
            // The clip was moved into the track, so its fields are read from there and no longer
            // from c.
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
            // Left before the lock below is taken, because splitClip takes it itself.
            if (e.kind == Kind::splitClip)
                return splitClip (*at, r[1]);
            auto& c = clip (*at);
            const auto l = lock();
            // Moved on before the change, but under the same lock. An edit that then finds an
            // empty clip has moved it on as well.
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
                    // The clip grows to hold all its passes and never shrinks: 4 passes of 4 beats
                    // need 16, while a loop length of 0 makes the product 0 and keeps the length
                    // as it is.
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
                    // Any place from the front to just past the last note, whatever the start
                    // beat, so a clip's notes need not be in time order.
                    const auto place = c.notes.size() == 0 ? 0 : below (r[2] >> 8, c.notes.size() + 1);
                    // edit() is evaluated before the arguments, so the iterator is taken after any
                    // change it makes to the storage. Keeping an iterator from before edit() could
                    // leave it pointing at old storage.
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
                    // r[2] chooses length or start here and, on its own, whether the key changes
                    // below: 6 changes the length, 9 the length and key, 5 the start and key. The
                    // values come from r[3], so with r[2] = 5 a word of 10 gives start 2.5 and key
                    // 58.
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
} // namespace snapshotdiff
