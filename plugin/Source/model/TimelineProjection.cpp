#include "model/TimelineProjection.h"

#include "model/TimelineInputs.h"
#include "model/TimelineScratch.h"

#include "model/ParallelChunks.h"
#include "model/ParallelToleranceSort.h"
#include "model/ToleranceSort.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

namespace Sonvale
{
int32_t projectedClipNoteId (int32_t clipId, int32_t clipNoteId, int32_t repeatIndex) noexcept
{
    if (repeatIndex <= 0)
        return clipNoteId;

    uint32_t h = 0x811C9DC5u;
    h = (h ^ static_cast<uint32_t> (clipId)) * 16777619u;
    h = (h ^ static_cast<uint32_t> (clipNoteId)) * 16777619u;
    h = (h ^ static_cast<uint32_t> (repeatIndex)) * 16777619u;
    return static_cast<int32_t> (~(h & 0x3FFFFFFFu));
}

std::array<int32_t, 4> clipNoteIdsNamedBy (int32_t clipId, int32_t repeatIndex, int32_t id) noexcept
{
    // The low bits of a product depend on the low bits of its factors only,
    // and the prime is odd, so each xor-then-multiply step is undone on the
    // 30 bits the id keeps.
    constexpr uint32_t prime = 16777619u, low = 0x3FFFFFFFu;
    constexpr uint32_t inverse = []
    {
        uint32_t x = prime; // right in its lowest three bits; each step doubles the bits that are
        for (int i = 0; i < 5; ++i)
            x *= 2u - prime * x;
        return x;
    }();
    static_assert (prime * inverse == 1u);
    const uint32_t first = (0x811C9DC5u ^ static_cast<uint32_t> (clipId)) * prime;
    const uint32_t withNote = (~static_cast<uint32_t> (id) * inverse) ^ static_cast<uint32_t> (repeatIndex);
    const uint32_t note = ((withNote * inverse) ^ first) & low;
    return { static_cast<int32_t> (note), static_cast<int32_t> (note | 0x40000000u), static_cast<int32_t> (note | 0x80000000u),
             static_cast<int32_t> (note | 0xC0000000u) };
}

Note makeTimelineNoteFromClipNote (const Clip& clip, const ClipNote& clipNote, int repeatIndex)
{
    Note note;
    note.id = projectedClipNoteId (clip.id, clipNote.id, repeatIndex);
    note.startBeat = clip.startBeat + clipNote.startBeat;
    note.lengthBeats = clipNote.lengthBeats;
    note.trackId = clip.trackId;
    copyCarriedNoteFields (clipNote, note);
    note.sourceNoteId = clipNote.sourceNoteId >= 0 ? clipNote.sourceNoteId : clipNote.id;
    note.fromClipId = clip.id;
    note.fromClipRepeatIndex = repeatIndex;
    note.clipProjectionScratch = false;
    return note;
}

Note makeTimelineNoteFromClipLoopPassRange (const Clip& clip, const ClipNote& clipNote, const ClipLoopPass& pass,
                                            const ClipLoopPassNoteRange& range)
{
    auto note = makeTimelineNoteFromClipNote (clip, clipNote, pass.repeatIndex);
    note.startBeat = range.startBeat - pass.sourceStartBeat + pass.timelineStartBeat;
    note.lengthBeats = range.endBeat - range.startBeat;
    rebaseClipLoopSegmentNoteData (note, clipNote.startBeat, clipNote.lengthBeats, range);
    return note;
}

ClipNote makeClipNoteFromTimelineNote (const Note& note, float startBeat, float endBeat, float clipStartBeat, int id)
{
    ClipNote clipNote;
    clipNote.id = id;
    clipNote.startBeat = startBeat - clipStartBeat;
    clipNote.lengthBeats = endBeat - startBeat;
    copyCarriedNoteFields (note, clipNote);
    clipNote.sourceNoteId = note.sourceNoteId;
    return clipNote;
}

void sortTimelineNotes (std::vector<Note>& notes)
{
    sortByStartWithinTolerance (notes, [] (const Note& n) { return n.startBeat; }, [] (const Note& n) { return n.id; },
                                timelineStartTolerance);
}

namespace
{
// Tells, without building a whole note, which notes the record alone gives
// back: their fields beyond the record's are the defaults. A clip note whose
// own fields beyond the record's are a default clip note's projects (over
// its whole length) to such a note exactly when a default clip note does.
class PlainNotes
{
public:
    PlainNotes()
    {
        Clip clip;
        defaultClipNoteIsPlain = recordHoldsWholeNote (makeTimelineNoteFromClipNote (clip, ClipNote {}, 0));
    }

    static bool isPlain (const Note& note) { return onlyRecordFields (note); }

    bool isPlain (const ClipNote& clipNote) const { return defaultClipNoteIsPlain && onlyRecordFields (clipNote); }

private:
    bool defaultClipNoteIsPlain = false;
};

// True when the projection of the note over this range keeps the whole
// note's data as it is (rebaseClipLoopSegmentNoteData leaves it alone).
bool rangeKeepsNoteData (const ClipNote& clipNote, const ClipLoopPassNoteRange& range) noexcept
{
    const float n = clipNote.lengthBeats;
    const float w = range.endBeat - range.startBeat;
    if (! (n > 0.0f) || ! (w > 0.0f))
        return true;
    const float o = range.startBeat - clipNote.startBeat;
    return std::abs (o) <= 0.0001f && std::abs (w - n) <= 0.0001f;
}

// The chunks a projection of `notes` is planned and filled in: one below
// 16,384 notes, else up to eight of at least 8,192 each: as many as the
// graph ids are given in, or twice as many where there are the notes and
// threads for them (what the records tell of each pair of chunks then
// makes one chunk of the graph's).
size_t projectionChunks (size_t notes) noexcept
{
    if (notes < 16384)
        return 1;
    const size_t graphChunks = chunksFor (notes, 8192, 4);
    return chunksFor (notes, 8192, 8) >= 2 * graphChunks ? 2 * graphChunks : graphChunks;
}

// Every timeline note is worked out as a small origin first (its start and
// id are known without building it), the origins are put in timeline order,
// and each note is built once in its final place: moving whole notes through
// a sort would cost more than building them.
struct TimelinePlan
{
    struct Origin
    {
        TimelineOrigin where;
        ClipLoopPassNoteRange range; // clip notes
        // The clip note itself, so the records read it without a lookup
        // through the clip's chunk table (the clips outlive the plan's use).
        const ClipNote* note = nullptr;
    };
    std::vector<const Clip*> clips; // the projected clips, in projection order
    std::vector<std::vector<ClipLoopPass>> passesOfClip;
    // A key's index below freeCount is free note `index`, whose origin the
    // index says in full; from it on, origins[index - freeCount] (clip notes,
    // in input order). A free note's origin is not stored: the scratch keeps
    // these lists between builds, one entry a note.
    size_t freeCount = 0;
    std::vector<Origin> origins;
    std::vector<ToleranceSortKey> order;   // timeline order
    // Per chunk of clips planned at once; each chunk's indexes count from 0.
    struct Part
    {
        std::vector<Origin> origins;
        std::vector<ToleranceSortKey> keys;
    };
    std::vector<Part> parts;
    // The parts' origins not yet joined to `origins` (joinPartOrigins).
    bool originsInParts = false;
    // Which clip notes project to plain records, when asked for: the first
    // flag of each clip at plainStart[clip].
    std::vector<uint32_t> plainStart;
    std::vector<uint8_t> plainClipNote;

    const Clip& clipOf (const Origin& o) const noexcept { return *clips[o.where.clip]; }
    static const ClipNote& clipNoteOf (const Origin& o) noexcept { return *o.note; }
    const ClipLoopPass& passOf (const Origin& o) const noexcept { return passesOfClip[o.where.clip][o.where.pass]; }
    Origin originOf (uint32_t index) const noexcept
    {
        if (index < freeCount)
            return { { TimelineOrigin::freeOrigin, index, 0 }, {} };
        return origins[index - freeCount];
    }
};

// The parts' origins after the free notes', in part order: the indexes the
// joined keys hold.
void joinPartOrigins (TimelinePlan& plan)
{
    if (! plan.originsInParts)
        return;
    for (const auto& part : plan.parts)
        plan.origins.insert (plan.origins.end(), part.origins.begin(), part.origins.end());
    plan.originsInParts = false;
}

// The origins and keys into `plan`, whose buffers are kept; the keys in
// input order (sortTimelinePlan puts them in timeline order). With
// `plainFlags`, also which clip notes project to plain records, found in the
// same chunks of clips. With `joinLater`, the chunks' origins may be left in
// the parts for joinPartOrigins (the keys are always joined).
void planOrigins (NoteListView freeNotes, const std::vector<Track>& tracks, TimelinePlan& plan,
                  bool plainFlags = false, bool joinLater = false)
{
    plan.clips.clear();
    plan.passesOfClip.resize (0);
    plan.origins.clear();
    plan.order.clear();
    plan.freeCount = freeNotes.size();
    plan.originsInParts = false;
    plan.plainStart.clear();
    plan.plainClipNote.clear();
    std::size_t expected = freeNotes.size();
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
            if (clip.kind == Clip::kindMidi && ! clip.notes.empty())
            {
                plan.clips.push_back (&clip);
                plan.passesOfClip.push_back (getClipLoopPasses (clip));
                expected += clip.notes.size() * plan.passesOfClip.back().size(); // every loop pass
            }

    if (plainFlags)
    {
        plan.plainStart.assign (plan.clips.size() + 1, 0);
        for (size_t c = 0; c < plan.clips.size(); ++c)
            plan.plainStart[c + 1] = plan.plainStart[c] + static_cast<uint32_t> (plan.clips[c]->notes.size());
        plan.plainClipNote.assign (plan.plainStart.back(), 0);
    }
    auto& origins = plan.origins;
    auto& keys = plan.order;
    origins.reserve (expected - freeNotes.size());
    keys.reserve (expected);
    // Free notes [first, last) into their keys' places (the first keys).
    const auto keysOfFreeNotes = [&freeNotes, &keys] (size_t first, size_t last) {
        for (size_t i = first; i < last; ++i)
            keys[i] = { freeNotes[i].startBeat, freeNotes[i].id, static_cast<uint32_t> (i) };
    };
    keys.resize (freeNotes.size());
    // Clips [first, last) into these lists (indexes from the origins' size
    // plus `base` on).
    const auto planClips = [&plan, plainFlags] (size_t first, size_t last, std::vector<TimelinePlan::Origin>& toOrigins,
                                                std::vector<ToleranceSortKey>& toKeys, size_t base) {
        if (plainFlags)
        {
            PlainNotes plain;
            for (size_t c = first; c < last; ++c)
            {
                auto* flag = plan.plainClipNote.data() + plan.plainStart[c];
                for (const auto& clipNote : plan.clips[c]->notes)
                    *flag++ = plain.isPlain (clipNote) ? 1 : 0;
            }
        }
        for (size_t clipIndex = first; clipIndex < last; ++clipIndex)
        {
            const auto& clip = *plan.clips[clipIndex];
            const auto& passes = plan.passesOfClip[clipIndex];
            for (size_t passIndex = 0; passIndex < passes.size(); ++passIndex)
            {
                const auto& pass = passes[passIndex];
                const auto notesEnd = clip.notes.end();
                for (auto note = clip.notes.begin(); note != notesEnd; ++note)
                {
                    const auto& clipNote = *note;
                    const auto noteIndex = note.position();
                    ClipLoopPassNoteRange range;
                    if (! clipNoteRangeInPass (clip, pass, clipNote.startBeat, clipNote.lengthBeats, range))
                        continue;
                    const float start = range.startBeat - pass.sourceStartBeat + pass.timelineStartBeat;
                    toKeys.push_back ({ start, projectedClipNoteId (clip.id, clipNote.id, pass.repeatIndex),
                                        static_cast<uint32_t> (base + toOrigins.size()) });
                    toOrigins.push_back ({ { static_cast<uint32_t> (clipIndex), static_cast<uint32_t> (noteIndex),
                                             static_cast<uint32_t> (passIndex) },
                                           range, &clipNote });
                }
            }
        }
    };
    const size_t chunks = std::min (projectionChunks (expected), std::max<size_t> (1, plan.clips.size()));
    if (chunks == 1)
    {
        // Clips too few to split (none, say) still leave many free notes,
        // each a whole Note: their keys are read in chunks all the same.
        const size_t freeChunks = projectionChunks (freeNotes.size());
        runChunks (freeChunks, [&] (size_t chunk) {
            const auto [firstFree, lastFree] = chunkRange (freeNotes.size(), freeChunks, chunk);
            keysOfFreeNotes (firstFree, lastFree);
        });
        planClips (0, plan.clips.size(), origins, keys, plan.freeCount);
    }
    else
    {
        // Chunks of whole clips, about the same number of notes each, joined
        // in clip order after.
        std::vector<size_t> firstClip (chunks + 1, plan.clips.size());
        std::vector<size_t> notesBefore (chunks + 1, expected - freeNotes.size()); // at most, per chunk of clips
        firstClip[0] = 0;
        notesBefore[0] = 0;
        size_t sum = 0;
        for (size_t c = 0, chunk = 1; c < plan.clips.size() && chunk < chunks; ++c)
        {
            sum += plan.clips[c]->notes.size() * plan.passesOfClip[c].size();
            if (sum * chunks >= chunk * (expected - freeNotes.size()))
            {
                notesBefore[chunk] = sum;
                firstClip[chunk++] = c + 1;
            }
        }
        // A free note is a whole Note (hundreds of bytes): its key is read
        // in the chunks beside the clips', not by one thread for them all.
        plan.parts.resize (chunks);
        runChunks (chunks, [&] (size_t chunk) {
            const auto [firstFree, lastFree] = chunkRange (freeNotes.size(), chunks, chunk);
            keysOfFreeNotes (firstFree, lastFree);
            auto& part = plan.parts[chunk];
            part.origins.clear();
            part.keys.clear();
            part.origins.reserve (notesBefore[chunk + 1] - notesBefore[chunk]);
            part.keys.reserve (notesBefore[chunk + 1] - notesBefore[chunk]);
            planClips (firstClip[chunk], firstClip[chunk + 1], part.origins, part.keys, 0);
        });
        // Each part's keys into their place after those before, in chunks.
        std::vector<size_t> keysBefore (chunks + 1, keys.size());
        std::vector<uint32_t> baseOf (chunks, static_cast<uint32_t> (plan.freeCount + origins.size()));
        for (size_t c = 0; c < chunks; ++c)
        {
            keysBefore[c + 1] = keysBefore[c] + plan.parts[c].keys.size();
            if (c + 1 < chunks)
                baseOf[c + 1] = baseOf[c] + static_cast<uint32_t> (plan.parts[c].origins.size());
        }
        keys.resize (keysBefore[chunks]);
        runChunks (chunks, [&] (size_t c) {
            auto* out = keys.data() + keysBefore[c];
            for (auto key : plan.parts[c].keys)
            {
                key.index += baseOf[c];
                *out++ = key;
            }
        });
        plan.originsInParts = true;
        if (! joinLater)
            joinPartOrigins (plan);
    }
}

void sortTimelinePlan (TimelinePlan& plan, ToleranceSortScratch& sortBuffers)
{
    sortKeysByStartWithinToleranceInChunks (plan.order, timelineStartTolerance, sortBuffers, projectionChunks (plan.order.size()));
}

TimelinePlan planTimeline (NoteListView freeNotes, const std::vector<Track>& tracks)
{
    TimelinePlan plan;
    ToleranceSortScratch sortBuffers;
    planOrigins (freeNotes, tracks, plan);
    sortTimelinePlan (plan, sortBuffers);
    return plan;
}

void reportPlacement (const TimelinePlan& plan, size_t freeCount, std::vector<uint32_t>& freePositions,
                      std::vector<TimelineOrigin>* originsOut)
{
    freePositions.assign (freeCount, 0);
    if (originsOut != nullptr)
    {
        originsOut->clear();
        originsOut->reserve (plan.order.size());
    }
    for (size_t at = 0; at < plan.order.size(); ++at)
    {
        const auto o = plan.originOf (plan.order[at].index);
        if (originsOut != nullptr)
            originsOut->push_back (o.where);
        if (o.where.clip == TimelineOrigin::freeOrigin)
            freePositions[o.where.note] = static_cast<uint32_t> (at);
    }
}

} // namespace

std::vector<Note> buildTimelineNotesWithClips (NoteListView freeNotes, const std::vector<Track>& tracks)
{
    std::vector<uint32_t> freePositions;
    return buildTimelineNotesWithClips (freeNotes, tracks, freePositions);
}

std::vector<Note> buildTimelineNotesWithClips (NoteListView freeNotes, const std::vector<Track>& tracks,
                                               std::vector<uint32_t>& freePositions,
                                               std::vector<TimelineOrigin>* originsOut)
{
    const auto plan = planTimeline (freeNotes, tracks);
    reportPlacement (plan, freeNotes.size(), freePositions, originsOut);
    std::vector<Note> result;
    result.reserve (plan.order.size());
    for (const auto& key : plan.order)
    {
        const auto o = plan.originOf (key.index);
        if (o.where.clip == TimelineOrigin::freeOrigin)
            result.push_back (freeNotes[o.where.note]);
        else
            result.push_back (makeTimelineNoteFromClipLoopPassRange (plan.clipOf (o), plan.clipNoteOf (o), plan.passOf (o), o.range));
    }
    return result;
}

RenderNoteList buildTimelineRecordsWithClips (NoteListView freeNotes, const std::vector<Track>& tracks)
{
    std::vector<uint32_t> freePositions;
    return buildTimelineRecordsWithClips (freeNotes, tracks, freePositions);
}

struct TimelineScratch::Buffers
{
    TimelinePlan plan;
    ToleranceSortScratch sort;
    // Whether each free note holds the whole note, made in input order
    // beside the sort.
    std::vector<uint8_t> freePlain;
};

namespace
{
// Room for records that are each written whole before they are read, taken
// on the thread that makes it and left unwritten there: the pages fault in
// on the threads that write them. A build's temporaries are taken on its
// calling thread, not on the pool's workers: glibc keeps the top of each
// worker's own arena resident once freed (its trim threshold rises with the
// large blocks a project frees, and malloc_trim leaves those tops alone),
// while the calling thread's heap is given back by the trim after a build.
class UnwrittenRecords
{
public:
    UnwrittenRecords() = default;
    explicit UnwrittenRecords (size_t n) : at (n > 0 ? std::allocator<RenderNote>().allocate (n) : nullptr), count (n) {}
    ~UnwrittenRecords()
    {
        if (at != nullptr)
            std::allocator<RenderNote>().deallocate (at, count);
    }
    UnwrittenRecords (UnwrittenRecords&& o) noexcept : at (std::exchange (o.at, nullptr)), count (std::exchange (o.count, 0)) {}
    UnwrittenRecords& operator= (UnwrittenRecords&& o) noexcept
    {
        std::swap (at, o.at);
        std::swap (count, o.count);
        return *this;
    }

    void write (size_t i, const RenderNote& r) noexcept { std::construct_at (at + i, r); }
    const RenderNote& operator[] (size_t i) const noexcept { return at[i]; }

private:
    static_assert (std::is_trivially_destructible_v<RenderNote> && std::is_trivially_copyable_v<RenderNote>);
    RenderNote* at = nullptr;
    size_t count = 0;
};

// The whole notes a chunk of the records keeps (those a record does not
// hold whole), with their places.
struct Wholes
{
    std::vector<Note> notes;
    std::vector<uint32_t> at;
};

// makeTimelineNoteFromClipLoopPassRange's record for a plain clip note,
// without the note: made whole here.
RenderNote plainClipNoteRecord (const TimelinePlan& plan, const TimelinePlan::Origin& o, const ToleranceSortKey& key)
{
    const auto& clip = plan.clipOf (o);
    const auto& clipNote = plan.clipNoteOf (o);
    const auto& pass = plan.passOf (o);
    return RenderNote { .id = static_cast<int32_t> (key.key),
                        .midiNote = clipNote.midiNote,
                        .startBeat = key.start,
                        .lengthBeats = o.range.endBeat - o.range.startBeat,
                        .velocity = clipNote.velocity,
                        .pan = clipNote.pan,
                        .expression = clipNote.expression,
                        .trackId = clip.trackId,
                        .centsOffset = clipNote.centsOffset,
                        .rootPathSplitGroupId = clipNote.rootPathSplitGroupId,
                        .sourceNoteId = clipNote.sourceNoteId >= 0 ? clipNote.sourceNoteId : clipNote.id,
                        .fromClipId = clip.id,
                        .fromClipRepeatIndex = pass.repeatIndex,
                        .muted = clipNote.muted,
                        .isRoot = clipNote.isRoot,
                        .rootPathGeneratedAnchor = clipNote.rootPathGeneratedAnchor };
}

// The timeline's whole notes, the chunks' joined in timeline order.
std::pair<std::vector<Note>, std::vector<uint32_t>> joinedWholes (std::vector<Wholes>& wholesOfChunk)
{
    std::vector<Note> wholes;
    std::vector<uint32_t> wholeAt;
    if (wholesOfChunk.size() == 1)
    {
        wholes = std::move (wholesOfChunk[0].notes);
        wholeAt = std::move (wholesOfChunk[0].at);
        return { std::move (wholes), std::move (wholeAt) };
    }
    size_t total = 0;
    for (const auto& w : wholesOfChunk)
        total += w.notes.size();
    wholes.reserve (total);
    wholeAt.reserve (total);
    for (auto& w : wholesOfChunk)
    {
        std::move (w.notes.begin(), w.notes.end(), std::back_inserter (wholes));
        wholeAt.insert (wholeAt.end(), w.at.begin(), w.at.end());
    }
    return { std::move (wholes), std::move (wholeAt) };
}

// One build of the timeline's records: the plan and its sort, the free
// notes' records made beside them, then the records chunk by chunk.
struct TimelineRecordsBuild
{
    NoteListView freeNotes;
    const std::vector<Track>& tracks;
    std::vector<uint32_t>& freePositions;
    std::vector<TimelineOrigin>* originsOut;
    const TimelineRecordsAlongside& alongside;
    TimelinePlan& plan;
    ToleranceSortScratch& sort;
    // Each free note's record, made in input order (a free note is a whole
    // Note, hundreds of bytes, read there in order) and copied into its
    // place as the records are made; held only until then.
    std::vector<uint8_t>& freePlain;
    UnwrittenRecords freeRecords {};
    size_t earlyFreeTasks = 0, freeTasks = 0;
    RenderNoteRecords records {};
    size_t count = 0, chunks = 1;

    void makeFreeRecords (size_t task, size_t tasks)
    {
        const auto [first, last] = chunkRange (freeNotes.size(), tasks, task);
        freeNotes.forEachSpanIn (first, last, [&] (const Note* n, const Note* end, size_t i) {
            for (; n != end; ++n, ++i)
            {
                freeRecords.write (i, renderRecordOf (*n));
                freePlain[i] = PlainNotes::isPlain (*n) ? 1 : 0;
            }
        });
    }

    void roomForFreeRecords()
    {
        freePlain.resize (freeNotes.size());
        freeRecords = UnwrittenRecords (freeNotes.size());
    }

    // The records' memory is made beside the sort, in the chunks the list
    // keeps: made on the thread that frees them, the chunks' memory is used
    // again from one build to the next instead of going back to the system
    // and faulting in anew. Each record is written whole below, so the
    // chunks are not first filled.
    void planAndSort()
    {
        planOrigins (freeNotes, tracks, plan, true, true);
        count = plan.order.size();
        if (originsOut != nullptr)
            originsOut->clear();
        // The records are made in a few chunks of the timeline at once;
        // each chunk keeps its own whole notes, joined in timeline order after.
        chunks = projectionChunks (count);
        // What the caller sizes for the records, and where the free notes
        // land, are made room for beside the sort too.
        const auto sizeAlongside = [&] {
            if (alongside.sized != nullptr)
                alongside.sized (alongside.context, count, chunks);
            // Where each note landed is told as the records are made.
            freePositions.assign (freeNotes.size(), 0);
        };
        const bool atOnce = count >= 16384;
        const size_t lateFreeTasks = earlyFreeTasks == 0 && atOnce && freeNotes.size() >= 4096
                                         ? std::min<size_t> (2, chunksFor (freeNotes.size(), 4096, 2))
                                         : 0;
        if (lateFreeTasks > 0)
        {
            roomForFreeRecords();
            freeTasks = lateFreeTasks;
        }
        runChunks (atOnce ? 3 + lateFreeTasks : 1, [&] (size_t task) {
            if (task == 1 || ! atOnce)
                sortTimelinePlan (plan, sort);
            if (task == 0)
            {
                records = RenderNoteRecords::unwrittenChunks (count);
                if (originsOut != nullptr)
                    originsOut->resize (count);
                // The chunks' origins are joined here too (only the records read them).
                joinPartOrigins (plan);
            }
            if (task == 2 || ! atOnce)
                sizeAlongside();
            if (task >= 3)
                makeFreeRecords (task - 3, lateFreeTasks);
        });
    }

    bool isPlainOrigin (const TimelinePlan::Origin& o) const
    {
        return o.where.clip != TimelineOrigin::freeOrigin && plan.plainClipNote[plan.plainStart[o.where.clip] + o.where.note] != 0
               && rangeKeepsNoteData (plan.clipNoteOf (o), o.range);
    }

    // The records of one chunk of the timeline, and the whole notes it keeps.
    void writeChunk (size_t chunk, Wholes& wholes)
    {
        const auto [first, last] = chunkRange (records.size(), chunks, chunk);
        PlainNotes plainHere;
        const auto keepWholeUnlessPlain = [&] (size_t at, const Note& note) {
            records.freshAt (at) = renderRecordOf (note);
            if (! plainHere.isPlain (note))
            {
                wholes.notes.push_back (note);
                wholes.at.push_back (static_cast<uint32_t> (at));
            }
        };
        // The origins and clip notes lie in input order, read here in
        // timeline order: each is asked for some notes ahead (its origin
        // first, then the clip note that origin names), so the reads overlap.
        constexpr size_t ahead = 8;
        const auto* order = plan.order.data();
        const auto* origins = plan.origins.data();
        const auto freeCount = plan.freeCount;
        for (size_t at = first; at < last; ++at)
        {
            if (at + 2 * ahead < last && order[at + 2 * ahead].index >= freeCount)
                __builtin_prefetch (origins + (order[at + 2 * ahead].index - freeCount));
            if (at + ahead < last && order[at + ahead].index >= freeCount)
                __builtin_prefetch (&plan.clipNoteOf (origins[order[at + ahead].index - freeCount]));
            const auto& key = plan.order[at];
            const auto o = plan.originOf (key.index);
            if (originsOut != nullptr)
                (*originsOut)[at] = o.where;
            if (o.where.clip == TimelineOrigin::freeOrigin)
            {
                freePositions[o.where.note] = static_cast<uint32_t> (at);
                if (freeTasks == 0)
                    keepWholeUnlessPlain (at, freeNotes[o.where.note]);
                else
                {
                    records.freshAt (at) = freeRecords[o.where.note];
                    if (freePlain[o.where.note] == 0)
                    {
                        wholes.notes.push_back (freeNotes[o.where.note]);
                        wholes.at.push_back (static_cast<uint32_t> (at));
                    }
                }
                continue;
            }
            if (! isPlainOrigin (o))
            {
                keepWholeUnlessPlain (at, makeTimelineNoteFromClipLoopPassRange (plan.clipOf (o), plan.clipNoteOf (o), plan.passOf (o), o.range));
                continue;
            }
            records.freshAt (at) = plainClipNoteRecord (plan, o, key);
        }
        if (alongside.made != nullptr)
            alongside.made (alongside.context, chunk, first, last, records);
    }
};
} // namespace

TimelineScratch::TimelineScratch() : held (std::make_unique<Buffers>()) {}
TimelineScratch::~TimelineScratch() = default;

RenderNoteList buildTimelineRecordsWithClips (NoteListView freeNotes, const std::vector<Track>& tracks,
                                              std::vector<uint32_t>& freePositions,
                                              std::vector<TimelineOrigin>* originsOut)
{
    TimelineScratch scratch;
    return buildTimelineRecordsWithClips (freeNotes, tracks, freePositions, originsOut, scratch);
}

RenderNoteList buildTimelineRecordsWithClips (NoteListView freeNotes, const std::vector<Track>& tracks,
                                              std::vector<uint32_t>& freePositions, std::vector<TimelineOrigin>* originsOut,
                                              TimelineScratch& scratch)
{
    return buildTimelineRecordsWithClips (freeNotes, tracks, freePositions, originsOut, scratch, TimelineRecordsAlongside {});
}

RenderNoteList buildTimelineRecordsWithClips (NoteListView freeNotes, const std::vector<Track>& tracks,
                                              std::vector<uint32_t>& freePositions, std::vector<TimelineOrigin>* originsOut,
                                              TimelineScratch& scratch, const TimelineRecordsAlongside& alongside)
{
    auto& buffers = scratch.buffers();
    TimelineRecordsBuild build { freeNotes, tracks, freePositions, originsOut, alongside, buffers.plan, buffers.sort, buffers.freePlain };
    // Many free notes' records are made beside the planning and the sort, in
    // a few tasks; some thousands beside the sort only, once the plan tells
    // the timeline is large; fewer by the records' chunks themselves.
    build.earlyFreeTasks = freeNotes.size() >= 16384 ? chunksFor (freeNotes.size(), 4096, 4) : 0;
    if (build.earlyFreeTasks > 0)
        build.roomForFreeRecords();
    build.freeTasks = build.earlyFreeTasks;
    runChunks (1 + build.earlyFreeTasks, [&] (size_t task) {
        if (task == 0)
            build.planAndSort();
        else
            build.makeFreeRecords (task - 1, build.earlyFreeTasks);
    });
    if (build.records.size() != build.count)
        build.records = RenderNoteRecords::unwrittenChunks (build.count);
    if (originsOut != nullptr)
        originsOut->resize (build.count);

    std::vector<Wholes> wholesOfChunk (build.chunks);
    runChunks (build.chunks, [&] (size_t chunk) { build.writeChunk (chunk, wholesOfChunk[chunk]); });
    // The free notes' own records are in place now: not held until the next
    // full build (rare beside edits), whose fresh ones fault in beside the sort.
    if (build.freeTasks > 0)
    {
        build.freeRecords = UnwrittenRecords();
        std::vector<uint8_t>().swap (build.freePlain);
    }
    auto [wholes, wholeAt] = joinedWholes (wholesOfChunk);
    return RenderNoteList (std::move (build.records), std::move (wholes), std::move (wholeAt));
}

TimelineNoteAddressKey TimelineNoteAddressKey::fromNote (const Note& note) noexcept
{
    TimelineNoteAddressKey key;
    key.noteId = note.id;
    key.trackId = note.trackId;
    if (note.fromClipId >= 0)
    {
        key.isClipNote = 1;
        key.clipId = note.fromClipId;
        key.clipNoteId = note.sourceNoteId >= 0 ? note.sourceNoteId : note.id;
        key.repeatIndex = std::max (note.fromClipRepeatIndex, 0);
    }
    return key;
}
} // namespace Sonvale
