#pragma once

// One edit of the notes, links, loops and clips: the only way views and
// commands write them. NotesAndLinks::beginEdit (label) takes the edit's one
// undo entry before anything changes. The edit writes through write(), whose
// guard holds the note lock while it lives, or through the area's operations
// (notes()), each of which takes the lock itself; no guard may be held across
// such a call. step() lets the render state follow an edit still in progress
// (the sound follows a drag). commit() keeps the entry as the edit's undo
// step and marks the project changed when the edit stepped or was asked to
// (markChanged()); the area's operations mark what they change themselves,
// and a caller that wrote through write() marks as it did before. cancel() puts the
// project back as the entry holds it and drops the entry, so a cancelled
// gesture leaves neither a change nor an undo step. An edit still open when
// it goes commits as it stands: nothing the user did is lost.
//
// Where no undo entry stands for the edit (capture suspended, a program
// without a history), an edit begun as cancellable keeps its own copy of the
// notes model to cancel to; one begun otherwise cannot be cancelled (cancel()
// then leaves the changes and commits).
//
// Message thread. Lifecycle: from beginEdit to commit() or cancel(); movable,
// so a gesture can hand its edit to the object that finishes it.

#include "editing/ScopedNoteLock.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class NotesAndLinks;
struct TransformStateSnapshot;
namespace Sonvale
{
struct HarmonicLink;
struct Note;
struct NoteLoop;
struct Track;
}
namespace Sonvale::editing
{
class NoteStore;
}
namespace Sonvale::harmony
{
class LinkStore;
}

class NoteEdit
{
public:
    enum class Cancelling
    {
        fromUndoEntry, // commands: cancelled only through the undo entry, when one stands
        always         // gestures: a copy of the model is kept when no undo entry stands
    };
    enum class Entry
    {
        fields,       // the entry captures the session's fields (the notes model among them)
        wholeSession, // restored from the serialized session: effect chains, hosted plug-ins, graph nodes
        takenAlready  // an operation of the notes area took the step just now: the edit writes into it
    };

    NoteEdit (NoteEdit&& other) noexcept;
    NoteEdit& operator= (NoteEdit&&) = delete;
    NoteEdit (const NoteEdit&) = delete;
    NoteEdit& operator= (const NoteEdit&) = delete;
    ~NoteEdit();

    // In-place writes of the stores while it lives, under the note lock.
    // Pointers it hands out hold until the guard goes or the next addition.
    class Writes
    {
    public:
        Writes (Writes&&) noexcept = default;
        Writes (const Writes&) = delete;
        Writes& operator= (const Writes&) = delete;
        Writes& operator= (Writes&&) = delete;

        // A stored note to change in place, recorded as changed; null for an unknown id.
        Sonvale::Note* note (int id) noexcept;
        // The stored note at a position of the list (below store().notes().size()), recorded as changed.
        Sonvale::Note& noteAt (std::size_t position) noexcept;
        const Sonvale::Note* find (int id) const noexcept;
        Sonvale::editing::NoteStore& store() noexcept;
        Sonvale::harmony::LinkStore& links() noexcept;
        // A link to change in place (its harmonics, not its ends), by
        // position (below links().links().size()) or by id (null: none).
        Sonvale::HarmonicLink& linkAt (std::size_t position) noexcept;
        Sonvale::HarmonicLink* link (int id) noexcept;
        Sonvale::NoteLoop* loop (int id) noexcept;
        std::vector<Sonvale::NoteLoop>& loops() noexcept;
        // The tracks with their clips; their clip notes' ids may change in place.
        std::vector<Sonvale::Track>& tracks() noexcept;
        // Lets go of the lock before the guard goes (before an area call).
        void release() noexcept { held.release(); }

    private:
        friend class NoteEdit;
        explicit Writes (NotesAndLinks& area);
        Sonvale::editing::ScopedNoteLock held;
        NotesAndLinks& area;
    };

    [[nodiscard]] Writes write();
    // The area's operations, inside this edit (none takes an undo step of its own).
    NotesAndLinks& notes() const noexcept { return *area; }
    // The render state follows the writes so far (no save mark yet).
    void step();
    // The project counts as changed at the commit.
    void markChanged() noexcept { written = true; }
    void commit();
    // As commit(), without the change mark (an edit that found nothing
    // changed keeps its undo step and marks nothing).
    void commitUnmarked();
    void cancel();
    bool isOpen() const noexcept { return open; }
    // The undo entry that stands for the edit; 0 when none does.
    std::uint64_t undoSerial() const noexcept { return serial; }

private:
    friend class NotesAndLinks;
    NoteEdit (NotesAndLinks& area, const juce::String& label, Cancelling cancelling, Entry entry);

    NotesAndLinks* area;
    std::uint64_t serial = 0;
    std::unique_ptr<TransformStateSnapshot> before; // only when no undo entry stands and the edit may be cancelled
    bool open = true;
    bool written = false;
};
