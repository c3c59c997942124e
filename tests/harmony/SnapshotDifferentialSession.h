#pragma once

// The differential driver's project stores: the note store, the link store,
// the track list and an undo history over them, behind the undo seam.

#include "SnapshotDifferential.h"
#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include <atomic>
#include <optional>
#include <vector>

namespace snapshotdiff
{
// The project's stores, and the undo seam over them as the processor's is:
// a capture compares only what the stores' change records name against the
// copy taken last; a restore writes only what differs, telling the note
// store what it wrote.
class Session : public UndoModel
{
public:
    std::atomic<uint64_t> generation { 1 };
    editing::NoteStore notes { generation };
    harmony::LinkStore links;
    std::vector<Track> tracks;
    int nextTrackId = 0;
    UndoHistory history;

    void lockState() override { held.emplace (notes.lock()); }
    void unlockState() override { held.reset(); }
    StateSnapshot captureState() override { return capture (nullptr); }
    StateSnapshot captureStateLike (const StateSnapshot& similar) override { return capture (&similar); }

    void restoreState (const StateSnapshot& s) override;
    void serializeSession (zibro::state::DocumentPieces&) override {}
    void deserializeSession (const zibro::state::DocumentPieces&) override {}
    bool pauseAudio() override { return true; }
    void resumeAudio() override {}
    void restored (bool) override { generation.fetch_add (1); }

    // Before an edit, as the program's edits save their undo step.
    void saveUndoStep() { history.save (*this, false, false); }

    // The whole model replaced, as a project load does.
    void load (std::vector<Note> stored, std::vector<HarmonicLink> linked, std::vector<Track> trackList, int nextNote, int nextLink);

private:
    std::optional<juce::SpinLock::ScopedLockType> held;
    UndoNoteRuns noteReference;
    UndoRecordRuns<HarmonicLink> linkReference;
    bool linksAreReference = false;

    StateSnapshot capture (const StateSnapshot* similar);
};
} // namespace snapshotdiff
