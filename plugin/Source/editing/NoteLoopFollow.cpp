// The repetitions of a note loop following a moved note.

#include "editing/NoteLoopFollow.h"

#include "editing/ProjectNotes.h"

#include <cstdint>
#include <vector>

namespace Sonvale::editing
{
namespace
{
// Null when the id matches no loop, which makes the caller leave all notes as they are.
const Sonvale::NoteLoop* findLoop (const ProjectNotes& model, int loopId)
{
    for (const auto& loop : model.noteLoops)
        if (loop.id == loopId)
            return &loop;
    return nullptr;
}

// Iteration 0 alone does not make a source: a copy in an octave layer of the first pass has
// loopIteration 0 too, with a nonzero loopVerticalOctave.
bool isRepetition (const Sonvale::Note& n) { return n.loopIteration > 0 || n.loopVerticalOctave != 0; }
bool isSource (const Sonvale::Note& n) { return n.loopIteration == 0 && n.loopVerticalOctave == 0; }

// Copies the ratio alone; the ids in `to` stay, so the link keeps joining its own two notes.
void setHarmonics (Sonvale::HarmonicLink& to, const Sonvale::HarmonicLink& from)
{
    to.slaveHarmonic = from.slaveHarmonic;
    to.masterHarmonic = from.masterHarmonic;
    to.octaveTranspose = from.octaveTranspose;
}

// A link between two notes in the given direction, by position (SIZE_MAX: none).
size_t linkBetween (const Sonvale::harmony::LinkStore& links, int slave, int master)
{
    for (const auto position : links.linksWithSlave (slave))
        if (links.links()[position].masterNoteId == master)
            return position;
    return SIZE_MAX;
}

} // namespace

void followLoopSource (ProjectNotes& model, int movedId)
{
    auto& store = model.noteStore;
    auto& links = model.linkStore;
    const auto* o = store.findNoteById (movedId);
    if (o == nullptr || o->loopId < 0)
        return;
    const auto* loop = findLoop (model, o->loopId);
    if (loop == nullptr)
        return;
    const float span = loop->endBeat - loop->startBeat;
    // A moved repetition names its source in sourceNoteId; if that note is not found, nothing
    // follows.
    const int sourceId = isSource (*o) ? o->id : o->sourceNoteId;
    auto* source = store.findNoteForEdit (sourceId);
    if (source == nullptr)
        return;
    // A note without a positive sourceNoteId stands for itself, as does an id that is not found.
    const auto sourceOf = [&] (int id) {
        const auto* n = store.findNoteById (id);
        return n != nullptr && n->sourceNoteId > 0 ? n->sourceNoteId : id;
    };
    if (isRepetition (*o))
    {
        const auto moved = *o;
        // Takes the repetition's own offset off again: with a span of 4 beats, a note of iteration
        // 2 and layer 1 moved to beat 13 and key 76 puts its source at beat 5 and key 64.
        source->midiNote = moved.midiNote - 12 * moved.loopVerticalOctave;
        source->startBeat = moved.startBeat - (float) moved.loopIteration * span;
        source->centsOffset = moved.centsOffset;
        for (size_t i = 0; i < links.links().size(); ++i)
        {
            const auto link = links.links()[i];
            const bool slaveEnd = link.slaveNoteId == moved.id;
            if (! slaveEnd && link.masterNoteId != moved.id)
                continue;
            const auto* other = store.findNoteById (slaveEnd ? link.masterNoteId : link.slaveNoteId);
            // A link that joins two iterations says nothing about the source's links within one
            // pass, so it is passed over.
            if (other == nullptr || other->loopIteration != moved.loopIteration)
                continue;
            const int mapped = other->sourceNoteId > 0 ? other->sourceNoteId : other->id;
            // The source takes the same end the moved note has; looked up the other way round, the
            // two harmonics would change places.
            const size_t at = slaveEnd ? linkBetween (links, sourceId, mapped) : linkBetween (links, mapped, sourceId);
            if (at != SIZE_MAX)
                setHarmonics (links.linkForEditAt (at), link);
        }
    }
    const auto src = *source;
    // Ids first, so the edits below do not happen while the list is being walked. The moved note
    // is left out: it is the source itself, or the source was just placed from it.
    std::vector<int> repetitions;
    for (const auto& r : store.notes())
        if (r.sourceNoteId == sourceId && r.id != movedId && r.id != sourceId)
            repetitions.push_back (r.id);
    for (const int id : repetitions)
    {
        auto* r = store.findNoteForEdit (id);
        // Placed from the source, not shifted by the distance moved, so earlier differences do not
        // carry on: iteration 3 of a source at beat 5 with span 4 lands on beat 17.
        r->startBeat = (float) r->loopIteration * span + src.startBeat;
        r->midiNote = src.midiNote + 12 * r->loopVerticalOctave;
        r->centsOffset = src.centsOffset;
        const int iteration = r->loopIteration;
        for (size_t i = 0; i < links.links().size(); ++i)
        {
            const auto link = links.links()[i];
            const bool slaveEnd = link.slaveNoteId == id;
            if (! slaveEnd && link.masterNoteId != id)
                continue;
            const int otherId = slaveEnd ? link.masterNoteId : link.slaveNoteId;
            const auto* other = store.findNoteById (otherId);
            if (other == nullptr || other->loopIteration != iteration)
                continue;
            const int mapped = sourceOf (otherId);
            const size_t at = slaveEnd ? linkBetween (links, sourceId, mapped) : linkBetween (links, mapped, sourceId);
            // Ratios now go from the source's link to the repetition's; without a matching source
            // link this one keeps its own.
            if (at != SIZE_MAX)
                setHarmonics (links.linkForEditAt (i), links.links()[at]);
        }
    }
}
} // namespace Sonvale::editing
