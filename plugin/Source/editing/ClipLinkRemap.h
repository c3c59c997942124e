#pragma once

// Links that follow clip notes to the new notes an edit makes of them. When a
// clip is split, merged, flattened or dissolved, its clip notes (and their
// copies in later loop passes, which links name by negative projected ids)
// stop existing and new notes take their place, one per clip note, pass and
// segment. Without this the links would keep naming the old ids and the new
// notes would silently lose their just tuning.
//
// The rules (the same for every such edit):
// - a link between clip notes' own ids (or a clip note's and a note outside
//   the replaced content) holds in every pass: an own id stands for every new
//   note made of that clip note, and two replaced ends are joined only
//   within one pass (and, where the other end has a segment in the same
//   destination, only within that segment);
// - a link naming a later pass's copy (a negative id) names single notes, as
//   the solver reads it: the copy stands for the new notes made of it and an
//   own id for the new notes of the first pass; a copy joined to a note of
//   its own clip one pass away stands for that relation between every two
//   consecutive passes (the later one the slave), one in the same pass for
//   every pass;
// - an end naming a removed note that left no new note drops the link; any
//   other end stays as it is;
// - the clip's cross-iteration patterns become links from each pass's note
//   to the next pass's note, the later one the slave.
// The caller stores the links it is given after removing the touching ones,
// skipping pairs that already exist and any that would close a cycle.
//
// ReplacedClipNotes and the planning functions are pure values; applyClipLinkRemap
// changes a link store and must run with the note lock held. Message thread.

#include "editing/ClipRanges.h"
#include "harmony/LinkStore.h"
#include "model/Clip.h"
#include "model/HarmonicLink.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Sonvale::editing
{
class ReplacedClipNotes
{
public:
    // One new note made of clip note `origin.clipNoteId` of clip `origin.clipId`
    // in pass `origin.passIndex`. Call in the order the notes were made.
    void record (const ClipNoteOrigin& origin);
    // Every id that names a note of `clip` now (its clip notes' own ids and
    // their copies in later passes) stops naming a note.
    void removeClipContent (const Clip& clip);
    // One id that stops naming a note.
    void removeId (int32_t id) { removed.insert (id); }

    // True when a link end with this id must be re-created or dropped.
    bool touches (int32_t id) const noexcept;
    // Every id for which touches() is true (to find the touching links through an index).
    std::vector<int32_t> touchedIds() const;

    // New notes an end stands for; `matched` false (and the id itself) for an
    // end that is not replaced; empty for a removed note without replacement.
    struct Candidate
    {
        int32_t noteId = 0;
        int32_t passIndex = -1;
        int32_t segment = 0;
        bool matched = false;
        int32_t clipId = -1;
        int32_t clipNoteId = -1;
    };
    std::vector<Candidate> candidatesFor (int32_t id) const;
    // As candidatesFor, but an own id stands only for its first-pass notes.
    std::vector<Candidate> singleNoteCandidatesFor (int32_t id) const;

    // The new notes of one clip note in one pass (ascending pass order overall).
    const std::vector<ClipNoteOrigin>* madeFrom (int32_t clipNoteId) const;

private:
    std::unordered_map<int32_t, std::vector<ClipNoteOrigin>> perClipNote; // clip note id -> its new notes
    std::unordered_map<int32_t, std::vector<ClipNoteOrigin>> byProjectedId; // projected id -> its new notes
    std::unordered_set<int32_t> removed;
};

// The links standing for one touching link, in the order the rules make them
// (link ids left 0; `pairs` holds the (slave, master) pairs made so far).
void planRemappedLinks (const HarmonicLink& link, const ReplacedClipNotes& replaced,
                        std::unordered_set<int64_t>& pairs, std::vector<HarmonicLink>& out);
// The links the cross-iteration patterns give between consecutive passes.
void planPatternLinks (const std::vector<Clip::CrossIterationLinkPattern>& patterns, const ReplacedClipNotes& replaced,
                       std::unordered_set<int64_t>& pairs, std::vector<HarmonicLink>& out);

inline int64_t linkPairKey (int32_t slave, int32_t master) noexcept
{
    return static_cast<int64_t> ((static_cast<uint64_t> (static_cast<uint32_t> (slave)) << 32)
                                 | static_cast<uint32_t> (master));
}

struct ClipLinkRemapResult
{
    int removedLinks = 0;
    int createdLinks = 0;
    int skippedForCycle = 0;
};

// Note lock held. Removes every link that touches the replaced notes (the
// rest keep their order), then appends the re-created links and the pattern
// links with ids from the store's counter, skipping a pair that exists and a
// link that would close a cycle. Costs the touching links and the new ones.
ClipLinkRemapResult applyClipLinkRemap (harmony::LinkStore& store, const ReplacedClipNotes& replaced,
                                        const std::vector<Clip::CrossIterationLinkPattern>& patterns,
                                        std::atomic<uint64_t>& noteLinkGeneration);
} // namespace Sonvale::editing
