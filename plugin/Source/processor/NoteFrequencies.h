#pragma once

// The solved tables of the notes: each note's frequency and drawing offset,
// and the settings a ratio search and a grid snap read. The second layer of
// the notes area (NotesAndLinks), over the stores' access; reached alone
// through ProcessorFacets::getNoteFrequencies(), so a view that draws or
// measures notes does not see the editing algorithms' header.

#include "processor/NoteStoreAccess.h"

#include <memory>
#include <optional>

// A caller that reads the geometry's entries includes harmony/ResolvedNoteGeometry.h.
namespace Sonvale::harmony
{
struct RatioSearchSettings;
struct ResolvedNoteGeometry;
class ResolvedGeometryMap;
class ResolvedGeometryCache;
}

class NoteFrequencies : public NoteStoreAccess
{
public:
    // Message thread, exact: a plain free note's solved pitch from the
    // editing model when it holds it (a note no link reaches, or one whose
    // group's kept sums answer for this generation), else one lookup in the
    // render snapshot when it is of the model's generation (built first when
    // older), else, and mid-edit, the whole project projected and solved
    // (ProcessorFrequencies.cpp).
    // Takes no lock, so callers on other threads exclude edits first. The
    // second argument has no effect.
    float getActualNoteFrequency (int noteId, int channel = 0) const;

    // --- resolved note geometry (ProcessorGeometry.cpp) ---
    // Solved frequency and drawing offset of every timeline note, cached per
    // change generation. Any thread (the message thread in practice); never
    // empty, possibly one generation old while another caller stores a newer one.
    using ResolvedNoteGeometry = Sonvale::harmony::ResolvedNoteGeometry;
    std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> getResolvedNoteGeometrySnapshot() const;
    float getResolvedNoteFrequency (int noteId) const;         // 440 for an unknown id
    float getResolvedNoteVisualCentsOffset (int noteId) const; // 0 for an unknown id

    // The interval settings one ratio search reads (ProcessorLinks.cpp).
    Sonvale::harmony::RatioSearchSettings getRatioSearchSettings() const;
    bool is12TETOnlyEffective() const;
    // "edoStepsPerOctave" rounded; 12 means no grid (ProcessorNoteEditing.cpp).
    int getEdoStepsPerOctave() const;

protected:
    NoteFrequencies (Sonvale::editing::ProjectNotes& notes, NotesAndLinksHooks& program); // ProcessorGeometry.cpp
    ~NoteFrequencies();

    // Behind an owner so that includers need not see the solver's headers.
    const std::unique_ptr<Sonvale::harmony::ResolvedGeometryCache> resolvedGeometryOwner;
    Sonvale::harmony::ResolvedGeometryCache& resolvedGeometry;
    // noteLock held: a free stored note no clip or projected note can share an id with (ProcessorLinks.cpp).
    bool isPlainFreeNote (int noteId) const;
    // Message thread, noteLock not held: the frequency a whole solve gives a
    // plain free note, when the editing model holds it without solving
    // (none asks the caller to solve); the notes area answers.
    virtual std::optional<float> editedFrequency (int /*noteId*/) const { return std::nullopt; }
    // A plain free note's solved frequency: editedFrequency, else the render
    // snapshot's when that is of the model's generation (built first when older).
    std::optional<float> solvedPlainFrequency (int noteId) const;
};
