#pragma once

// A const view of the note, link and loop stores and the tracks, holding
// the note lock while it lives: one consistent read of several records.
// Made by NoteStoreAccess::read(). Any thread that may wait (never the audio
// thread); never held across a call of the notes area, which takes the lock
// itself, nor across an edit's write(). Pointers it hands out hold while it
// lives.

#include "editing/ScopedNoteLock.h"

#include <vector>

namespace Sonvale
{
struct Note;
struct NoteLoop;
struct Track;
}
namespace Sonvale::editing
{
class NoteStore;
struct ProjectNotes;
}
namespace Sonvale::harmony
{
class LinkStore;
}

class NoteReads
{
public:
    NoteReads (NoteReads&&) noexcept = default;
    NoteReads (const NoteReads&) = delete;
    NoteReads& operator= (const NoteReads&) = delete;
    NoteReads& operator= (NoteReads&&) = delete;

    // The stored note; null for an unknown id.
    const Sonvale::Note* find (int id) const noexcept;
    const Sonvale::editing::NoteStore& store() const noexcept;
    const Sonvale::harmony::LinkStore& links() const noexcept;
    const Sonvale::NoteLoop* loop (int id) const noexcept;
    const std::vector<Sonvale::NoteLoop>& loops() const noexcept;
    const std::vector<Sonvale::Track>& tracks() const noexcept;
    // Lets go of the lock before the view goes.
    void release() noexcept { held.release(); }

private:
    friend class NoteStoreAccess;
    explicit NoteReads (const Sonvale::editing::ProjectNotes& notes);
    Sonvale::editing::ScopedNoteLock held;
    const Sonvale::editing::ProjectNotes& model;
};
