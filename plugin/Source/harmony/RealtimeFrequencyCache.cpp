#include "harmony/RealtimeFrequencyCache.h"

#include <algorithm>

#include <cmath>
#include <optional>

namespace Sonvale::harmony
{
namespace
{
constexpr float agreementHz = 0.0001f;

void freeChain (const FrequencySnapshot* s) noexcept
{
    while (s != nullptr)
    {
        const auto* next = s->nextRetired;
        delete s;
        s = next;
    }
}
// The instances of one note: their frequency when they agree, the key of
// the first indexed instance when they do not, nothing when none is solved.
std::optional<float> groupFrequency (const FrequencySnapshot& s, IdGroups::Ids ids) noexcept
{
    bool agreed = false;
    float agreedHz = 0.0f;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const auto it = s.frequencies.find (ids[i]);
        if (it == s.frequencies.end())
            continue;
        if (! agreed)
        {
            agreed = true;
            agreedHz = it->second;
        }
        else if (std::abs (it->second - agreedHz) > agreementHz)
        {
            for (size_t j = 0; j <= i; ++j)
                if (const auto idx = s.noteIndex.find (ids[j]); idx != s.noteIndex.end() && idx->second < s.notes.size())
                    return twelveTetFrequency (s.notes[idx->second].midiNote);
            return 440.0f;
        }
    }
    if (agreed)
        return agreedHz;
    return std::nullopt;
}
} // namespace

FrequencySnapshot::FrequencySnapshot (std::shared_ptr<const ProjectedNotes> shared)
    : projected (shared != nullptr ? std::move (shared) : std::make_shared<const ProjectedNotes>()),
      notes (projected->notes.records()),
      wholeNotes (projected->notes.wholeNotes()),
      noteGroups (projected->indexes->noteGroups),
      noteIndex (projected->indexes->noteIndex),
      notesByStart (projected->indexes->notesByStart),
      sampleNotes (projected->sampleNotes),
      sampleNotesIndexed (projected->sampleNotesIndexed)
{
}

void indexProjectedNotes (ProjectedNotes& p, IdGroups noteGroups)
{
    const auto& notes = p.notes.records();
    auto indexes = std::make_shared<NoteIndexes>();
    indexes->noteGroups = std::move (noteGroups);
    auto& noteIndex = indexes->noteIndex;
    noteIndex.reserve (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        noteIndex[notes[i].id] = i;
    auto& byStart = indexes->notesByStart;
    byStart.resize (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        byStart[i] = i;
    const auto byStartThenId = [&notes] (size_t a, size_t b) {
        if (notes[a].startBeat != notes[b].startBeat)
            return notes[a].startBeat < notes[b].startBeat;
        return notes[a].id < notes[b].id;
    };
    // The projected timeline mostly comes in this order already.
    if (! std::is_sorted (byStart.begin(), byStart.end(), byStartThenId))
        std::stable_sort (byStart.begin(), byStart.end(), byStartThenId);
    p.indexes = std::move (indexes);
    indexSampleNotes (p);
}

void indexSampleNotes (ProjectedNotes& p)
{
    p.sampleNotes.clear();
    const auto& wholes = p.notes.wholeNotes();
    for (size_t i = 0; i < wholes.size(); ++i)
        if (wholes[i].samplePath.isNotEmpty())
            p.sampleNotes.push_back (i);
    p.sampleNotesIndexed = true;
}

void resolveGroupFrequencies (FrequencySnapshot& s, const std::vector<int32_t>* keys)
{
    const auto resolve = [&s] (int32_t noteId, IdGroups::Ids ids) {
        if (s.frequencies.count (noteId) == 0) // else a query never gets to the group
            if (const auto hz = groupFrequency (s, ids))
                s.groupFrequencies.insert_or_assign (noteId, *hz);
    };
    if (keys == nullptr)
    {
        s.groupFrequencies.reserve (s.noteGroups.size());
        for (const auto& [noteId, ids] : s.noteGroups)
            resolve (noteId, ids);
    }
    else
        for (const auto key : *keys)
        {
            s.groupFrequencies.erase (key);
            if (const auto group = s.noteGroups.find (key); group != s.noteGroups.end())
                resolve (key, group->second);
        }
    s.groupsResolved = true;
}

std::unique_ptr<FrequencySnapshot> buildFrequencySnapshot (ProjectedHarmonicGraph graph, uint64_t generation)
{
    auto frequencies = solveHarmonicGraphFrequencies (graph.notes, graph.links);
    auto projected = std::make_shared<ProjectedNotes>();
    projected->notes = RenderNoteList (graph.notes);
    indexProjectedNotes (*projected, std::move (graph.graphIdsByNoteId));
    auto s = std::make_unique<FrequencySnapshot> (std::move (projected));
    s->links = std::move (graph.links);
    s->frequencies = std::move (frequencies);
    resolveGroupFrequencies (*s);
    s->generation = generation;
    return s;
}

RealtimeFrequencyCache::RealtimeFrequencyCache() : current (new FrequencySnapshot()) {}

RealtimeFrequencyCache::~RealtimeFrequencyCache()
{
    delete current.load();
    freeChain (retired.load());
}

void RealtimeFrequencyCache::pushRetiredChain (const FrequencySnapshot* head, const FrequencySnapshot* tail) noexcept
{
    auto* expected = retired.load();
    do
        tail->nextRetired = expected;
    while (! retired.compare_exchange_weak (expected, head));
}

void RealtimeFrequencyCache::publish (std::unique_ptr<FrequencySnapshot> snapshot) noexcept
{
    if (snapshot == nullptr)
        return;
    const auto* old = current.exchange (snapshot.release(), std::memory_order_seq_cst);
    pushRetiredChain (old, old);
}

void RealtimeFrequencyCache::collectRetired() noexcept
{
    // Take the list first, then check readers: a reader of a retired snapshot
    // announced itself before the swap that retired it, so it is counted here.
    const auto* chain = retired.exchange (nullptr, std::memory_order_seq_cst);
    if (chain == nullptr)
        return;
    if (activeReaders.load (std::memory_order_seq_cst) == 0)
    {
        freeChain (chain);
        return;
    }
    const auto* tail = chain;
    while (tail->nextRetired != nullptr)
        tail = tail->nextRetired;
    pushRetiredChain (chain, tail);
}

size_t RealtimeFrequencyCache::retiredCount() const noexcept
{
    size_t n = 0;
    for (const auto* s = retired.load(); s != nullptr; s = s->nextRetired)
        ++n;
    return n;
}

RealtimeFrequencyCache::ScopedRead::ScopedRead (const RealtimeFrequencyCache& c) noexcept : cache (c)
{
    cache.activeReaders.fetch_add (1, std::memory_order_seq_cst);
    held = cache.current.load (std::memory_order_seq_cst);
}

RealtimeFrequencyCache::ScopedRead::~ScopedRead() { cache.activeReaders.fetch_sub (1, std::memory_order_seq_cst); }

uint64_t RealtimeFrequencyCache::snapshotGeneration() const noexcept
{
    activeReaders.fetch_add (1, std::memory_order_seq_cst);
    const auto g = current.load (std::memory_order_seq_cst)->generation;
    activeReaders.fetch_sub (1, std::memory_order_seq_cst);
    return g;
}

float RealtimeFrequencyCache::frequencyFor (int32_t noteId, uint64_t modelGeneration) const noexcept
{
    struct ReaderScope
    {
        std::atomic<uint32_t>& count;
        explicit ReaderScope (std::atomic<uint32_t>& c) noexcept : count (c) { count.fetch_add (1, std::memory_order_seq_cst); }
        ~ReaderScope() { count.fetch_sub (1, std::memory_order_seq_cst); }
    } scope (activeReaders);

    const auto& s = *current.load (std::memory_order_seq_cst);
    if (s.generation != modelGeneration)
        staleCount.fetch_add (1, std::memory_order_relaxed);

    if (const auto it = s.frequencies.find (noteId); it != s.frequencies.end())
        return it->second;

    if (s.groupsResolved)
    {
        if (const auto it = s.groupFrequencies.find (noteId); it != s.groupFrequencies.end())
            return it->second;
    }
    else if (const auto group = s.noteGroups.find (noteId); group != s.noteGroups.end())
    {
        if (const auto hz = groupFrequency (s, group->second))
            return *hz;
    }

    if (const auto idx = s.noteIndex.find (noteId); idx != s.noteIndex.end() && idx->second < s.notes.size())
        return twelveTetFrequency (s.notes[idx->second].midiNote);
    return 440.0f;
}
} // namespace Sonvale::harmony
