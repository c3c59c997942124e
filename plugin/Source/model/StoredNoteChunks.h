#pragma once

// Sonvale::StoredNoteChunks: the note store's ordered list of notes, kept in
// chunks of at most maxNotes notes (every chunk but the last holds at least
// NoteChunkLayout::leastNotes), so putting a note in or taking one out moves
// the notes of one chunk and patches the layout table, not every later note.
// A note's address stays put while other chunks are edited (a chunk falling
// below the least is joined with the next one, which moves those two).
//
// A writer of the whole list as one std::vector (flat()) gets it: the notes
// are gathered into one vector and stay there, read through the same view
// and edited there, until chunked() cuts them into chunks again (the owner
// decides when no one holds the vector any more).
//
// No thread safety of its own (the note store's lock guards it).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/Chunked.h"
#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/NoteRelocation.h"

namespace Sonvale
{
class StoredNoteChunks
{
public:
    static constexpr std::size_t maxNotes = 256;
    static constexpr std::size_t leastNotes = NoteChunkLayout::grain;
    static_assert (maxNotes >= 4 * leastNotes);

    StoredNoteChunks() = default;
    StoredNoteChunks (const StoredNoteChunks&) = delete;
    StoredNoteChunks& operator= (const StoredNoteChunks&) = delete;

    std::size_t size() const noexcept { return whole.now ? whole.values.size() : list.size(); }
    bool empty() const noexcept { return size() == 0; }
    bool isFlat() const noexcept { return whole.now; }
    std::size_t chunkCount() const noexcept { return whole.now ? 0 : list.chunks.size(); }

    NoteListView view() const noexcept { return whole.now ? NoteListView (whole.values) : NoteListView (list.layout, list.size()); }

    const Note& operator[] (std::size_t i) const noexcept { return whole.now ? whole.values[i] : list[i]; }
    Note& operator[] (std::size_t i) noexcept { return const_cast<Note&> (std::as_const (*this)[i]); }
    Note& back() noexcept { return (*this)[size() - 1]; }

    // The notes as one vector, kept so until chunked(); its size may change.
    std::vector<Note>& flat()
    {
        return whole.take ([this] (std::vector<Note>& all) {
            all.resize (list.size()); // empty notes, overwritten below without being destroyed
            std::size_t at = 0;
            for (auto& c : list.chunks)
            {
                relocate (all.data() + at, c.data(), c.size());
                at += c.size();
            }
            list.clear();
        });
    }

    // Cuts a flat list into chunks again (nothing when chunked).
    void chunked()
    {
        if (! whole.now)
            return;
        auto all = whole.release();
        list.clear();
        cut (all.data(), all.size(), list.chunks.end());
        relayFrom (0);
    }

    // The stored notes become `notes` (cut into chunks).
    void assign (std::vector<Note>&& notes)
    {
        list.clear();
        whole.values = std::move (notes);
        whole.now = true;
        chunked();
    }

    void pushBack (Note note)
    {
        if (whole.now)
        {
            whole.values.push_back (std::move (note));
            return;
        }
        if (list.chunks.empty() || list.chunks.back().size() >= maxNotes)
            list.chunks.emplace_back().reserve (maxNotes);
        list.chunks.back().push_back (std::move (note));
        relayFrom (list.chunks.size() - 1);
    }

    // Erases the notes at these positions (ascending, no repeats, in range),
    // the rest keeping their order.
    void erase (const std::vector<std::size_t>& ascending)
    {
        if (ascending.empty())
            return;
        if (whole.now)
        {
            eraseNotesRelocating (whole.values, ascending);
            return;
        }
        const auto firstChunk = list.layout.chunkOf (ascending.front());
        if (firstChunk == list.layout.chunkOf (ascending.back()))
        {
            // All in one chunk that keeps enough notes (or is the last and
            // keeps any): the layout only shifts.
            auto& in = list.chunks[firstChunk];
            const auto left = in.size() - ascending.size();
            if (left >= leastNotes || (firstChunk + 1 == list.chunks.size() && left > 0))
            {
                std::vector<std::size_t> local (ascending.size());
                for (std::size_t i = 0; i < local.size(); ++i)
                    local[i] = ascending[i] - list.layout.entries[firstChunk].start;
                eraseNotesRelocating (in, local);
                shiftAfter (firstChunk);
                return;
            }
        }
        std::vector<std::size_t> local;
        for (std::size_t i = 0; i < ascending.size();)
        {
            const auto c = list.layout.chunkOf (ascending[i]);
            const std::size_t start = list.layout.entries[c].start, end = list.layout.entries[c + 1].start;
            local.clear();
            for (; i < ascending.size() && ascending[i] < end; ++i)
                local.push_back (ascending[i] - start);
            eraseNotesRelocating (list.chunks[c], local);
        }
        settleFrom (firstChunk);
    }

    // Erases the notes at [first, last).
    void erase (std::size_t first, std::size_t last)
    {
        if (first >= last)
            return;
        if (whole.now)
        {
            eraseNotesRelocating (whole.values, first, last);
            return;
        }
        std::vector<std::size_t> positions (last - first);
        for (std::size_t i = 0; i < positions.size(); ++i)
            positions[i] = first + i;
        erase (positions);
    }

    // Puts copies of [from, to) in at position `at`, the notes from there on
    // moving along.
    template <typename Iterator>
    void insert (std::size_t at, Iterator from, Iterator to)
    {
        if (whole.now)
        {
            insertNotesRelocating (whole.values, at, from, to);
            return;
        }
        std::vector<Note> fresh (from, to); // copies first: a failure leaves the list as it was
        if (fresh.empty())
            return;
        const auto added = fresh.size();
        // The chunk the notes go into (the last one for an append).
        auto c = list.chunks.empty() ? std::size_t { 0 } : (at >= list.size() ? list.chunks.size() - 1 : list.layout.chunkOf (at));
        if (! list.chunks.empty() && list.chunks[c].size() + added <= std::min (maxNotes, list.chunks[c].capacity()))
        {
            // Room in it: its notes from `at` on move up, those before stay put.
            auto& into = list.chunks[c];
            const auto local = at - list.layout.entries[c].start, was = into.size();
            into.resize (was + added); // empty notes, overwritten without being destroyed
            std::memmove (static_cast<void*> (into.data() + local + added), static_cast<const void*> (into.data() + local),
                          (was - local) * sizeof (Note));
            for (std::size_t i = 0; i < added; ++i)
                new (into.data() + local + i) Note(); // the bytes moved up are owned there now
            relocate (into.data() + local, fresh.data(), added);
            shiftAfter (c);
            return;
        }
        // Otherwise its notes and the new ones are cut again into chunks in its place.
        std::vector<Note> joined;
        if (! list.chunks.empty())
        {
            auto& old = list.chunks[c];
            const auto local = at - list.layout.entries[c].start;
            joined.resize (old.size() + fresh.size());
            relocate (joined.data(), old.data(), local);
            relocate (joined.data() + local, fresh.data(), fresh.size());
            relocate (joined.data() + local + fresh.size(), old.data() + local, old.size() - local);
            list.chunks.erase (list.chunks.begin() + (std::ptrdiff_t) c);
        }
        else
            joined = std::move (fresh);
        cut (joined.data(), joined.size(), list.chunks.begin() + (std::ptrdiff_t) c);
        relayFrom (c);
    }

private:
    using List = Chunked<ChunkPolicy<Note, leastNotes, maxNotes, false, true, std::vector<Note>, const Note>>;
    static_assert (std::is_same_v<List::Layout, NoteChunkStarts>);
    List list;
    FlatWhile<Note> whole;

    // Moves n notes' bytes over empty notes at `to` (which own nothing) and
    // leaves empty notes at `from`: each note is now at its new place only.
    static void relocate (Note* to, Note* from, std::size_t n) noexcept
    {
        if (n == 0)
            return;
        std::memcpy (static_cast<void*> (to), static_cast<const void*> (from), n * sizeof (Note));
        for (std::size_t i = 0; i < n; ++i)
            new (from + i) Note();
    }

    // Cuts n notes into chunks put in before `where`: full chunks, the notes
    // left over shared with the one before when fewer than the least.
    void cut (Note* notes, std::size_t n, std::vector<std::vector<Note>>::iterator where)
    {
        std::vector<std::vector<Note>> made;
        const auto pieces = (n + maxNotes - 1) / maxNotes;
        made.reserve (pieces);
        for (std::size_t k = 0, at = 0; k < pieces; ++k)
        {
            // Even pieces: each of at least maxNotes / 2 when there are two or more.
            const auto take = (n - at) / (pieces - k);
            auto& c = made.emplace_back();
            c.reserve (maxNotes);
            c.resize (take);
            relocate (c.data(), notes + at, take);
            at += take;
        }
        list.chunks.insert (where, std::make_move_iterator (made.begin()), std::make_move_iterator (made.end()));
    }

    // After erasures in chunks from `c` on (those before it untouched, and
    // each but the last at least leastNotes): empty chunks go, and a chunk
    // (not the last) below the least is joined with the next one (or the two
    // shared out evenly when they do not fit in one).
    void settleFrom (std::size_t c)
    {
        for (auto k = c; k < list.chunks.size();)
        {
            if (list.chunks[k].empty())
            {
                list.chunks.erase (list.chunks.begin() + (std::ptrdiff_t) k);
                continue;
            }
            if (list.chunks[k].size() < leastNotes && k + 1 < list.chunks.size())
            {
                auto& a = list.chunks[k];
                auto& b = list.chunks[k + 1];
                if (a.size() + b.size() <= maxNotes)
                {
                    const auto n = a.size();
                    a.resize (n + b.size());
                    relocate (a.data() + n, b.data(), b.size());
                    list.chunks.erase (list.chunks.begin() + (std::ptrdiff_t) k + 1);
                    continue; // the next one may have been short too
                }
                else
                {
                    const auto move = (a.size() + b.size()) / 2 - a.size();
                    const auto n = a.size();
                    a.resize (n + move);
                    relocate (a.data() + n, b.data(), move);
                    eraseNotesRelocating (b, 0, move);
                }
            }
            ++k;
        }
        relayFrom (c);
    }

    // The layout of chunks from c on (those before it unchanged).
    void relayFrom (std::size_t c) { list.relay (c); }

    // The layout after chunk c grew or shrank in place, every chunk still
    // there and within its bounds: the later chunks' starts move.
    void shiftAfter (std::size_t c) { list.relay (c, c + 1); }
};

// The list-writing helpers of NoteRelocation.h, for the chunked list.
inline void eraseNotesRelocating (StoredNoteChunks& v, std::size_t first, std::size_t last) { v.erase (first, last); }
template <typename Iterator>
void insertNotesRelocating (StoredNoteChunks& v, std::size_t at, Iterator from, Iterator to)
{
    v.insert (at, from, to);
}

} // namespace Sonvale
