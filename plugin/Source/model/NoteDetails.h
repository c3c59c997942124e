#pragma once

// Sonvale::NoteDetails: the fields of a note that most notes leave at their
// default (vibrato, singing, sample and vocal-resynthesis settings, lyrics
// and phonemes, the blob and warp lists): the DETAIL fields of the one field
// list (model/NoteFields.h). A Note and a ClipNote hold them out of line
// through one SharedNoteDetails, a pointer wide, so a plain note stays small.
//
// SharedNoteDetails is copy-on-write: copying a note shares its block (one
// atomic count up, no allocation), reading a note without a block gives the
// one default block (no allocation), and the first write to a shared block
// gives the note a copy of its own. The count is atomic because copies of one
// note live on several threads (render snapshots are read on the audio
// thread); the owner that drops the last reference frees the block, so the
// audio thread must never hold the last one (it only reads notes that a
// snapshot keeps alive, and retired snapshots are freed on the message thread).
// A reference taken from edit() is valid until the note is next copied,
// assigned or destroyed: copy a note only after writing through it.

#include "model/NoteFields.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace Sonvale
{
struct NoteDetails
{
    using VibratoParams = NoteVibratoParams;
    using PitchOverride = PitchOverridePoint;
    using WarpMarker = Sonvale::WarpMarker;

    SONVALE_NOTE_FIELDS (SONVALE_SKIP_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD,
                         SONVALE_DECLARE_NOTE_FIELD)

    // The one block of defaults. Any thread; never allocates after its first use.
    static const NoteDetails& defaults() noexcept;
};

// Every field the same, floats and doubles bit for bit (a NaN equals itself,
// -0 differs from +0); strings that share their text are the same unread.
bool sameNoteDetails (const NoteDetails& a, const NoteDetails& b) noexcept;

class SharedNoteDetails
{
public:
    SharedNoteDetails() noexcept = default;
    SharedNoteDetails (const SharedNoteDetails& other) noexcept : block (other.block) { retain(); }
    SharedNoteDetails (SharedNoteDetails&& other) noexcept : block (std::exchange (other.block, nullptr)) {}
    SharedNoteDetails& operator= (const SharedNoteDetails& other) noexcept
    {
        other.retain();
        release();
        block = other.block;
        return *this;
    }
    SharedNoteDetails& operator= (SharedNoteDetails&& other) noexcept
    {
        if (this != &other)
        {
            release();
            block = std::exchange (other.block, nullptr);
        }
        return *this;
    }
    ~SharedNoteDetails() { release(); }

    // The details; the default block when there is none. Any thread.
    const NoteDetails& get() const noexcept { return block != nullptr ? block->values : NoteDetails::defaults(); }
    // The details to write: a block of this note's own, made (from the
    // defaults) or copied (from the shared block) first. Allocates; never on
    // the audio thread.
    NoteDetails& edit();
    // Sets every detail; holds no block when they are the defaults.
    void assign (NoteDetails values);
    // Back to the defaults (no block).
    void reset() noexcept { release(); block = nullptr; }
    // Lets a block of default values go (after a reader wrote every field).
    void dropIfDefault() noexcept
    {
        if (block != nullptr && isDefault())
            reset();
    }

    // Whether a block is held (its values may still be the defaults).
    bool hasBlock() const noexcept { return block != nullptr; }
    // The same block (or none on both sides): the same details unread.
    bool sharesBlockWith (const SharedNoteDetails& other) const noexcept { return block == other.block; }
    // The same details: the same block, or blocks of the same values.
    bool sameAs (const SharedNoteDetails& other) const noexcept
    {
        return block == other.block || sameNoteDetails (get(), other.get());
    }
    // Holds only defaults (no block, or a block of default values).
    bool isDefault() const noexcept { return block == nullptr || sameNoteDetails (block->values, NoteDetails::defaults()); }

private:
    struct Block
    {
        std::atomic<uint32_t> references { 1 };
        NoteDetails values;
    };
    Block* block = nullptr;

    void retain() const noexcept
    {
        if (block != nullptr)
            block->references.fetch_add (1, std::memory_order_relaxed);
    }
    void release() noexcept
    {
        if (block != nullptr && block->references.fetch_sub (1, std::memory_order_acq_rel) == 1)
            delete block;
    }
};
} // namespace Sonvale
