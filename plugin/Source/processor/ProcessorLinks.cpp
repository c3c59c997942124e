// Harmonic links: creating them, editing and deleting them, the cascade that
// re-places slaves under a changed master, and how link changes reach the
// written pitch of notes. Message thread. Operations that take noteLock say
// so; the rest expect the caller to hold it.

#include "processor/NotesAndLinks.h"
#include "processor/PublishedTreeSums.h"
#include "processor/ProcessorFacets.h"
#include "harmony/ClipNoteSources.h"
#include "editing/ProjectNotes.h"

#include "editing/ScopedNoteLock.h"
#include "editing/TimelineNoteLookup.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/KeptTreeSolve.h"
#include "processor/LinkEndsOnTimeline.h"
#include "processor/ProjectedTimeline.h"
#include "processor/NotesAndLinksHooks.h"
#include "log/DebugLog.h"
#include "editing/ClipNoteIdIndex.h"
#include "editing/ClipNoteLocator.h"
#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"
#include "harmony/SolvedProject.h"
#include "harmony/StoredNoteStarts.h"
#include "model/HarmonicLink.h"
#include "model/IntervalSets.h"
#include "model/Note.h"
#include "model/Track.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

using Sonvale::editing::ScopedNoteLock;
namespace hy = Sonvale::harmony;

namespace
{
// Key 69 is 440 Hz and twelve keys double it, so key 81 gives 880 Hz and key 57 gives 220 Hz. The
// key is not clamped: one outside 0 to 127 still gets the frequency the formula gives.
float equalTempered (int key) noexcept { return 440.0f * std::pow (2.0f, static_cast<float> (key - 69) / 12.0f); }

// False just for a loop note of pass 0 at vertical octave 0, which is its own source. A note
// outside loops and a repeated loop note both answer true, so linkSourceOf takes their
// sourceNoteId. With an original of id 5 and a copy in pass 2 whose sourceNoteId is 5, both
// resolve to 5, which is how deleteLinkById recognises copies of one link.
bool sameLoopSourceNote (const Sonvale::Note& n) noexcept
{
    return n.loopId < 0 || n.loopIteration != 0 || n.loopVerticalOctave != 0;
}

// The source note of a stored note in the sense of link deletion.
int linkSourceOf (const Sonvale::Note& n) noexcept { return sameLoopSourceNote (n) ? n.sourceNoteId : n.id; }

// The written pitch of a stored or clip note a link moved; true when it changed.
template <typename Written>
bool writeLinkedPitch (Written& target, int key, std::optional<float> cents)
{
    const int old = target.midiNote;
    // The rate is multiplied onto the one already there, by the distance from the old key, so this
    // has to run before the key is overwritten and once per move. Going from key 60 to 67
    // multiplies it by 2^(7/12), about 1.498; going back to 60 divides it again.
    if (target.bounced && target.details().samplePath.isNotEmpty() && key != old)
        target.editDetails().samplePlaybackRate = static_cast<float> (target.details().samplePlaybackRate * std::pow (2.0, (key - old) / 12.0));
    target.midiNote = key;
    // Without cents the stored offset stays as it was, and just a key move counts as a change.
    if (! cents)
        return key != old;
    const float oldCents = target.centsOffset;
    target.centsOffset = *cents;
    // An offset that differs by 0.001 cents or less is still written but reported as unchanged, so
    // rounding noise does not make the caller advance the generation.
    return key != old || std::abs (oldCents - *cents) > 0.001f;
}

juce::String jumpLine (const char* tag, int slave, int oldKey, int newKey)
{
    return juce::String (tag) + " slave=" + juce::String (slave) + " jumped " + juce::String (oldKey) + " -> "
           + juce::String (newKey) + " (delta=" + juce::String (newKey - oldKey) + ")";
}

// A cascade logs its first key jumps one by one and the rest as a count: a
// root edit on a project whose keys disagree with its links would otherwise
// log each of thousands of notes.
class JumpLog
{
public:
    // The pointer is held, not the text, so the tag must outlive the log. The cascades pass string
    // literals.
    explicit JumpLog (const char* tagToUse) : tag (tagToUse) {}
    // A copy would write the closing count a second time from its own destructor.
    JumpLog (const JumpLog&) = delete;
    JumpLog& operator= (const JumpLog&) = delete;

    void jumped (int slave, int oldKey, int newKey)
    {
        // The count goes on past the limit so that the destructor can tell how many were left out:
        // with 11 jumps, eight lines are written here and the last line says 3 more.
        if (++count <= shown)
            appendDebugLog (jumpLine (tag, slave, oldKey, newKey));
    }

    ~JumpLog()
    {
        if (count > shown)
            appendDebugLog (juce::String (tag) + " " + juce::String (count - shown) + " more slave(s) jumped more than an octave");
    }

private:
    static constexpr int shown = 8;
    const char* tag;
    int count = 0;
};
// Two projected notes of the same pass of one clip are linked through their
// source notes, so the link applies to every pass.
// `s` and `m`: the first timeline notes with the two ids, or null.
void canonicaliseSamePassPair (const Sonvale::Note* s, const Sonvale::Note* m, int& slave, int& master)
{
    // Both ends must come from the same clip, the same repeat and a known source note. If one of
    // these fails, the ids stay as given: ends in different repeats of a clip are a
    // cross-iteration pair, which the clip's link pattern may take instead.
    if (s == nullptr || m == nullptr || s->fromClipId < 0 || s->fromClipId != m->fromClipId
        || s->fromClipRepeatIndex != m->fromClipRepeatIndex || s->sourceNoteId < 0 || m->sourceNoteId < 0)
        return;
    appendDebugLog ("[CLIP LOOP LINK CANONICALIZED] clipId=" + juce::String (s->fromClipId) + " repeat="
                    + juce::String (s->fromClipRepeatIndex) + " slave " + juce::String (slave) + "->"
                    + juce::String (s->sourceNoteId) + " master " + juce::String (master) + "->"
                    + juce::String (m->sourceNoteId));
    // The caller's own ids are rewritten, so every lookup after this call, the duplicate and cycle
    // tests included, runs on the source notes. Notes fetched before it belong to the projected
    // ids.
    slave = s->sourceNoteId;
    master = m->sourceNoteId;
}

// Returns link ids instead of positions, because the cascade that receives them looks each link up
// again by id. The list is empty for a note that masters nothing.
std::vector<int> linksMasteredBy (const hy::LinkStore& store, int noteId)
{
    std::vector<int> ids;
    for (const auto p : store.linksWithMaster (noteId))
        ids.push_back (store.links()[p].id);
    return ids;
}

// Link edits change pitches and links, never a clip note's id: the clip note
// ids gathered during one hold through it and after it, whatever generations
// it advances. The edits running now on this thread, outermost first.
struct HeldClipNoteIds
{
    // Tells apart the indexes of several models edited on the same thread; clipNotesMayName
    // compares this address.
    const Sonvale::editing::ClipNoteIdIndex* index;
    // The generation at which the hold began, from which the gathered ids are carried forward.
    std::uint64_t from;
};
// Used as a stack, one per thread: an edit on another thread has no part in it, and a nested edit
// sits behind the one that called it.
thread_local std::vector<HeldClipNoteIds> heldClipNoteIds;

class ClipNoteIdsKept
{
public:
    // The generation is read at construction, so the object has to be made before the edit's first
    // change and after the note lock is taken. It keeps references to the index and the counter,
    // which must outlive it.
    ClipNoteIdsKept (Sonvale::editing::ClipNoteIdIndex& i, const std::atomic<std::uint64_t>& g)
        : index (i), generation (g), from (g.load())
    {
        heldClipNoteIds.push_back ({ &index, from });
    }
    // Pops the last entry, so these objects must end in the reverse order of their making, as
    // locals do. The carry then moves the index from the generation at entry to the one the edit
    // ended on, which spares the next lookup from treating the ids as out of date.
    ~ClipNoteIdsKept()
    {
        heldClipNoteIds.pop_back();
        index.carry (from, generation.load());
    }
    // A copy would pop an entry that it did not push.
    ClipNoteIdsKept (const ClipNoteIdsKept&) = delete;
    ClipNoteIdsKept& operator= (const ClipNoteIdsKept&) = delete;

private:
    Sonvale::editing::ClipNoteIdIndex& index;
    const std::atomic<std::uint64_t>& generation;
    const std::uint64_t from;
};

bool clipNotesMayName (Sonvale::editing::ClipNoteIdIndex& index, const std::vector<Sonvale::Track>& tracks, int id,
                       std::uint64_t generation)
{
    // Outermost first: its starting generation is the oldest of the nested holds, so one carry
    // from there spans the changes of them all and the search can stop at the first match. Without
    // this step a lookup in the middle of an edit would meet an index stamped with an older
    // generation.
    for (const auto& held : heldClipNoteIds)
        if (held.index == &index)
        {
            index.carry (held.from, generation);
            break;
        }
    return index.mayName (tracks, id, generation);
}
} // namespace

// ---------------------------------------------------------------- settings

hy::RatioSearchSettings NoteFrequencies::getRatioSearchSettings() const { return hooks.ratioSearchSettings(); }

bool NoteFrequencies::is12TETOnlyEffective() const { return hooks.is12TETEffective(); }

// The whole solve: every note, track and link. It is the answer solveAround falls back on when a
// part cannot be solved by itself.
hy::SolvedProject NotesAndLinks::solveProject() const
{
    return hy::SolvedProject (model.noteStore.notes(), model.tracks, model.linkStore.links());
}

// Tries three sources from cheap to dear: sums already at this generation, older sums that no edit
// since has affected, then the render builder's sums, which the hook puts into keptTrees. After
// true, the sums carry the present generation and slots may be read; after false, they must not
// be.
bool NotesAndLinks::keptTreesAnswer()
{
    const auto generation = model.noteLinkGeneration.load();
    if (keptTrees.answersAt (generation))
        return true;
    if (! partialLinkSolves)
        return false;
    // Edits since that changed nothing a solve reads (a velocity) leave them
    // answering: far cheaper than taking the builder's.
    const auto keptAt = keptTrees.keptGeneration();
    // The sums are first asked at the generation they carry themselves, so the hook compares two
    // generations just when there is something to keep.
    if (keptTrees.answersAt (keptAt) && hooks.solvesAsPublished (keptAt, generation))
    {
        keptTrees.restamp (generation);
        return true;
    }
    return hooks.publishedTreeSums (keptTrees, generation);
}

void NotesAndLinks::takePublishedTreeSums()
{
    ScopedNoteLock held (model.noteStore.lock());
    try
    {
        // Sums that already answer are left alone, places included. Otherwise the builder's are
        // taken, and with none to take there is nothing to place.
        if (keptTrees.answersAt (model.noteLinkGeneration.load()) || ! keptTreesAnswer())
            return;
        // Where each note lies in the store, found by one pass now: the first
        // edit writes the pitches of its whole group, and finds them there.
        model.noteStore.notes().forEachSpan ([&] (const Sonvale::Note* first, const Sonvale::Note* last, std::size_t at) {
            // The position runs along with the pointer, starting at the span's own offset, so it
            // is the note's position in the whole store. Notes that the sums do not hold are
            // passed over.
            for (auto* n = first; n != last; ++n, ++at)
                if (const auto slot = keptTrees.slotOf (n->id); slot != hy::KeptTreeSolve::none)
                    keptTrees.placed (slot, static_cast<uint32_t> (at));
        });
        keptTrees.prepareChecks();
    }
    catch (...) // no memory for the copy: the first edit solves as it would without
    {
        // Emptied so that a copy broken off halfway is not read as an answer.
        keptTrees.clear();
    }
}

void PublishedTreeSums::takeForEditing (ProcessorFacets& processor)
{
    processor.getNotesAndLinks().takePublishedTreeSums();
}

// The variant for plain reads: unlike keptTreesAnswer it does not fetch the builder's sums, so a
// query costs no copy. It may still move the stamp forward when the edits since changed nothing a
// solve reads.
bool NotesAndLinks::keptTreesAnswerAsTheyStand() const
{
    const auto generation = model.noteLinkGeneration.load();
    if (keptTrees.answersAt (generation))
        return true;
    const auto keptAt = keptTrees.keptGeneration();
    if (keptTrees.answersAt (keptAt) && hooks.solvesAsPublished (keptAt, generation))
    {
        keptTrees.restamp (generation);
        return true;
    }
    return false;
}

std::optional<float> NotesAndLinks::editedFrequency (int noteId) const
{
    // Without partial solves every answer is the whole solve's (the
    // reference the fast paths are tested against).
    if (! partialLinkSolves)
        return std::nullopt;
    ScopedNoteLock held (model.noteStore.lock());
    // Ids that belong to a clip note, a projected note or more than one stored note get no answer
    // here, since the sums are looked up by id alone. An empty result sends the caller to another
    // source, as createLink does with the published frequency.
    if (! isPlainFreeNote (noteId))
        return std::nullopt;
    // A note no link reaches is a group of itself: its sum is 0 from its own pitch.
    if (model.linkStore.linksWithSlave (noteId).empty() && model.linkStore.linksWithMaster (noteId).empty())
    {
        const auto* note = model.noteStore.findNoteById (noteId);
        return hy::frequencyOfLogSum (hy::rootLogOffset (note->midiNote, note->centsOffset, 0.0) + 0.0, note->midiNote);
    }
    // Slots mean something just while the sums answer at the present generation, so that is asked
    // before the slot is looked up. A linked note without a slot also ends in an empty result.
    if (keptTreesAnswerAsTheyStand())
        if (const auto slot = keptTrees.slotOf (noteId); slot != hy::KeptTreeSolve::none)
            return keptTrees.frequencyAt (slot);
    return std::nullopt;
}

// True when the id can mean one stored note and nothing else: found under that id, not projected
// from a clip, ids in the store unique, and no clip note that might carry it. The fast paths rest
// on this, since they skip the projection. Doubt about a clip note counts as no, which costs time
// but not correctness.
bool NoteFrequencies::isPlainFreeNote (int noteId) const
{
    const auto* n = model.noteStore.findNoteById (noteId);
    return n != nullptr && n->id == noteId && n->fromClipId < 0 && model.noteStore.idsUnique()
           && ! clipNotesMayName (model.clipNoteIdIndex, model.tracks, noteId, model.noteLinkGeneration.load());
}

// Solves just the groups of linked notes that hold the given ids, or the whole project when
// partial solves are off, stored ids repeat or the part cannot be solved. Though const, it has a
// side effect that callers count on: the sums of the part become keptTrees, at the present
// generation.
hy::SolvedProject NotesAndLinks::solveAround (const std::vector<int>& noteIds) const
{
    if (partialLinkSolves && model.noteStore.idsUnique())
    {
        hy::SolvedProject::PartSource source;
        // These callbacks capture this and are used during the solve below, while the caller's
        // hold on the note lock keeps the store still.
        source.freeNote = [this] (int32_t id) -> const Sonvale::Note* {
            const auto* n = model.noteStore.findNoteById (id);
            return n != nullptr && n->id == id && n->fromClipId < 0 ? n : nullptr;
        };
        source.freePosition = [this] (int32_t id) { return model.noteStore.positionOf (id); };
        // A stored note carrying projection fields stands for a clip instance in the graph.
        source.namesOtherNote = [this] (int32_t id) {
            // An id with two possible meanings is reported here, either because a clip note may
            // carry it or because the stored note is itself a clip's instance.
            const auto* n = model.noteStore.findNoteById (id);
            return clipNotesMayName (model.clipNoteIdIndex, model.tracks, id, model.noteLinkGeneration.load()) || (n != nullptr && n->fromClipId >= 0);
        };
        // The id index brought up to date first: its rebuilds tell when clip
        // note ids may have moved.
        clipNotesMayName (model.clipNoteIdIndex, model.tracks, 0, model.noteLinkGeneration.load());
        // The rebuild count of the id index is the change signal for the clip note sources, which
        // is why the lookup above, with an id of no interest, has to come first.
        clipNoteSources.refresh (model.tracks, model.clipNoteIdIndex.rebuildCount(), [this] (uint64_t revision, auto& ids, auto& sources) {
            return model.clipNoteIdIndex.readIds (revision, ids, sources);
        });
        source.clipNotes = &clipNoteSources;
        source.anyStoredFromClip = [this] { return model.noteStore.anyFromClip(); };
        source.storedStarts = [this]() -> const hy::StoredNoteStarts& {
            model.storedNoteStarts.refresh (model.noteStore.notes(), model.noteStore.takeStartChanges());
            return model.storedNoteStarts;
        };
        // Filled by the solve through the pointer below, so it has to live until the solve
        // returns.
        hy::ForestSums sums;
        source.keepSums = &sums;
        if (auto part = hy::SolvedProject::solveGroupsOf (std::vector<int32_t> (noteIds.begin(), noteIds.end()),
                                                          model.noteStore.notes(), model.tracks, model.linkStore, source))
        {
            // Stamped with the generation that was solved. A part that yields no sums leaves the
            // earlier ones in place with their own stamp, so callers ask answersAt again after a
            // solve.
            if (! sums.ids.empty())
                keptTrees.keep (std::move (sums), part->timeline(), model.noteLinkGeneration.load());
            return std::move (*part);
        }
    }
    return solveProject();
}

// ---------------------------------------------------------------- creating

NotesAndLinks::LinkCreation NotesAndLinks::createLink (int slaveNoteId, int masterNoteId)
{
    LinkCreation result;
    if (is12TETOnlyEffective())
    {
        result.reason = LinkRefusal::twelveTetOnly;
        return result;
    }

    // Working copies: linking two notes of the same clip pass replaces them with their source ids,
    // and from then on the whole method speaks of those.
    int slave = slaveNoteId, master = masterNoteId;
    int loopToRegenerate = -1;
    bool crossIteration = false;
    // The ends' frequencies before the link, from the render snapshot when it
    // is of this generation (asked before the lock, which its build takes):
    // then the joined group is solved once, by updateLinkHarmonic.
    const auto askedAt = model.noteLinkGeneration.load (std::memory_order_acquire);
    std::optional<float> publishedSlaveHz, publishedMasterHz;
    if (! ScopedNoteLock::isHeldByCurrentThread (model.noteStore.lock()))
    {
        // The editing model's pitches first: they need no snapshot built.
        if ((publishedSlaveHz = editedFrequency (slave)))
            publishedMasterHz = editedFrequency (master);
        // Both ends are taken from one source. If the editing model knows the slave but not the
        // master, the slave is read again from the snapshot as well. The master is asked for just
        // after the slave answered, so a master value implies a slave value.
        if (! publishedMasterHz)
            if ((publishedSlaveHz = hooks.publishedFrequency (slave, askedAt)))
                publishedMasterHz = hooks.publishedFrequency (master, askedAt);
    }
    {
        ScopedNoteLock held (model.noteStore.lock());
        const ClipNoteIdsKept kept (model.clipNoteIdIndex, model.noteLinkGeneration);
        // Two plain free notes are found in the store and stand for themselves.
        const bool fromPublished = publishedMasterHz.has_value() && model.noteLinkGeneration.load() == askedAt
                                   && isPlainFreeNote (slave) && isPlainFreeNote (master);
        std::optional<hy::SolvedProject> solved;
        if (! fromPublished)
        {
            // Made just when the published frequencies cannot serve: the generation moved before
            // the lock was taken, a frequency was not found, or an end is not a plain free note.
            // Below, solved is read under that same condition, so it is never read empty.
            solved.emplace (solveAround ({ slave, master }));
            canonicaliseSamePassPair (solved->timelineNote (slave), solved->timelineNote (master), slave, master);
        }

        // Asked after the ids were made canonical. Asked before, a second link between other
        // repeats of the same two clip notes would slip through as new.
        if (model.linkStore.hasLinkBetween (slave, master))
        {
            result.reason = LinkRefusal::duplicate;
            return result;
        }
        // A slave above its own master would leave the group without a start to sum from. If B is
        // under A and C under B, A may not become a slave of C.
        if (model.linkStore.wouldCreateCycle (slave, master))
        {
            result.reason = LinkRefusal::cycle;
            return result;
        }

        // The stored note comes first and the solved timeline second, so a clip instance can be an
        // end too. With published frequencies both ends were already found in the store, and
        // solved is not needed.
        const auto* slaveNote = model.noteStore.findNoteById (slave) != nullptr ? model.noteStore.findNoteById (slave) : solved ? solved->timelineNote (slave) : nullptr;
        const auto* masterNote = model.noteStore.findNoteById (master) != nullptr ? model.noteStore.findNoteById (master) : solved ? solved->timelineNote (master) : nullptr;
        if (slaveNote == nullptr || masterNote == nullptr)
        {
            result.reason = LinkRefusal::missingNote;
            // The callback below takes the lock itself and calls out to a hook after it, so this
            // method's hold is given up first.
            held.release();
            onHarmonicLinksChanged ({ slave });
            return result;
        }

        const float masterHz = hy::frequencyOrEqualTempered (fromPublished ? *publishedMasterHz : solved->frequencyOf (master), masterNote->midiNote);
        const float slaveHz = hy::frequencyOrEqualTempered (fromPublished ? *publishedSlaveHz : solved->frequencyOf (slave), slaveNote->midiNote);
        // The ratio is searched from the pitches both notes have before the link, so the slave
        // ends near where it already was and does not move to a preset interval.
        const auto ratio = hy::searchRatioAtFrequency (getRatioSearchSettings(), masterHz, slaveHz);

        const bool plainEnds = isPlainFreeNote (slave) && isPlainFreeNote (master); // no clip pattern to take
        // When the clip takes the link as a pattern, no single link is stored: the result carries
        // a reason and no link id, although the link took effect. The lock is released before the
        // tuning is sent.
        if (! plainEnds
            && storeClipCrossIterationLinkPatternIfNeeded (slave, master, ratio.slaveHarmonic, ratio.masterHarmonic,
                                                           ratio.octaveTranspose))
        {
            held.release();
            if (hooks.bridgeSyncEnabled())
                sendTuningToBitwig();
            result.reason = LinkRefusal::takenAsClipPattern;
            return result;
        }

        auto link = hy::blankLink();
        // Allocated after the last refusal, so a refused link uses up no id.
        link.id = model.linkStore.allocateLinkId();
        link.slaveNoteId = slave;
        link.masterNoteId = master;
        link.slaveHarmonic = ratio.slaveHarmonic;
        link.masterHarmonic = ratio.masterHarmonic;
        link.octaveTranspose = ratio.octaveTranspose;
        // The render build's sums stand for the published solve the ends were read from.
        const bool sumsKept = fromPublished && plainEnds ? keptTreesAnswer() : keptTrees.answersAt (model.noteLinkGeneration.load());
        // The sums were asked about just before this, as appending and marking move the generation
        // past their stamp. They are then either extended by the new leaf and stamped again, or
        // cleared; left as they are, they would describe the group without this link.
        model.linkStore.appendLink (link);
        markNoteLinkDataChanged (true);
        result.linkId = link.id;
        // A note linked to nothing before joins its master's group as a leaf.
        if (sumsKept && plainEnds && model.linkStore.linksWithSlave (slave).size() == 1 && model.linkStore.linksWithMaster (slave).empty()
            && keptTrees.join (*slaveNote, keptTrees.slotOf (master), hy::linkRatioLog (link)))
            keptTrees.restamp (model.noteLinkGeneration.load());
        else
            keptTrees.clear();

        // The link must be in the store by now: this searches the ratio again through it, writes
        // the slave's key and moves the notes below the slave.
        updateLinkHarmonic (link.id);

        if (autoRootMasters)
        {
            // Just a master with no master of its own is marked, since the mark belongs to the
            // note at the top of a group.
            if (model.linkStore.linksWithSlave (master).empty())
                if (auto* stored = model.noteStore.findNoteForEdit (master))
                {
                    // A new root mark may change where its group's sums start.
                    if (! stored->isRoot)
                        keptTrees.clear();
                    stored->isRoot = true;
                }
        }

        const auto* storedSlave = model.noteStore.findNoteById (slave);
        const auto* storedMaster = model.noteStore.findNoteById (master);
        // Looked up again after the pitches were written. Both ends have to lie in the same loop,
        // and the loop has to repeat in time or in octaves; a loop without copies has nothing to
        // bring up to date.
        if (storedSlave != nullptr && storedMaster != nullptr && storedSlave->loopId >= 0
            && storedSlave->loopId == storedMaster->loopId)
            if (const auto* loop = findLoopById (storedSlave->loopId))
                if (loop->repetitions > 0 || loop->verticalRepUp > 0 || loop->verticalRepDown > 0)
                {
                    loopToRegenerate = loop->id;
                    // With the slave in pass 2 and the master in pass 1 the link spans passes and
                    // is replicated as such. With both in one pass, setting the loop's repetitions
                    // again to their present count regenerates the copies. Either is done below,
                    // once the lock of this block is gone.
                    crossIteration = storedSlave->loopIteration != storedMaster->loopIteration;
                }
    }

    if (hooks.bridgeSyncEnabled())
        sendTuningToBitwig();
    if (loopToRegenerate >= 0)
    {
        if (crossIteration)
            replicateCrossIterationLinks (loopToRegenerate);
        else if (const auto* loop = findLoopById (loopToRegenerate))
            setLoopRepetitions (loopToRegenerate, loop->repetitions);
    }
    onHarmonicLinksChanged ({ slave });
    return result;
}

// Stores a link with a given ratio in place of a searched one. True covers two outcomes, a link in
// the store or a pattern taken by the clip, so a caller that needs the link must look for it, as
// copyLinkToPair does by counting. Without notify the caller does the notifying itself.
bool NotesAndLinks::createLinkWithRatio (int slaveNoteId, int masterNoteId, int slaveHarmonic, int masterHarmonic,
                                            bool cascade, bool notify)
{
    if (is12TETOnlyEffective())
        return false;
    int slave = slaveNoteId, master = masterNoteId;
    {
        ScopedNoteLock held (model.noteStore.lock());
        const ClipNoteIdsKept kept (model.clipNoteIdIndex, model.noteLinkGeneration);
        // Two plain free notes need no projection: nothing to canonicalise,
        // both found in the store, no clip pattern to take the link. Else
        // the ends on the timeline: no frequency is read before the link is made.
        const bool plainEnds = isPlainFreeNote (slave) && isPlainFreeNote (master);
        // Stays empty for two plain free notes. Each later use is either guarded by that or asks
        // whether it is set.
        std::optional<Sonvale::ProjectedTimeline> projected;
        if (! plainEnds)
        {
            const auto ends = [&] {
                projected.emplace (Sonvale::linkEndsOnTimeline (model.noteStore, model.tracks, model.clipNoteLocator, { slave, master }, partialLinkSolves));
            };
            ends();
            const int givenSlave = slave, givenMaster = master;
            canonicaliseSamePassPair (projected->find (slave), projected->find (master), slave, master);
            // Found by id, the notes hold the given ends only.
            if ((slave != givenSlave || master != givenMaster) && partialLinkSolves)
                ends();
        }
        // Refusals come before the first write: each return of false below leaves the store and
        // the kept sums as they were.
        if (model.linkStore.hasLinkBetween (slave, master))
            return false;
        // Notes of two kept groups of trees cannot close a loop: no walk
        // needed. Within one, every link is the tree's: a loop when the
        // master lies below the slave.
        const bool sumsKept = plainEnds && partialLinkSolves && keptTrees.answersAt (model.noteLinkGeneration.load());
        // Slots are looked up just when the sums answer at this generation. Otherwise both are
        // none and the cycle test walks the links.
        const auto keptSlave = sumsKept ? keptTrees.slotOf (slave) : hy::KeptTreeSolve::none;
        const auto keptMaster = sumsKept ? keptTrees.slotOf (master) : hy::KeptTreeSolve::none;
        const bool bothKept = keptSlave != hy::KeptTreeSolve::none && keptMaster != hy::KeptTreeSolve::none;
        const bool apart = bothKept && keptTrees.apart (keptSlave, keptMaster);
        // With C under B and B under A, making A a slave of C finds C below A and refuses. Making
        // C a slave of A as well is no loop by this test, as A does not lie below C.
        if (bothKept ? ! apart && keptTrees.below (keptSlave, keptMaster) : model.linkStore.wouldCreateCycle (slave, master))
            return false;
        const auto findEnd = [&] (int id) -> const Sonvale::Note* {
            if (const auto* n = model.noteStore.findNoteById (id))
                return n;
            return projected ? projected->find (id) : nullptr;
        };
        const auto* slaveNote = findEnd (slave);
        const auto* masterNote = findEnd (master);
        if (slaveNote == nullptr || masterNote == nullptr)
            return false;

        const auto reduced = hy::reduceHarmonics (slaveHarmonic, masterHarmonic);
        if (! reduced)
            return false;
        // The given ratio says nothing about octaves, so the shift is derived from the keys the
        // two notes have now. The reduced harmonics go in, as those are what the link stores.
        const int octave = hy::deriveOctaveFromKeys (slaveNote->midiNote, masterNote->midiNote, reduced->slaveHarmonic,
                                                     reduced->masterHarmonic);

        // The projection is dereferenced after the plain test, which is false exactly when the
        // projection was made.
        if (! plainEnds
            && storeClipCrossIterationLinkPatternIfNeeded (slave, master, reduced->slaveHarmonic, reduced->masterHarmonic, octave,
                                                           &*projected))
        {
            held.release();
            if (hooks.bridgeSyncEnabled())
                sendTuningToBitwig();
            return true;
        }

        auto link = hy::blankLink();
        link.id = model.linkStore.allocateLinkId();
        link.slaveNoteId = slave;
        link.masterNoteId = master;
        link.slaveHarmonic = reduced->slaveHarmonic;
        link.masterHarmonic = reduced->masterHarmonic;
        link.octaveTranspose = octave;
        model.linkStore.appendLink (link);
        markNoteLinkDataChanged (true);
        // A group's root linked below another group: its notes move there.
        if (apart && model.linkStore.linksWithSlave (slave).size() == 1
            && keptTrees.graft (keptSlave, keptMaster, hy::linkRatioLog (link)))
            keptTrees.restamp (model.noteLinkGeneration.load());
        else
            keptTrees.clear();

        // Without the cascade the notes keep their written keys, even where the new ratio would
        // place them on others.
        if (cascade)
            repositionSlaveForCascade (link.id);

        if (autoRootMasters)
        {
            if (model.linkStore.linksWithSlave (master).empty())
                if (auto* stored = model.noteStore.findNoteForEdit (master))
                {
                    // A new root mark may change where its group's sums start.
                    if (! stored->isRoot)
                        keptTrees.clear();
                    stored->isRoot = true;
                }
        }
    }
    if (notify)
        onHarmonicLinksChanged ({ slave });
    return true;
}

// ---------------------------------------------------------------- cascades

void NotesAndLinks::cascadeLinks (const std::vector<int>& linkIds, const std::vector<int>& visitedNotes, const char* jumpTag)
{
    // Rewrites the keys of the slaves reached through the given links, each to the key nearest its
    // solved frequency. It tries the kept sums first, then sums renewed by a partial solve, then a
    // walk over an ordered link list. The note lock must be held throughout, since stored notes
    // are written.
    jassert (ScopedNoteLock::isHeldByCurrentThread (noteStore.lock()));
    if (cascadeKeptLinks (linkIds, visitedNotes, jumpTag))
        return;
    // The sums kept by a solve of the links' groups walk the cascade through
    // flat arrays; the walk below only when they cannot.
    std::optional<hy::SolvedProject> solved;
    if (partialLinkSolves)
    {
        std::vector<int> seeds;
        for (const int linkId : linkIds)
            if (const auto* link = std::as_const (model.linkStore).findLinkById (linkId))
                seeds.push_back (link->slaveNoteId);
        if (! seeds.empty())
        {
            // The solve is made for its effect on keptTrees, after which the fast way is tried
            // again. Its result is not wasted if that fails: the walk below uses it when it covers
            // all the slaves.
            solved.emplace (solveAround (seeds));
            if (cascadeKeptLinks (linkIds, visitedNotes, jumpTag))
                return;
        }
    }
    const auto order = hy::cascadeLinkOrder (model.linkStore, std::vector<int32_t> (linkIds.begin(), linkIds.end()),
                                             std::vector<int32_t> (visitedNotes.begin(), visitedNotes.end()));
    if (order.empty())
        return;
    // Writing a slave's key does not move any solved frequency (only anchors
    // keep their written pitch), so one solve serves the whole walk: the one
    // above when it holds every slave the walk reaches.
    std::vector<int> seeds;
    bool held = solved.has_value();
    for (const int linkId : order)
        if (const auto* link = std::as_const (model.linkStore).findLinkById (linkId))
        {
            seeds.push_back (link->slaveNoteId);
            // A slave that the first solve does not hold has no frequency in it, and the walk
            // would pass over it. One such slave is enough to solve again around all of them.
            held = held && solved->timelineNote (link->slaveNoteId) != nullptr;
        }
    if (! held)
        solved.emplace (solveAround (seeds));
    // Keys written follow into the sums this solve kept.
    const bool sumsKept = keptTrees.answersAt (model.noteLinkGeneration.load());
    bool changed = false;
    JumpLog jumps (jumpTag);
    for (const int linkId : order)
    {
        const auto* link = std::as_const (model.linkStore).findLinkById (linkId);
        if (link == nullptr)
            continue;
        const auto* slave = solved->timelineNote (link->slaveNoteId);
        if (slave == nullptr)
            continue;
        const int oldKey = slave->midiNote;
        // Computed from the solve made before the walk, not from the key just written to the
        // master, so rounding to whole keys does not add up from link to link.
        const int newKey = hy::nearestLinkedKey (solved->frequencyOf (link->slaveNoteId));
        if (setPitchForLinkMutation (link->slaveNoteId, newKey, std::nullopt, &*solved))
            changed = true;
        if (sumsKept)
            if (const auto at = keptTrees.slotOf (link->slaveNoteId); at != hy::KeptTreeSolve::none)
                keptTrees.keyWritten (at, newKey);
        if (std::abs (oldKey - newKey) > hy::octaveJumpSemitones)
            jumps.jumped (link->slaveNoteId, oldKey, newKey);
    }
    // The generation moves once for the whole walk, and not at all when every key was already
    // right.
    if (changed)
        markNoteLinkDataChanged (true);
    // Has to follow the mark above: the sums took in the keys written, and stamped earlier they
    // would count as out of date again.
    if (sumsKept)
        keptTrees.restamp (model.noteLinkGeneration.load());
}

// All tests come before the first write, so false means that nothing changed and cascadeLinks may
// try another way. True means that the keys are written and the sums stamped, even when no key had
// to move.
bool NotesAndLinks::cascadeKeptLinks (const std::vector<int>& linkIds, const std::vector<int>& visitedNotes, const char* jumpTag)
{
    if (! partialLinkSolves || ! keptTrees.answersAt (model.noteLinkGeneration.load()) || ! model.linkStore.linkIdsUnique())
        return false;
    // Each link the only one of a kept slave, all from one master (the
    // only note a cascade may have visited): their subtrees are apart.
    std::vector<uint32_t> starts;
    int master = -1;
    for (const int linkId : linkIds)
    {
        const auto* link = std::as_const (model.linkStore).findLinkById (linkId);
        if (link == nullptr)
            return false;
        const auto at = keptTrees.slotOf (link->slaveNoteId);
        // The sums know one master per note. The link must be that very connection and the slave's
        // single one; with a second master the summed path would not be the whole story.
        if (at == hy::KeptTreeSolve::none || keptTrees.masterAt (at) != keptTrees.slotOf (link->masterNoteId)
            || (master >= 0 && master != link->masterNoteId) || model.linkStore.linksWithSlave (link->slaveNoteId).size() != 1)
            return false;
        master = link->masterNoteId;
        starts.push_back (at);
    }
    // A visited note other than the shared master could lie inside one of the subtrees, where this
    // walk would write it although the caller excluded it.
    for (const int v : visitedNotes)
        if (v != master)
            return false;
    bool changed = false;
    // Each key is found from its note's own pitch: any order serves. The
    // notes lie hundreds of bytes apart: each is fetched a few ahead.
    constexpr size_t ahead = 16;
    // Notes put in or taken out before a kept note move it and those after
    // it by the same count: the last shift found is tried before the index.
    std::ptrdiff_t shift = 0;
    JumpLog jumps (jumpTag);
    // Computed with a sign, since notes taken out give a negative shift. A result below zero wraps
    // to a huge position, which the size checks at the places of use reject.
    const auto placeOf = [&shift] (uint32_t place) { return static_cast<size_t> (static_cast<std::ptrdiff_t> (place) + shift); };
    for (const auto from : starts)
    {
        const auto& slots = keptTrees.slotsBelow (from);
        for (size_t k = 0; k < slots.size(); ++k)
        {
            // Just a hint to the processor, at a guessed place: a wrong guess costs time, not
            // correctness, but the index must lie within the store for the reference to be formed.
            if (k + ahead < slots.size())
                if (const auto notes = model.noteStore.notes(); placeOf (keptTrees.placeAt (slots[k + ahead])) < notes.size())
                {
                    // To be written: its key and the sample fields read beside it.
                    const auto& next = notes[placeOf (keptTrees.placeAt (slots[k + ahead]))];
                    __builtin_prefetch (&next.midiNote, 1);
                    __builtin_prefetch (&next.bounced, 1);
                }
            const auto at = slots[k];
            const int id = keptTrees.idAt (at);
            const int oldKey = keptTrees.keyAt (at);
            const int newKey = hy::nearestLinkedKey (keptTrees.frequencyAt (at));
            // The same key written again changes nothing. The kept note is
            // a stored one, found where it was found last time when it is
            // still there.
            if (newKey != oldKey)
            {
                const auto notes = model.noteStore.notes();
                const auto hint = keptTrees.placeAt (at);
                auto place = static_cast<size_t> (hint);
                // Places are guesses until the id there matches. Three are tried: the remembered
                // place, that place moved by the last shift, then the index. If two notes were put
                // in before a kept note remembered at 10, it is found at 12 and the shift becomes
                // 2, so the next one, remembered at 11, is tried at 13 without asking the index.
                if (place >= notes.size() || notes[place].id != id)
                {
                    place = hint != hy::KeptTreeSolve::none ? placeOf (hint) : SIZE_MAX;
                    if (place >= notes.size() || notes[place].id != id)
                        place = model.noteStore.positionOf (id);
                    if (place < notes.size() && notes[place].id == id)
                    {
                        keptTrees.placed (at, static_cast<uint32_t> (place));
                        if (hint != hy::KeptTreeSolve::none)
                            shift = static_cast<std::ptrdiff_t> (place) - static_cast<std::ptrdiff_t> (hint);
                    }
                }
                if (place < notes.size() && notes[place].id == id)
                {
                    // A bounced sample's rate follows its key: more than the key is written then.
                    const auto& note = notes[place];
                    // Tells the store how much of the note is about to change. writeLinkedPitch
                    // also changes the playback rate when a bounced note names a sample, so such a
                    // note goes through the full edit.
                    const bool keyAlone = ! note.bounced || note.details().samplePath.isEmpty();
                    if (writeLinkedPitch (keyAlone ? model.noteStore.noteForKeyEdit (place) : model.noteStore.noteForEdit (place), newKey,
                                          std::nullopt))
                        changed = true;
                }
                else if (setPitchForLinkMutation (id, newKey, std::nullopt, nullptr))
                    changed = true;
            }
            // Recorded even where the note was not written, so that the kept key and the key found
            // agree for the next edit.
            keptTrees.keyWritten (at, newKey);
            if (std::abs (oldKey - newKey) > hy::octaveJumpSemitones)
                jumps.jumped (id, oldKey, newKey);
        }
    }
    if (changed)
        markNoteLinkDataChanged (true);
    keptTrees.restamp (model.noteLinkGeneration.load());
    return true;
}

// The short way of updateLinkHarmonic, for a slave with one link and both ends plain free notes
// with slots. False comes back before anything is written, and the caller then goes the long way.
bool NotesAndLinks::updateKeptLinkHarmonic (int linkId)
{
    auto* link = model.linkStore.findLinkById (linkId);
    if (link == nullptr || ! partialLinkSolves || ! keptTrees.answersAt (model.noteLinkGeneration.load()))
        return false;
    const int slaveId = link->slaveNoteId;
    const auto slave = keptTrees.slotOf (slaveId), master = keptTrees.slotOf (link->masterNoteId);
    if (slave == hy::KeptTreeSolve::none || master == hy::KeptTreeSolve::none || keptTrees.masterAt (slave) != master
        || ! keptTrees.hasMaster (slave) || model.linkStore.linksWithSlave (slaveId).size() != 1
        || ! isPlainFreeNote (slaveId) || ! isPlainFreeNote (link->masterNoteId))
        return false;
    const float masterHz = hy::frequencyOrEqualTempered (keptTrees.frequencyAt (master), keptTrees.keyAt (master));
    // Read before the ratio changes: it is the pitch the slave has under the old ratio, and the
    // search looks for the ratio closest to it.
    const float slaveHz = hy::frequencyOrEqualTempered (keptTrees.frequencyAt (slave), keptTrees.keyAt (slave));
    const auto ratio = hy::searchRatioAtFrequency (getRatioSearchSettings(), masterHz, slaveHz);
    const int oldKey = keptTrees.keyAt (slave);
    link->slaveHarmonic = ratio.slaveHarmonic;
    link->masterHarmonic = ratio.masterHarmonic;
    link->octaveTranspose = ratio.octaveTranspose;
    markNoteLinkDataChanged (true);
    // The logarithm of a ratio needs both harmonics above zero. If the search gave none, the sums
    // cannot follow the link and are dropped.
    if (link->slaveHarmonic > 0 && link->masterHarmonic > 0)
    {
        keptTrees.setRatio (slave, hy::linkRatioLog (*link));
        keptTrees.restamp (model.noteLinkGeneration.load());
    }
    else
        keptTrees.clear();

    // Taken straight from the master's frequency and the new ratio, so it is right whether or not
    // the sums survived the step above.
    const int newKey = hy::nearestLinkedKey (hy::linkedFrequency (masterHz, ratio.slaveHarmonic, ratio.masterHarmonic,
                                                                  ratio.octaveTranspose));
    setPitchForLinkMutation (slaveId, newKey, std::nullopt, nullptr);
    // Asked again because the sums may have been cleared a few lines above, and then the slot no
    // longer stands for the slave.
    if (keptTrees.answersAt (model.noteLinkGeneration.load()))
        keptTrees.keyWritten (slave, newKey);
    if (std::abs (oldKey - newKey) > hy::octaveJumpSemitones)
        appendDebugLog (jumpLine ("*** OCTAVE JUMP ***", slaveId, oldKey, newKey));
    // The slave has its new key already and is passed as visited; the cascade starts from the
    // links that it masters.
    cascadeLinks (linksMasteredBy (model.linkStore, slaveId), { slaveId }, "*** OCTAVE JUMP (CASCADE) ***");
    return true;
}

void NotesAndLinks::repositionSlaveForCascade (int linkId)
{
    cascadeLinks ({ linkId }, {}, "*** OCTAVE JUMP (CASCADE) ***");
}

// Searches the link's ratio anew from the present pitches of its ends, writes the slave's key and
// moves the notes below it. Nothing happens for an unknown link or an end that is not on the
// timeline.
void NotesAndLinks::updateLinkHarmonic (int linkId)
{
    if (updateKeptLinkHarmonic (linkId))
        return;
    auto* link = model.linkStore.findLinkById (linkId);
    if (link == nullptr)
        return;
    // Taken out of the block so that the solve, which still reflects the old ratio, is gone before
    // the cascade makes its own.
    int slaveId = 0;
    {
        const auto solved = solveAround ({ link->slaveNoteId, link->masterNoteId });
        const auto* slave = solved.timelineNote (link->slaveNoteId);
        const auto* master = solved.timelineNote (link->masterNoteId);
        if (slave == nullptr || master == nullptr)
            return;
        const float masterHz = hy::frequencyOrEqualTempered (solved.frequencyOf (master->id), master->midiNote);
        const float slaveHz = hy::frequencyOrEqualTempered (solved.frequencyOf (slave->id), slave->midiNote);
        const auto ratio = hy::searchRatioAtFrequency (getRatioSearchSettings(), masterHz, slaveHz);
        // The sums this solve kept follow the new ratio, for the next edit.
        auto kept = hy::KeptTreeSolve::none;
        // Decided before the link is written, while the sums still match the generation. The slot
        // is remembered just when this link is the one the sums use for the slave.
        if (keptTrees.answersAt (model.noteLinkGeneration.load()) && model.linkStore.linksWithSlave (link->slaveNoteId).size() == 1
            && ratio.slaveHarmonic > 0 && ratio.masterHarmonic > 0)
            if (const auto at = keptTrees.slotOf (link->slaveNoteId);
                at != hy::KeptTreeSolve::none && keptTrees.masterAt (at) == keptTrees.slotOf (link->masterNoteId) && keptTrees.hasMaster (at))
                kept = at;
        link->slaveHarmonic = ratio.slaveHarmonic;
        link->masterHarmonic = ratio.masterHarmonic;
        link->octaveTranspose = ratio.octaveTranspose;
        markNoteLinkDataChanged (true);
        if (kept != hy::KeptTreeSolve::none)
        {
            keptTrees.setRatio (kept, hy::linkRatioLog (*link));
            keptTrees.restamp (model.noteLinkGeneration.load());
        }
        else
            keptTrees.clear();

        const int oldKey = slave->midiNote;
        const int newKey = hy::nearestLinkedKey (hy::linkedFrequency (masterHz, ratio.slaveHarmonic, ratio.masterHarmonic,
                                                                      ratio.octaveTranspose));
        slaveId = slave->id;
        setPitchForLinkMutation (slaveId, newKey, std::nullopt, &solved);
        if (kept != hy::KeptTreeSolve::none && keptTrees.answersAt (model.noteLinkGeneration.load()))
            keptTrees.keyWritten (kept, newKey);
        if (std::abs (oldKey - newKey) > hy::octaveJumpSemitones)
            appendDebugLog (jumpLine ("*** OCTAVE JUMP ***", slaveId, oldKey, newKey));
    }
    cascadeLinks (linksMasteredBy (model.linkStore, slaveId), { slaveId }, "*** OCTAVE JUMP (CASCADE) ***");
}

// Here the pitch aimed at is a given key, not the slave's present one. The sums are not carried
// over: marking the change leaves them behind the generation, and the cascade at the end solves
// afresh.
void NotesAndLinks::updateLinkHarmonic (int linkId, int targetMidiNote)
{
    auto* link = model.linkStore.findLinkById (linkId);
    if (link == nullptr)
        return;
    int slaveId = 0;
    {
        const auto solved = solveAround ({ link->slaveNoteId, link->masterNoteId });
        const auto* slave = solved.timelineNote (link->slaveNoteId);
        const auto* master = solved.timelineNote (link->masterNoteId);
        if (slave == nullptr || master == nullptr)
            return;
        const float masterHz = hy::frequencyOrEqualTempered (solved.frequencyOf (master->id), master->midiNote);
        // The slave's own offset is kept in the target: a note 50 cents sharp aims at the key's
        // frequency times 2^(50/1200), about 1.029.
        const float target = equalTempered (targetMidiNote) * std::pow (2.0f, slave->centsOffset / 1200.0f);
        const auto ratio = hy::searchRatioAtFrequency (getRatioSearchSettings(), masterHz, target);
        link->slaveHarmonic = ratio.slaveHarmonic;
        link->masterHarmonic = ratio.masterHarmonic;
        link->octaveTranspose = ratio.octaveTranspose;
        markNoteLinkDataChanged (true);

        const float linked = hy::linkedFrequency (masterHz, ratio.slaveHarmonic, ratio.masterHarmonic, ratio.octaveTranspose);
        const int newKey = hy::nearestLinkedKey (linked);
        // What rounding to a key leaves over. A master at 440 Hz with a ratio of 3:2 gives 660 Hz,
        // whose nearest key is 76 at about 659.26 Hz, so the note is written with about 1.96
        // cents.
        const float cents = 1200.0f * std::log2 (linked / equalTempered (newKey));
        slaveId = slave->id;
        // A frequency of zero has no logarithm to give a finite offset; the key is then written
        // and the old cents stay.
        setPitchForLinkMutation (slaveId, newKey, std::isfinite (cents) ? std::optional<float> (cents) : std::nullopt, &solved);
    }
    cascadeLinks (linksMasteredBy (model.linkStore, slaveId), { slaveId }, "*** OCTAVE JUMP (CASCADE) ***");
}

// ---------------------------------------------------------------- editing

bool NotesAndLinks::setLinkRatio (int linkId, int slaveHarmonic, int masterHarmonic, bool cascade)
{
    const auto reduced = hy::reduceHarmonics (slaveHarmonic, masterHarmonic);
    if (! reduced)
        return false;
    int slave = -1;
    {
        ScopedNoteLock held (model.noteStore.lock());
        const ClipNoteIdsKept kept (model.clipNoteIdIndex, model.noteLinkGeneration);
        const auto* link = std::as_const (model.linkStore).findLinkById (linkId);
        if (link == nullptr)
            return false;
        slave = link->slaveNoteId;
        // A copy, because the pattern update may rewrite links while the old ends are still needed
        // for the tests after it.
        const auto copy = *link;
        const bool plainEnds = isPlainFreeNote (copy.slaveNoteId) && isPlainFreeNote (copy.masterNoteId);
        const bool sumsKept = plainEnds ? keptTreesAnswer() : keptTrees.answersAt (model.noteLinkGeneration.load());
        // The pattern's links are written with it, the indexes kept up.
        if (plainEnds || ! updateClipCrossIterationLinkPatternForGeneratedLink (copy, reduced->slaveHarmonic, reduced->masterHarmonic))
            if (auto* written = model.linkStore.linkToWriteNow (linkId))
            {
                written->slaveHarmonic = reduced->slaveHarmonic;
                written->masterHarmonic = reduced->masterHarmonic;
            }
        markNoteLinkDataChanged (true);
        // The only link of a kept slave: the sums it changes are redone.
        const auto at = keptTrees.slotOf (copy.slaveNoteId);
        // Looked up again: the pattern update may have rewritten the stored link, so the pointer
        // from before is not reused and the ratio for the sums is read from what is there now.
        const auto* now = std::as_const (model.linkStore).findLinkById (linkId);
        if (sumsKept && plainEnds && now != nullptr && at != hy::KeptTreeSolve::none && keptTrees.hasMaster (at)
            && keptTrees.masterAt (at) == keptTrees.slotOf (copy.masterNoteId) && now->slaveHarmonic > 0 && now->masterHarmonic > 0
            && model.linkStore.linksWithSlave (copy.slaveNoteId).size() == 1)
        {
            // Order matters: the ratio goes into the sums, the stamp follows, and then the cascade
            // finds them answering and walks them without a solve.
            keptTrees.setRatio (at, hy::linkRatioLog (*now));
            keptTrees.restamp (model.noteLinkGeneration.load());
        }
        else
            keptTrees.clear();
        // Kept under the lock: the cascade writes notes the audio thread reads.
        if (cascade)
            repositionSlaveForCascade (linkId);
    }
    if (slave >= 0)
        onHarmonicLinksChanged ({ slave });
    return true;
}

void NotesAndLinks::setLinkSlaveHarmonic (int linkId, int value)
{
    setLinkHarmonic (linkId, &Sonvale::HarmonicLink::slaveHarmonic, value);
}

void NotesAndLinks::setLinkMasterHarmonic (int linkId, int value)
{
    setLinkHarmonic (linkId, &Sonvale::HarmonicLink::masterHarmonic, value);
}

// Shared by the two setters above through a pointer to the member. It changes just the link: the
// ratio is not reduced, so 6 beside 4 stays 6, and no keys are rewritten here.
void NotesAndLinks::setLinkHarmonic (int linkId, int32_t Sonvale::HarmonicLink::*harmonic, int value)
{
    int slave = -1;
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto* link = model.linkStore.linkToWriteNow (linkId);
        if (link == nullptr)
            return;
        // Zero and negative values become 1, so a harmonic set here can be divided by.
        link->*harmonic = std::clamp (value, 1, hy::maxLinkHarmonic);
        slave = link->slaveNoteId;
        markNoteLinkDataChanged (true);
    }
    if (slave >= 0)
        onHarmonicLinksChanged ({ slave });
}

void NotesAndLinks::recalculateLinkRatio (int linkId)
{
    ScopedNoteLock held (model.noteStore.lock());
    auto* link = model.linkStore.findLinkById (linkId);
    if (link == nullptr)
        return;
    const auto solved = solveAround ({ link->slaveNoteId, link->masterNoteId });
    const auto* slave = solved.timelineNote (link->slaveNoteId);
    const auto* master = solved.timelineNote (link->masterNoteId);
    if (slave == nullptr || master == nullptr)
        return;
    const auto truncatedKey = [] (const Sonvale::Note& n) {
        // The offset is added before the cut: key 60 at -30 cents is 59.7 and counts as 59, while
        // +30 cents still counts as 60.
        return static_cast<int> (static_cast<float> (n.midiNote) + n.centsOffset / 100.0f); // toward zero
    };
    float masterHz = solved.solvedFrequencyOf (master->id).value_or (0.0f);
    // Written as a negation so that a NaN, for which the comparison is false, also falls back to
    // the key's frequency.
    if (! (masterHz > 0.0f))
        masterHz = equalTempered (truncatedKey (*master));
    const float target = equalTempered (truncatedKey (*slave));
    const auto settings = getRatioSearchSettings();
    if (settings.useIntervalSnapping)
    {
        const auto r = hy::searchRatioAtFrequency (settings, masterHz, target);
        link->slaveHarmonic = r.slaveHarmonic;
        link->masterHarmonic = r.masterHarmonic;
        link->octaveTranspose = r.octaveTranspose;
    }
    else
    {
        const float fundamental = masterHz / static_cast<float> (std::max (link->masterHarmonic, 1));
        const auto m = Sonvale::findHarmonicAtFrequency (fundamental, target, settings.maxHarmonics, false);
        link->slaveHarmonic = m.numerator;
        link->masterHarmonic = 1;
        link->octaveTranspose = m.octaveShift;
    }
    markNoteLinkDataChanged (true);
}

void NotesAndLinks::resnapLinkedNotes (const std::set<int>& noteIds)
{
    if (noteIds.empty())
        return;
    // Saved before the lock is taken and before the first link changes, so undoing returns to the
    // ratios from before the whole pass.
    hooks.saveUndoState ("Resnap linked notes");
    ScopedNoteLock held (model.noteStore.lock());
    // Ids are gathered first, because each update writes links and keys and the list should not be
    // walked meanwhile.
    std::vector<int> ids;
    for (const auto& l : model.linkStore.links())
        if (noteIds.count (l.slaveNoteId) != 0)
            ids.push_back (l.id);
    for (const int id : ids)
        updateLinkHarmonic (id);
}

// Shifts the slave of the given link by octaves. Every link that has this note as slave is
// shifted, not just the one named, so that its masters agree on the new pitch.
void NotesAndLinks::shiftLinkOctave (int linkId, int octaves, const std::set<int>* keep)
{
    ScopedNoteLock held (model.noteStore.lock());
    const auto* link = std::as_const (model.linkStore).findLinkById (linkId);
    if (link == nullptr)
        return;
    const int slaveId = link->slaveNoteId;
    Sonvale::Note found;
    const auto onTimeline = partialLinkSolves ? Sonvale::editing::findTimelineNote (model.noteStore, model.tracks, model.clipNoteLocator, slaveId, found)
                                              : Sonvale::editing::TimelineNoteFound::unsure;
    // The quick lookup may answer that it cannot tell, as it does for everything when partial
    // solves are off; the full search decides then. Nothing is shifted for a slave that is not on
    // the timeline.
    if (onTimeline == Sonvale::editing::TimelineNoteFound::none
        || (onTimeline == Sonvale::editing::TimelineNoteFound::unsure && ! findTimelineNoteById (slaveId)))
        return;
    // The note's own links through the indexes, each written in place.
    for (const auto p : model.linkStore.linksWithSlave (slaveId).toVector())
    {
        auto& l = model.linkStore.linkForEditAt (p);
        l.octaveTranspose = hy::clampOctaveShift (l.octaveTranspose + octaves);
    }
    markNoteLinkDataChanged (true);
    {
        // Solved after the shift and the mark, so the frequency read here already holds the new
        // octave.
        const auto solved = solveAround ({ slaveId });
        setPitchForLinkMutation (slaveId, hy::nearestLinkedKey (solved.frequencyOf (slaveId)), std::nullopt, &solved);
    }
    // The opposite shift on the notes below cancels the slave's own: with the slave up one octave,
    // a note under it gets one less and stays where it sounded, as long as the clamp does not cut
    // the shift. Notes named in keep are left out and so move along with the slave.
    for (const auto p : model.linkStore.linksWithMaster (slaveId).toVector())
        if (auto& l = model.linkStore.linkForEditAt (p); keep == nullptr || keep->count (l.slaveNoteId) == 0)
            l.octaveTranspose = hy::clampOctaveShift (l.octaveTranspose - octaves);
}

void NotesAndLinks::deleteLinkById (int linkId)
{
    int slave = -1;
    {
        ScopedNoteLock held (model.noteStore.lock());
        const ClipNoteIdsKept kept (model.clipNoteIdIndex, model.noteLinkGeneration);
        const auto* found = std::as_const (model.linkStore).findLinkById (linkId);
        if (found == nullptr)
            return;
        // Copied because erasing the link ends the life of what the pointer shows, and its ends
        // are needed until the end.
        const auto copy = *found;
        slave = copy.slaveNoteId;
        const bool plainEnds = isPlainFreeNote (copy.slaveNoteId) && isPlainFreeNote (copy.masterNoteId);
        // The only link of a kept note off its group's start path: its notes split off.
        auto keptSlave = hy::KeptTreeSolve::none;
        // All the conditions for splitting are tested while the link is still stored and the sums
        // still describe the group. After the erase neither could be asked.
        if (plainEnds && partialLinkSolves && model.linkStore.linksWithSlave (copy.slaveNoteId).size() == 1 && keptTreesAnswer())
            if (const auto at = keptTrees.slotOf (copy.slaveNoteId);
                at != hy::KeptTreeSolve::none && keptTrees.masterAt (at) == keptTrees.slotOf (copy.masterNoteId) && keptTrees.retunesBelow (at))
                keptSlave = at;
        bool split = false;
        // The pattern's links go with it, the indexes kept up.
        if (plainEnds || ! removeClipCrossIterationLinkPatternForGeneratedLink (copy))
        {
            const auto position = model.linkStore.positionOfLink (linkId);
            // The copies of this link in the loop's other repeats go with it.
            const auto* s = model.noteStore.findNoteById (copy.slaveNoteId);
            const auto* m = model.noteStore.findNoteById (copy.masterNoteId);
            const bool inLoop = s != nullptr && m != nullptr && s->loopId >= 0 && s->loopId == m->loopId;
            const int loopId = inLoop ? s->loopId : -1;
            const int slaveSource = inLoop ? linkSourceOf (*s) : 0, masterSource = inLoop ? linkSourceOf (*m) : 0;
            // Which pass hangs on which: a link from a slave in pass 1 to a master in pass 0 has
            // offset 1. Its counterpart from pass 2 to pass 1 goes too, while a link between the
            // same notes inside one pass has offset 0 and stays.
            const int offset = inLoop ? s->loopIteration - m->loopIteration : 0;
            const auto* first = &model.linkStore.links()[position];
            if (! inLoop)
            {
                model.linkStore.eraseLinksAt ({ position }, model.noteLinkGeneration);
                // The erase comes first, as it moves the generation; the split sums are stamped
                // again further down, after the last mark.
                split = keptSlave != hy::KeptTreeSolve::none && keptTrees.split (keptSlave);
            }
            else
                model.linkStore.eraseLinksWhere (
                    [&] (const Sonvale::HarmonicLink& l) {
                        // The named link is known by its address and goes without the comparison
                        // that its counterparts have to pass.
                        if (&l == first)
                            return true;
                        const auto* ls = model.noteStore.findNoteById (l.slaveNoteId);
                        const auto* lm = model.noteStore.findNoteById (l.masterNoteId);
                        return ls != nullptr && lm != nullptr && ls->loopId == loopId && lm->loopId == loopId
                               && linkSourceOf (*ls) == slaveSource && linkSourceOf (*lm) == masterSource
                               && ls->loopIteration - lm->loopIteration == offset;
                    },
                    model.noteLinkGeneration);
            const auto& links = model.linkStore.links();
            // A slave that still has another master is placed anew under the first one left, and
            // the notes below it follow. One with none left keeps its written key.
            if (const auto& others = model.linkStore.linksWithSlave (slave); ! others.empty())
                repositionSlaveForCascade (links[others.front()].id);
        }
        // Every committed change advances the generation and arms the save.
        markNoteLinkDataChanged (true);
        if (split)
            keptTrees.restamp (model.noteLinkGeneration.load());
        else
            keptTrees.clear();
    }
    if (slave >= 0)
        onHarmonicLinksChanged ({ slave });
}

void NotesAndLinks::removeAllLinksForNote (int noteId)
{
    // The ids are gathered under the lock, but each deletion takes the lock for itself and
    // notifies after releasing it. Deleting a loop's link can take others of the list with it;
    // their ids are then no longer found, and the deletion returns without doing anything.
    std::vector<int> ids;
    {
        ScopedNoteLock held (model.noteStore.lock());
        if (partialLinkSolves)
        {
            // The note's links through the indexes, in list order as a pass finds them.
            auto positions = model.linkStore.linksWithSlave (noteId).toVector();
            for (const auto p : model.linkStore.linksWithMaster (noteId))
                positions.push_back (p);
            // Brings the two lists into one rising order and drops a position found in both, so
            // that each link is named once and in the order of the full pass below.
            std::sort (positions.begin(), positions.end());
            positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
            for (const auto p : positions)
                ids.push_back (model.linkStore.links()[p].id);
        }
        else
            for (const auto& l : model.linkStore.links())
                if (l.slaveNoteId == noteId || l.masterNoteId == noteId)
                    ids.push_back (l.id);
    }
    for (const int id : ids)
        deleteLinkById (id);
}

// ---------------------------------------------------------------- written pitch

bool NotesAndLinks::setTimelineNotePitchForLinkMutation (int noteId, int key, std::optional<float> cents)
{
    return setPitchForLinkMutation (noteId, key, cents, nullptr);
}

// Writes a key, and cents if given, to whichever note stands behind the id: a stored note first,
// otherwise a clip's own note. It does not advance the generation; it returns whether something
// changed, and the caller marks it. The solve passed in spares a search of the timeline for a
// negative id.
bool NotesAndLinks::setPitchForLinkMutation (int noteId, int key, std::optional<float> cents, const hy::SolvedProject* solved)
{
    const auto write = [&] (auto& target) { return writeLinkedPitch (target, key, cents); };

    if (auto* stored = model.noteStore.findNoteForEditNow (noteId))
        return write (*stored);
    int id = noteId;
    // A negative id can name a clip note's instance on the timeline, which has no storage of its
    // own. The write goes to its source note in the clip, so every pass of the clip takes the new
    // pitch.
    if (noteId < 0)
    {
        std::optional<Sonvale::Note> projected;
        if (solved != nullptr)
        {
            if (const auto* n = solved->timelineNote (noteId))
                projected = *n;
        }
        else
        {
            projected = findTimelineNoteById (noteId);
        }
        if (projected && projected->fromClipId >= 0 && projected->sourceNoteId >= 0)
            id = projected->sourceNoteId;
    }
    Sonvale::editing::ClipNoteLocator::Place at;
    if (! model.clipNoteLocator.find (model.tracks, id, at))
        return false;
    // Written in place, its id and sample kept: the ids read, the lookup
    // table and the sample count move to the new revision.
    auto& notes = model.tracks[at.track].clips[at.clip].notes;
    // Read before the edit, which gives the notes a new revision. The three tables below are told
    // both, so that they can follow this one change and need not be rebuilt.
    const auto before = notes.revision();
    auto& clipNote = notes.edit()[at.position];
    // How many sample names this note adds to the clip's count. The pitch write leaves the path
    // alone, so the same number is given for before and after.
    const std::size_t named = clipNote.details().samplePath.isNotEmpty() ? 1 : 0;
    const bool changed = write (clipNote);
    model.clipNoteIdIndex.rewrote (before, notes, at.position, named, named);
    model.clipNoteLocator.rewrote (before, notes);
    model.clipSampleNames.changed (before, notes, named, named);
    return changed;
}

// Turns solved pitch into written key and cents, moved by whole octaves, for instance before the
// links that gave the pitch go away. The links themselves are not changed here.
void NotesAndLinks::materializeResolvedPitchForNotes (const std::set<int>& noteIds, int octaves)
{
    if (noteIds.empty())
        return;
    ScopedNoteLock held (model.noteStore.lock());
    const auto solved = solveAround (std::vector<int> (noteIds.begin(), noteIds.end()));
    const float factor = std::pow (2.0f, static_cast<float> (octaves));
    // All target frequencies are fixed before the first note is written, and values that are not
    // positive and finite are dropped, since the logarithm below needs them.
    std::vector<std::pair<int, float>> kept;
    for (const int id : noteIds)
    {
        const auto* n = solved.timelineNote (id);
        if (n == nullptr)
            continue;
        const float f = solved.solvedFrequencyOf (id).value_or (equalTempered (n->midiNote)) * factor;
        if (f > 0.0f && std::isfinite (f))
            kept.emplace_back (id, f);
    }
    bool changed = false;
    for (const auto& [id, f] : kept)
    {
        const auto* n = solved.timelineNote (id);
        // The key as a fraction, split into a whole key and a remainder of at most 50 cents: 442
        // Hz gives about 69.078, so key 69 and about 7.8 cents.
        const float x = 12.0f * std::log2 (f / 440.0f) + 69.0f;
        const float key = std::round (x);
        const float cents = (x - key) * 100.0f;
        const int clamped = static_cast<int> (std::clamp (key, 0.0f, 127.0f));
        // The call stands left of the or on purpose: behind it, the first change would keep all
        // later notes from being written.
        if (clamped != n->midiNote || std::abs (cents - n->centsOffset) > 0.001f)
            changed = setPitchForLinkMutation (id, clamped, cents, &solved) || changed;
    }
    if (changed)
        markNoteLinkDataChanged (true);
}

// Has the vocal sample files of the given notes rendered again after a link change. The lock is
// held just while paths are collected and released before the hooks run.
void NotesAndLinks::onHarmonicLinksChanged (const std::vector<int>& noteIds)
{
    if (noteIds.empty())
        return;
    // The pitch-curve store and the vocal resynthesis engine are not part of
    // this build; vocal sample notes are re-rendered once per file.
    std::set<juce::String> paths;
    {
        ScopedNoteLock held (model.noteStore.lock());
        // Only a stored note naming a sample is re-rendered. An id the index
        // does not find costs a pass over every note: none when no note names
        // one (asked only then, as it reads again every note written since).
        const auto firstWithId = [this] (int id) -> const Sonvale::Note* {
            // The index answer is used just when ids are unique and the note really carries the
            // id; otherwise the pass below takes the first note in the store with it.
            if (const auto* n = model.noteStore.findNoteById (id); model.noteStore.idsUnique() && n != nullptr && n->id == id)
                return n;
            if (! model.noteStore.anyNamesASample())
                return nullptr;
            for (const auto& n : model.noteStore.notes())
                if (n.id == id)
                    return &n;
            return nullptr;
        };
        for (const int id : noteIds)
            if (const auto* n = firstWithId (id); n != nullptr && n->details().sampleMode == 2 && n->details().samplePath.isNotEmpty())
                paths.insert (n->details().samplePath);
    }
    for (const auto& path : paths)
        hooks.vocalSampleChanged (path);
}
