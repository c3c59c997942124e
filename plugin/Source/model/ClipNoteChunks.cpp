#include "model/ClipNoteChunks.h"

#include "model/NoteRelocation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace Sonvale
{
namespace
{
using Chunk = std::vector<ClipNote>;

// Room for `extra` more notes, growing to at most a full chunk.
void makeRoom (Chunk& c, std::size_t extra)
{
    if (c.size() + extra > c.capacity())
        c.reserve (std::min (ClipNoteChunks::chunkNotes, std::max (c.size() + extra, 2 * c.size())));
}

// Moves the notes [from, to) of `source` to the end of `into` by their bytes
// (see NoteRelocation.h), leaving `source` without them.
void relocateRange (Chunk& source, std::size_t from, std::size_t to, Chunk& into)
{
    const auto k = to - from;
    if (k == 0)
        return;
    const auto n = into.size();
    makeRoom (into, k);
    into.resize (n + k); // empty notes, overwritten below without being destroyed
    std::memcpy (static_cast<void*> (into.data() + n), static_cast<const void*> (source.data() + from), k * sizeof (ClipNote));
    const auto m = source.size();
    std::memmove (static_cast<void*> (source.data() + from), static_cast<const void*> (source.data() + to), (m - to) * sizeof (ClipNote));
    // The last k places hold bytes now owned elsewhere: made empty notes so
    // the resize destroys nothing twice.
    for (auto i = m - k; i < m; ++i)
        new (source.data() + i) ClipNote();
    source.resize (m - k);
}

void insertRelocating (Chunk& c, std::size_t at, ClipNote&& note)
{
    makeRoom (c, 1);
    const auto n = c.size();
    c.emplace_back();
    std::memmove (static_cast<void*> (c.data() + at + 1), static_cast<const void*> (c.data() + at), (n - at) * sizeof (ClipNote));
    new (c.data() + at) ClipNote (std::move (note));
}
} // namespace

ClipNoteChunks::ClipNoteChunks (std::vector<ClipNote> notes)
{
    // No notes: revision 0, as a list made empty.
    if (! notes.empty())
        assign (std::move (notes));
}

void ClipNoteChunks::assign (std::vector<ClipNote> notes)
{
    renew();
    count = notes.size();
    if (notes.empty())
    {
        table.reset();
        return;
    }
    auto t = std::make_shared<Table>();
    t->chunks.reserve ((notes.size() + chunkNotes - 1) / chunkNotes);
    if (notes.size() <= chunkNotes)
        t->chunks.push_back (std::make_shared<Chunk> (std::move (notes)));
    else
        for (std::size_t from = 0; from < notes.size(); from += chunkNotes)
        {
            const auto to = std::min (notes.size(), from + chunkNotes);
            auto c = std::make_shared<Chunk>();
            c->reserve (to - from);
            c->insert (c->end(), std::make_move_iterator (notes.begin() + (std::ptrdiff_t) from),
                       std::make_move_iterator (notes.begin() + (std::ptrdiff_t) to));
            t->chunks.push_back (std::move (c));
        }
    reindex (*t, 0);
    table = std::move (t);
}

const ClipNote& ClipNoteChunks::at (size_type i) const
{
    if (i >= count)
        throw std::out_of_range ("ClipNoteChunks::at");
    return (*this)[i];
}

std::size_t ClipNoteChunks::chunksSharedWith (const ClipNoteChunks& other) const noexcept
{
    if (table == nullptr || other.table == nullptr)
        return 0;
    return table->chunksSharedWith (*other.table);
}

ClipNoteChunks::Table& ClipNoteChunks::ownTable()
{
    if (table == nullptr)
        table = std::make_shared<Table>();
    else if (table.use_count() != 1)
        table = std::make_shared<Table> (*table);
    else
        // The last other holder may have let go on another thread: its reads come first.
        std::atomic_thread_fence (std::memory_order_acquire);
    return *table;
}

void ClipNoteChunks::refill (Table& t, std::size_t c)
{
    auto& next = *t.chunks[c + 1];
    auto& here = t.own (c);
    if (here.size() + next.size() <= chunkNotes)
    {
        // The two into one: the next one's notes are copied when another
        // copy holds them too.
        if (t.chunks[c + 1].use_count() == 1)
        {
            std::atomic_thread_fence (std::memory_order_acquire);
            relocateRange (next, 0, next.size(), here);
        }
        else
        {
            makeRoom (here, next.size());
            here.insert (here.end(), next.begin(), next.end());
        }
        t.chunks.erase (t.chunks.begin() + (std::ptrdiff_t) c + 1);
        return;
    }
    auto& giving = t.own (c + 1);
    relocateRange (giving, 0, leastNotes - here.size(), here);
}

ClipNote& ClipNoteChunks::operator[] (size_type i)
{
    renew();
    auto& t = ownTable();
    const auto c = t.chunkOf (i);
    return t.own (c)[i - t.chunkStart (c)];
}

ClipNoteChunks::iterator ClipNoteChunks::begin()
{
    renew();
    if (count == 0)
        return {};
    auto& t = ownTable();
    for (std::size_t c = 0; c < t.chunks.size(); ++c)
        t.own (c);
    return { &t.layout, 0 };
}

ClipNoteChunks::iterator ClipNoteChunks::end()
{
    return { layout(), count };
}

void ClipNoteChunks::push_back (ClipNote note)
{
    // Onto a last chunk with room that no other copy holds, as a list being
    // filled is: only the steps that read that chunk change.
    if (table != nullptr && table.use_count() == 1)
    {
        auto& t = *table;
        const auto c = t.chunks.size() - 1;
        auto& last = *t.chunks[c];
        if (last.size() < chunkNotes && last.size() < last.capacity() && t.chunks[c].use_count() == 1)
        {
            std::atomic_thread_fence (std::memory_order_acquire);
            renew();
            last.push_back (std::move (note));
            reindex (t, c, c + 1);
            return;
        }
    }
    insert (count, std::move (note));
}

void ClipNoteChunks::insert (size_type at, ClipNote note)
{
    renew();
    auto& t = ownTable();
    std::size_t c = 0;
    if (t.chunks.empty())
        t.chunks.push_back (std::make_shared<Chunk>());
    else if (at == count)
    {
        c = t.chunks.size() - 1;
        if (t.chunks[c]->size() >= chunkNotes)
            t.chunks.push_back (std::make_shared<Chunk>()), ++c;
    }
    else
        c = t.chunkOf (at);
    auto* chunk = &t.own (c);
    auto local = at - t.chunkStart (c);
    // A new chunk at the end or a split moves every later chunk's place.
    auto kept = t.layout.entries.size() == t.chunks.size() + 1 ? c + 1 : Table::none;
    if (chunk->size() >= chunkNotes)
    {
        // A full chunk splits in halves first.
        auto half = std::make_shared<Chunk>();
        half->reserve (chunkNotes);
        relocateRange (*chunk, chunkNotes / 2, chunk->size(), *half);
        t.chunks.insert (t.chunks.begin() + (std::ptrdiff_t) c + 1, std::move (half));
        if (local > chunkNotes / 2)
        {
            ++c;
            local -= chunkNotes / 2;
        }
        chunk = t.chunks[c].get();
        kept = Table::none;
    }
    insertRelocating (*chunk, local, std::move (note));
    reindex (t, c, kept);
}

void ClipNoteChunks::erase (const std::vector<size_type>& ascending)
{
    if (ascending.empty())
        return;
    renew();
    if (ascending.size() == count)
    {
        clear();
        return;
    }
    auto& t = ownTable();
    // Chunk by chunk, the positions each holds, made local.
    std::vector<std::size_t> touched;
    std::vector<std::size_t> local;
    for (std::size_t j = 0; j < ascending.size();)
    {
        const auto c = t.chunkOf (ascending[j]);
        const auto start = t.chunkStart (c);
        const auto end = t.chunkStart (c + 1);
        local.clear();
        for (; j < ascending.size() && ascending[j] < end; ++j)
            local.push_back (ascending[j] - start);
        auto& chunk = t.own (c);
        eraseNotesRelocating (chunk, local);
        touched.push_back (c);
    }
    // From the last touched down, each chunk but the last keeps leastNotes
    // notes, from the next one, which is whole by then; empty ones go.
    const auto chunksBefore = t.chunks.size();
    for (auto k = touched.size(); k-- > 0;)
    {
        const auto c = touched[k];
        if (t.chunks[c]->empty())
            t.chunks.erase (t.chunks.begin() + (std::ptrdiff_t) c);
        else if (c + 1 < t.chunks.size() && t.chunks[c]->size() < leastNotes)
            refill (t, c);
    }
    // Past the last touched chunk and the one it may have drawn notes from,
    // the chunks are kept unless some chunk went.
    const auto kept = t.chunks.size() == chunksBefore ? std::min (t.chunks.size(), touched.back() + 2) : Table::none;
    reindex (t, touched.front(), kept);
}

void ClipNoteChunks::clear() noexcept
{
    renew();
    table.reset();
    count = 0;
}

void ClipNoteChunks::resize (size_type n)
{
    if (n < count)
    {
        std::vector<size_type> gone;
        gone.reserve (count - n);
        for (auto i = n; i < count; ++i)
            gone.push_back (i);
        erase (gone);
        return;
    }
    renew();
    while (count < n)
        push_back ({});
}
} // namespace Sonvale
