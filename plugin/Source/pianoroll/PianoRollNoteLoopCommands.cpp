// The roll's bridges between free editing and note loops: a note made or
// moved inside a loop's area joins the loop (moved onto the source region
// first, its links to repetitions moved onto their sources), and edits of
// selected loop notes are written back to the sources before the loops
// regenerate. Message thread; in-place writes hold the note lock and mark
// the change once it is released.

#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollNoteLoopCommands.h"

#include "harmony/LinkStore.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"

#include <algorithm>
#include <atomic>

namespace pianoroll
{
// Time copies count from iteration 1 and octave copies have a non-zero octave, above or below.
// Iteration 0 with octave 0 is a source note, and a negative iteration at octave 0 is not a
// repetition either.
bool isLoopRepetition (const Sonvale::Note& note) noexcept
{
    return note.loopIteration > 0 || note.loopVerticalOctave != 0;
}

// Takes the first loop in list order that holds the point, trying its source region, then its time
// repetitions, then the octave copies beside the source. Example: a loop over beats 4 to 8 and
// pitches 60 to 71, with 2 repetitions and 1 layer up, gets a note of pitch 74 at beat 9.
// Iteration 1 covers beats 8 to 12 and octave 1 covers pitches 72 to 83, so the result is
// iteration 1, octave 1.
std::optional<LoopPlacement> findLoopPlacement (float startBeat, int midiNote, const std::vector<Sonvale::NoteLoop>& loops)
{
    const float m = (float) midiNote;
    for (const auto& loop : loops)
    {
        const float length = loop.endBeat - loop.startBeat;
        // Written as a negated test so that a NaN length is skipped along with zero and negative
        // ones.
        if (! (length > 0.0f))
            continue;
        const auto inRange = [&] (int octave) {
            // Pitch includes both ends, while the time tests leave out the end beat, so a note
            // exactly on a seam belongs to the later iteration.
            return loop.yBottom + 12.0f * (float) octave <= m && m <= loop.yTop + 12.0f * (float) octave;
        };
        const bool inSourceTime = loop.startBeat <= startBeat && startBeat < loop.endBeat;
        if (inSourceTime && inRange (0))
            return LoopPlacement { loop.id, 0, 0 };
        // Layers are tried from the lowest octave up. Where the rows span twelve semitones or more
        // the layers overlap, and the lowest one that fits is taken.
        for (int j = 1; j <= loop.repetitions; ++j)
        {
            const float shift = (float) j * length;
            if (loop.startBeat + shift <= startBeat && startBeat < loop.endBeat + shift)
                for (int k = -loop.verticalRepDown; k <= loop.verticalRepUp; ++k)
                    if (inRange (k))
                        return LoopPlacement { loop.id, j, k };
        }
        // Octave 0 has already failed at this beat, so only the stacked copies are left to try.
        if (inSourceTime)
            for (int k = -loop.verticalRepDown; k <= loop.verticalRepUp; ++k)
                if (k != 0 && inRange (k))
                    return LoopPlacement { loop.id, 0, k };
    }
    return std::nullopt;
}

// Gives the new ends as (slave, master), with noteId keeping the role it had. If note 7 is slave
// to note 40, and 40 repeats source 12 in this loop, the result is (7, 12); with 7 as the master
// it is (12, 7). Empty when the other end is not a repetition in this loop, has no source, or the
// link does not touch noteId.
std::optional<std::pair<int, int>> repointedLinkEnds (const Sonvale::HarmonicLink& link, int noteId,
                                                      const Sonvale::Note& other, int loopId)
{
    if (loopId < 0 || other.loopId != loopId || ! isLoopRepetition (other) || other.sourceNoteId < 0)
        return std::nullopt;
    if (link.slaveNoteId == noteId)
        return std::make_pair (noteId, (int) other.sourceNoteId);
    if (link.masterNoteId == noteId)
        return std::make_pair ((int) other.sourceNoteId, noteId);
    return std::nullopt;
}

// Undoes the octave and time shift of the copy. With a loop length of 4, a repetition at iteration
// 2, octave 1, pitch 76 and beat 13 gives its source pitch 64 and beat 5. The source's id and loop
// fields stay as they are.
void copyRepetitionEditToSource (const Sonvale::Note& repetition, Sonvale::Note& source, float loopLength)
{
    source.midiNote = repetition.midiNote - 12 * repetition.loopVerticalOctave;
    source.startBeat = repetition.startBeat - (float) repetition.loopIteration * loopLength;
    source.velocity = repetition.velocity;
    source.lengthBeats = repetition.lengthBeats;
    source.muted = repetition.muted;
    source.centsOffset = repetition.centsOffset;
}
} // namespace pianoroll

void PianoRollComponent::remapLinksFromRepetitionsToSources (int noteId, int loopId)
{
    const RollNotes notes (*getEditProcessor());
    // Into the step the caller took.
    auto edit = notes.continueLastStep();
    bool changed = false;
    {
        auto writes = edit.write();
        auto& store = writes.links();
        // Gathered before any link is rewritten, because new ends change what these two lookups
        // answer.
        std::vector<size_t> positions;
        for (const auto at : store.linksWithSlave (noteId))
            positions.push_back (at);
        for (const auto at : store.linksWithMaster (noteId))
            positions.push_back (at);
        // Duplicates must be adjacent for std::unique to drop them, hence the sort; each link is
        // then handled once.
        std::sort (positions.begin(), positions.end());
        positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
        // setLinkEnds moves a generation of its own; the processor's moves
        // with the mark below.
        std::atomic<std::uint64_t> unused { 0 };
        for (const auto at : positions)
        {
            const auto link = store.links()[at];
            const int otherId = link.slaveNoteId == noteId ? link.masterNoteId : link.slaveNoteId;
            const auto* other = writes.find (otherId);
            if (other == nullptr)
                continue;
            // The cycle test sees the links already re-pointed in earlier passes, so it has to be
            // asked for each link in turn.
            const auto ends = pianoroll::repointedLinkEnds (link, noteId, *other, loopId);
            // A re-point that would tie the note to itself or close a cycle
            // keeps the link where it was.
            if (! ends || store.wouldCreateCycle (ends->first, ends->second))
                continue;
            store.setLinkEnds (at, ends->first, ends->second, unused);
            changed = true;
        }
    }
    if (changed)
        notes.markNoteLinkDataChanged (true);
}

// Leaves a note alone if it is already in a loop or lies in none. Otherwise the order is shift,
// re-point links, join. A note of pitch 74 at beat 9 placed at iteration 1, octave 1 of a 4-beat
// loop becomes pitch 62 at beat 5.
void PianoRollComponent::tryAddNoteToLoop (int noteId)
{
    const RollNotes notes (*getEditProcessor());
    // Into the step the caller took.
    auto edit = notes.continueLastStep();
    const auto note = notes.copyStoredNote (noteId);
    if (! note || note->loopId >= 0)
        return;
    const auto loops = notes.getNoteLoops();
    const auto place = pianoroll::findLoopPlacement (note->startBeat, note->midiNote, loops);
    if (! place)
        return;
    if (place->iteration != 0 || place->octave != 0)
    {
        float length = 0.0f;
        for (const auto& loop : loops)
            if (loop.id == place->loopId)
                length = loop.endBeat - loop.startBeat;
        {
            auto writes = edit.write();
            // Looked up again under the write scope, since the note read above is only a copy.
            if (auto* n = writes.note (noteId))
            {
                n->midiNote -= 12 * place->octave;
                n->startBeat -= (float) place->iteration * length;
            }
        }
        notes.markNoteLinkDataChanged (true);
    }
    remapLinksFromRepetitionsToSources (noteId, place->loopId);
    pianoroll::addNoteToLoop (*getEditProcessor(), noteId, place->loopId);
}

// Works in three passes: write every selected edit back to its source, rebuild each touched loop
// once, then select the rebuilt repetitions. Collecting loop ids in a set keeps several selected
// notes from rebuilding the same loop repeatedly.
void PianoRollComponent::propagateLoopChangesForSelectedNotes()
{
    const RollNotes notes (*getEditProcessor());
    // Into the step the caller took.
    auto edit = notes.continueLastStep();
    // A selected repetition, to find its successor once the loop regenerates.
    struct RepIdentity
    {
        // These four fields find the successor, because a rebuilt repetition need not keep its
        // note id.
        int sourceNoteId = -1, loopIteration = 0, loopVerticalOctave = 0, loopId = -1;
    };
    std::vector<RepIdentity> repetitions;
    std::set<int> loopIds;
    // A link from an unselected master keeps its ratio, and the note follows it.
    const auto tiedToUnselectedMaster = [&] (int slaveId) {
        const auto reads = notes.read();
        const auto& store = reads.links();
        for (const auto at : store.linksWithSlave (slaveId))
            if (selectedNoteIds.count (store.links()[at].masterNoteId) == 0)
                return true;
        return false;
    };

    // Walks a copy, so a change to the selection during the calls below cannot upset the
    // iteration.
    for (const int id : std::set<int> (selectedNoteIds))
    {
        const auto note = notes.copyStoredNote (id);
        if (! note || note->loopId < 0 || (note->loopIteration < 0 && note->loopVerticalOctave == 0))
            continue;
        if (! pianoroll::isLoopRepetition (*note))
        {
            // Link ratios are brought up to date before the source's change is propagated; the
            // repetition branch below keeps the same order.
            if (! tiedToUnselectedMaster (id))
                pianoroll::recalculateIntraLoopLinkRatios (*getEditProcessor(), id);
            pianoroll::propagateSourceNoteChange (*getEditProcessor(), id);
            loopIds.insert (note->loopId);
            continue;
        }
        repetitions.push_back ({ note->sourceNoteId, note->loopIteration, note->loopVerticalOctave, note->loopId });
        bool written = false;
        {
            auto writes = edit.write();
            const auto* loop = writes.loop (note->loopId);
            if (loop != nullptr)
                if (auto* source = writes.note (note->sourceNoteId))
                {
                    // Several selected repetitions of one source are written in ascending id
                    // order, each with the values it has at its turn.
                    pianoroll::copyRepetitionEditToSource (*note, *source, loop->endBeat - loop->startBeat);
                    written = true;
                }
        }
        if (! written)
            continue;
        notes.markNoteLinkDataChanged (true);
        // A link may sit on the repetition or on its source, so an unselected master on either one
        // keeps the ratios from being recalculated.
        if (! tiedToUnselectedMaster (id) && ! tiedToUnselectedMaster (note->sourceNoteId))
            pianoroll::recalculateIntraLoopLinkRatios (*getEditProcessor(), note->sourceNoteId);
        pianoroll::propagateSourceNoteChange (*getEditProcessor(), note->sourceNoteId);
        loopIds.insert (note->loopId);
    }

    for (const int loopId : loopIds)
    {
        // Stays -1 when the loop is gone or has no copies. Zero cannot serve as that mark, since a
        // loop with only octave layers has 0 repetitions and still needs rebuilding.
        int count = -1;
        {
            const auto reads = notes.read();
            if (const auto* loop = reads.loop (loopId))
                if (loop->repetitions > 0 || loop->verticalRepUp > 0 || loop->verticalRepDown > 0)
                    count = loop->repetitions;
        }
        if (count < 0)
            continue;
        pianoroll::updateCrossIterationPatternRatios (*getEditProcessor(), loopId);
        pianoroll::setLoopRepetitions (*getEditProcessor(), loopId, count);
    }

    if (repetitions.empty())
        return;
    // Read after the rebuild so the new ids are there. Matches are added to the selection, and a
    // repetition with no successor adds nothing.
    const auto stored = notes.getNotes();
    for (const auto& r : repetitions)
        for (const auto& n : stored)
            if (n.loopId == r.loopId && n.sourceNoteId == r.sourceNoteId && n.loopIteration == r.loopIteration
                && n.loopVerticalOctave == r.loopVerticalOctave)
            {
                selectedNoteIds.insert (n.id);
                break;
            }
}
