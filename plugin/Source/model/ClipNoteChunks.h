#pragma once

// Sonvale::ClipNoteChunks: the notes of a MIDI clip kept in shared chunks of
// at most chunkNotes notes, so a copy of the list costs one shared table and
// a write after a copy copies the table and the chunks it writes, not every
// note. A list of 100k notes held by an undo entry and written once more
// copies a few hundred notes, not 30 MB.
//
// Reads cost O(1) a note: a position's chunk is found through a table with
// one entry per leastNotes positions, and every chunk but the last holds at
// least leastNotes notes, so that entry names the chunk or the one before
// it. The entries name chunks, not positions: an insert or erase moves the
// starts of the later chunks (one number a chunk) and changes only the
// entries whose position a chunk edge crossed, not every later entry. The
// iterators walk a chunk as a pointer and step to the next chunk at its end.
//
// Every write gives the list a revision no other content ever had (one
// counter for the whole process): equal revisions mean equal notes. Clip.h's
// ClipNotes shows the reads only and hands out the writes through edit().
//
// No lock of its own: the owner guards it. Copies may be read and let go on
// other threads; before writing a table or chunk no other copy holds, a
// write fences so the last other holder's reads come first.

#include "model/Chunked.h"
#include "model/ClipNote.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Sonvale
{
class ClipNoteChunks
{
public:
    static constexpr std::size_t chunkNotes = 256; // most notes a chunk holds
    static constexpr std::size_t leastNotes = 64;  // fewest a chunk but the last holds: the lookup step

private:
    using Table = Chunked<ChunkPolicy<ClipNote, leastNotes, chunkNotes, true>>;
    using Chunk = Table::Chunk;

public:
    using value_type = ClipNote;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    template <bool Writable>
    using Iterator = ChunkWalk<Table::Layout, ! Writable>;
    using const_iterator = Iterator<false>;
    using iterator = Iterator<true>;

    ClipNoteChunks() = default;
    explicit ClipNoteChunks (std::vector<ClipNote> notes);
    ClipNoteChunks (const ClipNoteChunks&) = default;
    ClipNoteChunks& operator= (const ClipNoteChunks&) = default;
    ClipNoteChunks (ClipNoteChunks&& other) noexcept
        : table (std::move (other.table)), count (std::exchange (other.count, 0)), rev (std::exchange (other.rev, 0))
    {
    }
    ClipNoteChunks& operator= (ClipNoteChunks&& other) noexcept
    {
        if (this != &other)
        {
            table = std::move (other.table);
            count = std::exchange (other.count, 0);
            rev = std::exchange (other.rev, 0);
        }
        return *this;
    }

    // Reads.
    size_type size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    std::uint64_t revision() const noexcept { return rev; }
    const ClipNote& operator[] (size_type i) const noexcept { return table->layout[i]; }
    const ClipNote& at (size_type i) const;
    const ClipNote& front() const noexcept { return (*this)[0]; }
    const ClipNote& back() const noexcept { return (*this)[count - 1]; }
    const_iterator begin() const noexcept { return { layout(), 0 }; }
    const_iterator end() const noexcept { return { layout(), count }; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    std::vector<ClipNote> toVector() const { return { begin(), end() }; }

    // What the notes are kept in: the same for copies that share it, and
    // kept by writes to notes no other copy holds. Null when empty.
    const void* storage() const noexcept { return table.get(); }
    std::size_t chunkCount() const noexcept { return table == nullptr ? 0 : table->chunks.size(); }
    // How many of these chunks `other` holds too.
    std::size_t chunksSharedWith (const ClipNoteChunks& other) const noexcept;

    // Writes: each is a new revision, and copies the chunks it writes that
    // another copy also holds. A reference one gave is good until the notes
    // are copied or written again.
    ClipNote& operator[] (size_type i);
    ClipNote& front() { return (*this)[0]; }
    ClipNote& back() { return (*this)[count - 1]; }
    // Every note, to write in place: every chunk is made this list's own.
    iterator begin();
    iterator end();
    void push_back (ClipNote note);
    void insert (size_type at, ClipNote note);
    void insert (const_iterator at, ClipNote note) { insert (at.position(), std::move (note)); }
    void erase (size_type at) { erase (std::vector<size_type> { at }); }
    void erase (const_iterator at) { erase (at.position()); }
    // Erases the notes at these positions (ascending, no repeats, in range),
    // the rest keeping their order.
    void erase (const std::vector<size_type>& ascending);
    void pop_back() { erase (count - 1); }
    void clear() noexcept;
    void resize (size_type n);
    void assign (std::vector<ClipNote> notes);

private:
    const Table::Layout* layout() const noexcept { return table == nullptr ? nullptr : &table->layout; }

    void renew() noexcept { rev = nextRevision(); }
    static std::uint64_t nextRevision() noexcept
    {
        static std::atomic<std::uint64_t> last { 0 };
        return last.fetch_add (1, std::memory_order_relaxed) + 1;
    }
    Table& ownTable();
    // The table from chunk `from` on (see ChunkStarts::relay), and the count.
    void reindex (Table& t, std::size_t from, std::size_t kept = Table::none)
    {
        t.relay (from, kept);
        count = t.size();
    }
    // Gives chunk c (not the last) at least leastNotes notes, from the next one.
    void refill (Table& t, std::size_t c);

    std::shared_ptr<Table> table; // null: no notes
    std::size_t count = 0;
    std::uint64_t rev = 0;

    friend class ClipNotes;
};
} // namespace Sonvale
