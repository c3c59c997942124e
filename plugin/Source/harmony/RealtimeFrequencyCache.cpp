#include "harmony/RealtimeFrequencyCache.h"

#include "harmony/FrequencySnapshot.h"

#include "harmony/FullSnapshotBuild.h"
#include "model/ParallelChunks.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/ProjectedRenderBuild.h"

#include <algorithm>
#include <array>
#include <atomic>

#include <cmath>
#include <cstring>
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
        const auto* hz = s.frequencies.valueOf (ids[i]);
        if (hz == nullptr)
            continue;
        if (! agreed)
        {
            agreed = true;
            agreedHz = *hz;
        }
        else if (std::abs (*hz - agreedHz) > agreementHz)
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

namespace
{
// The id index and the start order of the records (the groups left empty).
std::shared_ptr<NoteIndexes> indexesOf (const RenderNoteRecords& notes)
{
    auto indexes = std::make_shared<NoteIndexes>();
    indexes->noteIndex = NoteIndexMap::of (notes);
    indexes->notesByStart = NoteStartOrder::of (notes, indexes->noteIndex.places());
    return indexes;
}
} // namespace

void indexProjectedNotes (ProjectedNotes& p, IdGroups noteGroups)
{
    auto indexes = indexesOf (p.notes.records());
    indexes->noteGroups = std::move (noteGroups);
    p.indexes = std::move (indexes);
    indexSampleNotes (p);
}

void indexSampleNotes (ProjectedNotes& p)
{
    p.sampleNotes.clear();
    const auto& wholes = p.notes.wholeNotes();
    for (size_t i = 0; i < wholes.size(); ++i)
        if (wholes[i].details().samplePath.isNotEmpty())
            p.sampleNotes.push_back (i);
    p.sampleNotesIndexed = true;
}

void resolveGroupFrequencies (FrequencySnapshot& s, const std::vector<int32_t>* keys)
{
    const auto resolve = [&s] (int32_t noteId, IdGroups::Ids ids) {
        // A group of one is answered from its member's own frequency at the
        // query; a solved key means a query never gets to the group.
        if (ids.size() != 1 && s.frequencies.count (noteId) == 0)
            if (const auto hz = groupFrequency (s, ids))
                s.groupFrequencies.insert_or_assign (noteId, *hz);
    };
    if (keys == nullptr)
    {
        // The answers of the groups of more than one, in group order, then
        // stored: their keys (stored note ids) are mostly compact, so they
        // are held by offset when they are.
        std::vector<std::pair<int32_t, float>> answers;
        int64_t lowest = INT32_MAX, highest = INT32_MIN;
        for (const auto& [noteId, ids] : s.noteGroups)
            if (ids.size() != 1 && s.frequencies.count (noteId) == 0)
                if (const auto hz = groupFrequency (s, ids))
                {
                    answers.emplace_back (noteId, *hz);
                    lowest = std::min<int64_t> (lowest, noteId);
                    highest = std::max<int64_t> (highest, noteId);
                }
        if (s.groupFrequencies.empty() && ! answers.empty()
            && static_cast<uint64_t> (highest - lowest) < 4 * static_cast<uint64_t> (answers.size()) + 4096)
            s.groupFrequencies.useDenseRange (static_cast<int32_t> (lowest), static_cast<size_t> (highest - lowest) + 1);
        else
            s.groupFrequencies.reserve (s.groupFrequencies.size() + answers.size());
        for (const auto& [noteId, hz] : answers)
            s.groupFrequencies.insert_or_assign (noteId, hz);
    }
    else
    {
        // Key by key as listed, a batch of them looked up at a time: each
        // lookup is a chain of loads (the key's table, its slot, the group's
        // page and list), and a batch's chains run side by side. The lookups
        // only read the groups, which the answers below do not touch.
        constexpr size_t batch = 32;
        const auto& groups = s.noteGroups;
        const auto& index = groups.keyIndex();
        std::array<const uint32_t*, batch> placeOf {};
        std::array<IdGroups::Ids, batch> idsOf {};
        for (size_t first = 0; first < keys->size(); first += batch)
        {
            const auto* const batchKeys = keys->data() + first;
            const auto n = std::min (batch, keys->size() - first);
            for (size_t j = 0; j < n; ++j)
                index.prefetch (batchKeys[j]);
            for (size_t j = 0; j < n; ++j)
                placeOf[j] = index.find (batchKeys[j]);
            for (size_t j = 0; j < n; ++j)
                if (placeOf[j] != nullptr)
                    idsOf[j] = groups.idsAtPlace (*placeOf[j]);
            for (size_t j = 0; j < n; ++j)
            {
                s.groupFrequencies.erase (batchKeys[j]);
                if (placeOf[j] != nullptr)
                    resolve (batchKeys[j], idsOf[j]);
            }
        }
    }
    s.groupsResolved = true;
}

namespace
{
// resolveGroupFrequencies (s) for every group of a fresh snapshot, the
// answers worked out in chunks of the group pages at once and stored in
// group order after, as the one pass stores them.
void resolveEveryGroupInChunks (FrequencySnapshot& s)
{
    const auto& groups = s.noteGroups;
    const size_t pages = groups.pageCount();
    // The last step of a build, with nothing beside it: up to eight chunks.
    const size_t chunks = s.groupFrequencies.empty() ? std::min (pages, chunksFor (groups.size(), 8192, 8)) : 1;
    if (chunks <= 1)
    {
        resolveGroupFrequencies (s);
        return;
    }
    struct Answers
    {
        std::vector<std::pair<int32_t, float>> answers;
        int64_t lowest = INT32_MAX, highest = INT32_MIN;
    };
    std::vector<Answers> ofChunk (chunks);
    const FrequencySnapshot& read = s;
    runChunks (chunks, [&] (size_t c) {
        auto& mine = ofChunk[c];
        // Whole pages each, so the chunks cover every group once.
        groups.forEachOnPages (pages * c / chunks, pages * (c + 1) / chunks, [&] (int32_t noteId, IdGroups::Ids ids) {
            if (ids.size() != 1 && read.frequencies.count (noteId) == 0)
                if (const auto hz = groupFrequency (read, ids))
                {
                    mine.answers.emplace_back (noteId, *hz);
                    mine.lowest = std::min<int64_t> (mine.lowest, noteId);
                    mine.highest = std::max<int64_t> (mine.highest, noteId);
                }
        });
    });
    size_t count = 0;
    int64_t lowest = INT32_MAX, highest = INT32_MIN;
    for (const auto& each : ofChunk)
    {
        count += each.answers.size();
        lowest = std::min (lowest, each.lowest);
        highest = std::max (highest, each.highest);
    }
    if (count != 0 && static_cast<uint64_t> (highest - lowest) < 4 * static_cast<uint64_t> (count) + 4096)
        s.groupFrequencies.useDenseRange (static_cast<int32_t> (lowest), static_cast<size_t> (highest - lowest) + 1);
    else
        s.groupFrequencies.reserve (count);
    for (const auto& each : ofChunk)
        for (const auto& [noteId, hz] : each.answers)
            s.groupFrequencies.insert_or_assign (noteId, hz);
    s.groupsResolved = true;
}

// The fields the solver reads of a note; the rest of `into` stays default.
void setSolveFields (Note& into, const RenderNote& from) noexcept
{
    into.id = from.id;
    into.midiNote = from.midiNote;
    into.startBeat = from.startBeat;
    into.centsOffset = from.centsOffset;
    into.isRoot = from.isRoot;
}

int32_t findRoot (std::vector<uint32_t>& parent, uint32_t x) noexcept
{
    while (parent[x] != x)
    {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return static_cast<int32_t> (x);
}
} // namespace

namespace
{
struct Pitch
{
    int32_t midiNote;
    float cents;
};
// What the solve reads of the notes before it looks at a link: the ids,
// pitches and cents, read once from the records (the passes after walk
// these), their span and, when the span is a window the solve keeps them
// in, each id's last note there.
struct SolveNotes
{
    std::vector<int32_t> ids;
    std::vector<Pitch> pitches;
    int64_t lowest = 0, highest = 0;
    bool windowed = false;
    std::vector<uint32_t> noteAt; // per id of the window: 1 + the position of its last note (0: no note)
};

// `read` may come with room already taken (see solveNotesRoom).
SolveNotes readSolveNotes (RenderNoteView notes, SolveNotes read = {})
{
    if (notes.empty())
        return read;
    auto& ids = read.ids;
    auto& pitches = read.pitches;
    ids.resize (notes.size());
    pitches.resize (notes.size());
    // A large solve reads in chunks.
    const bool atOnce = notes.size() >= 16384;
    const size_t readChunks = atOnce ? chunksFor (notes.size(), 8192, 4) : 1;
    std::vector<std::pair<int64_t, int64_t>> rangeOf (readChunks);
    runChunks (readChunks, [&] (size_t c) {
        const auto [first, last] = chunkRange (notes.size(), readChunks, c);
        int64_t low = notes[first].id, high = low;
        for (size_t i = first; i < last; ++i)
        {
            const auto& n = notes[i];
            ids[i] = n.id;
            pitches[i] = { n.midiNote, n.centsOffset };
            low = std::min<int64_t> (low, n.id);
            high = std::max<int64_t> (high, n.id);
        }
        rangeOf[c] = { low, high };
    });
    int64_t lowest = rangeOf.front().first, highest = rangeOf.front().second;
    for (const auto& [low, high] : rangeOf)
    {
        lowest = std::min (lowest, low);
        highest = std::max (highest, high);
    }
    read.lowest = lowest;
    read.highest = highest;
    const auto span = static_cast<uint64_t> (highest - lowest) + 1;
    // The solver keeps ids in a window of this size (else in a hash table,
    // whose layout only the solver itself gives).
    read.windowed = span <= 4 * static_cast<uint64_t> (notes.size()) + 4096;
    if (read.windowed)
    {
        auto& noteAt = read.noteAt;
        noteAt.assign (static_cast<size_t> (span), 0);
        if (readChunks == 1)
        {
            for (size_t i = 0; i < ids.size(); ++i)
                noteAt[static_cast<size_t> (ids[i] - lowest)] = static_cast<uint32_t> (i + 1);
            return read;
        }
        // In the same chunks at once: each writes its notes' places (an id
        // some chunks share keeps one of their writes), then finds its notes
        // whose place lies above what was kept; the largest of those is set
        // after. An id's last note is never below what was kept, so each id
        // ends with its last note's place.
        const auto slot = [&] (size_t i) { return std::atomic_ref<uint32_t> (noteAt[static_cast<size_t> (ids[i] - lowest)]); };
        runChunks (readChunks, [&] (size_t c) {
            const auto [first, last] = chunkRange (ids.size(), readChunks, c);
            for (size_t i = first; i < last; ++i)
                slot (i).store (static_cast<uint32_t> (i + 1), std::memory_order_relaxed);
        });
        std::vector<std::vector<uint32_t>> outlasted (readChunks);
        runChunks (readChunks, [&] (size_t c) {
            const auto [first, last] = chunkRange (ids.size(), readChunks, c);
            for (size_t i = first; i < last; ++i)
                if (slot (i).load (std::memory_order_relaxed) < i + 1)
                    outlasted[c].push_back (static_cast<uint32_t> (i));
        });
        for (const auto& each : outlasted)
            for (const auto i : each)
                if (auto& at = noteAt[static_cast<size_t> (ids[i] - lowest)]; at < i + 1)
                    at = i + 1;
    }
    return read;
}

// Room for what readSolveNotes reads of `count` notes (the window as if
// their ids were dense), taken on the calling thread when the read runs on
// another: a pool worker's arena keeps the pages it frees, the calling
// thread's heap gives them back with the trim after a build.
SolveNotes solveNotesRoom (size_t count)
{
    SolveNotes room;
    room.ids.reserve (count);
    room.pitches.reserve (count);
    room.noteAt.reserve (count);
    return room;
}

// Every note copied for the solver: ids too far apart for a window.
FrequencyMap solveEveryNote (RenderNoteView notes, const std::vector<HarmonicLink>& links)
{
    std::vector<Note> every (notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        setSolveFields (every[i], notes[i]);
    return solveHarmonicGraphFrequencies (every, links);
}

constexpr uint32_t noSlot = UINT32_MAX;

// The solve of notes whose ids lie in a window. A large solve solves its
// linked batches and its singles on a few threads: each batch and the
// singles solve alone, on the same notes and links in the same order as on
// one thread, and each writes only its own notes' answers.
class WindowedSolve
{
public:
    WindowedSolve (RenderNoteView notes_, const SolveNotes& read, const std::vector<HarmonicLink>& links_)
        : notes (notes_), links (links_), ids (read.ids), pitches (read.pitches), noteAt (read.noteAt),
          lowest (read.lowest), highest (read.highest), span (static_cast<uint64_t> (highest - lowest) + 1),
          atOnce (notes.size() >= 16384), readChunks (atOnce ? chunksFor (notes.size(), 8192, 4) : 1),
          plainByPitch (atOnce), slotOf (static_cast<size_t> (span), noSlot), named (static_cast<size_t> (span), 0)
    {
    }

    FrequencyMap solve()
    {
        markUsableLinks();
        findLinkedPositions();
        groupLinkedSlots();
        batchGroups();
        layOutBatches();
        takeLoneRoom();
        solveBatchesBesideSingles();
        return answers();
    }

private:
    size_t offsetOf (int64_t id) const noexcept { return static_cast<size_t> (id - lowest); }
    bool inRange (int64_t id) const noexcept { return id >= lowest && id <= highest; }
    bool usable (const HarmonicLink& link) const noexcept
    {
        return link.slaveHarmonic > 0 && link.masterHarmonic > 0 && inRange (link.slaveNoteId) && inRange (link.masterNoteId)
               && noteAt[offsetOf (link.slaveNoteId)] != 0 && noteAt[offsetOf (link.masterNoteId)] != 0;
    }
    size_t groupOfId (int64_t id) const noexcept { return static_cast<size_t> (groupOf[slotOf[offsetOf (id)]]); }
    uint32_t batchOfId (int64_t id) const noexcept { return batchOfRoot[groupOfId (id)]; }

    // The usable links' places in the list, in link order (told once), and
    // the ids they name.
    void markUsableLinks()
    {
        usableLinks.reserve (links.size());
        for (size_t l = 0; l < links.size(); ++l)
            if (const auto& link = links[l]; usable (link))
            {
                named[offsetOf (link.slaveNoteId)] = named[offsetOf (link.masterNoteId)] = 1;
                usableLinks.push_back (static_cast<uint32_t> (l));
            }
    }

    // Linked notes fall into linked groups (union of the usable links). A
    // group solves the same alone as among all notes: its members in list
    // order, its links in link order, the same first member. So groups are
    // solved a batch at a time, in order of first appearance, on a few
    // notes that stay in cache instead of one whole copy of every linked note.
    // The linked notes' positions, in list order (found in chunks of the list).
    void findLinkedPositions()
    {
        std::vector<std::vector<uint32_t>> linkedIn (readChunks);
        runChunks (readChunks, [&] (size_t c) {
            const auto [first, last] = chunkRange (ids.size(), readChunks, c);
            for (size_t i = first; i < last; ++i)
                if (named[offsetOf (ids[i])] != 0)
                    linkedIn[c].push_back (static_cast<uint32_t> (i));
        });
        linkedPositions = std::move (linkedIn[0]);
        for (size_t c = 1; c < readChunks; ++c)
            linkedPositions.insert (linkedPositions.end(), linkedIn[c].begin(), linkedIn[c].end());
    }

    // Per linked id its slot (in order of first appearance in the list),
    // and each slot's group, found once for the passes after.
    void groupLinkedSlots()
    {
        for (const auto i : linkedPositions)
            if (auto& slot = slotOf[offsetOf (ids[i])]; slot == noSlot)
                slot = linkedIds++;
        std::vector<uint32_t> parent (linkedIds);
        for (uint32_t d = 0; d < linkedIds; ++d)
            parent[d] = d;
        for (const auto l : usableLinks)
        {
            const auto& link = links[l];
            const auto a = findRoot (parent, slotOf[offsetOf (link.slaveNoteId)]);
            const auto b = findRoot (parent, slotOf[offsetOf (link.masterNoteId)]);
            if (a != b)
                parent[static_cast<size_t> (std::max (a, b))] = static_cast<uint32_t> (std::min (a, b));
        }
        groupOf.resize (linkedIds);
        for (uint32_t d = 0; d < linkedIds; ++d)
            groupOf[d] = static_cast<uint32_t> (findRoot (parent, d));
    }

    // Batch of each group, groups taken in order of first appearance.
    void batchGroups()
    {
        constexpr uint32_t batchNotes = 2048;
        batchOfRoot.assign (linkedIds, noSlot);
        std::vector<uint32_t> notesInGroup (linkedIds, 0);
        for (const auto at : linkedPositions)
            ++notesInGroup[groupOfId (ids[at])];
        for (const auto at : linkedPositions)
        {
            const auto root = groupOfId (ids[at]);
            if (batchOfRoot[root] != noSlot)
                continue;
            if (batchSize.empty() || batchSize.back() + notesInGroup[root] > batchNotes)
                batchSize.push_back (0);
            batchOfRoot[root] = static_cast<uint32_t> (batchSize.size() - 1);
            batchSize.back() += notesInGroup[root];
        }
    }

    // Each batch's notes and links, in list and link order.
    void layOutBatches()
    {
        noteStart.assign (batchSize.size() + 1, 0);
        linkStart.assign (batchSize.size() + 1, 0);
        for (size_t b = 0; b < batchSize.size(); ++b)
            noteStart[b + 1] = noteStart[b] + batchSize[b];
        std::vector<uint32_t> batchLinkOf;
        batchLinkOf.reserve (usableLinks.size());
        for (const auto l : usableLinks)
        {
            batchLinkOf.push_back (batchOfId (links[l].slaveNoteId));
            ++linkStart[batchLinkOf.back() + 1];
        }
        for (size_t b = 0; b < batchSize.size(); ++b)
            linkStart[b + 1] += linkStart[b];
        batchNotesAt.resize (linkedPositions.size());
        batchLinks.resize (batchLinkOf.size());
        std::vector<uint32_t> cursor (noteStart.begin(), noteStart.end() - 1);
        for (const auto at : linkedPositions)
            batchNotesAt[cursor[batchOfId (ids[at])]++] = at;
        std::vector<uint32_t> linkCursor (linkStart.begin(), linkStart.end() - 1);
        for (size_t u = 0; u < usableLinks.size(); ++u)
            batchLinks[linkCursor[batchLinkOf[u]]++] = links[usableLinks[u]];
    }

    // Batches b0 .. b1-1: each writes the answers of its own notes' slots.
    void solveBatches (size_t b0, size_t b1, std::vector<Note>& batch, std::vector<HarmonicLink>& batchLinkList)
    {
        for (size_t b = b0; b < b1; ++b)
        {
            batch.resize (batchSize[b]);
            for (uint32_t k = noteStart[b]; k < noteStart[b + 1]; ++k)
                setSolveFields (batch[k - noteStart[b]], notes[batchNotesAt[k]]);
            batchLinkList.assign (batchLinks.begin() + linkStart[b], batchLinks.begin() + linkStart[b + 1]);
            const auto solved = solveHarmonicGraphFrequencies (batch, batchLinkList);
            for (const auto& n : batch)
                linkedHz[slotOf[offsetOf (n.id)]] = solved.at (n.id);
        }
    }

    // Every other note is a group of one: its frequency depends only on its
    // pitch and cents, so one solve of one note per distinct pitch and
    // cents answers them all. Keys without cents index a small table,
    // others a hash table. Writes the slots of ids no link names only.
    // A large solve gives every plain pitch its single up front (single m
    // for pitch m) and reads a plain note's single from its pitch as the
    // answers are laid out, so the pass here stores nothing for most notes.
    static constexpr size_t plainPitches = 128;
    static bool isPlain (const Pitch& n) noexcept
    {
        uint32_t cents = 0;
        std::memcpy (&cents, &n.cents, sizeof cents);
        return cents == 0 && n.midiNote >= 0 && n.midiNote < static_cast<int32_t> (plainPitches);
    }

    // The singles solve on another thread beside the batches: room for the
    // notes it looks at is taken here (a pool worker's arena keeps the pages
    // it frees, this thread's heap gives them back with the trim after a build).
    void takeLoneRoom()
    {
        if (! plainByPitch)
            return;
        loneInRoom.resize (readChunks);
        loneRoom.reserve (ids.size());
        for (size_t c = 0; c < readChunks; ++c)
        {
            const auto [first, last] = chunkRange (ids.size(), readChunks, c);
            loneInRoom[c].reserve (last - first);
        }
    }

    // A large solve finds the notes the singles look at (no link names them
    // and their pitch is not plain) in chunks of the list first.
    std::vector<uint32_t> findLoneNotes()
    {
        std::vector<uint32_t> lone = std::move (loneRoom);
        auto& loneIn = loneInRoom;
        runChunks (readChunks, [&] (size_t c) {
            const auto [first, last] = chunkRange (ids.size(), readChunks, c);
            for (size_t i = first; i < last; ++i)
                if (named[offsetOf (ids[i])] == 0 && ! isPlain (pitches[i]))
                    loneIn[c].push_back (static_cast<uint32_t> (i));
        });
        for (const auto& part : loneIn)
            lone.insert (lone.end(), part.begin(), part.end());
        return lone;
    }

    void solveSingles()
    {
        std::array<int32_t, plainPitches> plainPitch;
        plainPitch.fill (-1);
        IdHashMap<int64_t, int32_t> otherPitch; // (pitch, cents bits) -> single
        std::vector<Note> singles;
        if (plainByPitch)
        {
            singles.resize (plainPitches);
            for (size_t m = 0; m < plainPitches; ++m)
            {
                plainPitch[m] = static_cast<int32_t> (m);
                singles[m].id = static_cast<int32_t> (m);
                singles[m].midiNote = static_cast<int32_t> (m);
                singles[m].centsOffset = 0.0f;
            }
        }
        const std::vector<uint32_t> lone = plainByPitch ? findLoneNotes() : std::vector<uint32_t> {};
        const size_t looked = plainByPitch ? lone.size() : ids.size();
        for (size_t k = 0; k < looked; ++k)
        {
            const size_t i = plainByPitch ? lone[k] : k;
            const auto at = offsetOf (ids[i]);
            if (named[at] != 0)
                continue;
            const auto& n = pitches[i];
            uint32_t cents = 0;
            std::memcpy (&cents, &n.cents, sizeof cents);
            int32_t* single = nullptr;
            if (isPlain (n))
            {
                if (plainByPitch)
                    continue;
                single = &plainPitch[static_cast<size_t> (n.midiNote)];
            }
            else
                single = &otherPitch.try_emplace (static_cast<int64_t> ((static_cast<uint64_t> (static_cast<uint32_t> (n.midiNote)) << 32) | cents), -1)
                              .first->second;
            if (*single < 0)
            {
                *single = static_cast<int32_t> (singles.size());
                auto& one = singles.emplace_back();
                one.id = *single;
                one.midiNote = n.midiNote;
                one.centsOffset = n.cents;
            }
            slotOf[at] = static_cast<uint32_t> (*single); // a repeated id answers with its last note
        }
        const auto singleHz = solveHarmonicGraphFrequencies (singles, {});
        hzOfSingle.resize (singles.size());
        for (size_t i = 0; i < singles.size(); ++i)
            hzOfSingle[i] = singleHz.at (static_cast<int32_t> (i));
    }

    // The singles in one task, the batches spread over the others. Each
    // task's batch lists get room here for its largest batch: a pool
    // worker's arena keeps the pages it frees, this thread's heap gives
    // them back with the trim after a build.
    void solveBatchesBesideSingles()
    {
        linkedHz.assign (linkedIds, 0.0f);
        const size_t batchChunks = atOnce ? std::min<size_t> (batchSize.size(), 4) : 0;
        std::vector<std::vector<Note>> batchOf (std::max<size_t> (batchChunks, 1));
        std::vector<std::vector<HarmonicLink>> batchLinksOf (batchOf.size());
        for (size_t task = 0; task < batchChunks; ++task)
        {
            const auto [b0, b1] = chunkRange (batchSize.size(), batchChunks, task);
            size_t most = 0, mostLinks = 0;
            for (size_t b = b0; b < b1; ++b)
            {
                most = std::max<size_t> (most, batchSize[b]);
                mostLinks = std::max<size_t> (mostLinks, linkStart[b + 1] - linkStart[b]);
            }
            batchOf[task].reserve (most);
            batchLinksOf[task].reserve (mostLinks);
        }
        runChunks (batchChunks + 1, [&] (size_t task) {
            if (task == batchChunks)
            {
                solveSingles();
                if (batchChunks == 0)
                    solveBatches (0, batchSize.size(), batchOf[0], batchLinksOf[0]);
                return;
            }
            const auto [b0, b1] = chunkRange (batchSize.size(), batchChunks, task);
            solveBatches (b0, b1, batchOf[task], batchLinksOf[task]);
        });
    }

    // Laid out as the solver lays its result out: the id window, filled in
    // ascending id order (in chunks of it, for a large solve).
    // An id's answer is its last note's (as the slots above are written).
    FrequencyMap answers() const
    {
        const auto held = [&] (size_t at, float& hz) {
            if (noteAt[at] == 0)
                return false;
            if (named[at] != 0)
                hz = linkedHz[slotOf[at]];
            else if (const auto& n = pitches[noteAt[at] - 1]; plainByPitch && isPlain (n))
                hz = hzOfSingle[static_cast<size_t> (n.midiNote)];
            else
                hz = hzOfSingle[slotOf[at]];
            return true;
        };
        return FrequencyMap::windowFilledInChunks (
            static_cast<int32_t> (lowest), static_cast<size_t> (span), atOnce ? readChunks : 1,
            [] (size_t chunks, const auto& work) { runChunks (chunks, work); }, held);
    }

    RenderNoteView notes;
    const std::vector<HarmonicLink>& links;
    const std::vector<int32_t>& ids;
    const std::vector<Pitch>& pitches;
    const std::vector<uint32_t>& noteAt;
    const int64_t lowest, highest;
    const uint64_t span;
    const bool atOnce;
    const size_t readChunks;
    const bool plainByPitch;
    // Per id: its linked slot (ids some usable link names) or, for every
    // other id, its single.
    std::vector<uint32_t> slotOf;
    std::vector<uint8_t> named;
    std::vector<uint32_t> usableLinks;
    std::vector<uint32_t> linkedPositions;
    uint32_t linkedIds = 0;
    std::vector<uint32_t> groupOf;
    std::vector<uint32_t> batchOfRoot;
    std::vector<uint32_t> batchSize, noteStart, linkStart, batchNotesAt;
    std::vector<HarmonicLink> batchLinks;
    std::vector<float> linkedHz;
    std::vector<uint32_t> loneRoom;
    std::vector<std::vector<uint32_t>> loneInRoom;
    std::vector<float> hzOfSingle;
};

// solveProjectedNotes with what readSolveNotes read of the same notes.
FrequencyMap solveReadNotes (RenderNoteView notes, SolveNotes read, const std::vector<HarmonicLink>& links)
{
    if (notes.empty())
        return {};
    if (! read.windowed)
        return solveEveryNote (notes, links);
    return WindowedSolve (notes, read, links).solve();
}
} // namespace

FrequencyMap solveProjectedNotes (RenderNoteView notes, const std::vector<HarmonicLink>& links)
{
    return solveReadNotes (notes, readSolveNotes (notes), links);
}

namespace
{
std::unique_ptr<FrequencySnapshot> snapshotOf (RenderNoteList notes, IdGroups groups, std::vector<HarmonicLink> links,
                                               uint64_t generation)
{
    auto frequencies = solveProjectedNotes (notes.records(), links);
    auto projected = std::make_shared<ProjectedNotes>();
    projected->notes = std::move (notes);
    indexProjectedNotes (*projected, std::move (groups));
    auto s = std::make_unique<FrequencySnapshot> (std::move (projected));
    s->links = std::move (links);
    s->frequencies = std::move (frequencies);
    resolveGroupFrequencies (*s);
    s->generation = generation;
    return s;
}
} // namespace

std::unique_ptr<FrequencySnapshot> buildFrequencySnapshot (RenderNoteList timeline, const std::vector<HarmonicLink>& links,
                                                           uint64_t generation)
{
    std::shared_ptr<const ProjectedGraphNodes> nodes;
    return buildFrequencySnapshot (std::move (timeline), links, generation, nodes);
}

std::unique_ptr<FrequencySnapshot> buildFrequencySnapshot (RenderNoteList timeline, const std::vector<HarmonicLink>& links,
                                                           uint64_t generation, std::shared_ptr<const ProjectedGraphNodes>& nodes)
{
    return buildFrequencySnapshot (std::move (timeline), links, generation, nodes, {});
}

std::unique_ptr<FrequencySnapshot> buildFrequencySnapshot (RenderNoteList timeline, const std::vector<HarmonicLink>& links,
                                                           uint64_t generation, std::shared_ptr<const ProjectedGraphNodes>& nodes,
                                                           const std::function<void (const RenderNoteRecords& notes)>& beside,
                                                           TimelineRecordFacts facts)
{
    // Beside the groups: the solve once the links are carried, and beside
    // the carry the id index with what the caller reads of the graph ids
    // after it, and the start order (the longer of the two alone).
    // What the solve reads of the notes alone is read beside the carry.
    FrequencyMap frequencies;
    SolveNotes solveNotes;
    std::shared_ptr<NoteIndexes> indexes;
    ProjectedRenderGraph graph;
    graph.notes = std::move (timeline);
    graph.recordFacts = std::move (facts);
    NoteStartOrder::Room orderRoom;
    NoteIndexMap::Room indexRoom;
    if (graph.notes.size() >= 16384) // read beside the carry, on another thread
    {
        solveNotes = solveNotesRoom (graph.notes.size());
        orderRoom = NoteStartOrder::roomFor (graph.notes.size());
        indexRoom = NoteIndexMap::roomFor (graph.notes.size());
    }
    nodes = ProjectedGraphNodes::assign (
        graph, links,
        [&] (const ProjectedRenderGraph& g) { frequencies = solveReadNotes (g.notes.records(), std::move (solveNotes), g.links); },
        [&] (const ProjectedRenderGraph& g) {
            const auto& records = g.notes.records();
            if (records.size() < 16384)
            {
                indexes = indexesOf (records);
                if (beside)
                    beside (records);
                return;
            }
            // Both over the same places, as indexesOf makes them; the
            // caller's reading on a third task, as it needs neither.
            indexes = std::make_shared<NoteIndexes>();
            const auto places = NotePlaces::identity (records.size());
            runChunks (beside ? 3 : 2, [&] (size_t task) {
                if (task == 0)
                {
                    // Clip notes whose ids count up by one in list order are held by rank.
                    indexes->noteIndex = g.clipNotes > 0 ? NoteIndexMap::of (records, g.firstClipId, g.clipNotes, std::move (indexRoom))
                                                         : NoteIndexMap::of (records);
                    indexes->noteIndex.setPlaces (places);
                }
                if (task == 1)
                    indexes->notesByStart = NoteStartOrder::of (records, places, std::move (orderRoom));
                if (task == 2)
                    beside (records);
            });
        },
        [&] (const ProjectedRenderGraph& g) { solveNotes = readSolveNotes (g.notes.records(), std::move (solveNotes)); });
    auto projected = std::make_shared<ProjectedNotes>();
    projected->notes = std::move (graph.notes);
    auto groups = std::move (graph.graphIdsByNoteId);
    auto graphLinks = std::move (graph.links);
    indexes->noteGroups = std::move (groups);
    projected->indexes = std::move (indexes);
    indexSampleNotes (*projected);

    auto s = std::make_unique<FrequencySnapshot> (std::move (projected));
    s->links = std::move (graphLinks);
    s->frequencies = std::move (frequencies);
    resolveEveryGroupInChunks (*s);
    s->generation = generation;
    return s;
}

std::unique_ptr<FrequencySnapshot> buildFrequencySnapshot (ProjectedHarmonicGraph graph, uint64_t generation)
{
    RenderNoteList notes (graph.notes);
    graph.notes = {};
    return snapshotOf (std::move (notes), std::move (graph.graphIdsByNoteId), std::move (graph.links), generation);
}

std::unique_ptr<FrequencySnapshot> buildFrequencySnapshot (ProjectedRenderGraph graph, uint64_t generation)
{
    return snapshotOf (std::move (graph.notes), std::move (graph.graphIdsByNoteId), std::move (graph.links), generation);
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

const FrequencySnapshot* RealtimeFrequencyCache::takeUnreadRetired() noexcept
{
    // Take the list first, then check readers: a reader of a retired snapshot
    // announced itself before the swap that retired it, so it is counted here.
    const auto* chain = retired.exchange (nullptr, std::memory_order_seq_cst);
    if (chain == nullptr)
        return nullptr;
    if (activeReaders.load (std::memory_order_seq_cst) == 0)
        return chain;
    const auto* tail = chain;
    while (tail->nextRetired != nullptr)
        tail = tail->nextRetired;
    pushRetiredChain (chain, tail);
    return nullptr;
}

void RealtimeFrequencyCache::collectRetired() noexcept
{
    freeChain (takeUnreadRetired());
}

void RealtimeFrequencyCache::collectRetiredBeside() noexcept
{
    struct Chain
    {
        explicit Chain (const FrequencySnapshot* first) noexcept : head (first) {}
        ~Chain() { freeChain (head); }
        const FrequencySnapshot* head;
    };
    const auto* chain = takeUnreadRetired();
    if (chain == nullptr)
        return;
    std::unique_ptr<Chain> held;
    try
    {
        held = std::make_unique<Chain> (chain);
    }
    catch (...) // no memory for the hand-over: freed here
    {
        freeChain (chain);
        return;
    }
    releaseBeside (std::move (held));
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
    return frequencyIn (s, noteId);
}

float frequencyIn (const FrequencySnapshot& s, int32_t noteId) noexcept
{
    if (const auto it = s.frequencies.find (noteId); it != s.frequencies.end())
        return it->second;

    if (s.groupsResolved)
    {
        if (const auto it = s.groupFrequencies.find (noteId); it != s.groupFrequencies.end())
            return it->second;
        if (const auto group = s.noteGroups.find (noteId); group != s.noteGroups.end() && group->second.size() == 1)
            if (const auto it = s.frequencies.find (group->second[0]); it != s.frequencies.end())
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
