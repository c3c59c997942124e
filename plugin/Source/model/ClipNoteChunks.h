#pragma once

// Sonvale::ClipNoteChunks: the notes of a MIDI clip kept in shared chunks of
// at most chunkNotes notes, so a copy of the list costs one shared table and
// a write after a copy copies the table and the chunks it writes, not every
// note. A list of 100k notes held by an undo entry and written once more
// copies a few hundred notes, not 30 MB.
//
// The chunks lie in groups of at most groupMost notes, each group with its
// own lookup and shared on its own, and the table holds the groups: a write
// after a copy copies the table (a few words a group), the groups it writes
// and their chunks it writes, so its cost grows with the group size and the
// group count, not with the note count.
//
// Reads cost O(1) a note: a position's group is found through a table with
// one entry per groupLeast positions, and every group but the last holds at
// least groupLeast notes, so that entry names the group or the one after it;
// in the group, the same with one entry per leastNotes positions and chunks
// of at least leastNotes notes (but the group's last). The first group's
// lookup is kept beside the table, so a list of one group reads through one
// lookup. The iterators walk a chunk as a pointer and step to the next chunk
// at its end.
//
// Every write gives the list a revision no other content ever had (one
// counter for the whole process): equal revisions mean equal notes. Clip.h's
// ClipNotes shows the reads only and hands out the writes through edit().
//
// No lock of its own: the owner guards it. Copies may be read and let go on
// other threads; before writing a table, group or chunk no other copy holds,
// a write fences so the last other holder's reads come first.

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
    static constexpr std::size_t leastNotes = 64;  // fewest a chunk but a group's last holds: the lookup step
    static constexpr std::size_t groupMost = 8192; // most notes a group holds
    static constexpr std::size_t groupLeast = 2048; // fewest a group but the last holds: the group lookup step
    static constexpr std::size_t groupNotes = 4096; // what a group of a list made whole holds

private:
    using Chunk = std::vector<ClipNote>;
    struct Entry
    {
        ClipNote* first = nullptr; // the chunk's notes (null in the closing entry)
        std::uint32_t start = 0;   // position of its first note in the group; the closing entry's is the group's count
    };
    // Per leastNotes positions of a group, the chunk c holding position
    // k * leastNotes and what a read of the positions up to the next step
    // needs: they lie in c or in the chunk after it.
    // The note addresses are kept less their first position's offset, so a
    // read is one select and one multiply-add.
    struct Step
    {
        std::uintptr_t first = 0; // c's notes, less c's first position
        std::uintptr_t next = 0;  // the next chunk's, less its first position (or 0)
        std::uint32_t end = 0;    // the next chunk's first position
        std::uint32_t chunk = 0;
    };
    static std::uintptr_t biased (const ClipNote* notes, std::uint32_t start) noexcept
    {
        return reinterpret_cast<std::uintptr_t> (notes) - std::uintptr_t { start } * sizeof (ClipNote);
    }
    struct Group
    {
        Group() : entries (1) {}
        std::vector<std::shared_ptr<Chunk>> chunks;
        std::vector<Entry> entries; // one a chunk and a closing one
        std::vector<Step> steps;
        std::uint32_t size() const noexcept { return entries.back().start; }
    };
    // Per groupLeast positions, the group g holding position k * groupLeast:
    // the positions up to the next entry lie in g or in the group after it.
    struct Lead
    {
        const Group* group = nullptr;
        const Group* next = nullptr; // or null
        std::uint32_t start = 0;     // g's first position
        std::uint32_t end = 0;       // the next group's first position
        std::uint32_t index = 0;     // g
    };
    struct Table
    {
        Table() : starts (1, 0) {}
        std::vector<std::shared_ptr<Group>> groups;
        std::vector<std::uint32_t> starts; // each group's first position, and the count last
        std::vector<Lead> leads;
    };

    static const ClipNote& readIn (const Step* steps, std::uint32_t p) noexcept
    {
        const auto& s = steps[p / leastNotes];
        const auto base = p < s.end ? s.first : s.next;
        return *reinterpret_cast<const ClipNote*> (base + std::uintptr_t { p } * sizeof (ClipNote));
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
            : table (other.table), pos (other.pos), note (other.note), chunkEnd (other.chunkEnd), group (other.group),
              chunk (other.chunk)
        {
        }

        reference operator*() const noexcept { return *note; }
        pointer operator->() const noexcept { return note; }
        reference operator[] (difference_type n) const noexcept { return *(*this + n); }

        Iterator& operator++() noexcept
        {
            ++pos;
            if (++note == chunkEnd)
                seat (group, chunk + 1);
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

        // Chunk c of group g, or the first chunk after it.
        void seat (std::size_t g, std::size_t c) noexcept
        {
            for (; g < table->groups.size(); ++g, c = 0)
            {
                const auto& entries = table->groups[g]->entries;
                if (c + 1 < entries.size())
                {
                    group = g;
                    chunk = c;
                    note = entries[c].first;
                    chunkEnd = note + (entries[c + 1].start - entries[c].start);
                    return;
                }
            }
            group = table->groups.size();
            chunk = 0;
            note = chunkEnd = nullptr;
        }
        void locate() noexcept
        {
            if (table == nullptr || pos >= table->starts.back())
            {
                note = chunkEnd = nullptr;
                group = table == nullptr ? 0 : table->groups.size();
                chunk = 0;
                return;
            }
            if (pos == 0)
            {
                seat (0, 0);
                return;
            }
            const auto g = groupOf (*table, pos);
            const auto local = pos - table->starts[g];
            const auto& entries = table->groups[g]->entries;
            const auto c = chunkOf (*table->groups[g], local);
            seat (g, c);
            note += local - entries[c].start;
        }

        const Table* table = nullptr;
        std::size_t pos = 0;
        pointer note = nullptr;
        pointer chunkEnd = nullptr;
        std::size_t group = 0;
        std::size_t chunk = 0;
    };
    using const_iterator = Iterator<false>;
    using iterator = Iterator<true>;

    ClipNoteChunks() = default;
    explicit ClipNoteChunks (std::vector<ClipNote> notes);
    ClipNoteChunks (const ClipNoteChunks&) = default;
    ClipNoteChunks& operator= (const ClipNoteChunks&) = default;
    ClipNoteChunks (ClipNoteChunks&& other) noexcept
        : table (std::move (other.table)), count (std::exchange (other.count, 0)), rev (std::exchange (other.rev, 0)),
          headSteps (std::exchange (other.headSteps, nullptr)), headEnd (std::exchange (other.headEnd, 0))
    {
    }
    ClipNoteChunks& operator= (ClipNoteChunks&& other) noexcept
    {
        if (this != &other)
        {
            table = std::move (other.table);
            count = std::exchange (other.count, 0);
            rev = std::exchange (other.rev, 0);
            headSteps = std::exchange (other.headSteps, nullptr);
            headEnd = std::exchange (other.headEnd, 0);
        }
        return *this;
    }

    // Reads.
    size_type size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    std::uint64_t revision() const noexcept { return rev; }
    const ClipNote& operator[] (size_type i) const noexcept
    {
        const auto p = static_cast<std::uint32_t> (i);
        if (p >= headEnd) [[unlikely]]
            return pastHead (p);
        return readIn (headSteps, p);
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
    std::size_t chunkCount() const noexcept;
    std::size_t groupCount() const noexcept { return table == nullptr ? 0 : table->groups.size(); }
    // How many of these chunks, and of these groups, `other` holds too.
    std::size_t chunksSharedWith (const ClipNoteChunks& other) const noexcept;
    std::size_t groupsSharedWith (const ClipNoteChunks& other) const noexcept;

    // Writes: each is a new revision, and copies the groups and chunks it
    // writes that another copy also holds. A reference one gave is good until
    // the notes are copied or written again.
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
    static std::size_t groupOf (const Table& t, std::size_t i) noexcept
    {
        const auto& l = t.leads[i / groupLeast];
        return l.index + (i >= l.end ? 1 : 0);
    }
    // The chunk of the group holding its position i.
    static std::size_t chunkOf (const Group& g, std::size_t i) noexcept
    {
        const auto& s = g.steps[i / leastNotes];
        return s.chunk + (i >= s.end ? 1 : 0);
    }
    const ClipNote& pastHead (std::uint32_t p) const noexcept;

    void renew() noexcept { rev = nextRevision(); }
    static std::uint64_t nextRevision() noexcept
    {
        static std::atomic<std::uint64_t> last { 0 };
        return last.fetch_add (1, std::memory_order_relaxed) + 1;
    }
    Table& ownTable();
    static Group& ownGroup (Table& t, std::size_t g);
    static Chunk& ownChunk (Group& g, std::size_t c);
    // A group's starts, note pointers and lookup from chunk `from` on.
    static void reindex (Group& g, std::size_t from);
    // The steps that read chunks [first, last] anew.
    static void restep (Group& g, std::size_t first, std::size_t last) noexcept;
    // Gives chunk c (not the group's last) at least leastNotes notes, from the next one.
    static void refill (Group& g, std::size_t c);
    // Erases the group's notes at these of its positions (ascending).
    static void eraseIn (Group& g, const std::vector<std::size_t>& ascending);
    // The table's starts, count and group lookup from group `from` on.
    void reindex (Table& t, std::size_t from);
    // The leads that read groups [first, last] anew.
    static void relead (Table& t, std::size_t first, std::size_t last) noexcept;
    // Group g, whose notes a write changed (its own lookup up to date): gone
    // when empty, split when over groupMost, joined with or refilled from
    // the next one when under groupLeast (the next one settled already).
    static void settle (Table& t, std::size_t g);
    // The first group's lookup, beside the table.
    void rehead() noexcept;

    std::shared_ptr<Table> table; // null: no notes
    std::size_t count = 0;
    std::uint64_t rev = 0;
    const Step* headSteps = nullptr; // the first group's steps
    std::uint32_t headEnd = 0;       // and its count

    friend class ClipNotes;
};
} // namespace Sonvale
