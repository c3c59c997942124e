// The resolved note geometry: solved frequency and drawing offset of every
// timeline note, built on the asking thread and cached per change generation.

#include "processor/NotesAndLinks.h"

#include "model/TimelineProjection.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "model/Clip.h"
#include "model/Note.h"
#include "model/Track.h"

std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> NotesAndLinks::getResolvedNoteGeometrySnapshot() const
{
    return resolvedGeometry.get (model.noteLinkGeneration, [this]
    {
        Sonvale::harmony::ResolvedGeometryCache::ModelCopy copy;
        std::vector<Sonvale::Note> notes;
        std::vector<Sonvale::Track> clipTracks;
        {
            // Only what the projection reads: the spin lock is held for copies alone.
            const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
            notes = model.noteStore.notes().toVector();
            copy.links = model.linkStore.links();
            clipTracks.reserve (model.tracks.size());
            for (const auto& t : model.tracks)
            {
                auto& c = clipTracks.emplace_back (t.id);
                for (const auto& clip : t.clips)
                    if (clip.kind == Sonvale::Clip::kindMidi)
                        c.clips.push_back (clip);
            }
        }
        copy.timelineNotes = Sonvale::buildTimelineNotesWithClips (notes, clipTracks);
        return copy;
    });
}

float NotesAndLinks::getResolvedNoteFrequency (int noteId) const
{
    return Sonvale::harmony::ResolvedGeometryCache::frequencyOf (*getResolvedNoteGeometrySnapshot(), noteId);
}

float NotesAndLinks::getResolvedNoteVisualCentsOffset (int noteId) const
{
    return Sonvale::harmony::ResolvedGeometryCache::visualCentsOffsetOf (*getResolvedNoteGeometrySnapshot(), noteId);
}
