#pragma once

// What the notes and links area asks of the program around it: the marks an
// edit leaves, the vocal tracks that follow the notes, undo steps, the
// settings a new link or a grid snap reads and the samples notes name. The
// processor implements it; a test can with plain values.
//
// Threads: as the area's call that asks (the message thread unless said).

#include "model/Note.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Sonvale::harmony
{
class KeptTreeSolve;
class ResolvedGeometryMap;
struct RatioSearchSettings;
}

class NotesAndLinksHooks
{
public:
    virtual ~NotesAndLinksHooks() = default;

    // Any thread: the notes or links changed; advances the model's generation,
    // brings the render state along and marks the project for saving.
    virtual void noteLinkDataChanged() = 0;
    // Any thread: the render state follows the model's advanced generation.
    virtual void renderStateFollows() = 0;
    virtual void vocalTrackChanged (int trackId) = 0;
    virtual void vocalSampleChanged (const juce::String& samplePath) = 0;
    virtual void saveUndoState (const juce::String& description) = 0;
    // The undo entry an edit takes before it writes: its serial, 0 when none
    // stands for it (capture suspended, or a program without a history).
    virtual std::uint64_t takeUndoEntry (const juce::String& description)
    {
        saveUndoState (description);
        return 0;
    }
    // As takeUndoEntry, for an edit the captured fields cannot undo (effect
    // chains, hosted plug-ins, graph nodes): the entry restores the whole
    // session from its serialized form.
    virtual std::uint64_t takeSessionUndoEntry (const juce::String& description) { return takeUndoEntry (description); }
    // A cancelled edit: the project put back as the undo entry of this
    // serial holds it, and the entry dropped. False (nothing changed) when
    // no entry has it or it could not be restored.
    virtual bool revertUndoEntry (std::uint64_t /*serial*/) { return false; }
    virtual bool undoHistoryRefersTo (const juce::String& path) const = 0;
    // The host learns the project's state changed outside its parameters.
    virtual void nonParameterStateChanged() = 0;
    virtual bool bridgeSyncEnabled() const = 0;
    virtual int selectedTrackId() const = 0;

    // The interval settings one ratio search reads.
    virtual Sonvale::harmony::RatioSearchSettings ratioSearchSettings() const = 0;
    virtual bool is12TETEffective() const = 0;
    // "edoStepsPerOctave" rounded; 12 means no grid.
    virtual int edoStepsPerOctave() const = 0;

    // The sample overlay loads the samples these notes name (none: it lets all go).
    virtual void loadSamplesNamedBy (const std::vector<Sonvale::Note>& notes) = 0;
    // The sample pool drops what none of these notes names.
    virtual void purgeSamplesUnnamedBy (const std::vector<Sonvale::Note>& notes) = 0;

    // Message thread: the frequency a published solve holds for the note, when
    // it is of the model's `generation`; none asks the area to solve.
    virtual std::optional<float> publishedFrequency (int /*noteId*/, std::uint64_t /*generation*/)
    {
        return std::nullopt;
    }
    // Message thread: the geometry map read from the published solve when
    // that is of the model's `generation` and holds free notes alone (none
    // naming a clip); null asks the area to build one.
    virtual std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> publishedGeometry (std::uint64_t /*generation*/)
    {
        return nullptr;
    }
    // Message thread: the kept sums of linked trees behind the published
    // solve, copied into `into` and stamped `generation`, when they stand for
    // it and it is of that generation; false leaves `into` as it was.
    virtual bool publishedTreeSums (Sonvale::harmony::KeptTreeSolve& /*into*/, std::uint64_t /*generation*/) { return false; }
    // Message thread: whether every solve answers at `generation`, the
    // published solve's, as at `earlier`, a solve published before it (no
    // edit between changed what a solve reads).
    virtual bool solvesAsPublished (std::uint64_t /*earlier*/, std::uint64_t /*generation*/) { return false; }
};
