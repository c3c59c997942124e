/*
 * Works out which links must replace those that named a clip's old notes, and swaps them in the
 * link store. The caller first fills a ReplacedClipNotes with the new notes and the ids that stop
 * naming one. applyClipLinkRemap then collects the touching links, plans their replacements and
 * the pattern links as plain values, erases the old ones and appends the plan. One set of (slave,
 * master) pairs runs through the whole planning, so two old links that lead to the same pair give
 * one new link.
 */
#include "editing/ClipLinkRemap.h"

#include "model/ClipLoopPasses.h"
#include "model/TimelineProjection.h"

#include <algorithm>

namespace Sonvale::editing
{
// Files the new note under both ids a link end may use: the clip note's own id, which gathers the
// notes of all passes, and the projected id, which stands for one pass.
void ReplacedClipNotes::record (const ClipNoteOrigin& origin)
{
    perClipNote[origin.clipNoteId].push_back (origin);
    byProjectedId[projectedClipNoteId (origin.clipId, origin.clipNoteId, origin.passIndex)].push_back (origin);
}

void ReplacedClipNotes::removeClipContent (const Clip& clip)
{
    if (clip.kind != Clip::kindMidi)
        return;
    for (const auto& note : clip.notes)
        removed.insert (note.id);
    for (const auto& pass : getClipLoopPasses (clip))
    {
        // The own ids added above already cover the first pass.
        if (pass.repeatIndex <= 0)
            continue;
        for (const auto& note : clip.notes)
        {
            ClipLoopPassNoteRange range;
            // A copy is listed only where the note has a range in that pass.
            if (clipNoteRangeInPass (clip, pass, note.startBeat, note.lengthBeats, range))
                removed.insert (projectedClipNoteId (clip.id, note.id, pass.repeatIndex));
        }
    }
}

bool ReplacedClipNotes::touches (int32_t id) const noexcept
{
    return perClipNote.count (id) != 0 || byProjectedId.count (id) != 0 || removed.count (id) != 0;
}

std::vector<int32_t> ReplacedClipNotes::touchedIds() const
{
    std::unordered_set<int32_t> ids (removed.begin(), removed.end());
    for (const auto& [id, made] : perClipNote)
        ids.insert (id);
    for (const auto& [id, made] : byProjectedId)
        ids.insert (id);
    // Hash sets have no fixed order; sorting makes the result depend on the ids alone.
    std::vector<int32_t> sorted (ids.begin(), ids.end());
    std::sort (sorted.begin(), sorted.end());
    return sorted;
}

namespace
{
ReplacedClipNotes::Candidate candidateOf (const ClipNoteOrigin& made)
{
    return { made.newId, made.passIndex, made.segment, true, made.clipId, made.clipNoteId };
}
} // namespace

// Replacements are looked up before removals, so an id that is both removed and recorded yields
// its new notes. A removed id without new notes yields nothing, and an id that is neither stands
// for itself, unmatched.
std::vector<ReplacedClipNotes::Candidate> ReplacedClipNotes::candidatesFor (int32_t id) const
{
    std::vector<Candidate> candidates;
    if (const auto it = perClipNote.find (id); it != perClipNote.end())
    {
        for (const auto& made : it->second)
            candidates.push_back (candidateOf (made));
        return candidates;
    }
    if (const auto it = byProjectedId.find (id); it != byProjectedId.end())
    {
        for (const auto& made : it->second)
            candidates.push_back (candidateOf (made));
        return candidates;
    }
    if (removed.count (id) == 0)
        candidates.push_back ({ id, -1, 0, false });
    return candidates;
}

std::vector<ReplacedClipNotes::Candidate> ReplacedClipNotes::singleNoteCandidatesFor (int32_t id) const
{
    auto candidates = candidatesFor (id);
    // Only an own id spans several passes. If note 7 was remade in passes 0, 1 and 2,
    // candidatesFor gives all three and this keeps pass 0; a projected id already means one pass.
    if (perClipNote.count (id) != 0)
        candidates.erase (std::remove_if (candidates.begin(), candidates.end(),
                                          [] (const Candidate& c) { return c.passIndex != 0; }),
                          candidates.end());
    return candidates;
}

const std::vector<ClipNoteOrigin>* ReplacedClipNotes::madeFrom (int32_t clipNoteId) const
{
    const auto it = perClipNote.find (clipNoteId);
    return it == perClipNote.end() ? nullptr : &it->second;
}

namespace
{
void appendPlanned (const HarmonicLink& ratio, int32_t slave, int32_t master, std::unordered_set<int64_t>& pairs,
                    std::vector<HarmonicLink>& out)
{
    // A note is not linked to itself, and inserting the pair claims it, so the first link planned
    // for a pair wins and a later one is dropped with its ratio.
    if (slave == master || ! pairs.insert (linkPairKey (slave, master)).second)
        return;
    auto link = ratio;
    link.id = 0;
    link.slaveNoteId = slave;
    link.masterNoteId = master;
    out.push_back (link);
}
} // namespace

void planRemappedLinks (const HarmonicLink& link, const ReplacedClipNotes& replaced, std::unordered_set<int64_t>& pairs,
                        std::vector<HarmonicLink>& out)
{
    if (link.slaveNoteId < 0 || link.masterNoteId < 0)
    {
        const auto slaves = replaced.singleNoteCandidatesFor (link.slaveNoteId);
        const auto masters = replaced.singleNoteCandidatesFor (link.masterNoteId);
        // Two copies of one clip a pass or no pass apart name a relation of
        // every pass (the solver reads such a link that way). All candidates
        // of one end share its clip and pass; there are several only where a
        // split cut the note in two.
        if (! slaves.empty() && ! masters.empty() && slaves[0].matched && masters[0].matched
            && slaves[0].clipId == masters[0].clipId)
        {
            const auto& s = slaves[0];
            const auto& m = masters[0];
            // Example: slave in pass 2 and master in pass 1 give gap 1, so the slave's notes are
            // the later ones and step is 1; links then join passes 0 and 1, 1 and 2, and so on.
            // With gap -1 the master's notes are the later ones and become the slaves.
            const int gap = s.passIndex - m.passIndex;
            if (gap >= -1 && gap <= 1)
            {
                // gap 0: the slave's note follows the master's in every pass;
                // else the later pass's note follows the earlier's.
                const bool slaveLater = gap >= 0;
                // Not null: a matched candidate comes from a recorded origin, and record files
                // each origin under its clip note id.
                const auto& earlier = *replaced.madeFrom (slaveLater ? m.clipNoteId : s.clipNoteId);
                const auto& later = *replaced.madeFrom (slaveLater ? s.clipNoteId : m.clipNoteId);
                const int step = gap == 0 ? 0 : 1;
                for (const auto& e : earlier)
                    for (const auto& f : later)
                        if (f.clipId == e.clipId && f.passIndex == e.passIndex + step)
                            appendPlanned (link, f.newId, e.newId, pairs, out);
                return;
            }
        }
        // Different clips, passes further apart or an end that was not replaced: the link joins
        // just these single notes.
        for (const auto& s : slaves)
            for (const auto& m : masters)
                appendPlanned (link, s.noteId, m.noteId, pairs, out);
        return;
    }

    const auto slaves = replaced.candidatesFor (link.slaveNoteId);
    const auto masters = replaced.candidatesFor (link.masterNoteId);
    for (const auto& s : slaves)
    {
        // Segments of one note in one pass (the halves of a split) sound the same
        // pitch: pair a segment with the other end's segment in the same
        // destination where there is one, else with all of that pass.
        bool sameSegmentExists = false;
        // Example: with both notes split in two, slave segment 0 meets master segments 0 and 1 of
        // its pass and takes only 0. If the master left only segment 1 there, the slave takes that
        // one.
        if (s.matched)
            for (const auto& m : masters)
                sameSegmentExists = sameSegmentExists || (m.matched && m.passIndex == s.passIndex && m.segment == s.segment);

        for (const auto& m : masters)
        {
            // An unmatched end has no pass or segment to compare, so it is joined to each
            // candidate of the other end.
            if (s.matched && m.matched)
            {
                if (s.passIndex != m.passIndex)
                    continue;
                if (sameSegmentExists && s.segment != m.segment)
                    continue;
            }
            appendPlanned (link, s.noteId, m.noteId, pairs, out);
        }
    }
}

void planPatternLinks (const std::vector<Clip::CrossIterationLinkPattern>& patterns, const ReplacedClipNotes& replaced,
                       std::unordered_set<int64_t>& pairs, std::vector<HarmonicLink>& out)
{
    for (const auto& pattern : patterns)
    {
        const auto* prev = replaced.madeFrom (pattern.prevNoteId);
        const auto* next = replaced.madeFrom (pattern.nextNoteId);
        if (prev == nullptr || next == nullptr)
            continue;
        auto ratio = harmony::blankLink();
        ratio.slaveHarmonic = pattern.slaveH;
        ratio.masterHarmonic = pattern.masterH;
        ratio.octaveTranspose = pattern.octave;
        // Three passes of one clip give two links per pattern: pass 1 follows pass 0 and pass 2
        // follows pass 1. The clip must match too, since pass numbers alone could pair notes of
        // different new clips.
        for (const auto& m : *prev)
            for (const auto& s : *next)
                if (s.clipId == m.clipId && s.passIndex == m.passIndex + 1)
                    appendPlanned (ratio, s.newId, m.newId, pairs, out);
    }
}

ClipLinkRemapResult applyClipLinkRemap (harmony::LinkStore& store, const ReplacedClipNotes& replaced,
                                        const std::vector<Clip::CrossIterationLinkPattern>& patterns,
                                        std::atomic<uint64_t>& noteLinkGeneration)
{
    ClipLinkRemapResult result;

    // Positions in the store's link list. A link with both ends replaced is found twice, so the
    // list is sorted and made unique before use.
    std::vector<size_t> touching;
    for (const int32_t id : replaced.touchedIds())
    {
        for (const size_t p : store.linksWithSlave (id))
            touching.push_back (p);
        for (const size_t p : store.linksWithMaster (id))
            touching.push_back (p);
    }
    std::sort (touching.begin(), touching.end());
    touching.erase (std::unique (touching.begin(), touching.end()), touching.end());

    // Planned in the order of the links, then the patterns.
    std::unordered_set<int64_t> pairs;
    std::vector<HarmonicLink> planned;
    // Planning reads the old links by position, so it has to finish before the erase below shifts
    // them.
    for (const size_t p : touching)
        planRemappedLinks (store.links()[p], replaced, pairs, planned);
    planPatternLinks (patterns, replaced, pairs, planned);

    result.removedLinks = (int) store.eraseLinksAt (touching, noteLinkGeneration);
    for (auto& link : planned)
    {
        // The pair set knows only planned links; this also catches a link that stayed in the
        // store.
        if (store.hasLinkBetween (link.slaveNoteId, link.masterNoteId))
            continue;
        // Tested against the store as it stands now, including links appended earlier in this
        // loop. When two planned links would close a cycle only together, the earlier one is kept
        // and the later one counted as skipped.
        if (store.wouldCreateCycle (link.slaveNoteId, link.masterNoteId))
        {
            ++result.skippedForCycle;
            continue;
        }
        // Taken after both checks, so a skipped link uses up no id.
        link.id = store.allocateLinkId();
        store.appendLink (link);
        ++result.createdLinks;
    }
    return result;
}
} // namespace Sonvale::editing
