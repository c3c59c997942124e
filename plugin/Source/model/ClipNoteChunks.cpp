#include "model/ClipNoteChunks.h"

#include "model/NoteRelocation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_set>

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
        rehead();
        return;
    }
    auto t = std::make_shared<Table>();
    if (notes.size() <= chunkNotes)
    {
        t->groups.push_back (std::make_shared<Group>());
        t->groups.back()->chunks.push_back (std::make_shared<Chunk> (std::move (notes)));
    }
    else
        for (std::size_t from = 0; from < notes.size(); from += chunkNotes)
        {
            if (from % groupNotes == 0)
                t->groups.push_back (std::make_shared<Group>());
            const auto to = std::min (notes.size(), from + chunkNotes);
            auto c = std::make_shared<Chunk>();
            c->reserve (to - from);
            c->insert (c->end(), std::make_move_iterator (notes.begin() + (std::ptrdiff_t) from),
                       std::make_move_iterator (notes.begin() + (std::ptrdiff_t) to));
            t->groups.back()->chunks.push_back (std::move (c));
        }
    for (auto& g : t->groups)
        reindex (*g, 0);
    reindex (*t, 0);
    table = std::move (t);
    rehead();
}

const ClipNote& ClipNoteChunks::at (size_type i) const
{
    if (i >= count)
        throw std::out_of_range ("ClipNoteChunks::at");
    return (*this)[i];
}

const ClipNote& ClipNoteChunks::pastHead (std::uint32_t p) const noexcept
{
    const auto& l = table->leads[p / groupLeast];
    return p < l.end ? readIn (l.group->steps.data(), p - l.start) : readIn (l.next->steps.data(), p - l.end);
}

std::size_t ClipNoteChunks::chunkCount() const noexcept
{
    std::size_t n = 0;
    if (table != nullptr)
        for (const auto& g : table->groups)
            n += g->chunks.size();
    return n;
}

std::size_t ClipNoteChunks::chunksSharedWith (const ClipNoteChunks& other) const noexcept
{
    if (table == nullptr || other.table == nullptr)
        return 0;
    std::unordered_set<const Chunk*> theirs;
    for (const auto& g : other.table->groups)
        for (const auto& c : g->chunks)
            theirs.insert (c.get());
    std::size_t shared = 0;
    for (const auto& g : table->groups)
        for (const auto& c : g->chunks)
            shared += theirs.count (c.get());
    return shared;
}

std::size_t ClipNoteChunks::groupsSharedWith (const ClipNoteChunks& other) const noexcept
{
    if (table == nullptr || other.table == nullptr)
        return 0;
    std::size_t shared = 0;
    for (const auto& g : table->groups)
        shared += std::find (other.table->groups.begin(), other.table->groups.end(), g) != other.table->groups.end() ? 1 : 0;
    return shared;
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

ClipNoteChunks::Group& ClipNoteChunks::ownGroup (Table& t, std::size_t g)
{
    auto& group = t.groups[g];
    if (group.use_count() != 1)
    {
        // The copy reads the same chunks: only the leads naming it change.
        group = std::make_shared<Group> (*group);
        relead (t, g == 0 ? 0 : g - 1, g);
    }
    else
        std::atomic_thread_fence (std::memory_order_acquire);
    return *group;
}

ClipNoteChunks::Chunk& ClipNoteChunks::ownChunk (Group& g, std::size_t c)
{
    auto& chunk = g.chunks[c];
    if (chunk.use_count() != 1)
    {
        auto fresh = std::make_shared<Chunk>();
        fresh->reserve (chunk->size());
        fresh->insert (fresh->end(), chunk->begin(), chunk->end());
        chunk = std::move (fresh);
        g.entries[c].first = chunk->data();
        restep (g, c == 0 ? 0 : c - 1, c);
    }
    else
        std::atomic_thread_fence (std::memory_order_acquire);
    return *chunk;
}

void ClipNoteChunks::reindex (Group& g, std::size_t from)
{
    g.entries.resize (g.chunks.size() + 1);
    std::uint32_t start = from == 0 ? 0 : g.entries[from - 1].start + static_cast<std::uint32_t> (g.chunks[from - 1]->size());
    for (auto c = from; c < g.chunks.size(); ++c)
    {
        g.entries[c] = { g.chunks[c]->data(), start };
        start += static_cast<std::uint32_t> (g.chunks[c]->size());
    }
    g.entries.back() = { nullptr, start };
    // The lookup changes from the steps that read the chunk before `from` on
    // (their next chunk's notes may have moved).
    g.steps.resize ((start + leastNotes - 1) / leastNotes);
    if (! g.chunks.empty())
        restep (g, from == 0 ? 0 : std::min (from - 1, g.chunks.size() - 1), g.chunks.size() - 1);
}

void ClipNoteChunks::restep (Group& g, std::size_t first, std::size_t last) noexcept
{
    const auto total = g.entries.back().start;
    auto k = (g.entries[first].start + leastNotes - 1) / leastNotes;
    // The step before may hold `first` as its next chunk.
    if (k > 0 && g.steps[k - 1].chunk + 1 == first)
        --k;
    std::size_t c = k == 0 ? 0 : g.steps[k - 1].chunk;
    for (; k < g.steps.size(); ++k)
    {
        const auto p = k * leastNotes;
        if (p >= total)
            break;
        while (g.entries[c + 1].start <= p)
            ++c;
        if (c > last)
            break;
        const bool hasNext = c + 2 < g.entries.size();
        g.steps[k] = { biased (g.entries[c].first, g.entries[c].start),
                       hasNext ? biased (g.entries[c + 1].first, g.entries[c + 1].start) : 0, g.entries[c + 1].start,
                       static_cast<std::uint32_t> (c) };
    }
}

void ClipNoteChunks::refill (Group& g, std::size_t c)
{
    auto& next = *g.chunks[c + 1];
    auto& here = ownChunk (g, c);
    if (here.size() + next.size() <= chunkNotes)
    {
        // The two into one: the next one's notes are copied when another
        // copy holds them too.
        if (g.chunks[c + 1].use_count() == 1)
        {
            std::atomic_thread_fence (std::memory_order_acquire);
            relocateRange (next, 0, next.size(), here);
        }
        else
        {
            makeRoom (here, next.size());
            here.insert (here.end(), next.begin(), next.end());
        }
        g.chunks.erase (g.chunks.begin() + (std::ptrdiff_t) c + 1);
        return;
    }
    auto& giving = ownChunk (g, c + 1);
    relocateRange (giving, 0, leastNotes - here.size(), here);
}

void ClipNoteChunks::eraseIn (Group& g, const std::vector<std::size_t>& ascending)
{
    if (ascending.size() == g.size())
    {
        g.chunks.clear();
        reindex (g, 0);
        return;
    }
    // Chunk by chunk, the positions each holds, made local.
    std::vector<std::size_t> touched;
    std::vector<std::size_t> local;
    for (std::size_t j = 0; j < ascending.size();)
    {
        const auto c = chunkOf (g, ascending[j]);
        const auto start = g.entries[c].start;
        const auto end = g.entries[c + 1].start;
        local.clear();
        for (; j < ascending.size() && ascending[j] < end; ++j)
            local.push_back (ascending[j] - start);
        auto& chunk = ownChunk (g, c);
        eraseNotesRelocating (chunk, local);
        touched.push_back (c);
    }
    // From the last touched down, each chunk but the last keeps leastNotes
    // notes, from the next one, which is whole by then; empty ones go.
    for (auto k = touched.size(); k-- > 0;)
    {
        const auto c = touched[k];
        if (g.chunks[c]->empty())
            g.chunks.erase (g.chunks.begin() + (std::ptrdiff_t) c);
        else if (c + 1 < g.chunks.size() && g.chunks[c]->size() < leastNotes)
            refill (g, c);
    }
    reindex (g, touched.front());
}

void ClipNoteChunks::reindex (Table& t, std::size_t from)
{
    t.starts.resize (t.groups.size() + 1);
    std::uint32_t start = from == 0 ? 0 : t.starts[from - 1] + t.groups[from - 1]->size();
    for (auto g = from; g < t.groups.size(); ++g)
    {
        t.starts[g] = start;
        start += t.groups[g]->size();
    }
    t.starts.back() = start;
    count = start;
    t.leads.resize ((count + groupLeast - 1) / groupLeast);
    if (! t.groups.empty())
        relead (t, from == 0 ? 0 : std::min (from - 1, t.groups.size() - 1), t.groups.size() - 1);
}

void ClipNoteChunks::relead (Table& t, std::size_t first, std::size_t last) noexcept
{
    const auto total = t.starts.back();
    auto k = (t.starts[first] + groupLeast - 1) / groupLeast;
    // The lead before may hold `first` as its next group.
    if (k > 0 && t.leads[k - 1].index + 1 == first)
        --k;
    std::size_t g = k == 0 ? 0 : t.leads[k - 1].index;
    for (; k < t.leads.size(); ++k)
    {
        const auto p = k * groupLeast;
        if (p >= total)
            break;
        while (t.starts[g + 1] <= p)
            ++g;
        if (g > last)
            break;
        const bool hasNext = g + 1 < t.groups.size();
        t.leads[k] = { t.groups[g].get(), hasNext ? t.groups[g + 1].get() : nullptr, t.starts[g], t.starts[g + 1],
                       static_cast<std::uint32_t> (g) };
    }
}

void ClipNoteChunks::settle (Table& t, std::size_t g)
{
    auto& here = *t.groups[g];
    if (here.chunks.empty())
    {
        t.groups.erase (t.groups.begin() + (std::ptrdiff_t) g);
        return;
    }
    if (here.size() > groupMost)
    {
        // In halves at a chunk edge: each keeps more than groupLeast notes.
        std::size_t k = 1;
        while (here.entries[k].start < here.size() / 2)
            ++k;
        auto half = std::make_shared<Group>();
        half->chunks.assign (std::make_move_iterator (here.chunks.begin() + (std::ptrdiff_t) k),
                             std::make_move_iterator (here.chunks.end()));
        here.chunks.resize (k);
        reindex (here, k - 1);
        reindex (*half, 0);
        t.groups.insert (t.groups.begin() + (std::ptrdiff_t) g + 1, std::move (half));
        return;
    }
    if (here.size() >= groupLeast || g + 1 == t.groups.size())
        return;
    // Joined with the next one, or given its first chunks up to groupLeast
    // notes (the next one keeps more than that).
    auto& next = ownGroup (t, g + 1);
    const auto junction = here.chunks.size() - 1;
    std::size_t taken = next.chunks.size();
    if (here.size() + next.size() > groupMost)
        for (std::size_t got = here.size(), c = taken = 0; got < groupLeast; ++c, ++taken)
            got += next.chunks[c]->size();
    here.chunks.insert (here.chunks.end(), std::make_move_iterator (next.chunks.begin()),
                        std::make_move_iterator (next.chunks.begin() + (std::ptrdiff_t) taken));
    if (taken == next.chunks.size())
        t.groups.erase (t.groups.begin() + (std::ptrdiff_t) g + 1);
    else
    {
        next.chunks.erase (next.chunks.begin(), next.chunks.begin() + (std::ptrdiff_t) taken);
        reindex (next, 0);
    }
    // Its last chunk is not the last any more.
    reindex (here, junction);
    if (here.chunks[junction]->size() < leastNotes)
    {
        refill (here, junction);
        reindex (here, junction);
    }
}

void ClipNoteChunks::rehead() noexcept
{
    if (table == nullptr || table->groups.empty())
    {
        headSteps = nullptr;
        headEnd = 0;
        return;
    }
    headSteps = table->groups.front()->steps.data();
    headEnd = table->starts[1];
}

ClipNote& ClipNoteChunks::operator[] (size_type i)
{
    renew();
    auto& t = ownTable();
    const auto g = groupOf (t, i);
    auto& group = ownGroup (t, g);
    const auto local = i - t.starts[g];
    const auto c = chunkOf (group, local);
    auto& note = ownChunk (group, c)[local - group.entries[c].start];
    rehead();
    return note;
}

ClipNoteChunks::iterator ClipNoteChunks::begin()
{
    renew();
    if (count == 0)
        return {};
    auto& t = ownTable();
    for (std::size_t g = 0; g < t.groups.size(); ++g)
    {
        auto& group = ownGroup (t, g);
        for (std::size_t c = 0; c < group.chunks.size(); ++c)
            ownChunk (group, c);
    }
    rehead();
    return { table.get(), 0 };
}

ClipNoteChunks::iterator ClipNoteChunks::end()
{
    return { table.get(), count };
}

void ClipNoteChunks::push_back (ClipNote note)
{
    // Onto a last chunk with room that no other copy holds, as a list being
    // filled is: only the steps and leads that read it change.
    if (table != nullptr && table.use_count() == 1 && table->groups.back().use_count() == 1)
    {
        auto& t = *table;
        const auto g = t.groups.size() - 1;
        auto& group = *t.groups[g];
        const auto c = group.chunks.size() - 1;
        auto& last = *group.chunks[c];
        if (last.size() < chunkNotes && last.size() < last.capacity() && group.chunks[c].use_count() == 1
            && group.size() < groupMost)
        {
            std::atomic_thread_fence (std::memory_order_acquire);
            renew();
            last.push_back (std::move (note));
            const auto size = ++group.entries.back().start;
            group.steps.resize ((size + leastNotes - 1) / leastNotes);
            restep (group, c, c);
            t.starts.back() = static_cast<std::uint32_t> (++count);
            t.leads.resize ((count + groupLeast - 1) / groupLeast);
            relead (t, g, g);
            rehead();
            return;
        }
    }
    insert (count, std::move (note));
}

void ClipNoteChunks::insert (size_type at, ClipNote note)
{
    renew();
    auto& t = ownTable();
    std::size_t g = 0;
    if (t.groups.empty())
        t.groups.push_back (std::make_shared<Group>());
    else
        g = at == count ? t.groups.size() - 1 : groupOf (t, at);
    auto& group = ownGroup (t, g);
    const auto local = at - t.starts[g];
    std::size_t c = 0;
    if (group.chunks.empty())
        group.chunks.push_back (std::make_shared<Chunk>());
    else if (local == group.size())
    {
        c = group.chunks.size() - 1;
        if (group.chunks[c]->size() >= chunkNotes)
            group.chunks.push_back (std::make_shared<Chunk>()), ++c;
    }
    else
        c = chunkOf (group, local);
    auto* chunk = &ownChunk (group, c);
    auto inChunk = local - (c < group.entries.size() ? group.entries[c].start : group.size());
    if (chunk->size() >= chunkNotes)
    {
        // A full chunk splits in halves first.
        auto half = std::make_shared<Chunk>();
        half->reserve (chunkNotes);
        relocateRange (*chunk, chunkNotes / 2, chunk->size(), *half);
        group.chunks.insert (group.chunks.begin() + (std::ptrdiff_t) c + 1, std::move (half));
        if (inChunk > chunkNotes / 2)
        {
            ++c;
            inChunk -= chunkNotes / 2;
        }
        chunk = group.chunks[c].get();
    }
    insertRelocating (*chunk, inChunk, std::move (note));
    reindex (group, c);
    settle (t, g);
    reindex (t, g);
    rehead();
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
    // Group by group, the positions each holds, made local.
    std::vector<std::size_t> touched;
    std::vector<std::size_t> local;
    for (std::size_t j = 0; j < ascending.size();)
    {
        const auto g = groupOf (t, ascending[j]);
        const auto start = t.starts[g];
        const auto end = t.starts[g + 1];
        local.clear();
        for (; j < ascending.size() && ascending[j] < end; ++j)
            local.push_back (ascending[j] - start);
        eraseIn (ownGroup (t, g), local);
        touched.push_back (g);
    }
    for (auto k = touched.size(); k-- > 0;)
        settle (t, touched[k]);
    reindex (t, touched.front());
    rehead();
}

void ClipNoteChunks::clear() noexcept
{
    renew();
    table.reset();
    count = 0;
    rehead();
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
