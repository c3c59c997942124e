// The resolved note geometry: solved frequency and drawing offset of every
// timeline note, built on the asking thread and cached per change generation.

#include "processor/NoteFrequencies.h"
#include "processor/NotesAndLinksHooks.h"
#include "editing/ProjectNotes.h"

#include "editing/ScopedNoteLock.h"
#include "harmony/HarmonicGraphSolver.h"

#include "model/TimelineProjection.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "model/Clip.h"
#include "model/Note.h"
#include "model/Track.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <optional>

NoteFrequencies::NoteFrequencies (Sonvale::editing::ProjectNotes& notes, NotesAndLinksHooks& program)
    : NoteStoreAccess (notes, program),
      resolvedGeometryOwner (std::make_unique<Sonvale::harmony::ResolvedGeometryCache>()),
      resolvedGeometry (*resolvedGeometryOwner)
{
}

NoteFrequencies::~NoteFrequencies() = default;

std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> NoteFrequencies::getResolvedNoteGeometrySnapshot() const
{
    return resolvedGeometry.get (model.noteLinkGeneration, [this]
    {
        Sonvale::harmony::ResolvedGeometryCache::ModelCopy copy;
        // With free notes alone the render snapshot of the generation holds
        // every answer the map gives: read from it, nothing is copied or solved.
        // Mid-edit (note lock held here) the model may be ahead of its generation.
        if (juce::MessageManager::existsAndIsCurrentThread()
            && ! Sonvale::editing::ScopedNoteLock::isHeldByCurrentThread (model.noteStore.lock()))
            if ((copy.ready = hooks.publishedGeometry (model.noteLinkGeneration.load (std::memory_order_acquire))) != nullptr)
                return copy;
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

namespace
{
// The map's entry for a note of the timeline, from its solved frequency.
std::optional<Sonvale::harmony::ResolvedNoteGeometry> geometryOf (std::optional<float> hz, const Sonvale::Note* note)
{
    if (! hz || note == nullptr)
        return std::nullopt;
    const float tet = Sonvale::harmony::twelveTetFrequency (note->midiNote);
    float cents = note->centsOffset;
    if (*hz > 0.0f && tet > 0.0f)
        cents = static_cast<float> (1200.0 * std::log2 (static_cast<double> (*hz) / static_cast<double> (tet)));
    return Sonvale::harmony::ResolvedNoteGeometry { *hz, cents };
}
} // namespace

// A plain free note is one note of the timeline under its own id: its entry
// comes from the editing model when that holds its pitch, else from the
// render snapshot when that is of the model's generation, without building
// the map. Mid-edit (note lock held here) and on other
// threads (the plain-note check reads the clip note index) the map answers.
std::optional<float> NoteFrequencies::solvedPlainFrequency (int noteId) const
{
    if (const auto hz = editedFrequency (noteId))
        return hz;
    return hooks.publishedFrequency (noteId, model.noteLinkGeneration.load (std::memory_order_acquire));
}

float NoteFrequencies::getResolvedNoteFrequency (int noteId) const
{
    if (juce::MessageManager::existsAndIsCurrentThread()
        && ! Sonvale::editing::ScopedNoteLock::isHeldByCurrentThread (model.noteStore.lock()) && isPlainFreeNote (noteId))
        if (const auto hz = solvedPlainFrequency (noteId); hz && model.noteStore.findNoteById (noteId) != nullptr)
            return *hz; // geometryOf's frequency, without its cents
    return Sonvale::harmony::ResolvedGeometryCache::frequencyOf (*getResolvedNoteGeometrySnapshot(), noteId);
}

float NoteFrequencies::getResolvedNoteVisualCentsOffset (int noteId) const
{
    if (juce::MessageManager::existsAndIsCurrentThread()
        && ! Sonvale::editing::ScopedNoteLock::isHeldByCurrentThread (model.noteStore.lock()) && isPlainFreeNote (noteId))
        if (const auto g = geometryOf (solvedPlainFrequency (noteId), model.noteStore.findNoteById (noteId)))
            return g->visualCentsOffset;
    return Sonvale::harmony::ResolvedGeometryCache::visualCentsOffsetOf (*getResolvedNoteGeometrySnapshot(), noteId);
}
