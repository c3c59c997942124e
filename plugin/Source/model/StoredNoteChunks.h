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
#include <utility>
#include <vector>

#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/NoteRelocation.h"

namespace Sonvale
{
class StoredNoteChunks
{
public:
    static constexpr std::size_t maxNotes = 256;
    static constexpr std::size_t leastNotes = NoteChunkLayout::leastNotes;
    static_assert (maxNotes >= 4 * leastNotes);

    StoredNoteChunks() { layout.entries.push_back ({ nullptr, 0 }); }
    StoredNoteChunks (const StoredNoteChunks&) = delete;
    StoredNoteChunks& operator= (const StoredNoteChunks&) = delete;

    std::size_t size() const noexcept { return flatNow ? flatNotes.size() : count; }
    bool empty() const noexcept { return size() == 0; }
    bool isFlat() const noexcept { return flatNow; }
    std::size_t chunkCount() const noexcept { return flatNow ? 0 : chunks.size(); }

    NoteListView view() const noexcept { return flatNow ? NoteListView (flatNotes) : NoteListView (layout, count); }

    const Note& operator[] (std::size_t i) const noexcept
    {
        if (flatNow)
            return flatNotes[i];
        const auto c = layout.chunkOf (i);
        return chunks[c][i - layout.entries[c].start];
    }
    Note& operator[] (std::size_t i) noexcept { return const_cast<Note&> (std::as_const (*this)[i]); }
    Note& back() noexcept { return (*this)[size() - 1]; }

    // The notes as one vector, kept so until chunked(); its size may change.
    std::vector<Note>& flat()
    {
        if (! flatNow)
        {
            std::vector<Note> all (count); // empty notes, overwritten below without being destroyed
            std::size_t at = 0;
            for (auto& c : chunks)
            {
                relocate (all.data() + at, c.data(), c.size());
                at += c.size();
            }
            chunks.clear();
            flatNotes = std::move (all);
            flatNow = true;
        }
        return flatNotes;
    }

    // Cuts a flat list into chunks again (nothing when chunked).
    void chunked()
    {
        if (! flatNow)
            return;
        auto all = std::move (flatNotes);
        flatNotes = {};
        flatNow = false;
        chunks.clear();
        count = all.size();
        cut (all.data(), all.size(), chunks.end());
        relayFrom (0);
    }

    // The stored notes become `notes` (cut into chunks).
    void assign (std::vector<Note>&& notes)
    {
        flatNotes = std::move (notes);
        flatNow = true;
        chunked();
    }

    void pushBack (Note note)
    {
        if (flatNow)
        {
            flatNotes.push_back (std::move (note));
            return;
        }
        if (chunks.empty() || chunks.back().size() >= maxNotes)
            chunks.emplace_back().reserve (maxNotes);
        chunks.back().push_back (std::move (note));
        ++count;
        relayFrom (chunks.size() - 1);
    }

    // Erases the notes at these positions (ascending, no repeats, in range),
    // the rest keeping their order.
    void erase (const std::vector<std::size_t>& ascending)
    {
        if (ascending.empty())
            return;
        if (flatNow)
        {
            eraseNotesRelocating (flatNotes, ascending);
            return;
        }
        const auto firstChunk = layout.chunkOf (ascending.front());
        if (firstChunk == layout.chunkOf (ascending.back()))
        {
            // All in one chunk that keeps enough notes (or is the last and
            // keeps any): the layout only shifts.
            auto& in = chunks[firstChunk];
            const auto left = in.size() - ascending.size();
            if (left >= leastNotes || (firstChunk + 1 == chunks.size() && left > 0))
            {
                std::vector<std::size_t> local (ascending.size());
                for (std::size_t i = 0; i < local.size(); ++i)
                    local[i] = ascending[i] - layout.entries[firstChunk].start;
                eraseNotesRelocating (in, local);
                count -= ascending.size();
                shiftAfter (firstChunk, -(std::ptrdiff_t) ascending.size());
                return;
            }
        }
        std::vector<std::size_t> local;
        for (std::size_t i = 0; i < ascending.size();)
        {
            const auto c = layout.chunkOf (ascending[i]);
            const std::size_t start = layout.entries[c].start, end = layout.entries[c + 1].start;
            local.clear();
            for (; i < ascending.size() && ascending[i] < end; ++i)
                local.push_back (ascending[i] - start);
            eraseNotesRelocating (chunks[c], local);
        }
        count -= ascending.size();
        settleFrom (firstChunk);
    }

    // Erases the notes at [first, last).
    void erase (std::size_t first, std::size_t last)
    {
        if (first >= last)
            return;
        if (flatNow)
        {
            eraseNotesRelocating (flatNotes, first, last);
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
        if (flatNow)
        {
            insertNotesRelocating (flatNotes, at, from, to);
            return;
        }
        std::vector<Note> fresh (from, to); // copies first: a failure leaves the list as it was
        if (fresh.empty())
            return;
        const auto added = fresh.size();
        // The chunk the notes go into (the last one for an append).
        auto c = chunks.empty() ? std::size_t { 0 } : (at >= count ? chunks.size() - 1 : layout.chunkOf (at));
        if (! chunks.empty() && chunks[c].size() + added <= std::min (maxNotes, chunks[c].capacity()))
        {
            // Room in it: its notes from `at` on move up, those before stay put.
            auto& into = chunks[c];
            const auto local = at - layout.entries[c].start, was = into.size();
            into.resize (was + added); // empty notes, overwritten without being destroyed
            std::memmove (static_cast<void*> (into.data() + local + added), static_cast<const void*> (into.data() + local),
                          (was - local) * sizeof (Note));
            for (std::size_t i = 0; i < added; ++i)
                new (into.data() + local + i) Note(); // the bytes moved up are owned there now
            relocate (into.data() + local, fresh.data(), added);
            count += added;
            shiftAfter (c, (std::ptrdiff_t) added);
            return;
        }
        // Otherwise its notes and the new ones are cut again into chunks in its place.
        std::vector<Note> joined;
        if (! chunks.empty())
        {
            auto& old = chunks[c];
            const auto local = at - layout.entries[c].start;
            joined.resize (old.size() + fresh.size());
            relocate (joined.data(), old.data(), local);
            relocate (joined.data() + local, fresh.data(), fresh.size());
            relocate (joined.data() + local + fresh.size(), old.data() + local, old.size() - local);
            chunks.erase (chunks.begin() + (std::ptrdiff_t) c);
        }
        else
            joined = std::move (fresh);
        count += added;
        cut (joined.data(), joined.size(), chunks.begin() + (std::ptrdiff_t) c);
        relayFrom (c);
    }

private:
    std::vector<std::vector<Note>> chunks;
    NoteChunkLayout layout;
    std::vector<Note> flatNotes;
    bool flatNow = false;
    std::size_t count = 0;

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
        chunks.insert (where, std::make_move_iterator (made.begin()), std::make_move_iterator (made.end()));
    }

    // After erasures in chunks from `c` on (those before it untouched, and
    // each but the last at least leastNotes): empty chunks go, and a chunk
    // (not the last) below the least is joined with the next one (or the two
    // shared out evenly when they do not fit in one).
    void settleFrom (std::size_t c)
    {
        for (auto k = c; k < chunks.size();)
        {
            if (chunks[k].empty())
            {
                chunks.erase (chunks.begin() + (std::ptrdiff_t) k);
                continue;
            }
            if (chunks[k].size() < leastNotes && k + 1 < chunks.size())
            {
                auto& a = chunks[k];
                auto& b = chunks[k + 1];
                if (a.size() + b.size() <= maxNotes)
                {
                    const auto n = a.size();
                    a.resize (n + b.size());
                    relocate (a.data() + n, b.data(), b.size());
                    chunks.erase (chunks.begin() + (std::ptrdiff_t) k + 1);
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
    void relayFrom (std::size_t c)
    {
        auto& entries = layout.entries;
        entries.resize (chunks.size() + 1);
        c = std::min (c, chunks.size());
        std::uint32_t at = c == 0 ? 0 : entries[c - 1].start + (std::uint32_t) chunks[c - 1].size();
        for (auto k = c; k < chunks.size(); ++k)
        {
            entries[k] = { chunks[k].data(), at };
            at += (std::uint32_t) chunks[k].size();
        }
        entries.back() = { nullptr, at };
        auto& steps = layout.steps;
        steps.resize ((count + leastNotes - 1) / leastNotes);
        // Steps of positions before chunk c - 1 name chunks before it (kept);
        // from its first position on they may name chunk c.
        auto k = c > 0 ? c - 1 : std::size_t { 0 };
        for (auto s = c == 0 ? std::size_t { 0 } : (entries[k].start + leastNotes - 1) / leastNotes; s < steps.size(); ++s)
        {
            const auto p = (std::uint32_t) (s * leastNotes);
            while (entries[k + 1].start <= p)
                ++k;
            steps[s] = (std::uint32_t) k;
        }
    }

    // The layout after chunk c grew or shrank by `by` notes in place, every
    // chunk still there and within its bounds: the later chunks' starts move
    // by `by`, and a step changes only where a chunk's first position moved
    // across it (fewer than leastNotes places, so across one step at most,
    // into the chunk on its other side).
    void shiftAfter (std::size_t c, std::ptrdiff_t by)
    {
        if (by >= (std::ptrdiff_t) leastNotes || -by >= (std::ptrdiff_t) leastNotes)
        {
            relayFrom (c);
            return;
        }
        auto& entries = layout.entries;
        auto& steps = layout.steps;
        entries[c].first = chunks[c].data();
        const auto had = steps.size();
        steps.resize ((count + leastNotes - 1) / leastNotes);
        const auto kept = std::min (had, steps.size());
        for (auto k = c + 1; k < entries.size(); ++k)
        {
            const auto was = entries[k].start;
            const auto now = (std::uint32_t) ((std::ptrdiff_t) was + by);
            entries[k].start = now;
            const auto s = (std::min (was, now) + leastNotes - 1) / leastNotes;
            if (s * leastNotes < std::max (was, now) && s < kept)
                steps[s] = (std::uint32_t) (by > 0 ? k - 1 : k);
        }
        // Steps past the old end: in the last chunk or the one before it.
        for (auto s = had; s < steps.size(); ++s)
        {
            auto k = chunks.size() - 1;
            while (entries[k].start > s * leastNotes)
                --k;
            steps[s] = (std::uint32_t) k;
        }
    }
};

// The list-writing helpers of NoteRelocation.h, for the chunked list.
inline void eraseNotesRelocating (StoredNoteChunks& v, std::size_t first, std::size_t last) { v.erase (first, last); }
template <typename Iterator>
void insertNotesRelocating (StoredNoteChunks& v, std::size_t at, Iterator from, Iterator to)
{
    v.insert (at, from, to);
}

} // namespace Sonvale
