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

#include "model/ClipNote.h"

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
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
    using Chunk = std::vector<ClipNote>;
    struct Entry
    {
        ClipNote* first = nullptr; // the chunk's notes (null in the closing entry)
        std::uint32_t start = 0;   // position of its first note; the closing entry's is the count
    };
    struct Table
    {
        std::vector<std::shared_ptr<Chunk>> chunks;
        std::vector<Entry> entries;           // one a chunk and a closing one
        // Per leastNotes positions, the chunk holding position k * leastNotes:
        // the positions up to the next step lie in it or in the chunk after it.
        // Kept as the byte offset of the chunk's entry, which spares a read
        // the scaling.
        std::vector<std::uint32_t> steps;
    };
    static constexpr std::uint32_t stepOf (std::size_t chunk) noexcept
    {
        return static_cast<std::uint32_t> (chunk * sizeof (Entry));
    }

public:
    using value_type = ClipNote;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    template <bool Writable>
    class Iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ClipNote;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Writable, ClipNote&, const ClipNote&>;
        using pointer = std::conditional_t<Writable, ClipNote*, const ClipNote*>;

        Iterator() = default;
        template <bool W = Writable, typename = std::enable_if_t<! W>>
        Iterator (const Iterator<true>& other) noexcept
            : table (other.table), pos (other.pos), note (other.note), chunkEnd (other.chunkEnd), chunk (other.chunk)
        {
        }

        reference operator*() const noexcept { return *note; }
        pointer operator->() const noexcept { return note; }
        reference operator[] (difference_type n) const noexcept { return *(*this + n); }

        Iterator& operator++() noexcept
        {
            ++pos;
            if (++note == chunkEnd)
                seat (chunk + 1);
            return *this;
        }
        Iterator operator++ (int) noexcept
        {
            auto was = *this;
            ++*this;
            return was;
        }
        Iterator& operator--() noexcept { return *this -= 1; }
        Iterator operator-- (int) noexcept
        {
            auto was = *this;
            --*this;
            return was;
        }
        Iterator& operator+= (difference_type n) noexcept
        {
            pos = static_cast<std::size_t> (static_cast<difference_type> (pos) + n);
            locate();
            return *this;
        }
        Iterator& operator-= (difference_type n) noexcept { return *this += -n; }
        friend Iterator operator+ (Iterator it, difference_type n) noexcept { return it += n; }
        friend Iterator operator+ (difference_type n, Iterator it) noexcept { return it += n; }
        friend Iterator operator- (Iterator it, difference_type n) noexcept { return it -= n; }
        friend difference_type operator- (const Iterator& a, const Iterator& b) noexcept
        {
            return static_cast<difference_type> (a.pos) - static_cast<difference_type> (b.pos);
        }
        friend bool operator== (const Iterator& a, const Iterator& b) noexcept { return a.pos == b.pos; }
        friend auto operator<=> (const Iterator& a, const Iterator& b) noexcept { return a.pos <=> b.pos; }

        // The position in the list.
        std::size_t position() const noexcept { return pos; }

    private:
        friend class ClipNoteChunks;
        template <bool>
        friend class Iterator;

        Iterator (const Table* t, std::size_t at) noexcept : table (t), pos (at) { locate(); }

        void seat (std::size_t c) noexcept
        {
            chunk = c;
            if (c + 1 < table->entries.size())
            {
                note = table->entries[c].first;
                chunkEnd = note + (table->entries[c + 1].start - table->entries[c].start);
            }
            else
                note = chunkEnd = nullptr;
        }
        void locate() noexcept
        {
            if (table == nullptr || pos >= table->entries.back().start)
            {
                note = chunkEnd = nullptr;
                chunk = table == nullptr ? 0 : table->entries.size() - 1;
                return;
            }
            const auto c = chunkOf (*table, pos);
            seat (c);
            note += pos - table->entries[c].start;
        }

        const Table* table = nullptr;
        std::size_t pos = 0;
        pointer note = nullptr;
        pointer chunkEnd = nullptr;
        std::size_t chunk = 0;
    };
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
    const ClipNote& operator[] (size_type i) const noexcept
    {
        const auto& t = *table;
        const auto* e = reinterpret_cast<const Entry*> (reinterpret_cast<const char*> (t.entries.data()) + t.steps[i / leastNotes]);
        const auto p = static_cast<std::uint32_t> (i);
        return p < e[1].start ? e[0].first[p - e[0].start] : e[1].first[p - e[1].start];
    }
    const ClipNote& at (size_type i) const;
    const ClipNote& front() const noexcept { return (*this)[0]; }
    const ClipNote& back() const noexcept { return (*this)[count - 1]; }
    const_iterator begin() const noexcept { return { table.get(), 0 }; }
    const_iterator end() const noexcept { return { table.get(), count }; }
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
    static std::size_t chunkOf (const Table& t, std::size_t i) noexcept
    {
        const std::size_t c = t.steps[i / leastNotes] / sizeof (Entry);
        return c + (i >= t.entries[c + 1].start ? 1 : 0);
    }

    void renew() noexcept { rev = nextRevision(); }
    static std::uint64_t nextRevision() noexcept
    {
        static std::atomic<std::uint64_t> last { 0 };
        return last.fetch_add (1, std::memory_order_relaxed) + 1;
    }
    Table& ownTable();
    Chunk& ownChunk (Table& t, std::size_t c);
    static constexpr std::size_t noneKept = static_cast<std::size_t> (-1);
    // Starts, note pointers and the lookup from chunk `from` on. The chunks
    // from `kept` on (noneKept: none) are the ones that were there before the
    // write, in the same places, with the same notes, and their entries still
    // hold the starts from before it: only their starts move.
    void reindex (Table& t, std::size_t from, std::size_t kept);
    // The steps of the positions chunks [first, last) hold.
    static void fillSteps (Table& t, std::size_t first, std::size_t last) noexcept;
    // Gives chunk c (not the last) at least leastNotes notes, from the next one.
    void refill (Table& t, std::size_t c);

    std::shared_ptr<Table> table; // null: no notes
    std::size_t count = 0;
    std::uint64_t rev = 0;

    friend class ClipNotes;
};
} // namespace Sonvale
