#pragma once

// The note and link stores as most callers reach them: the read-only note
// and link queries, the note lock, a note found for an in-place edit and the
// change marks such an edit leaves. The first layer of the notes area
// (NotesAndLinks), reached alone through ProcessorFacets::getNoteStoreAccess(),
// so callers that only read or write notes in place do not see the editing
// algorithms' header. Message thread unless said.

#include "model/ClipNote.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/NoteLoop.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Sonvale
{
struct ArrangerTimelineItem;
namespace editing
{
class NoteStore;
struct ProjectNotes;
}
namespace harmony
{
class LinkStore;
}
}
#include "editing/ScopedNoteLock.h"
#include "processor/NoteReads.h"

class NotesAndLinksHooks;

class NoteStoreAccess
{
public:
    NoteStoreAccess (const NoteStoreAccess&) = delete;
    NoteStoreAccess& operator= (const NoteStoreAccess&) = delete;

    // --- note store (ProcessorNotes.cpp); message thread unless said ---
    const Sonvale::Note* findNoteById (int id) const noexcept;
    // A stored note to change in place, recorded as changed for the next undo capture.
    Sonvale::Note* findNoteForEdit (int id) noexcept;
    Sonvale::ClipNote* findClipNoteById (int id) noexcept;
    const Sonvale::ClipNote* findClipNoteById (int id) const noexcept;
    std::vector<Sonvale::Note> getNotes() const;
    std::shared_ptr<const std::vector<Sonvale::Note>> getTimelineNotesShared() const;
    std::vector<Sonvale::Note> getTimelineNotes() const { return *getTimelineNotesShared(); }
    std::optional<Sonvale::Note> findTimelineNoteById (int id) const;
    // A copy of the stored note, taken under the note lock; none for an unknown id.
    std::optional<Sonvale::Note> copyStoredNote (int id) const;
    void rebuildNoteIdIndex(); // noteLock held
    std::vector<Sonvale::Note> getNotesForChannel (int channel) const;
    std::set<int> getChannelsWithNotes() const;
    std::vector<Sonvale::ArrangerTimelineItem> getArrangerTimelineItems() const;
    int getArrangerContentBeats() const;
    bool getTrackFreeformMidiBounds (int trackId, float& minStart, float& maxEnd, int& count) const;
    // The stores read at once under the note lock (`const auto reads = read();`):
    // the form views and commands read several records in.
    [[nodiscard]] NoteReads read() const;
    // The stores without the lock, for the message thread (the only writer).
    const Sonvale::editing::NoteStore& storedNotes() const noexcept { return getNoteStore(); }
    const Sonvale::harmony::LinkStore& storedLinks() const noexcept { return getLinkStore(); }
    // The note lock, held while the guard lives (`auto held = lockNotes();`).
    // Any thread that may wait; taking it again on the same thread is caught.
    [[nodiscard]] Sonvale::editing::ScopedNoteLock lockNotes() const;
    // Holds the note lock only if it is free: `if (auto held = tryLockNotes())`.
    [[nodiscard]] Sonvale::editing::ScopedNoteLock tryLockNotes() const noexcept;
    Sonvale::editing::NoteStore& getNoteStore() noexcept;
    const Sonvale::editing::NoteStore& getNoteStore() const noexcept;
    // Message thread: while set (a note drag runs), note edits send no vocal
    // notice, so vocal tracks are not rendered again mid-drag.
    void setSuppressVocalRender (bool suppress) noexcept;
    bool isVocalRenderSuppressed() const noexcept;
    // Any thread, no lock taken: with false only the generation advances.
    void markNoteLinkDataChanged (bool scheduleStateUpdate);
    // Any thread: moves with every note or link change.
    std::uint64_t getNoteLinkGeneration() const noexcept;
    // Hands the sample overlay the samples the timeline's notes name.
    void loadTimelineSamples();

    // --- links (ProcessorFrequencies.cpp, ProcessorNotes.cpp) ---
    // Copy of the links, taken under noteLock; any thread but the audio thread.
    std::vector<Sonvale::HarmonicLink> getLinks() const;
    // The link store itself: noteLock held (or message thread with no edit running).
    Sonvale::harmony::LinkStore& getLinkStore() noexcept;
    const Sonvale::harmony::LinkStore& getLinkStore() const noexcept;

    // --- note loops (ProcessorNoteLoops.cpp) ---
    std::vector<Sonvale::NoteLoop> getNoteLoops() const;
    int getNextLoopId() const noexcept;

protected:
    friend class NoteEdit;
    // Both outlive the area.
    NoteStoreAccess (Sonvale::editing::ProjectNotes& notes, NotesAndLinksHooks& program) noexcept
        : model (notes), hooks (program) {}
    ~NoteStoreAccess() = default;

    Sonvale::editing::ProjectNotes& model;
    NotesAndLinksHooks& hooks;
};
